// A networked round game end to end: a host and two client processes (forked after the
// set-up) on the demo city talk over loopback UDP. The clients join through pending
// logins, follow the round while the host simulates it, then, with the world frozen and
// every event acknowledged, hold the same humans, vehicles, items, players, money and
// cells as the host within the coders' quantisation. A fourth socket meanwhile sends
// forged settings, admin lists, world updates, joins and client updates: nothing changes.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "frame/config.h"
#include "frame/eventwriters.h"
#include "frame/state.h"
#include "gameplay/players.h"
#include "gameplay/rounds.h"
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
#include "physics/bodies.h"
#include "program/tick.h"
#include "tests/support/democitygame.h"
#include "tests/support/testsupport.h"
#include "vehicles/vehicles.h"
#include "world/itemtypes.h"
#include "world/cityrecords.h"
#include "world/world.h"

using namespace qv;

namespace {

constexpr uint32_t loopback = 0x7F000001u;
constexpr int sentrecords = 128;  // humans and objects 0..127 travel in the world state

struct snapshot {
  struct humanrow {
    int active, health, object, seat, player;
    float position[3];
  } humans[maxhumans];
  struct objectrow {
    int active, type, kind;
    float position[3];
  } objects[maxobjects];
  struct itemrow {
    int active, type, holder, slot, container;
    float position[3];
  } items[maxitems];
  struct playerrow {
    int active, money, team, human, admin;
  } players[maxplayers];
  uint64_t cells;
  int roundnumber;
};

uint64_t hashcells() {
  uint64_t d = 1469598103934665603ull;
  auto mix = [&d](const void *bytes, size_t n) {
    const unsigned char *b = static_cast<const unsigned char *>(bytes);
    for (size_t k = 0; k < n; k++) d = (d ^ b[k]) * 1099511628211ull;
  };
  for (const chunk &c : chunks) {
    if (!c.used || !c.layers) continue;
    mix(&c.world, sizeof c.world);
    mix(&c.x, 3 * sizeof c.x);
    mix(c.layers->structurelayer, sizeof c.layers->structurelayer);
    mix(c.layers->objectlayer, sizeof c.layers->objectlayer);
  }
  return d;
}

void take(snapshot &s) {
  memset(&s, 0, sizeof s);
  for (int h = 0; h < maxhumans; h++) {
    const human &hu = humans[h];
    s.humans[h] = {hu.active, hu.health, hu.object, hu.seat, hu.player, {0, 0, 0}};
    memcpy(s.humans[h].position, hu.bones[0].position, sizeof s.humans[h].position);
  }
  for (int o = 0; o < maxobjects; o++) {
    s.objects[o] = {objects[o].active, objects[o].type, objects[o].kind, {0, 0, 0}};
    memcpy(s.objects[o].position, objects[o].position, sizeof s.objects[o].position);
  }
  for (int i = 0; i < maxitems; i++) {
    const item &it = items[i];
    s.items[i] = {it.active, it.type, it.holder, it.slot, it.container, {0, 0, 0}};
    memcpy(s.items[i].position, it.position, sizeof s.items[i].position);
  }
  for (int p = 0; p < maxplayers; p++) {
    const player &pl = players[p];
    s.players[p] = {pl.active, pl.money, pl.team, pl.human, pl.admin};
  }
  s.cells = hashcells();
  s.roundnumber = roundnumber;
}

float apart(const float *a, const float *b) {
  return std::sqrt((a[0] - b[0]) * (a[0] - b[0]) + (a[1] - b[1]) * (a[1] - b[1]) + (a[2] - b[2]) * (a[2] - b[2]));
}

// The differences of a client's tables from the host's, as readable lines.
std::string compare(const snapshot &host, const snapshot &client, const char *who) {
  std::string out;
  char line[200];
  int lines = 0;
  auto add = [&](const char *text) {
    if (lines++ < 20) out += std::string(who) + ": " + text + "\n";
  };
  if (host.roundnumber != client.roundnumber) add("round differs");
  if (host.cells != client.cells) add("cells differ");
  for (int h = 0; h < maxhumans; h++) {
    const auto &a = host.humans[h], &b = client.humans[h];
    if (a.active != b.active) {
      snprintf(line, sizeof line, "human %d active %d vs %d", h, a.active, b.active);
      add(line);
    }
    if (!a.active || !b.active) continue;
    if (a.player != b.player || a.object != b.object || (a.object >= 0 && a.seat != b.seat)) {
      snprintf(line, sizeof line, "human %d player/object/seat %d/%d/%d vs %d/%d/%d", h, a.player, a.object, a.seat,
               b.player, b.object, b.seat);
      add(line);
    }
    if (h < sentrecords && (a.health != b.health || apart(a.position, b.position) > 0.05f)) {
      snprintf(line, sizeof line, "human %d health %d vs %d, %.3f apart", h, a.health, b.health,
               double(apart(a.position, b.position)));
      add(line);
    }
  }
  for (int o = 0; o < maxobjects; o++) {
    const auto &a = host.objects[o], &b = client.objects[o];
    if (a.active != b.active || (a.active && a.type != b.type)) {
      snprintf(line, sizeof line, "object %d active/type %d/%d vs %d/%d", o, a.active, a.type, b.active, b.type);
      add(line);
    } else if (a.active && o < sentrecords && a.kind != objectbogie && apart(a.position, b.position) > 1e-4f) {
      // Train bogies are not sent: a client places them under their carriages.
      snprintf(line, sizeof line, "object %d %.4f apart", o, double(apart(a.position, b.position)));
      add(line);
    }
  }
  for (int i = 0; i < maxitems; i++) {
    const auto &a = host.items[i], &b = client.items[i];
    if (a.active != b.active) {
      snprintf(line, sizeof line, "item %d active %d vs %d", i, a.active, b.active);
      add(line);
      continue;
    }
    if (!a.active) continue;
    if (a.type != b.type || a.holder != b.holder || a.container != b.container || (a.holder >= 0 && a.slot != b.slot)) {
      snprintf(line, sizeof line, "item %d type/holder/slot/container %d/%d/%d/%d vs %d/%d/%d/%d", i, a.type, a.holder,
               a.slot, a.container, b.type, b.holder, b.slot, b.container);
      add(line);
    } else if (a.holder < 0 && a.container < 0 && apart(a.position, b.position) > 1e-4f) {
      snprintf(line, sizeof line, "item %d %.4f apart", i, double(apart(a.position, b.position)));
      add(line);
    }
  }
  for (int p = 0; p < maxplayers; p++) {
    const auto &a = host.players[p], &b = client.players[p];
    if (a.active != b.active || (a.active && (a.money != b.money || a.team != b.team || a.human != b.human)) ||
        b.admin) {
      snprintf(line, sizeof line, "player %d active/money/team/human/admin %d/%d/%d/%d/%d vs %d/%d/%d/%d/%d", p, a.active,
               a.money, a.team, a.human, a.admin, b.active, b.money, b.team, b.human, b.admin);
      add(line);
    }
  }
  if (lines > 20) out += std::string(who) + ": and " + std::to_string(lines - 20) + " more\n";
  return out;
}

std::string snapfile(int n) { return "client" + std::to_string(n) + ".snap"; }

// Host and clients keep real time, as games do: on a busy machine a slowed client must not
// look 1200 ticks silent to a host racing through its fake clock, nor a slowed host to a
// racing client. A tick starts at most every `ms` milliseconds of the real clock; a
// process that falls behind does not catch up.
class realpace {
 public:
  explicit realpace(int ms) : step(ms) {}
  void wait() {
    next += step;
    auto now = std::chrono::steady_clock::now();
    if (next > now) {
      usleep(unsigned(std::chrono::duration_cast<std::chrono::microseconds>(next - now).count()));
    } else {
      next = now;
    }
  }

