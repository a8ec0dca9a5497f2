// Wheels and rigid wheel bodies in the solver: the suspension coupling, the level contact
// of a wheel with its rolling term, and the wheel bodies' alignment.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "frame/mathlib.h"
#include "physics/solver.h"
#include "tests/physics/physicstest.h"
#include "vehicles/vehicles.h"

using namespace qv;

namespace {

float length3(const float *v) { return std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]); }

class wheels : public physicstest::physicsfixture {
 protected:
  int o = -1;
  void SetUp() override {
    physicsfixture::SetUp();
    createobjecttypes();
    float p[3] = {0, 5, 0}, r[9];
    identitymatrix(r);
    o = createobject(towncar, p, nullptr, r, 0);
    numofpermanentbonds = numofbonds;
  }
  object &ob() { return objects[o]; }
  objectwheel &wheel(int k) { return ob().wheels[k]; }
  // One coupling pass of the given solver iteration on the working copies.
  void couple(int iteration) {
    if (iteration == 0) copyworking();
    solveriteration = iteration;
    clearbonddeltas();
    bondwheelsim();
  }
  // The solver's own preparation: working velocities and the lists of what it visits.
  void copyworking() { copyin(); }
  float axle(int k, int c) {
    const objectwheel &w = wheel(k);
    const float *a = particles[ob().particles[w.a]].position, *b = particles[ob().particles[w.b]].position;
    return a[c] + (b[c] - a[c]) * w.fraction1;
  }
};

TEST_F(wheels, a_free_wheel_settles_at_its_suspension_rest) {
  // The body held still; the wheel starts off its rest on every axis.
  for (int i = 0; i < numofparticles; i++) particles[i].gravity = 0;
  wheel(0).point[0] += 0.2f;
  wheel(0).point[1] -= 0.3f;
  wheel(0).point[2] += 0.1f;
  for (int tick = 0; tick < 200; tick++) {
    bondsim();
    for (int i = 0; i < numofparticles; i++)
      for (float &v : particles[i].velocity) v = 0;
    vectoradd(wheel(0).point, wheel(0).point, wheel(0).pointvelocity);
  }
  EXPECT_NEAR(wheel(0).point[0], axle(0, 0), 1e-3);
  EXPECT_NEAR(wheel(0).point[1], axle(0, 1) + wheel(0).hubdrop, 1e-3);
  EXPECT_NEAR(wheel(0).point[2], axle(0, 2), 1e-3);
  EXPECT_LT(length3(wheel(0).pointvelocity), 1e-4);
}

TEST_F(wheels, the_horizontal_coupling_stays_across_the_up_axis_and_the_spring_along_it) {
  // Displaced along the up axis only: the change is along it.
  wheel(0).point[1] = axle(0, 1) + wheel(0).hubdrop - 0.2f;
  couple(0);
  const float *v = wheel(0).pointvelocity;
  EXPECT_GT(v[1], 0);
  EXPECT_EQ(v[0], 0);
  EXPECT_EQ(v[2], 0);
  // Displaced across it only: the change is across it.
  wheel(1).point[0] = axle(1, 0) + 0.2f;
  wheel(1).point[1] = axle(1, 1) + wheel(1).hubdrop;
  for (float &c : wheel(1).pointvelocity) c = 0;
  couple(0);
  EXPECT_LT(wheel(1).pointvelocity[0], 0);
  EXPECT_NEAR(wheel(1).pointvelocity[1], 0, 1e-7);
  // The axle takes the opposite share: momentum is kept.
  float wheelmomentum = wheel(1).pointvelocity[0] * wheel(1).wheelmass;
  float axlemomentum = 0;
  for (int k : {wheel(1).a, wheel(1).b}) {
    int p = ob().particles[k];
    axlemomentum += particleworks[p].delta[0] * particles[p].mass;
  }
  EXPECT_NEAR(wheelmomentum + axlemomentum, 0, 1e-4);
}

