// Ray casts and sphere contacts against humans and vehicles, the contact bonds made for
// humans and wheels, and the rigid-body helpers.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include "frame/mathlib.h"
#include "levelfixture.h"
#include "physicstest.h"

using namespace qv;

namespace {

// A vehicle built from the object record: a box of eight particles (x -1..1, y 0..1,
// z -2..2) with its six faces as quads facing outwards, and one wheel.
int boxobject(int o) {
  object &ob = objects[o];
  memset(&ob, 0, sizeof ob);
  ob.active = 1;
  ob.driver = -1;
  identitymatrix(ob.rows);
  for (int k = 0; k < 8; k++) {
    float p[3] = {k & 1 ? 1.0f : -1.0f, k & 2 ? 1.0f : 0.0f, k & 4 ? 2.0f : -2.0f};
    float v[3] = {0.5f, 0, float(k)};
    ob.particles[k] = createparticle(0, p, v, 10, o);
    memcpy(ob.facevertices[k].position, p, sizeof p);
    ob.facevertices[k].pointindex = k;
  }
  ob.numofparticles = ob.numoffacevertices = 8;
  // Each face's corners go round it; they are turned where the normal would point in.
  const int faces[6][4] = {{0, 2, 3, 1}, {4, 5, 7, 6}, {0, 4, 6, 2},
                           {1, 3, 7, 5}, {0, 1, 5, 4}, {2, 6, 7, 3}};
  const float centre[3] = {0, 0.5f, 0};
  for (int f = 0; f < 6; f++) {
    objectface &face = ob.faces[f];
    face.kind = 4;
    memcpy(face.corners, faces[f], sizeof faces[f]);
    face.facehealth = 8;
    float n[3], out[3];
    trianglenormal(n, ob.facevertices[face.corners[0]].position, ob.facevertices[face.corners[1]].position,
                   ob.facevertices[face.corners[2]].position);
    vectorsub(out, ob.facevertices[face.corners[0]].position, centre);
    if (dotproduct(n, out) < 0) std::swap(face.corners[1], face.corners[3]);
  }
  ob.numoffaces = 6;
  const float lo[3] = {-1, 0, -2}, hi[3] = {1, 1, 2.7f};  // the wheel sticks out behind
  memcpy(ob.boundsmin, lo, sizeof lo);
  memcpy(ob.boundsmax, hi, sizeof hi);
  ob.numofwheels = 1;
  ob.wheels[0].point[0] = -0.6f;
  ob.wheels[0].point[1] = 0.375f;
  ob.wheels[0].point[2] = 2.3f;
  ob.wheels[0].wheelradius = 0.375f;
  return o;
}

int standinghuman(float x, float z) {
  float p[3] = {x, 1.125f, z}, r[9];
  identitymatrix(r);
  return createhuman(p, r, -1);
}

}  // namespace

class bodyqueries : public physicstest::physicsfixture {};

TEST_F(bodyqueries, araynearthepelvishitsandonebesidetheheadmisses) {
  int h = standinghuman(0, 0);
  const float *pelvis = humans[h].bones[0].position, *head = humans[h].bones[2].position;
  float from[3] = {pelvis[0] + 0.3f, pelvis[1], pelvis[2] - 5}, to[3] = {pelvis[0] + 0.3f, pelvis[1], pelvis[2] + 5};
  ASSERT_EQ(raycasthuman(h, from, to, 0), 1);
  EXPECT_EQ(hitrecord.particles[0], 0);
  EXPECT_NEAR(hitrecord.normal[2], -std::sqrt(1 - 0.3f * 0.3f / (0.375f * 0.375f)), 1e-5f);
  float from2[3] = {head[0] + 0.3f, head[1], head[2] - 5}, to2[3] = {head[0] + 0.3f, head[1], head[2] + 5};
  EXPECT_EQ(raycasthuman(h, from2, to2, 0), 0);
  EXPECT_EQ(hitrecord.fraction, 1);
  // With the bots' extra radius of 0.25 the same ray hits the head.
  ASSERT_EQ(raycasthuman(h, from2, to2, 0.25f), 1);
  EXPECT_EQ(hitrecord.particles[0], 2);
  // A ray starting inside a part does not hit that part.
  float inside[3] = {pelvis[0], pelvis[1], pelvis[2]}, out[3] = {pelvis[0], pelvis[1], pelvis[2] + 5};
  EXPECT_EQ(raycasthuman(h, inside, out, 0), 0);
}

