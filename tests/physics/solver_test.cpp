// The bond solver: its iteration schedule, the particle bond types, the friction cone,
// the working copies and the drop of the step's contacts.
#include <cmath>
#include <cstring>
#include <vector>

#include "frame/debugrecords.h"
#include "frame/logs.h"
#include "frame/mathlib.h"
#include "frame/platform.h"
#include "physicstest.h"
#include "physics/solver.h"
#include "tests/support/testsupport.h"

using namespace qv;
using physicstest::physicsfixture;

namespace {

// A one-step contact of a particle against a support, as the vehicle step makes them.
int levelcontact(int p, const float *normal, float depth, float stiffness, float strength,
                 float friction, int mask) {
  int b = appendbond();
  if (b < 0) return b;
  bond &d = bonds[b];
  d.type = 1;
  d.mask = mask;
  d.particles[0] = p;
  for (int k = 0; k < 3; k++) d.normal[k] = normal[k];
  d.depth = depth;
  d.stiffness = stiffness;
  d.strength = strength;
  d.friction = friction;
  return b;
}

const float up[3] = {0, 1, 0};
const float down[3] = {0, -1, 0};

}  // namespace

class solver : public physicsfixture {};

TEST_F(solver, eachmasksolvesinitsiterations) {
  struct schedule {
    int mask;
    int solves;
    int inlast;  // solved in iteration 31
  };
  const schedule cases[] = {{0, 32, 1}, {1, 16, 1}, {3, 8, 1}, {31, 1, 1},
                            {32, 0, 0}, {255, 0, 0}, {256, 0, 0}, {4096, 0, 0}};
  for (const schedule &c : cases) {
    SCOPED_TRACE(c.mask);
    physicstest::clearworld();
    // Particle 0 counts solves: a constant push of 0.125 (no strength term).
    particleat(0, 0, 0);
    levelcontact(0, up, 1, 0.125f, 0, 0, c.mask);
    // Particle 1 is pushed down by 0.125 in every iteration; the masked contact takes its
    // downward velocity away, so what is left tells how long ago it last ran.
    particleat(5, 0, 0);
    levelcontact(1, down, 1, 0.125f, 0, 0, 0);
    levelcontact(1, up, 0, 0, 1, 1, c.mask);
    numofpermanentbonds = 0;
    bondsim();
    EXPECT_EQ(particles[0].velocity[1], 0.125f * float(c.solves));
    float left = c.inlast ? -0.125f : -0.125f * 32;
    EXPECT_EQ(particles[1].velocity[1], left);
  }
}

// The drivetrain step of the vehicles runs once in every iteration, after the bond solves,
// through the hook the program registers; without one the solve runs alone.
int drivetrainsteps = 0;
float seenvelocity = 0;
void countdrivetrain() {
  if (drivetrainsteps++ == 0) seenvelocity = particleworks[0].velocity[1] + particleworks[0].delta[1];
}

TEST_F(solver, drivetrainstepeveryiteration) {
  physicstest::clearworld();
  particleat(0, 0, 0);
  levelcontact(0, up, 1, 0.125f, 0, 0, 0);
  numofpermanentbonds = 0;
  drivetrainsteps = 0;
  physicshooks.bondenginesim = countdrivetrain;
  bondsim();
  physicshooks.bondenginesim = nullptr;
  EXPECT_EQ(drivetrainsteps, solveriterations);
  EXPECT_EQ(seenvelocity, 0.125f) << "the first step sees the first iteration's solve";
  bondsim();
  EXPECT_EQ(drivetrainsteps, solveriterations);
}

TEST_F(solver, masksabove255arenotprepared) {
  // A stretched distance bond with mask 256 keeps the stale scratch record it had.
  int a = particleat(0, 0, 0), b = particleat(1, 0, 0);
  int n = createbond(0, a, b, -1);
  particles[b].position[0] = 2;
  bonds[n].mask = 256;
  bondscratches[n].lengtherror = 123;
  numofpermanentbonds = numofbonds;
  bondsim();
  EXPECT_EQ(bondscratches[n].lengtherror, 123.0f);
  EXPECT_EQ(particles[a].velocity[0], 0.0f);
  bonds[n].mask = 32;  // prepared, never solved
  bondsim();
  EXPECT_EQ(bondscratches[n].lengtherror, 0.25f);
  EXPECT_EQ(particles[a].velocity[0], 0.0f);
}

