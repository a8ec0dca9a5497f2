// Writer of ".mmo" model files and the two the game loads, the Desk and the Lamp, written
// into <startfolder>/data/model/.
#pragma once
#include <cstdio>

namespace qv {

// A model file's contents: vertices (x, y, z in file units) and faces, each a corner
// count and that many vertex indices (faces of more than 4 corners are allowed; the
// game draws only triangles and quads).
struct mmodescription {
  int vertexcount;
  const float (*vertices)[3];
  int facecount;
  const int *cornercounts;  // one per face
  const int *corners;       // the faces' indices one after another
  int trailingcount;
  const int *trailing;      // the closing list, may be null when its count is 0
};

// Writes the description to an open stream: 1 when every field was written.
int writemmostream(FILE *f, const mmodescription *d);
// Writes the description to path (atomically): 1 on success.
int writemmo(const char *path, const mmodescription *d);

// A mesh of boxes being put together for a model file.
struct mmobuilder {
  int vertexcount = 0;
  float vertices[256][3];
  int facecount = 0;
  int cornercounts[256];
  int corners[256 * 4];
  // Appends an axis box from (x0, y0, z0) to (x1, y1, z1) as 8 vertices and 6 outward
  // quads: 0, or -1 when the mesh has no room for it.
  int addbox(float x0, float y0, float z0, float x1, float y1, float z1);
  mmodescription description() const;
};

// The Desk ("desktest") and the Lamp ("lamptest"): 1 when both were written.
int writemodelfiles(const char *startfolder);

}  // namespace qv