TEST_F(bodyqueries, twopartshitatthesamefractionkeepthelowernumber) {
  int h = standinghuman(0, 0);
  // Both hands side by side at the same depth along the ray.
  humanbone *hands[2] = {&humans[h].bones[5], &humans[h].bones[8]};
  for (humanbone *b : hands) {
    b->position[0] = 10;
    b->position[1] = 0;
    b->position[2] = 0;
  }
  hands[1]->position[1] = 0.0001f;
  float from[3] = {10, 0.00005f, -5}, to[3] = {10, 0.00005f, 5};
  ASSERT_EQ(raycasthuman(h, from, to, 0), 1);
  EXPECT_EQ(hitrecord.particles[0], 5);
}

TEST_F(bodyqueries, vehiclefaceshitfromeithersideuntilbroken) {
  int o = boxobject(3);
  // From inside the cabin out through the top face (face 5, y = 1).
  float from[3] = {0.25f, 0.5f, 0.5f}, to[3] = {0.25f, 1.5f, 0.5f};
  ASSERT_EQ(raycastobject(o, from, to, 0), 1);
  EXPECT_EQ(hitrecord.face, 5);
  EXPECT_FLOAT_EQ(hitrecord.fraction, 0.5f);
  EXPECT_FLOAT_EQ(hitrecord.normal[1], 1) << "the face's own normal from either side";
  EXPECT_NEAR(hitrecord.weights[0] + hitrecord.weights[1] + hitrecord.weights[2], 1, 1e-6f);
  // The hit velocity is the weighted velocity of the triangle's particles.
  float v[3] = {0, 0, 0};
  for (int k = 0; k < 3; k++) vectormultiplyadd(v, v, particles[hitrecord.particles[k]].velocity, hitrecord.weights[k]);
  for (int k = 0; k < 3; k++) EXPECT_FLOAT_EQ(hitrecord.hitvelocity[k], v[k]);
  objects[o].faces[5].facehealth = 0;
  EXPECT_EQ(raycastobject(o, from, to, 0), 0) << "a broken pane lets the ray through";
  // A hit exactly on a face's first corner weighs (1, 0, 0).
  float cfrom[3] = {-1, 0, -3}, cto[3] = {-1, 0, -1};  // face 0's first corner, point 0
  ASSERT_EQ(raycastobject(o, cfrom, cto, 0), 1);
  EXPECT_EQ(hitrecord.face, 0);
  EXPECT_EQ(objects[o].faces[0].corners[0], 0);
  EXPECT_EQ(hitrecord.particles[0], objects[o].particles[0]);
  EXPECT_NEAR(hitrecord.weights[0], 1, 1e-6f);
  EXPECT_NEAR(hitrecord.weights[1], 0, 1e-6f);
  EXPECT_NEAR(hitrecord.weights[2], 0, 1e-6f);
}

// A ray with an end that is not finite hits neither a vehicle face nor a body part; a
// vehicle's faces are still hit by the same rays with far but finite ends.
TEST_F(bodyqueries, raywithanendnotfinitehitsnovehicleandnohuman) {
  int o = boxobject(3);
  int h = standinghuman(0, 5);  // pelvis at (0, 1.125, 5)
  const float inf = std::numeric_limits<float>::infinity(), nan = std::nanf("");
  struct ray {
    const char *name;
    float from[3], to[3];
    int hit;
  };
  const ray rays[] = {
      {"down on to minus infinity", {0.25f, 5, 0.5f}, {0.25f, -inf, 0.5f}, 0},
      {"down on to not a number", {0.25f, 5, 0.5f}, {0.25f, nan, 0.5f}, 0},
      {"from infinitely high", {0.25f, inf, 0.5f}, {0.25f, 0.5f, 0.5f}, 0},
      {"along z on to infinity", {0.25f, 0.5f, -5}, {0.25f, 0.5f, inf}, 0},
      {"down, far but finite", {0.25f, 5, 0.5f}, {0.25f, -1e30f, 0.5f}, 1},
      {"along z, far but finite", {0.25f, 0.5f, -5}, {0.25f, 0.5f, 1e30f}, 1},
  };
  for (const ray &r : rays) {
    EXPECT_EQ(raycastobject(o, r.from, r.to, 1), r.hit) << r.name;
    if (r.hit) continue;
    // The same ray moved onto the human's pelvis.
    float body[2][3];
    for (int k = 0; k < 2; k++) {
      const float *p = k ? r.to : r.from;
      body[k][0] = p[0] - 0.25f;
      body[k][1] = p[1] + 0.625f;
      body[k][2] = p[2] + 4.5f;
    }
    EXPECT_EQ(raycasthuman(h, body[0], body[1], 0), 0) << r.name;
  }
}