TEST_F(solver, stretcheddistancebondpullsbothends) {
  // Unit masses at distance 2 on a bond of rest length 1: a quarter of the error, split
  // by the masses, is 0.125 each; mask 31 solves once.
  int a = particleat(0, 0, 0), b = particleat(1, 0, 0);
  int n = createbond(0, a, b, -1);
  particles[b].position[0] = 2;
  bonds[n].mask = 31;
  numofpermanentbonds = numofbonds;
  bondsim();
  EXPECT_EQ(particles[a].velocity[0], 0.125f);
  EXPECT_EQ(particles[b].velocity[0], -0.125f);
  for (int k = 1; k < 3; k++) {
    EXPECT_EQ(particles[a].velocity[k], 0.0f);
    EXPECT_EQ(particles[b].velocity[k], 0.0f);
  }
  integrateparticles();
  EXPECT_EQ(particles[a].position[0], 0.125f);
  EXPECT_EQ(particles[b].position[0], 1.875f);

  // Masses 1 and 3: the light end takes three quarters.
  physicstest::clearworld();
  a = particleat(0, 0, 0, 1);
  b = particleat(0, 1, 0, 3);
  n = createbond(0, a, b, -1);
  particles[b].position[1] = 2;
  bonds[n].mask = 31;
  numofpermanentbonds = numofbonds;
  bondsim();
  EXPECT_EQ(particles[a].velocity[1], 0.1875f);
  EXPECT_EQ(particles[b].velocity[1], -0.0625f);
}

TEST_F(solver, distancebondofcoincidentparticleschangesnothing) {
  float vel[3] = {0.25f, 0, 0};
  int a = particleat(1, 1, 1);
  float pos[3] = {1, 1, 1};
  int b = createparticle(0, pos, vel, 1, -1);
  createbond(1, a, b, -1);
  numofpermanentbonds = numofbonds;
  bondsim();
  EXPECT_EQ(particles[a].velocity[0], 0.0f);
  EXPECT_EQ(particles[b].velocity[0], 0.25f);
}

TEST_F(solver, particlelevelcontact) {
  struct contactcase {
    const char *name;
    float velocity[3];
    float friction;
    float expect[3];
  };
  // depth 1, stiffness 0.125, strength 0.25, mask 31 (one solve).
  const contactcase cases[] = {
      {"at rest: pushed out", {0, 0, 0}, 0.6f, {0, 0.125f, 0}},
      {"falling: pushed out and slowed", {0, -0.5f, 0}, 0.6f, {0, -0.5f + 0.25f, 0}},
      // Correction (0.05, 0.25 ...) keeps its whole tangential part under the cone.
      {"sliding slowly keeps within the cone", {-0.2f, 0, 0}, 0.6f, {-0.2f + 0.05f, 0.125f, 0}},
      // Tangential 0.25 against a limit of 0.125 * 0.4 = 0.05.
      {"sliding fast is held by the cone", {-1, 0, 0}, 0.4f, {-1 + 0.05f, 0.125f, 0}},
      {"leaving faster than the correction: untouched", {-1, 0.75f, 0}, 0.6f, {-1, 0.75f, 0}},
  };
  for (const contactcase &c : cases) {
    SCOPED_TRACE(c.name);
    physicstest::clearworld();
    float pos[3] = {0, -1, 0};
    int p = createparticle(0, pos, c.velocity, 1, -1);
    levelcontact(p, up, 1, 0.125f, 0.25f, c.friction, 31);
    bondsim();
    for (int k = 0; k < 3; k++) EXPECT_NEAR(particles[p].velocity[k], c.expect[k], 1e-7f) << k;
  }
}

TEST_F(solver, levelcontactfollowsitssupport) {
  // A support moving at (0.5, 0, 0) under a resting particle drags it along by strength.
  int p = particleat(0, 0, 0);
  int b = levelcontact(p, up, 0, 0.125f, 0.25f, 2, 31);
  bonds[b].targetvelocity[0] = 0.5f;
  bonds[b].depth = 0.5f;  // normal part 0.0625; friction 2 lets the whole drag through
  bondsim();
  EXPECT_NEAR(particles[p].velocity[0], 0.125f, 1e-7f);
  EXPECT_NEAR(particles[p].velocity[1], 0.0625f, 1e-7f);
}

