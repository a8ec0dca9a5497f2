// The model files of the Desk and the Lamp, and their writer.
#include "tools/modeldata.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "frame/files.h"
#include "tools/streamfile.h"
#include "render/modelfile.h"
#include "world/blocks.h"

namespace qv {

// Checks the whole description before writing anything, so a bad one returns 0 and leaves the
// stream untouched. Layout: magic, version, vertex count, vertices, face count, faces, then the
// trailing count and its values.
int writemmostream(FILE *f, const mmodescription *d) {
  if (!f || !d || d->vertexcount < 0 || d->facecount < 0 || d->trailingcount < 0) return 0;
  if ((d->vertexcount > 0 && !d->vertices) || (d->facecount > 0 && (!d->cornercounts || !d->corners)) ||
      (d->trailingcount > 0 && !d->trailing))
    return 0;
  // Every write's result is folded in with &=, so a single failed write leaves ok at 0. The loops
  // also stop on that failure.
  int ok = writebytes(f, modelfilemagic, 4);
  ok &= writeint32(f, modelfileversion);
  ok &= writeint32(f, d->vertexcount);
  for (int i = 0; i < d->vertexcount && ok; i++) {
    for (int a = 0; a < 3; a++) ok &= writefloat(f, d->vertices[i][a]);
    // Each vertex's three floats are followed by a 32-bit zero.
    ok &= writeint32(f, 0);
  }
  ok &= writeint32(f, d->facecount);
  // One pointer walks all faces' indices, so corners must hold the sum of cornercounts. For the
  // desk that is 36 faces of 4, or 144 indices.
  const int *corner = d->corners;
  for (int i = 0; i < d->facecount && ok; i++) {
    int n = d->cornercounts[i];
    ok &= writeint32(f, n);
    for (int k = 0; k < n; k++) ok &= writeint32(f, *corner++);
    ok &= writeint32(f, 0);
  }
  ok &= writeint32(f, d->trailingcount);
  for (int i = 0; i < d->trailingcount && ok; i++) ok &= writeint32(f, d->trailing[i]);
  return ok;
}

int writemmo(const char *path, const mmodescription *d) { return writestreamfile(path, writemmostream, d); }

int mmobuilder::addbox(float x0, float y0, float z0, float x1, float y1, float z1) {
  // Checked before any change, so a box that does not fit adds nothing. With 8 vertices per box,
  // the 256-vertex limit stops it at 32 boxes, when faces are only at 192.
  if (vertexcount + 8 > 256 || facecount + 6 > 256) return -1;
  const float from[3] = {x0, y0, z0}, size[3] = {x1 - x0, y1 - y0, z1 - z0};
  const int first = vertexcount;
  for (int k = 0; k < 8; k++) {
    // Scales the kth unitcubecorners entry by the box's size on each axis and offsets it by the
    // low corner.
    for (int a = 0; a < 3; a++) vertices[vertexcount][a] = from[a] + unitcubecorners[k][a] * size[a];
    vertexcount++;
  }
  for (const auto &face : boxfacecorners) {
    // boxfacecorners holds indices local to one box, so first shifts them onto this box's
    // vertices. The stride of 4 holds because every face added here is a quad.
    for (int k = 0; k < 4; k++) corners[facecount * 4 + k] = first + face[k];
    cornercounts[facecount++] = 4;
  }
  return 0;
}

// The result points into this builder's arrays, so the builder must outlive it and stay unchanged
// while it is written.
mmodescription mmobuilder::description() const {
  mmodescription d;
  d.vertexcount = vertexcount;
  d.vertices = vertices;
  d.facecount = facecount;
  d.cornercounts = cornercounts;
  d.corners = corners;
  d.trailingcount = 0;
  d.trailing = nullptr;
  return d;
}

static int makefolder(const std::string &path) {
  // EEXIST counts as success, so rerunning over an existing folder still works.
  if (mkdir(path.c_str(), 0755) == 0 || errno == EEXIST) return 1;
  fprintf(stderr, "cannot make folder %s\n", path.c_str());
  return 0;
}

// In file units (x 0.375 in the game), centred on the item's origin and within its box of
// half size 0.5: a desk 0.9 wide, 0.56 deep and 0.9 high, its top, four legs and a drawer
// block under the right of the top.
static void builddesk(mmobuilder &b) {
  // Half sizes: the top slab spans y 1.125 to 1.25. The legs are 0.125 square and run from the
  // floor at -1.25 up to the top's underside.
  const float w = 1.25f, h = 1.25f, d = 0.75f, top = 0.125f, leg = 0.125f;
  b.addbox(-w, h - top, -d, w, h, d);
  for (int side = 0; side < 4; side++) {
    // Bit 0 picks the right edge and bit 1 the back. Side 3 gives x 1.125 and z 0.625, the far
    // right leg.
    float x = side & 1 ? w - leg : -w, z = side & 2 ? d - leg : -d;
    b.addbox(x, -h, z, x + leg, h - top, z + leg);
  }
  // The drawer spans x 0.25 to 1.125, the inner edge of the right legs. It is inset 0.0625 at
  // front and back.
  b.addbox(0.25f, 0.25f, -d + 0.0625f, w - leg, h - top, d - 0.0625f);
}

// In file units (x 0.28125 in the game): a foot, a stem and a shade.
static void buildlamp(mmobuilder &b) {
  b.addbox(-0.75f, -1.5f, -0.75f, 0.75f, -1.25f, 0.75f);
  b.addbox(-0.125f, -1.25f, -0.125f, 0.125f, 0.75f, 0.125f);
  b.addbox(-0.75f, 0.5f, -0.75f, 0.75f, 1.5f, 0.75f);
}

int writemodelfiles(const char *startfolder) {
  const std::string data = std::string(startfolder) + "/data", folder = data + "/model";
  // Made outer to inner because mkdir does not create missing parents.
  if (!makefolder(startfolder) || !makefolder(data) || !makefolder(folder)) return 0;
  mmobuilder desk, lamp;
  builddesk(desk);
  buildlamp(lamp);
  const mmodescription a = desk.description(), b = lamp.description();
  // With &&, the lamp is not written when the desk fails.
  return writemmo((folder + "/desktest.mmo").c_str(), &a) && writemmo((folder + "/lamptest.mmo").c_str(), &b);
}

}  // namespace qv
