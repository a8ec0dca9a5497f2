// Street drivers: following the lanes of the road network, stopping at red lights and
// behind other cars, recovering when stuck, and choosing a turn at every intersection.
#include <cmath>

#include "frame/mathlib.h"
#include "gameplay/bots.h"
#include "vehicles/vehicles.h"
#include "world/city.h"

namespace qv {

// Slowest and fastest engine speeds of a gear before the driver shifts (2500 and 5000 rpm).
constexpr float downshiftspeed = 4.363323f;
constexpr float upshiftspeed = 8.726646f;
// The crossing over the railway: its approach from exit 3 stops 14 units earlier.
constexpr int railwayintersection = 4;

static bool validintersection(int i) { return i >= 0 && i < numofintersections && i < maxintersections; }
static bool validroad(int r) {
  return r >= 0 && r < numofroads && r < maxroads && validintersection(roads[r].from) &&
         validintersection(roads[r].to);
}

// The exit (1, 2 or 3) of intersection x that is road r, else 0.
static int arrivalexit(int x, int r) {
  for (int k = 1; k < 4; k++)
    if (intersections[x].exits[k] == r) return k;
  return 0;
}

// The route point after the current one (the route holds 64; the index stays below 63).
static int currentpoint(const player &pl) {
  int i = pl.routeindex;
  return i < 0 ? 0 : i > maxroutepoints - 2 ? maxroutepoints - 2 : i;
}

void chooseturn(int p) {
  if (p < 0 || p >= maxplayers) return;
  player &pl = players[p];
  int i = currentpoint(pl);
  int r = pl.route[i].road;
  if (!validroad(r)) return;
  int x = pl.route[i].lanea == 0 ? roads[r].to : roads[r].from;
  const intersection &xi = intersections[x];
  int e = arrivalexit(x, r);
  if (xi.x == pl.targetx && xi.z == pl.targetz) {
    int n = numofintersections > 0 ? rand() % numofintersections : 0;
    pl.targetx = intersections[n].x;
    pl.targetz = intersections[n].z;
  }
  int l;
  bool hascrossing = numofintersections > railwayintersection;
  int crossingx = hascrossing ? intersections[railwayintersection].x : 0;
  if (xi.z == pl.targetz)
    l = xi.x < pl.targetx ? 0 : 2;
  else if (hascrossing && xi.x < crossingx && e != 0)
    l = 0;
  else if (hascrossing && xi.x > crossingx && e != 2)
    l = 2;
  else
    l = xi.z < pl.targetz ? 1 : 3;
  for (int draws = 0; draws < 512 && (xi.exits[l] == r || xi.exits[l] == -1); draws++) l = rand() & 3;
  routepoint &next = pl.route[i + 1];
  next.road = xi.exits[l];
  next.lanea = l < 2 ? 0 : 1;
  next.laneb = rand() & 1;
  next.turn = l == ((e + 1) & 3) ? -1 : l == ((e + 3) & 3) ? 1 : 0;
}

// Gear column and lever for a gear as the H pattern has it (neutral and reverse as 4).
static void setgear(player &pl, const object &ob) {
  int g = ob.gear;
  if (g > 1 && ob.enginespeed < downshiftspeed)
    g--;
  else if (g < 4 && ob.enginespeed > upshiftspeed)
    g++;
  if (g < 1 || g > 4) g = 4;
  pl.controls[controlcolumn] = g <= 2 ? 0.0f : 1.0f;
  pl.controls[controllever] = g == 1 || g == 3 ? -1.0f : 1.0f;
}

void updatebotdriver(int p, int o) {
  if (p < 0 || p >= maxplayers || o < 0 || o >= maxobjects) return;
  player &pl = players[p];
  const object &ob = objects[o];
  int limo = pl.limousinedriver;
  setgear(pl, ob);
  int i = currentpoint(pl);
  routepoint &point = pl.route[i];
  int r = point.road;
  if (!validroad(r)) return;
  const road &rd = roads[r];
  int side = point.lanea;
  const float *R0 = ob.rows, *R1 = ob.rows + 3, *R2 = ob.rows + 6;

  // The lane line from A to B in the direction of travel.
  float a[3], b[3], h[3];
  float offset = side == 0 ? float(4 * point.laneb + 2) : -float(2 + 4 * point.laneb);
  vectormultiplyadd(a, intersections[side == 0 ? rd.from : rd.to].position, rd.normal, offset);
  vectormultiplyadd(b, intersections[side == 0 ? rd.to : rd.from].position, rd.normal, offset);
  vectorscale(h, rd.direction, side == 0 ? 1.0f : -1.0f);

  // The aim point: the look-ahead point projected on the lane line.
  float toa[3];
  vectorsub(toa, a, ob.position);
  float lookahead = (limo ? 32.0f : 16.0f) - 0.75f * std::fabs(dotproduct(toa, rd.normal));
  if (lookahead < 0) lookahead = 0;
  float ahead[3], fromA[3], aim[3];
  vectormultiplyadd(ahead, ob.position, h, lookahead);
  vectorsub(fromA, ahead, a);
  vectormultiplyadd(aim, a, h, dotproduct(fromA, h));

  // The lane's end pulled back from the paved square it enters.
  int x = side == 0 ? rd.to : rd.from;
  const intersection &xi = intersections[x];
  int extent = rd.axis == 0 ? (side == 0 ? xi.extents[3] : xi.extents[1])
                            : (side == 0 ? xi.extents[2] : xi.extents[0]);
  vectormultiplyadd(b, b, rd.direction, (side == 0 ? -6.0f : 6.0f) * float(extent));

  // Steering toward the aim point; full lock when it lies behind.
  float d[3], todaim[3], c[3];
  vectorsub(todaim, aim, ob.position);
  normalize(d, todaim);
  crossproduct(c, d, R2);  // R2 x d
  float s = dotproduct(c, R1);
  float behind = dotproduct(d, R2);
  if (behind > 0.707f) s = s < 0 ? -1.0f : 1.0f;
  s = s < -1 ? -1 : s > 1 ? 1 : s;
  pl.controls[controlsteering] += s;

  // What is left of the lane, in the ground plane.
  float tob[3];
  vectorsub(tob, b, ob.position);
  tob[1] = 0;
  float hflat[3] = {h[0], 0, h[2]};
  float remaining = dotproduct(tob, hflat);
  int e = arrivalexit(x, r);
  if (x == railwayintersection && e == 3) remaining -= 14;
  int green = xi.signal[e] == 0;

  if (remaining < 6 && (green || limo)) {
    const routepoint &next = pl.route[i + 1];
    point.road = next.road;
    point.lanea = next.lanea;
    point.laneb = next.laneb;
    chooseturn(p);
  }

  // Target speed: cruise, slowing toward the end of the lane unless the light lets it turn
  // or go straight on.
  int straight = pl.route[i + 1].turn == 0;
  float k = 0.25f + 0.75f * behind * behind;
  float cruise = limo ? k * (straight ? 40.0f : 30.0f) / 60 : k * 20.0f / 60;
  float stop = remaining < 2 ? 0.0f : remaining * 0.5f / 60;
  if (green) stop = straight ? cruise : (remaining + 16) * 0.5f / 60;
  if (limo) stop *= 4;
  float v = std::fmin(cruise, stop);

  // Other cars: the limousine overtakes, everybody keeps its distance behind a car ahead.
  if (pl.driverstate > 0) pl.driverstate--;
  for (int j = 0; j < maxobjects; j++) {
    if (j == o || !objects[j].active) continue;
    float delta[3];
    vectorsub(delta, objects[j].position, ob.position);
    if (std::fabs(delta[0]) >= 64 || std::fabs(delta[2]) >= 64) continue;
    float across = std::fabs(dotproduct(delta, R0));
    float along = dotproduct(delta, h);
    if (limo && pl.driverstate == 0 && along > 2 && across < 2) {
      int lane = point.laneb;
      lane += ((rand() & 1) == 0 && lane < 2) || lane < -1 ? 1 : -1;
      point.laneb = lane < -2 ? -2 : lane > 2 ? 2 : lane;
      pl.driverstate = 60;
    }
    if (along > 2 && across < 2 && dotproduct(R2, objects[j].rows + 6) > 0) {
      float gap = std::sqrt(dotproduct(delta, delta)) - 8;
      float least = limo ? 16.0f : 0.0f;
      if (gap < least) gap = least;
      float jspeed = std::sqrt(dotproduct(objects[j].velocity, objects[j].velocity));
      v = std::fmin(v, gap * 0.5f / 60 + jspeed);
    }
  }

  // Throttle from the speed error (the velocity along R2 is minus the forward speed).
  float backward = dotproduct(ob.velocity, R2);
  float u = (backward + v) * 3;
  if (pl.stuckcounter < 180) {
    float speed = std::sqrt(dotproduct(ob.velocity, ob.velocity));
    if (speed >= 1.0f / 30 || backward + v <= 1.0f / 15)
      pl.stuckcounter = 0;
    else
      pl.stuckcounter++;
  } else {
    // Stuck: reverse for 100 ticks, brake for 40, then try again.
    u = 1;
    pl.controls[controlcolumn] = 2;
    pl.controls[controllever] = 1;
    pl.controls[controlsteering] = 0;
    if (pl.stuckcounter > 279) u = -1;
    pl.stuckcounter++;
    if (pl.stuckcounter > 319) pl.stuckcounter = 0;
  }
  if (u < 0) u *= 4;
  pl.controls[controlthrottle] = u < -1 ? -1 : u > 1 ? 1 : u;
}

}  // namespace qv
