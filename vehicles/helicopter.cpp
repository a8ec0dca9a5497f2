// The helicopter: the rotor winds up while someone flies it; four blade tips are lifted
// along the body's up axis by a blade model whose pitch comes from the collective and the
// cyclic; the body and the tips have their own air drag, and the yaw control turns the body.
// With a living body in the pilot's seat whose player has gone, nobody is at the controls:
// the helicopter flies itself down, level, and idles its rotor once it is down.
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

// Nobody at the controls: the helicopter flies itself down.
//
// The collective holds a gentle sink: the holding pitch carries three quarters of the
// helicopter's weight at rest, and each unit a tick that the sink is off sinkspeed moves the
// collective by sinkgain (the pilot's full-collective climb is stopped within a second).
// Drifting faster than landingdrift it sinks less, and it holds its height at twice that:
// it does not come down onto the ground sliding, where a skid that catches tips it over.
//
// The cyclic keeps the disc level and leans it against a drift (leanperspeed of lean for a
// unit a tick, at most mostlean), so that the helicopter comes down where it was. A person
// it comes down on holds up one side of it harder than the pilot's lever could hold the
// other (the lever tilts the disc across by pi / 256 a unit, the column fore and aft by
// pi / 64): the lever goes up to 4 and the column to 2. Resting on something (not sinking),
// it leans the way the something tips it, by perchlean, and slides off.
//
// It is down once the level lies within touchreach below a lower corner of its hull while
// it stands within downlevel of upright: the pitch goes flat at once (a rotor lifting a body
// whose skid the ground holds would roll it over that skid) and the rotor slows. It flies
// itself again only at full rotor speed, or from clear of the level (clearreach below every
// corner), so that a side lifted off the ground (by a person getting up under it) does not
// bring the lift back. Dropping its whole weight on a person is no better: the person
// standing up under it would tip it over.
constexpr float holdingcollective = 0.25f;
constexpr float sinkspeed = 0.04f;  // 2.4 units a second
constexpr float sinkgain = 14;
constexpr float flatcollective = -1.5f;  // no pitch: no lift at rest
constexpr float landingdrift = 0.05f;
constexpr float leanperspeed = 6, mostlean = 0.25f, perchlean = 0.125f;
constexpr float stillsink = 0.005f;               // a sink slower than this: resting on something
constexpr float levergain = 80, columngain = 16;  // per unit of lean off the up axis it wants
constexpr float rateticks = 20;                   // the lean a turning disc makes in so many ticks
constexpr float mostlever = 4, mostcolumn = 2;
constexpr float touchreach = 0.25f, clearreach = 1;
constexpr float downlevel = 0.985f;  // the up axis's y: 10 degrees

// Whether the level lies within reach below one of the four lower corners of the hull
// (particles 2 to 5).
static int levelbelow(const object &ob, float reach) {
  for (int k = 2; k <= 5 && k < ob.numofparticles; k++) {
    const float *p = particles[ob.particles[k]].position;
    const float from[3] = {p[0], p[1] + 0.5f, p[2]}, to[3] = {p[0], p[1] - reach, p[2]};
    if (raycastworld(from, to, 0)) return 1;
  }
  return 0;
}

static float clampto(float x, float limit) { return x < -limit ? -limit : x > limit ? limit : x; }

// How fast the disc turns so that tip a rises against tip b (8 apart), radians a tick.
static float tiprise(const object &ob, int a, int b) {
  float d[3];
  vectorsub(d, particles[ob.particles[a]].velocity, particles[ob.particles[b]].velocity);
  return dotproduct(d, ob.rows + 3) / 8;
}