TEST_F(solver, particletrianglecontactsharesthechangebymass) {
  // Particle 0 pressed up into a triangle of three equal masses, weights a third each.
  int a = particleat(0, 0, 0);
  int t0 = particleat(-1, 0, -1), t1 = particleat(1, 0, -1), t2 = particleat(0, 0, 1);
  int b = appendbond();
  bond &d = bonds[b];
  d.type = 3;
  d.mask = 31;
  d.particles[0] = a;
  d.particles[1] = t0;
  d.particles[2] = t1;
  d.particles[3] = t2;
  for (float &w : d.weights) w = 1.0f / 3.0f;
  for (int k = 0; k < 3; k++) d.normal[k] = up[k];
  d.depth = 1;
  d.stiffness = 0.75f;
  d.strength = 0.25f;
  d.friction = 0.4f;
  bondsim();
  // |v| = 0.75, shared over mA + mT = 2: a gets half, each corner loses a sixth.
  EXPECT_NEAR(particles[a].velocity[1], 0.375f, 1e-6f);
  for (int t : {t0, t1, t2}) EXPECT_NEAR(particles[t].velocity[1], -0.125f, 1e-6f);
  float momentum = particles[a].velocity[1];
  for (int t : {t0, t1, t2}) momentum += particles[t].velocity[1];
  EXPECT_NEAR(momentum, 0, 1e-6f);

  // The triangle already moving away faster than the correction: no change at all.
  physicstest::clearworld();
  a = particleat(0, 0, 0);
  for (int k = 0; k < 3; k++) {
    float pos[3] = {float(k), 0, 0}, vel[3] = {0, 2, 0};
    createparticle(0, pos, vel, 1, -1);
  }
  b = appendbond();
  bonds[b].type = 3;
  bonds[b].mask = 31;
  for (int k = 0; k < 4; k++) bonds[b].particles[k] = k;
  for (float &w : bonds[b].weights) w = 1.0f / 3.0f;
  bonds[b].normal[1] = -1;  // pushes the particle down, away from the triangle above
  bonds[b].depth = 1;
  bonds[b].stiffness = 0.25f;
  bonds[b].strength = 0.25f;
  bondsim();
  EXPECT_EQ(particles[0].velocity[1], 0.0f);
  for (int k = 1; k < 4; k++) EXPECT_EQ(particles[k].velocity[1], 2.0f);
}

TEST(clampfriction, cone) {
  struct frictioncase {
    const char *name;
    float v[3];
    float mu;
    float expect[3];
    float skid;
  };
  const frictioncase cases[] = {
      {"mu 0 leaves the normal part", {0.3f, 0.5f, -0.4f}, 0, {0, 0.5f, 0}, 480 * 0.5f * 0.5f},
      {"inside the cone unchanged", {0.3f, 1, -0.4f}, 0.6f, {0.3f, 1, -0.4f}, 0},
      {"outside the cone cut to its edge", {0.6f, 0.5f, 0.8f}, 0.5f, {0.15f, 0.5f, 0.2f},
       480 * 0.75f * 0.5f},
      {"no tangential part", {0, 0.25f, 0}, 0.2f, {0, 0.25f, 0}, 0},
      {"tangential part below 2^-16 dropped", {0.00001f, 0.25f, 0}, 0.2f, {0, 0.25f, 0}, 0},
  };
  for (const frictioncase &c : cases) {
    SCOPED_TRACE(c.name);
    float v[3] = {c.v[0], c.v[1], c.v[2]};
    float skid = clampfriction(v, up, c.mu);
    EXPECT_NEAR(skid, c.skid, 1e-4f);
    for (int k = 0; k < 3; k++) EXPECT_NEAR(v[k], c.expect[k], 1e-6f) << k;
  }
}

TEST_F(solver, contactsvanishafterbondsim) {
  for (int k = 0; k < 4; k++) particleat(float(k), 0, 0);
  createbond(0, 0, 1, -1);
  createbond(0, 1, 2, -1);
  numofpermanentbonds = numofbonds;
  for (int k = 0; k < 4; k++) levelcontact(k, up, 0.1f, 0.125f, 0.25f, 0.6f, 0);
  ASSERT_EQ(numofbonds, 6);
  bondsim();
  EXPECT_EQ(numofbonds, 2);
  EXPECT_EQ(dynabonds, 6);
  EXPECT_EQ(particles[0].numofbondlinks, 1) << "contacts are never linked";
  EXPECT_EQ(particles[3].numofbondlinks, 0);
}

