// Body contacts and impact damage, bleeding, death, bodies and hospitals.
#include "tests/humans/humanfixture.h"

#include <algorithm>

#include "physics/solver.h"

namespace humantest {

class damagetest : public humanfixture {
 protected:
  struct penalty {
    int player, amount;
  };
  static inline std::vector<penalty> penalties;
  static inline std::vector<int> deaths;
  // A solid quad of the face vertices 0 to 3.
  static constexpr qv::objectface quad = {4, {0, 1, 2, 3}, {-1, -1, -1, -1}, {0, 0, 0, 0}, 0, 0, 8};
  static inline int team = 7;
  void SetUp() override {
    humanfixture::SetUp();
    penalties.clear();
    deaths.clear();
    team = 7;
    qv::humanhooks = {};
    qv::humanhooks.shooterpenalty = [](int p, int amount) { penalties.push_back({p, amount}); };
    qv::humanhooks.playerteam = [](int) { return team; };
    qv::humanhooks.playerdeath = [](int p) { deaths.push_back(p); };
  }

  // A car's front as an object built from the record: one quad face in the plane z = z0
  // facing +z, spanning x -1..1 and y 0.2..2.2, its four particles moving at speed along z.
  static int carfront(float z0, float speed, int driver) {
    const int o = 5;
    qv::object &ob = qv::objects[o];
    memset(&ob, 0, sizeof ob);
    ob.active = 1;
    ob.driver = driver;
    const float corners[4][3] = {{-1, 0.2f, z0}, {-1, 2.2f, z0}, {1, 2.2f, z0}, {1, 0.2f, z0}};
    const float v[3] = {0, 0, speed};
    for (int k = 0; k < 4; k++) {
      int p = qv::createparticle(0, corners[k], v, 100, o);
      ob.particles[ob.numofparticles++] = p;
      memcpy(ob.facevertices[k].position, corners[k], sizeof ob.facevertices[k].position);
      ob.facevertices[k].pointindex = k;
    }
    ob.numoffacevertices = 4;
    ob.numoffaces = 1;
    ob.faces[0] = quad;
    const float lo[3] = {-1, 0.2f, z0}, hi[3] = {1, 2.2f, z0};
    memcpy(ob.boundsmin, lo, sizeof lo);
    memcpy(ob.boundsmax, hi, sizeof hi);
    return o;
  }
};

struct runovercase {
  const char *name;
  float speed;
  int driver;
  int team;
  int lastobject;
  int killed;
  int penalised;
};

TEST_F(damagetest, acarfasterthantenunitsasecondkillsapedestrianwithonesound) {
  const runovercase cases[] = {
      {"fast car, civilian, driver", 0.3f, 4, 7, 0, 1, 1},
      {"fast car, nobody drives", 0.3f, -1, 7, 0, 1, 0},
      {"fast car, a corporation's agent", 0.3f, 4, 2, 0, 1, 0},
      {"slow car", 0.1f, 4, 7, 0, 0, 0},
      {"the car just left", 0.3f, 4, 7, 1, 0, 0},
  };
  for (const runovercase &c : cases) {
    clearbodies();
    sounds.clear();
    penalties.clear();
    team = c.team;
    int h = standinghuman(0, 0, 9);
    steps(60);
    int o = carfront(-0.15f, c.speed, c.driver);
    if (c.lastobject) {
      qv::humans[h].lastobject = o;
      qv::humans[h].lastobjecttimer = 50;
    }
    qv::numofpermanentbonds = qv::numofbonds;
    qv::humansim();
    const qv::human &hu = qv::humans[h];
    if (c.killed) {
      EXPECT_LT(hu.health, -4) << c.name;
      ASSERT_EQ(sounds.size(), 1u) << c.name;
      EXPECT_EQ(sounds[0].sound, qv::bodyhitsound2);
      EXPECT_EQ(sounds[0].gain, 1);
      EXPECT_EQ(sounds[0].pitch, 0.5f);
      EXPECT_NEAR(sounds[0].position[1], hu.bones[0].position[1], 0.01f);
    } else {
      EXPECT_EQ(hu.health, 100) << c.name;
      EXPECT_TRUE(sounds.empty()) << c.name;
    }
    EXPECT_EQ(int(penalties.size()), c.penalised) << c.name;
    if (c.penalised) {
      EXPECT_EQ(penalties[0].player, 4);
      EXPECT_EQ(penalties[0].amount, 100);
    }
    // The parts that touch the car got contacts against its face.
    int contacts = 0;
    for (int b = 28; b < qv::numofbonds; b++) {
      const qv::bond &d = qv::bonds[b];
      if (d.type != qv::bondbodytriangle) continue;
      contacts++;
      EXPECT_EQ(d.owners[0], h);
      EXPECT_NE(d.owners[1], qv::leftshinbone);
      EXPECT_GE(d.particles[1], 0);
      EXPECT_NEAR(d.weights[0] + d.weights[1] + d.weights[2], 1, 1e-5f);
      EXPECT_FLOAT_EQ(d.normal[2], 1);
      // The timer has counted down once this tick: 49 left of 100.
      EXPECT_FLOAT_EQ(d.stiffness, c.lastobject ? (100 - 49) * 0.0625f / 100 : 0.0625f) << c.name;
    }
    EXPECT_GT(contacts, 3) << c.name;
    qv::numofbonds = qv::numofpermanentbonds;
  }
}

TEST_F(damagetest, thecarspushkeepsapedestrianoutofitsface) {
  int h = standinghuman(0, 0);
  steps(60);
  int o = carfront(-0.15f, 0.05f, -1);
  for (int t = 0; t < 20; t++) {
    step();
    // The test moves the face itself: nothing runs the vehicle.
    for (int k = 0; k < 4; k++) {
      qv::objects[o].facevertices[k].position[2] = qv::particles[k].position[2];
    }
    qv::objects[o].boundsmin[2] = qv::objects[o].boundsmax[2] = qv::particles[0].position[2];
  }
  EXPECT_EQ(qv::humans[h].health, 100);
  EXPECT_GT(qv::humans[h].bones[0].position[2], qv::particles[0].position[2]) << "pushed ahead of the face";
  EXPECT_GT(qv::humans[h].bones[0].velocity[2], 0.02f);
}

// A human standing on a moving vehicle finds it with the vehicle probe and walks and
// rubs against it, not against the still ground: it is carried along.
TEST_F(damagetest, ahumanonamovingplatformiscarriedalong) {
  const int o = 9;
  qv::object &ob = qv::objects[o];
  ob.active = 1;
  ob.driver = -1;
  const float corners[4][3] = {{-20, 1, -20}, {-20, 1, 20}, {20, 1, 20}, {20, 1, -20}};
  const float v[3] = {0.05f, 0, 0};
  for (int k = 0; k < 4; k++) {
    int p = qv::createparticle(0, corners[k], v, 1000, o);
    qv::particles[p].gravity = 0;  // nothing holds the platform up but this
    ob.particles[ob.numofparticles++] = p;
    ob.facevertices[k].pointindex = k;
  }
  ob.numoffacevertices = 4;
  ob.numoffaces = 1;
  ob.faces[0] = quad;
  auto follow = [&ob] {
    for (int k = 0; k < 4; k++) memcpy(ob.facevertices[k].position, qv::particles[k].position, sizeof(float) * 3);
    for (int a = 0; a < 3; a++) {
      ob.boundsmin[a] = std::min(ob.facevertices[0].position[a], ob.facevertices[2].position[a]);
      ob.boundsmax[a] = std::max(ob.facevertices[0].position[a], ob.facevertices[2].position[a]);
    }
  };
  follow();
  float p[3] = {0, 2.125f, 0}, r[9];
  qv::identitymatrix(r);
  int h = qv::createhuman(p, r, -1);
  const qv::humanbone &pelvis = qv::humans[h].bones[0];
  float onplatform = 0;
  for (int t = 0; t < 300; t++) {
    step();
    follow();
    // Once it has caught up with the platform it keeps its place on it.
    if (t == 199) onplatform = pelvis.position[0] - qv::particles[0].position[0];
  }
  EXPECT_NEAR(pelvis.velocity[0], 0.05f, 0.002f);
  EXPECT_NEAR(pelvis.position[0] - qv::particles[0].position[0], onplatform, 0.05f);
  EXPECT_GT(pelvis.position[0], 10) << "carried 15 units along";
  EXPECT_GT(pelvis.position[1], 1.9f) << "standing on the platform";
  EXPECT_EQ(qv::humans[h].health, 100);
}

TEST_F(damagetest, agreatfallkillsonlandingandasmallonedoesnot) {
  const struct {
    float height;
    int dies;
  } cases[] = {{2, 0}, {10, 0}, {40, 1}};
  for (const auto &c : cases) {
    clearbodies();
    float p[3] = {0, c.height + 1.125f, 0};
    float r[9];
    qv::identitymatrix(r);
    int h = qv::createhuman(p, r, -1);
    steps(400);
    if (c.dies)
      EXPECT_LT(qv::humans[h].health, -4) << c.height;
    else
      EXPECT_EQ(qv::humans[h].health, 100) << c.height;
  }
}

// The arm pose writes its joint errors each tick; where it writes none (a Door in the
// left hand, or no pose at all) the errors of an earlier tick must not drive the arms.
TEST_F(damagetest, armerrorsofanearliertickarecleared) {
  qv::inititemtypes();
  int h = standinghuman(0, 0);
  for (int b = qv::leftupperarmbone; b <= qv::righthandbone; b++) qv::humans[h].bones[b].poseerror[1] = 0.3f;
  qv::humansim();
  for (int b = qv::leftupperarmbone; b <= qv::righthandbone; b++)
    EXPECT_NE(qv::humans[h].bones[b].poseerror[1], 0.3f) << "the pose wrote this tick's error " << b;
  // A door in the left hand: the pose writes no arm errors.
  float p[3] = {0, 1, 0}, r[9];
  qv::identitymatrix(r);
  int door = qv::createitem(qv::itemdoor, p, nullptr, r);
  ASSERT_EQ(qv::moveitem(door, -1, h, 1), 1);
  for (int b = qv::leftupperarmbone; b <= qv::righthandbone; b++) qv::humans[h].bones[b].poseerror[1] = 0.3f;
  qv::humansim();
  for (int b = qv::leftupperarmbone; b <= qv::righthandbone; b++)
    EXPECT_EQ(qv::humans[h].bones[b].poseerror[1], 0) << b;
  qv::numofpermanentbonds = qv::numofbonds;
  qv::bondsim();
  for (int b = qv::leftupperarmbone; b <= qv::righthandbone; b++) {
    const float *e = qv::bondscratches[qv::humans[h].bones[b].jointbond].error;
    EXPECT_EQ(e[0], 0);
    EXPECT_EQ(e[1], 0);
    EXPECT_EQ(e[2], 0);
  }
}

TEST_F(damagetest, thestepsownrules) {
  // The world's floor.
  int h = standinghuman(0, 0);
  for (qv::humanbone &b : qv::humans[h].bones) b.position[1] -= 40, b.previousposition[1] -= 40;
  qv::humansim();
  EXPECT_EQ(qv::humans[h].health, -100);
  // A pelvis moved through the ground in one tick is put back 0.0625 in front of it.
  clearbodies();
  h = standinghuman(0, 0);
  qv::humans[h].bones[0].velocity[1] = -3;
  qv::humansim();
  EXPECT_FLOAT_EQ(qv::humans[h].bones[0].position[1], 0.0625f);
  // Food caps health; without food the cap is 50.
  clearbodies();
  h = standinghuman(0, 0);
  qv::humans[h].food = 0;
  qv::humansim();
  EXPECT_EQ(qv::humans[h].health, 50);
  // A badly hurt human sways by its own phase.
  clearbodies();
  h = standinghuman(0, 0);
  h = standinghuman(3, 0);
  qv::humans[h].health = 20;
  qv::tickcount = 100;
  qv::humansim();
  float phase = float((1 * 1 * 1 + 100) & 511) / 512 * float(qv::twopi);
  float w = 20.0f / 25;
  EXPECT_FLOAT_EQ(qv::humans[h].injury, std::sin(phase) * 0.25f * (1 - w) + (w * 0.5f + 0.375f));
  EXPECT_EQ(qv::humans[0].injury, 1);
  // The wounded human's joints: solved every other iteration, softer by the sway.
  const qv::bond &joint = qv::bonds[qv::humans[h].joints[3].bond];
  EXPECT_EQ(joint.mask, 1);
  EXPECT_FLOAT_EQ(joint.stiffness, qv::humans[h].injury * 0.0625f);
}

TEST_F(damagetest, bleedingtakeshealthonlyonitsticks) {
  standinghuman(0, 0);
  standinghuman(2, 0);
  int h = standinghuman(4, 0);  // 2 cubed is 8
  qv::humans[h].health = 11;
  qv::humans[h].bleeding = 1;
  std::vector<int> losses;
  for (int t = 0; t < 600; t++) {
    int before = qv::humans[h].health;
    step();
    if (qv::humans[h].health != before) losses.push_back(t);
  }
  EXPECT_EQ(losses, (std::vector<int>{8, 264, 520}));
  EXPECT_EQ(qv::humans[h].health, 11 - 2 - 1 - 1);
  ASSERT_EQ(hits.size(), 3u);
  EXPECT_EQ(hits[0].hitkind, 3);
  EXPECT_NEAR(hits[0].position[1], qv::humans[h].position[1] + 0.5f, 0.05f);
  EXPECT_EQ(qv::humans[0].health, 100) << "no bleeding, no loss";
}

TEST_F(damagetest, adownhumanbleedstodeathandhumanswithequalcubesbleedtogether) {
  int a = standinghuman(0, 0);
  for (int i = 1; i < 8; i++) standinghuman(float(2 * i), 0);
  int b = standinghuman(20, 0);  // 8 cubed is 512: the same low bits as 0 cubed
  ASSERT_EQ(b, 8);
  for (int h : {a, b}) {
    qv::humans[h].health = 0;
    qv::humans[h].corpsetimer = 100000;
  }
  std::vector<int> losses[2];
  for (int t = 0; t < 5 * 256 + 10; t++) {
    int before[2] = {qv::humans[a].health, qv::humans[b].health};
    step();
    if (qv::humans[a].health != before[0]) losses[0].push_back(t);
    if (qv::humans[b].health != before[1]) losses[1].push_back(t);
  }
  EXPECT_EQ(losses[0], (std::vector<int>{0, 256, 512, 768, 1024}));
  EXPECT_EQ(losses[0], losses[1]);
  EXPECT_EQ(qv::humans[a].health, -5);
  EXPECT_TRUE(hits.empty()) << "a down human's drips are not shown";
}

TEST_F(damagetest, adeadbodyreleasesitsplayerafter901ticks) {
  for (int mode : {0, 3}) {
    clearbodies();
    deaths.clear();
    playerevents.clear();
    qv::gamemode = mode;
    int h = standinghuman(0, 0, 6);
    qv::humans[h].account = 12;
    qv::humans[h].health = -5;
    int released = -1;
    for (int t = 0; t < 3700 && qv::humans[h].active; t++) {
      step();
      if (released < 0 && qv::humans[h].player == -1) released = t;
    }
    EXPECT_EQ(released, 901) << "mode " << mode;  // 901 ticks after the tick of death
    EXPECT_EQ(deaths, std::vector<int>{6});
    EXPECT_EQ(playerevents, std::vector<int>{6});
    EXPECT_EQ(qv::humans[h].account, -1);
    if (mode == 3) {
      EXPECT_TRUE(qv::humans[h].active) << "bodies stay in the round game";
      EXPECT_EQ(qv::humans[h].corpsetimer, 4);
    } else {
      EXPECT_FALSE(qv::humans[h].active) << "deleted 3600 ticks after death";
      EXPECT_EQ(qv::numofbonds, 0);
    }
  }
}

TEST_F(damagetest, aplayerlessbodyleavesnoreferencebehind) {
  int a = standinghuman(0, 0);
  int b = standinghuman(0.2f, 0.1f);  // close enough for contacts between the two
  steps(5);
  qv::humans[a].corpsetimer = 1;  // its player left 3599 ticks ago
  qv::humans[a].slotlists[0] = {1, {3}};
  qv::items[3].active = 1;
  qv::items[3].holder = a;
  qv::numofpermanentbonds = qv::numofbonds;
  qv::humansim();
  EXPECT_FALSE(qv::humans[a].active);
  EXPECT_EQ(qv::humans[a].slotlists[0].count, 0);
  EXPECT_EQ(qv::items[3].holder, -1) << "the item it held names it no more";
  int contacts = 0;
  for (int k = 28 * 2; k < qv::numofbonds; k++)
    if (qv::bonds[k].type == qv::bondbodyhuman) contacts++;
  EXPECT_GT(contacts, 0) << "b's contacts with a were made before a went";
  qv::bondsim();
  qv::agebonds();
  EXPECT_EQ(qv::numofbonds, 28);
  for (int k = 0; k < qv::numofbonds; k++) EXPECT_EQ(qv::bonds[k].owners[0], b);
  steps(100);
  EXPECT_TRUE(finitebody(qv::humans[b]));
  EXPECT_EQ(qv::humans[b].health, 100);
}

TEST_F(damagetest, hospitalsheallivingplayersandremovebodiesintheworldgame) {
  qv::numofsites = 1;
  qv::sites[0] = {};
  qv::sites[0].kind = qv::sitehospital;
  const float lo[3] = {-10, -1, -10}, hi[3] = {10, 5, 10};
  memcpy(qv::sites[0].propfields.boxmin, lo, sizeof lo);
  memcpy(qv::sites[0].propfields.boxmax, hi, sizeof hi);
  qv::gamemode = 4;
  int p = standinghuman(0, 0, 2);
  int q = standinghuman(3, 0);
  int outside = standinghuman(30, 0);
  qv::humans[p].health = 50;
  qv::humans[p].bleeding = 1;
  qv::tickcount = 1;
  step();
  EXPECT_FALSE(qv::humans[q].active) << "a body without a player goes at once";
  EXPECT_TRUE(qv::humans[outside].active);
  int before = qv::humans[p].health;
  steps(32 * 10 - 1);
  EXPECT_GE(qv::humans[p].health, before + 9);
  EXPECT_EQ(qv::humans[p].bleeding, 0);
  qv::humans[p].health = 99;
  qv::tickcount = 32 * 100;
  steps(64);
  EXPECT_EQ(qv::humans[p].health, 100) << "healing stops at 100";
}

}  // namespace humantest
