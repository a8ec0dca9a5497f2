// Block files, patch tessellation, the quarter turns and the frozen block models.
#include <cstdlib>
#include <cstring>

#include "frame/frame.h"
#include "world/blocks.h"

namespace qv {

blockmodel blockmodels[maxblockmodels];
buildlists piecebuildlists;
// Holds the last block read; every read empties it first, so a refused file leaves all counts at
// zero.
blockfiledata blockfile;

// Corners 0 to 3 form the y=0 square and 4 to 7 the y=1 square. Each row of boxfacecorners goes
// with the code at the same index of boxfacecodes; row 0's corners 3,2,1,0 all lie at y=0, giving
// faceminusy.
const float unitcubecorners[8][3] = {{0, 0, 0}, {1, 0, 0}, {1, 0, 1}, {0, 0, 1},
                                     {0, 1, 0}, {1, 1, 0}, {1, 1, 1}, {0, 1, 1}};
const int boxfacecorners[6][4] = {{3, 2, 1, 0}, {7, 6, 2, 3}, {4, 7, 3, 0},
                                  {5, 4, 0, 1}, {6, 5, 1, 2}, {4, 5, 6, 7}};
const int boxfacecodes[6] = {faceminusy, faceplusz, faceminusx, faceminusz, faceplusx, faceplusy};

// Picks the first axis, y then x then z, whose component passes 0.707. Anything else, including a
// zero vector or a normal midway between axes, falls to faceminusz; (0.6,0,0.8) gives faceplusz.
int facecodefromnormal(const float *n) {
  if (n[1] > 0.707f) return faceplusy;
  if (n[1] < -0.707f) return faceminusy;
  if (n[0] > 0.707f) return faceplusx;
  if (n[0] < -0.707f) return faceminusx;
  if (n[2] > 0.707f) return faceplusz;
  return faceminusz;
}

// A quarter turn cycles +z to -x, -x to -z, -z to +x and +x to +z, so four turns restore the code.
// The y faces and unknown codes come back unchanged.
int turnfacecode(int code) {
  switch (code) {
    case faceplusz: return faceminusx;
    case faceminusx: return faceminusz;
    case faceminusz: return faceplusx;
    case faceplusx: return faceplusz;
  }
  return code;
}

// Only the counts are reset; the old array contents stay until new entries overwrite them.
void resetbuildlists() {
  piecebuildlists.vertexcount = 0;
  piecebuildlists.quadcount = 0;
  piecebuildlists.trianglecount = 0;
  piecebuildlists.overflow = 0;
}

// ---------------------------------------------------------------------------
// Reading

static void emptyblockfile() {
  blockfile.version = 0;
  blockfile.sizex = blockfile.sizey = blockfile.sizez = 0;
  blockfile.floorside = blockfile.ceilingside = blockfile.pluszside = 0;
  blockfile.minusxside = blockfile.minuszside = blockfile.plusxside = 0;
  blockfile.patchcount = 0;
  blockfile.boxcount = 0;
}

// Logs to stderr, empties the record and returns 0, so readers can simply return its result.
static int refuse(const char *label, const char *why) {
  fprintf(stderr, "block file %s refused: %s\n", label, why);
  emptyblockfile();
  return 0;
}

static int readfloats(FILE *f, float *out, int count) {
  for (int i = 0; i < count; i++)
    if (!readfloat(f, &out[i])) return 0;
  return 1;
}

static int readints(FILE *f, int *out, int count) {
  for (int i = 0; i < count; i++)
    if (!readint32(f, &out[i])) return 0;
  return 1;
}

// Layout: a version int (1 or 2); nine header ints (three sizes, each 0 to maxblocksize, then six
// side values); a patch count; and per patch six ints and 80 floats. Version 2 then adds a box
// count and, per box, 24 floats, 6 face slots and a mask. Any short read or bad range returns 0
// with the record empty.
int readblockstream(FILE *f, const char *label) {
  emptyblockfile();
  if (!label) label = "(stream)";
  int version;
  if (!readint32(f, &version)) return refuse(label, "no version");
  if (version != 1 && version != 2) return refuse(label, "unknown version");
  int header[9];
  if (!readints(f, header, 9)) return refuse(label, "short header");
  for (int i = 0; i < 3; i++)
    if (header[i] < 0 || header[i] > maxblocksize) return refuse(label, "size out of range");
  int patchcount;
  if (!readint32(f, &patchcount)) return refuse(label, "short header");
  if (patchcount < 0 || patchcount > maxblockpatches) return refuse(label, "patch count out of range");
  for (int i = 0; i < patchcount; i++) {
    blockpatch &p = blockfile.patches[i];
    int words[6];
    if (!readints(f, words, 6)) return refuse(label, "short patch");
    p.uorder = words[0];
    p.usegments = words[1];
    p.vorder = words[2];
    p.vsegments = words[3];
    p.flags = words[4];
    p.autoface = words[5];
    if (p.uorder < 1 || p.uorder > 3 || p.vorder < 1 || p.vorder > 3)
      return refuse(label, "patch order out of range");
    // A patch needs at least one quad each way; larger counts are limited by the build lists.
    if (p.usegments < 1 || p.vsegments < 1 || p.usegments >= maxbuildvertices ||
        p.vsegments >= maxbuildvertices)
      return refuse(label, "patch segments out of range");
    // The 80 floats go straight into p.points as 16 rows of 5.
    if (!readfloats(f, &p.points[0][0], 16 * 5)) return refuse(label, "short patch");
  }
  int boxcount = 0;
  if (version == 2) {
    if (!readint32(f, &boxcount)) return refuse(label, "no box count");
    if (boxcount < 0 || boxcount > maxblockboxes) return refuse(label, "box count out of range");
    for (int i = 0; i < boxcount; i++) {
      blockbox &b = blockfile.boxes[i];
      if (!readfloats(f, &b.corners[0][0], 24) || !readints(f, b.faceslots, 6) || !readint32(f, &b.facemask))
        return refuse(label, "short box");
    }
  }
  // The header and counts are committed only here, after every read succeeded, so a failure part
  // way never leaves a nonzero count.
  blockfile.version = version;
  blockfile.sizex = header[0];
  blockfile.sizey = header[1];
  blockfile.sizez = header[2];
  blockfile.floorside = header[3];
  blockfile.ceilingside = header[4];
  blockfile.pluszside = header[5];
  blockfile.minusxside = header[6];
  blockfile.minuszside = header[7];
  blockfile.plusxside = header[8];
  blockfile.patchcount = patchcount;
  blockfile.boxcount = boxcount;
  return 1;
}

// The name must pass issafename before becoming data/block/<name>.qvl. A file that cannot be
// opened returns 0 without a message, unlike a refused one.
int loadblock(const char *name) {
  emptyblockfile();
  if (!name || !issafename(name, 64)) {
    fprintf(stderr, "block file name refused\n");
    return 0;
  }
  char path[128];
  snprintf(path, sizeof path, "data/block/%s.qvl", name);
  FILE *f = fopen(path, "rb");
  if (!f) return 0;
  int ok = readblockstream(f, name);
  fclose(f);
  return ok;
}

// ---------------------------------------------------------------------------
// Tessellation

static void tessellate(const float points[16][3], const float uvs[16][2], int usegments, int uorder,
                       int vsegments, int vorder, int flags) {
  buildlists &b = piecebuildlists;
  // The counts are checked again because the tessellate entry points take any counts. Running out
  // of room sets overflow and adds nothing from this patch.
  if (usegments < 1 || vsegments < 1 || usegments >= maxbuildvertices ||
      vsegments >= maxbuildvertices) {
    b.overflow = 1;
    return;
  }
  // For example, 4 by 2 segments make 5·3 = 15 vertices and 8 quads.
  int w = usegments + 1;
  long vertices = long(w) * (vsegments + 1);
  long quads = long(usegments) * vsegments;
  if (b.vertexcount + vertices > maxbuildvertices || b.quadcount + quads > maxbuildquads) {
    b.overflow = 1;
    return;
  }
  int base = b.vertexcount;
  float du = 1.0f / float(usegments);
  float dv = 1.0f / float(vsegments);
  float tv = 0;
  // Each row first evaluates the four control columns at tv (points[k], [4+k], [8+k], [12+k]),
  // along with their v-derivatives. Then along u, a is the u-derivative and bt the v-derivative,
  // and their cross product gives the normal.
  for (int r = 0; r <= vsegments; r++) {
    float c[4][3], ct[4][2], d[4][3];
    for (int k = 0; k < 4; k++) {
      for (int e = 0; e < 3; e++) {
        c[k][e] = bezier(vorder, tv, points[k][e], points[4 + k][e], points[8 + k][e], points[12 + k][e]);
        d[k][e] = bezierderivative(vorder, tv, points[k][e], points[4 + k][e], points[8 + k][e],
                                   points[12 + k][e]);
      }
      for (int e = 0; e < 2; e++)
        ct[k][e] = uvs ? bezier(vorder, tv, uvs[k][e], uvs[4 + k][e], uvs[8 + k][e], uvs[12 + k][e]) : 0;
    }
    float tu = 0;
    for (int col = 0; col <= usegments; col++) {
      int v = b.vertexcount;
      float a[3], bt[3], n[3];
      for (int e = 0; e < 3; e++) {
        b.positions[v][e] = bezier(uorder, tu, c[0][e], c[1][e], c[2][e], c[3][e]);
        a[e] = bezierderivative(uorder, tu, c[0][e], c[1][e], c[2][e], c[3][e]);
        bt[e] = bezier(uorder, tu, d[0][e], d[1][e], d[2][e], d[3][e]);
      }
      if (uvs) {
        for (int e = 0; e < 2; e++)
          b.texcoords[v][e] = bezier(uorder, tu, ct[0][e], ct[1][e], ct[2][e], ct[3][e]);
      } else {
        // Without uvs (the xz variant), the texture coordinates are the vertex's x and z.
        b.texcoords[v][0] = b.positions[v][0];
        b.texcoords[v][1] = b.positions[v][2];
      }
      crossproduct(n, a, bt);
      normalize(b.normals[v], n);
      normalize(b.tangents[v], a);
      b.vertexcount++;
      tu += du;
    }
    tv += dv;
  }
  for (int r = 0; r < vsegments; r++) {
    for (int col = 0; col < usegments; col++) {
      int q = b.quadcount;
      // Corners go (r,col), (r,col+1), (r+1,col+1), (r+1,col), each offset by base into the shared
      // vertex list.
      b.quads[q][0] = base + r * w + col;
      b.quads[q][1] = base + r * w + col + 1;
      b.quads[q][2] = base + (r + 1) * w + col + 1;
      b.quads[q][3] = base + (r + 1) * w + col;
      b.flags[q] = flags;
      b.quadflags[q] = 0;
      b.quadcount++;
    }
  }
}

void tessellatepatch(const float points[16][3], const float uvs[16][2], int usegments, int uorder,
                     int vsegments, int vorder, int flags) {
  // Null uvs become all-zero control points, so the texture coordinates are 0 unless
  // projectquadcoordinates later replaces them.
  static const float zerouvs[16][2] = {};
  tessellate(points, uvs ? uvs : zerouvs, usegments, uorder, vsegments, vorder, flags);
}

void tessellatepatchxz(const float points[16][3], int usegments, int uorder, int vsegments,
                       int vorder, int flags) {
  tessellate(points, nullptr, usegments, uorder, vsegments, vorder, flags);
}

// Turns piecebuildlists.patchpoints a quarter turn inside the unit square, (x,z) to (1−z,x), so
// (0.25,y,0) becomes (1,y,0.25). It returns the face code turned the same number of times; zero or
// negative turns change nothing.
int turnpatch(int turns, int code) {
  for (int t = 0; t < turns; t++) {
    for (int i = 0; i < 16; i++) {
      float *p = piecebuildlists.patchpoints[i];
      float x = p[0], z = p[2];
      p[0] = 1 - z;
      p[2] = x;
    }
    code = turnfacecode(code);
  }
  return code;
}

// ---------------------------------------------------------------------------
// Block models

static void *copyarray(const void *source, size_t bytes) {
  // Zero bytes give null, so an empty list is stored as null; a failed allocation aborts.
  if (bytes == 0) return nullptr;
  void *p = malloc(bytes);
  if (!p) {
    fprintf(stderr, "out of memory for a block model\n");
    abort();
  }
  memcpy(p, source, bytes);
  return p;
}

static void freemodelarrays(blockmodel &m) {
  free(m.positions);
  free(m.normals);
  free(m.tangents);
  free(m.texcoords);
  free(m.quads);
  free(m.quadmaterials);
  free(m.quadflags);
  free(m.triangles);
  free(m.trianglematerials);
}

void clearblockmodel(int id) {
  if (id < 0 || id >= maxblockmodels) return;
  blockmodel &m = blockmodels[id];
  freemodelarrays(m);
  // Zeroing after the free leaves null pointers, so a later free of this model does not touch the
  // old arrays.
  memset(&m, 0, sizeof m);
}

// Maps a position to texture coordinates on the face's plane; an unknown code leaves uv as it was.
static void planarcoordinates(float *uv, const float *p, int code) {
  switch (code) {
    case faceminusx: uv[0] = p[2]; uv[1] = p[1]; break;
    case faceplusx: uv[0] = 1 - p[2]; uv[1] = p[1]; break;
    case faceminusy: uv[0] = p[0]; uv[1] = p[2]; break;
    case faceplusy: uv[0] = p[0]; uv[1] = 1 - p[2]; break;
    case faceminusz: uv[0] = 1 - p[0]; uv[1] = p[1]; break;
    case faceplusz: uv[0] = p[0]; uv[1] = p[1]; break;
  }
}

void projectquadcoordinates() {
  buildlists &b = piecebuildlists;
  for (int q = 0; q < b.quadcount; q++) {
    int code = b.flags[q] & facecodemask;
    // Quads without a face code keep their tessellated coordinates. A vertex shared by quads of
    // different codes ends with the last quad's projection.
    if (!code) continue;
    for (int k = 0; k < 4; k++) {
      int v = b.quads[q][k];
      if (v >= 0 && v < b.vertexcount) planarcoordinates(b.texcoords[v], b.positions[v], code);
    }
  }
}

// Projects the coordinates, frees the model's old arrays and copies the current build lists,
// leaving the lists as they are. Material ids keep only the material slot bits of the flags. The
// model's sizes are not set here.
void storeblockmodel(int id) {
  if (id < 0 || id >= maxblockmodels) return;
  buildlists &b = piecebuildlists;
  projectquadcoordinates();
  blockmodel &m = blockmodels[id];
  freemodelarrays(m);
  size_t nv = size_t(b.vertexcount), nq = size_t(b.quadcount), nt = size_t(b.trianglecount);
  m.vertexcount = b.vertexcount;
  m.positions = static_cast<float *>(copyarray(b.positions, nv * 3 * sizeof(float)));
  m.normals = static_cast<float *>(copyarray(b.normals, nv * 3 * sizeof(float)));
  m.tangents = static_cast<float *>(copyarray(b.tangents, nv * 3 * sizeof(float)));
  m.texcoords = static_cast<float *>(copyarray(b.texcoords, nv * 2 * sizeof(float)));
  m.quadcount = b.quadcount;
  m.quads = static_cast<int *>(copyarray(b.quads, nq * 4 * sizeof(int)));
  m.quadmaterials = static_cast<int *>(copyarray(b.flags, nq * sizeof(int)));
  for (size_t q = 0; q < nq; q++) m.quadmaterials[q] &= materialslotmask;
  m.quadflags = static_cast<int *>(copyarray(b.quadflags, nq * sizeof(int)));
  m.trianglecount = b.trianglecount;
  m.triangles = static_cast<int *>(copyarray(b.triangles, nt * 3 * sizeof(int)));
  m.trianglematerials = static_cast<int *>(copyarray(b.trianglematerials, nt * sizeof(int)));
}

// Turns the build lists, not a stored model, a quarter turn about y: positions go (x,z) to
// (sz−z,x), and normals and tangents go (x,z) to (−z,x). The model's x and z sizes are swapped, so
// size (2,1,3) becomes x 3 and z 2, and a vertex at (0,0,0) moves to (3,0,0). storeblockmodel must
// come after this for the turn to reach the model.
void rotateblockmodel(int id, const int *size) {
  if (id < 0 || id >= maxblockmodels) return;
  int sx = size[0], sy = size[1], sz = size[2];
  blockmodel &m = blockmodels[id];
  m.sizex = sz;
  m.sizey = sy;
  m.sizez = sx;
  buildlists &b = piecebuildlists;
  float fz = float(sz);
  for (int v = 0; v < b.vertexcount; v++) {
    float *p = b.positions[v];
    float x = p[0], z = p[2];
    p[0] = fz - z;
    p[2] = x;
    float *n = b.normals[v];
    x = n[0], z = n[2];
    n[0] = -z;
    n[2] = x;
    float *t = b.tangents[v];
    x = t[0], z = t[2];
    t[0] = -z;
    t[2] = x;
  }
  for (int q = 0; q < b.quadcount; q++) {
    int code = b.flags[q] & facecodemask;
    // Horizontal quads keep their code; their corner indices are rotated by one place instead.
    if (code == faceplusy || code == faceminusy) {
      int *i = b.quads[q];
      int last = i[3];
      i[3] = i[2];
      i[2] = i[1];
      i[1] = i[0];
      i[0] = last;
      continue;
    }
    int slot = b.flags[q] & materialslotmask;
    // Side slots 1 to 4 advance one step (4 wraps to 1) together with the face code; any other
    // slot and the upper flag bits are kept.
    if (slot >= 1 && slot <= 4) slot = slot % 4 + 1;
    int upper = b.flags[q] & ~(facecodemask | materialslotmask);
    b.flags[q] = upper | turnfacecode(code) | slot;
  }
}

}  // namespace qv
