// The pick-up highlight: the free item before the local player's eyes that the hand it
// would use could take. The simulating process reads that hand from the human's input
// word; a client, whose humans nobody gives input, from the local player's controls.
// The hooks are the ones the program registers.
#include "gameplay/gameplay.h"
#include "gameplay/players.h"
#include "humans/itemlocal.h"
#include "tests/items/itemfixture.h"
#include "world/itemtypes.h"

using namespace qv;

namespace {

class pickup : public itemtest::itemfixture {
 protected:
  int h = -1, bandage = -1, loose = -1;
  void SetUp() override {
    itemfixture::SetUp();
    registerhumanhooks();
    registeritemhooks();
    for (player &pl : players) pl = {};
    h = standinghuman(0, 0, 0);
    ASSERT_GE(h, 0);
    players[0].active = 1;
    players[0].human = h;
    localplayer = 0;
    // The right hand is full, the left empty; a loose Burger halfway along the reach.
    bandage = make(itembandage);
    ASSERT_EQ(moveitem(bandage, -1, h, 0), 1);
    float from[3], to[3];
    reachsegment(h, 1.5f, from, to);
    loose = make(itemburger, (from[0] + to[0]) / 2, (from[1] + to[1]) / 2, (from[2] + to[2]) / 2);
    ASSERT_GE(loose, 0);
  }
  void TearDown() override {
    isserver = 0;
    localplayer = -1;
    for (player &pl : players) pl = {};
    itemfixture::TearDown();
  }
};

TEST_F(pickup, TheHandToUseComesFromTheHumanWhenSimulatingAndFromTheControlsOnAClient) {
  struct {
    const char *name;
    int simulating, humanbits, controlbits;
    bool highlighted;
  } cases[] = {
      {"host, the human uses its empty left hand", 1, 0x10, 0, true},
      {"host, the human uses its full right hand", 1, 0, 0x10, false},
      {"client, the controls choose the empty left hand", 0, 0, 0x10, true},
      {"client, the controls choose the full right hand", 0, 0x10, 0, false},
  };
  for (const auto &c : cases) {
    isserver = c.simulating;
    humans[h].inputbits = c.humanbits;
    players[0].inputbits = c.controlbits;
    findpickupitem();
    EXPECT_EQ(highlighteditem, c.highlighted ? loose : -1) << c.name;
  }
  // Both hands full: nothing, whichever is chosen.
  isserver = 0;
  players[0].inputbits = 0x10;
  ASSERT_EQ(moveitem(make(itembandage), -1, h, 1), 1);
  findpickupitem();
  EXPECT_EQ(highlighteditem, -1);
}

}  // namespace
