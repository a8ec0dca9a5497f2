// The particle and bond tables: creation and its refusals, removal with the repair of
// every index, ageing and the free flight of particles.
#include <functional>
#include <string>
#include <vector>

#include "physicstest.h"

using namespace qv;
using physicstest::physicsfixture;

namespace {

// Counts how often bond b appears in the particle's bond links; expectconsistent wants exactly 1,
// so 0 means a missing link and 2 a duplicate.
int lists(const particle &p, int b) {
  int n = 0;
  for (int k = 0; k < p.numofbondlinks; k++) n += p.bondlinks[k] == b;
  return n;
}

// The same count over an object's owned bonds, used to check that ownership follows a bond when
// its index changes.
int lists(const object &o, int b) {
  int n = 0;
  for (int k = 0; k < o.numofbonds; k++) n += o.bonds[k] == b;
  return n;
}

// Every permanent bond and every particle agree about who names whom.
void expectconsistent() {
  // Checks both directions. Each bond's particle refs must be in range and list the bond once, and
  // each owner must list it once. An ASSERT failure here returns only from this helper, not from
  // the calling test.
  for (int b = 0; b < numofbonds; b++) {
    const bond &d = bonds[b];
    for (int k = 0; k < d.numofparticlerefs; k++) {
      ASSERT_GE(d.particles[k], 0);
      ASSERT_LT(d.particles[k], numofparticles);
      EXPECT_EQ(lists(particles[d.particles[k]], b), 1) << "bond " << b << " ref " << k;
    }
    for (int k = 0; k < d.numofowners; k++) EXPECT_EQ(lists(objects[d.owners[k]], b), 1);
  }
  // The reverse check: every bond a particle lists must be in range and name that particle in slot
  // 0 or 1, so a link left pointing at an index that another bond has since taken fails here.
  for (int p = 0; p < numofparticles; p++) {
    const particle &q = particles[p];
    for (int k = 0; k < q.numofbondlinks; k++) {
      int b = q.bondlinks[k];
      ASSERT_GE(b, 0);
      ASSERT_LT(b, numofbonds);
      EXPECT_TRUE(bonds[b].particles[0] == p || bonds[b].particles[1] == p);
    }
  }
}

}  // namespace

// An empty fixture; every test gets the world setup and teardown of physicsfixture.
class tables : public physicsfixture {};

TEST_F(tables, createparticlesetsfieldsandrefuseswhenfull) {
  float pos[3] = {1, 2, 3}, vel[3] = {0.5f, 0, -0.5f};
  int p = createparticle(7, pos, vel, 2.5f, 4);
  ASSERT_EQ(p, 0);
  const particle &q = particles[p];
  EXPECT_EQ(q.owner, 7);
  // 65536 is the life that the ageing test later shows is never counted down.
  EXPECT_EQ(q.life, 65536);
  EXPECT_EQ(q.mass, 2.5f);
  // Exact float comparison, so gravity must be this bit pattern, not just close to it.
  EXPECT_EQ(q.gravity, 0.0027222224f);
  for (int k = 0; k < 3; k++) {
    EXPECT_EQ(q.position[k], pos[k]);
    EXPECT_EQ(q.oldposition[k], pos[k]);
    EXPECT_EQ(q.velocity[k], vel[k]);
  }
  // An object argument of 4 becomes the single object link; the second call passes -1 and gets no
  // link, and a null velocity gives zero velocity.
  EXPECT_EQ(q.numofobjectlinks, 1);
  EXPECT_EQ(q.objectlinks[0], 4);
  EXPECT_EQ(q.numofbondlinks, 0);

  int r = createparticle(0, pos, nullptr, 1, -1);
  EXPECT_EQ(r, 1);
  EXPECT_EQ(particles[r].numofobjectlinks, 0);
  for (float v : particles[r].velocity) EXPECT_EQ(v, 0.0f);

  // Setting the count to maxparticles fills the table without creating records; the refusal must
  // return -1 and leave the count alone.
  numofparticles = maxparticles;
  EXPECT_EQ(createparticle(0, pos, nullptr, 1, -1), -1);
  EXPECT_EQ(numofparticles, maxparticles);
}

