// A box of particles held by distance bonds resting on the plane y = 0 through whole
// world steps: it keeps its shape, and the same start gives the same state bit for bit.
#include <cmath>
#include <cstring>
#include <vector>

#include "frame/mathlib.h"
#include "physicstest.h"

using namespace qv;

namespace {

// The level contact the vehicle step makes for a particle below the plane y = 0.
void groundcontacts() {
  for (int p = 0; p < numofparticles; p++) {
    float y = particles[p].position[1];
    if (y >= 0) continue;
    int b = appendbond();
    if (b < 0) return;
    bond &d = bonds[b];
    d.type = 1;
    d.mask = 0;
    d.particles[0] = p;
    d.normal[1] = 1;
    d.depth = std::fmin(-y, 0.25f);
    d.stiffness = 0.125f;
    d.strength = 0.25f;
    d.friction = 0.6f;
  }
}

// One world step as the tick runs it, with the test's ground in place of the vehicles.
void worldstep() {
  numofpermanentbonds = numofbonds;
  integrateparticles();
  groundcontacts();
  bondsim();
  ageparticles();
  agebonds();
}

// A box of 2 x 2 x 2 particles of unequal masses, 1.5 x 1 x 1.25, turned about the
// vertical and set down with its bottom face on the plane, every pair bonded.
void buildbox() {
  float rows[9];
  identitymatrix(rows);
  float axis[3] = {0, 1, 0};
  rotatematrixaroundaxis(rows, axis, 0.3f);
  float lowest = 1e9f;
  float points[8][3];
  int n = 0;
  for (int i = 0; i < 2; i++)
    for (int j = 0; j < 2; j++)
      for (int k = 0; k < 2; k++) {
        float local[3] = {float(i) * 1.5f - 0.75f, float(j), float(k) * 1.25f - 0.625f};
        rotatevector(points[n], local, rows);
        lowest = std::fmin(lowest, points[n][1]);
        n++;
      }
  for (int p = 0; p < n; p++) {
    points[p][1] -= lowest;
    createparticle(0, points[p], nullptr, 1.0f + 0.25f * float(p % 3), -1);
  }
  for (int a = 0; a < n; a++)
    for (int b = a + 1; b < n; b++) ASSERT_GE(createbond(0, a, b, -1), 0);
}

float worststretch() {
  float worst = 0;
  for (int b = 0; b < numofbonds; b++) {
    const bond &d = bonds[b];
    float l = distance(particles[d.particles[0]].position, particles[d.particles[1]].position);
    worst = std::fmax(worst, std::fabs(l - d.depth) / d.depth);
  }
  return worst;
}

}  // namespace

class restingbox : public physicstest::physicsfixture {};

TEST_F(restingbox, keepsitsshapefor600ticks) {
  for (int sse = 0; sse < 2; sse++) {
    if (sse && !detectsse41()) continue;
    SCOPED_TRACE(sse ? "sse4.1" : "plain");
    physicstest::clearworld();
    hassse41 = sse;
    buildbox();
    int permanent = numofbonds;
    float worst = 0;
    for (int t = 0; t < 600; t++) {
      worldstep();
      ASSERT_EQ(numofbonds, permanent) << "tick " << t;
      ASSERT_EQ(numofparticles, 8);
      worst = std::fmax(worst, worststretch());
      ASSERT_LT(worst, 0.01f) << "tick " << t;
    }
    // It came to rest on the plane instead of falling through or flying off.
    for (int p = 0; p < numofparticles; p++) {
      EXPECT_GT(particles[p].position[1], -0.05f);
      EXPECT_LT(particles[p].position[1], 2.0f);
      for (int k = 0; k < 3; k++) EXPECT_LT(std::fabs(particles[p].velocity[k]), 0.01f);
    }
    float lowest = 1e9f;
    for (int p = 0; p < numofparticles; p++) lowest = std::fmin(lowest, particles[p].position[1]);
    EXPECT_LT(lowest, 0.01f) << "resting on the plane, not hovering";
  }
}

TEST_F(restingbox, samestartgivesthesamestate) {
  auto run = [] {
    physicstest::clearworld();
    buildbox();
    for (int t = 0; t < 600; t++) worldstep();
    return std::vector<particle>(particles, particles + numofparticles);
  };
  for (int sse = 0; sse < 2; sse++) {
    if (sse && !detectsse41()) continue;
    hassse41 = sse;
    std::vector<particle> first = run(), second = run();
    ASSERT_EQ(first.size(), second.size());
    EXPECT_EQ(memcmp(first.data(), second.data(), first.size() * sizeof(particle)), 0);
  }
}
