// Sprite models (cartridge cases and wall debris): flight, bounces with the case sound,
// baking of resting bodies into the two static lists, and windows breaking into shards.
#include <cmath>
#include <cstring>

#include "frame/mathlib.h"
#include "frame/services.h"
#include "physics/bodies.h"
#include "physics/effectlocal.h"
#include "physics/queries.h"
#include "physics/sprites.h"
#include "world/blocks.h"
#include "world/world.h"

namespace qv {

// Live records are 0 to numofspritemodels-1; a body that comes to rest keeps its slot with active
// cleared, so the count only grows until clearsprites.
spritemodel spritemodelrecords[maxspritemodels];
int numofspritemodels = 0;
// Zero-initialised: until the hooks are registered, bake adds nothing, breakobjectwindow returns
// at once and simspritemodels uploads nothing.
spritehookrecord spritehooks = {};
// While this is below zero no case strike makes a sound.
int casehitsound = -1;

static bakedvertex casevertices[maxbakedcasevertices];
static bakedvertex debrisvertices[maxbakeddebrisvertices];
// Each list starts empty with grew clear; count counts vertices, not triangles.
bakedlist bakedcases = {0, maxbakedcasevertices, casevertices, 0};
bakedlist bakeddebris = {0, maxbakeddebrisvertices, debrisvertices, 0};

// Below these counts a resting body may still be baked into its list.
static const int casebakelimit = 261632;
// The case limit sits 512 below its capacity of 262144 and the debris limit 536 below 65536; bake
// also checks the room, so a list near its limit takes only models that still fit.
static const int debrisbakelimit = 65000;

static const float up[3] = {0, 1, 0};

// Only counts are reset; old records and vertices stay in memory past the counts. Setting grew
// makes the next simspritemodels upload both lists at their new empty size.
void clearsprites() {
  numofsprites = 0;
  numofbloodstains = 0;
  numofglassstains = 0;
  numofspritemodels = 0;
  bakedcases.count = bakeddebris.count = 0;
  bakedcases.grew = bakeddebris.grew = 1;  // the emptied lists go up too
}

// The rotation must not be null; a null velocity leaves the zeroed one. A negative count is
// treated as full.
int createspritemodel(int kind, const float *position, const float *velocity,
                      const float *rotation) {
  if (numofspritemodels >= maxspritemodels || numofspritemodels < 0) return -1;
  int i = numofspritemodels;
  spritemodel &m = spritemodelrecords[i];
  memset(&m, 0, sizeof m);
  m.kind = kind;
  memcpy(m.position, position, sizeof m.position);
  if (velocity) memcpy(m.velocity, velocity, sizeof m.velocity);
  memcpy(m.rotation, rotation, sizeof m.rotation);
  m.gravity = spritegravity;
  m.drag = 0.9975f;
  // The spin is row 1 scaled by (n1*4+12)/60 minus row 0 scaled by (n2*4+12)/60; with both noises
  // 0 and orthonormal rows that is 0.2 rad per tick about each, a length of about 0.283.
  float n1 = nextnoise();
  float n2 = nextnoise();
  vectorscale(m.spin, m.rotation + 3, (n1 * 4 + 12) / 60);
  vectormultiplyadd(m.spin, m.spin, m.rotation, -(n2 * 4 + 12) / 60);
  m.active = 1;
  numofspritemodels++;
  return i;
}

// Appends the body's model, placed at its position and turned by its rotation, when the
// list is below its baking limit and the whole model fits in the list's room.
static void bake(const spritemodel &m) {
  // Any kind other than a case goes to the debris list and its limit.
  bakedlist &list = m.kind == spritemodelcase ? bakedcases : bakeddebris;
  int limit = m.kind == spritemodelcase ? casebakelimit : debrisbakelimit;
  if (list.count >= limit || !spritehooks.bakemesh) return;
  spritemesh mesh = {0, nullptr};
  if (!spritehooks.bakemesh(m.kind, &mesh) || !mesh.vertices || mesh.trianglecount <= 0) return;
  // Integer room check in whole triangles: debris at count 64990 has (65536-64990)/3 = 182
  // triangles of room, so a model of 183 is refused though the count is under its limit.
  if (mesh.trianglecount > (list.capacity - list.count) / 3) return;
  const float *r = m.rotation;
  // Each source vertex holds position in floats 0-2, u, v in 3-4 and normal in 5-7; the position
  // is the body's position plus local x, y, z times rotation rows 0, 1, 2, and the normal is
  // turned the same way without the offset.
  for (int k = 0; k < mesh.trianglecount * 3; k++) {
    const float *v = mesh.vertices + k * bakedfloatspervertex;
    bakedvertex &out = list.vertices[list.count++];
    for (int c = 0; c < 3; c++) {
      out.position[c] = m.position[c] + r[c] * v[0] + r[3 + c] * v[1] + r[6 + c] * v[2];
      out.normal[c] = r[c] * v[5] + r[3 + c] * v[6] + r[6 + c] * v[7];
    }
    out.u = v[3];
    out.v = v[4];
  }
  // Marks the list for upload at the end of this tick's simspritemodels.
  list.grew = 1;
}

// Keeps the case's heading and lays it flat: row 1 up.
static void layflat(float *rows) {
  // Row 2 is rebuilt perpendicular to up and the old row 0, then row 0 from row 2 and up, so row 0
  // keeps its horizontal heading; row 0 must not point straight up or down, or the first cross
  // product has no length.
  float t[3];
  crossproduct(t, up, rows);  // row0 x up
  normalize(rows + 6, t);
  crossproduct(t, rows + 6, up);  // up x row2
  normalize(rows, t);
  memcpy(rows + 3, up, 3 * sizeof(float));
}

static void stepspritemodel(spritemodel &m) {
  // Spin below 1/65536 rad per tick is ignored, which also keeps the divide by s away from zero.
  float s = std::sqrt(dotproduct(m.spin, m.spin));
  if (s > 1.0f / 65536) {
    float axis[3];
    vectorscale(axis, m.spin, 1 / s);
    rotatematrixaroundaxis(m.rotation, axis, s);
  }
  // Gravity, then drag, then the move: the same order as fall in sprites.cpp.
  m.velocity[1] -= m.gravity;
  vectorscale(m.velocity, m.velocity, m.drag);
  float old[3];
  memcpy(old, m.position, sizeof old);
  vectoradd(m.position, m.position, m.velocity);
  // A ray from the old to the new position; no hit means the move stands.
  if (!raycastworld(old, m.position, 0)) return;
  const float *n = hitrecord.normal;
  // e is the velocity along the surface normal, negative when moving into the surface.
  float e = dotproduct(m.velocity, n);
  // The body is set 1/512 off the hit point along the normal, so the next tick's ray starts just
  // off the surface.
  vectormultiplyadd(m.position, hitrecord.point, n, 1.0f / 512);
  // Only cases closing faster than 1/60 per tick sound; the fourth argument is -e times 3.75
  // (0.375 for -e = 0.1) and the last ranges from 1 to 1 + 127/1024, about 1.124.
  if (m.kind == spritemodelcase && -e > 1.0f / 60 && casehitsound >= 0)
    playgamesound(casehitsound, m.position, m.velocity, -e * 0.125f * 0.5f * 60,
                  1 + float(rand() % 128) / 1024);
  // The bounce keeps 0.375 of the normal speed, then the whole velocity is damped by 0.9375.
  surfaceresponse(m.velocity, n, 0.375f, 0.9375f);
  // A case is laid flat on every bounce, not only on the last one.
  if (m.kind == spritemodelcase) layflat(m.rotation);
  // Rest needs a floor-like surface (normal y above 0.7) and a speed under 1/120 per tick after
  // the bounce; the record stays inactive even when bake adds nothing.
  if (n[1] > 0.7f && dotproduct(m.velocity, m.velocity) < 1.0f / (120 * 120)) {
    m.active = 0;
    bake(m);
  }
}

void simspritemodels() {
  // Stepping comes first so bodies baked this tick are in the upload that follows.
  for (int i = 0; i < numofspritemodels; i++)
    if (spritemodelrecords[i].active) stepspritemodel(spritemodelrecords[i]);
  bakedlist *lists[2] = {&bakedcases, &bakeddebris};
  // List k is passed as hook kind k: 0 the cases, 1 the debris. grew is cleared even with no
  // upload hook.
  for (int k = 0; k < 2; k++) {
    if (!lists[k]->grew) continue;
    if (spritehooks.uploadbakedlist) spritehooks.uploadbakedlist(k, *lists[k]);
    lists[k]->grew = 0;
  }
}

// ---------------------------------------------------------------------------
// Breaking windows.

void breakobjectwindow(int obj, int face, const float *point, const float *velocity) {
  // Needs a live object in range and the window hook.
  if (obj < 0 || obj >= maxobjects || !objects[obj].active || !spritehooks.objectwindows) return;
  const object &o = objects[obj];
  static spritewindow windows[64];
  // The hook reports its full count, which may exceed the 64 it filled, hence the clamp.
  int count = spritehooks.objectwindows(o.type, windows, 64);
  if (count <= 0) return;
  if (count > 64) count = 64;
  int w = 0;
  // The last pane whose face matches wins; with no match pane 0 breaks.
  for (int k = 0; k < count; k++)
    if (windows[k].face == face) w = k;
  float c[4][3];
  // Pane corners go from the object's frame to the world: position plus local x, y, z times rows
  // 0, 1, 2.
  for (int k = 0; k < 4; k++) {
    const float *l = windows[w].corners[k];
    for (int i = 0; i < 3; i++)
      c[k][i] = o.position[i] + o.rows[i] * l[0] + o.rows[3 + i] * l[1] + o.rows[6 + i] * l[2];
  }
  float n[3], a[3], b[3], t[3];
  trianglenormal(n, c[0], c[1], c[2]);
  static const float xaxis[3] = {1, 0, 0};
  // a and b span the pane, picked as surfaceaxes does, so the side vector is never near the
  // normal's line.
  crossproduct(t, n, std::fabs(n[1]) >= 0.707f ? xaxis : up);
  normalize(a, t);
  crossproduct(t, a, n);
  normalize(b, t);
  // A 9 by 9 grid, 81 shards at most: r steps along the edges from corner 0 to 3 and from 1 to 2,
  // k across between them. Filling the sprite table ends the break early.
  for (int r = 0; r <= 8; r++) {
    float from[3], to[3];
    for (int i = 0; i < 3; i++) {
      from[i] = c[0][i] + (c[3][i] - c[0][i]) * float(r) / 8;
      to[i] = c[1][i] + (c[2][i] - c[1][i]) * float(r) / 8;
    }
    for (int k = 0; k <= 8; k++) {
      if (numofsprites >= maxsprites) return;
      float g[3], d[3];
      for (int i = 0; i < 3; i++) g[i] = from[i] + (to[i] - from[i]) * float(k) / 8;
      int i = createsprite(spritevehicleglass, g, nullptr, 0);
      if (i < 0) return;
      sprite &s = sprites[i];
      vectorsub(d, g, point);
      // f weights the bullet's push by distance from the strike: 0.1 away gives 0.6, and from
      // about 0.242 on it is held at 1/32.
      float f = 1 - 4 * std::sqrt(dotproduct(d, d));
      if (f < 0.03125f) f = 0.03125f;
      randomvec3(s.velocity, 1.0f / 120, 1.0f / 480);
      // Velocity: a random part, the offset from the strike times 1/32, the object's velocity, and
      // the bullet's velocity times f/16.
      vectormultiplyadd(s.velocity, s.velocity, d, 0.03125f);
      vectoradd(s.velocity, s.velocity, o.velocity);
      vectormultiplyadd(s.velocity, s.velocity, velocity, f * 0.0625f);
      // Never ages in flight; land sets life to 0.
      s.life = spritenoage;
      s.size = 0.0625f;
      s.gravity = spritegravity;
      s.drag = 0.9975f;
      memcpy(s.axis1, a, sizeof a);
      memcpy(s.axis2, b, sizeof b);
      memcpy(s.normal, n, sizeof n);
      float axis[3];
      // Axis components lie in -0.25..0.248 before normalizing; the spin lies in about
      // -0.125..0.124 rad per tick, and movefalling turns only spins above 1/240.
      for (int j = 0; j < 3; j++) axis[j] = float(rand() % 256) / 512 - 0.25f;
      normalize(s.spinaxis, axis);
      s.spin = (float(rand() % 256) / 512 - 0.25f) * 0.5f;
    }
  }
}

void breakbuildingwindow(int w, int x, int y, int z, int cellvalue, int quad, const float *point,
                         const float *velocity) {
  if (w < 0 || w >= maxworlds || !worlds[w].active) return;
  // Only an object origin cell names a piece; its low 16 bits index blockmodels.
  if ((uint32_t(cellvalue) & cellkindmask) != objectorigincell) return;
  const blockmodel &m = blockmodels[uint32_t(cellvalue) & 0xFFFFu];
  if (m.vertexcount <= 0 || m.quadcount <= 0 || !m.positions || !m.quads) return;
  if (quad < 0 || quad >= m.quadcount) return;
  const float cs = worlds[w].cellsize;
  const int cell[3] = {x, y, z};
  float corners[4][3];
  for (int k = 0; k < 4; k++) {
    int v = m.quads[quad * 4 + k];
    // A quad naming a vertex out of range breaks nothing.
    if (v < 0 || v >= m.vertexcount) return;
    for (int i = 0; i < 3; i++)
      corners[k][i] = worlds[w].origin[i] + (m.positions[v * 3 + i] + float(cell[i])) * cs;
  }
  // Four triangles, one per pane edge: corner r, corner r+1 (mod 4) and the strike point, held in
  // axis1, axis2 and normal. If a sprite cannot be made, the remaining shards are skipped.
  for (int r = 0; r < 4; r++) {
    int i = createsprite(spritebuildingglass, corners[r], nullptr, 0);
    if (i < 0) return;
    sprite &s = sprites[i];
    memcpy(s.axis1, corners[r], sizeof s.axis1);
    memcpy(s.axis2, corners[(r + 1) % 4], sizeof s.axis2);
    memcpy(s.normal, point, sizeof s.normal);
    // Only the third shard's strike corner is lowered, by 1/16.
    if (r == 2) s.normal[1] -= 0.0625f;
    // Only the strike corner starts moving, at the bullet's velocity over 64; the other corners
    // keep the zeros createsprite left.
    vectorscale(s.cornervelocity[2], velocity, 1.0f / 64);
    // movebuildingshard runs while life exceeds 59400, the first 600 ticks; the shard then stays
    // put until its life runs out.
    s.life = 60000;
    s.size = 0.25f;
    s.gravity = spritegravity;
    // Rest lengths of edges 0-1, 1-2 and 2-0, which the edge springs pull back to.
    s.spinaxis[0] = distance(s.axis1, s.axis2);
    s.spinaxis[1] = distance(s.axis2, s.normal);
    s.spinaxis[2] = distance(s.normal, s.axis1);
  }
}

}  // namespace qv