TEST_F(tables, createbondmakesadistancebond) {
  // The two particles are sqrt(3*3 + 4*4) = 5 apart, which is the depth checked below; the last
  // createbond argument, also 5, is the owning object.
  int a = particleat(0, 0, 0), b = particleat(3, 4, 0);
  int n = createbond(2, a, b, 5);
  ASSERT_EQ(n, 0);
  const bond &d = bonds[n];
  EXPECT_EQ(d.type, 0);
  EXPECT_EQ(d.subkind, 2);
  EXPECT_EQ(d.life, 65536);
  EXPECT_EQ(d.mask, 3);
  EXPECT_EQ(d.numofparticlerefs, 2);
  EXPECT_EQ(d.particles[0], a);
  EXPECT_EQ(d.particles[1], b);
  EXPECT_EQ(d.depth, 5.0f);
  EXPECT_EQ(d.stiffness, 0.25f);
  EXPECT_EQ(d.strength, 0.25f);
  EXPECT_EQ(d.numofowners, 1);
  EXPECT_EQ(d.owners[0], 5);
  EXPECT_EQ(lists(objects[5], n), 1);
  EXPECT_EQ(lists(particles[a], n), 1);
  EXPECT_EQ(lists(particles[b], n), 1);

  int c = particleat(0, 1, 0);
  // An owner of -1 gives a bond with no owner, so object 5 still holds only the first bond.
  int m = createbond(1, a, c, -1);
  ASSERT_EQ(m, 1);
  EXPECT_EQ(bonds[m].mask, 0) << "subkind 1 is solved in every iteration";
  EXPECT_EQ(bonds[m].numofowners, 0);
  EXPECT_EQ(objects[5].numofbonds, 1);
}

// Each case rebuilds four particles with bond 0-1, runs its setup, and then expects createbond to
// return -1 and change no count it touches.
TEST_F(tables, createbondrefusals) {
  struct refusal {
    const char *name;
    std::function<void()> setup;
    int a, b, object;
  };
  // Particles 0 to 3 exist; 0-1 is bonded; particle 2 carries 31 bonds and object 9
  // owns 127 when a case asks for it.
  auto fillparticle2 = [] {
    // Bonds particle 2 to 31 new particles, so each case that uses this asks for a 32nd bond on
    // it.
    for (int k = 0; k < 31; k++) {
      float p[3] = {float(k), 5, 0};
      int q = createparticle(0, p, nullptr, 1, -1);
      ASSERT_GE(createbond(0, 2, q, -1), 0);
    }
  };
  auto fillobject9 = [] {
    // 20 particles give 20*19/2 = 190 pairs, more than the 127 needed; counting only accepted
    // bonds stops the loops at exactly 127.
    int first = numofparticles;
    for (int k = 0; k < 20; k++) {
      float p[3] = {float(k), 9, float(k * k)};
      createparticle(0, p, nullptr, 1, 9);
    }
    int made = 0;
    for (int i = 0; i < 20 && made < 127; i++)
      for (int j = i + 1; j < 20 && made < 127; j++)
        if (createbond(0, first + i, first + j, 9) >= 0) made++;
    ASSERT_EQ(objects[9].numofbonds, 127);
  };
  const refusal cases[] = {
      {"same particle", [] {}, 2, 2, -1},
      {"a negative", [] {}, -1, 2, -1},
      {"b past the count", [] {}, 2, 4, -1},
      {"a far outside", [] {}, 100000, 2, -1},
      {"pair bonded already", [] {}, 0, 1, -1},
      {"pair bonded already, swapped", [] {}, 1, 0, -1},
      {"pair bonded already, other owner", [] {}, 1, 0, 3},
      {"a lists 31 bonds", fillparticle2, 2, 3, -1},
      {"b lists 31 bonds", fillparticle2, 3, 2, -1},
      {"owner holds 127 bonds", fillobject9, 2, 3, 9},
      {"owner outside the table", [] {}, 2, 3, maxobjects},
      {"table full", [] { numofbonds = maxbonds; }, 2, 3, -1},
  };
  // SCOPED_TRACE tags every failure below with the case name, since all cases share the same
  // checks.
  for (const refusal &c : cases) {
    SCOPED_TRACE(c.name);
    physicstest::clearworld();
    for (int k = 0; k < 4; k++) particleat(float(k), 0, 0);
    ASSERT_EQ(createbond(0, 0, 1, -1), 0);
    c.setup();
    int bondsbefore = numofbonds;
    // Counts are read only for indices inside the tables, because reading particles[-1] or
    // objects[maxobjects] would be out of bounds; -1 marks a count that is not checked afterwards.
    int linksa = c.a >= 0 && c.a < numofparticles ? particles[c.a].numofbondlinks : -1;
    int linksb = c.b >= 0 && c.b < numofparticles ? particles[c.b].numofbondlinks : -1;
    int owned = c.object >= 0 && c.object < maxobjects ? objects[c.object].numofbonds : -1;
    EXPECT_EQ(createbond(0, c.a, c.b, c.object), -1);
    EXPECT_EQ(numofbonds, bondsbefore);
    if (linksa >= 0) {
      EXPECT_EQ(particles[c.a].numofbondlinks, linksa);
    }
    if (linksb >= 0) {
      EXPECT_EQ(particles[c.b].numofbondlinks, linksb);
    }
    if (owned >= 0) {
      EXPECT_EQ(objects[c.object].numofbonds, owned);
    }
  }
}

