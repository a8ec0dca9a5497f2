// The railway: a loop of two tracks with a crossover and a dead-end siding at each end,
// laid outside the cell grid as short troughs of triangles. The train's contact bonds
// with it are made by the physics (railwaycontacts, physics/physics.h).
#pragma once

namespace qv {

constexpr int maxrailwaysegments = 128;
constexpr int railwaysegmentvertices = 48;
constexpr int railwaysegmenttriangles = 48;
constexpr int numrailwaysegments = 118;  // what createrailway lays

// Branch filters of a segment: a train on branch 1 ignores segments flagged 2, a train
// on branch 0 those flagged 4. Flagged segments get no rails.
constexpr int railwayskipbranch1 = 2;
constexpr int railwayskipbranch0 = 4;

// One segment: 32 vertices (two edge curves of 8 points and the same raised by 0.5) and
// 42 triangles (14 of the bed, 14 for each side wall).
struct railwaysegment {
  int kind;
  int flags;
  float centre[3];
  int vertexcount;
  float vertices[railwaysegmentvertices][3];
  int trianglecount;
  int triangles[railwaysegmenttriangles][3];
  float boxmin[3], boxmax[3];
};
extern railwaysegment railwaysegments[maxrailwaysegments];
extern int numofrailwaysegments;

// The train's two stop points.
struct tracknode {
  int tag;  // kept for the vehicle code; 0
  float position[3];
};
extern tracknode tracknodes[2];
// The first segment of the eastern and of the western siding (51 and 110).
extern int railwaysidings[2];

// The last ray cast's nearest hit: point, triangle normal and fraction (1 when none).
struct railwayhit {
  float point[3];
  float normal[3];
  float fraction;
};
extern railwayhit railwaycontact;

// Empties the segment table and lays the whole railway from the start point; also
// writes the stop points, the sidings and the arrival area (spawnarea, world/city.h).
void createrailway(const float *start);
// Appends a segment from its four corners (0 and 1 the start edge, 3 and 2 the matching
// ends of the end edge): its index, or -1 when the table is full.
int addrailwaysegment(const float corners[4][3]);
// 1 when the segment from..to hits one of the segment's bed triangles; the nearest hit
// is left in railwaycontact. A start more than 64 units from the segment's centre on any
// axis tests nothing.
int raycastrailwaysegment(const float *from, const float *to, int segment);
// The same against the two side walls.
int raycastrailwaysides(const float *from, const float *to, int segment);

}  // namespace qv
