// Objects: creating a vehicle from its type, damaging, ageing and removing it. Every change
// a peer must see is written as an event.
#include <cmath>
#include <cstring>

#include "frame/eventwriters.h"
#include "frame/mathlib.h"
#include "physics/physics.h"
#include "vehicles/vehiclelocal.h"
#include "world/itemtypes.h"

namespace qv {

// Scans from index 0 and returns the lowest inactive slot, or -1 when every slot is active.
// Because deleteobject only clears the active flag, a freed index is handed out again on the next
// scan.
int findfreeobject() {
  for (int i = 0; i < maxobjects; i++)
    if (!objects[i].active) return i;
  return -1;
}

// Returns the seat-zero occupant only when the human's own record agrees: the human must be
// active, on this object and in seat 0. A stale seat entry, or one holding an out-of-range index,
// gives -1, just as an empty seat does.
int seatzerohuman(int o) {
  if (o < 0 || o >= maxobjects) return -1;
  const object &ob = objects[o];
  if (!ob.active || ob.numofseats < 1) return -1;
  int h = ob.seats[0].human;
  if (h < 0 || h >= maxhumans) return -1;
  const human &hu = humans[h];
  return hu.active && hu.object == o && hu.seat == 0 ? h : -1;
}

// Whether the type's body fits the object record and the particle and bond tables.
static bool bodyfits(const objecttype &ty) {
  // Everything is checked before createobject takes a slot. A type that would overflow the object
  // record, or the shared particle and bond tables, is refused whole rather than half built.
  if (ty.numofpoints <= 0 || ty.numofpoints > maxobjectparticles) return false;
  if (ty.numofallpoints > maxobjectfacevertices || ty.numoffaces > maxobjectfaces) return false;
  if (ty.numofwheels > maxobjectwheels || ty.numofseats > maxobjectseats) return false;
  if (numofparticles + ty.numofpoints > maxparticles) return false;
  return numofbonds + ty.numofbonds <= maxbonds;
}

// Normalised weights of an anchor's four particles.
static void setanchor(objectbodyanchor &an, const int *particles, const float *weights, float lateral) {
  // The weights are divided by their sum so that they add up to 1. For example, {1, 3, 0, 0}
  // becomes {0.25, 0.75, 0, 0}. A zero sum falls back to an even 0.25 on each particle.
  float sum = weights[0] + weights[1] + weights[2] + weights[3];
  for (int k = 0; k < 4; k++) {
    an.particles[k] = particles[k];
    an.weights[k] = sum != 0 ? weights[k] / sum : 0.25f;
  }
  an.lateral = lateral;
}

// Town Car 2's wheels as rigid bodies: each wheel hangs from its own axle points and,
// through the second anchor, a little from its partner's on the same axle.
static void makewheelbodies(object &ob) {
  // Wheel k is paired by index with wheel k^1 (0 with 1, 2 with 3). Wheels beyond
  // maxobjectbodyparts get no body.
  ob.numofbodyparts = ob.numofwheels < maxobjectbodyparts ? ob.numofwheels : maxobjectbodyparts;
  for (int k = 0; k < ob.numofbodyparts; k++) {
    const objectwheel &w = ob.wheels[k];
    const objectwheel &partner = ob.wheels[k % 2 == 0 ? k + 1 : k - 1];
    objectbodypart &b = ob.bodyparts[k];
    b = {};
    memcpy(b.position, w.point, sizeof b.position);
    memcpy(b.rows, ob.rows, sizeof b.rows);
    b.wheelmass = w.wheelmass;
    b.wheelradius = w.wheelradius;
    b.width = 0.125f;
    float r2 = w.wheelradius * w.wheelradius;
    // These are per-unit-mass inertias: r²/2 about the axle and (3r² + 0.0625)/12 across it. For r
    // = 0.5 that gives 0.125 and about 0.068.
    b.inertia[0] = r2 / 2;
    b.inertia[1] = b.inertia[2] = (3 * r2 + 0.0625f) / 12;
    // The alignment's change is angular momentum per unit mass: scaled by the inertia
    // across the axle it turns the body at the controller's rate, never past its target.
    b.alignment = b.inertia[1];
    for (int a = 0; a < 3; a++) b.inverseinertia[a] = 1 / b.inertia[a];
    // The first anchor hangs only from the wheel's own axle points. The second takes 7/8 of its
    // weight from them and 1/8 from the partner's. The two anchors get opposite lateral offsets,
    // whose signs flip between the wheels of a pair.
    const int four[4] = {w.a, w.b, partner.a, partner.b};
    const float first[4] = {w.fraction0, w.fraction1, 0, 0};
    const float second[4] = {0.875f * w.fraction0, 0.875f * w.fraction1, 0.125f * partner.fraction0,
                             0.125f * partner.fraction1};
    float side = k % 2 == 0 ? 1.0f : -1.0f;
    setanchor(b.anchors[0], four, first, -0.125f * side);
    setanchor(b.anchors[1], four, second, 0.125f * side);
  }
  // With the count at 0, the wheel passes (movewheels, the drivetrain's wheel path) skip this car,
  // and its body parts stand in for the wheels.
  ob.numofwheels = 0;
}

// The face count is clamped to [0, maxobjectfaces]. Every copied face starts at the given health;
// createobject passes 8.
void copytypefaces(object &ob, const objecttype &ty, int health) {
  ob.numoffaces = ty.numoffaces < 0 ? 0 : ty.numoffaces > maxobjectfaces ? maxobjectfaces : ty.numoffaces;
  for (int k = 0; k < ob.numoffaces; k++) {
    const objecttypeface &tf = ty.faces[k];
    objectface &f = ob.faces[k];
    f.kind = tf.kind;
    memcpy(f.corners, tf.corners, sizeof f.corners);
    memcpy(f.splitpoints, tf.splitpoints, sizeof f.splitpoints);
    memcpy(f.splitfractions, tf.splitfractions, sizeof f.splitfractions);
    f.strength = tf.strength;
    f.glass = tf.glass;
    f.facehealth = health;
  }
}

// Returns the new index, or -1 for a bad type, a full object table or a type that doesn't fit. All
// three are checked before markinuse, so a refusal takes no slot. Each type point is turned by R
// and moved to P, then made a particle with velocity V and mass ty.mass × massshare.
int createobject(int t, const float *P, const float *V, const float *R, int colour) {
  if (t < 0 || t >= maxobjecttypes) return -1;
  const objecttype &ty = objecttypes[t];
  int i = findfreeobject();
  if (i < 0 || !bodyfits(ty)) return -1;
  object &ob = objects[i];
  // Clearing the whole record makes every field not set below start at 0. That includes
  // numofparticles, which the particle loop counts up from.
  memset(&ob, 0, sizeof ob);
  ob.active = 1;
  markinuse(bodiesinuse.objects, i);
  ob.type = t;
  ob.kind = ty.kind;
  ob.health = 100;
  ob.despawn = neverdespawn;
  ob.colour = colour;
  ob.driver = -1;
  memcpy(ob.position, P, sizeof ob.position);
  memcpy(ob.freeposition, P, sizeof ob.freeposition);
  memcpy(ob.rows, R, sizeof ob.rows);
  ob.numofhullpoints = ty.numofhullpoints;
  ob.power = 213 * ty.powerfactor;
  ob.engineinertia = 32;
  ob.enginemass = 199.99999f;
  // Kept as a reciprocal because the drivetrain multiplies by it to get the engine's J.
  ob.inverseenginemass = 1 / ob.enginemass;
  for (int k = 0; k < ty.numofpoints; k++) {
    const objecttypepoint &tp = ty.points[k];
    const float local[3] = {tp.x, tp.y, tp.z};
    float world[3];
    rotatevector(world, local, R);
    vectoradd(world, world, P);
    ob.particles[ob.numofparticles++] = createparticle(0, world, V, ty.mass * tp.massshare, i);
  }
  for (int k = 0; k < ty.numofbonds; k++) {
    const objecttypebond &b = ty.bonds[k];
    // A bond naming a point index outside the particles just made is skipped, not created.
    if (b.a < 0 || b.a >= ob.numofparticles || b.b < 0 || b.b >= ob.numofparticles) continue;
    createbond(b.bondkind, ob.particles[b.a], ob.particles[b.b], -1);
  }
  copytypefaces(ob, ty, 8);
  // Face vertices are the particles followed by the type's derived points. That is why the count
  // is never below numofpoints.
  ob.numoffacevertices = ty.numofallpoints > ty.numofpoints ? ty.numofallpoints : ty.numofpoints;
  for (int k = 0; k < ob.numofparticles && k < maxtypehullpoints; k++) {
    ob.hullweightsx[k] = ty.hullweightsx[k];
    ob.hullweightsz[k] = ty.hullweightsz[k];
  }
  ob.ackermannterm = ty.ackermannterm;
  ob.wheelbase = ty.wheelbase;
  ob.numofwheels = ty.numofwheels;
  for (int k = 0; k < ty.numofwheels; k++) {
    const objecttypewheel &tw = ty.wheels[k];
    objectwheel &w = ob.wheels[k];
    const float *a = particles[ob.particles[tw.a]].position;
    const float *b = particles[ob.particles[tw.b]].position;
    // The wheel point lies along a→b at fraction1. For example, 0.25 puts it a quarter of the way
    // from a. movewheels rebuilds its anchor the same way and adds hubdrop.
    for (int c = 0; c < 3; c++) w.point[c] = a[c] + (b[c] - a[c]) * tw.fraction1;
    if (V) memcpy(w.pointvelocity, V, sizeof w.pointvelocity);
    w.flat = tw.flat;
    w.flatshown = tw.flatshown;
    w.a = tw.a;
    w.b = tw.b;
    w.fraction0 = tw.fraction0;
    w.fraction1 = tw.fraction1;
    w.wheelradius = tw.wheelradius;
    w.wheelmass = tw.wheelmass;
    w.inverseinertia = tw.inverseinertia;
    w.hubdrop = tw.hubdrop;
    memcpy(w.suspension, tw.suspension, sizeof w.suspension);
    w.wheelhealth = 8;
  }
  if (t == towncar2 && ob.numofwheels > 0) makewheelbodies(ob);
  // Every object names records 2 and 3 as driven. The drivetrain checks those indices against the
  // wheel or body-part count before using them.
  ob.numofdriven = 2;
  ob.driven[0] = 2;
  ob.driven[1] = 3;
  ob.numofseats = ty.numofseats;
  // A seat's human of -1 means the seat is empty. Links and the rail segment use -1 for none.
  for (int k = 0; k < ty.numofseats; k++) ob.seats[k] = {ty.seats[k].x, ty.seats[k].y, ty.seats[k].z, -1};
  for (int &l : ob.links) l = -1;
  ob.segment = -1;
  ob.controls.inputbits = 4;
  // The event is written only after the record is complete.
  eventcreateobject(i);
  return i;
}

// Particle lives are set to 0 rather than freed here. Every human, seat, back-link and Key that
// refers to this index is cleared before the slot goes inactive, because the index will be reused.
void deleteobject(int i) {
  if (i < 0 || i >= maxobjects) return;
  object &ob = objects[i];
  if (!ob.active) return;
  for (int k = 0; k < ob.numofparticles; k++) {
    int p = ob.particles[k];
    if (p >= 0 && p < numofparticles) particles[p].life = 0;
  }
  for (human &h : humans)
    if (h.active && h.object == i) h.object = -1;
  for (objectseat &s : ob.seats) s.human = -1;
  // An object linked to this one (a train's bogies and carriage) forgets it: the index
  // will name another vehicle.
  for (int l : ob.links) {
    if (l < 0 || l >= maxobjects) continue;
    for (int &back : objects[l].links)
      if (back == i) back = -1;
  }
  // Object indices are reused: a Key of this car must not hold the next one made here.
  for (item &it : items)
    if (it.active && it.type == itemkey && it.keyobject == i) it.keyobject = -1;
  ob.active = 0;
  eventupdateobject(i, 3, 0, ob.position, nullptr);
}

// The countdown is one per call, and neverdespawn is exempt. After despawnobject or a fall below
// -32 sets it to 0, the next call takes it to -1 and deletes the object.
void ageobjects() {
  visitinuse(bodiesinuse.objects, maxobjects, [](int i) {
    object &ob = objects[i];
    if (!ob.active || ob.despawn == neverdespawn) return;
    ob.despawn--;
    if (ob.despawn <= 0) deleteobject(i);
  });
}

// updatehelicopter treats an immobilised helicopter as not working: it gets no pilot, and the
// rotor winds down.
void immobiliseobject(int i, int immobilised) {
  if (i < 0 || i >= maxobjects || !objects[i].active) return;
  objects[i].immobilised = immobilised;
}

void despawnobject(int i) {
  if (i < 0 || i >= maxobjects || !objects[i].active) return;
  objects[i].despawn = 0;
}

void damageobject(int i, int d) {
  if (i < 0 || i >= maxobjects) return;
  object &ob = objects[i];
  // Train carriages take no damage. A wrecked object ignores further hits, so the kick and the
  // event happen once, on the hit that takes health from above 0 to 0 or below.
  if (!ob.active || ob.type == traincarriage || ob.health <= 0) return;
  ob.health -= d;
  if (ob.health > 0) return;
  // Wrecked: the rear top corners jump.
  const float *up = ob.rows + 3;
  for (int k = 6; k <= 7 && k < ob.numofparticles; k++) {
    // rand() & 127 gives 0..127, so the kick ranges from 0.125 × 9.8/60 ≈ 0.02 up to 8.0625 ×
    // 9.8/60 ≈ 1.32 per tick along the up axis.
    float kick = (float(rand() & 127) / 16 + 0.125f) * 9.8f / 60;
    particle &p = particles[ob.particles[k]];
    vectormultiplyadd(p.velocity, p.velocity, up, kick);
  }
  eventupdateobject(i, 2, 0, ob.position, ob.velocity);
}

}  // namespace qv
