// Sprites: creation, one tick of motion against the level, ageing, and the stain lists
// that landed blood drops and vehicle glass shards leave behind.
#include "physics/sprites.h"

#include <cmath>
#include <cstring>

#include "frame/camera.h"
#include "frame/mathlib.h"
#include "physics/effectlocal.h"
#include "physics/queries.h"

namespace qv {

// Live sprites are packed in 0..numofsprites-1; removesprite moves the last one into a freed slot,
// so an index holds only until the next removal.
sprite sprites[maxsprites];
int numofsprites = 0;
// Append-only until clearsprites; four vertices per stain.
bloodstainvertex bloodstains[maxstainvertices];
int numofbloodstains = 0;
glassstainvertex glassstains[maxstainvertices];
int numofglassstains = 0;

static const float up[3] = {0, 1, 0};

void surfaceaxes(float *axis1, float *axis2, const float *normal) {
  static const float xaxis[3] = {1, 0, 0};
  float t[3];
  // Uses the x axis for steep normals (|y| at least 0.707) and up otherwise, so the cross product
  // never comes from two near-parallel vectors; the normal is taken as unit length.
  crossproduct(t, normal, std::fabs(normal[1]) >= 0.707f ? xaxis : up);  // side x normal
  normalize(axis1, t);
  crossproduct(t, axis1, normal);  // normal x axis1
  normalize(axis2, t);
}

void surfaceresponse(float *v, const float *n, float normalback, float damping) {
  // b is the normal part and t the tangential part of v.
  float b = dotproduct(v, n);
  float t[3];
  vectormultiplyadd(t, v, n, -b);
  float tl = std::sqrt(dotproduct(t, t));
  // The tangential slip removed is capped at 0.7 of the normal speed. Example: v (1,-1,0), n
  // (0,1,0), normalback 0.125, damping 0.9375: b = -1, t is capped to (0.7,0,0), the reflection
  // gives (1,0.125,0), less t (0.3,0.125,0), damped (0.28125,0.1171875,0).
  float limit = 0.7f * std::fabs(b);
  if (tl > limit) vectorscale(t, t, limit / tl);
  vectormultiplyadd(v, v, n, -(1 + normalback) * b);
  vectorsub(v, v, t);
  vectorscale(v, v, damping);
}

int createsprite(int kind, const float *position, const float *vector, float size) {
  if (numofsprites >= maxsprites || numofsprites < 0) return -1;
  int i = numofsprites;
  sprite &s = sprites[i];
  // Zeroed first, so a kind with no case below starts with life 0 and is removed by the next
  // agesprites unless the caller sets life.
  memset(&s, 0, sizeof s);
  s.kind = kind;
  memcpy(s.position, position, sizeof s.position);
  if (vector) memcpy(s.velocity, vector, sizeof s.velocity);
  // life, gravity, drag and the share of the given size, by kind.
  struct kindfields {
    int life;
    float gravity, drag, size;
  };
  // Indexed by the kind value, so rows must stay in enum order 0, 1, 2.
  static const kindfields fields[] = {
      {spritenoage, 0, 0, 1},                    // hole
      {spritenoage, spritegravity, 0.9975f, 0.25f},  // blood drop
      {60, spritegravity, 0.975f, 1},            // spark
  };
  if (kind >= spritehole && kind <= spritespark) {
    const kindfields &f = fields[kind];
    s.life = f.life;
    s.gravity = f.gravity;
    s.drag = f.drag;
    // A blood drop is a quarter of the given size.
    s.size = size * f.size;
  } else if (kind == spritetracer) {
    // Tracers get no gravity and simsprites never moves them; three agesprites calls remove them.
    s.life = 3;
    s.size = size;
    s.drag = 0.875f;
  }
  if (kind == spritehole) {
    // For a hole the velocity field holds the surface normal, left unnormalized there; the hole
    // sits 1/64 off the surface.
    normalize(s.normal, s.velocity);
    surfaceaxes(s.axis1, s.axis2, s.normal);
    vectormultiplyadd(s.position, s.position, s.normal, 1.0f / 64);
  }
  numofsprites++;
  return i;
}

void removesprite(int index) {
  if (index < 0 || index >= numofsprites) return;
  // Swap-remove: the last sprite fills the slot and order is not kept.
  numofsprites--;
  if (index != numofsprites) sprites[index] = sprites[numofsprites];
}

// The four corners of a landed sprite's quad, in the order the stain lists take them.
static void staincorners(float corners[4][3], const sprite &s) {
  // Corners go around the quad as (-,+), (+,+), (+,-), (-,-) in axis1, axis2, each size from the
  // centre.
  static const float signs[4][2] = {{-1, 1}, {1, 1}, {1, -1}, {-1, -1}};
  for (int k = 0; k < 4; k++) {
    vectormultiplyadd(corners[k], s.position, s.axis1, signs[k][0] * s.size);
    vectormultiplyadd(corners[k], corners[k], s.axis2, signs[k][1] * s.size);
  }
}

static void addstain(const sprite &s) {
  float corners[4][3];
  staincorners(corners, s);
  if (s.kind == spriteblood) {
    // A list at stainlimit drops further stains, though the sprite still lands.
    if (numofbloodstains >= stainlimit) return;
    // Texture corners follow the corner order of staincorners.
    static const float uv[4][2] = {{0, 1}, {1, 1}, {1, 0}, {0, 0}};
    for (int k = 0; k < 4; k++) {
      bloodstainvertex &v = bloodstains[numofbloodstains++];
      memcpy(v.position, corners[k], sizeof v.position);
      v.u = uv[k][0];
      v.v = uv[k][1];
    }
  } else {
    // Any kind but blood goes here; land is only reached by blood and vehicle glass.
    if (numofglassstains >= stainlimit) return;
    // All four vertices get the shard's one normal.
    for (int k = 0; k < 4; k++) {
      glassstainvertex &v = glassstains[numofglassstains++];
      memcpy(v.position, corners[k], sizeof v.position);
      memcpy(v.normal, s.normal, sizeof v.normal);
    }
  }
}

static void land(sprite &s) {
  // Set 1/64 off the hit point along its normal.
  vectormultiplyadd(s.position, hitrecord.point, hitrecord.normal, 1.0f / 64);
  s.velocity[0] = s.velocity[1] = s.velocity[2] = 0;
  // Drag 0 marks a landed sprite: simsprites stops calling movefalling for it.
  s.drag = 0;
  // A landed drop's half size is random, from 0.03125 up to about 0.062.
  if (s.kind == spriteblood) s.size = (0.0625f + float(rand() % 64) / 1024) * 0.5f;
  memcpy(s.normal, hitrecord.normal, sizeof s.normal);
  surfaceaxes(s.axis1, s.axis2, s.normal);
  // Life 0 lets the next agesprites remove the sprite; its stain stays in the list.
  s.life = 0;
  if (s.kind == spritevehicleglass) {
    float basis[6];
    memcpy(basis, s.axis1, sizeof s.axis1);
    memcpy(basis + 3, s.axis2, sizeof s.axis2);
    // Turns a landed shard's axes by a random 0 to 255/256 of pi about the normal.
    float angle = float(rand() % 256) * float(pi) / 256;
    rotatearoundaxis(basis, s.normal, angle);
    rotatearoundaxis(basis + 3, s.normal, angle);
    memcpy(s.axis1, basis, sizeof s.axis1);
    memcpy(s.axis2, basis + 3, sizeof s.axis2);
  }
  addstain(s);
}

// Gravity, drag and one tick's move; old receives the position before it.
static void fall(sprite &s, float *old) {
  s.velocity[1] -= s.gravity;
  vectorscale(s.velocity, s.velocity, s.drag);
  memcpy(old, s.position, 3 * sizeof(float));
  vectoradd(s.position, s.position, s.velocity);
}

static void movespark(sprite &s) {
  float old[3];
  fall(s, old);
  // A spark only bounces and never lands; its life of 60 ends it.
  if (!raycastworld(old, s.position, 0)) return;
  vectormultiplyadd(s.position, hitrecord.point, hitrecord.normal, 1.0f / 64);
  surfaceresponse(s.velocity, hitrecord.normal, 0.125f, 0.9375f);
}

static void movebuildingshard(sprite &s) {
  // The three corners of a building shard.
  float *corners[3] = {s.axis1, s.axis2, s.normal};
  for (int c = 0; c < 3; c++) {
    // Each corner moves alone under gravity with no drag, bouncing off the level and set 1/512 off
    // the surface.
    float *v = s.cornervelocity[c];
    v[1] -= s.gravity;
    float old[3];
    memcpy(old, corners[c], sizeof old);
    vectoradd(corners[c], corners[c], v);
    if (raycastworld(old, corners[c], 0)) {
      vectormultiplyadd(corners[c], hitrecord.point, hitrecord.normal, 1.0f / 512);
      surfaceresponse(v, hitrecord.normal, 0.125f, 0.875f);
    }
  }
  float v[3][3];
  // Velocities are copied first so every edge's damping reads the same pre-spring values.
  memcpy(v, s.cornervelocity, sizeof v);
  for (int e = 0; e < 3; e++) {
    int f = (e + 1) % 3;
    float d[3];
    vectorsub(d, corners[f], corners[e]);
    float len = std::sqrt(dotproduct(d, d));
    // A zero-length edge has no direction and is skipped.
    if (len <= 0) continue;
    float u[3];
    vectorscale(u, d, 1 / len);
    // A spring on stretch plus damping on the corners' relative speed along the edge: at rest, an
    // edge 1.1 long with rest length 1.0 gives m = 0.0125, drawing the two corners together.
    float m = (len - s.spinaxis[e]) * 0.125f - dotproduct(v[e], u) * 0.25f + dotproduct(v[f], u) * 0.25f;
    vectormultiplyadd(s.cornervelocity[e], s.cornervelocity[e], u, m);
    vectormultiplyadd(s.cornervelocity[f], s.cornervelocity[f], u, -m);
  }
}

static void movefalling(sprite &s) {
  float old[3];
  fall(s, old);
  // Only positive spins above 1/240 rad per tick turn the shard; rotatebasis turns all three rows
  // about spinaxis.
  if (s.kind == spritevehicleglass && s.spin > 1.0f / 240) {
    float basis[9];
    memcpy(basis, s.axis1, sizeof s.axis1);
    memcpy(basis + 3, s.axis2, sizeof s.axis2);
    memcpy(basis + 6, s.normal, sizeof s.normal);
    rotatebasis(basis, s.spinaxis, s.spin);
    memcpy(s.axis1, basis, sizeof s.axis1);
    memcpy(s.axis2, basis + 3, sizeof s.axis2);
    memcpy(s.normal, basis + 6, sizeof s.normal);
  }
  if (raycastworld(old, s.position, 0)) {
    // Blood lands on any surface; glass lands only where the normal points up at all and bounces
    // off the rest.
    if (s.kind == spriteblood || hitrecord.normal[1] > 0) {
      land(s);
    } else {
      vectormultiplyadd(s.position, hitrecord.point, hitrecord.normal, 1.0f / 64);
      surfaceresponse(s.velocity, hitrecord.normal, 0.125f, 0.9375f);
    }
    return;
  }
  // Below the lowest floor of the world nothing is left to land on.
  if (s.position[1] < spritefloor) {
    // Life 0 removes it at the next agesprites, and no stain is left.
    s.drag = 0;
    s.life = 0;
    return;
  }
  if (s.kind == spriteblood) {
    // A falling drop takes the camera's three rows as its frame.
    memcpy(s.axis1, camera.rows, sizeof s.axis1);
    memcpy(s.axis2, camera.rows + 3, sizeof s.axis2);
    memcpy(s.normal, camera.rows + 6, sizeof s.normal);
  }
}

void simsprites() {
  for (int i = 0; i < numofsprites; i++) {
    sprite &s = sprites[i];
    switch (s.kind) {
      case spritespark:
        movespark(s);
        break;
      case spritebuildingglass:
        // Building shards move during their first 600 ticks, while life is above 59400.
        if (s.life > 59400) movebuildingshard(s);
        break;
      case spriteblood:
      case spritevehicleglass:
        if (s.drag > 0) movefalling(s);
        break;
      // Holes and tracers do not move.
      default:
        break;
    }
  }
}

void agesprites() {
  int i = 0;
  while (i < numofsprites) {
    sprite &s = sprites[i];
    if (s.life < spritenoage) s.life--;
    // After a removal i is not advanced, as the last sprite now sits at i. A life of 3 is removed
    // on the third call.
    if (s.life > 0)
      i++;
    else
      removesprite(i);
  }
}

}  // namespace qv