TEST_F(wheels, the_suspension_error_is_taken_in_iteration_0_only) {
  wheel(2).point[1] -= 0.25f;
  couple(0);
  float e = wheel(2).suspensionerror[1];
  wheel(2).point[1] += 0.25f;
  couple(1);
  EXPECT_EQ(wheel(2).suspensionerror[1], e);
  couple(0);
  EXPECT_NE(wheel(2).suspensionerror[1], e);
}

// A type-5 contact of wheel 2 made by hand: the ground under it, rolling along -z.
class wheelcontactsolve : public wheels {
 protected:
  int b = -1;
  void SetUp() override {
    wheels::SetUp();
    b = appendbond();
    bond &d = bonds[b];
    d.type = bondwheellevel;
    d.owners[0] = o;
    d.owners[1] = 2;
    d.normal[1] = 1;
    d.depth = 0;
    d.stiffness = 0.0625f;
    d.strength = 0.25f;
    d.friction = 1.2f;
    d.rolldirection[2] = -1;
  }
};

TEST_F(wheelcontactsolve, a_wheel_at_rest_gets_no_rolling_term) {
  wheel(2).velocitysnapshot[1] = -0.01f;  // sinking
  solvewheellevel(b);
  EXPECT_NEAR(wheel(2).pointvelocity[1], 0.0025f, 1e-7);
  EXPECT_EQ(wheel(2).pointvelocity[2], 0);
  EXPECT_EQ(wheel(2).torque, 0);
}

TEST_F(wheelcontactsolve, a_spinning_wheel_pushes_along_its_rolling_direction_and_gains_torque_against_its_spin) {
  wheel(2).spin = 0.2f;
  wheel(2).velocitysnapshot[1] = -0.01f;
  solvewheellevel(b);
  EXPECT_LT(wheel(2).pointvelocity[2], 0) << "drives forward (-z)";
  EXPECT_LT(wheel(2).torque, 0) << "the ground's reaction opposes the spin";
  EXPECT_GT(wheel(2).skid, -1);
  // A contact that would pull the wheel into the ground does nothing.
  objectwheel before = wheel(3);
  bonds[b].owners[1] = 3;
  wheel(3).velocitysnapshot[1] = 0.5f;
  solvewheellevel(b);
  EXPECT_EQ(wheel(3).pointvelocity[1], before.pointvelocity[1]);
  EXPECT_EQ(wheel(3).torque, before.torque);
}

TEST_F(wheelcontactsolve, grip_is_limited_by_friction_and_the_excess_is_skid) {
  wheel(2).spin = 2;
  wheel(2).velocitysnapshot[1] = -0.01f;
  solvewheellevel(b);
  float along = -wheel(2).pointvelocity[2], normal = wheel(2).pointvelocity[1];
  EXPECT_NEAR(along, 1.2f * normal, 1e-5);
  EXPECT_GT(wheel(2).skid, 0);
}

TEST_F(wheels, front_wheel_bodies_align_with_the_steering) {
  float p[3] = {20, 5, 0}, r[9];
  identitymatrix(r);
  int t = createobject(towncar2, p, nullptr, r, 0);
  ASSERT_GE(t, 0);
  objects[t].wheels[0].steer = 0.3f;
  objects[t].wheels[1].steer = 0.3f;
  copyworking();
  solveriteration = 0;
  for (int k = 0; k < 4; k++)
    for (float &c : objects[t].bodyparts[k].angulardelta) c = 0;
  bondwheelsim();
  // Front bodies are turned towards the steered axle (about +y for a positive angle);
  // the rear ones are aligned already.
  EXPECT_GT(objects[t].bodyparts[0].angulardelta[1], 0);
  EXPECT_GT(objects[t].bodyparts[1].angulardelta[1], 0);
  EXPECT_NEAR(objects[t].bodyparts[2].angulardelta[1], 0, 1e-7);
}

}  // namespace