TEST_F(solver, workingcopiesofhumanswheelbodiesanditems) {
  // Human 2 is in the solver with parts 0 and 3 solved; human 4 is not in the solver.
  // Item 5 is in the solver, item 6 is active but out of it, item 9 is not active.
  // Applying the (empty) changes recomputes the spin of solved parts and items from
  // their momentum; everything else comes back as it went in.
  const float rows[9] = {0, 1, 0, -1, 0, 0, 0, 0, 1};
  for (int h : {2, 4}) {
    humans[h].active = 1;
    humans[h].insolver = h == 2;
    for (int p = 0; p < numofbones; p++) {
      humanbone &b = humans[h].bones[p];
      memcpy(b.rows, rows, sizeof rows);
      b.invinertia[0] = 2;
      b.invinertia[1] = 4;
      b.invinertia[2] = 8;
      b.angularmomentum[0] = 1;
      b.angularmomentum[1] = 1;
      b.angularmomentum[2] = 1;
      b.angularvelocity[0] = 99;
      b.velocity[2] = float(p);
      b.solverweight = (p == 0 || p == 3) ? 1.0f : 0.0f;
    }
  }
  objects[7].active = 1;
  objects[7].numofbodyparts = 1;
  objectbodypart &w = objects[7].bodyparts[0];
  memcpy(w.rows, rows, sizeof rows);
  w.inverseinertia[0] = 1;
  w.inverseinertia[1] = 2;
  w.inverseinertia[2] = 3;
  w.angularmomentum[0] = 0.5f;
  w.angularmomentum[1] = 0.25f;
  w.angularmomentum[2] = 1;
  objects[8] = objects[7];
  objects[8].active = 0;
  for (int i : {5, 6, 9}) {
    item &it = items[i];
    it.active = i != 9;
    it.insolver = i != 6;
    memcpy(it.rows, rows, sizeof rows);
    it.invinertia[0] = 1;
    it.invinertia[1] = 2;
    it.invinertia[2] = 4;
    it.angularmomentum[0] = 1;
    it.angularmomentum[1] = 1;
    it.angularmomentum[2] = 1;
    it.velocity[1] = 3;
    // Changes left from an earlier step: only an item in the solver has them cleared.
    it.velocitydelta[1] = 7;
  }

  for (int sse = 0; sse < 2; sse++) {
    if (sse && !detectsse41()) continue;
    SCOPED_TRACE(sse ? "sse4.1" : "plain");
    hassse41 = sse;
    for (int p = 0; p < numofbones; p++) humans[2].bones[p].angularvelocity[0] = 99;
    w.angularvelocity[0] = 99;
    for (int i : {5, 6, 9}) {
      items[i].angularvelocity[0] = 99;
      items[i].velocity[1] = 3;
      items[i].velocitydelta[1] = 7;
    }
    bondsim();
    for (int p = 0; p < numofbones; p++) {
      const humanbone &b = humans[2].bones[p];
      EXPECT_EQ(b.velocity[2], float(p));
      if (p == 0 || p == 3) {
        // momentum (1,1,1): along row 0 (0,1,0) 1 * 2, row 1 (-1,0,0) -1 * 4, row 2 1 * 8
        EXPECT_EQ(b.angularvelocity[0], 4.0f) << p;
        EXPECT_EQ(b.angularvelocity[1], 2.0f) << p;
        EXPECT_EQ(b.angularvelocity[2], 8.0f) << p;
      } else {
        EXPECT_EQ(b.angularvelocity[0], 99.0f) << p;
      }
      EXPECT_EQ(humans[4].bones[p].angularvelocity[0], 99.0f);
    }
    EXPECT_EQ(w.angularvelocity[0], 1.0f);  // row 1 (-1,0,0): -0.5 * 2 = -1 along -x
    EXPECT_EQ(w.angularvelocity[1], 0.25f);  // row 0 (0,1,0): 0.25 * 1
    EXPECT_EQ(w.angularvelocity[2], 3.0f);
    EXPECT_EQ(objects[8].bodyparts[0].angularvelocity[0], 0.0f);
    // momentum (1,1,1): along row 0 (0,1,0) 1 * 1, row 1 (-1,0,0) -1 * 2, row 2 1 * 4
    EXPECT_EQ(items[5].angularvelocity[0], 2.0f);
    EXPECT_EQ(items[5].angularvelocity[1], 1.0f);
    EXPECT_EQ(items[5].angularvelocity[2], 4.0f);
    EXPECT_EQ(items[5].velocity[1], 3.0f) << "no bond changed it";
    EXPECT_EQ(items[5].velocitydelta[1], 0.0f);
    for (int i : {6, 9}) {
      EXPECT_EQ(items[i].angularvelocity[0], 99.0f) << i;
      EXPECT_EQ(items[i].velocity[1], 3.0f) << i;
      EXPECT_EQ(items[i].velocitydelta[1], 7.0f) << i;
    }
  }
}

