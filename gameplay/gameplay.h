// Players, game modes and rounds: the game rules of a simulating process.
#pragma once

// The game mode (frame/state.h) says which rules run.
#include <cstdint>

namespace qv {

extern int roundstate;   // 0 none, 1 pre-round, 2 running, 3 intermission
extern int roundnumber;
// The host's round number as a client last heard it (its settings packet): a client's
// round start takes it as its own.
extern int ClientRound;

constexpr int maxplayers = 256;
constexpr int playernamelength = 32;  // 31 characters and a terminator
constexpr int numofrequests = 64;
constexpr int requesttextsize = 64;
constexpr int numofhandslots = 7;     // 0 right hand, 1 left hand, 2..6 belt slots 1..5
constexpr int numofsavedplaces = 8;   // 7 used
constexpr int maxroutepoints = 64;
constexpr int maxbottargets = 16;
constexpr int typedlinesize = 64;
constexpr int privatetextsize = 64;

// A queued request of a player: what it chose in a menu, said, or typed at a phone or a
// Cash bundle. The ring's positions run modulo numofrequests.
struct playerrequest {
  int kind;
  int value1, value2;
  char text[requesttextsize];
};
struct requestring {
  int write, read;
  // Requests written at the write index since the round start, not wrapping: the serial
  // of the next request. A host takes a client's requests by serial, so a request it has
  // taken is never taken again, however old the datagram that repeats it.
  uint32_t serial;
  playerrequest entries[numofrequests];
};

// What a player carries in one place: the item types, ORed in the hands with the gun
// flags (0x100 a magazine in it, 0x200 the magazine empty) and the rounds shifted by 8.
struct handslot {
  int count;
  int entry[8];
};
// An item saved between rounds: its type and two values by type (see buildinventorylist).
struct saveditem {
  int type, a, b;
};
struct savedplace {
  int count;
  saveditem entries[8];
};
struct routepoint {
  float position[3];
  int road;
  int lanea, laneb;
  int turn;
};
struct bottarget {
  int human;
  float position[3];  // where it was last seen
  float confidence;
};

// A participant: the host's or practice player, a connection's player, or a bot. Its
// index is its identity everywhere, on the wire included.
struct player {
  int active;
  char name[playernamelength];  // zero-terminated, cleaned by fixplayername
  int loginid, loginkey;        // the login pair of its account
  int admin;
  int chatcounter;
  int account;  // -1 none
  int chatcooldown;     // ticks: each chat line taken adds chatlinecost
  int requestcooldown;  // ticks: each other request taken adds requestcost
  int ready;
  int money;  // dollars
  int godmode;
  int boardworth;  // the worth last drawn on the money board
  int purchases;   // shop purchases this period, at most 10
  int cars;        // cars bought this period, at most 3
  int smallnotes;  // $5 and $10 bills withdrawn this period, at most 40
  int hudfields[3];
  int team;  // 0..4 a corporation, 5 and 6 the bots' teams, 7 civilian; -1 none
  int shares;
  int manager;  // the round game's manager
  int human;    // -1 none
  // The control record of the tick.
  float controls[8];  // 0, 2 levers; 1 strafe or steering; 3 forward; 4 view yaw; 5 view pitch; 6, 7 aiming offsets
  int inputbits;
  int previnputbits;
  int controlstate[2];
  int speedmode;
  float zoomtarget, zoom;  // the view zoom of the controls, 0..1
  float bodyfactor;
  int quithold;  // the world game's quit-hold counter
  int crouchtoggle;
  int controlkind;   // 0 none, 1 on foot, 2 car or passenger seat, 3 pilot of a vehicle that is not a car
  int lastcontrolkind;
  int lastheld;
  int menuid;    // the server menu on screen, 0 none
  int menusite;  // the site whose menu is open
  int menufields[2];
  char billboardtext[16];
  requestring requests;
  int health;  // the human's, never below 0
  int statefields[2];
  handslot handslots[numofhandslots];
  savedplace saved[numofsavedplaces];
  int bot;
  int limousinedriver;
  // Bot driving.
  int driverstate;
  int routeindex, routecount;
  routepoint route[maxroutepoints];
  int targetx, targetz;  // the target intersection, cells
  int waitingintersection;  // -1 none
  int drivercounter;
  int stuckcounter;
  int targetcount, currenttarget;
  bottarget targets[maxbottargets];
  int botdeadline;  // world-clock time after which a bot goes, 0 never
  // The look: two feature offsets and scales, then the eye colour (0..2), skin (0..7)
  // and hair (0..3).
  float faceoffsets[2][3];
  float facescales[2][3];
  int eyecolour, skin, hair;
  int fancysuit, sunglasses;
  char privatetext[privatetextsize];
  // The world game's day-end place.
  int incity;
  float dayendposition[3];
  float dayendheading;
  int dayendcar, dayendseat;
  // The line as typed when the chat filter replaced it (empty: none), and the message
  // event that carries the replacement (its number and tick; number -1 until written).
  char typedline[typedlinesize];
  int typedlineevent, typedlinetick;
  int gait;  // 0 run, 1 walk, 2 slow
};
extern player players[maxplayers];

// Fills the hooks through which the human step reaches the player rules (humanhooks);
// called at start-up and by tests that need the rules.
void registerhumanhooks();
// Fills the hooks through which the item code reaches the game rules (itemhooks).
void registeritemhooks();

// The local player's pilot controls (control kind 3), once a tick from the in-game
// interface: the mouse, wheel and keys into the player's control words.
void updateplayerview(int player);

void updatebotinput(int player);
void syncplayershumans();
void updategame();
void startround();
// What the round start clears of the last round: every human, object, item, prop,
// railway segment, bullet, particle, bond and sprite.
void clearbodiesandthings();

}  // namespace qv
