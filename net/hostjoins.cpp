// The host's joins and logins: info queries, join requests (the login looked up, the
// proof of a source other than the login's, the sender's budgets, kicks, bans, places and
// the line of those waiting for one, new accounts, the player made and its connection),
// and the master's announcements of logins kept as pending logins.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "frame/eventwriters.h"
#include "frame/platform.h"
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

// New accounts from every address together: a host's worth at once, then one every
// allnewaccountticks ticks (30 a minute), so many addresses, each within its own share,
// cannot make thousands of accounts an hour. Those that wait for one take their turns in
// the line of waiting joins (below), oldest first.
constexpr int allnewaccountburst = 32, allnewaccountticks = 120;
struct allnewaccountrecord {
  int count;  // accounts made and not yet paid off
  int tick;   // the tick the count was last lowered at
};
allnewaccountrecord allnewaccounts;

// How many new accounts may be made now by all addresses together.
int newaccountroom() {
  if (tickcount < allnewaccounts.tick) allnewaccounts.tick = tickcount;  // a round start counts from 0
  const int steps = (tickcount - allnewaccounts.tick) / allnewaccountticks;
  if (steps > 0) {
    allnewaccounts.tick += steps * allnewaccountticks;
    allnewaccounts.count = std::max(0, allnewaccounts.count - steps);
  }
  return std::max(0, allnewaccountburst - allnewaccounts.count);
}

void countnewaccount(uint32_t address) {
  for (int row = 0; row < newaccountrows; row++) {
    uint8_t &c = newaccountcounter(row, address);
    if (c < 255) c++;
  }
  newaccountroom();
  allnewaccounts.count++;
}

