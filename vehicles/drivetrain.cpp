// The drivetrain: the engine's torque curve and the per-iteration pass that turns the
// wheels' gathered torques into spin, brakes them, drives the engine and couples it to the
// driven wheels through the gearbox, the clutch and an open differential. Every rate here
// is per solver iteration.
#include <cmath>

#include "frame/mathlib.h"
#include "vehicles/vehiclelocal.h"

namespace qv {

float enginetorque(int i) {
  if (i < 0 || i >= maxobjects) return 0;
  const object &ob = objects[i];
  float b = rpmof(ob.enginespeed) / 7000;
  if (b > 1) return 0;
  if (b < 0) b = 0;
  float u = bezier(3, b, 0, 0.25f, 0.75f, 1);
  // The quadratic ignores its third control value: the last one goes in the fourth place.
  if (ob.type == van) return bezier(2, u, 1, 1.25f, 0, 0.625f);
  return bezier(2, u, 0.75f, 1, 0, 0.625f);
}

// Moves spin towards 0 by b, stopping at 0.
static inline float brakespin(float spin, float b) {
  if (spin < -b) return spin + b;
  if (spin > b) return spin - b;
  return 0;
}

// The brake of a wheel or wheel body: the handbrake leaves the front pair free.
static inline float wheelbrake(const object &ob, int k) {
  if (k < 2 && ob.brake > 1) return 0;
  return ob.brake / 60;
}

// The engine's own terms: drive, friction, and the iteration's change applied.
static void runengine(object &ob, int i) {
  float J = ob.engineinertia * ob.inverseenginemass;
  ob.engineaccel += (ob.power / 3600) * enginetorque(i) * ob.throttlelevel / J * 0.03125f;
  ob.engineaccel -= (1.125f - ob.throttlelevel) * ob.enginespeed / 2048;
}

static void wheeldrivetrain(object &ob, int i) {
  int wheels = ob.numofwheels < maxobjectwheels ? ob.numofwheels : maxobjectwheels;
  for (int k = 0; k < wheels; k++) {
    objectwheel &w = ob.wheels[k];
    w.spin += w.torque * w.inverseinertia;
    w.spin = brakespin(w.spin, wheelbrake(ob, k));
  }
  runengine(ob, i);
  int d0 = ob.driven[0], d1 = ob.driven[1];
  bool driven = ob.numofdriven == 2 && d0 >= 0 && d0 < wheels && d1 >= 0 && d1 < wheels;
  if (driven) {
    objectwheel &w0 = ob.wheels[d0], &w1 = ob.wheels[d1];
    float e = ob.differential - (w0.spin - w1.spin);
    ob.differential -= e * 64 / 65;
    w0.spin += e / 65;
    w1.spin -= e / 65;
  }
  ob.enginespeed += ob.engineaccel;
  ob.engineaccel = 0;
  if (ob.ratio == 0 || !driven) return;
  float J = ob.engineinertia * ob.inverseenginemass;
  float T = 0;
  for (int j = 0; j < 2; j++) {
    objectwheel &w = ob.wheels[ob.driven[j]];
    float A = std::fabs(ob.inverseratio) * w.wheelmass / w.inverseinertia;
    float B = std::fabs(ob.ratio) * J;
    float f = 1 / (A + B);
    float s = ob.enginespeed - w.spin * ob.ratio;
    s += (j == 0 ? 0.5f : -0.5f) * ob.differential * ob.ratio;
    float q = s * ob.clutch * 0.125f;
    w.spin += q * B * f * ob.inverseratio;
    T -= q * A * f;
  }
  ob.enginespeed += T;
}

// Town Car 2: the same on its rigid wheel bodies, braked and driven through their angular
// momentum about the axle.
static void bodydrivetrain(object &ob, int i) {
  int bodies = ob.numofbodyparts < maxobjectbodyparts ? ob.numofbodyparts : maxobjectbodyparts;
  for (int k = 0; k < bodies; k++) {
    objectbodypart &p = ob.bodyparts[k];
    float w = dotproduct(p.angularvelocity, p.rows);
    float c = 4 * wheelbrake(ob, k);
    float u = -w;
    if (u < -c) u = -c;
    if (u > c) u = c;
    vectormultiplyadd(p.angularmomentum, p.angularmomentum, p.rows, u * 0.5f * p.inertia[0]);
  }
  runengine(ob, i);
  ob.differential = 0;
  ob.enginespeed += ob.engineaccel;
  ob.engineaccel = 0;
  if (ob.ratio == 0) return;
  float J = ob.engineinertia * ob.inverseenginemass;
  float T = 0;
  for (int j = 0; j < ob.numofdriven && j < 2; j++) {
    int k = ob.driven[j];
    if (k < 0 || k >= bodies) continue;
    objectbodypart &p = ob.bodyparts[k];
    float w = dotproduct(p.angularvelocity, ob.rows);
    float A = std::fabs(ob.inverseratio) * p.wheelmass;
    float B = std::fabs(ob.ratio) * J;
    float f = 1 / (A + B);
    float s = ob.enginespeed - w * ob.ratio;
    float q = s * ob.clutch * 0.015625f;
    vectormultiplyadd(p.angularmomentum, p.angularmomentum, ob.rows, q * B * f * ob.inverseratio);
    T -= q * A * f;
  }
  ob.enginespeed += T;
}

void bondenginesim() {
  // Run in each of the solver's iterations: the vehicles in use, not the whole table.
  visitinuse(bodiesinuse.objects, maxobjects, [](int i) {
    object &ob = objects[i];
    if (!ob.active) return;
    if (ob.type == towncar2 && ob.numofbodyparts > 0)
      bodydrivetrain(ob, i);
    else
      wheeldrivetrain(ob, i);
  });
}

}  // namespace qv
