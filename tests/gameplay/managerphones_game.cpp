// A new manager's corporation phones on the demo city, with the event writers the start-up
// registers: the old phones are taken out and new ones made, and a call to an old one ends
// on the phone at the other end, which the clients are told.
#include <gtest/gtest.h>

#include "frame/mathlib.h"
#include "frame/state.h"
#include "gameplay/corporations.h"
#include "gameplay/players.h"
#include "gameplay/rounds.h"
#include "humans/items.h"
#include "net/events.h"
#include "physics/bodies.h"
#include "tests/support/democitygame.h"
#include "world/itemtypes.h"

using namespace qv;

namespace {

class managerphones : public qvtest::democitygame<> {
 protected:
  void SetUp() override {
    isserver = 1;
    gamemode = 4;
    clearitems();
    resetevents();
    for (player &p : players) p = {};
    for (corporation &c : corporations) c.manager = -1;
  }
  void TearDown() override {
    clearitems();
    resetevents();
    for (player &p : players) p = {};
    gamemode = 0;
  }
  static int phonenumbered(int number) {
    for (int i = 0; i < maxitems; i++)
      if (items[i].active && items[i].type == itemcellphone && items[i].phonenumber == number) return i;
    return -1;
  }
  // The phone's user presses its button: the press and the release, a step each.
  static void press(int phone) {
    items[phone].inputbits = 1;
    updateitemstates();
    items[phone].inputbits = 0;
    updateitemstates();
  }
  // The last item-info event since `from` for the phone: its phone state, -1 none.
  static int announcedstate(int from, int phone) {
    int state = -1;
    for (int e = from; e != nextevent; e = (e + 1) & (numofevents - 1))
      if (eventring[e].kind == updateiteminfoevent && eventring[e].value1 == phone) state = eventring[e].value2;
    return state;
  }
};

// A phone in a call with one of the corporation's phones (calling it, or talking) when the
// corporation gets a manager: the call ends on that phone, which is told, and stays over
// although the freed record at once holds one of the new corporation phones.
TEST_F(managerphones, ANewManagerEndsTheCallsOfTheOldPhones) {
  const int c = 3;
  for (int answered : {0, 1}) {
    SCOPED_TRACE(answered ? "talking" : "ringing");
    SetUp();
    corporationphones(c);
    const int line = phonenumbered(1111 * (c + 1));
    ASSERT_GE(line, 0);
    float at[3] = {0, 30, 0}, rows[9];
    identitymatrix(rows);
    const int caller = createitem(itemcellphone, at, nullptr, rows);
    ASSERT_GE(caller, 0);
    items[caller].phonenumber = 7777;
    press(caller);
    ASSERT_EQ(items[caller].phonestate, 1);
    items[caller].dialled = 1111 * (c + 1);  // the four digits keyed in
    updateitemstates();
    ASSERT_EQ(items[caller].callpartner, line);
    ASSERT_EQ(items[line].phonestate, 2) << "the corporation's phone rings";
    if (answered) {
      press(line);
      ASSERT_EQ(items[caller].phonestate, 3) << "In Use";
    }
    const int p = createplayer();
    ASSERT_GE(p, 0);
    const int from = nextevent;
    setmanager(c, p);
    EXPECT_EQ(corporations[c].manager, p);
    EXPECT_EQ(items[line].active, 1) << "the freed record holds a new phone";
    EXPECT_EQ(phonenumbered(1111 * (c + 1)), line);
    EXPECT_EQ(items[line].phonestate, 0);
    EXPECT_EQ(items[caller].phonestate, 0) << "the call is over";
    EXPECT_EQ(items[caller].callpartner, -1);
    EXPECT_EQ(items[caller].shownnumber, 0);
    EXPECT_EQ(announcedstate(from, caller), 0) << "the clients are told";
    for (int step = 0; step < 10; step++) updateitemstates();
    EXPECT_EQ(items[caller].phonestate, 0) << "and it stays over";
    TearDown();
  }
}

}  // namespace
