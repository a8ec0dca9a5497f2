// The object step: the frame from the hull, impacts and crash sounds, falling out of the
// world, contacts with the level and between objects, and the sphere query on faces.
#include "tests/vehicles/vehiclefixture.h"
#include "vehicles/vehiclelocal.h"

using namespace qv;
using namespace vehicletest;

namespace {

using objectstep = vehiclefixture;

// Adds the same velocity to every particle of the object, so the body changes speed as a whole
// with no spin. The impact and drag tests use it to give the body a sudden change before the next
// objectbody call.
void addvelocity(int o, float x, float y, float z) {
  const object &ob = objects[o];
  for (int k = 0; k < ob.numofparticles; k++) {
    float *v = particles[ob.particles[k]].velocity;
    v[0] += x;
    v[1] += y;
    v[2] += z;
  }
}

// Counts the bonds of the given type that lie from numofpermanentbonds up to numofbonds and whose
// first particle belongs to the object. The tests set numofpermanentbonds to numofbonds just
// before objectsim, so only bonds made by that call are counted. A contact that names the object
// only as its second particle is not counted.
int contactsof(int o, int type) {
  int n = 0;
  const object &ob = objects[o];
  for (int b = numofpermanentbonds; b < numofbonds; b++) {
    if (bonds[b].type != type) continue;
    for (int k = 0; k < ob.numofparticles; k++) n += bonds[b].particles[0] == ob.particles[k];
  }
  return n;
}

TEST_F(objectstep, frame_and_centre_from_the_hull) {
  float p[3] = {5, 3, 7}, r[9];
  identitymatrix(r);
  float up[3] = {0, 1, 0};
  // A turn of 0.5 rad about the up axis makes the expected rows differ from identity, so a frame
  // left as identity would fail the row check.
  rotatematrixaroundaxis(r, up, 0.5f);
  int o = createobject(van, p, nullptr, r, 0);
  objectbody(o);
  const object &ob = objects[o];
  for (int k = 0; k < 9; k++) EXPECT_NEAR(ob.rows[k], r[k], 1e-5) << k;
  float mean[3] = {0, 0, 0};
  for (int k = 0; k < ob.numofparticles; k++)
    for (int c = 0; c < 3; c++) mean[c] += particles[ob.particles[k]].position[c] / ob.numofparticles;
  for (int c = 0; c < 3; c++) EXPECT_NEAR(ob.position[c], mean[c], 1e-5);
  // The bounds hold every particle and every wheel.
  for (int w = 0; w < ob.numofwheels; w++)
    EXPECT_LE(ob.boundsmin[1], ob.wheels[w].point[1] - ob.wheels[w].wheelradius);
}

TEST_F(objectstep, face_vertices_follow_particles_and_derived_points) {
  int o = place(traincarriage, 0, 2, 0);
  objectbody(o);
  const object &ob = objects[o];
  ASSERT_EQ(ob.numoffacevertices, 24);
  // Vertex 3 comes straight from the object's particle 3: same index, same position.
  EXPECT_EQ(ob.facevertices[3].pointindex, 3);
  EXPECT_EQ(ob.facevertices[3].position[0], particles[ob.particles[3]].position[0]);
  EXPECT_EQ(ob.facevertices[12].pointindex, 6) << "a derived point carries its first index";
  // The carriage is placed at z 0, so this derived point should sit at the door target z of -5.25,
  // the same value the type test checks in the rest shape.
  EXPECT_NEAR(ob.facevertices[12].position[2], -5.25f, 1e-4);
}

TEST_F(objectstep, impact_damage_and_crash_sounds) {
  int o = place(towncar, 0, 20, 0);
  // Two calls at rest before any push; health stays 100 and no sound plays, so settling alone is
  // not taken as an impact.
  objectbody(o);
  objectbody(o);
  EXPECT_EQ(objects[o].health, 100) << "at rest: no impact";
  EXPECT_EQ(objects[o].crashlevel, 0);
  EXPECT_TRUE(sounds.empty());
  // A 0.1 sideways change costs 16 health and raises crashlevel to 0.75, with no sound yet.
  addvelocity(o, 0.1f, 0, 0);
  objectbody(o);
  EXPECT_EQ(objects[o].health, 84) << "0.1 x 60 + 10";
  EXPECT_FLOAT_EQ(objects[o].crashlevel, 0.75f);
  EXPECT_TRUE(sounds.empty());
  // The level is set to 1.3 before an equal and opposite push, so a sound plays at a gain near
  // 1.025 and a remainder of 0.05 is kept.
  objects[o].crashlevel = 1.3f;
  addvelocity(o, -0.1f, 0, 0);
  objectbody(o);
  ASSERT_EQ(sounds.size(), 1u);
  EXPECT_EQ(sounds[0].sound, vehiclesounds.crash);
  EXPECT_NEAR(sounds[0].gain, 1.025f, 1e-3);
  EXPECT_NEAR(objects[o].crashlevel, 0.05f, 1e-3) << "the remainder is kept";
  // A quiet tick ends the crash: no last sound from a small remainder...
  objectbody(o);
  EXPECT_EQ(sounds.size(), 1u);
  EXPECT_EQ(objects[o].crashlevel, 0);
  // ...but one from a level above 0.5.
  objects[o].crashlevel = 0.75f;
  objectbody(o);
  ASSERT_EQ(sounds.size(), 2u);
  // The expected gain is half the level that was left: 0.75 gives 0.375.
  EXPECT_FLOAT_EQ(sounds[1].gain, 0.375f);
}

TEST_F(objectstep, bogies_take_no_impact) {
  int o = place(trainbogie, 0, 20, 0);
  objectbody(o);
  // The push here is ten times the one that cost the car 16 health, yet the bogie's health and
  // crashlevel do not move.
  addvelocity(o, 1, 0, 0);
  objectbody(o);
  EXPECT_EQ(objects[o].health, 100);
  EXPECT_EQ(objects[o].crashlevel, 0);
}

TEST_F(objectstep, air_drag_along_the_axes) {
  int o = place(towncar, 0, 20, 0);
  objectbody(o);
  addvelocity(o, 0, 0, -1);
  objectbody(o);
  const float *v = particles[objects[o].particles[0]].velocity;
  // After a push of -1 along z, one step leaves the z velocity less negative by 0.375/1000.
  EXPECT_NEAR(v[2], -1 + 0.375f / 1000, 1e-5);
  int h = place(helicopter, 30, 20, 0);
  objectbody(h);
  addvelocity(h, 0, 0, -1);
  objectbody(h);
  EXPECT_EQ(particles[objects[h].particles[0]].velocity[2], -1) << "the helicopter has its own drag";
}

TEST_F(objectstep, an_object_below_the_world_is_gone_in_the_same_step) {
  // Placed at y -40, the car is deactivated by the same step() call. The metro at y 5 stays
  // active, and the last update has subkind 3.
  int o = place(towncar, 0, -40, 0);
  int keep = place(metro, 0, 5, 0);
  step();
  EXPECT_EQ(objects[o].active, 0);
  EXPECT_EQ(objects[keep].active, 1);
  ASSERT_FALSE(updates.empty());
  EXPECT_EQ(updates.back().subkind, 3);
}

TEST_F(objectstep, particles_in_the_ground_get_level_contacts) {
  int o = place(towncar, 0, 0.3f, 0);  // the lower corners at -0.1375
  // Everything made so far counts as permanent, so the counts below see only the contacts this
  // objectsim makes.
  numofpermanentbonds = numofbonds;
  objectsim();
  EXPECT_EQ(contactsof(o, bondparticlelevel), 8) << "the eight lower corners";
  for (int b = numofpermanentbonds; b < numofbonds; b++) {
    if (bonds[b].type != bondparticlelevel) continue;
    // Each ground contact points straight up, has a depth in (0, 0.25] and friction 0.6.
    EXPECT_NEAR(bonds[b].normal[1], 1, 1e-5);
    EXPECT_GT(bonds[b].depth, 0);
    EXPECT_LE(bonds[b].depth, 0.25f);
    EXPECT_EQ(bonds[b].friction, 0.6f);
  }
  int wheelcontacts = 0;
  for (int b = numofpermanentbonds; b < numofbonds; b++) wheelcontacts += bonds[b].type == bondwheellevel;
  // Four wheel contacts: one for each of the town car's four wheels in the type catalogue.
  EXPECT_EQ(wheelcontacts, 4);
}

TEST_F(objectstep, a_blade_tip_in_the_ground_wrecks_the_helicopter) {
  float p[3] = {0, 1, 0}, r[9];
  identitymatrix(r);
  float axis[3] = {0, 0, 1};
  rotatematrixaroundaxis(r, axis, 0.8f);  // rolled: one tip digs in
  int o = createobject(helicopter, p, nullptr, r, 0);
  float lowest = 1;
  // Particles 21 to 24 belong to the range 20 and above whose bonds the type test gives the rotor
  // kind. The test needs one of them below ground before the step, and one objectsim then takes
  // health to 0 or below.
  for (int t = 21; t <= 24; t++) lowest = std::min(lowest, particles[objects[o].particles[t]].position[1]);
  ASSERT_LT(lowest, 0);
  numofpermanentbonds = numofbonds;
  objectsim();
  EXPECT_LE(objects[o].health, 0);
}

TEST_F(objectstep, truck_is_not_tested_against_its_trailer_but_the_trailer_is) {
  int t = place(truck, 0, 3, 0);
  int l = place(trailer, 0, 3, 2);
  numofpermanentbonds = numofbonds;
  objectsim();
  // The trailer is placed 2 along z from the truck. The truck gets no particle-triangle contacts
  // from it, while the trailer does get them.
  EXPECT_EQ(contactsof(t, bondparticletriangle), 0);
  EXPECT_GT(contactsof(l, bondparticletriangle), 0);
  // Two cars in each other push both ways.
  int a = place(towncar, 40, 3, 0), b = place(towncar, 41.5f, 3, 0);
  // Clearing every bond and deactivating all objects but a and b leaves objectsim only the two
  // cars, which overlap with 1.5 between them in x.
  numofbonds = numofpermanentbonds = 0;
  for (int i = 0; i < maxobjects; i++)
    if (i != a && i != b) objects[i].active = 0;
  numofpermanentbonds = numofbonds;
  objectsim();
  EXPECT_GT(contactsof(a, bondparticletriangle), 0);
  EXPECT_GT(contactsof(b, bondparticletriangle), 0);
  for (int k = numofpermanentbonds; k < numofbonds; k++) {
    if (bonds[k].type != bondparticletriangle) continue;
    // Contacts between objects carry friction 0.4, against 0.6 for ground contacts.
    EXPECT_EQ(bonds[k].friction, 0.4f);
  }
}

TEST_F(objectstep, sphere_query_on_faces_and_the_open_door) {
  int o = place(traincarriage, 0, 2, 0);
  objectbody(o);
  // Just outside the middle of the door, on the left side.
  const float door[3] = {-1.125f - 0.2f, 2 + 1.3f, -4.5f};
  ASSERT_EQ(collidesphereobject(o, door, 0.3f), 1);
  // Face 10 is the carriage's door face in the type catalogue. The hit also gives three weights
  // that sum to 1.
  EXPECT_EQ(hitrecord.face, 10);
  EXPECT_LT(hitrecord.distance, 0.3f);
  float w = hitrecord.weights[0] + hitrecord.weights[1] + hitrecord.weights[2];
  EXPECT_NEAR(w, 1, 1e-4);
  // Health 0 on face 10 is the state the station stop gives the open door.
  objects[o].faces[10].facehealth = 0;
  ASSERT_TRUE(collidesphereobject(o, door, 0.3f) == 0 || hitrecord.face != 10) << "an open door lets people in";
  const float far[3] = {50, 50, 50};
  // The distance is preset to 1 so the test can see whether the query writes anything.
  hitrecord.distance = 1;
  EXPECT_EQ(collidesphereobject(o, far, 0.3f), 0);
  EXPECT_EQ(hitrecord.distance, 1) << "outside the bounds nothing is written";
}

}  // namespace