 private:
  std::chrono::milliseconds step;
  std::chrono::steady_clock::time_point next = std::chrono::steady_clock::now();
};

// Milliseconds of the real clock since `since`.
long long realms(std::chrono::steady_clock::time_point since) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - since).count();
}

// One tick of the frame's clock: the fake clock moves on by a tick.
void nexttick() {
  qvtest::fakeclock::sleepms(16);
  simtick(0);
}

// A client process: joins, plays until the host closes the end pipe, writes its snapshot.
[[noreturn]] void runclient(int n, int hostport_, int endpipe) {
  closegamesocket(0);
  fcntl(endpipe, F_SETFL, O_NONBLOCK);
  isserver = 0;
  roundnumber = -1;
  ClientRound = -1;
  localplayer = 0;
  resetclient();
  resetevents();
  openclientsocket(0);
  currentsocketslot = 0;
  hostaddress = loopback;
  hostport = hostport_;
  int identity = 100 + n, token = 7000 + n;
  auto start = std::chrono::steady_clock::now();
  realpace pace(8);
  char none;
  for (int t = 0; read(endpipe, &none, 1) != 0 && realms(start) < 600000; t++) {
    if (ClientRound == -1 && t % 12 == 0) {
      packetbegin(joinpacket);
      writebits(protocolversion, 8);
      writebytes(&identity, 4, 1);
      writebytes(&token, 4, 1);
      char name[32] = "client";
      writebytes(name, 1, 32);
      sendpacket(hostaddress, hostport);
    }
    nexttick();
    gamestate = 0;
    pace.wait();
  }
  // The last datagrams' effects are applied.
  applyevents();
  extrapolatehumanbones();
  placeseatedhumans();
  snapshot *s = new snapshot;
  take(*s);
  FILE *f = fopen(snapfile(n).c_str(), "wb");
  int ok = f && fwrite(s, sizeof *s, 1, f) == 1;
  if (f) fclose(f);
  _exit(ok ? 0 : 3);
}