// Stale values are planted first, so the test proves that appendbond resets depth to 0 and every
// particle slot to -1 rather than reusing the old record.
TEST_F(tables, appendbondzeroesarecordandrefusesafulltable) {
  bonds[0].depth = 9;
  bonds[0].particles[2] = 5;
  int b = appendbond();
  ASSERT_EQ(b, 0);
  EXPECT_EQ(numofbonds, 1);
  EXPECT_EQ(bonds[b].depth, 0.0f);
  EXPECT_EQ(bonds[b].numofparticlerefs, 0);
  EXPECT_EQ(bonds[b].numofowners, 0);
  for (int p : bonds[b].particles) EXPECT_EQ(p, -1);

  // This leaves one free slot, so the first call succeeds and the second is refused with the count
  // held at maxbonds.
  numofbonds = maxbonds - 1;
  EXPECT_EQ(appendbond(), maxbonds - 1);
  EXPECT_EQ(appendbond(), -1);
  EXPECT_EQ(numofbonds, maxbonds);
}

// Removal moves the last bond into the hole. Removing 5 of 10 moves bond 9 (particles 9-10) into
// slot 5, so particles 9 and 10 and object 2 must now list 5 and no longer list 9.
TEST_F(tables, removebondmovesthelastbondandrepairsitslinks) {
  // A chain of 11 particles, bonds 0 to 9 between neighbours, owned by object 2.
  for (int k = 0; k < 11; k++) particleat(float(k), 0, 0, 1, 2);
  for (int k = 0; k < 10; k++) ASSERT_EQ(createbond(0, k, k + 1, 2), k);
  removebond(5);
  EXPECT_EQ(numofbonds, 9);
  EXPECT_EQ(bonds[5].particles[0], 9);
  EXPECT_EQ(bonds[5].particles[1], 10);
  EXPECT_EQ(lists(particles[9], 5), 1);
  EXPECT_EQ(lists(particles[10], 5), 1);
  EXPECT_EQ(lists(particles[9], 9), 0);
  EXPECT_EQ(lists(particles[10], 9), 0);
  EXPECT_EQ(particles[5].numofbondlinks, 1) << "particle 5 lost its bond to 6";
  EXPECT_EQ(particles[6].numofbondlinks, 1);
  EXPECT_EQ(objects[2].numofbonds, 9);
  EXPECT_EQ(lists(objects[2], 5), 1);
  EXPECT_EQ(lists(objects[2], 9), 0);
  expectconsistent();

  // Removing the last record needs no move; the indices -1 and numofbonds are out of range and
  // must be ignored.
  removebond(numofbonds - 1);  // the last record: nothing moves
  EXPECT_EQ(numofbonds, 8);
  expectconsistent();
  removebond(-1);
  removebond(numofbonds);
  EXPECT_EQ(numofbonds, 8);
}

