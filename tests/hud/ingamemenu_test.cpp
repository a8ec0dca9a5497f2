// The in-game interface from scripted input: the Escape menu and the admin ban panel as
// button records, the chat field and its requests, the server menu's Tab key and its
// opening by the host's menu id, the fire block, menu choices and the spectator keys.
#include <gtest/gtest.h>

#include <string>

#include "gameplay/requests.h"
#include "hud/controls.h"
#include "net/connections.h"
#include "tests/hud/scriptedinput.h"

using namespace qv;

namespace {

class ingame : public qvtest::scriptedgame {
 protected:
  static void tick(int ticks = 1, int p = 0) {
    for (int t = 0; t < ticks; t++) ingamemenu(p);
  }
  // One tick with the key down, then one with it up.
  static void tap(int key, int p = 0) {
    hold({key});
    tick(1, p);
    hold({});
    tick(1, p);
  }
  // One tick with the left button down over the point, then one with it up.
  static void click(float x, float y) {
    qvtest::script.x = int(x);
    qvtest::script.y = int(y);
    qvtest::script.left = 1;
    tick();
    qvtest::script.left = 0;
    tick();
  }
  // The labels of the buttons of the tick, in order, hidden ones included.
  static std::vector<std::string> labels() {
    std::vector<std::string> out;
    for (int i = 0; i < numbuttons; i++) out.push_back(button[i].label);
    return out;
  }
  static int find(const char *label) {
    for (int i = 0; i < numbuttons; i++)
      if (std::string(button[i].label) == label) return i;
    return -1;
  }
  static void clickbutton(const char *label) {
    int b = find(label);
    ASSERT_GE(b, 0) << label;
    click(button[b].x + button[b].width / 2, button[b].y + button[b].height / 2);
  }
  // Types the text into the chat field: Return opens it, the characters, Return closes it.
  static void typechat(const std::string &text) {
    hold({key_return});
    tick();
    hold({});
    tick();
    for (char c : text) type(4, c);
    tick();
  }
};

TEST_F(ingame, EscapeOpensAndClosesTheMenu) {
  tick();
  int exitbutton = find("Exit");
  ASSERT_GE(exitbutton, 1);
  EXPECT_TRUE(button[exitbutton].hidden);
  EXPECT_EQ(button[exitbutton].key, key_escape);
  tap(key_escape);
  EXPECT_EQ(gamestate, 1);
  EXPECT_EQ(menuopen, 1);
  EXPECT_EQ(mousecaptured, 0);
  EXPECT_EQ(labels(), (std::vector<std::string>{"", "Return to Game", "Options", "Voice Options", "Press E to exit"}));
  const buttonrecord &first = button[1];
  EXPECT_EQ(first.x, 512 - 96);
  EXPECT_EQ(first.y, 200);
  EXPECT_EQ(first.width, 192);
  EXPECT_EQ(first.height, 32);
  EXPECT_EQ(button[4].y, 200 + 3 * 32);
  // Escape again is "Return to Game": the menu and the server menu close.
  tap(key_escape);
  EXPECT_EQ(gamestate, 0);
  EXPECT_EQ(menuopen, 0);
  EXPECT_EQ(mousecaptured, 1);
  // E in the menu leaves the game; "Options" asks the frame for the dialog.
  tap(key_escape);
  clickbutton("Options");
  EXPECT_EQ(optionsrequested, 1);
  EXPECT_EQ(voiceoptionsrequested, 0);
  clickbutton("Voice Options");
  EXPECT_EQ(voiceoptionsrequested, 1);
  tap(scan_e);
  EXPECT_EQ(gamestate, 2);
}

// The building editor's game (mode 1) has no Escape menu: Escape leaves it for the
// building list.
TEST_F(ingame, EscapeLeavesTheBuildingEditorsGameAndOpensTheMenuInOthers) {
  const struct {
    int mode, state;
  } cases[] = {{0, 1}, {1, 2}, {2, 1}, {3, 1}, {4, 1}};
  for (const auto &c : cases) {
    reset();
    gamemode = c.mode;
    tap(key_escape);
    EXPECT_EQ(gamestate, c.state) << "game mode " << c.mode;
  }
}

TEST_F(ingame, EscapeMenuWorksWithoutALocalPlayer) {
  localplayer = -1;
  tap(key_escape, -1);
  EXPECT_EQ(gamestate, 1);
  tap(key_escape, -1);
  EXPECT_EQ(gamestate, 0);
}

TEST_F(ingame, AdminPanelBansTheChosenAccount) {
  adminlist.count = 2;
  adminlist.entries[0] = {7, "alice"};
  adminlist.entries[1] = {9, "bob"};
  gamestate = 1;
  tick();
  EXPECT_EQ(find("Admin"), -1) << "offered to administrators only";
  players[0].admin = 1;
  tick();
  ASSERT_EQ(find("Admin"), 4);
  tap(key_a);
  EXPECT_EQ(adminpanel, 1);
  EXPECT_EQ(labels(), (std::vector<std::string>{"", "Return to Game", "alice", "bob"}));
  EXPECT_EQ(button[2].x, 128);
  EXPECT_EQ(button[3].x, 320);
  EXPECT_EQ(button[3].y, 64);
  clickbutton("bob");
  EXPECT_EQ(adminrow, 1);
  tick();
  ASSERT_EQ(find("Ban bob"), 3);
  EXPECT_EQ(find("Time"), 2);
  EXPECT_EQ(button[2].kind, button_textfield);
  EXPECT_EQ(button[2].maxlength, 7);
  bantime = 30;
  clickbutton("Ban bob");
  auto requests = takerequests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].kind, requestban);
  EXPECT_EQ(requests[0].value1, 9);
  EXPECT_EQ(requests[0].value2, 30);
  EXPECT_EQ(adminpanel, 0);
  EXPECT_EQ(gamestate, 1) << "back in the Escape menu";
}

