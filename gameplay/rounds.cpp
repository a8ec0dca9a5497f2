#include "gameplay/rounds.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "frame/camera.h"
#include "frame/debugrecords.h"
#include "frame/eventwriters.h"
#include "frame/mathlib.h"
#include "frame/platform.h"
#include "frame/state.h"
#include "frame/voicerecords.h"
#include "gameplay/bots.h"
#include "gameplay/corporations.h"
#include "gameplay/missions.h"
#include "gameplay/players.h"
#include "gameplay/requests.h"
#include "gameplay/sites.h"
#include "gameplay/worldgame.h"
#include "humans/humans.h"
#include "humans/items.h"
#include "physics/physics.h"
#include "physics/sprites.h"
#include "vehicles/vehicles.h"
#include "world/city.h"
#include "world/cityrecords.h"
#include "world/itemtypes.h"
#include "world/props.h"
#include "world/railway.h"

namespace qv {

int roundstate = 0;
int roundnumber = 0;
int ClientRound = 0;
int preroundlength = 3600;
int roundlength = 25200;
int intermissionlength = 1260;
int roundtimer = 0;
int restartrequest = 0;
int roundtimerdrop = 0;
int poolranking[5];
roundhookrecord roundhooks;

static const float unrotated[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};

// The round number counts the rounds of this game: a game starts from round 0, so that its
// first round brings back the prices, the billboard and the managers, whatever an earlier
// game of this program left (a client takes the host's number at every round start).
void newgame(int runninglength) {
  roundnumber = 0;
  worldclock = 0;
  roundstate = 0;
  roundtimer = 0;
  restartrequest = 0;
  preroundlength = 3600;
  intermissionlength = 1260;
  roundlength = runninglength > 0 ? runninglength : 25200;
  resetmissions();
  resetworldgame();
}

void updatetrafficlights() {
  settrafficlights(tickcount);
  if (trainnear && levelcrossingintersection < numofintersections)
    for (int &s : intersections[levelcrossingintersection].signal) s = 2;
}

static void rankpools() {
  sortcount = numofstocks;
  for (int s = 0; s < numofstocks; s++) sortkeys[s] = 0x8FFFFFFFu - uint32_t(stocks[s].pool);
  radixsort();
  for (int s = 0; s < numofstocks; s++) poolranking[s] = stocks[sortorder[s]].pool;
}

void updategame() {
  updatetrafficlights();
  for (int p = 0; p < maxplayers; p++) {
    player &pl = players[p];
    if (!pl.active) continue;
    if (pl.human >= 0) {
      findzone(p);
    } else if (gamemode == 3) {
      pl.menuid = roundstate == 1 ? 2 : 0;
    }
  }
  rankpools();
  recountmembers();
  for (player &pl : players)
    if (pl.active) passrequesttick(pl);
  for (int p = 0; p < maxplayers; p++)
    if (players[p].active) processplayerrequests(p);
  if (restartrequest) {
    startround();
    restartrequest = 0;
  }
  if (gamemode == 3) updateround();
  if (gamemode == 4) updateworld();
  roundtimerdrop = 0;
}

// A rotation of angle about the up axis.
static void yawrows(float *rows, float angle) {
  static const float up[3] = {0, 1, 0};
  identitymatrix(rows);
  rotatematrixaroundaxis(rows, up, angle);
}

static void hqcentre(int c, float *out) {
  for (int k = 0; k < 3; k++) out[k] = (corporations[c].hqboxmin[k] + corporations[c].hqboxmax[k]) * 0.5f;
}

void corporationphones(int c) {
  if (c < 0 || c >= numofstocks) return;
  float position[3], rows[9];
  hqcentre(c, position);
  yawrows(rows, corporations[c].baseangle - pi / 2);
  for (int line = 0; line < 2; line++) {
    float at[3] = {position[0] + rows[0] * 0.5f * float(line), position[1] + rows[1] * 0.5f * float(line),
                   position[2] + rows[2] * 0.5f * float(line)};
    int phone = createitem(itemcellphone, at, nullptr, rows);
    if (phone < 0) continue;
    items[phone].phoneline = line;
    items[phone].phonenumber = 1111 * (c + 1) + line;
    items[phone].shownnumber = items[phone].phonenumber;
    eventiteminfo(phone);
  }
}

static void announcedoors(int open) {
  for (int c = 0; c < 3; c++) {
    if (open)
      eventdoor(c, 1);
    else
      closebasedoors(c);
  }
}

// A player's human at the centre of its headquarters, scattered by up to 4 on x and z.
static void spawnatheadquarters(int p) {
  player &pl = players[p];
  int c = pl.team;
  float position[3], rows[9];
  hqcentre(c, position);
  position[0] += float((rand() & 255) - 127) * 4 / 128;
  position[2] += float((rand() & 255) - 127) * 4 / 128;
  yawrows(rows, corporations[c].baseangle - pi / 2);
  int h = createhuman(position, rows, p);
  if (h < 0) return;
  pl.human = h;
  pl.menuid = 0;
  restoreinventory(p);
}

static void announcemanagers() {
  for (int p = 0; p < maxplayers; p++) {
    const player &pl = players[p];
    if (!pl.active || pl.team < 0 || pl.team > 2 || !pl.manager) continue;
    char text[128];
    snprintf(text, sizeof text, "%s Manager: %s", teamnames[pl.team], pl.name);
    eventmessage(0, text, -1, 0);
  }
}

static void teamvehicles() {
  for (int c = 0; c < 3; c++) {
    spawnteamvehicle(0, c, 0);
    if (corporations[c].membercount > 4) spawnteamvehicle(8, c, 0);
    if (hasdealtype4(c) && corporations[c].numofvehicleslots > 0) {
      const vehicleslot &slot = corporations[c].vehicleslots[0];
      float position[3];
      // Behind the slot: a vehicle's front faces -z, so its third row points back.
      // It is put down there, not dropped from 20 above: the fall cost it 43 of its health.
      for (int k = 0; k < 3; k++) position[k] = slot.position[k] + slot.rows[6 + k] * 8;
      createobject(11, position, nullptr, slot.rows, 0);
    }
    corporationphones(c);
  }
}

// The manager of the next game: the richest active member of corporations 0..2, the first
// met on a tie, nobody when nobody is worth more than 0. A worth is compared with the
// whole dollars of the best so far, which may pass what an int holds (money near its end
// and shares on top).
static void choosemanager() {
  for (player &pl : players)
    if (pl.active) pl.manager = 0;
  double best = 0;
  int chosen = -1;
  for (int c = 0; c < 3; c++)
    for (int p = 0; p < maxplayers; p++) {
      const player &pl = players[p];
      if (!pl.active || pl.team != c) continue;
      double worth = double(pl.money) + double(pl.shares) * double(stocks[c].price);
      if (worth > best) {
        best = std::trunc(worth);
        chosen = p;
      }
    }
  if (chosen >= 0) players[chosen].manager = 1;
}

void updateround() {
  if (roundstate == 1) {
    int inteams = 0, allready = 1;
    for (const player &pl : players) {
      if (!pl.active || pl.bot) continue;
      if (pl.team >= 0 && pl.team <= 2) inteams++;
      if (!pl.ready) allready = 0;
    }
    if (inteams == 0) allready = 0;
    if (roundtimer < 1860)
      for (int p = 0; p < maxplayers; p++) {
        const player &pl = players[p];
        if (pl.active && !pl.bot && pl.team >= 0 && pl.team <= 2 && pl.human < 0) spawnatheadquarters(p);
      }
    if (roundtimer == preroundlength) announcedoors(0);
    roundtimer--;
    if (inteams == 0 && roundtimer > 3000 && roundtimer < 3300) roundtimer = 3300;
    if (allready && roundtimer > 1860) roundtimer = 1860;
    if (roundtimerdrop && roundtimer > 60 && roundtimer < 1800) roundtimer = 60;
    if (roundtimer == 1800) {
      schedulemissions();
      spawntraffic(24);
      announcemanagers();
      teamvehicles();
    }
    if (roundtimer <= 0) {
      announcedoors(1);
      roundstate = 2;
      roundtimer = roundlength;
    }
  } else if (roundstate == 2) {
    roundtimer--;
    if (roundtimer % 3600 == 0)
      for (player &pl : players) {
        pl.purchases = 0;
        if (pl.cars > 0) pl.cars--;
        pl.smallnotes = 0;
      }
    int cash = 0;
    for (const item &it : items)
      if (it.active && it.type == itemcash2) cash = 1;
    int missions = 0;
    for (int c = 0; c < 3; c++) {
      if (corporations[c].membercount <= 0) continue;
      for (const mission &m : corporations[c].missions) {
        if (!m.active) continue;
        missions = 1;
        if (m.disk >= 0 && m.disk < maxitems && items[m.disk].despawn > 0) items[m.disk].despawn = nodespawn;
      }
    }
    if (!cash && !missions && roundtimer > 60) roundtimer = 60;
    int anyhuman = 0;
    for (const player &pl : players)
      if (pl.active && !pl.bot && pl.human >= 0) anyhuman = 1;
    if ((!anyhuman || roundtimerdrop) && roundtimer > 60) roundtimer = 60;
    if (roundtimer <= 0) {
      roundstate = 3;
      roundtimer = intermissionlength;
    }
  } else if (roundstate == 3) {
    roundtimer--;
    if (roundtimerdrop && roundtimer > 60) roundtimer = 60;
    if (roundtimer <= 0) {
      choosemanager();
      for (int p = 0; p < maxplayers; p++)
        if (players[p].active && !players[p].bot) buildinventorylist(p);
      startround();
    }
  }
}

static int newitemat(int type, const float *position) { return createitem(type, position, nullptr, unrotated); }

int laycash(const float *position, const int *codes) {
  int bundle = newitemat(itemcash2, position);
  if (bundle < 0) return -1;
  // A new bundle holds one bill; its codes are replaced by the ten given.
  item &it = items[bundle];
  it.billcodes = 0;
  for (int b = 0; b < 10; b++) it.billcodes |= unsigned(codes[b] & 7) << (3 * b);
  it.lastbill = 9;
  it.selectedbill = 0;
  return bundle;
}

static int practicehuman(int p, const float *position) {
  player &pl = players[p];
  pl.active = 1;
  pl.team = 0;
  int h = createhuman(position, unrotated, p);
  pl.human = h;
  return h;
}

// The first road's start intersection, the practice game's and the free camera's anchor;
// null without roads.
static const float *firstroadstart() {
  if (numofroads <= 0 || roads[0].from < 0 || roads[0].from >= numofintersections) return nullptr;
  return intersections[roads[0].from].position;
}

void practicesetup() {
  const float *start = firstroadstart();
  if (!start) return;
  for (int p = 0; p < 4; p++) {
    if (!players[p].active) {
      int made = createplayer();
      if (made != p) {
        if (made >= 0) players[made].active = 0;
        players[p] = {};
        players[p].account = -1;
        players[p].waitingintersection = -1;
        players[p].typedlineevent = -1;
        players[p].bodyfactor = 1;
        players[p].money = 50000;
      }
    }
  }
  float at0[3] = {start[0], start[1] + 2, start[2] + 64};
  float at1[3] = {start[0] - 8, start[1] + 2, start[2] + 80};
  const float at2[3] = {206.5f, 25.25f, 143.5f};
  const float at3[3] = {286, 26, 192};
  int h0 = practicehuman(0, at0);
  practicehuman(1, at1);
  int h2 = practicehuman(2, at2);
  practicehuman(3, at3);
  if (h0 >= 0) {
    moveitem(newitemat(itemm16, at0), -1, h0, 0);
    moveitem(newitemat(itemm16magazine, at0), -1, h0, 1);
    moveitem(newitemat(itemm16magazine, at0), -1, h0, 3);
    moveitem(newitemat(itemm16magazine, at0), -1, h0, 3);
  }
  float ground[3] = {at0[0] + 2, at0[1], at0[2]};
  // The Beamer with its driver's door at the player's side: the driver's seat (on the
  // car's -x side, a little toward its -z end) within reach, so E at the start gets in.
  const float car[3] = {at0[0] + 1.5f, at0[1], at0[2] + 0.3f};
  createobject(6, car, nullptr, unrotated, 1);
  static const int firstbills[10] = {1, 0, 0, 0, 6, 0, 0, 0, 6, 0};
  static const int secondbills[10] = {1, 0, 0, 0, 3, 5, 0, 0, 4, 0};
  static const int laid[] = {itemcellphone, itemcellphone, itembriefcase, itembandage, itemnewspaper, itemburger,
                             -1, -2, itemwhitedisk, itembluedisk, itemak47, itemak47magazine, itemak47magazine,
                             itemak47magazine};
  int phones = 0;
  for (int type : laid) {
    int made = type == -1 ? laycash(ground, firstbills) : type == -2 ? laycash(ground, secondbills) : newitemat(type, ground);
    if (made >= 0 && type == itemcellphone) {
      items[made].phonenumber = phones++ == 0 ? 1111 : 2222;
      items[made].shownnumber = items[made].phonenumber;
    }
    if (made >= 0 && type == itemnewspaper) newspapercount++;
    ground[2] += 1;
  }
  if (h2 >= 0) moveitem(newitemat(itemreddisk, at2), -1, h2, 4);
  player &p1 = players[1];
  p1.routecount = 1;
  p1.routeindex = 0;
  p1.route[0] = {};
  p1.route[0].position[0] = 281;
  p1.route[0].position[1] = 26;
  p1.route[0].position[2] = 128;
}

// Over the new city: the free camera 16 above the first road's start, the spectator
// camera 32 along x and 16 above the arrival area, looking back at it (along -x).
static void placeflycameras() {
  if (const float *start = firstroadstart()) {
    flycameras[0].position[0] = start[0];
    flycameras[0].position[1] = start[1] + 16;
    flycameras[0].position[2] = start[2];
  }
  flycamerarecord &spectator = flycameras[1];
  spectator.position[0] = spawnarea.position[0] + 32;
  spectator.position[1] = spawnarea.position[1] + 16;
  spectator.position[2] = spawnarea.position[2];
  spectator.yaw = -pi / 2;
  spectator.pitch = 0;
}

static void resetplayer(player &pl) {
  if (pl.bot) pl.active = 0;
  pl.purchases = 0;
  pl.requests.read = pl.requests.write = 0;
  pl.requests.serial = 0;
  pl.speedmode = 1;
  pl.human = -1;
  pl.ready = 0;
  pl.menuid = gamemode == 3 ? 2 : 0;
  for (int &f : pl.hudfields) f = 0;
  pl.waitingintersection = -1;
  if (gamemode == 0) pl.team = 0;
  if (gamemode == 4 && roundnumber == 0) {
    pl.team = civilianteam;
    pl.shares = 0;
  }
}

void clearbodiesandthings() {
  for (human &h : humans) h.active = 0;
  for (object &o : objects) o.active = 0;
  clearitems();
  for (prop &pr : props) pr.active = 0;
  numofrailwaysegments = 0;
  bulletcount = 0;
  numofparticles = 0;
  numofbonds = 0;
  newspapercount = 0;
  clearsprites();
}

static void starttrains() {
  float rows[9];
  yawrows(rows, -pi / 2);
  int segments[2] = {58, railwaysidings[1] - 12};
  for (int s : segments) {
    if (s < 0 || s >= numofrailwaysegments) continue;
    float at[3] = {railwaysegments[s].centre[0], railwaysegments[s].centre[1] + 1.625f, railwaysegments[s].centre[2]};
    spawntrain(0, at, rows);
  }
}

static void startmessages() {
  restockcardealers();
  stockgunshops();
  eventstocks();
  if (roundhooks.sendnewspaper) roundhooks.sendnewspaper();
  eventmessage(5, billboard.text, -1, 0);
  for (int p = 0; p < maxplayers; p++)
    if (players[p].active) {
      eventplayer(p);
      eventplayerfinance(p);
    }
}

void startround() {
  if (roundhooks.generatingframe) roundhooks.generatingframe();
  if (roundhooks.stopsounds) roundhooks.stopsounds();
  menuopen = gamemode == 3 ? 1 : 0;
  if (gamemode == 3 && isserver && roundhooks.saveaccounts) roundhooks.saveaccounts();
  roundstate = 1;
  roundtimer = 0;
  if (gamemode == 3) {
    roundtimer = preroundlength;
  } else if (gamemode >= 0 && gamemode <= 2) {
    roundstate = 2;
    roundtimer = roundlength;
  }
  // The fly cameras' first place; the spectator camera flies free and the death camera
  // of the last round is over.
  flycameras[0].position[0] = 160;
  flycameras[0].position[1] = 32;
  flycameras[0].position[2] = 128;
  spectatedhuman = -1;
  deathcamtimer = 0;
  int first = roundnumber == 0;
  for (int c = 0; c < numofstocks; c++) {
    if (first) {
      corporations[c].membercount = 0;
      corporations[c].manager = -1;
    }
    for (mission &m : corporations[c].missions) m.active = 0;
  }
  if (first) resetbillboard();
  for (int s = 0; s < numofstocks; s++) {
    stock &st = stocks[s];
    if (first) {
      st.price = 100;
      st.shownprice = 100;
      st.pool = 100;
      st.funds = 0;
    }
    st.roundstartprice = float(st.shownprice);
    // A client sums the shares its host reported, whatever they are: the sum is taken
    // whole and held to the int's range.
    int64_t pool = 100;
    for (const player &pl : players)
      if (pl.team == s) pool += pl.shares;
    st.pool = pool > INT32_MAX ? INT32_MAX : pool < INT32_MIN ? INT32_MIN : int(pool);
  }
  newspapercount = 0;
  // A client takes the host's round number here, before its tables are reset: the round
  // it starts is the host's (its tick then sees the two agree).
  if (isserver) {
    roundnumber++;
  } else {
    roundnumber = ClientRound;
    if (roundhooks.clearnewspaper) roundhooks.clearnewspaper();
  }
  tickcount = 0;
  roundticks = 0;
  if (isserver) {
    if (roundhooks.buildnewspaper) roundhooks.buildnewspaper();
    sunangles[0] = pi / 8 - float(rand() & 255) * pi / 1024;
    sunangles[1] = 0.5f;
  }
  for (player &pl : players) resetplayer(pl);
  // Nobody's voice carries over into the new round.
  for (int p = 0; p < maxplayers; p++)
    if (voicerecord *voice = getvoicerecord(p)) voice->silent = 1;
  clearbodiesandthings();
  if (roundhooks.resetnetwork) roundhooks.resetnetwork();
  srand(0);
  buildcity();
  if (roundhooks.citymaptexture) roundhooks.citymaptexture();
  if (roundhooks.sectorshadows) roundhooks.sectorshadows();
  srand(getticks());
  placeflycameras();
  if (!isserver) return;
  if (gamemode == 1) {
    player &pl = players[0];
    pl.active = 1;
    pl.team = 0;
    float rows[9];
    yawrows(rows, pi);
    const float at[3] = {138, 26, 138};
    int h = createhuman(at, rows, 0);
    pl.human = h;
    pl.controlkind = pl.lastcontrolkind = 0;
    if (h >= 0) {
      moveitem(newitemat(itemm16, at), -1, h, 0);
      moveitem(newitemat(itemm16magazine, at), -1, h, 1);
      moveitem(newitemat(itemm16magazine, at), -1, h, 3);
      moveitem(newitemat(itemm16magazine, at), -1, h, 3);
      moveitem(newitemat(itemmagnum, at), -1, h, 2);
    }
  }
  starttrains();
  if (gamemode == 4) worldgamestartround();
  if (gamemode == 0 || gamemode == 2) {
    practicesetup();
    int office = -1;
    for (int s = 0; s < numofsites && office < 0; s++)
      if (sites[s].kind == siteoffice) office = s;
    // Without an office the practice game has no guards.
    if (gamemode == 2 && office >= 0) spawnmissionguards(office, itemreddisk, 10000000);
    spawnobjectonstreet(11, rand() % 6, 0, 1, 1, 80);
    // The debug build drives the car with rigid wheel bodies in practice too.
    if (debugswitch) spawnobjectonstreet(towncar2, 1, 0, 0, 0, 32);
  }
  startmessages();
}

}  // namespace qv