// The stranger's forgeries, sent from slot 1 to each client and to the host.
void forge() {
  currentsocketslot = 1;
  for (int c = 0; c < numofconnections; c++) {
    int savedround = roundnumber;
    roundnumber = 999;
    buildsettings();
    sendpacket(connections[c].address, connections[c].port);
    roundnumber = savedround;
    rebuildadminlist();
    buildadminlist();
    sendpacket(connections[c].address, connections[c].port);
    buildworldupdate(c);
    sendpacket(connections[c].address, connections[c].port);
  }
  // A join for a client's identity without its own login, and a client update.
  packetbegin(joinpacket);
  writebits(protocolversion, 8);
  int identity = 101, token = 7001;
  writebytes(&identity, 4, 1);
  writebytes(&token, 4, 1);
  char name[32] = "impostor";
  writebytes(name, 1, 32);
  sendpacket(loopback, socketport(0));
  packetbegin(clientupdatepacket);
  writebytes(&roundnumber, 4, 1);
  sendpacket(loopback, socketport(0));
  currentsocketslot = 0;
}

class netgame : public qvtest::democitygame<> {};

// The clients of a test: on leaving the test by any path (a failed assertion too) the
// pipe's write end is closed and a client still running is killed and reaped, so none
// lingers for its ten minutes.
struct clientprocesses {
  int endpipe = -1;  // the write end
  pid_t pids[2] = {-1, -1};
  void closeend() {
    if (endpipe >= 0) close(endpipe);
    endpipe = -1;
  }
  // The client's wait status, reaped; -1 when it cannot be waited for.
  int wait(int n) {
    int status = -1;
    if (pids[n] > 0 && waitpid(pids[n], &status, 0) != pids[n]) status = -1;
    pids[n] = -1;
    return status;
  }
  ~clientprocesses() {
    closeend();
    for (pid_t &pid : pids) {
      if (pid <= 0) continue;
      kill(pid, SIGKILL);
      waitpid(pid, nullptr, 0);
      pid = -1;
    }
  }
};

