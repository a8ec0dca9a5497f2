// Bots: the spawners of traffic drivers, office guards and the limousine crew, what a bot
// sees, and its control record of every tick.
#include <cmath>
#include <cstring>

#include "frame/eventwriters.h"
#include "frame/mathlib.h"
#include "frame/state.h"
#include "gameplay/bots.h"
#include "gameplay/players.h"
#include "humans/humans.h"
#include "physics/physics.h"
#include "vehicles/vehicles.h"
#include "world/city.h"
#include "world/cityrecords.h"

namespace qv {

// Ticks a bot sits in a wrecked vehicle before it gets out.
constexpr int wreckexitticks = 179;
// World up is +y; the guards' facing matrices are turned about this axis.
static const float upaxis[3] = {0, 1, 0};

static bool validhumanindex(int h) { return h >= 0 && h < maxhumans; }
static bool validobjectindex(int o) { return o >= 0 && o < maxobjects; }
// Unlike the human and object checks, which test only the range, an item index also needs an
// active record.
static bool validitemindex(int i) { return i >= 0 && i < maxitems && items[i].active; }

// A bot player: team 6, no name, the bot flag and the deadline; -1 when the table is full.
static int createbot(int deadline) {
  int p = createplayer();
  if (p < 0) return -1;
  player &pl = players[p];
  pl.team = botteam;
  memset(pl.name, 0, sizeof pl.name);
  pl.bot = 1;
  pl.botdeadline = deadline;
  pl.currenttarget = 0;
  return p;
}

// Gives the bot a new human at the position, facing by rows; the player is freed again
// when the human table is full. Returns the human or -1.
static int givebothuman(int p, const float *position, const float *rows) {
  int h = createhuman(position, rows, p);
  if (h < 0) {
    // Marking the player inactive is the only undo, so a full human table leaves no bot without a
    // human.
    players[p].active = 0;
    return -1;
  }
  humans[h].player = p;
  players[p].human = h;
  // Control kind 1 sends updatebotinput to botonfoot until seatbot switches it to 2.
  players[p].controlkind = 1;
  return h;
}

// Seats the bot's human in the object (the seat must exist).
static bool seatbot(int p, int h, int o, int seat) {
  if (!seathuman(h, o, seat)) return false;
  players[p].controlkind = 2;
  // Only seat 0 records the player as the object's driver; passengers leave that field untouched.
  if (seat == 0) objects[o].driver = p;
  return true;
}

// The events every peer needs of a new bot: the player and the link to its human.
static void announcebot(int p) {
  eventplayer(p);
  if (validhumanindex(players[p].human)) eventhuman(players[p].human);
}

// Resets the route to one point on the given road and lanes, with its position and turn zeroed;
// chooseturn plans the point after it.
static void setroute(player &pl, int road, int lanea, int laneb) {
  pl.routeindex = 0;
  pl.routecount = 1;
  memset(&pl.route[0], 0, sizeof pl.route[0]);
  pl.route[0].road = road;
  pl.route[0].lanea = lanea;
  pl.route[0].laneb = laneb;
}

// ---------------------------------------------------------------------------
// Spawners.

int spawnmissionguards(int s, int disktype, int deadline) {
  // Both the live site count and the array size bound s.
  if (s < 0 || s >= numofsites || s >= maxsites || sites[s].kind != siteoffice) return -1;
  const site &office = sites[s];
  // Clamping the spawn count to the array keeps both taken[] and spawnpoints in range.
  int count = office.spawncount > maxsitespawnpoints ? maxsitespawnpoints : office.spawncount;
  if (count <= 0) return -1;
  // Two guards plus three coin flips gives 2 to 5; for example, flips 1, 0, 1 give 4.
  int guards = 2 + (rand() & 1) + (rand() & 1) + (rand() & 1);
  if (guards > count) guards = count;
  bool taken[maxsitespawnpoints] = {};
  for (int g = 0; g < guards; g++) {
    int k = rand() % count;
    // Because guards never exceeds count, a free point exists; the 512-draw cap still bounds the
    // loop, and after it a taken point is reused.
    for (int draws = 0; draws < 512 && taken[k]; draws++) k = rand() % count;
    taken[k] = true;
    int p = createbot(deadline);
    // Stopping early still makes the disk below, so a full player table yields fewer guards rather
    // than no disk.
    if (p < 0) break;
    const sitespawnpoint &point = office.spawnpoints[k];
    static const float facings[4] = {0.0f, float(pi / 2), float(pi), float(-pi / 2)};
    // The low two bits of the point's kind pick one of four quarter turns; for example, kind 6
    // gives 6 & 3 = 2, facing pi.
    float yaw = facings[point.kind & 3];
    float rows[9];
    identitymatrix(rows);
    rotatematrixaroundaxis(rows, upaxis, yaw);
    int h = givebothuman(p, point.position, rows);
    if (h < 0) break;
    humans[h].yaw = yaw;
    // Seeding the control yaw with the body's yaw makes botonfoot's easing start from the spawn
    // facing instead of turning from 0.
    players[p].controls[controlyaw] = yaw;
    giveweapon(h, (rand() & 1) == 1 ? item9mm : itemmp5, 3);
    announcebot(p);
  }
  float identity[9];
  identitymatrix(identity);
  // The disk is made however many guards spawned; its index, or -1 from a full item table, is the
  // result.
  return createitem(disktype, office.itempoint, nullptr, identity);
}

// A car on the street with the bot at its wheel: the car, or -1 (the bot freed again)
// when the object or human table is full.
static int streetdriver(int p, int type, int colour, int r, int side, int lane, float dist) {
  int o = spawnobjectonstreet(type, colour, r, side, lane, dist);
  if (o < 0) {
    players[p].active = 0;
    return -1;
  }
  int h = givebothuman(p, objects[o].position, objects[o].rows);
  if (h < 0) {
    // The car is deleted so no empty car is left behind; givebothuman has already freed the
    // player.
    deleteobject(o);
    return -1;
  }
  seatbot(p, h, o, 0);
  return o;
}

// The traffic mix by rand() & 15.
static const int traffictypes[16] = {van, van, metro, metro, metro, metro, towncar, towncar,
                                     towncar, towncar, towncar, towncar, minivan, minivan, van, limo};

void spawntraffic(int n) {
  if (numofroads <= 0) return;
  for (int i = 0; i < n; i++) {
    // A uniform draw of 0..15 picks the type; for example, 2 to 5 give metro and 15 gives the
    // single limo slot.
    int type = traffictypes[rand() & 15];
    int a = rand() & 1, b = rand() & 1;
    int r = rand() % numofroads;
    // Distances cycle 16, 24, 32, 40 with i & 3, so successive spawns in a batch sit at different
    // points along a road.
    float dist = float((i & 3) * 8 + 16);
    int colour = rand() % 6;
    int p = createbot(0);
    // A full table ends the whole batch, not just this car.
    if (p < 0 || streetdriver(p, type, colour, r, a, b, dist) < 0) return;
    player &pl = players[p];
    setroute(pl, r, a, b);
    // The target is a random intersection's cell, which chooseturn steers toward.
    int target = numofintersections > 0 ? rand() % numofintersections : 0;
    pl.targetx = intersections[target].x;
    pl.targetz = intersections[target].z;
    chooseturn(p);
    announcebot(p);
  }
}

int spawnlimo(int disktype, int deadline) {
  if (numofroads <= 0) return -1;
  int p = createbot(deadline);
  if (p < 0) return -1;
  // The flag is set before the car exists; if streetdriver fails, it frees the player along with
  // the flag.
  players[p].limousinedriver = 1;
  int a = rand() & 1;
  int r = rand() % numofroads;
  int o = streetdriver(p, limo, 0, r, a, 1, 32);
  if (o < 0) return -1;
  int h = players[p].human;

  // The Key, and the disk in a Briefcase (it goes in while the case is open).
  static const float itemorigin[3] = {62, 10, 60};
  float identity[9];
  identitymatrix(identity);
  int key = createitem(itemkey, itemorigin, nullptr, identity);
  if (key >= 0) {
    // The key records its car before it moves into the driver's place 4.
    items[key].keyobject = o;
    moveitem(key, -1, h, 4);
  }
  int briefcase = createitem(itembriefcase, itemorigin, nullptr, identity);
  int disk = createitem(disktype, itemorigin, nullptr, identity);
  if (briefcase >= 0 && disk >= 0) {
    // Flipping the type to the open case just around moveitem lets the disk go inside; restoring
    // it leaves a closed case holding the disk.
    items[briefcase].type = itemopenbriefcase;
    moveitem(briefcase, disk, -1, 0);
    items[briefcase].type = itembriefcase;
  }
  if (briefcase >= 0) moveitem(briefcase, -1, h, 3);

  player &pl = players[p];
  setroute(pl, r, a, 1);
  // Each target coordinate is one of six cells: 32, 64, ... 192.
  pl.targetx = (rand() % 6) * 32 + 32;
  pl.targetz = (rand() % 6) * 32 + 32;
  chooseturn(p);
  chooseturn(p);
  announcebot(p);

  // The armed passengers: seat 1 always, seats 2 and 3 by chance.
  bool seats[4] = {false, true, false, false};
  // Seats 2 and 3 each fill with chance one half, so the crew has 1 to 3 passengers.
  seats[2] = (rand() & 1) == 0;
  seats[3] = (rand() & 1) == 0;
  for (int s = 1; s < 4; s++) {
    if (!seats[s]) continue;
    int q = createbot(deadline);
    if (q < 0) break;
    // Each passenger's human is made at the car's position with its rows, then seated.
    int hq = givebothuman(q, objects[o].position, objects[o].rows);
    if (hq < 0) break;
    seatbot(q, hq, o, s);
    giveweapon(hq, (rand() & 1) == 1 ? item9mm : itemmp5, 4);
    announcebot(q);
  }
  return disk;
}

// ---------------------------------------------------------------------------
// Perception.

static float horizontaldistance(const float *a, const float *b) {
  float dx = b[0] - a[0], dz = b[2] - a[2];
  return std::sqrt(dx * dx + dz * dz);
}

void botspotenemies(int p, int h) {
  if (p < 0 || p >= maxplayers || !validhumanindex(h)) return;
  player &pl = players[p];
  const human &me = humans[h];
  // The eye is the head bone, and the head's third row gives the view axis.
  const float *eye = me.bones[headbone].position;
  const float *facing = me.bones[headbone].rows + 6;
  // Each tick samples a different bone: tickcount & 15 picks bones 0 to 14, and 15 maps to the
  // head, so a visible enemy is tested at a new point each tick.
  int k = tickcount & 15;
  if (k == 15) k = headbone;
  // A count outside 0..maxbottargets is treated as an empty list.
  if (pl.targetcount < 0 || pl.targetcount > maxbottargets) pl.targetcount = 0;
  for (int e = 0; e < maxhumans; e++) {
    const human &en = humans[e];
    if (e == h || !en.active || en.health <= 0) continue;
    if (en.player < 0 || en.player >= maxplayers || !players[en.player].active) continue;
    if (players[en.player].team == pl.team) continue;
    if (distance(en.bones[headbone].position, eye) >= 128) continue;
    const float *seen = en.bones[k].position;
    float d[3];
    vectorsub(d, seen, eye);
    // The view runs along the negative third row, so an enemy counts as in front only when the dot
    // product is negative.
    if (dotproduct(d, facing) >= 0) continue;
    if (raycastworld(eye, seen, 1)) continue;
    int t = 0;
    while (t < pl.targetcount && pl.targets[t].human != e) t++;
    if (t == pl.targetcount) {
      // With the table full, new enemies are ignored, while the ones already tracked keep
      // updating.
      if (pl.targetcount >= maxbottargets) continue;
      bottarget &added = pl.targets[pl.targetcount++];
      added.human = e;
      memcpy(added.position, seen, sizeof added.position);
      added.confidence = 0;
    }
    bottarget &target = pl.targets[t];
    // Each sighting adds 1 to confidence, capped at 16.
    target.confidence = std::fmin(target.confidence + 1, 16.0f);
    float noise[3];
    // Noise grows with distance and shrinks with confidence; at 64 units and confidence 8 the
    // range is 64/32 + 8/32 = 2.25.
    float range = std::sqrt(dotproduct(d, d)) / 32 + (16 - target.confidence) / 32;
    randomvec3(noise, range, 0);
    for (int c = 0; c < 3; c++)
      target.position[c] = 0.875f * target.position[c] + 0.125f * (seen[c] + noise[c] + 4 * en.velocity[c]);
  }
  for (int t = 0; t < pl.targetcount;) {
    // Every target decays by 31/32 each tick. A target seen once holds 0.969 and falls to 0.853 on
    // the fourth unseen tick after that, when it is dropped.
    pl.targets[t].confidence *= 0.96875f;
    if (pl.targets[t].confidence < 0.875f) {
      // Swap-removes the target; t is not advanced, so the moved entry is tested next.
      pl.targets[t] = pl.targets[--pl.targetcount];
      continue;
    }
    t++;
  }
  // Slot 0 is the starting pick whatever its confidence; a later target replaces it only when its
  // confidence is above 8 and it is nearer.
  pl.currenttarget = 0;
  for (int t = 1; t < pl.targetcount; t++) {
    int current = pl.targets[pl.currenttarget].human, other = pl.targets[t].human;
    if (pl.targets[t].confidence <= 8 || !validhumanindex(current) || !validhumanindex(other)) continue;
    if (distance(humans[other].position, me.position) < distance(humans[current].position, me.position))
      pl.currenttarget = t;
  }
}

// ---------------------------------------------------------------------------
// The control record.

// The first item of one of the human's places, or -1.
static int placeitem(const human &hu, int place) {
  const slotlist &list = hu.slotlists[place];
  if (list.count <= 0 || list.count > maxslotitems) return -1;
  int i = list.items[0];
  return validitemindex(i) ? i : -1;
}

// Reloading an empty gun: drop or combine what the left hand holds, or take a fitting
// magazine from the belt.
static void reloadgun(player &pl, const human &hu) {
  int gun = placeitem(hu, 0);
  // Only a gun in place 0 with no rounds left starts a reload.
  if (gun < 0 || !isgun(gun) || items[gun].rounds > 0) return;
  const item &g = items[gun];
  // The gun's first content is taken as its magazine.
  int magazine = g.contentcount > 0 && g.contentcount <= maxcontents ? g.contents[0] : -1;
  int left = placeitem(hu, 1);
  if (validitemindex(magazine)) {
    // With a magazine inside, one tick in 32 sets 0x1000, together with 0x10 when that magazine is
    // itself empty.
    if ((rand() & 31) == 0) pl.inputbits |= items[magazine].rounds <= 0 ? 0x10 | 0x1000 : 0x1000;
  } else if (left < 0) {
    // With the left hand empty, on half the ticks each of places 3 to 6 whose item fits the gun
    // adds 0x10 and 0x40 << (slot - 1); for example, place 4 (slot 3) gives 0x100.
    if ((rand() & 1) == 0)
      for (int slot = 2; slot <= 5; slot++) {
        int it = placeitem(hu, slot + 1);
        int type = it < 0 ? -1 : items[it].type;
        if (type >= 0 && type < numofitemtypes && g.type >= 0 && g.type < numofitemtypes &&
            itemtypes[type].fitsinto[g.type])
          pl.inputbits |= (0x40 << (slot - 1)) | 0x10;
      }
  } else if ((rand() & 31) == 0) {
    pl.inputbits |= items[left].rounds <= 0 ? 0x10 | 0x20 : 0x10 | 0x1000;
  }
}

// 1 when a teammate's human near the bot touches the line of fire.
static bool teammateinline(int p, int h, const float *from, const float *to, float range) {
  for (int m = 0; m < maxhumans; m++) {
    const human &hm = humans[m];
    if (m == h || !hm.active || hm.player < 0 || hm.player >= maxplayers) continue;
    if (players[hm.player].team != players[p].team) continue;
    // Only teammates whose head is within range of the bot's head are tested.
    if (distance(hm.bones[headbone].position, humans[h].bones[headbone].position) >= range) continue;
    if (raycasthuman(m, from, to, 0.25f)) return true;
  }
  return false;
}

// The current target when its confidence is above the limit, else null.
static const bottarget *confidenttarget(const player &pl, float limit) {
  if (pl.targetcount <= 0 || pl.currenttarget < 0 || pl.currenttarget >= pl.targetcount) return nullptr;
  const bottarget &t = pl.targets[pl.currenttarget];
  return t.confidence > limit ? &t : nullptr;
}

static void botonfoot(int p, int h) {
  player &pl = players[p];
  human &hu = humans[h];
  botspotenemies(p, h);
  // When the pelvis's second-row y component drops under 0.9, the body is tipped; the bot only
  // crouches and skips moving and aiming this tick.
  if (hu.bones[pelvisbone].rows[4] < 0.9f) {
    pl.inputbits |= inputcrouch;
    return;
  }
  float targetyaw = pl.controls[controlyaw], targetpitch = 0;
  if (pl.routecount > maxroutepoints) pl.routecount = maxroutepoints;
  if (pl.routeindex >= 0 && pl.routeindex < pl.routecount) {
    pl.controls[controlthrottle] = 1;
    const float *goal = pl.route[pl.routeindex].position;
    // Yaw uses atan2(x, -z), so a goal straight along -z gives yaw 0.
    targetyaw = std::atan2(goal[0] - hu.position[0], -(goal[2] - hu.position[2]));
    // Coming within 4 units of the point, measured flat, moves the bot on to the next one.
    if (horizontaldistance(hu.position, goal) < 4) pl.routeindex++;
  }
  // A fading target (confidence under 2) replaces the route, one tick in 32, with a single point
  // at where it was last seen.
  if (pl.targetcount > 0 && pl.currenttarget >= 0 && pl.currenttarget < pl.targetcount &&
      pl.targets[pl.currenttarget].confidence < 2 && (rand() & 31) == 0) {
    pl.routeindex = 0;
    pl.routecount = 1;
    memcpy(pl.route[0].position, pl.targets[pl.currenttarget].position, sizeof pl.route[0].position);
  }
  if (const bottarget *t = confidenttarget(pl, 12)) {
    const float *from = hu.bones[rightupperarmbone].position;
    // The aim point is half a unit below the tracked position, measured from the upper arm.
    float d[3] = {t->position[0] - from[0], t->position[1] - 0.5f - from[1], t->position[2] - from[2]};
    float flat = std::sqrt(d[0] * d[0] + d[2] * d[2]);
    float range = std::sqrt(dotproduct(d, d));
    targetyaw = std::atan2(d[0], -d[2]);
    targetpitch = std::atan2(-d[1], flat);
    // Within 32 units the bot stops walking and only aims.
    if (range < 32) pl.controls[controlthrottle] = 0;
    if (range < 64 && std::fabs(angledifference(pl.controls[controlyaw], targetyaw)) < 0.125f &&
        std::fabs(angledifference(pl.controls[controlpitch], targetpitch)) < 0.125f && (rand() & 3) == 0) {
      const humanbone &hand = hu.bones[righthandbone];
      float to[3];
      // The line tested runs 64 units along the hand's negative second row.
      vectormultiplyadd(to, hand.position, hand.rows + 3, -64);
      if (!teammateinline(p, h, hand.position, to, 128)) pl.inputbits |= 0x1;
    }
  }
  // The view eases by 1/16 of the wrapped remaining angle each tick; for example, 0.8 rad off
  // moves 0.05.
  pl.controls[controlyaw] += angledifference(targetyaw, pl.controls[controlyaw]) / 16;
  pl.controls[controlpitch] += angledifference(targetpitch, pl.controls[controlpitch]) / 16;
}

// A passenger shoots out of the vehicle through its glass or open sides.
static void botpassenger(int p, int h, int o) {
  player &pl = players[p];
  human &hu = humans[h];
  const object &ob = objects[o];
  botspotenemies(p, h);
  // Default view yaw for each seat, used when no target is confident; the yaw is measured in the
  // car's frame.
  static const float seatyaws[4] = {0.0f, float(pi / 4), float(-3 * pi / 4), float(3 * pi / 4)};
  float targetyaw = hu.seat >= 0 && hu.seat < 4 ? seatyaws[hu.seat] : 0.0f, targetpitch = 0;
  if (const bottarget *t = confidenttarget(pl, 8)) {
    const float *from = hu.bones[rightupperarmbone].position;
    float d[3] = {t->position[0] - from[0], t->position[1] - 0.25f - from[1], t->position[2] - from[2]};
    // Projects the offset onto the car's rows, so the yaw and pitch are relative to the vehicle.
    float x = dotproduct(d, ob.rows), y = dotproduct(d, ob.rows + 3), z = dotproduct(d, ob.rows + 6);
    targetyaw = std::atan2(x, -z);
    targetpitch = std::atan2(-y, std::sqrt(x * x + z * z));
    int gun = placeitem(hu, 0);
    if (gun >= 0 && std::sqrt(dotproduct(d, d)) < 64 &&
        std::fabs(angledifference(pl.controls[controlyaw], targetyaw)) < 0.125f &&
        std::fabs(angledifference(pl.controls[controlpitch], targetpitch)) < 0.125f) {
      const item &g = items[gun];
      int magazine = g.contentcount > 0 && g.contentcount <= maxcontents ? g.contents[0] : -1;
      // The ray starts from the magazine when the gun holds one, else from the gun itself.
      const item &muzzle = validitemindex(magazine) ? items[magazine] : g;
      float to[3];
      vectormultiplyadd(to, muzzle.position, muzzle.rows + 6, -64);
      // The shot counts as clear when the ray misses the car, or when the face it hits is glass.
      bool clear = !raycastobject(o, muzzle.position, to, 0) ||
                   (hitrecord.face >= 0 && hitrecord.face < ob.numoffaces && hitrecord.face < maxobjectfaces &&
                    ob.faces[hitrecord.face].glass == 1);
      if (clear && !teammateinline(p, h, muzzle.position, to, 64)) pl.inputbits |= 0x1;
    }
  }
  pl.controls[controlyaw] += (targetyaw - pl.controls[controlyaw]) / 16;
  pl.controls[controlpitch] += (targetpitch - pl.controls[controlpitch]) / 16;
}

void updatebotinput(int p) {
  if (p < 0 || p >= maxplayers) return;
  player &pl = players[p];
  // Only words 0 to 3 are zeroed; yaw and pitch carry over because the easing builds on last
  // tick's values.
  for (int w = controlcolumn; w <= controlthrottle; w++) pl.controls[w] = 0;
  pl.inputbits = 0;
  int h = pl.human;
  if (!validhumanindex(h) || !humans[h].active) return;
  human &hu = humans[h];
  // Reloading is tried before the movement modes, so seated bots reload too.
  reloadgun(pl, hu);
  if (pl.controlkind == 1) {
    botonfoot(p, h);
  } else if (pl.controlkind == 2) {
    int o = hu.object;
    // Without a valid active object, the controls stay cleared.
    if (!validobjectindex(o) || !objects[o].active) return;
    // Out of a wreck after three seconds.
    pl.drivercounter = objects[o].health <= 0 ? pl.drivercounter + 1 : 0;
    if (pl.drivercounter > wreckexitticks) pl.inputbits |= inputenter;
    if (hu.seat == 0)
      updatebotdriver(p, o);
    else
      botpassenger(p, h, o);
  }
}

}  // namespace qv
