#include "net/chatcommands.h"

#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "frame/config.h"
#include "frame/eventwriters.h"
#include "gameplay/gameplay.h"
#include "gameplay/players.h"
#include "gameplay/requests.h"
#include "gameplay/rounds.h"
#include "humans/items.h"
#include "net/accounts.h"
#include "net/connections.h"
#include "net/events.h"
#include "physics/bodies.h"
#include "vehicles/vehicles.h"
#include "world/itemtypes.h"

namespace qv {

const char *const replacedchatline = "i'm an idiot";
chatcommandhookrecord chatcommandhooks;
int pendingban = -1;

namespace {

const char offensiveword[] = "wanker";
constexpr int offensivelength = int(sizeof offensiveword) - 1;
constexpr int retiredphonenumber = 6666;
constexpr int armmagazines = 4;
constexpr int cashcheat = 100000;
constexpr int phoneslot = 6;

struct addressattempts {
  uint32_t address;
  int count;
};
// Admin attempts for the host process's life.
struct attemptstate {
  unsigned char accounts[maxaccounts];  // saturating at maxadminattempts + 1
  addressattempts addresses[maxadminaddresses];
  int numaddresses;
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

// Counts one attempt for the address: its new count, or more than the limit when the
// table has no room for another address.
static int addressattempt(uint32_t address) {
  for (int k = 0; k < attempts.numaddresses; k++) {
    addressattempts &a = attempts.addresses[k];
    if (a.address == address) return a.count < INT_MAX ? ++a.count : a.count;
  }
  if (attempts.numaddresses >= maxadminaddresses) return maxadminattempts + 1;
  attempts.addresses[attempts.numaddresses++] = {address, 1};
  return 1;
}

// Counts one "/admin" attempt of the player: 1 while the password may still be compared.
static int adminattempt(int p) {
  player &pl = players[p];
  int c = connectionof(p), account = pl.account, allowed = 1;
  if (validaccount(account)) {
    unsigned char &n = attempts.accounts[account];
    if (n <= maxadminattempts) n++;
    allowed &= n <= maxadminattempts;
  }
  if (c >= 0) allowed &= addressattempt(connections[c].address) <= maxadminattempts;
  if (!validaccount(account) && c < 0) {
    if (pl.chatcounter <= maxadminattempts) pl.chatcounter++;
    allowed &= pl.chatcounter <= maxadminattempts;
  }
  return allowed;
}

static void adminlogin(int p, const char *password) {
  if (!adminattempt(p)) return;
  // An empty password would let anyone in with "/admin ": it matches nothing.
  if (!serverpassword[0] || strcmp(password, serverpassword) != 0) return;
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
  if (found >= 0 && chatcommandhooks.kick) chatcommandhooks.kick(found);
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
  if (startswith(text, "/clearkick") && chatcommandhooks.clearkick) chatcommandhooks.clearkick();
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
