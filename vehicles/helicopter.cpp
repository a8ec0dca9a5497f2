// The helicopter: the rotor winds up while someone flies it; four blade tips are lifted
// along the body's up axis by a blade model whose pitch comes from the collective and the
// cyclic; the body and the tips have their own air drag, and the yaw control turns the body.
#include <cmath>

#include "physics/physics.h"
#include "vehicles/vehiclelocal.h"

namespace qv {

// v += axis * (-factor * |v|^2 * (unit(v) . axis)), on the velocity as it now is.
static void dragalong(float *v, const float *axis, float factor) {
  float s = dotproduct(v, v);
  if (s <= 0) return;
  float l = std::sqrt(s);
  float along = dotproduct(v, axis) / l;
  vectormultiplyadd(v, v, axis, -factor * s * along);
}

int anglerecords(const object &ob) {
  int records = ob.kind == objecthelicopter && ob.numofwheels < 2 ? 2 : ob.numofwheels;
  return records < 0 ? 0 : records > maxobjectwheels ? maxobjectwheels : records;
}

void updatehelicopter(int i) {
  if (i < 0 || i >= maxobjects || !objects[i].active) return;
  object &ob = objects[i];
  int flown = seatzerohuman(i) >= 0 && ob.health >= 1 && !ob.immobilised;
  if (flown)
    ob.rpm = ob.rpm >= 1991 ? 2000 : ob.rpm + 10;
  else
    ob.rpm = ob.rpm < 10 ? 0 : ob.rpm - 10;
  // The rotors lend the first two wheel records their angles.
  float &mainangle = ob.wheels[0].angle, &tailangle = ob.wheels[1].angle;
  mainangle += float(ob.rpm) * float(twopi) / 3600;
  tailangle = mainangle - (float(ob.rpm) / 8) * float(twopi) / 3600;
  if (mainangle > float(pi)) mainangle -= float(twopi);
  if (mainangle < -float(pi)) mainangle += float(twopi);
  if (!flown || ob.health <= 0 || ob.numofparticles < 25) return;

  const float *R0 = ob.rows, *R1 = ob.rows + 3, *R2 = ob.rows + 6;
  for (int k = 0; k < 20; k++) {
    float *v = particles[ob.particles[k]].velocity;
    dragalong(v, R0, 2.0f / 1000);
    dragalong(v, R1, 4.0f / 1000);
    dragalong(v, R2, 0.75f / 1000);
  }
  const objectcontrol &c = ob.controls;
  for (int t = 21; t <= 24; t++) {
    particle &tip = particles[ob.particles[t]];
    float pitch = c.throttle * float(pi) / 32 + 3 * float(pi) / 64;
    switch (t) {
      case 21: pitch += c.lever * float(pi) / 256; break;
      case 22: pitch -= c.column * float(pi) / 64; break;
      case 23: pitch -= c.lever * float(pi) / 256; break;
      default: pitch += c.column * float(pi) / 64; break;
    }
    // The air the blade pushes down, and the lift it gives back.
    float w[3];
    vectormultiplyadd(w, tip.velocity, R1, -std::sin(pitch) * 160 / 60);
    float ww = dotproduct(w, w);
    if (ww > 0) {
      float along = dotproduct(w, R1) / std::sqrt(ww);
      vectormultiplyadd(tip.velocity, tip.velocity, R1, -ww / 16 * along);
    }
    dragalong(tip.velocity, R0, 2.0f / 256);
    dragalong(tip.velocity, R2, 0.75f / 256);
  }
  applyobjectspin(i, ob.position, R1, c.steering / 3600);
}

}  // namespace qv