// A random scene of particles, distance bonds, level and triangle contacts and humans in
// the solver; the plain and the vector solver must agree. The vector forms take the
// products and sums in the plain forms' order, so they agree exactly (a zero's sign
// aside, which == does not see).
TEST_F(solver, plainandsseagree) {
  if (!detectsse41()) GTEST_SKIP() << "no SSE4.1 on this processor";
  qv::srand(1234);
  auto uniform = [] { return float(qv::rand()) / float(randmax) * 2.0f - 1.0f; };
  for (int k = 0; k < 400; k++) {
    float pos[3] = {uniform() * 4, uniform() * 4, uniform() * 4};
    float vel[3] = {uniform() * 0.1f, uniform() * 0.1f, uniform() * 0.1f};
    createparticle(0, pos, vel, 0.5f + uniform() * 0.25f, -1);
  }
  for (int k = 0; k < 3000; k++) {
    int a = qv::rand() % numofparticles, b = qv::rand() % numofparticles;
    int n = createbond(qv::rand() % 3, a, b, -1);
    if (n >= 0) particles[a].position[1] += uniform() * 0.05f;  // stretch some
  }
  for (int h = 0; h < 6; h++) {
    humans[h * 3].active = 1;
    humans[h * 3].insolver = 1;
    for (int p = 0; p < numofbones; p++) {
      humanbone &b = humans[h * 3].bones[p];
      float axis[3] = {uniform(), uniform(), uniform() + 2};
      identitymatrix(b.rows);
      rotatematrixaroundaxis(b.rows, axis, uniform() * 3);
      for (int k = 0; k < 3; k++) {
        b.invinertia[k] = 2 + uniform();
        b.angularmomentum[k] = uniform();
        b.velocity[k] = uniform();
      }
      b.solverweight = qv::rand() & 1 ? 1.0f : 0.0f;
    }
  }
  numofpermanentbonds = numofbonds;
  for (int k = 0; k < 300; k++) {
    int p = qv::rand() % numofparticles;
    float n[3] = {uniform(), 1, uniform()};
    normalize(n, n);
    levelcontact(p, n, uniform() * 0.25f + 0.25f, 0.125f, 0.25f, 0.6f, qv::rand() & 1);
  }
  for (int k = 0; k < 100; k++) {
    int b = appendbond();
    bond &d = bonds[b];
    d.type = 3;
    d.mask = 0;
    for (int j = 0; j < 4; j++) d.particles[j] = (qv::rand() % 100) * 4 + j;
    float w0 = (uniform() + 1) / 3, w1 = (uniform() + 1) / 3;
    d.weights[0] = w0;
    d.weights[1] = w1;
    d.weights[2] = 1 - w0 - w1;
    d.normal[1] = 1;
    d.depth = 0.1f;
    d.stiffness = 0.0625f;
    d.strength = 0.25f;
    d.friction = 0.4f;
  }
  int permanent = numofpermanentbonds, all = numofbonds;
  std::vector<particle> start(particles, particles + numofparticles);
  std::vector<bond> startbonds(bonds, bonds + numofbonds);
  std::vector<human> starthumans(humans, humans + 20);

  hassse41 = 0;
  bondsim();
  std::vector<particle> plain(particles, particles + numofparticles);
  std::vector<human> plainhumans(humans, humans + 20);

  std::copy(start.begin(), start.end(), particles);
  std::copy(startbonds.begin(), startbonds.end(), bonds);
  std::copy(starthumans.begin(), starthumans.end(), humans);
  numofbonds = all;
  numofpermanentbonds = permanent;
  hassse41 = 1;
  bondsim();

  float largest = 0;
  for (int p = 0; p < numofparticles; p++)
    for (int k = 0; k < 3; k++) {
      EXPECT_EQ(particles[p].velocity[k], plain[p].velocity[k]) << p;
      largest = std::fmax(largest, std::fabs(particles[p].velocity[k] - start[p].velocity[k]));
    }
  EXPECT_GT(largest, 0.01f) << "the scene must actually move";
  for (int h = 0; h < 20; h++)
    for (int p = 0; p < numofbones; p++)
      for (int k = 0; k < 3; k++) {
        EXPECT_EQ(humans[h].bones[p].angularvelocity[k], plainhumans[h].bones[p].angularvelocity[k]);
        EXPECT_EQ(humans[h].bones[p].velocity[k], plainhumans[h].bones[p].velocity[k]);
      }
}