void resetnewaccounts() {
  memset(&newaccounts, 0, sizeof newaccounts);  // cleared in place: no copy on the stack
  newaccounts.tick = tickcount;
  allnewaccounts = {0, tickcount};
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

// ---- Replies to senders that have joined nothing ----

// The built reply goes to the sender only while the host's second of bytes has room (a
// stranger's reply waits for room as a connection's update does: the sender asks again).
// 1 when it went.
int sendreply() {
  if (!hostoutputroom()) return 0;
  sendpacket(senderaddress, senderport);
  return 1;
}

// A refusal of a join begins with its reason and the pair the join named; the reason's
// own fields follow.
void beginrefusal(int reason, int identity, int token) {
  packetbegin(joinrefusedpacket);
  writebits(uint32_t(reason), 8);
  writebytes(&identity, 4, 1);
  writebytes(&token, 4, 1);
}

// ---- The pending logins by identity and token ----

// A join names its login by identity and token: a table of chains, each chain the pending
// slots whose pair falls in its bucket, finds it without looking through the 1,024 slots
// (a flood of joins naming no login costs the host a lookup each). The bucket comes from a
// multiplier made from this host's key, which no sender knows, so no sender can aim its
// joins at one long chain. The chains follow the table: an announcement's slot and a
// join's used-up login (claimaccount's removal, the last slot moved into its place) are
// chained again at once; the logins that grew old and went, and what was written into the
// table otherwise (a replaced slot), are caught by a check of every slot once a tick,
// after the ageing, and whenever the count changed unseen; a lookup takes only slots that
// hold the pair it asks for.
constexpr int loginindexbits = 12;
struct loginindexrecord {
  int16_t head[1 << loginindexbits];  // the first slot of each chain, -1 none
  int16_t next[maxpendinglogins];     // the next slot of its chain, -1 none
  int identity[maxpendinglogins], token[maxpendinglogins];  // the pair each slot is chained under
  uint8_t chained[maxpendinglogins];
  int count;  // numofpendinglogins when the chains were last checked
  uint64_t multiplier;
};
loginindexrecord loginindex;

int loginbucket(int identity, int token) {
  const uint64_t pair = uint64_t(uint32_t(identity)) << 32 | uint32_t(token);
  return int((pair * loginindex.multiplier) >> (64 - loginindexbits));
}

void unchainlogin(int slot) {
  if (!loginindex.chained[slot]) return;
  int16_t *link = &loginindex.head[loginbucket(loginindex.identity[slot], loginindex.token[slot])];
  while (*link >= 0 && *link != slot) link = &loginindex.next[*link];
  if (*link == slot) *link = loginindex.next[slot];
  loginindex.chained[slot] = 0;
}

// The slot's chain brought up to what it holds (or out of every chain beyond the count).
void chainlogin(int slot) {
  const int held = slot < numofpendinglogins;
  const pendinglogin &l = pendinglogins[slot];
  if (loginindex.chained[slot] && held && loginindex.identity[slot] == l.identity &&
      loginindex.token[slot] == l.jointoken)
    return;
  unchainlogin(slot);
  if (!held) return;
  loginindex.identity[slot] = l.identity;
  loginindex.token[slot] = l.jointoken;
  const int bucket = loginbucket(l.identity, l.jointoken);
  loginindex.next[slot] = loginindex.head[bucket];
  loginindex.head[bucket] = int16_t(slot);
  loginindex.chained[slot] = 1;
}

void checkloginindex() {
  numofpendinglogins = std::clamp(numofpendinglogins, 0, maxpendinglogins);
  for (int slot = 0; slot < maxpendinglogins; slot++) chainlogin(slot);
  loginindex.count = numofpendinglogins;
}

void resetloginindex() {
  memset(&loginindex, 0, sizeof loginindex);
  memset(loginindex.head, 0xff, sizeof loginindex.head);
  const unsigned char *key = hostannouncementkey();
  const unsigned char message[2] = {'L', 0};
  loginindex.multiplier = (key ? announcementtag(key, message, sizeof message) : 0x9E3779B97F4A7C15ull) | 1u;
  checkloginindex();
}

// The last pending login of this identity and token, -1 none.
int pendingloginof(int identity, int token) {
  if (loginindex.count != numofpendinglogins) checkloginindex();
  int found = -1;
  for (int slot = loginindex.head[loginbucket(identity, token)]; slot >= 0; slot = loginindex.next[slot])
    if (slot < numofpendinglogins && pendinglogins[slot].identity == identity &&
        pendinglogins[slot].jointoken == token && slot > found)
      found = slot;
  return found;
}

// The login of slot `login` is used up by its join (claimaccount takes it out of the table,
// the last slot moving into its place): the account, as claimaccount gives it.
int claimlogin(int login, int identity, int token) {
  const int last = numofpendinglogins - 1;
  const int account = claimaccount(identity, token);
  chainlogin(login);
  chainlogin(last);
  loginindex.count = numofpendinglogins;
  return account;
}

// ---- A join from another address than its login's ----

// The login was asked from one address and the join comes from another: behind a router
// the master sees the public address and a host on the same network the private one. The
// join may also be forged, to make the host stream to an address that never asked. The
// host answers such a join with a proof: a tag of the source's address and port and the
// login's pair under a key only this host has (made once, from the kernel's random
// source), in a datagram no larger than the join. A client that is there sends its joins
// again with the proof, and only such a join is taken. A join that comes again without
// its proof (the proof lost on the way) is sent it again, at most once every
// proofspacingms for the login: a lost proof costs the player half a second (its joins
// go every 200 ms), and a forged source gets at most one datagram no larger than the join
// for each join and two a second, and no connection. The login's pair is fresh for every
// login and lives as long as it does, so the proof holds no longer.
constexpr int proofkeysize = 16;
constexpr uint32_t proofspacingms = 500;
struct proofkeyrecord {
  unsigned char key[proofkeysize];
  int state;  // 1 made, -1 no random source, 0 not yet asked
};
proofkeyrecord proofkey;

const unsigned char *joinproofkey() {
  if (proofkey.state == 0) {
    proofkey.state = securerandom(proofkey.key, sizeof proofkey.key) ? 1 : -1;
    if (proofkey.state < 0)
      fprintf(stderr, "net: no random source for the host's join proofs; joins from another address than their login's are refused\n");
  }
  return proofkey.state > 0 ? proofkey.key : nullptr;
}

uint64_t joinproof(const unsigned char *key, uint32_t address, int port_, int identity, int token) {
  unsigned char message[1 + 4 + 2 + 4 + 4] = {'P'};
  memcpy(message + 1, &address, 4);
  const uint16_t port16 = uint16_t(port_);
  memcpy(message + 5, &port16, 2);
  memcpy(message + 7, &identity, 4);
  memcpy(message + 11, &token, 4);
  return announcementtag(key, message, sizeof message);
}

// 1 when the join's proof is the one this host made for the sender and the pair.
int provensource(const unsigned char *key, int hasproof, uint64_t proof, int identity, int token) {
  return key && hasproof && proof == joinproof(key, senderaddress, senderport, identity, token);
}

// The answer to a join from another address than its login's, without the proof of its
// own: the proof, unless the login's last went less than proofspacingms ago (the login
// counts one sent only once it went).
void askforproof(pendinglogin &l, const unsigned char *key, int hasproof) {
  if (!key) {
    logrefusal(refusedjoinsource, "join refused: not from the address its login was asked from (no proofs on this host)");
    return;
  }
  const uint32_t now = getticks();
  if (l.proofsent && now - l.proofat < proofspacingms) {
    logrefusal(refusedjoinsource, hasproof ? "join refused: its proof is not this address's"
                                           : "join refused: not from the address its login was asked from");
    return;
  }
  const uint64_t proof = joinproof(key, senderaddress, senderport, l.identity, l.jointoken);
  beginrefusal(refusedproof, l.identity, l.jointoken);
  writebytes(&proof, 8, 1);
  if (!sendreply()) {
    logrefusal(refusedjoinsource,
               "join refused: not from the address its login was asked from (its proof waits for room)");
    return;
  }
  l.proofsent = 1;
  l.proofat = now;
  logrefusal(refusedjoinproof, "join from another address than its login's: sent the proof to send with it");
}

// ---- The line of joins waiting for a place or a new account ----

// A join the host refuses because it is full (or because new accounts wait their turn) is
// remembered by its login's identity, which a player's key keeps from login to login,
// for as long as it keeps asking (a join not heard for waiterforgetms is forgotten: a
// waiting client joins every 200 ms and asks a new login every 20 s). Places that free,
// and room for new accounts, go to the remembered joins in their turns: a join is let in
// only while the free places outnumber the joins whose turns come before its own (and,
// needing a new account, the room for new accounts outnumbers those of them that need
// one).
//
// The turns go round the networks the joins come from, one place each at a time: the /8
// networks take turns, within each the /16 networks, within those the /24 networks,
// within those the addresses, and an address's own joins go first come. In each round
// the networks go in the order they last had a turn (a network that has had none since
// its first join in the line, by that join): one that got a place goes behind the others.
// So however many addresses one network holds in the line, a player from elsewhere who
// keeps trying waits for no more than one turn of each network ahead of it, not for every
// join those addresses sent. The turns are worked out once a tick; a join that came in
// after the tick's working-out has the turn after all the others (latestturn), and the
// next tick's working-out gives it its place among them.
//
// A join whose own address may not make another new account yet (its share, above) keeps
// its turn but is passed over while so, and holds up nobody behind it.
//
// An address holds at most waitersperaddress places in the line (a newcomer from one that
// holds them takes the place of its latest). A full line gives a newcomer the place of the
// join whose turn is last, unless the newcomer's own turn would be the last: at each
// network level from the widest down, the network holding the most places (among equals
// the one whose turn came latest) has the last turn.
constexpr int maxwaiters = 1024, waitersperaddress = 4;
constexpr uint32_t waiterforgetms = 5000;
constexpr int latestturn = maxwaiters;  // the turn of a join that came since the turns were worked out
// The network levels, widest first: the leading bits of the address that make a network.
constexpr int networklevels = 4;
constexpr int levelbits[networklevels] = {8, 16, 24, 32};
struct waiter {
  int used;
  int identity;
  uint32_t address;
  uint32_t order;  // the line's count when it was first refused: when it came
  uint32_t heard;  // getticks of its last join
  int needsaccount;
  int turn;  // its place in the turns as last worked out, from 0
  // The line's count when a join of its network of each level last got its place (0:
  // none while this one waited), kept alike in every waiter of the network.
  uint32_t served[networklevels];
};
// The networks of one level while a full line finds its last turn: how many places each
// holds and when its turn last came, keyed by the network's number.
struct networkcount {
  uint32_t network;
  int count;
  uint32_t turnat;
  uint32_t stamp;  // the search it belongs to; another search's is empty
};
constexpr int networkcountbits = 12;  // twice the line's places and more
// A join's turn in a network while the turns are worked out: the network and its
// position in the smaller network it is in, then when that one's turn came.
struct turnkey {
  uint64_t networkposition;
  uint32_t turnat;
  int index;
};
struct waiterline {
  waiter entries[maxwaiters];
  uint32_t count;  // the joins that came into the line and the places given from it
  int ordered;     // 1 once the turns were worked out, at tick orderedtick
  int orderedtick;
  // Room for working the turns out.
  int index[maxwaiters];
  int position[maxwaiters];
  turnkey keys[maxwaiters];
  networkcount networks[1 << networkcountbits];
  uint32_t stamp;
};
waiterline waiting;

int waiteralive(const waiter &w, uint32_t now) { return w.used && now - w.heard < waiterforgetms; }

// Whether the line's count a came before b.
bool countedbefore(uint32_t a, uint32_t b) { return int32_t(a - b) < 0; }

// Whether waiter a began waiting before b.
bool waitedlonger(const waiter &a, const waiter &b) { return countedbefore(a.order, b.order); }

// Whether waiter a's turn comes before b's.
bool turnbefore(const waiter &a, const waiter &b) { return a.turn != b.turn ? a.turn < b.turn : waitedlonger(a, b); }

// The network of `bits` leading bits an address is in (0 bits: the one network of all).
uint32_t networkof(uint32_t address, int bits) { return bits == 0 ? 0 : address >> (32 - bits); }

// When the turn of a network came last: its last place given (`served`, 0 none), or its
// first join's coming in the line (`first`), the later of the two.
uint32_t turncame(uint32_t first, uint32_t served) { return served != 0 && countedbefore(first, served) ? served : first; }

// The line's next count (never 0, which is "none").
uint32_t nextcount() {
  if (++waiting.count == 0) waiting.count = 1;
  return waiting.count;
}

waiter *findwaiter(int identity, uint32_t now) {
  for (waiter &w : waiting.entries)
    if (waiteralive(w, now) && w.identity == identity) return &w;
  return nullptr;
}

// A waiter's join was heard, whether or not the host looks further at it this tick: it
// keeps its place in the line. The login remembers where its waiter is (looked for once
// a login), so a flood of joins naming it costs no search of the line each.
void heardwaiter(pendinglogin &l) {
  const uint32_t now = getticks();
  if (l.waiter == 0) {
    const waiter *w = findwaiter(l.identity, now);
    l.waiter = w ? int(w - waiting.entries) + 1 : -1;
  }
  if (l.waiter <= 0) return;
  waiter &w = waiting.entries[l.waiter - 1];
  if (waiteralive(w, now) && w.identity == l.identity) w.heard = now;
}

// The join of `identity` has its place: it leaves the line. A new place taken (not a
// player's own place back) was its networks' turn: they go behind the others in their
// next rounds.
void leaveline(int identity, uint32_t address, int newplace) {
  const uint32_t serial = newplace ? nextcount() : 0;
  for (waiter &w : waiting.entries) {
    if (!w.used) continue;
    if (w.identity == identity) w.used = 0;
    for (int level = 0; newplace && level < networklevels; level++)
      if (networkof(w.address, levelbits[level]) == networkof(address, levelbits[level])) w.served[level] = serial;
  }
}

// The turns of the joins in the line worked out afresh: each address's joins first come,
// then level by level, from the /24 networks out, the turns of the smaller networks in a
// network merged round by round (in a round, the one whose turn came first goes first).
// The joins are sorted by address once, so that every network at every level is a run of
// them; each merge is a sort of one key.
void orderline(uint32_t now) {
  waiterline &line = waiting;
  const waiter *e = line.entries;
  int *byaddress = line.index, *position = line.position;
  int n = 0;
  for (int i = 0; i < maxwaiters; i++)
    if (waiteralive(e[i], now)) byaddress[n++] = i;
  if (n == 0) return;
  std::sort(byaddress, byaddress + n, [&](int a, int b) {
    return e[a].address != e[b].address ? e[a].address < e[b].address : waitedlonger(e[a], e[b]);
  });
  // The line's counts from the oldest on, so that they compare as plain numbers.
  uint32_t oldest = e[byaddress[0]].order;
  for (int k = 1; k < n; k++)
    if (countedbefore(e[byaddress[k]].order, oldest)) oldest = e[byaddress[k]].order;
  for (int k = 0; k < n; k++)
    position[byaddress[k]] = k > 0 && e[byaddress[k]].address == e[byaddress[k - 1]].address ? position[byaddress[k - 1]] + 1 : 0;
  turnkey *keys = line.keys;
  for (int level = networklevels - 1; level >= 0; level--) {
    const int sub = levelbits[level], bits = sub - 8;
    // Each smaller network's last turn, over its run.
    for (int from = 0, to; from < n; from = to) {
      const uint32_t network = networkof(e[byaddress[from]].address, sub);
      uint32_t first = e[byaddress[from]].order;
      for (to = from + 1; to < n && networkof(e[byaddress[to]].address, sub) == network; to++)
        if (countedbefore(e[byaddress[to]].order, first)) first = e[byaddress[to]].order;
      const uint32_t turnat = turncame(first, e[byaddress[from]].served[level]) - oldest;
      for (int k = from; k < to; k++)
        keys[k] = {uint64_t(networkof(e[byaddress[k]].address, bits)) << 32 | uint32_t(position[byaddress[k]]), turnat,
                   byaddress[k]};
    }
    // Their turns merged in each network of this level.
    std::sort(keys, keys + n, [](const turnkey &a, const turnkey &b) {
      return a.networkposition != b.networkposition ? a.networkposition < b.networkposition : a.turnat < b.turnat;
    });
    for (int k = 0; k < n; k++)
      position[keys[k].index] = k > 0 && keys[k].networkposition >> 32 == keys[k - 1].networkposition >> 32
                                    ? position[keys[k - 1].index] + 1
                                    : 0;
  }
  for (int k = 0; k < n; k++) line.entries[keys[k].index].turn = k;
  line.ordered = 1;
  line.orderedtick = tickcount;
}

// The count of a network in the present search.
networkcount &countof(uint32_t network) {
  unsigned i = (network * 2654435761u) >> (32 - networkcountbits);
  while (waiting.networks[i].stamp == waiting.stamp && waiting.networks[i].network != network)
    i = (i + 1) & ((1u << networkcountbits) - 1);
  networkcount &c = waiting.networks[i];
  if (c.stamp != waiting.stamp) c = {network, 0, 0, waiting.stamp};
  return c;
}

// In a full line, the join whose turn is last with the newcomer counted (it came last):
// nullptr when that is the newcomer.
waiter *lastinturn(const waiter &newcomer, uint32_t now) {
  int *candidates = waiting.index;
  int n = 0;
  for (int i = 0; i < maxwaiters; i++)
    if (waiteralive(waiting.entries[i], now)) candidates[n++] = i;
  int with = 1;  // whether the newcomer is still among them
  for (int level = 0; level < networklevels; level++) {
    const int bits = levelbits[level];
    waiting.stamp++;
    auto count = [&](const waiter &w) {
      networkcount &c = countof(networkof(w.address, bits));
      const uint32_t came = turncame(w.order, w.served[level]);
      if (c.count++ == 0 || countedbefore(came, c.turnat)) c.turnat = came;
    };
    for (int k = 0; k < n; k++) count(waiting.entries[candidates[k]]);
    if (with) count(newcomer);
    networkcount *last = nullptr;
    auto consider = [&](const waiter &w) {
      networkcount &c = countof(networkof(w.address, bits));
      if (!last || c.count > last->count || (c.count == last->count && countedbefore(last->turnat, c.turnat))) last = &c;
    };
    for (int k = 0; k < n; k++) consider(waiting.entries[candidates[k]]);
    if (with) consider(newcomer);
    int kept = 0;
    for (int k = 0; k < n; k++)
      if (networkof(waiting.entries[candidates[k]].address, bits) == last->network) candidates[kept++] = candidates[k];
    n = kept;
    with = with && networkof(newcomer.address, bits) == last->network;
  }
  // One address is left: its latest join has the last turn, the newcomer when it is there.
  if (with) return nullptr;
  waiter *latest = nullptr;
  for (int k = 0; k < n; k++)
    if (!latest || waitedlonger(*latest, waiting.entries[candidates[k]])) latest = &waiting.entries[candidates[k]];
  return latest;
}

// Where a newcomer to the line goes, nullptr nowhere; the newcomer takes its networks'
// last turns from the line.
waiter *waiterplace(waiter &newcomer, uint32_t now) {
  waiter *free = nullptr, *latestofown = nullptr;
  int own = 0;
  for (waiter &w : waiting.entries) {
    if (!waiteralive(w, now)) {
      if (!free) free = &w;
      continue;
    }
    for (int level = 0; level < networklevels; level++)
      if (networkof(w.address, levelbits[level]) == networkof(newcomer.address, levelbits[level]))
        newcomer.served[level] = w.served[level];
    if (w.address != newcomer.address) continue;
    own++;
    if (!latestofown || waitedlonger(*latestofown, w)) latestofown = &w;
  }
  if (own >= waitersperaddress) return latestofown;
  return free ? free : lastinturn(newcomer, now);
}

// A join that may take its place now; one that may not waits for a place or for its
// turn to make a new account (joinwait).
constexpr int turnnow = -1;

// Whether the join of the login may take a place now (and, with needsaccount, make a new
// account; ownaccountsspent: its address may not make one yet); when not, it is
// remembered in the line and the answer says what it waits for.
int inturn(pendinglogin &l, uint32_t address, int needsaccount, int ownaccountsspent) {
  const uint32_t now = getticks();
  waiter *me = findwaiter(l.identity, now);
  if (me && (!waiting.ordered || waiting.orderedtick != tickcount)) orderline(now);
  // The joins whose turns come before this one's (a newcomer's comes after every other),
  // but for those passed over.
  int ahead = 0, aheadneedingaccounts = 0;
  for (const waiter &w : waiting.entries) {
    if (&w == me || !waiteralive(w, now) || (me && !turnbefore(w, *me))) continue;
    if (w.needsaccount && !maymakeaccount(w.address)) continue;
    ahead++;
    aheadneedingaccounts += w.needsaccount;
  }
  const int places = std::min(runningmaxplayers - humancount, maxconnections - 1 - numofconnections);
  const int room = newaccountroom();
  if (places > ahead && !ownaccountsspent && (!needsaccount || room > aheadneedingaccounts)) return turnnow;
  // What it waits for: a place while the free places are too few for the joins ahead that
  // could take one now (those that need no new account, and as many of the others as new
  // accounts may be made); else the turns to make new accounts, its own or those of the
  // joins ahead, whose places are kept for them meanwhile.
  const int takingplaces = ahead - aheadneedingaccounts + std::min(aheadneedingaccounts, room);
  const int answer = places <= takingplaces ? waitingforplace : waitingforaccount;
  if (!me) {
    waiter newcomer = {1, l.identity, address, nextcount(), now, needsaccount, latestturn, {}};
    me = waiterplace(newcomer, now);
    if (!me) return answer;
    *me = newcomer;
  }
  l.waiter = int(me - waiting.entries) + 1;
  me->heard = now;
  me->needsaccount = needsaccount;
  return answer;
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
  beginrefusal(reason, identity, token);
  sendreply();
  logrefusal(kind, why);
}

// A join that goes on waiting is told what for: a place or its turn to make a new account
// (joinwait, after the full refusal's pair).
void refusewaiting(int waitingfor, int identity, int token, int kind, const char *why) {
  beginrefusal(refusedfull, identity, token);
  writebits(uint32_t(waitingfor), 8);
  sendreply();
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

// A join of another protocol version is told so, when it is no smaller than the answer
// (from the budget of joins naming no login): the identity and token are where this
// version's join has them, 0 when it ends before.
void refuseversion(int length) {
  int identity = 0, token = 0;
  readint(&identity);
  readint(&token);
  constexpr int answerlength = 5 + 1 + 4 + 4 + 1;
  if (length < answerlength) return;
  if (!allow(ratelimits.unknownjoins, senderaddress, joinwindow, joinsperwindow, joinspertick)) {
    logrefusal(refusedjoinflood, "join refused: too many joins");
    return;
  }
  beginrefusal(refusedversion, identity, token);
  writebits(uint32_t(protocolversion), 8);
  sendreply();
  logrefusal(refusedjoinversion, "join refused: another protocol version");
}

}  // namespace

int namesknownlogin() {
  const int position = receivebuffer.position, bit = receivebuffer.bit, failed = receivebuffer.failed;
  unsigned char type = 0;
  int version = 0, identity = 0, token = 0;
  const int named = readbytes(&type, 1, 1) && type == joinpacket && readbits(&version, 8) &&
                    version == protocolversion && readint(&identity) && readint(&token) &&
                    pendingloginof(identity, token) >= 0;
  receivebuffer.position = position;
  receivebuffer.bit = bit;
  receivebuffer.failed = failed;
  return named;
}

void join() {
  const int length = receivebuffer.length;
  int version = 0;
  if (!readbits(&version, 8)) return;
  if (version != protocolversion) {
    refuseversion(length);
    return;
  }
  // A joined client hears from the host every tick; its joins keep nothing alive (only
  // client updates do), so an address cannot hold a place by sending joins alone.
  if (findconnection(senderaddress, senderport) >= 0) return;
  int identity = 0, token = 0;
  char name[32];
  if (!readint(&identity) || !readint(&token) || !readbytes(name, 1, 32)) return;
  uint64_t proof = 0;
  const int hasproof = readbytes(&proof, 8, 1);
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
  // A join from another source than the one the master saw ask for the login is taken
  // only with the proof this host sent that source (sent again while joins come without
  // it, at most twice a second).
  const unsigned char *key = joinproofkey();
  if (!provensource(key, hasproof, proof, identity, token) &&
      !joinedfromasker(pendinglogins[login].address, senderaddress)) {
    askforproof(pendinglogins[login], key, hasproof);
    return;
  }
  const int loginidentity = pendinglogins[login].identity;
  heardwaiter(pendinglogins[login]);
  if (!allow(ratelimits.joins, senderaddress, joinwindow, joinsperwindow, joinspertick)) {
    logrefusal(refusedjoinflood, "join refused: too many joins");
    return;
  }
  // The account claimaccount will take (-1: a new one), found by its keyed lookup.
  int known = accountwithidentity(loginidentity);
  if (iskicked(senderaddress) || iskickedplayer(known, loginidentity)) {
    refusejoin(refusedkicked, identity, token, refusedjoinkicked, "join refused: kicked");
    return;
  }
  if (known >= 0 && accounts[known].ban > 0) {
    claimlogin(login, identity, token);  // a banned account's login is used up
    refusejoin(refusedbanned, identity, token, refusedjoinbanned, "join refused: banned");
    return;
  }
  // A player who joins again while its old connection lives takes its own place back.
  // Another waits for a free place (and a new player for room for a new account) in its
  // turn; a new player whose address made its share of new accounts of late keeps its
  // turn while it waits for its address's next (one whose address has its share of
  // players is told that when its turn comes).
  const int takeover = known >= 0 && connectionofaccount(known) >= 0;
  const int needsaccount = known < 0;
  const int ownaccountsspent = needsaccount && !maymakeaccount(senderaddress) &&
                               connectionsfrom(senderaddress) < maxconnectionsperaddress;
  const int turn = takeover ? (numofconnections < maxconnections - 1 ? turnnow : waitingforplace)
                            : inturn(pendinglogins[login], senderaddress, needsaccount, ownaccountsspent);
  if (turn == waitingforplace) {
    refusewaiting(waitingforplace, identity, token, refusedjoinfull,
                  takeover || humancount >= runningmaxplayers ? "join refused: the game is full"
                                                              : "join refused: others wait for a place before it");
    return;
  }
  if (turn == waitingforaccount) {
    refusewaiting(waitingforaccount, identity, token, refusedjoinaccounts,
                  ownaccountsspent ? "join refused: too many new accounts from one address"
                                   : "join refused: others wait for a new account before it");
    return;
  }
  // The join has its place: it leaves the line of those waiting, whatever follows.
  leaveline(loginidentity, senderaddress, !takeover);
  if (!takeover && connectionsfrom(senderaddress) >= maxconnectionsperaddress) {
    refusejoin(refusedaddress, identity, token, refusedjoinaddress, "join refused: too many players from one address");
    return;
  }
  int account = claimlogin(login, identity, token);
  if (account < 0 || account >= numofaccounts || accounts[account].ban > 0) {
    refusewaiting(waitingforplace, identity, token, refusedjoinfull, "join refused: no room for another account");
    return;
  }
  if (known < 0) countnewaccount(senderaddress);
  int p = createplayer();
  if (p < 0) {
    refusewaiting(waitingforplace, identity, token, refusedjoinfull, "join refused: no free player record");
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
  if (slot < 0) return;
  pendinglogins[slot] = l;
  chainlogin(slot);
  loginindex.count = numofpendinglogins;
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
  checkloginindex();
  agerecentlogins();
}

void resetjoins() {
  resetrecentlogins();
  resetnewaccounts();
  resetloginindex();
  memset(&waiting, 0, sizeof waiting);
}

}  // namespace qv
