// Chat bubbles sized by distance and volume, stacked per speaker, pinned to the edge for a
// speaker behind the camera; sources outside their tables show nothing; the help hints
// for what the player holds.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "frame/camera.h"
#include "device/text.h"
#include "frame/state.h"
#include "gameplay/players.h"
#include "hud/playerhud.h"
#include "humans/humans.h"
#include "net/chatlines.h"
#include "physics/bodies.h"
#include "world/itemtypes.h"

using namespace qv;

namespace {

class bubbles : public ::testing::Test {
 protected:
  chatbubble out[maxchatbubbles];
  fontrecord savedfont{};
  void SetUp() override {
    clear();
    savedfont = fonts[0];
    font = 0;
    for (float &a : fonts[0].advance) a = 0.5f;
    // The camera at the origin looking down -z: right +x, up +y, back +z.
    camera = {};
    camera.rows[0] = camera.rows[4] = camera.rows[8] = 1;
    camera.zoom = 1;
  }
  void TearDown() override {
    clear();
    fonts[0] = savedfont;
  }
  static void clear() {
    clearchatlines();
    chatlinenext = 0;
    for (human &h : humans) h = {};
    for (item &i : items) i = {};
  }
  // A human whose head is at p.
  static void speaker(int h, float x, float y, float z) {
    humans[h].active = 1;
    const float p[3] = {x, y, z};
    memcpy(humans[h].bones[headbone].position, p, sizeof p);
  }
  static void say(int kind, int source, int volume, const char *text, int ttl = 200) {
    addchatline(kind, text, source, volume);
    chatline &l = chatlines[(chatlinenext + numchatlines - 1) % numchatlines];
    l.timetolive = ttl;
  }
  int lay() { return layoutchatbubbles(out, maxchatbubbles); }
};

// Size 256 / distance, a quarter for a whisper or a phone, double for a yell, at most
// 32; 4 or less is not drawn and between 4 and 8 it fades in.
TEST_F(bubbles, SizeByDistanceAndVolume) {
  struct row {
    int kind, volume;
    float distance;
    float size;  // 0: not drawn
    float alpha, r, b;
  };
  const row rows[] = {
      {1, 1, 16, 16, 1, 0, 0},       {1, 0, 16, 0, 0, 0, 0},           {1, 2, 64, 8, 1, 0.5f, 0},
      {1, 0, 8, 8, 1, 0, 0.5f},      {1, 1, 2, 32, 1, 0, 0},           {1, 1, 256 / 6.0f, 6, 0.5f, 0, 0},
      {1, 1, 64, 0, 0, 0, 0},        {2, 1, 8, 8, 1, 0.5f, 0.5f},      {2, 2, 16, 8, 1, 1, 0.5f},
      {2, 0, 4, 4 * 0.25f * 0.25f * 16, 0, 0, 0},
  };
  for (const row &r : rows) {
    clear();
    speaker(5, 0, 0, -r.distance + 0.0f);
    items[9].active = 1;
    items[9].position[2] = -r.distance;
    // The point is lifted by 0.5 along the camera's up axis: put the speaker 0.5 lower.
    humans[5].bones[headbone].position[1] = -0.5f;
    items[9].position[1] = -0.5f;
    say(r.kind, r.kind == 1 ? 5 : 9, r.volume, "Hello");
    const int n = lay();
    const bool drawn = r.size > 4;
    ASSERT_EQ(n, drawn ? 1 : 0) << r.kind << " " << r.volume << " " << r.distance;
    if (!drawn) continue;
    EXPECT_NEAR(out[0].size, r.size, 1e-3);
    EXPECT_NEAR(out[0].a, r.alpha, 1e-3);
    EXPECT_NEAR(out[0].r, r.r, 1e-6);
    EXPECT_NEAR(out[0].b, r.b, 1e-6);
    EXPECT_NEAR(out[0].x, 512, 1e-3) << "straight ahead";
    EXPECT_NEAR(out[0].y, 320, 1e-3);
    EXPECT_EQ(out[0].boxshade, 1);
    EXPECT_NEAR(out[0].width, 5 * 0.5f * r.size, 1e-3);
    EXPECT_NEAR(out[0].boxalpha, 0.75f * r.alpha, 1e-4);
  }
}

TEST_F(bubbles, LinesOfOneSpeakerStackNewestLowest) {
  speaker(7, 0, -0.5f, -16);
  speaker(8, 0, -0.5f, -16);
  say(1, 7, 1, "first", 100);
  say(1, 8, 1, "other");
  say(1, 7, 1, "second");
  ASSERT_EQ(lay(), 3);
  EXPECT_STREQ(chatlines[out[0].line].text, "second");
  EXPECT_STREQ(chatlines[out[1].line].text, "other");
  EXPECT_STREQ(chatlines[out[2].line].text, "first");
  EXPECT_NEAR(out[0].y, 320, 1e-3);
  EXPECT_NEAR(out[1].y, 320, 1e-3) << "another speaker starts its own stack";
  EXPECT_NEAR(out[2].y, 320 - 16, 1e-3) << "one bubble height above";
  EXPECT_NEAR(out[2].a, 0.5f, 1e-6) << "alpha from the time to live";
  // Lines whose time ran out, empty lines and announcements make no bubble.
  chatlines[out[0].line].timetolive = 0;
  say(0, -1, 1, "announcement");
  say(4, 7, 1, "admin");
  addchatline(1, "", 7, 1);
  ASSERT_EQ(lay(), 2);
  EXPECT_NEAR(out[1].y, 320, 1e-3) << "the older line moves down when the newer goes";
}

TEST_F(bubbles, ScreenPlacementAndSpeakerBehind) {
  // To the right and in front: x = 4, z = 8 -> radius 4 x 512 / 8 = 256.
  speaker(3, 4, -0.5f, -8);
  say(1, 3, 2, "Hey");
  ASSERT_EQ(lay(), 1);
  EXPECT_NEAR(out[0].x, 512 + 256, 1e-2);
  EXPECT_NEAR(out[0].y, 320, 1e-3);
  // Zoomed in (factor 0.5) it is twice as far from the centre, up to the edge less
  // half the text's width.
  camera.zoom = 0.5f;
  lay();
  EXPECT_NEAR(out[0].x, 512 + 512 - out[0].width / 2, 1e-2);
  camera.zoom = 1;
  // Behind the camera, above: pinned at the edge on a grey box, y held to 24.
  clear();
  speaker(3, 0, 40, 20);
  say(1, 3, 2, "Behind");
  ASSERT_EQ(lay(), 1);
  EXPECT_EQ(out[0].boxshade, 0.75f);
  EXPECT_NEAR(out[0].y, 24, 1e-3);
  EXPECT_NEAR(out[0].x, 512, 1e-2);
}

// Chat-line sources come from the host: a human or an item that is out of range or not
// there shows no bubble and reads nothing outside the tables.
TEST_F(bubbles, BadSourcesShowNothing) {
  speaker(2, 0, -0.5f, -8);
  items[4].position[2] = -8;  // inactive
  const int kinds[] = {1, 1, 1, 1, 2, 2, 2, 2};
  const int sources[] = {512, 100000, -5, 9, 1024, -2, 70000, 4};
  for (int i = 0; i < 8; i++) {
    say(kinds[i], 0, 1, "x");
    chatlines[(chatlinenext + numchatlines - 1) % numchatlines].source = sources[i];
  }
  EXPECT_EQ(lay(), 0);
  chatlinenext = -37;  // a damaged ring position still walks the ring
  EXPECT_EQ(lay(), 0);
  chatlinenext = 0;
  say(1, 2, 1, "ok");
  EXPECT_EQ(lay(), 1);
}

class helphints : public ::testing::Test {
 protected:
  void SetUp() override {
    static int typesready = 0;
    if (!typesready) {
      initbullettypes();
      inititemtypes();
      typesready = 1;
    }
    clear();
    localplayer = 0;
    players[0].active = 1;
    players[0].human = 1;
    humans[1].active = 1;
  }
  void TearDown() override {
    clear();
    localplayer = -1;
  }
  static void clear() {
    for (player &p : players) p = {};
    for (human &h : humans) h = {};
  }
  static void hold(int hand, int code) {
    players[0].handslots[hand].count = code < 0 ? 0 : 1;
    players[0].handslots[hand].entry[0] = code;
  }
  std::vector<std::string> hints() {
    helpline lines[maxhelplines];
    int n = layouthelphints(lines, maxhelplines);
    std::vector<std::string> out;
    for (int i = 0; i < n; i++) {
      EXPECT_EQ(lines[i].y, i == 0 ? 64 : 112 + 24 * (i - 1));
      out.push_back(lines[i].text);
    }
    return out;
  }
};

TEST_F(helphints, ByWhatTheHandsHold) {
  const std::string f1 = "Press F1 to toggle help";
  struct row {
    int right, left;
    std::vector<std::string> lines;
  };
  const row rows[] = {
      {-1, -1, {f1}},
      {-1, itemak47, {f1, "Press F to swap your weapon to your right hand"}},
      {itemm16 | 0x100, itemm16magazine | (30 << 8),
       {f1, "The gun already has a magazine loaded", "Press Shift+2-5 to put away this magazine"}},
      {itemm16 | 0x100, itemm16magazine, {f1, "Press Shift+Tilde to drop magazine"}},
      {itemm16, itemm16magazine | (5 << 8), {f1, "Press Shift+R to load magazine"}},
      {itemm16, itemm16magazine, {f1, "Press Shift+Tilde to drop empty magazine"}},
      {itemm16, itemak47magazine | (30 << 8), {f1}},
      {itemuzi | 0x300, -1, {f1, "Press Shift+R to unload magazine"}},
      {itemuzi, -1, {f1, "Press Shift+2-5 to put a magazine in your left hand"}},
      {itemuzi | 0x100, -1, {f1}},
      {itemmp5, itemak47, {f1, "Press F to swap your weapon to your right hand"}},
      {itembriefcase, -1, {f1, "Left-click to open briefcase"}},
      {itemopenbriefcase, -1, {f1, "Left-click to close briefcase", "Press Shift+R to unload item from briefcase"}},
      {itemopenbriefcase, itemreddisk, {f1, "Left-click to close briefcase", "Press Shift+R to load item into briefcase"}},
      {itemcash2, itembandage, {f1}},
      {250, -1, {f1}},  // an unknown type counts as empty
  };
  for (const row &r : rows) {
    hold(0, r.right);
    hold(1, r.left);
    EXPECT_EQ(hints(), r.lines) << r.right << " " << r.left;
  }
}

TEST_F(helphints, WithoutPlayerOrHuman) {
  for (int p : {-1, 256, -9}) {
    localplayer = p;
    EXPECT_TRUE(hints().empty()) << p;
  }
  localplayer = 0;
  hold(0, itembriefcase);
  for (int h : {-1, 512, 7}) {
    players[0].human = h;
    EXPECT_EQ(hints().size(), 1u) << h;
  }
}

}  // namespace
