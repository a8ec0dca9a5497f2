// Model files ("data/model/<name>.mmo"): the meshes of the Desk and the Lamp, each both the
// item's render model and its collision shape. Little-endian, packed:
//   "MMod", version (int32, 1), V (int32), V x (x, y, z float32, one unused int32),
//   F (int32), F x (n int32, n vertex indices int32, one unused int32),
//   M (int32), M x int32 (unused).
// The data tool writes them (tools/modeldata.h); the reader takes a file whole or not at
// all. The constants are shared with the writer.
#pragma once
#include <cstdint>
#include <cstdio>

#include "world/itemtypes.h"

namespace qv {

constexpr char modelfilemagic[4] = {'M', 'M', 'o', 'd'};
constexpr int modelfileversion = 1;
// The vertex list is also the item's collision shape, which holds 256 vertices.
constexpr int maxmodelfilevertices = 256;
// Faces of every corner count; faces of 3 and 4 corners are drawn and collide, and the
// collision shape holds 256 of them.
constexpr int maxmodelfilefaces = 65536;
constexpr int maxmodelfileshapefaces = 256;
constexpr int maxmodelfilecorners = 8;  // a face of 5 to 8 corners is read but not used
constexpr int maxmodelfiletrailing = 256;
constexpr float modelfilescale = 0.375f;
constexpr float lampmodelscale = 0.75f;  // the Lamp once more

// What the last read left: only the vertices and the triangles and quads.
struct modelfiledata {
  int32_t vertexcount;
  float vertices[maxmodelfilevertices][3];
  int32_t facecount;
  itemshapeface faces[maxmodelfileshapefaces];  // 3 or 4 corners
  int32_t largefaces;  // faces of 5 to 8 corners, skipped
};
extern modelfiledata modelfile;

// Reads a model file from an open stream into modelfile: 1 when the file was read whole,
// 0 when it is refused (bad magic or version, a count past its limit, an index past the
// vertex list, a face of fewer than 3 or more than 8 corners, a coordinate that is not a
// number, a short file or bytes after its end); modelfile is then empty and one line
// names the fault.
int readmodelstream(FILE *f, const char *label);
// Builds render model m from modelfile (scaled, the Lamp's once more) and gives the item
// type its collision shape.
void storemodelfile(int m, int itemtypenumber);

}  // namespace qv
