// The city as the city builder lays it: intersections and roads from the street network,
// the arrival area, the factory whistles, and the build itself.
#pragma once

namespace qv {

constexpr int maxintersections = 1024;
constexpr int intersectionlevel = 5;
struct intersection {
  int x, level, z;    // cell coordinates (level always 5)
  float position[3];  // the top of the road surface: (4 x, 4 (level + 1), 4 z)
  int exits[4];       // road numbers toward +x, +z, -x, -z; -1 none
  int extents[4];     // cells of the paved square toward +x, +z, -x, -z
  int signal[4];      // per exit: 0 green, 1 amber, 2 red
};
extern intersection intersections[maxintersections];
extern int numofintersections;

constexpr int maxroads = 512;
struct road {
  int from, to;  // intersections
  int axis;      // 0 along x, 1 along z
  int widthleft, widthright;
  float direction[3];  // unit, from -> to
  float normal[3];     // (-direction.z, 0, direction.x)
  char name[32];
};
extern road roads[maxroads];
extern int numofroads;

// The box in which arriving players appear (the railway writes it).
struct spawnareabox {
  float position[3];
  float size[3];
};
extern spawnareabox spawnarea;

// The factory whistles: the sound slot of "factorywhistle.wav" (set by the asset load,
// -1 none) and the whistle positions the build records.
struct factorywhistlelist {
  int sound;
  int count;
  float positions[2][3];
};
extern factorywhistlelist factorywhistles;

// The railway's start point.
extern const float railwaystart[3];

// Traffic-light state of an exit pair for a tick: phases of 2048 ticks.
void settrafficlights(int tick);

// The whole build of world 0 from the city description.
void buildcity();
// Appends an intersection at that cell: its number, or -1 when the table is full.
int addintersection(int x, int level, int z);
// Appends a road between two intersections and links it into their exits, widening
// their paved squares: its number, or -1 when the table is full or an end does not exist.
int addroad(int from, int to, int widthleft, int widthright, const char *name);
// Lays a road's cells between its two paved squares.
void buildroad(int road);
// Lays an intersection's paved square and its traffic-light posts.
void buildintersection(int intersection);
// Lays the ground-level tiles of the city map.
void buildcitymap();

}  // namespace qv
