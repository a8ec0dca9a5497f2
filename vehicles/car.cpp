// Car handling: the driver's controls (copied into the object from the human in seat 0)
// become throttle, clutch, gear and ratio, brakes and the front wheels' steering angles;
// the engine's revolutions are kept for the sound and the gauges.
#include <cmath>

#include "frame/eventwriters.h"
#include "vehicles/vehiclelocal.h"

namespace qv {

vehiclesoundslots vehiclesounds = {-1, -1};

namespace {

constexpr int automaticposition = 5;  // the H pattern's lower right: no gear of its own

// The gear the lever selects: -1 reverse, 0 neutral, 1..4, or the automatic position.
int selectedgear(float column, float lever) {
  int up = lever > 0.5f, down = lever < -0.5f;
  if (!up && !down) return 0;
  if (column < 0.5f) return up ? 2 : 1;
  if (column < 1.5f) return up ? 4 : 3;
  return up ? -1 : automaticposition;
}

float gearratio(int gear) {
  switch (gear) {
    case 1: return 10.85f;
    case 2: return 7.7f;
    case 3: return 5.25f;
    case 4: return 3.5f;
    case -1: return -10.5f;
    default: return 0;
  }
}

constexpr float downshiftspeed = 4.363323f;  // 2500 rpm
constexpr float upshiftspeed = 8.726646f;    // 5000 rpm

// The steering angles of the front wheels: the inner wheel takes the full angle, the outer
// one the Ackermann angle of a wheel one ackermannterm further out.
void steer(object &ob) {
  float s = ob.controls.steering * 0.75f;
  float a = std::fabs(s);
  float o = 0;
  if (a > 0) o = float(pi / 2) - std::atan2(1 / std::tan(a) * ob.wheelbase + ob.ackermannterm, ob.wheelbase);
  if (s > 0) {
    ob.wheels[0].steer = a;
    ob.wheels[1].steer = o;
  } else {
    ob.wheels[0].steer = -o;
    ob.wheels[1].steer = -a;
  }
}

// Town Car 2: the front wheel bodies' second anchors follow the steering (bilinear weights
// over the wheel's own axle particles and its partner's).
void steerwheelbodies(object &ob) {
  for (int k = 0; k < 2 && k < ob.numofbodyparts; k++) {
    float theta = k == 0 ? -ob.wheels[0].steer : ob.wheels[1].steer;
    float c = std::cos(theta) * 0.25f;
    float e = 0.4375f + std::sin(theta) * 0.25f;
    objectbodyanchor &an = ob.bodyparts[k].anchors[1];
    an.weights[0] = (e / 1.75f) * (2 - c) / 2;
    an.weights[1] = ((1.75f - e) / 1.75f) * (2 - c) / 2;
    an.weights[2] = (e / 1.75f) * c / 2;
    an.weights[3] = ((1.75f - e) / 1.75f) * c / 2;
    an.lateral = k == 0 ? 0.125f : -0.125f;
  }
}

}  // namespace

void updatecar(int i) {
  if (i < 0 || i >= maxobjects || !objects[i].active) return;
  object &ob = objects[i];
  objectcontrol &c = ob.controls;
  if (c.throttle > 0)
    ob.throttlelevel = std::fabs(c.throttle);
  else
    ob.throttlelevel = ob.throttlelevel > 0.125f ? ob.throttlelevel - 0.125f : 0;
  ob.clutch = 1;
  ob.automatic = 0;
  if (c.inputbits & 2) ob.clutch = 0;
  int selected = selectedgear(c.column, c.lever);
  if (selected == automaticposition) {
    ob.automatic = 1;
  } else {
    ob.gear = selected;
    if (selected == 0) ob.clutch = 0;
  }
  if (ob.automatic) {
    if (ob.gear < 1) ob.gear = 1;
    if (ob.gear > 1 && ob.enginespeed < downshiftspeed)
      ob.gear--;
    else if (ob.gear < 4 && ob.enginespeed > upshiftspeed)
      ob.gear++;
  }
  if (ob.gear < -1) ob.gear = -1;
  if (ob.gear > 4) ob.gear = 4;
  ob.brake = 0;
  if (c.inputbits == -1) {
    ob.brake = 1;
    ob.gear = 0;
    ob.enginespeed *= 0.9375f;
  }
  if (!ob.automatic && ob.gear != ob.lastgear) {
    if (ob.gear == 0)
      eventsound(vehiclesounds.gearshift, ob.position, 0.75f, 1);
    else
      eventsound(vehiclesounds.gearshift, ob.position, 1, 0.75f);
  }
  ob.ratio = gearratio(ob.gear);
  if (c.throttle < 0) ob.brake = -c.throttle;
  if (c.inputbits & 4) ob.brake = 2;
  ob.inverseratio = ob.ratio != 0 ? 1 / ob.ratio : 0;
  steer(ob);
  if (ob.type == towncar2) steerwheelbodies(ob);
  if (ob.health < 1 || ob.immobilised) ob.enginespeed = 0;
  float rpm = std::trunc(rpmof(ob.enginespeed));
  if (!(rpm >= 100)) rpm = 100;
  if (rpm > 8191) rpm = 8191;
  ob.rpm = seatzerohuman(i) >= 0 ? int(rpm) : 0;
  if (c.throttle > 0) c.throttle = 0;
  ob.lastgear = ob.gear;
}

}  // namespace qv
