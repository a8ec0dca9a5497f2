// The host's joins and logins: info queries, join requests (the login looked up, the
// sender's budgets, kicks, bans, places, new accounts, the player made and its
// connection), and the master's announcements of logins kept as pending logins.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "frame/eventwriters.h"
#include "frame/state.h"
#include "gameplay/corporations.h"
#include "gameplay/players.h"
#include "humans/humans.h"
#include "net/accounts.h"
#include "net/bitstream.h"
#include "net/connections.h"
#include "net/hostlocal.h"
#include "net/hostparts.h"
#include "net/masterserver.h"
#include "net/net.h"
#include "net/screens.h"
#include "net/sockets.h"

namespace qv {

namespace {

// New accounts per address, as players arrive: a few at once, then one every
// newaccountticks ticks. Each address is counted in one counter of each row (chosen by
// multipliers made from this host's key, which no sender knows) and read as the smallest,
// so many addresses cannot free one another's counts; every counter loses one every
// newaccountticks ticks (taken when the counters are next read).
constexpr int newaccountrows = 2, newaccountbits = 16, newaccountticks = 900, newaccountburst = 4;
struct newaccountrecord {
  uint8_t counts[newaccountrows][1 << newaccountbits];
  uint32_t multipliers[newaccountrows];
  int tick;  // the tick the counters were last lowered at
};
newaccountrecord newaccounts;

uint8_t &newaccountcounter(int row, uint32_t address) {
  return newaccounts.counts[row][(address * newaccounts.multipliers[row]) >> (32 - newaccountbits)];
}

void agenewaccounts() {
  if (tickcount < newaccounts.tick) newaccounts.tick = tickcount;  // a round start counts from 0
  const int steps = (tickcount - newaccounts.tick) / newaccountticks;
  if (steps <= 0) return;
  newaccounts.tick += steps * newaccountticks;
  const int down = std::min(steps, 255);
  for (auto &row : newaccounts.counts)
    for (uint8_t &c : row) c = uint8_t(c > down ? c - down : 0);
}

// 1 when the address may make a new account now.
int maymakeaccount(uint32_t address) {
  agenewaccounts();
  int fewest = 255;
  for (int row = 0; row < newaccountrows; row++) fewest = std::min<int>(fewest, newaccountcounter(row, address));
  return fewest < newaccountburst;
}

void countnewaccount(uint32_t address) {
  for (int row = 0; row < newaccountrows; row++) {
    uint8_t &c = newaccountcounter(row, address);
    if (c < 255) c++;
  }
}

void resetnewaccounts() {
  memset(&newaccounts, 0, sizeof newaccounts);  // cleared in place: no copy on the stack
  newaccounts.tick = tickcount;
  const unsigned char *key = hostannouncementkey();
  for (int row = 0; row < newaccountrows; row++) {
    const unsigned char message[2] = {'A', uint8_t(row)};
    newaccounts.multipliers[row] =
        key ? uint32_t(announcementtag(key, message, sizeof message)) | 1u : 2246822519u + 2u * uint32_t(row);
  }
}

// The connected player of an account, or -1.
int connectionofaccount(int account) {
  for (int c = 0; c < numofconnections; c++) {
    int p = connections[c].player;
    if (validplayer(p) && players[p].account == account) return c;
  }
  return -1;
}

void bindhumans(int p, int account) {
  player &pl = players[p];
  for (int h = 0; h < maxhumans; h++) {
    human &hu = humans[h];
    if (!hu.active || hu.account != account) continue;
    hu.player = p;
    pl.human = h;
    pl.team = hu.suit;
    if (gamemode == 4)
      buystock(p, hu.shares);
    else
      pl.menuid = 0;
    eventhuman(h);
  }
}

// The last pending login of this identity and token, -1 none.
int pendingloginof(int identity, int token) {
  int found = -1;
  for (int i = 0; i < numofpendinglogins && i < maxpendinglogins; i++)
    if (pendinglogins[i].identity == identity && pendinglogins[i].jointoken == token) found = i;
  return found;
}

// The account claimaccount would take for an identity (the last match), -1 a new one.
int accountofidentity(int identity) {
  int found = -1;
  for (int a = 0; a < numofaccounts && a < maxaccounts; a++)
    if (accounts[a].identity == identity) found = a;
  return found;
}

int connectionsfrom(uint32_t address) {
  int n = 0;
  for (int c = 0; c < numofconnections; c++)
    n += connections[c].address == address && validplayer(connections[c].player);
  return n;
}

// A join the host will not take is answered, so the player's screen can say why: no
// larger than the join it answers, and at most as often as joins are looked at.
void refusejoin(int reason, int identity, int token, int kind, const char *why) {
  packetbegin(joinrefusedpacket);
  writebits(uint32_t(reason), 8);
  writebytes(&identity, 4, 1);
  writebytes(&token, 4, 1);
  if (hostoutputroom()) sendpacket(senderaddress, senderport);  // within the host's second of bytes
  logrefusal(kind, why);
}

// 1 when a join from `source` comes from where its login was asked (`asked`, as the
// master saw it): the same address; or, with the master and the player on this machine,
// a login asked on loopback and a join from one of this machine's network addresses (a
// host found on the network is joined there and logged in under the master's listing),
// or the other way round. Nobody elsewhere can have a login asked on this machine.
int joinedfromasker(uint32_t asked, uint32_t source) {
  if (asked == source) return 1;
  const int askedloopback = (asked >> 24) == 127, sourceloopback = (source >> 24) == 127;
  if (askedloopback == sourceloopback) return 0;
  return isinterfaceaddress(askedloopback ? source : asked);
}

}  // namespace

void join() {
  int version = 0;
  if (!readbits(&version, 8) || version != protocolversion) return;
  // A joined client hears from the host every tick; its joins keep nothing alive (only
  // client updates do), so an address cannot hold a place by sending joins alone.
  if (findconnection(senderaddress, senderport) >= 0) return;
  int identity = 0, token = 0;
  char name[32];
  if (!readint(&identity) || !readint(&token) || !readbytes(name, 1, 32)) return;
  // A join naming no announced login is answered from a budget of its own: a flood of
  // them leaves the joins of announced logins theirs.
  int login = pendingloginof(identity, token);
  if (login < 0) {
    if (allow(ratelimits.unknownjoins, senderaddress, joinwindow, joinsperwindow, joinspertick))
      refusejoin(refusedlogin, identity, token, refusedjoinlogin, "join refused: no such login");
    else
      logrefusal(refusedjoinflood, "join refused: too many joins");
    return;
  }
  // The login is used only from the address the master saw ask for it: a join from
  // another source may be forged, and the host would stream to an address that never
  // asked. It is not answered and the login waits for its own client.
  if (!joinedfromasker(pendinglogins[login].address, senderaddress)) {
    logrefusal(refusedjoinsource, "join refused: not from the address its login was asked from");
    return;
  }
  if (!allow(ratelimits.joins, senderaddress, joinwindow, joinsperwindow, joinspertick)) {
    logrefusal(refusedjoinflood, "join refused: too many joins");
    return;
  }
  int known = accountofidentity(pendinglogins[login].identity);
  if (iskicked(senderaddress) || iskickedplayer(known, pendinglogins[login].identity)) {
    refusejoin(refusedkicked, identity, token, refusedjoinkicked, "join refused: kicked");
    return;
  }
  if (known >= 0 && accounts[known].ban > 0) {
    claimaccount(identity, token);  // a banned account's login is used up
    refusejoin(refusedbanned, identity, token, refusedjoinbanned, "join refused: banned");
    return;
  }
  // A player who joins again while its old connection lives takes its own place back.
  int takeover = known >= 0 && connectionofaccount(known) >= 0;
  if ((!takeover && humancount >= runningmaxplayers) || numofconnections >= maxconnections - 1) {
    refusejoin(refusedfull, identity, token, refusedjoinfull, "join refused: the game is full");
    return;
  }
  if (!takeover && connectionsfrom(senderaddress) >= maxconnectionsperaddress) {
    refusejoin(refusedaddress, identity, token, refusedjoinaddress, "join refused: too many players from one address");
    return;
  }
  // A new account: no address makes them faster than players arrive. The player waits
  // as for a free place, its login kept.
  if (known < 0 && !maymakeaccount(senderaddress)) {
    refusejoin(refusedfull, identity, token, refusedjoinaccounts,
               "join refused: too many new accounts from one address");
    return;
  }
  int account = claimaccount(identity, token);
  if (account < 0 || account >= numofaccounts || accounts[account].ban > 0) {
    refusejoin(refusedfull, identity, token, refusedjoinfull, "join refused: no room for another account");
    return;
  }
  if (known < 0) countnewaccount(senderaddress);
  int p = createplayer();
  if (p < 0) {
    refusejoin(refusedfull, identity, token, refusedjoinfull, "join refused: no free player record");
    return;
  }
  player &pl = players[p];
  pl.account = account;
  memcpy(pl.name, accounts[account].name, sizeof pl.name);
  pl.name[sizeof pl.name - 1] = 0;
  fixplayername(p);

  int owner = connectionofaccount(account);
  if (owner >= 0) {
    // A rejoin takes over the player the account already has; the old connection goes
    // on the next tick without an announcement. The fresh record is freed untouched.
    pl.account = -1;
    removeplayer(p);
    p = connections[owner].player;
    connections[owner].player = -1;
  } else {
    const struct account &a = accounts[account];
    pl.money = a.money < 0 ? 0 : a.money;
    pl.eyecolour = a.eyecolour;
    pl.skin = a.skin;
    pl.hair = a.hair;
    bindhumans(p, account);
    if (pl.money < 0) pl.money = 0;
    humancount++;
    eventplayer(p);
    eventplayerfinance(p);
    announce(pl.name, " Joined");
  }
  int c = addconnection(senderaddress, senderport);
  connections[c].player = p;
}


namespace {

// How many logins each asking address was announced of late: a table of three rows of
// counters, each address counted in one counter of each row (chosen by multipliers made
// from this host's key, which no sender knows) and read as the smallest, every counter
// halved every recentloginticks ticks. A flood's addresses count high, a player's low.
// An address that shares its counter in every row with another reads too high and loses
// its login to a flood of single logins: with two rows of 16,384 that befell a player
// in about one flood of 3,000 addresses in 40; three rows of 65,536 make it about one in
// 10,000.
constexpr int recentloginrows = 3, recentloginbits = 16, recentloginticks = 600;
struct recentloginrecord {
  uint16_t counts[recentloginrows][1 << recentloginbits];
  uint32_t multipliers[recentloginrows];
  int ticks;  // since the last halving
};
recentloginrecord recentlogins;
uint32_t pendingserial = 0;

uint16_t &recentcounter(int row, uint32_t address) {
  return recentlogins.counts[row][(address * recentlogins.multipliers[row]) >> (32 - recentloginbits)];
}

uint32_t recentlogincount(uint32_t address) {
  uint32_t fewest = recentcounter(0, address);
  for (int row = 1; row < recentloginrows; row++) fewest = std::min<uint32_t>(fewest, recentcounter(row, address));
  return fewest;
}

void countrecentlogin(uint32_t address) {
  for (int row = 0; row < recentloginrows; row++) {
    uint16_t &c = recentcounter(row, address);
    if (c < 0xffff) c++;
  }
}

// Every counter halved every recentloginticks ticks (once a tick).
void agerecentlogins() {
  if (++recentlogins.ticks < recentloginticks) return;
  recentlogins.ticks = 0;
  for (auto &row : recentlogins.counts)
    for (uint16_t &c : row) c = uint16_t(c >> 1);
}

// Empty counters, and multipliers (odd) from this host's key.
void resetrecentlogins() {
  memset(&recentlogins, 0, sizeof recentlogins);  // cleared in place: no copy on the stack
  const unsigned char *key = hostannouncementkey();
  for (int row = 0; row < recentloginrows; row++) {
    const unsigned char message[2] = {'R', uint8_t(row)};
    recentlogins.multipliers[row] = key ? uint32_t(announcementtag(key, message, sizeof message)) | 1u : 2654435761u;
  }
}

// Whether pending login a came before b.
bool earlier(const pendinglogin &a, const pendinglogin &b) { return int32_t(a.serial - b.serial) < 0; }

// Where a new login goes (-1: nowhere): in place of the oldest of its identity or of its
// address when they hold their share, else at the end. In a full table: in place of the
// oldest login of the addresses announced the most logins of late, when that is more
// than the newcomer's address was; else in place of its own address's oldest; else, when
// the two are as many, the oldest of those; else nowhere. One sender's logins never push
// out those of an address that asked for fewer.
int pendingslot(const pendinglogin &l) {
  int ofidentity = 0, oldestofidentity = -1, ofaddress = 0, oldestofaddress = -1;
  for (int i = 0; i < numofpendinglogins; i++) {
    const pendinglogin &p = pendinglogins[i];
    if (p.identity == l.identity) {
      ofidentity++;
      if (oldestofidentity < 0 || earlier(p, pendinglogins[oldestofidentity])) oldestofidentity = i;
    }
    if (p.address == l.address) {
      ofaddress++;
      if (oldestofaddress < 0 || earlier(p, pendinglogins[oldestofaddress])) oldestofaddress = i;
    }
  }
  if (ofidentity >= pendingsperidentity) return oldestofidentity;
  if (ofaddress >= pendingsperaddress) return oldestofaddress;
  if (numofpendinglogins < maxpendinglogins) return numofpendinglogins++;
  const uint32_t own = recentlogincount(l.address);
  uint32_t most = 0;
  int chosen = -1;
  for (int i = 0; i < numofpendinglogins; i++) {
    const uint32_t asked = recentlogincount(pendinglogins[i].address);
    if (chosen < 0 || asked > most || (asked == most && earlier(pendinglogins[i], pendinglogins[chosen]))) {
      most = asked;
      chosen = i;
    }
  }
  if (most > own) return chosen;
  if (oldestofaddress >= 0) return oldestofaddress;
  return most == own ? chosen : -1;
}

}  // namespace

// The master's announcement of a login: taken only from the master's address and port
// and signed with this host's key (a forged one from the master's address is not).
void loginannouncement() {
  if (!frommaster()) {
    logrefusal(refusedannouncement, "login announcement not from the master server");
    return;
  }
  struct pendinglogin l = {};
  const int body = receivebuffer.position;
  uint64_t tag = 0;
  if (!readint(&l.identity) || !readbytes(l.identity64, 1, 8) || !readint(&l.jointoken) ||
      !readbytes(l.name, 1, accountnamesize) || !readbytes(&l.address, 4, 1))
    return;
  const int signedend = receivebuffer.position;
  const unsigned char *key = hostannouncementkey();
  if (!readbytes(&tag, 8, 1) || !key ||
      announcementtag(key, receivebuffer.bytes + body, size_t(signedend - body)) != tag) {
    logrefusal(refusedannouncement, "login announcement without this host's signature");
    return;
  }
  l.name[accountnamesize - 1] = 0;
  l.serial = ++pendingserial;
  countrecentlogin(l.address);
  const int slot = pendingslot(l);
  if (slot >= 0) pendinglogins[slot] = l;
}


void infoquery() {
  int version = 0, clock = 0;
  if (!readbits(&version, 8) || !readint(&clock)) return;
  if (!allow(ratelimits.queries, senderaddress, querywindow, queriesperwindow, queriespertick)) return;
  if (!hostoutputroom()) return;  // the host's second of bytes is full: the browser asks again
  packetbegin(inforeplypacket);
  writebits(protocolversion, 8);
  writebytes(&clock, 4, 1);
  writebits(uint32_t(gamemode) & 15, 4);
  writebits(uint32_t(humancount) & 255, 8);
  writebits(uint32_t(runningmaxplayers) & 255, 8);
  writes32(runningservername);
  if (version > 6) writebytes(&serverid, 4, 1);
  sendpacket(senderaddress, senderport);
}

void agelogins() {
  for (int i = 0; i < numofpendinglogins;) {
    if (++pendinglogins[i].age >= silentticks) {
      pendinglogins[i] = pendinglogins[--numofpendinglogins];
      continue;
    }
    i++;
  }
  agerecentlogins();
}

void resetjoins() {
  resetrecentlogins();
  resetnewaccounts();
}

}  // namespace qv