TEST_F(bodyqueries, wheelsareonlyhitwhenasked) {
  int o = boxobject(3);
  float from[3] = {-3, 0.375f, 2.3f}, to[3] = {3, 0.375f, 2.3f};
  ASSERT_EQ(raycastobject(o, from, to, 1), 1);
  EXPECT_EQ(hitrecord.face, -1);
  EXPECT_EQ(hitrecord.particles[0], 0);
  EXPECT_NEAR(hitrecord.point[0], -0.975f, 1e-5f);
  hitrecord.fraction = 0.25f;
  float far[3] = {-3, 5, 2.3f}, far2[3] = {3, 6, 2.3f};
  EXPECT_EQ(raycastobject(o, far, far2, 1), 0);
  EXPECT_EQ(hitrecord.fraction, 0.25f) << "the box rejects without touching the record";
  // Without wheels the ray through the wheel goes on and misses the body in front of it.
  EXPECT_EQ(raycastobject(o, from, to, 0), 0);
}

TEST_F(bodyqueries, asphereagainstavehiclefindsthenearestface) {
  int o = boxobject(3);
  float c[3] = {0.2f, 1.1f, 0.3f};
  ASSERT_EQ(collidesphereobject(o, c, 0.25f), 1);
  EXPECT_EQ(hitrecord.face, 5);
  EXPECT_NEAR(hitrecord.distance, 0.1f, 1e-5f);
  EXPECT_FLOAT_EQ(hitrecord.normal[1], 1);
  float p[3] = {0, 0, 0};
  for (int k = 0; k < 3; k++) vectormultiplyadd(p, p, particles[hitrecord.particles[k]].position, hitrecord.weights[k]);
  for (int k = 0; k < 3; k++) EXPECT_NEAR(p[k], hitrecord.point[k], 1e-5f) << "weights rebuild the point";
  float far[3] = {0, 1.3f, 0};
  EXPECT_EQ(collidesphereobject(o, far, 0.25f), 0);
}

TEST_F(bodyqueries, barycentricweights) {
  const float a[3] = {0, 0, 0}, b[3] = {4, 0, 0}, c[3] = {0, 2, 1};
  float w[3];
  barycentric(w, a, a, b, c);
  EXPECT_NEAR(w[0], 1, 1e-6f);
  EXPECT_NEAR(w[1], 0, 1e-6f);
  EXPECT_NEAR(w[2], 0, 1e-6f);
  barycentric(w, c, a, b, c);
  EXPECT_NEAR(w[2], 1, 1e-6f);
  float p[3] = {1, 0.5f, 0.25f};  // 0.5 a + 0.25 b + 0.25 c
  barycentric(w, p, a, b, c);
  EXPECT_NEAR(w[0], 0.5f, 1e-6f);
  EXPECT_NEAR(w[1], 0.25f, 1e-6f);
  EXPECT_NEAR(w[2], 0.25f, 1e-6f);
  // A triangle without area still gives three finite weights.
  barycentric(w, p, a, a, b);
  for (float x : w) EXPECT_FLOAT_EQ(x, 1.0f / 3);
}

TEST_F(bodyqueries, rigidbodyhelpers) {
  int o = boxobject(3);
  // A particle at the centre is left alone by a spin about it; the others turn.
  float centre[3];
  memcpy(centre, particles[objects[o].particles[0]].position, sizeof centre);
  float before[3];
  memcpy(before, particles[objects[o].particles[0]].velocity, sizeof before);
  const float y[3] = {0, 1, 0};
  applyobjectspin(o, centre, y, 0.1f);
  for (int k = 0; k < 3; k++) EXPECT_EQ(particles[objects[o].particles[0]].velocity[k], before[k]);

  // A body turning rigidly about its up axis at rate w: bodyaxisspin reads w back, and the
  // angular velocity about the centre has the sign of r x w.
  const float mid[3] = {0, 0.5f, 0};
  for (int k = 0; k < 8; k++) {
    particle &p = particles[objects[o].particles[k]];
    float r[3], v[3];
    vectorsub(r, p.position, mid);
    crossproduct(v, y, r);  // r x (0, 0.02, 0) / 0.02
    vectorscale(p.velocity, v, 0.02f);
  }
  // The eight corners are places 2, 3, 5, 4, 10, 11, 13, 12 of a body's list.
  object &ob = objects[o];
  int corners[8];
  memcpy(corners, ob.particles, sizeof corners);
  const int places[8] = {2, 3, 5, 4, 10, 11, 13, 12};
  ob.numofparticles = 14;
  for (int k = 0; k < 14; k++) ob.particles[k] = corners[0];
  for (int k = 0; k < 8; k++) ob.particles[places[k]] = corners[k];
  float spin[3];
  bodyaxisspin(spin, o);
  EXPECT_NEAR(spin[0], 0, 1e-6f);
  EXPECT_NEAR(spin[1], 0.02f, 1e-6f);
  EXPECT_NEAR(spin[2], 0, 1e-6f);
}

