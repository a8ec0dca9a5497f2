// A game table set for the rule tests: empty players, humans, items and objects, three
// corporations with headquarters, bases and car slots, fresh prices, and recorders in the
// event writers for the events the rules send.
#pragma once
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "frame/eventwriters.h"
#include "frame/mathlib.h"
#include "frame/state.h"
#include "gameplay/corporations.h"
#include "gameplay/missions.h"
#include "gameplay/players.h"
#include "gameplay/requests.h"
#include "gameplay/rounds.h"
#include "gameplay/sites.h"
#include "gameplay/worldgame.h"
#include "humans/humans.h"
#include "humans/items.h"
#include "tests/physics/physicstest.h"
#include "vehicles/vehicles.h"
#include "world/city.h"
#include "world/cityrecords.h"
#include "world/itemtypes.h"

namespace gametest {

// Rows of a 3×3 identity matrix, passed as the orientation when tests create items, humans and
// objects.
const float identity[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};

// The arguments of one message writer call. The text is copied into a std::string so that the
// record does not depend on the caller's buffer.
struct recordedmessage {
  int source;
  std::string text;
  int speaker, volume;
};
struct recordeddoor {
  int corporation, open;
};
struct recordedsound {
  int sound;
  float position[3];
  float gain, pitch;
};
// One list per event writer, filled in call order; the stocks writer passes no argument, so only a
// count is kept for it.
struct recorder {
  std::vector<recordedmessage> messages;
  std::vector<recordeddoor> doors;
  std::vector<std::pair<int, int>> missions;
  std::vector<recordedsound> sounds;
  std::vector<int> finances, playerevents, iteminfos;
  int stockevents = 0;
};
// A function-local static in an inline function is one object across every test file that includes
// this header.
inline recorder &events() {
  static recorder r;
  return r;
}
inline void recordmessage(int source, const char *text, int speaker, int volume) {
  // A null text is stored as an empty string, since building a std::string from a null pointer is
  // undefined.
  events().messages.push_back({source, text ? text : "", speaker, volume});
}
inline void recorddoor(int c, int open) { events().doors.push_back({c, open}); }
inline void recordmission(int c, int slot) { events().missions.push_back({c, slot}); }
inline int recordsound(int sound, const float *p, float gain, float pitch) {
  // A null position is recorded as the origin, and the writer's result is always 0.
  recordedsound s{sound, {p ? p[0] : 0, p ? p[1] : 0, p ? p[2] : 0}, gain, pitch};
  events().sounds.push_back(s);
  return 0;
}
inline void recordfinance(int p) { events().finances.push_back(p); }
inline void recordplayer(int p) { events().playerevents.push_back(p); }
inline void recorditeminfo(int i) { events().iteminfos.push_back(i); }
inline void recordstocks() { events().stockevents++; }

// Corporation c's headquarters: a 4-unit box at (40 + 40 c, 24, 40) inside a 16-unit base.
inline void setupcorporations() {
  for (int c = 0; c < qv::maxcorporations; c++) {
    qv::corporation &corp = qv::corporations[c];
    corp = {};
    corp.manager = -1;
    float x = 40.0f + 40.0f * float(c);
    const float hqmin[3] = {x, 24, 40}, hqmax[3] = {x + 4, 28, 44};
    const float basemin[3] = {x - 6, 20, 34}, basemax[3] = {x + 10, 32, 50};
    memcpy(corp.hqboxmin, hqmin, sizeof hqmin);
    memcpy(corp.hqboxmax, hqmax, sizeof hqmax);
    memcpy(corp.baseboxmin, basemin, sizeof basemin);
    memcpy(corp.baseboxmax, basemax, sizeof basemax);
    corp.baseangle = 0;
    // Four vehicle slots per corporation, 4 apart along x from the headquarters' x, at z 60.
    for (int s = 0; s < 4; s++) {
      const float at[3] = {x + 4.0f * float(s), 25, 60}, rows[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
      qv::addvehicleslot(c, at, rows);
    }
  }
}

class gamefixture : public ::testing::Test {
 protected:
  void SetUp() override {
    physicstest::clearworld();
    qv::createobjecttypes();
    qv::inititemtypes();
    qv::clearitems();
    for (qv::human &h : qv::humans) h = {};
    for (qv::object &o : qv::objects) o.active = 0;
    for (qv::player &p : qv::players) p = {};
    // Every stock starts at pool 100 and price 100, with no funds.
    for (qv::stock &s : qv::stocks) s = {100, 100.0f, 100.0f, 100, 0};
    setupcorporations();
    qv::numofsites = 0;
    qv::numofintersections = 0;
    qv::numofroads = 0;
    qv::newgame(25200);
    qv::isserver = 1;
    qv::gamemode = 3;
    qv::roundnumber = 1;
    qv::tickcount = 0;
    qv::trainnear = 0;
    // The writers and hooks are saved before they are cleared, so that TearDown can restore them.
    saved = qv::eventwriters;
    savedround = qv::roundhooks;
    savedrequests = qv::requesthooks;
    qv::roundhooks = {};
    qv::requesthooks = {};
    qv::eventwriters = {};
    qv::eventwriters.message = recordmessage;
    qv::eventwriters.door = recorddoor;
    qv::eventwriters.mission = recordmission;
    qv::eventwriters.sound = recordsound;
    qv::eventwriters.playerfinance = recordfinance;
    qv::eventwriters.player = recordplayer;
    qv::eventwriters.iteminfo = recorditeminfo;
    qv::eventwriters.stocks = recordstocks;
    // Emptied after the recorders are installed, so each test starts with empty records.
    events() = {};
    qv::registeritemhooks();
    qv::registerhumanhooks();
    // A fixed seed, so that every run of a test draws the same numbers.
    qv::srand(7);
  }
  // Humans and objects are only deactivated, while players are fully emptied.
  void TearDown() override {
    qv::eventwriters = saved;
    qv::roundhooks = savedround;
    qv::requesthooks = savedrequests;
    qv::gamemode = 0;
    qv::roundstate = 0;
    qv::worldclock = 0;
    qv::clearitems();
    for (qv::human &h : qv::humans) h.active = 0;
    for (qv::object &o : qv::objects) o.active = 0;
    for (qv::player &p : qv::players) p = {};
  }
  // An active player in the team, with a human at the point when one is given.
  static int addplayer(int team, const float *at = nullptr) {
    int p = qv::createplayer();
    if (p < 0) return -1;
    qv::players[p].team = team;
    if (at) {
      static const float rows[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
      qv::players[p].human = qv::createhuman(at, rows, p);
    }
    return p;
  }
  // The midpoint of the headquarters box; for corporation 0 it is (42, 26, 42).
  static void hqcentre(int c, float *out) {
    for (int k = 0; k < 3; k++) out[k] = (qv::corporations[c].hqboxmin[k] + qv::corporations[c].hqboxmax[k]) / 2;
  }
  // Counts only active items, so deleted ones in the table are not counted.
  static int countitems(int type) {
    int n = 0;
    for (const qv::item &it : qv::items)
      if (it.active && it.type == type) n++;
    return n;
  }
  static int countobjects(int type) {
    int n = 0;
    for (const qv::object &o : qv::objects)
      if (o.active && o.type == type) n++;
    return n;
  }
  qv::eventwriterrecord saved{};
  qv::roundhookrecord savedround{};
  qv::requesthookrecord savedrequests{};
};

}  // namespace gametest
