// Shadow fins: every crease and open edge of static geometry carries a quad that the
// program shadowproject extrudes away from the sun or collapses, and every triangle its
// two caps. The city's fins are built once into one static buffer.
#pragma once
#include <cstdint>

namespace qv {

// One fin vertex, also the layout of every fin buffer on the graphics card.
struct shadowfin {
  float position[3];
  float t0[4];  // the neighbouring face's normal, and the extrusion value w
  float t1[3];  // the own face's normal
};
static_assert(sizeof(shadowfin) == 40, "fin vertices are 40 bytes");

// The fin scratch: filled by the sector, interior and model builders, each from 0. It
// grows as needed up to maxfinvertices; past that the builder stops and logs.
constexpr int64_t maxfinvertices = 8388608;
extern int64_t finvertexlimit;  // maxfinvertices; tests lower it
struct finscratchrecord {
  shadowfin *fins;
  int64_t count;
  int64_t capacity;
  int full;  // an append did not fit
};
extern finscratchrecord finscratch;
void clearfinscratch();
// The fins of one triangle (corners in winding order, its normal, the three edge
// neighbours' normals, zero for an open edge) and its two caps, extruded by length:
// 0 when they did not fit (nothing is appended then).
int appendtrianglefins(const float *p0, const float *p1, const float *p2, const float *normal,
                       const float neighbournormals[3][3], float length);
// The same with each corner's extruded copy lowered to the height floor (w = floor minus
// the corner's height, 0 for a corner at or below it): the volume ends on that plane.
int appendtrianglefinstofloor(const float *p0, const float *p1, const float *p2, const float *normal,
                              const float neighbournormals[3][3], float floor);

// What the shadowproject program does with a fin vertex: pushed by light x w x scale, or
// collapsed to the origin unless its edge is on the silhouette.
void extrudefin(float *out, const shadowfin &fin, const float *light, float scale);

// The city's fins: built (and uploaded) at the first call that finds chunk meshes to build
// them from; later calls do nothing until the flag is cleared (the program clears it at
// every city build). The count is what the buffer holds.
extern int sectorshadowbuilt;
extern int64_t sectorfincount;
void buildsectorshadow();
// The city's fins into the scratch, without the upload or the once-only flag; notes where
// each chunk's fins lie (sectorfinranges).
int64_t buildsectorfins();
// The chunks whose fins the sector fin buffer holds, in index order, each with its first
// vertex and its vertex count.
struct sectorfinrange {
  int chunk;
  int first, count;
};
constexpr int maxsectorfinranges = 8192;
extern sectorfinrange sectorfinranges[maxsectorfinranges];
extern int numofsectorfinranges;
// The fins worth drawing for the current camera and sun: those of every chunk whose
// shadow volume (the chunk's box swept down along the sun to the height the fins reach)
// meets the frame's frustum (all of them with frameplain). Adjacent ranges are joined; writes at
// most max runs of (first, count) and returns how many.
int selectsectorfins(int *firsts, int *counts, int max);
// Draws the selected runs of the sector fin buffer with shadowproject; leaves the program
// shadow bound. sectorfinsdrawn is the number of vertices drawn.
extern int64_t sectorfinsdrawn;
void rendersectorshadow();

}  // namespace qv