TEST_F(ingame, AdminPanelReadsNothingPastTheHostsNames) {
  players[0].admin = 1;
  gamestate = 1;
  adminpanel = 1;
  adminlist.count = maxadminlist;
  for (adminlistentry &e : adminlist.entries) {
    e.account = 1;
    memset(e.name, 'x', sizeof e.name);  // no terminator
  }
  tick();
  EXPECT_EQ(std::string(button[2].label), std::string(sizeof adminlist.entries[0].name, 'x'));
  EXPECT_EQ(numbuttons, maxbuttons) << "the rows stop where the list of buttons is full";
  adminrow = maxadminlist - 1;
  tick();
  EXPECT_EQ(std::string(button[3].label), "Ban " + std::string(sizeof adminlist.entries[0].name, 'x'));
  // A row that the host's next list no longer has is dropped.
  adminlist.count = 3;
  tick();
  EXPECT_EQ(adminrow, -1);
  adminlist.count = 0;
}

TEST_F(ingame, ChatLineIsSentWhenReturnIsReleased) {
  typechat("hi");
  EXPECT_EQ(chatopen, 1);
  EXPECT_EQ(std::string(chattext), "hi");
  EXPECT_EQ(button[0].kind, button_multiline);
  EXPECT_EQ(button[0].x, 60);
  EXPECT_EQ(button[0].y, 580);
  EXPECT_EQ(button[0].width, 512);
  hold({key_return});
  type(key_return, '\r');
  tick();
  EXPECT_TRUE(takerequests().empty()) << "not while Return is held";
  EXPECT_EQ(chatopen, 1);
  hold({});
  tick();
  EXPECT_EQ(chatopen, 0);
  auto requests = takerequests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].kind, requestchat);
  EXPECT_EQ(std::string(requests[0].text), "hi");
  EXPECT_EQ(requests[0].value1, 2);
  EXPECT_EQ(requests[0].value2, 1) << "said, the mode a game starts in";
  tick(3);
  EXPECT_TRUE(takerequests().empty());
}

