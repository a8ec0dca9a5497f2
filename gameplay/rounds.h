// Rounds and the game step: the traffic lights, zones and menus, the share-pool ranking,
// the round game's timeline (pre-round, running, intermission and the manager), the round
// start that rebuilds the city and sets every table up again, and the practice set-up.
#pragma once

namespace qv {

// ---- Per game (newgame sets them) ----
extern int preroundlength;      // 3600
extern int roundlength;         // ticks of a running round
extern int intermissionlength;  // 1260
// ---- Per round ----
extern int roundtimer;      // ticks left in the round state
extern int restartrequest;  // set by a host chat command: the game step starts a round
// Set for one tick by the developer key (debug switch only): the round game's timer drops
// to 60, in the pre-round only from below 1800 (after the deals and the traffic).
extern int roundtimerdrop;
extern int poolranking[5];  // the five share pools, largest first

constexpr int levelcrossingintersection = 4;

// What the round start needs of the window side, the network and the newspaper; an empty
// entry does nothing, so a round starts headless in a test.
struct roundhookrecord {
  void (*generatingframe)();  // the menu background with "Generating..." shown at once
  void (*stopsounds)();       // every playing source, from the last to the first
  void (*resetnetwork)();     // the pending ban, the event ring, every connection's acknowledgement and voice slots, the chat lines' lives
  void (*saveaccounts)();
  void (*savestats)();
  void (*buildnewspaper)();  // the host's text: "readme.txt" and the top list
  void (*sendnewspaper)();   // the message events of the newspaper lines
  void (*clearnewspaper)();  // a client's lines before the host's events refill them
  void (*citymaptexture)();
  void (*sectorshadows)();  // after every city build
  void (*announcetoplist)(int row);
  void (*decaybans)();         // every account's ban above 0 goes down by 1
  void (*accountperiod)();     // time played and the name-bound counters, every 5 game minutes
};
extern roundhookrecord roundhooks;

// A new game: the per-game state (round number, world clock, prices, billboard, managers
// come back at the first round) and the round lengths; roundticks 0 means practice length.
void newgame(int runninglength);
// The game step of a simulating process, once per tick after the world step.
void updategame();
// The lights of every intersection for the tick's phase; intersection 4 shows red on all
// four exits while a train nears the level crossing.
void updatetrafficlights();
void updateround();
void startround();
// Practice (modes 0 and 2): players 0..3, the kit, the Beamer and the items on the ground.
void practicesetup();
// The corporation's two Cell Phones at the centre of its headquarters.
void corporationphones(int corporation);
// A Cash bundle of ten bills with the codes given (each 0..7) lying unrotated at the
// position: its index, or -1 when the item table is full.
int laycash(const float *position, const int *codes);

}  // namespace qv
