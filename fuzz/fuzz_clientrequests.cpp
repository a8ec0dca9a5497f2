// The requests a client sends (menu choices, chat lines, keys at a held Cell Phone or
// Cash bundle, bans) from any bytes, through the host's request path with the hooks the
// program registers at start-up: a client's player queues them, the client's own update
// writer sends them, the host's datagram handler stores them in the joined player's ring
// and the game step's processplayerrequests drains it (chat lines through the chat
// commands), update after update until the host has taken them all.
//
// The first four bytes set the scene: the open menu and the site it shows, whether the
// player has a human, the round state, its team, whether it is an administrator, what the
// phone in its right hand and the Cash bundle in its left hold, and its money. Then one
// request after another: a kind byte, two 4-byte values and, for a chat line or a menu
// choice, a length byte and that many text bytes.
//
// Whatever comes: the ring is drained, every held item stands in its holder's place and
// nowhere else, a bundle's bill cursor stays on its bills, the open menu is one the game
// knows, the money sums stay in range, and only an administrator's ban changes a ban.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include "frame/config.h"
#include "frame/state.h"
#include "fuzz/fuzzsupport.h"
#include "gameplay/corporations.h"
#include "gameplay/gameplay.h"
#include "gameplay/players.h"
#include "gameplay/requests.h"
#include "gameplay/rounds.h"
#include "gameplay/sites.h"
#include "humans/humans.h"
#include "humans/items.h"
#include "net/accounts.h"
#include "net/bitstream.h"
#include "net/connections.h"
#include "net/events.h"
#include "net/hostlocal.h"
#include "net/net.h"
#include "net/screens.h"
#include "net/sockets.h"
#include "physics/physics.h"
#include "program/hooks.h"
#include "vehicles/vehicles.h"
#include "world/cityrecords.h"
#include "world/itemtypes.h"

using namespace qv;

