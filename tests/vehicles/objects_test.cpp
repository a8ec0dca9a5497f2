// Creating, damaging, ageing and removing objects.
#include <cstring>

#include "tests/vehicles/vehiclefixture.h"
#include "world/itemtypes.h"

using namespace qv;
using namespace vehicletest;

namespace {

using objects_test = vehiclefixture;

// Tests of creating, damaging, ageing and deleting objects and of reading an object's seat and
// sound data. createobject and place fill a free slot of the objects table from the object type's
// points, bonds, faces, wheels, seats and body parts, and a creation fails whole when the table,
// particles or bonds lack room. damageobject, ageobjects and deleteobject change health, despawn
// counters and liveness, and the tests check them through the recorded update events. Deleting an
// object also frees its seats' humans and the Keys bound to it. The tests also read back
// seatzerohuman and readvehiclesound.
TEST_F(objects_test, a_new_object_copies_its_type) {
  float v[3] = {0.25f, 0, 0};
  float p[3] = {10, 2, -4}, r[9];
  identitymatrix(r);
  int o = createobject(limo, p, v, r, 7);
  // In the empty table the first object takes index 0.
  ASSERT_EQ(o, 0);
  const object &ob = objects[o];
  const objecttype &ty = objecttypes[limo];
  EXPECT_EQ(ob.active, 1);
  EXPECT_EQ(ob.kind, objectcar);
  EXPECT_EQ(ob.health, 100);
  EXPECT_EQ(ob.colour, 7);
  EXPECT_EQ(ob.despawn, neverdespawn);
  EXPECT_EQ(ob.driver, -1);
  EXPECT_EQ(ob.power, 213);
  EXPECT_EQ(ob.numofparticles, ty.numofpoints);
  EXPECT_EQ(numofparticles, ty.numofpoints);
  EXPECT_EQ(numofbonds, ty.numofbonds);
  float mass = 0;
  for (int k = 0; k < ob.numofparticles; k++) {
    const particle &q = particles[ob.particles[k]];
    mass += q.mass;
    // Each particle sits at the given position plus its type point's offset and starts with the
    // given velocity.
    EXPECT_EQ(q.position[0], p[0] + ty.points[k].x);
    EXPECT_EQ(q.velocity[0], 0.25f);
  }
  EXPECT_NEAR(mass, 1500, 0.01);
  ASSERT_EQ(ob.numoffaces, 22);
  for (int f = 0; f < ob.numoffaces; f++) EXPECT_EQ(ob.faces[f].facehealth, 8);
  EXPECT_EQ(ob.faces[14].strength, 6);
  EXPECT_EQ(ob.faces[14].glass, 1);
  ASSERT_EQ(ob.numofwheels, 4);
  for (int w = 0; w < 4; w++) {
    const objectwheel &wh = ob.wheels[w];
    EXPECT_EQ(wh.wheelhealth, 8);
    const float *a = particles[ob.particles[wh.a]].position, *b = particles[ob.particles[wh.b]].position;
    // Each wheel point lies between particles a and b, at fraction1 along the line.
    EXPECT_FLOAT_EQ(wh.point[2], a[2] + (b[2] - a[2]) * wh.fraction1);
  }
  EXPECT_EQ(ob.numofseats, 4);
  EXPECT_EQ(ob.seats[0].x, -0.375f);
  EXPECT_EQ(ob.seats[0].human, -1);
  EXPECT_EQ(ob.driven[0], 2);
  EXPECT_EQ(ob.driven[1], 3);
  for (int l : ob.links) EXPECT_EQ(l, -1);
  EXPECT_EQ(creations, std::vector<int>{0});
}

TEST_F(objects_test, town_car_2_has_wheel_bodies_instead_of_wheels) {
  int o = place(towncar2, 0, 2, 0);
  const object &ob = objects[o];
  EXPECT_EQ(ob.numofwheels, 0);
  ASSERT_EQ(ob.numofbodyparts, 4);
  for (int k = 0; k < 4; k++) {
    const objectbodypart &b = ob.bodyparts[k];
    EXPECT_EQ(b.width, 0.125f);
    // For these wheel bodies 0.375² / 2 = 0.0703125.
    EXPECT_FLOAT_EQ(b.inertia[0], 0.375f * 0.375f / 2);
    for (const objectbodyanchor &an : b.anchors) {
      float sum = an.weights[0] + an.weights[1] + an.weights[2] + an.weights[3];
      EXPECT_FLOAT_EQ(sum, 1);
    }
    // Even-indexed and odd-indexed bodies have mirrored lateral offsets.
    EXPECT_EQ(b.anchors[0].lateral, k % 2 == 0 ? -0.125f : 0.125f);
    EXPECT_EQ(b.anchors[1].lateral, k % 2 == 0 ? 0.125f : -0.125f);
    EXPECT_EQ(b.anchors[0].weights[2], 0) << "the first anchor holds the wheel's own axle only";
  }
}

TEST_F(objects_test, a_full_table_creates_nothing) {
  // With every slot active, creation returns -1. Freeing slot 700 makes it the one found.
  for (int i = 0; i < maxobjects; i++) objects[i].active = 1;
  EXPECT_EQ(place(towncar, 0, 2, 0), -1);
  objects[700].active = 0;
  EXPECT_EQ(findfreeobject(), 700);
  // No room for every particle, or for every bond: nothing is made at all.
  numofparticles = maxparticles - 19;
  EXPECT_EQ(place(towncar, 0, 2, 0), -1);
  // A failed creation leaves counts, the slot and the creations list unchanged.
  EXPECT_EQ(numofparticles, maxparticles - 19);
  EXPECT_EQ(objects[700].active, 0);
  numofparticles = 0;
  numofbonds = maxbonds - 93;
  EXPECT_EQ(place(towncar, 0, 2, 0), -1);
  EXPECT_EQ(numofparticles, 0);
  EXPECT_EQ(numofbonds, maxbonds - 93);
  EXPECT_TRUE(creations.empty());
  // The town car needs exactly 94 bonds: maxbonds - 93 fails and maxbonds - 94 fits.
  numofbonds = maxbonds - 94;
  EXPECT_EQ(place(towncar, 0, 2, 0), 700) << "exactly enough room";
  // Type indices outside 0 to maxobjecttypes - 1 create nothing.
  EXPECT_EQ(place(-1, 0, 2, 0), -1);
  EXPECT_EQ(place(maxobjecttypes, 0, 2, 0), -1);
}

TEST_F(objects_test, deleting_frees_the_body_and_unseats_its_people) {
  int a = place(towncar, 0, 2, 0);
  int b = place(van, 10, 2, 0);
  // Human 3 drives a, human 4 sits in a's seat 2, and human 5 rides in b.
  seatdriver(a, 3);
  humans[4].active = 1;
  humans[4].object = a;
  humans[4].seat = 2;
  humans[5].active = 1;
  humans[5].object = b;
  deleteobject(a);
  EXPECT_EQ(objects[a].active, 0);
  // Every particle of the deleted body has life 0.
  for (int k = 0; k < objects[a].numofparticles; k++) EXPECT_EQ(particles[objects[a].particles[k]].life, 0);
  EXPECT_EQ(humans[3].object, -1);
  EXPECT_EQ(humans[4].object, -1);
  EXPECT_EQ(humans[5].object, b);
  EXPECT_EQ(objects[a].seats[0].human, -1);
  ASSERT_EQ(updates.size(), 1u);
  EXPECT_EQ(updates[0].object, a);
  EXPECT_EQ(updates[0].subkind, 3);
  // Out-of-range indices and an already inactive object are ignored and write no further update.
  deleteobject(-1);
  deleteobject(maxobjects);
  deleteobject(a);
  EXPECT_EQ(updates.size(), 1u);
  // After ageing, the particle count is the van's alone, because the dead car's particles are
  // gone.
  ageparticles();
  EXPECT_EQ(numofparticles, objecttypes[van].numofpoints);
  EXPECT_EQ(objects[b].numofparticles, objecttypes[van].numofpoints);
}

// Object indices are reused: a Key of a deleted car must not hold the next car made at
// its index.
TEST_F(objects_test, a_deleted_car_lets_go_of_its_keys) {
  // The items table is cleared before and after, so the cases meet no stray items.
  memset(items, 0, sizeof items);
  int a = place(towncar, 0, 2, 0);
  int b = place(van, 10, 2, 0);
  struct {
    int active, type, keyobject, after;
  } cases[] = {
      {1, itemkey, a, -1},        // a Key of the deleted car
      {1, itemkey, b, b},         // a Key of another car
      {1, itemcellphone, a, a},   // not a Key
      {1, itemkey, -1, -1},       // a Key bound to no car
  };
  for (size_t i = 0; i < std::size(cases); i++) {
    items[i].active = cases[i].active;
    items[i].type = cases[i].type;
    items[i].keyobject = cases[i].keyobject;
  }
  deleteobject(a);
  EXPECT_EQ(place(limo, 0, 2, 0), a) << "the index is reused";
  // Only the Key bound to the deleted index is set to -1.
  for (size_t i = 0; i < std::size(cases); i++) EXPECT_EQ(items[i].keyobject, cases[i].after) << "item " << i;
  memset(items, 0, sizeof items);
}

TEST_F(objects_test, wrecking_kicks_the_rear_corners_once) {
  int o = place(towncar, 0, 2, 0);
  // Health 3 minus 5 gives -2, a wreck, with update subkind 2. Only particles 6 and 7 get an
  // upward kick, between about 0.0204 and 1.317.
  objects[o].health = 3;
  damageobject(o, 5);
  EXPECT_EQ(objects[o].health, -2);
  ASSERT_EQ(updates.size(), 1u);
  EXPECT_EQ(updates[0].subkind, 2);
  const object &ob = objects[o];
  for (int k = 0; k < ob.numofparticles; k++) {
    float up = particles[ob.particles[k]].velocity[1];
    if (k == 6 || k == 7) {
      EXPECT_GE(up, 0.125f * 9.8f / 60);
      EXPECT_LE(up, (127.0f / 16 + 0.125f) * 9.8f / 60);
    } else {
      EXPECT_EQ(up, 0);
    }
  }
  // Damaging a wreck again changes nothing and writes nothing.
  damageobject(o, 5);
  EXPECT_EQ(objects[o].health, -2);
  EXPECT_EQ(updates.size(), 1u);
  // Above 0 nothing is written.
  int p = place(towncar, 10, 2, 0);
  // 100 - 99 leaves health 1, so the car is not wrecked.
  damageobject(p, 99);
  EXPECT_EQ(objects[p].health, 1);
  EXPECT_EQ(updates.size(), 1u);
}

TEST_F(objects_test, the_train_carriage_takes_no_damage) {
  int o = place(traincarriage, 0, 2, 0);
  damageobject(o, 500);
  EXPECT_EQ(objects[o].health, 100);
  EXPECT_TRUE(updates.empty());
}

TEST_F(objects_test, ageing_counts_down_all_but_never) {
  int keep = place(towncar, 0, 2, 0);
  int go = place(metro, 10, 2, 0);
  // Despawn counts down one per ageobjects call, and the object is removed when it reaches zero.
  // neverdespawn is not counted.
  objects[go].despawn = 2;
  ageobjects();
  EXPECT_EQ(objects[go].despawn, 1);
  EXPECT_EQ(objects[keep].despawn, neverdespawn);
  ageobjects();
  EXPECT_EQ(objects[go].active, 0);
  EXPECT_EQ(objects[keep].active, 1);
}

TEST_F(objects_test, seat_zero_is_read_from_the_seat) {
  int o = place(towncar, 0, 2, 0);
  // The human must still be active and still record seat 0 for the seat record to count.
  EXPECT_EQ(seatzerohuman(o), -1);
  seatdriver(o, 9);
  EXPECT_EQ(seatzerohuman(o), 9);
  humans[9].seat = 1;  // moved to another seat: the seat record is stale
  EXPECT_EQ(seatzerohuman(o), -1);
  humans[9].seat = 0;
  humans[9].active = 0;
  EXPECT_EQ(seatzerohuman(o), -1);
  EXPECT_EQ(seatzerohuman(-1), -1);
}

TEST_F(objects_test, sound_view_of_an_object) {
  int car = place(towncar, 0, 2, 0);
  int heli = place(helicopter, 20, 2, 0);
  objects[car].rpm = 3000;
  objects[car].wheels[2].skid = 0.5f;
  vehiclesound s;
  // Kind 0 is a car and kind 1 the helicopter. The fields come from rpm and wheel skid. An empty
  // slot such as 5, or index -1, returns 0.
  ASSERT_EQ(readvehiclesound(car, &s), 1);
  EXPECT_EQ(s.kind, 0);
  EXPECT_EQ(s.enginespeed, 3000);
  EXPECT_EQ(s.skid[2], 0.5f);
  ASSERT_EQ(readvehiclesound(heli, &s), 1);
  EXPECT_EQ(s.kind, 1);
  EXPECT_EQ(s.skid[0], 0);
  EXPECT_EQ(readvehiclesound(5, &s), 0);
  EXPECT_EQ(readvehiclesound(-1, &s), 0);
}

}  // namespace