TEST_F(ingame, EmptyOrAbandonedChatSendsNothing) {
  typechat("");
  EXPECT_EQ(chatopen, 1);
  hold({key_return});
  type(key_return, '\r');
  tick();
  hold({});
  tick();
  EXPECT_EQ(chatopen, 0);
  EXPECT_TRUE(takerequests().empty());
  // Escape held as the field lets go drops the line.
  typechat("bye");
  hold({key_escape});
  type(key_escape, 27);
  tick();
  hold({});
  tick();
  EXPECT_EQ(chatopen, 0);
  EXPECT_TRUE(takerequests().empty());
  EXPECT_EQ(gamestate, 0) << "the Escape that left the field opens no menu";
}

TEST_F(ingame, ChatFieldHoldsSixtyCharactersAndItsTerminator) {
  typechat(std::string(70, 'a'));
  EXPECT_EQ(strlen(chattext), 60u);
  hold({key_return});
  type(key_return, '\r');
  tick();
  hold({});
  tick();
  auto requests = takerequests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(std::string(requests[0].text), std::string(60, 'a'));
  EXPECT_EQ(requests[0].value1, 60);
}

TEST_F(ingame, ChatModeKeysCountOnlyWhileTheFieldIsClosed) {
  struct {
    int key, mode;
  } cases[] = {{scan_y, 2}, {scan_u, 0}, {scan_t, 1}};
  for (const auto &c : cases) {
    tap(c.key);
    EXPECT_EQ(chatmode, c.mode);
  }
  typechat("yu");
  hold({scan_y});
  tick();
  EXPECT_EQ(chatmode, 1) << "typing in the field leaves the mode";
  // While typing, the game keys are off: W moves nothing.
  hold({key_w});
  tick();
  EXPECT_EQ(players[0].controls[3], 0.0f);
}

TEST_F(ingame, TabOpensOnlyAMenuThatExists) {
  tap(key_tab);
  EXPECT_EQ(menuopen, 0) << "no menu id";
  players[0].menuid = 5;
  tap(key_tab);
  EXPECT_EQ(menuopen, 1);
  tap(key_tab);
  EXPECT_EQ(menuopen, 0);
  tap(scan_c);
  EXPECT_EQ(infopage, 1);
}

TEST_F(ingame, HostsMenuIdOpensAndClosesTheMenu) {
  struct {
    const char *what;
    int mode, state, hashuman, before, after, openbefore, expected;
  } cases[] = {
      {"world game, no human, menu 1", 4, 2, 0, 0, 1, 0, 1},
      {"world game, menu 1 to 0", 4, 2, 1, 1, 0, 1, 0},
      {"round game, menu leaves 2", 3, 2, 1, 2, 3, 1, 0},
      {"round game intermission", 3, 3, 1, 5, 5, 1, 0},
      {"pre-round without a human", 0, 1, 0, 0, 0, 0, 1},
      {"pre-round with a human", 3, 1, 1, 0, 0, 0, 0},
      {"world game pre-round", 4, 1, 0, 0, 0, 0, 0},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    reset();
    gamemode = c.mode;
    roundstate = c.state;
    if (!c.hashuman) players[0].human = -1;
    players[0].menuid = c.before;
    tick();
    menuopen = c.openbefore;
    players[0].menuid = c.after;
    tick();
    EXPECT_EQ(menuopen, c.expected);
  }
}

TEST_F(ingame, ClickThatClosesTheMenuDoesNotFire) {
  players[0].menuid = 5;
  menuopen = 1;
  qvtest::script.x = 512;  // clear of every button
  qvtest::script.y = 320;
  qvtest::script.left = 1;
  tick();
  EXPECT_EQ(fireblock, 1);
  // Tab closes the menu while the button is still down (the keys of the menu steps are
  // those read at the previous tick); the cursor's motion is dropped.
  hold({key_tab});
  tick();
  EXPECT_EQ(menuopen, 1);
  hold({});
  qvtest::script.dx = 300;
  tick();
  EXPECT_EQ(menuopen, 0);
  EXPECT_EQ(fireblock, 1);
  EXPECT_EQ(players[0].inputbits & inputfire, 0);
  EXPECT_EQ(players[0].controls[4], 0.0f);
  qvtest::script.dx = 0;
  tick();
  EXPECT_EQ(players[0].inputbits & inputfire, 0);
  qvtest::script.left = 0;
  tick();
  EXPECT_EQ(fireblock, 0);
  qvtest::script.left = 1;
  tick();
  EXPECT_EQ(players[0].inputbits & inputfire, inputfire);
}