TEST_F(tables, removebondrepairsthejointlistsofahuman) {
  human &h = humans[3];
  h.active = 1;
  // Bond 0 a pin, bond 1 the angular joint of part 2, bond 2 a filler to remove first,
  // then the human's second pin and joint at the table's end.
  auto joint = [&](int type, int child) {
    int b = appendbond();
    bonds[b].type = type;
    bonds[b].life = 65536;
    bonds[b].owners[0] = 3;
    bonds[b].owners[1] = child - 1;
    bonds[b].owners[2] = child;
    return b;
  };
  // The indices are pin0 0, rot0 1, filler 2, filler2 3, pin1 4 and rot1 5.
  int pin0 = joint(8, 1), rot0 = joint(9, 1);
  int filler = appendbond();
  int filler2 = appendbond();
  int pin1 = joint(8, 2), rot1 = joint(9, 2);
  h.numofpins = 2;
  h.pins[0] = {pin0, 0, 1};
  h.pins[1] = {pin1, 1, 2};
  h.numofjoints = 2;
  h.joints[0] = {rot0, 0, 1, {0, 0, 0}};
  h.joints[1] = {rot1, 1, 2, {0, 0, 0}};
  h.bones[1].jointbond = rot0;
  h.bones[2].jointbond = rot1;

  // Removing 3 moves the last bond, rot1 at 5, into 3, so the joint list and bone 2 must follow
  // it. Removing 2 next moves pin1, now last at 4, into 2.
  removebond(filler2);  // the angular joint moves down
  EXPECT_EQ(h.joints[1].bond, filler2);
  EXPECT_EQ(h.bones[2].jointbond, filler2);
  EXPECT_EQ(bonds[h.bones[2].jointbond].type, 9);
  EXPECT_EQ(h.bones[1].jointbond, rot0);
  removebond(filler);  // now the pin moves down
  EXPECT_EQ(h.pins[1].bond, filler);
  EXPECT_EQ(bonds[h.pins[1].bond].type, 8);
  EXPECT_EQ(h.pins[0].bond, pin0);
  EXPECT_EQ(numofbonds, 4);
}

// Removing particle 1 deletes its three bonds b10, b12 and b31, leaving 3 of 6. Particle 5 then
// moves into index 1 and keeps b53 and b25.
TEST_F(tables, removeparticleremovesitsbondsandrenamesthemovedone) {
  // Particle 1 has three bonds; the last particle (5) has two of its own.
  for (int k = 0; k < 6; k++) particleat(float(k), float(k % 2), 0, 1, 4);
  // Object 4's particle list is filled by hand so the test can see the entry for particle 5
  // rewritten to 1.
  for (int k = 0; k < 6; k++) objects[4].particles[objects[4].numofparticles++] = k;
  int b10 = createbond(0, 1, 0, 4);
  int b12 = createbond(0, 1, 2, 4);
  int b31 = createbond(0, 3, 1, 4);
  int b53 = createbond(0, 5, 3, 4);
  // b25 has no owner, so object 4 owns five bonds; after the three are removed, 2 are left.
  int b25 = createbond(0, 2, 5, -1);
  int b04 = createbond(0, 0, 4, 4);
  ASSERT_TRUE(b10 >= 0 && b12 >= 0 && b31 >= 0 && b53 >= 0 && b25 >= 0 && b04 >= 0);
  // The position identifies particle 5 after it moves, since its index changes.
  float moved[3] = {particles[5].position[0], particles[5].position[1], particles[5].position[2]};

  removeparticle(1);
  EXPECT_EQ(numofparticles, 5);
  EXPECT_EQ(numofbonds, 3);
  for (int k = 0; k < 3; k++) EXPECT_EQ(particles[1].position[k], moved[k]);
  EXPECT_EQ(particles[1].numofbondlinks, 2);
  expectconsistent();
  // The moved particle's bonds join it to 3 and 2 under its new index.
  int seen3 = 0, seen2 = 0;
  for (int k = 0; k < particles[1].numofbondlinks; k++) {
    const bond &d = bonds[particles[1].bondlinks[k]];
    int other = d.particles[0] == 1 ? d.particles[1] : d.particles[0];
    seen3 += other == 3;
    seen2 += other == 2;
  }
  EXPECT_EQ(seen3, 1);
  EXPECT_EQ(seen2, 1);
  EXPECT_EQ(objects[4].particles[1], 1);
  EXPECT_EQ(objects[4].particles[5], 1) << "the object's entry for the moved particle follows it";
  EXPECT_EQ(objects[4].numofbonds, 2);

  // As with bonds, removing the last particle moves nothing and out-of-range indices are ignored.
  removeparticle(numofparticles - 1);
  EXPECT_EQ(numofparticles, 4);
  expectconsistent();
  removeparticle(-1);
  removeparticle(numofparticles);
  EXPECT_EQ(numofparticles, 4);
}