TEST_F(netgame, AHostAndTwoClientsPlayARoundAndAgree) {
  qvtest::fakeclock clock;
  qvtest::fakeclock::setms(1000000);
  tickstate = {};
  isserver = 1;
  gamemode = 3;
  for (player &p : players) p = {};
  numofaccounts = 0;
  resethost();
  newgame(20000);
  localplayer = -1;
  openport = 1;
  announceserver = 0;
  runningmaxplayers = 8;
  servermaxbytespersecond = 4000000;
  startround();
  // Cars and loose items beside the round's first humans, made as the rules make them
  // (so their events reach the clients); they settle while the round runs.
  // Twelve of the host's bots standing at the sites (the pre-round moves no bot).
  for (int s = 0, placed = 0; s < numofsites * 4 && placed < 12; s++) {
    const site &st = sites[s % numofsites];
    int point = s / numofsites;
    if (point >= st.spawncount) continue;
    int p = createplayer();
    ASSERT_GE(p, 0);
    players[p].bot = 1;
    players[p].team = placed % 3;
    float at[3];
    memcpy(at, st.spawnpoints[point].position, sizeof at);
    at[1] += 1.0f;
    const float upright[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    int h = createhuman(at, upright, p);
    ASSERT_GE(h, 0);
    players[p].human = h;
    eventhuman(h);
    eventplayer(p);
    eventplayerfinance(p);
    placed++;
  }
  int made = 0;
  for (int h = 0; h < maxhumans && made < 8; h++) {
    if (!humans[h].active) continue;
    float at[3] = {humans[h].position[0] + 4, humans[h].position[1] + 1.5f, humans[h].position[2]};
    const float still[3] = {0, 0, 0}, level[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    createobject(made % 4, at, still, level, made);
    for (int k = 0; k < 4; k++) {
      float spot[3] = {at[0] - 6 + float(k), at[1] + 0.5f, at[2] + 3};
      createitem(1 + (made * 4 + k) % 12, spot, still, level);
    }
    made++;
  }
  for (int n = 1; n <= 2; n++) {
    pendinglogin &l = pendinglogins[numofpendinglogins++];
    l = {};
    l.identity = 100 + n;
    l.jointoken = 7000 + n;
    snprintf(l.name, sizeof l.name, "Player %d", n);
  }
  port = 0;
  ASSERT_EQ(openserversocket(0), 1);
  int hp = socketport(0);
  ASSERT_GT(hp, 0);

  // The clients play until the host closes the pipe's write end.
  int endpipe[2];
  ASSERT_EQ(pipe(endpipe), 0);
  clientprocesses children;
  children.endpipe = endpipe[1];
  for (int n = 1; n <= 2; n++) {
    fflush(nullptr);
    const pid_t child = fork();
    if (child == 0) {
      close(endpipe[1]);
      runclient(n, hp, endpipe[0]);
    }
    children.pids[n - 1] = child;
    if (child < 0) close(endpipe[0]);
    ASSERT_GE(child, 0);
  }
  close(endpipe[0]);
  ASSERT_EQ(openclientsocket(1), 1);
  currentsocketslot = 0;

  // Play: the host simulates; the clients join and follow.
  int joinedat = -1;
  realpace pace(8);
  for (int t = 0; t < 3000; t++) {
    nexttick();
    if (joinedat < 0 && numofconnections == 2) joinedat = t;
    if (joinedat >= 0 && t > joinedat + 900) break;
    if (t % 50 == 25) forge();
    pace.wait();
  }
  EXPECT_GE(joinedat, 0) << "both clients joined";

  int roundstarted = roundnumber;

  // Freeze: the world stands still; the host keeps receiving and sending until every
  // event is acknowledged and every record has had its turn in the world state.
  int settled = 0;
  for (int t = 0; t < 6000 && settled < 2500; t++) {
    serverbandwidthtick();
    serverreceive();
    packetbuild();
    tickcount++;
    if (t % 50 == 25) forge();
    int acked = numofconnections == 2;
    for (int c = 0; c < numofconnections; c++) acked &= connections[c].firstunacked == nextevent;
    settled = acked ? settled + 1 : 0;
    pace.wait();
  }
  EXPECT_GE(settled, 2500) << "every event acknowledged";
  EXPECT_EQ(numofconnections, 2) << "the forged join took nobody's place";
  EXPECT_EQ(roundnumber, roundstarted);
  std::unique_ptr<snapshot> host(new snapshot);
  take(*host);
  children.closeend();
  closegamesocket(0);
  closegamesocket(1);

  std::unique_ptr<snapshot> client[2] = {std::unique_ptr<snapshot>(new snapshot),
                                         std::unique_ptr<snapshot>(new snapshot)};
  for (int n = 1; n <= 2; n++) {
    const int status = children.wait(n - 1);
    ASSERT_TRUE(status != -1 && WIFEXITED(status) && WEXITSTATUS(status) == 0) << "client " << n << " ended badly";
    FILE *f = fopen(snapfile(n).c_str(), "rb");
    ASSERT_NE(f, nullptr);
    const size_t got = fread(client[n - 1].get(), sizeof(snapshot), 1, f);
    fclose(f);
    ASSERT_EQ(got, 1u);
  }
  int activehumans = 0, activeobjects = 0, activeitems = 0;
  for (const auto &h : host->humans) activehumans += h.active;
  for (const auto &o : host->objects) activeobjects += o.active;
  for (const auto &i : host->items) activeitems += i.active;
  EXPECT_GE(activehumans, 6);
  EXPECT_GT(activeobjects, 10);
  EXPECT_GT(activeitems, 10);
  EXPECT_EQ(compare(*host, *client[0], "client 1"), "");
  EXPECT_EQ(compare(*host, *client[1], "client 2"), "");
  EXPECT_EQ(compare(*client[0], *client[1], "client 2 against client 1"), "");
  isserver = 0;
  gamemode = 0;
}

}  // namespace
