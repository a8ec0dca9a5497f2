#include "net/chatcommands.h"

#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "frame/config.h"
#include "frame/eventwriters.h"
#include "frame/platform.h"
#include "gameplay/gameplay.h"
#include "gameplay/players.h"
#include "gameplay/requests.h"
#include "gameplay/rounds.h"
#include "humans/items.h"
#include "net/accounts.h"
#include "net/connections.h"
#include "net/events.h"
#include "net/hostlocal.h"
#include "physics/bodies.h"
#include "vehicles/vehicles.h"
#include "world/itemtypes.h"

namespace qv {

const char *const replacedchatline = "i'm an idiot";
int pendingban = -1;

namespace {

const char offensiveword[] = "wanker";
constexpr int offensivelength = int(sizeof offensiveword) - 1;
constexpr int retiredphonenumber = 6666;
constexpr int armmagazines = 4;
constexpr int cashcheat = 100000;
constexpr int phoneslot = 6;

// The "/admin" failures of one account or one address in the window that began with
// the first of them.
struct failurerecord {
  uint32_t address;  // the address of an address entry
  int count;         // 0: no failure in the window
  uint32_t since;    // getticks of the window's first failure
};
struct attemptstate {
  failurerecord accounts[maxaccounts];
  failurerecord addresses[maxadminaddresses];
};
attemptstate attempts;

}  // namespace

void resetchatcommands() {
  pendingban = -1;
  memset(&attempts, 0, sizeof attempts);
}

static int validaccount(int a) { return a >= 0 && a < numofaccounts && a < maxaccounts; }
static int validplayer(int p) { return p >= 0 && p < maxplayers && players[p].active; }

static int connectionof(int p) {
  for (int c = 0; c < numofconnections && c < maxconnections; c++)
    if (connections[c].player == p) return c;
  return -1;
}

static void reply(const char *text) { eventmessage(adminmessage, text, -1, 0); }

// The failures still counted: none once the window has passed.
static int failures(const failurerecord &r, uint32_t now) {
  return r.count > 0 && now - r.since < adminfailurewindowms ? r.count : 0;
}

static void addfailure(failurerecord &r, uint32_t now) {
  if (failures(r, now) == 0) {
    r.count = 0;
    r.since = now;
  }
  if (r.count < INT_MAX) r.count++;
}

// The address's entry: its own, else a free or expired one, else the one whose window
// began first (a full table forgets the oldest failures rather than refusing everyone).
static failurerecord &addressentry(uint32_t address, uint32_t now) {
  for (failurerecord &r : attempts.addresses)
    if (r.count > 0 && r.address == address) return r;
  failurerecord *spare = &attempts.addresses[0];
  for (failurerecord &r : attempts.addresses) {
    if (failures(r, now) == 0) {
      spare = &r;
      break;
    }
    if (now - r.since > now - spare->since) spare = &r;
  }
  *spare = {address, 0, now};
  return *spare;
}

// The counts that a "/admin" line of the player is held to: its account's, its
// connection's address's, and for a player with neither (the host's own without an
// account) its own record's.
struct adminscope {
  failurerecord *account, *address;
  int *own;
};
static adminscope scopeof(int p, uint32_t now) {
  adminscope s = {nullptr, nullptr, nullptr};
  player &pl = players[p];
  int c = connectionof(p);
  if (validaccount(pl.account)) s.account = &attempts.accounts[pl.account];
  if (c >= 0) s.address = &addressentry(connections[c].address, now);
  if (!s.account && !s.address) s.own = &pl.chatcounter;
  return s;
}

static void adminlogin(int p, const char *password) {
  const uint32_t now = getticks();
  adminscope scope = scopeof(p, now);
  // Past the limits the password is not even compared.
  if ((scope.account && failures(*scope.account, now) >= maxadminfailures) ||
      (scope.address && failures(*scope.address, now) >= maxaddressadminfailures) ||
      (scope.own && *scope.own >= maxadminfailures))
    return;
  // An empty password would let anyone in with "/admin ": it matches nothing.
  if (!serverpassword[0] || strcmp(password, serverpassword) != 0) {
    if (scope.account) addfailure(*scope.account, now);
    if (scope.address) addfailure(*scope.address, now);
    if (scope.own) (*scope.own)++;
    return;
  }
  // Whoever gave the password may try again freely: the failures before it are forgotten.
  if (scope.account) scope.account->count = 0;
  if (scope.address) scope.address->count = 0;
  if (scope.own) *scope.own = 0;
  player &pl = players[p];
  pl.admin = 1;
  int c = connectionof(p);
  if (c >= 0) connections[c].admin = 1;
  char line[96];
  snprintf(line, sizeof line, "%s admin", pl.name);
  reply(line);
}

// Reads a whole decimal number (with an optional sign) at *text and moves past it; 0 when
// there is none or it does not fit an int.
static int readnumber(const char **text, int *value) {
  const char *s = *text;
  char *end = nullptr;
  errno = 0;
  long v = strtol(s, &end, 10);
  if (end == s || errno == ERANGE || v < INT_MIN || v > INT_MAX) return 0;
  *value = int(v);
  *text = end;
  return 1;
}

static int startswith(const char *text, const char *command) { return strncmp(text, command, strlen(command)) == 0; }

static void listhumans() {
  for (int h = 0; h < 10 && h < maxhumans; h++) {
    if (!humans[h].active) continue;
    int p = humans[h].player;
    char line[96];
    if (p < 0 || p >= maxplayers)
      snprintf(line, sizeof line, "%d:%d", h, -1);
    else
      snprintf(line, sizeof line, "%d:%d %s", h, p, players[p].name);
    reply(line);
  }
}

static void listconnections(int first, int last) {
  for (int c = first; c < numofconnections && c < maxconnections && c <= last; c++) {
    int p = connections[c].player;
    if (p < 0 || p >= maxplayers) continue;
    char line[96];
    snprintf(line, sizeof line, "%s  %d", players[p].name, players[p].account);
    reply(line);
  }
}

static human *humanof(int p) {
  int h = players[p].human;
  return h >= 0 && h < maxhumans && humans[h].active ? &humans[h] : nullptr;
}

static void spawnhelicopter(const human &hu) {
  static const float unrotated[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
  const humanbone &b = hu.bones[0];
  float at[3];
  for (int k = 0; k < 3; k++) at[k] = b.position[k] - 4 * b.rows[6 + k];
  createobject(helicopter, at, nullptr, unrotated, 0);
}

// Every test phone (number 6666) is retired, its call ended; a new one goes to the belt.
static void testphone(int h) {
  for (int i = 0; i < maxitems; i++) {
    item &it = items[i];
    if (!it.active || it.type != itemcellphone || it.phonenumber != retiredphonenumber) continue;
    int partner = it.callpartner;
    if (partner >= 0 && partner < maxitems && items[partner].active) {
      item &other = items[partner];
      other.phonestate = 0;
      other.callpartner = -1;
      other.shownnumber = 0;
      eventiteminfo(partner);
    }
    it.despawn = 0;
  }
  const humanbone &b = humans[h].bones[0];
  int made = createitem(itemcellphone, b.position, nullptr, b.rows);
  if (made < 0) return;
  items[made].phonenumber = retiredphonenumber;
  moveitem(made, -1, h, phoneslot);
}

static void give(const char *arguments) {
  int account = 0, amount = 0;
  if (readnumber(&arguments, &account)) readnumber(&arguments, &amount);
  if (!validaccount(account)) return;
  accounts[account].money = addmoney(accounts[account].money, amount);
  for (player &pl : players)
    if (pl.active && pl.account == account) pl.money = addmoney(pl.money, amount);
  char line[96];
  snprintf(line, sizeof line, "%s(%d) %d cash", accounts[account].name, account, amount);
  reply(line);
}

static void ban(const char *arguments) {
  int account = 0;
  if (!readnumber(&arguments, &account) || !validaccount(account)) return;
  pendingban = account;
  char line[96];
  snprintf(line, sizeof line, "%s %d ban?", accounts[account].name, account);
  reply(line);
}

static void confirmban(const char *arguments) {
  int value = 0;
  if (!readnumber(&arguments, &value) || !validaccount(pendingban)) return;
  accounts[pendingban].ban = value;
  char line[96];
  snprintf(line, sizeof line, "%s %d banned %d", accounts[pendingban].name, pendingban, value);
  reply(line);
  pendingban = -1;
}

// The last connection whose player has exactly this name.
static void kick(const char *name) {
  int found = -1;
  for (int c = 0; c < numofconnections && c < maxconnections; c++) {
    int p = connections[c].player;
    if (p >= 0 && p < maxplayers && strcmp(players[p].name, name) == 0) found = c;
  }
  if (found < 0) return;
  // The address joins no more (the players already playing from it stay: one machine, or
  // one router), and the player is refused from any address; its connection goes in the
  // next tick's receive, which tells the client why.
  addkick(connections[found].address);
  int a = players[connections[found].player].account;
  if (a >= 0 && a < numofaccounts) addkickedplayer(a, accounts[a].identity);
  connections[found].silent = silentticks;
}

static void admincommands(int p, const char *text) {
  player &pl = players[p];
  human *hu = humanof(p);
  if (startswith(text, "/hlist")) listhumans();
  if (startswith(text, "/list1")) listconnections(0, 9);
  if (startswith(text, "/list2")) listconnections(10, 19);
  if (startswith(text, "/list3")) listconnections(20, 29);
  if (startswith(text, "/list4")) listconnections(30, maxconnections - 1);
  if (startswith(text, "/godmode")) {
    pl.godmode = !pl.godmode;
    reply(pl.godmode ? "godmode on" : "godmode off");
  }
  if (startswith(text, "/heli") && hu) spawnhelicopter(*hu);
  if (startswith(text, "/phone") && hu) testphone(pl.human);
  if (startswith(text, "/arm") && hu) giveweapon(pl.human, itemm16, armmagazines);
  if (startswith(text, "/cash")) pl.money = addmoney(pl.money, cashcheat);
  if (startswith(text, "/resetgame")) restartrequest = 1;
  if (startswith(text, "/ban ")) ban(text + 5);
  if (startswith(text, "/give ")) give(text + 6);
  if (startswith(text, "/bany ")) confirmban(text + 6);
  if (startswith(text, "/bann")) pendingban = -1;
  if (startswith(text, "/kick ")) kick(text + 6);
  if (startswith(text, "/message ")) eventmessage(announcementmessage, text + 9, -1, 0);
  if (startswith(text, "/clearkick")) clearkicks();
}

// The line as typed is kept for its speaker; everyone else gets the replacement.
static void filterline(int p, char *text) {
  cleartypedline(p);
  int length = int(strlen(text));
  for (int k = 0; k + offensivelength <= length; k++) {
    int match = 1;
    for (int j = 0; j < offensivelength && match; j++)
      match = tolower(static_cast<unsigned char>(text[k + j])) == offensiveword[j];
    if (!match) continue;
    savetypedline(p, text);
    snprintf(text, chatlinelength + 1, "%s", replacedchatline);
    return;
  }
}

int hostchatcommand(int p, char *text) {
  if (!validplayer(p) || !text) return 0;
  if (strnlen(text, chatlinelength + 1) > chatlinelength) text[chatlinelength] = 0;
  filterline(p, text);
  if (text[0] != '/') return 0;
  if (startswith(text, "/admin ")) adminlogin(p, text + 7);
  if (players[p].admin) admincommands(p, text);
  return 1;
}

void registerchatcommands() { requesthooks.chatcommand = hostchatcommand; }

}  // namespace qv