TEST_F(tables, ageingremovesexpiredrecordsandkeepspermanentones) {
  // Five particles; 1 and 3 die at the next ageing, 4 one tick later.
  for (int k = 0; k < 5; k++) particleat(float(k), 0, 0);
  // A chain 0-1-2-3-4 in which every bond touches particle 1 or 3.
  for (int k = 0; k < 4; k++) createbond(0, k, k + 1, -1);
  particles[1].life = 1;
  particles[3].life = 1;
  particles[4].life = 2;
  // Survivors 0, 2 and 4 are found by their owner tags, so the check does not depend on the order
  // left after the moves.
  particles[0].owner = 100;
  particles[2].owner = 102;
  particles[4].owner = 104;
  ageparticles();
  ASSERT_EQ(numofparticles, 3);
  EXPECT_EQ(numofbonds, 0) << "every bond touched particle 1 or 3";
  int owners = 0;
  for (int p = 0; p < numofparticles; p++) owners += particles[p].owner;
  EXPECT_EQ(owners, 100 + 102 + 104);
  ageparticles();
  EXPECT_EQ(numofparticles, 2);
  for (int t = 0; t < 100; t++) ageparticles();
  EXPECT_EQ(numofparticles, 2);
  EXPECT_EQ(particles[0].life, 65536);

  // Bonds: two with life 1 around a permanent one.
  for (int k = 0; k < 3; k++) particleat(float(k), 1, 0);
  int x = createbond(0, 2, 3, -1), y = createbond(0, 3, 4, -1), z = createbond(0, 2, 4, -1);
  bonds[x].life = 1;
  bonds[z].life = 1;
  agebonds();
  ASSERT_EQ(numofbonds, 1);
  EXPECT_EQ(bonds[0].life, 65536);
  EXPECT_EQ(bonds[0].particles[0], 3);
  (void)y;
  expectconsistent();
}

TEST_F(tables, deletingavehiclesparticlesremovesthemandtheirbonds) {
  // Two "vehicles" of four particles each; the first is killed by setting lives to 0.
  for (int o = 0; o < 2; o++) {
    objects[o].active = 1;
    for (int k = 0; k < 4; k++) {
      int p = particleat(float(k), float(o), float(k * o), 1, o);
      objects[o].particles[objects[o].numofparticles++] = p;
    }
    for (int i = 0; i < 4; i++)
      for (int j = i + 1; j < 4; j++)
        createbond(0, objects[o].particles[i], objects[o].particles[j], -1);
  }
  // Life 0 expires on the next pass just as life 1 does: one ageparticles call removes all four,
  // and agebonds leaves the 4*3/2 = 6 bonds of object 1.
  for (int k = 0; k < 4; k++) particles[objects[0].particles[k]].life = 0;
  objects[0].active = 0;
  ageparticles();
  agebonds();
  EXPECT_EQ(numofparticles, 4);
  EXPECT_EQ(numofbonds, 6);
  for (int k = 0; k < 4; k++) {
    int p = objects[1].particles[k];
    ASSERT_LT(p, numofparticles);
    // The moving particles must keep their object link, their height of 1 and three bonds each,
    // which shows the bonds were renamed with them.
    EXPECT_EQ(particles[p].objectlinks[0], 1);
    EXPECT_EQ(particles[p].position[1], 1.0f);
    EXPECT_EQ(particles[p].numofbondlinks, 3);
  }
  expectconsistent();
}

