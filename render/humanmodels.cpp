// Human models: the body built from boxes bound to the bones and skinned every frame into
// one model per body slot, the head sphere, the face, and the clothing textures.
#include "render/humanmodels.h"

#include <epoxy/gl.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "device/assetnumbers.h"
#include "device/textures.h"
#include "device/window.h"
#include "frame/frame.h"
#include "frame/mathlib.h"
#include "humans/humans.h"
#include "physics/bodies.h"
#include "render/frame.h"
#include "render/models.h"
#include "render/primitives.h"
#include "render/renderlocal.h"

namespace qv {

bodyslotsrecord bodyslots;
bodybinding bodybindings[maxbodycorners];
int bodycornercount = 0;

// ---- Body slots ----

void assignbodyslots(const float *eye) {
  struct candidate {
    float distance;
    int human;
  };
  static candidate candidates[maxhumans];
  int count = 0;
  for (int h = 0; h < maxhumans; h++) {
    bodyslots.slotofhuman[h] = -1;
    if (!humans[h].active) continue;
    // A body the host put at no place (not a number) counts as the farthest: the sort
    // needs distances that order.
    const float d = distance(eye, humans[h].bones[0].position);
    candidates[count++] = {std::isnan(d) ? INFINITY : d, h};
  }
  std::stable_sort(candidates, candidates + count,
                   [](const candidate &a, const candidate &b) { return a.distance < b.distance; });
  bodyslots.count = count < numbodyslots ? count : numbodyslots;
  for (int k = 0; k < bodyslots.count; k++) {
    bodyslots.human[k] = candidates[k].human;
    bodyslots.slotofhuman[candidates[k].human] = k;
  }
}

// ---- The body ----

// Where each limb box stands in the build: the pieces are laid out apart from each other,
// since adjacency is found by position when the model is finished and pieces that touch
// here would be linked across bones that part when skinned. Skinning reads the bindings
// alone; only the unskinned display of the mesh shows this layout.
static const float restcentres[numofbones][3] = {
    {0, 0.125f, 0},   {0, 0.625f, 0},      {0, 1.125f, 0},     {-0.3125f, 0.75f, 0}, {-0.3125f, 0.3125f, 0},
    {-0.3125f, 0, 0}, {0.3125f, 0.75f, 0}, {0.3125f, 0.3125f, 0}, {0.3125f, 0, 0},   {-0.125f, -0.375f, 0},
    {-0.125f, -0.9375f, 0}, {-0.125f, -1.25f, 0}, {0.125f, -0.375f, 0}, {0.125f, -0.9375f, 0}, {0.125f, -1.25f, 0},
};

// The binding of each build vertex while the body is built; bone -1 unbound.
static bodybinding buildbindings[maxmodelbuildvertices];

static void bind(int vertex, int bone, float a, float b, float c) {
  if (vertex < 0 || vertex >= maxmodelbuildvertices) return;
  buildbindings[vertex] = {bone, {a, b, c}};
}

// Binds a ring of four vertices (box-corner order of a quad's corners) by the signs of
// their positions relative to the model's centre line.
static void bindring(const int *ring, int bone, float hx, float y, float hz) {
  for (int k = 0; k < 4; k++) {
    const float *p = modelbuildlists.vertices[ring[k]].position;
    bind(ring[k], bone, p[0] < 0 ? -hx : hx, y, p[2] < 0 ? -hz : hz);
  }
}

// A limb: a pointed box at the bone's rest centre, its bottom corners bound at
// (+-lx, ly, +-lz) and its top corners at (+-ux, uy, +-uz), the keel under it bound to
// the same bone; its quads and triangles take (u, v).
static void addlimb(int bone, float lx, float ly, float lz, float ux, float uy, float uz, float u, float v) {
  const int firstvertex = modelbuildlists.vertexcount, firstquad = modelbuildlists.quadcount,
            firsttriangle = modelbuildlists.trianglecount;
  const float hx = (lx + ux) / 2, hy = (uy - ly) / 2, hz = (lz + uz) / 2;
  addpointedbox(restcentres[bone], hx, hy, hz);
  if (modelbuildlists.vertexcount != firstvertex + 10) return;
  for (int k = 0; k < 8; k++) {
    const bool top = k >= 4, minusx = k % 4 == 0 || k % 4 == 3, minusz = k % 4 == 0 || k % 4 == 1;
    const float x = top ? ux : lx, z = top ? uz : lz;
    bind(firstvertex + k, bone, minusx ? -x : x, top ? uy : ly, minusz ? -z : z);
  }
  // The keel's two points, below the middle of the box's -z and +z ends.
  const float keel = (uy + ly) / 2 - 1.25f * hy;
  bind(firstvertex + 8, bone, 0, keel, -lz);
  bind(firstvertex + 9, bone, 0, keel, lz);
  for (int q = firstquad; q < modelbuildlists.quadcount; q++) setquaduv(q, u, v);
  for (int t = firsttriangle; t < modelbuildlists.trianglecount; t++) settriangleuv(t, u, v);
}

void buildbodymodel(int m) {
  if (m < 0 || m + numbodyslots > maxmodels) return;
  resetmodelbuild();
  for (auto &b : buildbindings) b.bone = -1;
  modelbuildlistsrecord &l = modelbuildlists;

  // Torso: a box whose top face is extruded three times, then once more as the neck.
  const float torso[3] = {0, 0.125f, 0};
  addquadbox(torso, 0.375f, 0.25f, 0.25f);
  for (int q = 0; q < 6; q++) setquaduv(q, 0, 0);
  const float steps[4][3] = {{0, 0.125f, 0}, {0, 0.25f, 0}, {0, 0.25f, 0}, {0, 0.125f, 0}};
  const float ringbindings[4][3] = {
      {0.140625f, -0.125f, 0.125f}, {0.1875f, 0, 0.125f}, {0.1875f, 0.25f, 0.125f}, {0.109375f, 0.15f, 0.109375f}};
  int frontquads[2] = {-1, -1};
  for (int s = 0; s < 4; s++) {
    extrudequad(5, steps[s]);
    if (l.quadcount < 10) break;
    const float u = s == 3 ? 0.25f : 0, v = 1;
    for (int q = l.quadcount - 4; q < l.quadcount; q++) setquaduv(q, u, v);
    if (s < 2) frontquads[s] = l.quadcount - 2;  // (s1, s0, c0, c1): the -z side
    bindring(l.quads[5].corners, chestbone, ringbindings[s][0], ringbindings[s][1], ringbindings[s][2]);
  }
  setquaduv(5, 0.25f, 1);  // the neck's top

  // Legs and arms.
  for (int bone : {leftthighbone, leftshinbone, rightthighbone, rightshinbone})
    addlimb(bone, 0.09375f, -0.25f, 0.09375f, 0.09375f, 0.25f, 0.09375f, 0, 0);
  for (int bone : {leftupperarmbone, rightupperarmbone})
    addlimb(bone, 0.0625f, -0.1875f, 0.0625f, 0.078125f, 0.234375f, 0.078125f, 0, 1);
  for (int bone : {leftforearmbone, rightforearmbone})
    addlimb(bone, 0.0625f, -0.1640625f, 0.0625f, 0.0625f, 0.1875f, 0.0625f, 0, 1);
  for (int bone : {lefthandbone, righthandbone})
    addlimb(bone, 0.0546875f, -0.0546875f, 0.0546875f, 0.0546875f, 0.0546875f, 0.0546875f, 1, 0);

  // The rest (the torso box's own corners) rides on the pelvis.
  for (int v = 0; v < l.vertexcount; v++)
    if (buildbindings[v].bone < 0) {
      const float *p = l.vertices[v].position;
      bind(v, pelvisbone, p[0], p[1] - 0.125f, p[2]);
    }

  // The shirt front: the first two extrusions' front quads map the texture's front panel.
  for (int q : frontquads) {
    if (q < 0 || q >= l.quadcount) continue;
    for (int k = 0; k < 4; k++) {
      const bodybinding &b = buildbindings[l.quads[q].corners[k]];
      const float a = b.offset[0], v = b.bone == pelvisbone ? b.offset[1] - 0.375f : b.offset[1];
      l.quads[q].texcoords[k][0] = a * 0.75f + 0.25f;
      l.quads[q].texcoords[k][1] = v * 0.75f + 0.75f;
    }
  }

  quadstotriangles();
  bodycornercount = 0;
  if (!l.overflow && l.trianglecount * 3 <= maxbodycorners) {
    for (int t = 0; t < l.trianglecount; t++)
      for (int k = 0; k < 3; k++) bodybindings[bodycornercount++] = buildbindings[l.triangles[t].corners[k]];
  } else {
    renderlog("body model: more than %d corners; left empty", maxbodycorners);
    resetmodelbuild();
  }
  finishmodel(m, 1);
  for (int k = 1; k < numbodyslots; k++) storerendermodel(m + k);
}

void skinbodymodel(int m, const float (*positions)[3], const float (*axes)[9]) {
  if (m < 0 || m >= maxmodels) return;
  model &r = models[m];
  if (!r.vertices || r.trianglecount * 3 != bodycornercount) return;
  const int stride = r.floatspervertex;
  for (int corner = 0; corner < bodycornercount; corner++) {
    const bodybinding &b = bodybindings[corner];
    const int bone = b.bone >= 0 && b.bone < numofbones ? b.bone : 0;
    float *out = r.vertices + size_t(corner) * size_t(stride);
    for (int a = 0; a < 3; a++)
      out[a] = positions[bone][a] + axes[bone][a] * b.offset[0] + axes[bone][3 + a] * b.offset[1] +
               axes[bone][6 + a] * b.offset[2];
  }
  for (int t = 0; t < r.trianglecount; t++) {
    float *p = r.vertices + size_t(t) * 3 * size_t(stride);
    float n[3];
    trianglenormal(n, p, p + stride, p + 2 * stride);
    if (r.trianglenormals) memcpy(r.trianglenormals + 3 * t, n, sizeof n);
    for (int k = 0; k < 3; k++) memcpy(p + k * stride + 5, n, sizeof n);
  }
  renderuploads.skinnedvertices += int64_t(r.trianglecount) * 3;
  if (m < maxbufferedmodels && hasglcontext && hasvbo) {
    glBindBuffer(GL_ARRAY_BUFFER, buffers[modelbuffers + m].vertices);
    glBufferSubData(GL_ARRAY_BUFFER, 0, GLsizeiptr(r.trianglecount) * 3 * stride * GLsizeiptr(sizeof(float)),
                    r.vertices);
    glBindBuffer(GL_ARRAY_BUFFER, 0);
  }
}

void skinhumanmodel(int h, int m) {
  if (h < 0 || h >= maxhumans) return;
  float positions[numofbones][3], axes[numofbones][9];
  for (int b = 0; b < numofbones; b++) {
    memcpy(positions[b], humans[h].bones[b].position, sizeof positions[b]);
    memcpy(axes[b], humans[h].bones[b].rows, sizeof axes[b]);
  }
  skinbodymodel(m, positions, axes);
}

// ---- The head ----

static int weld(const float *p) { return findoraddvertex(p, 1.0f / 16384); }

void buildheadmodel(int m) {
  resetmodelbuild();
  const float r = 0.1275f;
  const float corners[6][3] = {{0, r, 0}, {0, -r, 0}, {r, 0, 0}, {0, 0, r}, {-r, 0, 0}, {0, 0, -r}};
  // Top 0, bottom 1, then +x, +z, -x, -z around.
  static const int faces[8][3] = {{0, 2, 3}, {0, 3, 4}, {0, 4, 5}, {0, 5, 2},
                                  {1, 3, 2}, {1, 4, 3}, {1, 5, 4}, {1, 2, 5}};
  for (const auto &f : faces) {
    int v[3], mid[3];
    for (int k = 0; k < 3; k++) v[k] = weld(corners[f[k]]);
    for (int k = 0; k < 3; k++) {
      const float *a = corners[f[k]], *b = corners[f[(k + 1) % 3]];
      float p[3] = {(a[0] + b[0]) / 2, (a[1] + b[1]) / 2, (a[2] + b[2]) / 2}, q[3];
      normalize(q, p);
      vectorscale(p, q, r);
      // The opening under the back of the head.
      if (p[1] < 0 && p[2] <= 0) vectorscale(p, p, 0.125f);
      mid[k] = weld(p);
    }
    addmodeltriangle(v[0], mid[0], mid[2], tagflat);
    addmodeltriangle(mid[0], v[1], mid[1], tagflat);
    addmodeltriangle(mid[2], mid[1], v[2], tagflat);
    addmodeltriangle(mid[0], mid[1], mid[2], tagflat);
  }
  modelbuildlistsrecord &l = modelbuildlists;
  for (int t = 0; t < l.trianglecount; t++) settriangleuv(t, 1, 0.625f);
  for (int i = 0; i < l.vertexcount; i++) {
    float *p = l.vertices[i].position;
    if (p[2] >= 0 && p[1] <= 0) {
      float q[3];
      normalize(q, p);
      vectorscale(p, q, r);
      if (p[2] > 0 && p[1] < 0) {
        if (p[0] == 0) {
          vectorscale(p, p, 0.875f);
        } else {
          p[0] *= 1.5f;
          p[1] *= 1.5f;
        }
      }
      if (p[1] < 0) {
        p[1] *= 1.25f;
        p[2] += 0.03125f;
      }
      p[2] *= 1.25f;
    }
    if (p[1] == 0 && p[2] < 0) p[1] += 0.03125f;
  }
  finishmodel(m, 1);
}


// ---- The face ----

float facecontrolpoints[numfacecontrolpoints][3];

// The face is a cap over the front (-z) of the head from the crown down to the chin. Its
// base mesh joins eight of the control points: the crown, the left, front and right points
// of the head's middle, the two jaw corners, the chin and the point under the jaw between
// them. Every pass splits each triangle into four with its edge midpoints placed on a cubic
// Hermite curve between the edge's ends, so the cap rounds out between the control points
// while passing through them.
enum : int {
  facebottom = 0,
  facecrown = 1,
  faceleft = 3,
  facefront = 4,
  faceright = 5,
  facejawleft = 6 + 8 * 1 + 6,   // bottom + left
  facechin = 6 + 8 * 2 + 6,      // bottom + front
  facejawright = 6 + 8 * 3 + 6,  // bottom + right
};
static const int facebase[8][3] = {
    {facecrown, faceleft, facefront},    {facecrown, facefront, faceright},  // forehead
    {faceleft, facechin, facefront},     {faceleft, facejawleft, facechin},  // left cheek
    {faceright, facefront, facechin},    {faceright, facechin, facejawright},
    {facejawleft, facebottom, facechin}, {facechin, facebottom, facejawright},  // under the jaw
};

static const float *facevertex(int i) { return modelbuildlists.vertices[i].position; }

// The tangent at an end of an edge: the edge's direction with its part along the end's
// direction from the head's centre taken out (so the curve leaves the end across the
// head's surface), 1.25 times the edge's length long.
static void facetangent(float *out, const float *end, const float *along, float length) {
  float radial[3];
  normalize(radial, end);
  vectormultiplyadd(out, along, radial, -dotproduct(along, radial));
  const float across = sqrtf(dotproduct(out, out));
  if (across < 1e-6f) {
    vectorscale(out, along, 1.25f * length);
    return;
  }
  vectorscale(out, out, 1.25f * length / across);
}

// The welded vertex halfway along the curve from vertex a to vertex b.
static int facemidpoint(int a, int b) {
  float p0[3], p1[3], along[3];
  memcpy(p0, facevertex(a), sizeof p0);
  memcpy(p1, facevertex(b), sizeof p1);
  vectorsub(along, p1, p0);
  const float length = sqrtf(dotproduct(along, along));
  if (!(length > 0)) return a;
  vectorscale(along, along, 1 / length);
  float m0[3], m1[3], mid[3];
  facetangent(m0, p0, along, length);
  facetangent(m1, p1, along, length);
  hermite(mid, 0.5f, p0, m0, p1, m1);
  return weld(mid);
}

static void faceskin(int t) { settriangleuv(t, 1, 0); }

// One pass: every triangle becomes four.
static void splitfacetriangles() {
  modelbuildlistsrecord &l = modelbuildlists;
  static int32_t corners[maxmodelbuildtriangles][3];
  const int count = l.trianglecount;
  for (int t = 0; t < count; t++) memcpy(corners[t], l.triangles[t].corners, sizeof corners[t]);
  l.trianglecount = 0;
  for (int t = 0; t < count; t++) {
    const int a = corners[t][0], b = corners[t][1], c = corners[t][2];
    const int ab = facemidpoint(a, b), bc = facemidpoint(b, c), ca = facemidpoint(c, a);
    faceskin(addmodeltriangle(a, ab, ca, tagflat));
    faceskin(addmodeltriangle(ab, b, bc, tagflat));
    faceskin(addmodeltriangle(ca, bc, c, tagflat));
    faceskin(addmodeltriangle(ab, bc, ca, tagflat));
  }
}

static bool hastriangleedge(int from, int to) {
  const modelbuildlistsrecord &l = modelbuildlists;
  for (int t = 0; t < l.trianglecount; t++)
    for (int k = 0; k < 3; k++)
      if (l.triangles[t].corners[k] == from && l.triangles[t].corners[(k + 1) % 3] == to) return true;
  return false;
}

void buildfacemodel(int m) {
  resetmodelbuild();
  modelbuildlistsrecord &l = modelbuildlists;
  int base[numfacecontrolpoints];
  for (int i = 0; i < numfacecontrolpoints; i++) base[i] = -1;
  for (const auto &t : facebase)
    for (int k : t)
      if (base[k] < 0) base[k] = weld(facecontrolpoints[k]);
  for (const auto &t : facebase) faceskin(addmodeltriangle(base[t[0]], base[t[1]], base[t[2]], tagflat));
  splitfacetriangles();

  // The eyes: each takes the two triangles of the first pass that lie between the front
  // point and the halfway points toward the side and toward the chin. Corners in the order
  // the round boss expects: top toward +x, top toward -x, bottom toward -x, bottom toward +x.
  const int front = base[facefront], chin = base[facechin];
  const int leftside = facemidpoint(front, base[faceleft]), rightside = facemidpoint(front, base[faceright]);
  const int down = facemidpoint(front, chin);
  const int eyes[2][4] = {{front, leftside, facemidpoint(base[faceleft], chin), down},
                          {rightside, front, down, facemidpoint(base[faceright], chin)}};
  for (const auto &eye : eyes)
    for (int t = 0; t < l.trianglecount;) {
      int inside = 0;
      for (int k = 0; k < 3; k++)
        for (int c : eye) inside += l.triangles[t].corners[k] == c;
      if (inside == 3)
        l.triangles[t] = l.triangles[--l.trianglecount];
      else
        t++;
    }
  // Which sides of the eye holes still border the face: their midpoints appear in the
  // next pass, and a thin triangle joins each to the eye's straight side.
  bool bordered[2][4];
  for (int e = 0; e < 2; e++)
    for (int k = 0; k < 4; k++) bordered[e][k] = hastriangleedge(eyes[e][(k + 1) % 4], eyes[e][k]);
  splitfacetriangles();

  for (int e = 0; e < 2; e++) {
    const int *c = eyes[e];
    for (int k = 0; k < 4; k++)
      if (bordered[e][k]) {
        const int from = c[k], to = c[(k + 1) % 4];
        faceskin(addmodeltriangle(from, facemidpoint(from, to), to, tagflat));
      }
    const int q = addmodelquad(c[0], c[1], c[2], c[3]);
    if (q < 0) continue;
    insetquad(q);
    for (int k = l.quadcount - 4; k < l.quadcount; k++) setquaduv(k, 1, 0);
    addroundboss(q);
  }
  quadstotriangles();
  finishmodel(m, 1);
}

void setupfacemodel(int m) {
  const float bottom[3] = {0, -1, 0}, top[3] = {0, 1, 0};
  const float sides[4][3] = {{0, 0, 1}, {-1, 0, 0}, {0, 0, -1}, {1, 0, 0}};
  int n = 0;
  auto add = [&](const float *p) { memcpy(facecontrolpoints[n++], p, sizeof(float) * 3); };
  auto halfway = [&](const float *a, const float *b) {
    float p[3];
    for (int k = 0; k < 3; k++) p[k] = a[k] + (b[k] - a[k]) * 0.5f;
    add(p);
  };
  add(bottom);
  add(top);
  for (const auto &side : sides) add(side);
  for (int s = 0; s < 4; s++) {
    const float *side = sides[s], *next = sides[(s + 1) % 4];
    halfway(bottom, side);
    halfway(side, bottom);
    halfway(side, next);
    halfway(next, side);
    halfway(side, top);
    halfway(top, side);
    float low[3], high[3];
    for (int k = 0; k < 3; k++) {
      low[k] = bottom[k] + side[k];
      high[k] = top[k] + side[k];
    }
    add(low);
    add(high);
  }
  for (auto &p : facecontrolpoints) {
    if (p[1] == -1) {
      p[1] = -1.25f;
      if (p[2] == -0.5f)
        p[2] = -0.875f;
      else if (p[2] == 0)
        p[2] = -0.5f;
    }
    for (float &v : p) v *= 0.15f;
  }
  buildfacemodel(m);
}

// ---- Clothing ----

static const float suitaccents[8][3] = {
    {0.75f, 0.5625f, 0.1875f}, {0.1875f, 0.375f, 0.5625f}, {0.25f, 0.25f, 0.25f}, {0.5625f, 0.1875f, 0.1875f},
    {0.875f, 0.875f, 0.875f},  {0, 0.5f, 0.5f},            {0.75f, 0.75f, 0.75f}, {0.25f, 0.25f, 0.25f}};
static const uint8_t skincolours[9][3] = {{248, 213, 194}, {239, 187, 166}, {230, 170, 134},
                                          {210, 148, 107}, {197, 143, 99},  {174, 113, 66},
                                          {132, 87, 54},   {113, 80, 49},   {0, 0, 0}};
static const uint8_t haircolours[5][3] = {{160, 128, 32}, {80, 64, 16}, {32, 24, 16}, {160, 64, 32}, {0, 0, 0}};
static const uint8_t eyecolours[3][3] = {{94, 155, 148}, {74, 105, 27}, {104, 71, 52}};

// Values without a colour: suit none, skin black (the ninth entry), hair black, eyes the
// first colour.
static humanlook normalisedlook(const humanlook &look) {
  humanlook n = look;
  if (n.suit < -1 || n.suit > 7) n.suit = -1;
  if (n.skin < 0 || n.skin > 7) n.skin = 8;
  if (n.hair < 0 || n.hair > 4) n.hair = 4;
  if (n.eyes < 0 || n.eyes > 2) n.eyes = 0;
  n.fancy = n.fancy == 1;
  return n;
}

int packlook(const humanlook &look) {
  humanlook n = normalisedlook(look);
  return (n.suit + 1) | n.skin << 4 | n.hair << 8 | n.eyes << 12 | n.fancy << 16;
}

void paintclothing(const humanlook &look, uint8_t *pixels) {
  const humanlook n = normalisedlook(look);
  uint8_t accent[3] = {255, 255, 255};
  if (n.suit >= 0)
    for (int k = 0; k < 3; k++) accent[k] = uint8_t(lrintf(suitaccents[n.suit][k] * 255));
  int grey = n.suit == 0 ? 96 : n.suit == 1 ? 64 : n.suit == 3 ? 128 : 32;
  if (n.suit < 5 && n.fancy) grey = 192;
  for (int y = 0; y < humantexturesize; y++)
    for (int x = 0; x < humantexturesize; x++) {
      uint8_t *p = pixels + (size_t(y) * humantexturesize + size_t(x)) * 4;
      auto set = [p](int r, int g, int b, int a) {
        p[0] = uint8_t(r);
        p[1] = uint8_t(g);
        p[2] = uint8_t(b);
        p[3] = uint8_t(a);
      };
      auto setaccent = [&] { set(accent[0], accent[1], accent[2], 255); };
      if (x >= 64) {
        if (y < 64) {
          const uint8_t *c = skincolours[n.skin];
          set(c[0], c[1], c[2], 32);
        } else if (y < 96) {
          const uint8_t *c = haircolours[n.hair];
          set(c[0], c[1], c[2], 32);
        } else {
          const float dx = float(x) - 79.5f, dy = float(y) - 111.5f, d = sqrtf(dx * dx + dy * dy);
          if (d < 3)
            set(64, 64, 64, 32);
          else if (d < 6)
            set(eyecolours[n.eyes][0], eyecolours[n.eyes][1], eyecolours[n.eyes][2], 32);
          else
            set(253, 253, 253, 32);
        }
        continue;
      }
      set(grey, grey, grey, 32);
      if ((n.suit == 0 || n.suit == 1) && y >= 96 && y <= 99 && x >= 42 && x <= 47) setaccent();
      const int I = x > 32 ? x - 32 : 32 - x, J = x > 31 ? x - 31 : 31 - x, vee = (y - 80) >> 2;
      if (I < vee || J < vee) {
        const int shirt = n.suit == 4 ? 128 : 208;
        set(shirt, shirt, shirt, 0);
        bool trim = false;
        if (n.suit == 2)
          trim = ((x == 31 || x == 32) && y <= 125) || (x >= 30 && x <= 33 && y < 124);
        else if (n.suit == 0 || n.suit == 1)
          trim = y <= 125 && (I < (y - 112) >> 1 || J < (y - 112) >> 1 || I < (120 - y) >> 2 || J < (120 - y) >> 2);
        else if (n.suit == 3 || n.suit == 4)
          trim = y <= 125 && (I < (y - 112) >> 1 || J < (y - 112) >> 1 || I < ((120 - y) >> 3) + 2 ||
                              J < ((120 - y) >> 3) + 2);
        if (trim) setaccent();
      }
      if (n.suit == 7 && y >= 64) set(208, 208, 208, 0);
    }
}

int paintlooktexture(int slot, const humanlook &look, int *cache) {
  const int packed = packlook(look);
  if (cache && *cache == packed) return 0;
  if (cache) *cache = packed;
  if (slot < 0 || slot >= maxtextures) return 0;
  if (!setworkimage(humantexturesize, humantexturesize, 0, 0, 0, 0)) return 0;
  paintclothing(look, workimage.pixels);
  storeworkimage(slot, 0, GL_CLAMP_TO_EDGE, GL_CLAMP_TO_EDGE, GL_NEAREST, GL_NEAREST);
  renderuploads.humantextures++;
  return 1;
}

// The suit is the human's team, the flag its bought suit.
humanlook lookofhuman(int h) {
  if (h < 0 || h >= maxhumans) return {-1, 0, 0, 0, 0};
  const human &p = humans[h];
  return {p.corporation, p.appearance[0], p.appearance[1], p.appearance[2], p.suit};
}

void buildhumantexture(int h) {
  if (h < 0 || h >= maxhumans || h >= numpersontextures) return;
  paintlooktexture(humantextures + h, lookofhuman(h), &cachedappearances[h]);
}

}  // namespace qv