TEST_F(bodyqueries, humancontactsbetweennearhumansleaveoutthelowerlegs) {
  const struct {
    float apart;
    int touch;
  } cases[] = {{2.25f, 0}, {2.2f, 1}, {0.3f, 1}};
  for (const auto &c : cases) {
    physicstest::clearworld();
    int a = standinghuman(0, 0), b = standinghuman(0, c.apart);
    // Parts closer than 0.375 touch: bring b's hand to a's chest when they stand apart.
    if (c.apart > 1) memcpy(humans[b].bones[8].position, humans[a].bones[1].position, sizeof(float) * 3);
    humans[b].bones[8].position[2] += 0.2f;
    int before = numofbonds;
    humancontacts(b);
    EXPECT_EQ(numofbonds, before) << "only humans after b";
    humancontacts(a);
    int made = numofbonds - before;
    if (!c.touch) {
      EXPECT_EQ(made, 0) << c.apart;
      continue;
    }
    EXPECT_GT(made, 0) << c.apart;
    for (int k = before; k < numofbonds; k++) {
      const bond &d = bonds[k];
      EXPECT_EQ(d.type, bondbodyhuman);
      EXPECT_EQ(d.owners[0], b);
      EXPECT_EQ(d.owners[2], a);
      for (int part : {d.owners[1], d.owners[3]}) EXPECT_TRUE(part != 10 && part != 11 && part != 13 && part != 14);
      EXPECT_EQ(d.mask, 3);
      EXPECT_GT(d.depth, 0);
      EXPECT_NEAR(std::sqrt(dotproduct(d.normal, d.normal)), 1, 1e-5f);
    }
  }
}

TEST_F(bodyqueries, contactmakersstopatafulltable) {
  int a = standinghuman(0, 0);
  standinghuman(0, 0.2f);
  numofbonds = maxbonds - 3;
  humancontacts(a);
  EXPECT_EQ(numofbonds, maxbonds);
  const float p[3] = {0, 0, 0}, offset[3] = {0, 0.375f, 0};
  int pins = humans[a].numofpins;
  EXPECT_EQ(addpointjoint(a, 0, 1, p, offset), -1);
  EXPECT_EQ(humans[a].numofpins, pins) << "no pin entry without its bond";
}

class wheelcontacts : public leveltest::levelfixture {
 protected:
  void SetUp() override {
    leveltest::levelfixture::SetUp();
    physicstest::clearworld();
    landscape.origin[1] = 0;  // flat ground at y = 0
  }
  void TearDown() override {
    physicstest::clearworld();
    leveltest::levelfixture::TearDown();
  }
};

TEST_F(wheelcontacts, awheelonthegroundgripswiththegrassesfrictionunlessflat) {
  int o = boxobject(3);
  objects[o].wheels[0].point[1] = 0.3f;
  wheelcontact(o, 0);
  ASSERT_EQ(numofbonds, 1);
  EXPECT_EQ(bonds[0].type, bondwheellevel);
  EXPECT_NEAR(bonds[0].depth, 0.075f, 1e-5f);
  EXPECT_EQ(bonds[0].friction, 0.9f) << "grass: the landscape names no material";
  EXPECT_NEAR(bonds[0].rolldirection[2], -1, 1e-5f) << "forward is -z";
  objects[o].wheels[0].flat = 1;
  wheelcontact(o, 0);
  EXPECT_EQ(bonds[1].friction, 0.3f);
  objects[o].wheels[0].point[1] = 0.5f;
  wheelcontact(o, 0);
  EXPECT_EQ(numofbonds, 2) << "a wheel above the ground touches nothing";
}

TEST_F(wheelcontacts, arigidwheelbodymakesonecontactateachend) {
  int o = boxobject(3);
  objects[o].numofbodyparts = 1;
  objectbodypart &w = objects[o].bodyparts[0];
  identitymatrix(w.rows);
  w.position[1] = 0.3f;
  w.wheelradius = 0.375f;
  w.width = 0.125f;
  objectbodycontacts(o, 0);
  ASSERT_EQ(numofbonds, 2);
  for (int k = 0; k < 2; k++) {
    EXPECT_EQ(bonds[k].type, bondwheelbody);
    EXPECT_NEAR(bonds[k].depth, 0.075f, 1e-5f);
    EXPECT_NEAR(bonds[k].anchora[0], k == 0 ? -0.125f : 0.125f, 1e-5f);
  }
}