namespace {

// A clock that moves a microsecond at every reading, so every timed span is at least that.
uint64_t tickingnow = 0;
uint64_t tickingclock() { return tickingnow += 1000; }
void tickingsleep(int ms) { tickingnow += uint64_t(ms) * 1000000u; }

}  // namespace

// The solver's timers record in both solvers; the per-bond-kind ones only with the debug
// switch on, where the overlay shows them; "bondtest" is named and never timed.
TEST_F(solver, profilingtimersrecordtheirstages) {
  static const clocksource ticking = {tickingclock, tickingsleep};
  setclocksource(&ticking);
  inittimer();
  for (int k = 0; k < 8; k++) particleat(float(k), 0, 0);
  for (int k = 0; k < 7; k++) ASSERT_GE(createbond(1, k, k + 1, -1), 0);
  numofpermanentbonds = numofbonds;  // the bonds outlast each solve
  for (int sse = 0; sse < 2; sse++) {
    if (sse && !detectsse41()) continue;
    SCOPED_TRACE(sse ? "sse4.1" : "plain");
    hassse41 = sse;
    bondsim();
    EXPECT_STREQ(profiletimers[bondsimtimer].name, "bondsim");
    EXPECT_STREQ(profiletimers[bondpartparttimer].name, "bondpartpart");
    EXPECT_STREQ(profiletimers[bondtesttimer].name, "bondtest");
    EXPECT_EQ(profiletimers[bondtesttimer].sum, 0u) << "named, never timed";
    // 32 iterations, each clearing and applying its changes.
    EXPECT_GE(profiletimers[bondloopcopytimer].sum, 64u * 1000u);
    if (qvtest::debugon()) {
      // Seven distance bonds solved in each of the 32 iterations.
      EXPECT_GE(profiletimers[bondpartparttimer].sum, 7u * 32u * 1000u);
    } else {
      EXPECT_EQ(profiletimers[bondpartparttimer].sum, 0u);
    }
    EXPECT_GT(profiletimers[bondsimtimer].sum, profiletimers[bondloopcopytimer].sum);
  }
  setclocksource(nullptr);
}

// The "dynabonds" watch holds the bonds the last solve handled, the step's contacts with
// the permanent bonds; a release build keeps no watch.
TEST_F(solver, dynabondswatchcountsthecontactstoo) {
  numwatches = 0;
  for (int k = 0; k < 4; k++) particleat(float(k), 0, 0);
  for (int k = 0; k < 3; k++) ASSERT_GE(createbond(1, k, k + 1, -1), 0);
  numofpermanentbonds = numofbonds;
  for (int contacts : {2, 5}) {
    for (int c = 0; c < contacts; c++) {
      bond &b = bonds[numofbonds++];
      b = bond{};
      b.type = 1;
      b.mask = 0;
      b.particles[0] = c % 4;
      b.particles[1] = b.particles[2] = b.particles[3] = -1;
      b.normal[1] = 1;
    }
    bondsim();
    EXPECT_EQ(numofbonds, 3) << "the contacts are dropped";
    const watchrecord *watch = nullptr;
    for (int w = 0; w < numwatches; w++)
      if (strcmp(watches[w].name, "dynabonds") == 0) watch = &watches[w];
    if (!qvtest::debugon()) {
      EXPECT_EQ(watch, nullptr);
      continue;
    }
    ASSERT_NE(watch, nullptr);
    EXPECT_EQ(watch->kind, 0);
    EXPECT_EQ(watch->value, 3 + contacts);
  }
  numwatches = 0;
}
