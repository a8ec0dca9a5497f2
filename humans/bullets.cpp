// Bullets: points in flight with drag and gravity. Every peer moves them and stops each
// at the level; the simulating peer also tests humans and vehicles and deals the damage,
// pain, bleeding and impulses, breaks glass, bursts tyres and writes the hit events.
#include <cmath>
#include <cstring>

#include "frame/debugrecords.h"
#include "frame/eventwriters.h"
#include "frame/mathlib.h"
#include "frame/state.h"
#include "humans/itemlocal.h"
#include "physics/physics.h"
#include "physics/queries.h"
#include "world/world.h"

namespace qv {

// Live bullets sit packed in slots 0 to bulletcount-1; removal moves the last bullet into the
// freed slot, so a bullet's index can change whenever another one is removed.
bullet bullets[maxbullets];
int bulletcount = 0;
// Raised by each successful createbullet and not lowered by removebullet, so it counts creations
// rather than live bullets.
int numofbullets = 0;

// Returns the new slot, or -1 when the array is full or the type is out of range. The old position
// starts equal to the position, so the first tick's ray runs only over that tick's move.
int createbullet(int type, const float *position, const float *velocity, int owner) {
  if (bulletcount >= maxbullets || type < 0 || type >= numofbullettypes) return -1;
  bullet &b = bullets[bulletcount++];
  b = bullet{};
  b.type = type;
  b.owner = owner;
  b.lifetime = bulletlifetime;
  memcpy(b.position, position, sizeof b.position);
  memcpy(b.oldposition, position, sizeof b.oldposition);
  memcpy(b.velocity, velocity, sizeof b.velocity);
  b.mass = bullettypes[type].mass;
  b.gravity = bulletgravity;
  float back[3] = {-velocity[0], -velocity[1], -velocity[2]};
  float *r0 = b.basis, *r1 = b.basis + 3, *r2 = b.basis + 6;
  normalize(r2, back);
  const float xaxis[3] = {1, 0, 0}, yaxis[3] = {0, 1, 0};
  // The basis's third row points back along the flight. It is crossed with the x axis when that
  // row is steep (|y| at least 0.707), otherwise with the y axis, so the two crossed vectors are
  // never close to parallel.
  crossproduct(r0, r2, std::fabs(r2[1]) >= 0.707f ? xaxis : yaxis);
  normalize(r0, r0);
  crossproduct(r1, r0, r2);
  normalize(r1, r1);
  numofbullets++;
  return bulletcount - 1;
}

void removebullet(int i) {
  if (i < 0 || i >= bulletcount) return;
  bulletcount--;
  if (i != bulletcount) bullets[i] = bullets[bulletcount];
}

void agebullets() {
  int i = 0;
  while (i < bulletcount) {
    bullet &b = bullets[i];
    // A lifetime of 65536 or more never counts down; such a bullet goes only once a hit sets its
    // lifetime to 0.
    if (b.lifetime < 65536) b.lifetime--;
    // Removal moves the last bullet into slot i, so i stays put and that bullet is checked next.
    if (b.lifetime <= 0)
      removebullet(i);
    else
      i++;
  }
}

// Example: speed 0.5 and mass 0.02 give 0.5*5.5*0.02*60-2 = 1.3, which truncates to 1; anything
// under 1 becomes 0.
int bulletbodydamage(float speed, float mass) {
  int d = int(speed * 5.5f * mass * 60 - 2);
  return d < 1 ? 0 : d;
}

// Worked values: 8 becomes 16, 20 becomes 60, 30 becomes 120.
static int headmultiplied(int d) {
  if (d < 10) return d * 2;
  if (d < 25) return d * 3;
  return d * 4;
}

static float length3(const float *v) { return std::sqrt(dotproduct(v, v)); }

// What the bullet met this tick.
struct bullethit {
  int kind;  // 0 nothing, 1 a human, 2 a vehicle, 3 the level
  int target, part;
  // Where along the old-to-new segment the hit lies; findhit starts it at 1, and only a strictly
  // nearer hit replaces the current best.
  float fraction;
  float point[3], normal[3];
  int face, particles[3];
  float weights[3];
  int world, cell[3], cellvalue, quad;
};

static void hithuman(bullet &b, const bullethit &h) {
  human &hu = humans[h.target];
  float speed = length3(b.velocity);
  int damage = bulletbodydamage(speed, b.mass);
  if (damage > 0) eventbullethit(0, 1, h.point, h.normal);
  if (damage > 0 && h.part == headbone) damage = headmultiplied(damage);
  int victim = hu.player;
  if (b.owner >= 0 && victim >= 0 && victim != b.owner && humanhooks.shooterpenalty) {
    int victimteam = humanhooks.playerteam ? humanhooks.playerteam(victim) : -1;
    int ownerteam = humanhooks.playerteam ? humanhooks.playerteam(b.owner) : -1;
    if (gamemode == 4 && victimteam == 7 && hu.innocencetimer > 0) humanhooks.shooterpenalty(b.owner, damage);
    if (gamemode == 3 && victimteam == ownerteam) humanhooks.shooterpenalty(b.owner, damage);
  }
  int before = hu.health;
  hu.health -= damage;
  debugvalue("bulletdamage", damage);
  // Bleeding starts with chance damage/32, so damage of 32 or more always starts it.
  if (damage > 0 && (rand() & 31) < damage) hu.bleeding = 1;
  hu.pain = damage * 3 * (b.type == 3 ? 2 : 1);
  humanbone &p = hu.bones[h.part];
  // The bone takes this share of the bullet's velocity and torque. On the hit that drops health
  // from above 0 to below 1, the bone's mass counts a quarter as much, so the body is thrown
  // harder, and the chest gets a random upward kick of 4/60 to 11/60.
  float f = b.mass / (p.mass * 0.125f + b.mass);
  if (before > 0 && hu.health < 1) {
    f = b.mass / (p.mass * 0.125f * 0.25f + b.mass);
    hu.bones[chestbone].velocity[1] += float((rand() & 7) + 4) / 60;
  }
  float a[3], t[3];
  vectormultiplyadd(p.velocity, p.velocity, b.velocity, f);
  vectorsub(a, h.point, p.position);
  crossproduct(t, a, b.velocity);
  vectormultiplyadd(p.angularmomentum, p.angularmomentum, t, f);
  // A lifetime of 0 makes the next agebullets remove the bullet.
  b.lifetime = 0;
}

static void hitvehicle(bullet &b, const bullethit &h) {
  object &o = objects[h.target];
  int damage = int(length3(b.velocity) * 1.5f * b.mass * 60 - 2);
  if (damage < 0) damage = 0;
  b.lifetime = 0;
  // A negative face means a wheel was hit, and its index is in particles[0]. A wheel already at 0
  // health takes nothing more.
  if (h.face < 0) {
    int w = h.particles[0];
    if (w < 0 || w >= o.numofwheels || w >= maxobjectwheels) return;
    objectwheel &wh = o.wheels[w];
    if (wh.wheelhealth <= 0) return;
    wh.wheelhealth -= damage;
    if (wh.wheelhealth <= 0) {
      wh.flat = wh.flatshown = 1;
      wh.wheelradius = 0.25f;
      eventupdateobject(h.target, 1, w, h.point, b.velocity);
    }
    return;
  }
  if (h.face >= maxobjectfaces) return;
  objectface &f = o.faces[h.face];
  if (f.glass) {
    // Glass with strength 8 or more is never harmed. Weaker glass loses 8-strength per hit and
    // breaks once its health reaches 1 or less.
    if (f.strength < 8) {
      f.facehealth -= int(8 - f.strength);
      if (f.facehealth <= 1) {
        eventupdateobject(h.target, 0, h.face, h.point, b.velocity);
        f.facehealth = 0;
      }
    }
  } else {
    eventbullethit(0, 2, h.point, h.normal);
    if (itemhooks.damageobject) itemhooks.damageobject(h.target, damage);
  }
  float u[3];
  // Only the velocity part along the face normal is passed on, shared among the face's three
  // particles by their weights and scaled by the bullet-to-particle mass ratio.
  vectorscale(u, h.normal, dotproduct(b.velocity, h.normal));
  for (int k = 0; k < 3; k++) {
    int p = h.particles[k];
    if (p < 0 || p >= numofparticles || particles[p].mass <= 0) continue;
    vectormultiplyadd(particles[p].velocity, particles[p].velocity, u, h.weights[k] * b.mass / particles[p].mass);
  }
}

static void findhit(const bullet &b, bullethit &best) {
  best.kind = 0;
  best.fraction = 1;
  // Only the server tests humans and vehicles; every peer tests the level, so each peer stops
  // bullets at walls. The raycasts fill the shared hitrecord, which is copied before the next cast
  // overwrites it.
  if (isserver) {
    for (int h = 0; h < maxhumans; h++) {
      const human &hu = humans[h];
      if (!hu.active || !raycasthuman(h, b.oldposition, b.position, 0)) continue;
      if (!(hitrecord.fraction < best.fraction)) continue;
      int part = hitrecord.particles[0];
      bool ownhand = (part == lefthandbone || part == righthandbone) && b.owner >= 0 && hu.player == b.owner;
      if (ownhand) continue;
      if (hu.player >= 0 && itemhooks.godmode && itemhooks.godmode(hu.player)) continue;
      best.kind = 1;
      best.target = h;
      best.part = part;
      best.fraction = hitrecord.fraction;
      memcpy(best.point, hitrecord.point, sizeof best.point);
      memcpy(best.normal, hitrecord.normal, sizeof best.normal);
    }
    for (int o = 0; o < maxobjects; o++) {
      if (!objects[o].active || !raycastobject(o, b.oldposition, b.position, 1)) continue;
      if (!(hitrecord.fraction < best.fraction)) continue;
      best.kind = 2;
      best.target = o;
      best.fraction = hitrecord.fraction;
      best.face = hitrecord.face;
      memcpy(best.particles, hitrecord.particles, sizeof best.particles);
      memcpy(best.weights, hitrecord.weights, sizeof best.weights);
      memcpy(best.point, hitrecord.point, sizeof best.point);
      memcpy(best.normal, hitrecord.normal, sizeof best.normal);
    }
  }
  if (raycastworld(b.oldposition, b.position, 1) && hitrecord.fraction < best.fraction) {
    best.kind = 3;
    best.fraction = hitrecord.fraction;
    memcpy(best.point, hitrecord.point, sizeof best.point);
    memcpy(best.normal, hitrecord.normal, sizeof best.normal);
    best.world = hitrecord.world;
    memcpy(best.cell, hitrecord.cell, sizeof best.cell);
    best.cellvalue = hitrecord.cellvalue;
    best.quad = hitrecord.quad;
  }
}

void bulletdamage() {
  for (int i = 0; i < bulletcount; i++) {
    bullet &b = bullets[i];
    memcpy(b.oldposition, b.position, sizeof b.position);
    // Gravity acts on y. Drag subtracts velocity times speed times the type's drag, so it grows
    // with the square of the speed.
    b.velocity[1] -= b.gravity;
    float s = length3(b.velocity);
    if (s > 0) vectormultiplyadd(b.velocity, b.velocity, b.velocity, -s * bullettypes[b.type].drag);
    vectoradd(b.position, b.position, b.velocity);
    bullethit h;
    findhit(b, h);
    if (h.kind == 3) {
      memcpy(b.position, h.point, sizeof b.position);
      b.lifetime = 0;
      if (isserver) {
        // When a piece breaks, the plain wall-hit event is left out.
        bool broke = h.world >= 0 && breakpiecequad(h.world, h.cell[0], h.cell[1], h.cell[2], h.cellvalue,
                                                    h.quad, h.point, b.velocity);
        if (!broke) eventbullethit(0, 0, h.point, h.normal);
      }
    } else if (h.kind == 1) {
      hithuman(b, h);
    } else if (h.kind == 2) {
      hitvehicle(b, h);
    }
  }
}

}  // namespace qv