// The controls of a helicopter flying itself down.
static objectcontrol selfcontrols(const object &ob) {
  objectcontrol c = {};
  const float drift = std::hypot(ob.velocity[0], ob.velocity[2]);
  const float sink = drift <= landingdrift ? sinkspeed
                     : drift >= 2 * landingdrift ? 0
                                                 : sinkspeed * (2 * landingdrift - drift) / landingdrift;
  c.throttle = holdingcollective + sinkgain * (-sink - ob.velocity[1]);
  if (c.throttle < flatcollective) c.throttle = flatcollective;
  if (c.throttle > 1) c.throttle = 1;
  // The up axis it wants: leaning against the drift; resting on something (not sinking
  // where it should), leaning by perchlean the way its body leans (to its right when it
  // stands level).
  float up[3] = {-leanperspeed * ob.velocity[0], 1, -leanperspeed * ob.velocity[2]};
  if (sink > 2 * stillsink && ob.velocity[1] > -stillsink) {
    const float *side = std::hypot(ob.rows[3], ob.rows[5]) >= 0.01f ? ob.rows + 3 : ob.rows;
    const float l = std::hypot(side[0], side[2]);
    up[0] = l > 0 ? side[0] * perchlean / l : 0;
    up[2] = l > 0 ? side[2] * perchlean / l : 0;
  }
  const float lean = std::hypot(up[0], up[2]);
  if (lean > mostlean) up[0] *= mostlean / lean, up[2] *= mostlean / lean;
  normalize(up, up);
  // The lever raises the left tip (21) to lean the up axis toward the body's x, the column
  // lowers the front one (22) to lean it toward -z.
  const float across = dotproduct(up, ob.rows), along = dotproduct(up, ob.rows + 6);
  c.lever = clampto(levergain * (across - rateticks * tiprise(ob, 21, 23)), mostlever);
  c.column = clampto(-columngain * (along - rateticks * tiprise(ob, 22, 24)), mostcolumn);
  return c;
}

void updatehelicopter(int i) {
  if (i < 0 || i >= maxobjects || !objects[i].active) return;
  object &ob = objects[i];
  const int h = seatzerohuman(i), works = ob.health >= 1 && !ob.immobilised;
  // A pilot is a player's body (a bot's too); a living body whose player has gone flies
  // nothing. A body down in the seat holds the controls as it left them.
  const int pilotless = works && h >= 0 && humans[h].player < 0 && humans[h].health >= 1;
  const int flown = works && h >= 0 && !pilotless;
  // With nobody at the controls it flies itself while in the air, the rotor kept turning,
  // and once down the rotor idles as with nobody in it.
  const int down = pilotless && ob.rows[4] > downlevel && levelbelow(ob, touchreach);
  const int flyingitself = pilotless && !down && (ob.rpm == 2000 || !levelbelow(ob, clearreach));
  if (flown || flyingitself)
    ob.rpm = ob.rpm >= 1991 ? 2000 : ob.rpm + 10;
  else
    ob.rpm = ob.rpm < 10 ? 0 : ob.rpm - 10;
  // The rotors lend the first two wheel records their angles.
  float &mainangle = ob.wheels[0].angle, &tailangle = ob.wheels[1].angle;
  mainangle += float(ob.rpm) * float(twopi) / 3600;
  tailangle = mainangle - (float(ob.rpm) / 8) * float(twopi) / 3600;
  if (mainangle > float(pi)) mainangle -= float(twopi);
  if (mainangle < -float(pi)) mainangle += float(twopi);
  if (!(flown || (pilotless && ob.rpm > 0)) || ob.health <= 0 || ob.numofparticles < 25) return;

  const float *R0 = ob.rows, *R1 = ob.rows + 3, *R2 = ob.rows + 6;
  for (int k = 0; k < 20; k++) {
    float *v = particles[ob.particles[k]].velocity;
    dragalong(v, R0, 2.0f / 1000);
    dragalong(v, R1, 4.0f / 1000);
    dragalong(v, R2, 0.75f / 1000);
  }
  objectcontrol c = ob.controls;
  if (pilotless && flyingitself) {
    c = selfcontrols(ob);
  } else if (pilotless) {
    // Down with nobody at the controls: the pitch is flat while the rotor slows.
    c = {};
    c.throttle = flatcollective;
  }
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