TEST_F(tables, integrationmovesthenaddsgravity) {
  float vel[3] = {0.5f, 0.25f, -1};
  particleat(0, 0, 0);
  float pos[3] = {1, 2, 3};
  createparticle(0, pos, vel, 1, -1);
  // Position advances by the velocity held before gravity is added. Particle 1 moves from (1,2,3)
  // by (0.5,0.25,-1) to (1.5,2.25,2), and only then does its y velocity drop by gravity.
  integrateparticles();
  for (int k = 0; k < 3; k++) EXPECT_EQ(particles[0].position[k], 0.0f);
  EXPECT_EQ(particles[0].velocity[0], 0.0f);
  EXPECT_EQ(particles[0].velocity[1], -0.0027222224f);
  EXPECT_EQ(particles[0].velocity[2], 0.0f);

  const particle &q = particles[1];
  EXPECT_EQ(q.position[0], 1.5f);
  EXPECT_EQ(q.position[1], 2.25f);
  EXPECT_EQ(q.position[2], 2.0f);
  for (int k = 0; k < 3; k++) {
    EXPECT_EQ(q.oldposition[k], pos[k]);
    EXPECT_EQ(q.oldvelocity[k], vel[k]);
  }
  EXPECT_EQ(q.velocity[1], 0.25f - 0.0027222224f);
}

namespace {

// The marks of the records in use: a walk during a world step visits the records active
// at its start and those made since, in index order, a record made ahead of the walk
// included; outside a step it visits every index.
TEST_F(tables, recordsinuseduringaworldstep) {
  // Marks objects 3, 70 and 900 as in use for this step.
  for (int o : {3, 70, 900}) objects[o].active = 1;
  markbodiesinuse();
  std::vector<int> visited;
  // At 70 the visitor makes object 5, behind the walk, and object 500, ahead of it; only 500 is
  // reached in this walk.
  visitinuse(bodiesinuse.objects, maxobjects, [&visited](int o) {
    visited.push_back(o);
    if (o == 70) {
      // Made during the walk: one behind it and one ahead of it.
      objects[5].active = objects[500].active = 1;
      markinuse(bodiesinuse.objects, 5);
      markinuse(bodiesinuse.objects, 500);
    }
  });
  EXPECT_EQ(visited, (std::vector<int>{3, 70, 500, 900}));
  // A later walk of the same step sees both; one deleted meanwhile is still visited (its
  // visitor checks the active flag).
  objects[70].active = 0;
  visited.clear();
  visitinuse(bodiesinuse.objects, maxobjects, [&visited](int o) { visited.push_back(o); });
  EXPECT_EQ(visited, (std::vector<int>{3, 5, 70, 500, 900}));
  // Once the step ends, a walk visits all maxobjects indices whatever their flags.
  endbodiesinuse();
  int count = 0;
  visitinuse(bodiesinuse.objects, maxobjects, [&count](int) { count++; });
  EXPECT_EQ(count, maxobjects) << "outside a step every record";
  // A record made outside a step leaves the marks alone.
  markinuse(bodiesinuse.objects, 600);
  // Index 600 lives in word 600>>6 = 9 at bit 600&63 = 24, which must stay 0.
  EXPECT_EQ(bodiesinuse.objects[600 >> 6] >> (600 & 63) & 1, 0u);
}

}  // namespace
