// Item models: the guns, boxes, bullets and cartridges, the briefcase, cash, phone, key,
// burger, sunglasses, the offset box at a human's feet and the debris cube, built from
// the item and bullet types; and the model files of the Desk and the Lamp.
#include <cmath>
#include <cstring>
#include <initializer_list>

#include "device/assetnumbers.h"
#include "frame/files.h"
#include "frame/mathlib.h"
#include "render/modelfile.h"
#include "render/models.h"
#include "render/primitives.h"
#include "render/renderlocal.h"
#include "world/itemtypes.h"

namespace qv {

// Builds item models in the shared modelbuildlists. Every build function calls resetmodelbuild
// first and finishmodel last, also when its input is refused, so the model is left empty. Texture
// coordinates are set by triangle or quad index after the primitives are added, so they depend on
// the order those primitives append in. Model files are parsed into the global modelfile, which is
// cleared on any fault. storemodelfile then turns that data into scaled triangles and copies it
// into the item type's collision shape.
static const float origin3[3] = {0, 0, 0};

// Triangle numbers out of range are ignored.
static void setcorneruv(int t, int corner, float u, float v) {
  if (t < 0 || t >= modelbuildlists.trianglecount) return;
  modelbuildlists.triangles[t].texcoords[corner][0] = u;
  modelbuildlists.triangles[t].texcoords[corner][1] = v;
}

// Gives the three corners of build triangle t the texture coordinates uv.
static void settrianglecorners(int t, const float uv[3][2]) {
  for (int k = 0; k < 3; k++) setcorneruv(t, k, uv[k][0], uv[k][1]);
}

// Returns null for type numbers out of range.
static const itemtype *itemtypeof(int t) { return t >= 0 && t < numofitemtypes ? &itemtypes[t] : nullptr; }

// The diameter of the item type's bullet type, 0 for a type without one.
static float calibreof(const itemtype &type) {
  // Bullet types out of range give a calibre of 0.
  int b = type.bullettype;
  return b >= 0 && b < numofbullettypes ? bullettypes[b].diameter : 0.0f;
}

// Box triangles in face order: face f's two triangles are 2f and 2f + 1 (after first).
void buildboxmodel(int m, float hx, float hy, float hz) {
  resetmodelbuild();
  addbox(origin3, hx, hy, hz);
  // The door model keeps the coordinates that addbox gives.
  if (m != itemmodels + itemdoor) {
    // Bottom (3, 2, 1), (3, 1, 0) and top (4, 5, 6), (4, 6, 7): u with x, v 1 at -z.
    const float bottom[2][3][2] = {{{0, 0}, {1, 0}, {1, 1}}, {{0, 0}, {1, 1}, {0, 1}}};
    const float top[2][3][2] = {{{0, 1}, {1, 1}, {1, 0}}, {{0, 1}, {1, 0}, {0, 0}}};
    // The +z face (7, 6, 2), (7, 2, 3): a strip of the texture's first row.
    const float front[2][3][2] = {{{0, 0}, {1, 0}, {1, 0}}, {{0, 0}, {1, 0}, {0, 0}}};
    // Triangles 0 and 1 are the bottom, 2 and 3 the +z face, and 10 and 11 the top.
    for (int k = 0; k < 2; k++) {
      settrianglecorners(0 + k, bottom[k]);
      settrianglecorners(2 + k, front[k]);
      settrianglecorners(10 + k, top[k]);
    }
  }
  finishmodel(m, 0);
}

// Only the top and bottom faces (triangles 10 and 11, 0 and 1) get new coordinates.
void buildcashmodel(int m, float hx, float hy, float hz) {
  resetmodelbuild();
  addbox(origin3, hx, hy, hz);
  // The note's upper half on top, its lower half below; u runs along z, v across x.
  const float top[2][3][2] = {{{0, 0.5f}, {0, 1}, {1, 1}}, {{0, 0.5f}, {1, 1}, {1, 0.5f}}};
  const float bottom[2][3][2] = {{{0, 0}, {0, 0.5f}, {1, 0.5f}}, {{0, 0}, {1, 0.5f}, {1, 0}}};
  for (int k = 0; k < 2; k++) {
    settrianglecorners(10 + k, top[k]);
    settrianglecorners(0 + k, bottom[k]);
  }
  finishmodel(m, 0);
}

void buildoffsetboxmodel(int m, float hx, float hy, float hz) {
  resetmodelbuild();
  // The box sits half its z measure behind the origin and 0.03125 below it.
  const float centre[3] = {0, -0.03125f, -hz / 2};
  addbox(centre, hx, hy, hz);
  finishmodel(m, 0);
}

void buildspritemodel(int m, int kind) {
  resetmodelbuild();
  // Kind 1 is a small cube; any other kind leaves the model empty.
  if (kind == 1) addbox(origin3, 0.02f, 0.02f, 0.02f);
  finishmodel(m, 0);
}

void buildbulletmodel(int m, int calibre, int cartridge) {
  resetmodelbuild();
  // A calibre with no bullet type is logged and leaves the model empty.
  if (calibre < 0 || calibre >= numofbullettypes) {
    renderlog("bullet model %d: no bullet type %d; left empty", m, calibre);
    finishmodel(m, 0);
    return;
  }
  const float r = bullettypes[calibre].diameter, length = bullettypes[calibre].caselength;
  const float pi = 3.14159265358979f;
  for (int ring = 0; ring < 2; ring++)
    for (int k = 0; k < 8; k++) {
      float theta = float(k) * 2 * pi / 8;
      // Vertices 0 to 7 form the ring at +length / 2 and 8 to 15 the ring at -length / 2.
      addmodelvertex(r * cosf(theta), -r * sinf(theta), ring ? -length / 2 : length / 2);
    }
  addmodelvertex(0, 0, length / 2);
  // Vertex 16 is the centre of the +z cap. Vertex 17 is the tip, at -0.25 length for a cartridge
  // and -0.75 length otherwise.
  addmodelvertex(0, 0, cartridge ? -0.25f * length : -0.75f * length);
  for (int k = 0; k < 8; k++) {
    int k1 = (k + 1) % 8;
    // Each of the 8 segments gets two smooth side triangles, a cap triangle tagged 2 fanned to 16,
    // and a smooth tip triangle fanned to 17.
    addmodeltriangle(k, 8 + k, 8 + k1, tagsmooth);
    addmodeltriangle(k, 8 + k1, k1, tagsmooth);
    addmodeltriangle(k, k1, 16, 2);
    addmodeltriangle(8 + k1, 8 + k, 17, tagsmooth);
  }
  vertexnormalpass();
  finishmodel(m, 0);
}

// The four side quads an extrusion appended last.
static void setnewsideuvs(float u, float v) {
  // The side quads are the last four, so this needs at least four quads.
  for (int q = modelbuildlists.quadcount - 4; q < modelbuildlists.quadcount; q++) setquaduv(q, u, v);
}

void buildriflemodel(int m, int t) {
  resetmodelbuild();
  const itemtype *type = itemtypeof(t);
  if (!type) {
    renderlog("rifle model %d: no item type %d; left empty", m, t);
    finishmodel(m, 0);
    return;
  }
  const float receiver[3] = {0, 0, -0.09375f};
  addquadbox(receiver, 0.0625f, 0.078125f, 0.3125f);
  const float stock[3] = {0, t == itemak47 ? -0.0625f : -0.03125f, 0.25f};
  // Quad 1 of the receiver is extruded into the stock, which sits lower for the AK-47.
  extrudequadscaled(1, stock, 1, 1.5f, 1);
  setquaduv(1, 1, 0);
  setnewsideuvs(1, 0);
  const float f = t == itemmp5 ? -0.0625f : -0.125f;
  const float fore[3] = {0, 0, f};
  // Quad 3 is extruded twice into the fore end: first narrowed in one direction, then in two. The
  // MP5's fore end is shorter.
  extrudequadscaled(3, fore, 1, 0.875f, 1);
  setquaduv(3, 1, 0);
  setnewsideuvs(1, 0);
  extrudequadscaled(3, fore, 0.875f, 0.875f, 1);
  setquaduv(3, 0, 0);
  setnewsideuvs(0, 0);
  const float grip[3] = {0, -0.0625f, 0.0625f};
  addquadbox(grip, 0.046875f, 0.125f, 0.0625f);
  // The grip's six quads get (1, 0).
  for (int q = modelbuildlists.quadcount - 6; q < modelbuildlists.quadcount; q++) setquaduv(q, 1, 0);
  // For every rifle but the AK-47, all quads are reset to (0, 0), which overrides the coordinates
  // set above.
  if (t != itemak47)
    for (int q = 0; q < modelbuildlists.quadcount; q++) setquaduv(q, 0, 0);
  float identity[9];
  identitymatrix(identity);
  // The barrel radius is the calibre diameter plus 0.005. The barrel is shorter on the MP5.
  const float radius = calibreof(*type) + 0.005f;
  const float barrel[3] = {0, 0, t == itemmp5 ? -0.0625f : -0.125f};
  addcylinder(barrel, identity, radius, t == itemmp5 ? 0.375f : 0.5f);
  quadstotriangles();
  finishmodel(m, 0);
}

void buildhandgunmodel(int m, int t) {
  resetmodelbuild();
  const itemtype *type = itemtypeof(t);
  if (!type) {
    renderlog("handgun model %d: no item type %d; left empty", m, t);
    finishmodel(m, 0);
    return;
  }
  const float r = calibreof(*type) + 0.005f, g = type->muzzlepoint[2];
  const float a = type->modelmeasures[0], b = type->modelmeasures[1], c = type->modelmeasures[2],
              d = type->modelmeasures[3];
  const float pi = 3.14159265358979f;
  for (int ring = 0; ring < 2; ring++)
    for (int k = 0; k < 16; k++) {
      float theta = float(k) * pi / 8;
      // Ring 0 lies at z = 0 and ring 1 at the muzzle point's z, each with 16 vertices. Their
      // normals point out from the axis.
      int i = addmodelvertex(r * cosf(theta), -r * sinf(theta), ring ? g : 0.0f);
      if (i < 0) break;
      float *n = modelbuildlists.vertices[i].normal;
      n[0] = r * cosf(theta);
      n[1] = -r * sinf(theta);
      n[2] = 0;
    }
  // Vertex 32 is the centre at the back and vertex 33 the point at the front.
  int back = addmodelvertex(0, 0, 0), front = addmodelvertex(0, 0, -0.125f * b);
  if (back >= 0 && front >= 0) {
    const float n0[3] = {0, 0, 1}, n1[3] = {0, 0, -1};
    memcpy(modelbuildlists.vertices[back].normal, n0, sizeof n0);
    memcpy(modelbuildlists.vertices[front].normal, n1, sizeof n1);
  }
  for (int k = 0; k < 16; k++) {
    int k1 = (k + 1) % 16;
    addmodeltriangle(k, 16 + k, 16 + k1, tagsmooth);
    addmodeltriangle(k, 16 + k1, k1, tagsmooth);
    addmodeltriangle(k, k1, 32, 2);
    addmodeltriangle(16 + k1, 16 + k, 33, 2);
  }
  // The body box spans the model measures b and c in z, centred on their difference.
  const float body[3] = {0, -0.015625f, (c - b) / 2};
  addbox(body, a, d, (b + c) / 2);
  const float grip[3] = {0, -0.125f, 0};
  addbox(grip, 0.03125f, 0.125f, 0.03125f);
  finishmodel(m, 0);
}

void buildbriefcasemodel(int m, float sx, float sy, float sz) {
  resetmodelbuild();
  // The closed briefcase is one box. Any other model gets a lower half and a lid turned pi / 4
  // about x.
  if (m == itemmodels + itembriefcase) {
    addbox(origin3, sx, sy, sz);
  } else {
    float identity[9];
    identitymatrix(identity);
    const float lower[3] = {0, -sy / 2, 0};
    addorientedbox(lower, identity, sx, sy / 2, sz, 5);
    float lid[9];
    identitymatrix(lid);
    const float xaxis[3] = {1, 0, 0};
    rotatematrixaroundaxis(lid, xaxis, 0.7853982f);
    float centre[3];
    // The lid centre is offset along its own turned y and z axes from the origin.
    for (int k = 0; k < 3; k++) centre[k] = lid[3 + k] * sy / 2 + lid[6 + k] * sz;
    addorientedbox(centre, lid, sx, sy / 2, sz, 0);
  }
  finishmodel(m, 0);
}

void buildphonemodel(int m, float hx, float hy, float hz) {
  resetmodelbuild();
  for (int k = 0; k < 8; k++) {
    float p[3];
    boxcorner(p, k, hx, hy, hz);
    // The four bottom corners sit at -0.75 hy and the four top corners at hy.
    p[1] = k < 4 ? -0.75f * hy : hy;
    addmodelvertex(p[0], p[1], p[2]);
  }
  for (const auto &f : boxfaces) addmodelquad(f[0], f[1], f[2], f[3]);
  const int first = modelbuildlists.vertexcount;
  const float down[3] = {0, -0.25f * hy, 0};
  // Quad 0 is extruded down by a quarter of hy.
  extrudequad(0, down);
  // The new corners made from old corners 3 and 0 (the -x side) flare out.
  if (modelbuildlists.vertexcount == first + 4) {
    modelbuildlists.vertices[first + 0].position[0] -= hx / 2;
    modelbuildlists.vertices[first + 3].position[0] -= hx / 2;
  }
  const int antennafirst = modelbuildlists.trianglecount;
  const float antenna[3] = {0, 0.125f, -0.03125f};
  addbox(antenna, 0.015625f, 0.25f, 0.015625f);
  // Only the antenna's triangles get (1, 0).
  for (int t = antennafirst; t < modelbuildlists.trianglecount; t++) settriangleuv(t, 1, 0);
  quadstotriangles();
  finishmodel(m, 0);
}

void buildkeymodel(int m) {
  resetmodelbuild();
  const float blade[3] = {0, 0, -0.046875f};
  addquadbox(blade, 0.015625f, 0.03125f, 0.09375f);
  // The blade's quads get (0.5, 0); the bow is a cylinder turned a quarter turn about y.
  for (int q = 0; q < modelbuildlists.quadcount; q++) setquaduv(q, 0.5f, 0);
  float turned[9];
  identitymatrix(turned);
  const float yaxis[3] = {0, 1, 0};
  rotatematrixaroundaxis(turned, yaxis, 3.14159265f / 2);
  const float bow[3] = {0, 0, 0.015625f};
  addcylinder(bow, turned, 0.03125f, 0.03125f);
  quadstotriangles();
  finishmodel(m, 0);
}

void buildburgermodel(int m) {
  resetmodelbuild();
  float turned[9];
  identitymatrix(turned);
  const float xaxis[3] = {1, 0, 0};
  // Each disc is a cylinder turned a quarter turn about x. Each gets its own texture coordinates,
  // set on just the triangles it added.
  rotatematrixaroundaxis(turned, xaxis, 3.14159265f / 2);
  struct disc {
    float z, radius, u, v;
  };
  const disc discs[3] = {{0, 0.125f, 0.00390625f, 0.00390625f},
                         {0.0390625f, 0.1171875f, 0.01171875f, 0.00390625f},
                         {-0.0390625f, 0.1171875f, 0.01171875f, 0.00390625f}};
  for (const disc &d : discs) {
    int first = modelbuildlists.trianglecount;
    const float centre[3] = {0, 0, d.z};
    addcylinder(centre, turned, d.radius, 0.03125f);
    for (int t = first; t < modelbuildlists.trianglecount; t++) settriangleuv(t, d.u, d.v);
  }
  finishmodel(m, 0);
}

void buildsunglassesmodel(int m) {
  resetmodelbuild();
  // Bottom corners 0..3 of each lens: the edge toward the nose narrows.
  const float shift[2][4] = {{0.0046875f, -0.009375f, -0.009375f, 0.0046875f},
                             {0.009375f, -0.0046875f, -0.0046875f, 0.009375f}};
  for (int lens = 0; lens < 2; lens++) {
    const int first = modelbuildlists.vertexcount;
    const float centre[3] = {lens ? 0.0421875f : -0.0421875f, 0, -0.125f};
    addbox(centre, 0.0375f, 0.03125f, 0.001f);
    // The shift is applied only when the box added exactly 8 vertices; otherwise both lenses stop.
    if (modelbuildlists.vertexcount != first + 8) break;
    for (int k = 0; k < 4; k++) modelbuildlists.vertices[first + k].position[0] += shift[lens][k];
  }
  finishmodel(m, 0);
}

// ---- Model files ----

modelfiledata modelfile;
// Every vertex and stored face that a file passes can be copied into an item's collision shape.
static_assert(maxmodelfilevertices <= maxitemshapevertices && maxmodelfileshapefaces <= maxitemshapefaces,
              "a model file fits an item's collision shape");

// Logs the fault, clears modelfile and returns 0.
static int modelfilefault(const char *label, const char *fault) {
  renderlog("model file %s: %s; refused", label, fault);
  memset(&modelfile, 0, sizeof modelfile);
  return 0;
}

// The stream holds a magic tag, a version, the vertex count, three floats and an ignored int per
// vertex, and the face count. Each face then has a corner count, its corners and an ignored int. A
// closing list of ignored ints follows, and then the stream has to end.
int readmodelstream(FILE *f, const char *label) {
  memset(&modelfile, 0, sizeof modelfile);
  if (!f) return modelfilefault(label, "no stream");
  char magic[4];
  if (!readbytes(f, magic, 4) || memcmp(magic, modelfilemagic, 4) != 0) return modelfilefault(label, "not a model file");
  int version = 0;
  if (!readint32(f, &version)) return modelfilefault(label, "cut short");
  if (version != modelfileversion) return modelfilefault(label, "an unknown version");
  int count = 0;
  if (!readint32(f, &count)) return modelfilefault(label, "cut short");
  if (count < 0 || count > maxmodelfilevertices) return modelfilefault(label, "more vertices than a collision shape holds");
  for (int i = 0; i < count; i++) {
    int unused;
    float *p = modelfile.vertices[i];
    if (!readfloat(f, &p[0]) || !readfloat(f, &p[1]) || !readfloat(f, &p[2]) || !readint32(f, &unused))
      return modelfilefault(label, "cut short");
    for (int a = 0; a < 3; a++)
      if (!std::isfinite(p[a]) || fabsf(p[a]) > 1e6f) return modelfilefault(label, "a vertex out of range");
  }
  // The count is set only after every vertex is read, and the corner checks below test against it.
  modelfile.vertexcount = count;
  int faces = 0;
  if (!readint32(f, &faces)) return modelfilefault(label, "cut short");
  if (faces < 0 || faces > maxmodelfilefaces) return modelfilefault(label, "too many faces");
  for (int i = 0; i < faces; i++) {
    int n = 0;
    if (!readint32(f, &n)) return modelfilefault(label, "cut short");
    if (n < 3 || n > maxmodelfilecorners) return modelfilefault(label, "a face of a corner count it cannot hold");
    int corners[maxmodelfilecorners];
    for (int k = 0; k < n; k++) {
      if (!readint32(f, &corners[k])) return modelfilefault(label, "cut short");
      if (corners[k] < 0 || corners[k] >= modelfile.vertexcount) return modelfilefault(label, "a face names a vertex it does not have");
    }
    int unused;
    if (!readint32(f, &unused)) return modelfilefault(label, "cut short");
    // Faces with more than four corners are counted in largefaces but not stored.
    if (n > 4) {
      modelfile.largefaces++;
      continue;
    }
    if (modelfile.facecount >= maxmodelfileshapefaces) return modelfilefault(label, "more faces than a collision shape holds");
    itemshapeface &face = modelfile.faces[modelfile.facecount++];
    face.cornercount = n;
    // Unused corners of a triangle are set to 0.
    for (int k = 0; k < 4; k++) face.corners[k] = k < n ? corners[k] : 0;
  }
  int trailing = 0;
  if (!readint32(f, &trailing)) return modelfilefault(label, "cut short");
  if (trailing < 0 || trailing > maxmodelfiletrailing) return modelfilefault(label, "too long a closing list");
  for (int i = 0; i < trailing; i++) {
    int unused;
    if (!readint32(f, &unused)) return modelfilefault(label, "cut short");
  }
  // Any byte after the closing list refuses the whole file.
  if (fgetc(f) != EOF) return modelfilefault(label, "bytes after its end");
  return 1;
}

void loadmodelfile(int m, int itemtypenumber, const char *name) {
  if (m < 0 || m >= maxmodels) return;
  char path[128];
  // A name that is null or fails issafename with 64 clears the model.
  if (!name || !issafename(name, 64)) {
    renderlog("model file: an unsafe name; model %d left empty", m);
    clearmodel(m);
    return;
  }
  snprintf(path, sizeof path, "data/model/%s.mmo", name);
  memset(&modelfile, 0, sizeof modelfile);
  if (FILE *f = fopen(path, "rb")) {
    int read = readmodelstream(f, path);
    fclose(f);
    if (!read) {
      // Refused whole: the model is empty and the item keeps the shape it had.
      resetmodelbuild();
      finishmodel(m, 1);
      return;
    }
  } else {
    // A missing file leaves modelfile cleared, so storemodelfile stores an empty model and zeroes
    // the item's collision shape.
    renderlog("model file %s is missing; model %d is empty", path, m);
  }
  storemodelfile(m, itemtypenumber);
}

void storemodelfile(int m, int itemtypenumber) {
  if (m < 0 || m >= maxmodels) return;
  // Lamp models are scaled by lampmodelscale as well.
  const float scale = modelfilescale * (itemtypenumber == itemlamp ? lampmodelscale : 1.0f);
  resetmodelbuild();
  for (int i = 0; i < modelfile.vertexcount; i++) {
    const float *p = modelfile.vertices[i];
    addmodelvertex(p[0] * scale, p[1] * scale, p[2] * scale);
  }
  for (int i = 0; i < modelfile.facecount; i++) {
    const itemshapeface &face = modelfile.faces[i];
    // A quad is split along the diagonal from corner 0 to corner 2.
    addmodeltriangle(face.corners[0], face.corners[1], face.corners[2], tagflat);
    if (face.cornercount == 4) addmodeltriangle(face.corners[0], face.corners[2], face.corners[3], tagflat);
  }
  // The collision shape is zeroed, then filled with the scaled vertices and the stored faces.
  if (itemtypenumber >= 0 && itemtypenumber < numofitemtypes) {
    itemcollisionshape &shape = itemtypes[itemtypenumber].collisionshape;
    memset(&shape, 0, sizeof shape);
    shape.vertexcount = modelfile.vertexcount;
    for (int i = 0; i < modelfile.vertexcount; i++)
      for (int a = 0; a < 3; a++) shape.vertices[i][a] = modelfile.vertices[i][a] * scale;
    shape.facecount = modelfile.facecount;
    memcpy(shape.faces, modelfile.faces, sizeof(itemshapeface) * size_t(modelfile.facecount));
  }
  finishmodel(m, 1);
}

}  // namespace qv