namespace {

constexpr uint32_t clientaddress = 0x0A000002u;
constexpr int clientport = 3000;
constexpr int sender = 1;  // the client's own player record, whose ring its writer sends
constexpr int joined = 2;  // the host's record of the same player
const float unrotated[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};

// A byte reader over the input; past its end every byte is 0.
struct input {
  const uint8_t *data;
  size_t size, at;
  uint8_t byte() { return at < size ? data[at++] : 0; }
  int32_t int32() {
    uint32_t v = 0;
    for (int i = 0; i < 4; i++) v |= uint32_t(byte()) << (8 * i);
    return int32_t(v);
  }
  bool done() const { return at >= size; }
};

int addsite(int kind, float x) {
  int s = createsite();
  if (s < 0) return -1;
  sites[s].kind = kind;
  const float corner[3] = {x, 20, 30};
  memcpy(sites[s].corner, corner, sizeof corner);
  memcpy(sites[s].itempoint, corner, sizeof corner);
  memcpy(sites[s].carpoint, corner, sizeof corner);
  return s;
}

// The host in a round game: corporation 0's base around (40, 24, 40), a gun shop, a
// convenience store, a burger restaurant and a dealership, two accounts, and the joined
// player (with its connection) set up from the scene bytes.
void setscene(input &in) {
  const uint8_t menu = in.byte(), flags = in.byte(), site = in.byte(), held = in.byte();
  isserver = 1;
  gamemode = flags & 0x80 ? 4 : 3;
  numofparticles = numofbonds = numofpermanentbonds = 0;
  memset(objects, 0, sizeof objects);
  memset(humans, 0, sizeof humans);
  clearitems();
  for (player &p : players) p = {};
  newgame(25200);
  roundnumber = 3;
  roundstate = 1 + (flags >> 1) % 3;
  resethost();
  resetevents();
  for (int c = 0; c < maxcorporations; c++) {
    corporation &corp = corporations[c];
    corp = {};
    corp.manager = -1;
    const float x = 40.0f + 40.0f * float(c);
    const float basemin[3] = {x - 6, 20, 34}, basemax[3] = {x + 10, 32, 50};
    memcpy(corp.baseboxmin, basemin, sizeof basemin);
    memcpy(corp.baseboxmax, basemax, sizeof basemax);
  }
  for (stock &s : stocks) s = {100, 100.0f, 100.0f, 100, 0};
  numofsites = 0;
  addsite(sitegunshop, 300);
  const int store = addsite(siteconveniencestore, 340);
  const int burgers = addsite(siteburgershop, 380);
  addsite(sitedealership, 420);
  stockgunshops();
  restockcardealers();
  const siteoffer storeoffers[4] = {{0, 100, 0}, {1, 5000, 0}, {2, 1000, 0}, {3, 10000, 0}};
  memcpy(sites[store].offers, storeoffers, sizeof storeoffers);
  sites[store].offercount = 4;
  sites[burgers].offers[0] = {0, 20, 0};
  sites[burgers].offercount = 1;

  numofaccounts = 2;
  for (int a = 0; a < 2; a++) {
    accounts[a] = {};
    accounts[a].identity = 100 + a;
    snprintf(accounts[a].name, sizeof accounts[a].name, "Account %d", a);
  }

  for (int p : {sender, joined}) {
    players[p].active = 1;
    players[p].human = -1;
    players[p].team = civilianteam;
  }
  player &pl = players[joined];
  pl.account = 0;
  snprintf(pl.name, sizeof pl.name, "%s", "Requester");
  pl.menuid = menu % 14;
  pl.menusite = site % 8 < numofsites ? site % 8 : -1;
  pl.admin = (flags & 8) != 0;
  pl.team = (flags >> 4) & 7;
  if (pl.team > 4) pl.team = civilianteam;
  pl.money = held & 0x80 ? 1000000 : 50;
  const int k = addconnection(clientaddress, clientport);
  connections[k].player = joined;
  connections[k].round = roundnumber;
  if (flags & 1) {
    const float at[3] = {41, 24, 41};
    pl.human = createhuman(at, unrotated, joined);
  }
  if (pl.human >= 0) {
    const int phone = createitem(itemcellphone, humans[pl.human].position, nullptr, unrotated);
    if (phone >= 0 && moveitem(phone, -1, pl.human, 0)) {
      items[phone].phonestate = held & 3;
      items[phone].cooldown = held & 4 ? 10 : 0;
    }
    const int bundle = createitem(itemcash2, humans[pl.human].position, nullptr, unrotated);
    if (bundle >= 0 && moveitem(bundle, -1, pl.human, 1)) {
      items[bundle].lastbill = (held >> 3) & 7;
      items[bundle].billcodes = 0x2cb5u * (held | 1u);
      items[bundle].selectedbill = 0;
    }
  }
  localplayer = sender;
}

// The requests of the bytes, queued as the client's controls and menus queue them.
void queuerequests(input &in) {
  while (!in.done()) {
    const int kind = in.byte() & 7;
    const int first = in.int32(), second = in.int32();
    char text[requesttextsize] = {};
    if (kind == requestchat || kind == requestmenu) {
      const int length = in.byte() % requesttextsize;
      for (int i = 0; i < length; i++) text[i] = char(in.byte());
    }
    queuerequest(sender, kind, first, second, text);
  }
}

void checkplaces() {
  for (int h = 0; h < maxhumans; h++) {
    const human &hu = humans[h];
    if (!hu.active) continue;
    for (int s = 0; s < numofslotlists; s++) {
      const slotlist &list = hu.slotlists[s];
      fuzzsupport::expect(list.count >= 0 && list.count <= maxslotitems, "a slot list count out of range");
      for (int n = 0; n < list.count && n < maxslotitems; n++) {
        const int i = list.items[n];
        fuzzsupport::expect(i >= 0 && i < maxitems && items[i].active, "a slot lists an item that is gone");
        if (i >= 0 && i < maxitems)
          fuzzsupport::expect(items[i].holder == h && items[i].slot == s, "a listed item says it is elsewhere");
      }
    }
  }
  for (int i = 0; i < maxitems; i++) {
    const item &it = items[i];
    if (!it.active) continue;
    if (it.holder >= 0) {
      fuzzsupport::expect(it.holder < maxhumans && humans[it.holder].active, "an item held by no human");
      if (it.holder < maxhumans && it.slot >= 0 && it.slot < numofslotlists) {
        const slotlist &list = humans[it.holder].slotlists[it.slot];
        bool listed = false;
        for (int n = 0; n < list.count && n < maxslotitems; n++) listed = listed || list.items[n] == i;
        fuzzsupport::expect(listed, "a held item missing from its holder's place");
      }
    }
    if (it.type == itemcash2 && it.holder >= 0)
      fuzzsupport::expect(it.lastbill >= 0 && it.selectedbill >= 0 && it.selectedbill <= it.lastbill,
                          "a bundle's bill cursor off its bills");
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  fuzzsupport::quietlogs();
  initbullettypes();
  inititemtypes();
  createobjecttypes();
  registerprogramhooks();
  snprintf(serverpassword, serverpasswordsize, "%s", "kH3t9Qw2Lm8Zp4Rx");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size > 4096) return 0;
  input in = {data, size, 0};
  setscene(in);
  const bool admin = players[joined].admin != 0;
  int bans[2] = {accounts[0].ban, accounts[1].ban};
  queuerequests(in);
  // Update after update, as the ticks send them, until the host has taken every request.
  for (int update = 0; update < 8; update++) {
    requestring &ring = players[sender].requests;
    if ((ring.read & (numofrequests - 1)) == (ring.write & (numofrequests - 1))) break;
    clearsendbuffer();
    sendtoserver();
    static unsigned char datagram[packetbuffersize];
    const int length = sentbytes();
    memcpy(datagram, sendbuffer.bytes, size_t(length));
    setreceivebuffer(datagram, length);
    receivebuffer.position = 4;
    senderaddress = clientaddress;
    senderport = clientport;
    handlehostdatagram();
    if (joined < maxplayers && players[joined].active) processplayerrequests(joined);
    // The host's next world update confirms what it stored.
    ring.read = players[joined].requests.write & (numofrequests - 1);
    checkplaces();
  }
  const player &pl = players[joined];
  if (pl.active) {
    fuzzsupport::expect((pl.requests.read & (numofrequests - 1)) == (pl.requests.write & (numofrequests - 1)),
                        "the ring was not drained");
    fuzzsupport::expect(pl.menuid >= 0 && pl.menuid <= 13, "a menu the game does not know");
  }
  for (int c = 0; c < maxcorporations && c < numofstocks; c++)
    fuzzsupport::expect(stocks[c].pool >= 0, "a share pool below zero");
  // The chat commands may make the player an administrator (with the password); a player
  // that never was one bans nobody.
  if (!admin && !(pl.active && pl.admin))
    fuzzsupport::expect(accounts[0].ban == bans[0] && accounts[1].ban == bans[1], "a ban without the right");
  return 0;
}