TEST_F(ingame, MenuChoiceQueuesOneRequestThenClears) {
  players[0].menuid = 10;
  memcpy(players[0].billboardtext, "BURGERS", 8);
  pendingchoice(0) = 4;
  tick();
  auto requests = takerequests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].kind, requestmenu);
  EXPECT_EQ(requests[0].value1, 10);
  EXPECT_EQ(requests[0].value2, 4);
  EXPECT_EQ(std::string(requests[0].text), "BURGERS");
  EXPECT_EQ(pendingchoice(0), 0);
  EXPECT_EQ(players[0].billboardtext[0], 0);
  tick(3);
  EXPECT_TRUE(takerequests().empty());
  // A billboard text that fills all 16 bytes goes whole and no further.
  memset(players[0].billboardtext, 'Q', sizeof players[0].billboardtext);
  pendingchoice(0) = 1;
  tick();
  requests = takerequests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(std::string(requests[0].text), std::string(16, 'Q'));
  // Without a local player nothing is queued anywhere.
  pendingchoice(0) = 2;
  tick(1, -1);
  EXPECT_TRUE(takerequests().empty());
}

TEST_F(ingame, SpaceMovesTheSpectatorThroughTheCorporations) {
  gamemode = 3;
  deathcamtimer = 0;
  players[0].human = -1;
  humans[0].corporation = 5;
  for (int h : {3, 7, 9}) {
    humans[h].active = 1;
    humans[h].corporation = h == 9 ? 4 : h == 3 ? 1 : 2;
  }
  tap(key_space);
  EXPECT_EQ(spectatedhuman, 3);
  tap(key_space);
  EXPECT_EQ(spectatedhuman, 7);
  tap(key_space);
  EXPECT_EQ(spectatedhuman, 3) << "wraps past 511";
  tap(scan_1);
  EXPECT_EQ(spectatedhuman, -1);
  // Nobody of corporations 0 to 2: it stays; the death camera's wait blocks the keys.
  humans[3].active = humans[7].active = 0;
  tap(key_space);
  EXPECT_EQ(spectatedhuman, -1);
  humans[7].active = 1;
  deathcamtimer = 5;
  tap(key_space);
  EXPECT_EQ(spectatedhuman, -1);
  deathcamtimer = 0;
  tap(key_space);
  EXPECT_EQ(spectatedhuman, 7);
  // Only one candidate, which is the current one: the search never comes back to it.
  tap(key_space);
  EXPECT_EQ(spectatedhuman, 7);
}

TEST_F(ingame, RequestWritersFillTheRing) {
  queuechatrequest(0, "hello", 2);
  queuebanrequest(0, 12, 600);
  queuechatrequest(0, std::string(80, 'z').c_str(), 0);
  queuechatrequest(-1, "nobody", 1);
  queuechatrequest(maxplayers, "nobody", 1);
  auto requests = takerequests();
  ASSERT_EQ(requests.size(), 3u);
  EXPECT_EQ(requests[0].kind, requestchat);
  EXPECT_EQ(requests[0].value1, 5);
  EXPECT_EQ(requests[0].value2, 2);
  EXPECT_EQ(requests[1].kind, requestban);
  EXPECT_EQ(requests[1].value1, 12);
  EXPECT_EQ(requests[1].value2, 600);
  EXPECT_EQ(requests[2].value1, 63);
  EXPECT_EQ(strlen(requests[2].text), 63u);
}

}  // namespace
