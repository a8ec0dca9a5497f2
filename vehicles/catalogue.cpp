// The fourteen vehicle types as data: one record per type (or per car body) that the
// three builders read through the adders. Cars share one body layout, given by a row of
// heights and stations; the other bodies list their points.
#include <cmath>
#include <cstring>
#include <initializer_list>

#include "frame/mathlib.h"
#include "vehicles/vehicles.h"

namespace qv {

namespace {

// A group of bonds: every pair of the listed points (withself: a point with itself too).
struct bondgroup {
  // Passed unchanged to addobjecttypebond as the kind of every bond in the group.
  int bondkind;
  int withself;
  // Only the first count entries of points are used, at most nine.
  int count;
  int points[9];
};
// Corner `from` of a face taken at `fraction` of the way to `to`.
struct split {
  // Both are point indices, not corner slots: addface finds the corner holding point `from` and
  // gives it `to` as its split point.
  int from, to;
  float fraction;
};
struct facerow {
  int corners[4];
  float strength;
  int glass;
  int numofsplits;
  split splits[4];
};
// a and b are the left-hand points the wheel hangs between; addwheelpair adds the twin on a + 1
// and b + 1.
struct wheelrow {
  int a, b;
  float fraction0, fraction1;
  float wheelmass;
  float inverseinertia;
  float hubdrop;
  float suspension[3];
};
struct pointrow {
  float x, y, z, weight;
};
// index is a slot in the type's derivedpoints; the point is weighted over the four corner points
// so that it sits at target in the type's rest layout.
struct derivedrow {
  int index;
  int corners[4];
  float target[3];
};

// Every wheel added through addwheel gets this radius; only mass, inertia, drop and suspension
// differ per row.
constexpr float wheelradius = 0.375f;
// 1 / (k r^2) for k = 0.5 and k = 0.625.
const float solidwheel = 1.0f / (0.5f * wheelradius * wheelradius);
// With r = 0.375, r^2 = 0.140625, so solidwheel = 1 / 0.0703125, about 14.2, and ringwheel = 1 /
// 0.087890625, about 11.4.
const float ringwheel = 1.0f / (0.625f * wheelradius * wheelradius);

// Eight points with withself 0 give every pair once: 8 * 7 / 2 = 28 bonds.
bondgroup box(int a, int b, int c, int d, int e, int f, int g, int h, int kind = 0) {
  return {kind, 0, 8, {a, b, c, d, e, f, g, h}};
}
bondgroup pair(int a, int b, int kind = 0) { return {kind, 0, 2, {a, b}}; }

// Everything a type is made of, beyond its points.
struct typerow {
  int type;
  const char *name;
  int kind;
  int price;
  float mass;
  float powerfactor;
  int numofhullpoints;
  float ackermannterm, wheelbase;
  int doorface;
};

// The face just added is taken as the type's last face, then the glass flag and splits are written
// onto it. A split whose `from` point is none of the four corners changes nothing. For example,
// leftwindow {16, 18, 12, 10} with split {18, 16, 0.5} gives corner slot 1 (point 18) split point
// 16 at 0.5.
void addface(int t, const facerow &f) {
  addobjecttypeface(t, 4, f.corners[0], f.corners[1], f.corners[2], f.corners[3], f.strength);
  objecttypeface &face = objecttypes[t].faces[objecttypes[t].numoffaces - 1];
  face.glass = f.glass;
  for (int s = 0; s < f.numofsplits; s++)
    for (int k = 0; k < 4; k++)
      if (face.corners[k] == f.splits[s].from) {
        face.splitpoints[k] = f.splits[s].to;
        face.splitfractions[k] = f.splits[s].fraction;
      }
}

// n points give n(n-1)/2 bonds, or n(n+1)/2 with withself, which also bonds each point with
// itself; the bogie's six points give 21.
void addbonds(int t, const bondgroup &g) {
  for (int i = 0; i < g.count; i++)
    for (int j = g.withself ? i : i + 1; j < g.count; j++) addobjecttypebond(t, g.bondkind, g.points[i], g.points[j]);
}

void addwheel(int t, const wheelrow &w) {
  const float fractions[2] = {w.fraction0, w.fraction1};
  // The two fractions go over as one array in the order fraction0, fraction1.
  addobjecttypewheel(t, 0, w.a, w.b, fractions, wheelradius, w.wheelmass, w.inverseinertia, w.hubdrop,
                     w.suspension);
}

// Seats given as (x, y, z) with x = the right-hand seat's offset: two seats, left first.
void addseatpairs(int t, const float (*rows)[3], int pairs) {
  // Each row adds the left seat (x negated) and then the right one; once maxtypeseats is reached,
  // further seats are dropped without notice.
  objecttype &ty = objecttypes[t];
  for (int k = 0; k < pairs; k++)
    for (int side = -1; side <= 1; side += 2)
      if (ty.numofseats < maxtypeseats) ty.seats[ty.numofseats++] = {float(side) * rows[k][0], rows[k][1], rows[k][2]};
}

void settype(const typerow &r) {
  objecttype &ty = objecttypes[r.type];
  ty.kind = r.kind;
  // At most sizeof name - 1 bytes are copied, so the last byte of name is never written here.
  strncpy(ty.name, r.name, sizeof ty.name - 1);
  ty.price = r.price;
  ty.mass = r.mass;
  ty.powerfactor = r.powerfactor;
  ty.numofhullpoints = r.numofhullpoints;
  ty.ackermannterm = r.ackermannterm;
  ty.wheelbase = r.wheelbase;
  ty.doorface = r.doorface;
}

// Points are added in row order, so the bonds and faces that follow name points by row position.
template <int n>
void addpoints(int t, const pointrow (&rows)[n]) {
  for (const pointrow &p : rows) addobjecttypepoint(t, p.x, p.y, p.z, p.weight);
}

// ---------------------------------------------------------------------------
// Cars, types 0 to 6: three stacked boxes along z and a roof.

struct carbody {
  // lower and upper are the y of the two layers and stations the four z values of the layout; the
  // roof fields give the half-width, height, both z values and the weight of the four roof points.
  typerow type;
  float lower, upper;
  float stations[4];
  float roofx, roofy, roofz0, roofz1, roofweight;
  // Points moved from the layout: index, new y, new z (nan: kept).
  int numofchanges;
  // Applied in buildcar after all twenty layout points exist and before any bond or face is added.
  struct {
    int point;
    float y, z;
  } changes[4];
  int cabin;  // which cabin glazing: 0 two-pane sides, 1 Metro, 2 Limo, 3 Turbo
  wheelrow front, rear;
  int numofseatpairs;
  float seats[2][3];
};

// A marker for an unchanged coordinate; buildcar tests it with isnan because NaN never compares
// equal, not even to itself.
const float keep = NAN;
// Each wheel row names the car layout's left lower points 0, 2 and 4 (front, second and third
// stations); addwheelpair mirrors it onto 1, 3 and 5.
const wheelrow front025 = {0, 2, 0.25f, 0.75f, 12, solidwheel, -0.125f, {0.25f, 0.5f, 0.25f}};
const wheelrow rear0125 = {2, 4, 0.125f, 0.875f, 12, solidwheel, -0.125f, {0.25f, 0.5f, 0.25f}};
const wheelrow sportsfront = {0, 2, 0.25f, 0.75f, 12, ringwheel, 0, {0.25f, 0.5f, 0.5f}};
const wheelrow sportsrear = {2, 4, 0.25f, 0.75f, 12, ringwheel, 0, {0.25f, 0.5f, 0.5f}};
const wheelrow beamerfront = {0, 2, 0.375f, 0.625f, 12, solidwheel, -0.125f, {0.25f, 0.5f, 0.25f}};

// One record per car type, read in this order by initcartypes. Town Car and Town Car 2 carry the
// same data; Town Car 2 differs only in buildcar's extra anchor point and in the front wheel
// bodies that car.cpp steers.
const carbody carbodies[] = {
    {{towncar, "Town Car", objectcar, 1000, 1000, 1, 16, 1, 3.1171875f, 0},
     -0.4375f, 0.4375f, {-3.0625f, -1.3125f, 1.75f, 2.625f}, 0.875f, 1.09375f, -0.4375f, 1.3125f, 0.5f,
     0, {}, 0, front025, rear0125, 2, {{0.375f, -0.375f, -0.25f}, {0.375f, -0.375f, 1}}},
    {{towncar2, "Town Car 2", objectcar, 1000, 1000, 1, 16, 1, 3.1171875f, 0},
     -0.4375f, 0.4375f, {-3.0625f, -1.3125f, 1.75f, 2.625f}, 0.875f, 1.09375f, -0.4375f, 1.3125f, 0.5f,
     0, {}, 0, front025, rear0125, 2, {{0.375f, -0.375f, -0.25f}, {0.375f, -0.375f, 1}}},
    {{metro, "Metro", objectcar, 100, 600, 0.4375f, 16, 1, 2.5703125f, 0},
     -0.4375f, 0.4375f, {-2.40625f, -1.3125f, 1.3125f, 2.1875f}, 0.875f, 1.09375f, -0.4375f, 0.875f, 0.5f,
     0, {}, 1, front025, rear0125, 1, {{0.375f, -0.375f, 0}}},
    {{limo, "Limo", objectcar, 100, 1500, 1, 16, 1, 4.6484375f, 0},
     -0.4375f, 0.4375f, {-3.9375f, -2.1875f, 2.625f, 3.5f}, 0.875f, 1.09375f, -1.3125f, 2.1875f, 0.5f,
     0, {}, 2, front025, rear0125, 2, {{0.375f, -0.375f, -1.25f}, {0.375f, -0.375f, 2}}},
    {{turbo, "Turbo", objectcar, 20000, 800, 1.25f, 16, 1, 2.3515625f, 0},
     -0.3828125f, 0.3828125f, {-2.40625f, -0.875f, 1.75f, 2.1875f}, 0.75f, 0.95703125f, -0.21875f, 0.875f, 0.5f,
     4, {{8, 0.3349609375f, -2.255859375f}, {9, 0.3349609375f, -2.255859375f}, {14, 0.2392578125f, keep},
         {15, 0.2392578125f, keep}},
     3, sportsfront, sportsrear, 1, {{0.375f, -0.5f, 0.125f}}},
    {{turbos, "Turbo S", objectcar, 40000, 750, 1.75f, 16, 1, 2.3515625f, 0},
     -0.3828125f, 0.3828125f, {-2.40625f, -0.875f, 1.75f, 2.1875f}, 0.75f, 0.95703125f, -0.21875f, 0.875f, 0.375f,
     4, {{8, 0.3349609375f, -2.255859375f}, {9, 0.3349609375f, -2.255859375f}, {14, 0.287109375f, keep},
         {15, 0.287109375f, keep}},
     3, sportsfront, sportsrear, 1, {{0.375f, -0.375f, 0.125f}}},
    {{beamer, "Beamer", objectcar, 10000, 900, 1.25f, 16, 1, 2.578125f, 0},
     -0.39375f, 0.39375f, {-2.5f, -1.375f, 1.25f, 2.0f}, 0.875f, 0.984375f, -0.75f, 0.75f, 0.375f,
     2, {{8, 0.2953125f, keep}, {9, 0.2953125f, keep}}, 0, beamerfront, rear0125, 2,
     {{0.375f, -0.5f, -0.25f}, {0.375f, -0.5f, 0.625f}}},
};

// The thirteen faces over layout points 0 to 15, so the cabin faces that addcabin adds next start
// at face 13.
const facerow carbodyfaces[] = {
    {{0, 2, 3, 1}, 1, 0, 0, {}},    {{8, 10, 2, 0}, 1, 0, 0, {}},  {{9, 8, 0, 1}, 1, 0, 0, {}},
    {{11, 9, 1, 3}, 1, 0, 0, {}},   {{8, 9, 11, 10}, 1, 0, 0, {}}, {{2, 4, 5, 3}, 1, 0, 0, {}},
    {{10, 12, 4, 2}, 1, 0, 0, {}},  {{13, 11, 3, 5}, 1, 0, 0, {}}, {{4, 6, 7, 5}, 1, 0, 0, {}},
    {{12, 14, 6, 4}, 1, 0, 0, {}},  {{15, 13, 5, 7}, 1, 0, 0, {}}, {{14, 15, 7, 6}, 1, 0, 0, {}},
    {{12, 13, 15, 14}, 1, 0, 0, {}},
};

// The cabin glazing from face 13 on.
constexpr int leftwindow[4] = {16, 18, 12, 10}, windscreen[4] = {17, 16, 10, 11};
// The roof points run 16 (left) and 17 (right) at roofz0, then 18 and 19 at roofz1, as
// addcarpoints adds them.
constexpr int rightwindow[4] = {19, 17, 11, 13}, rearwindow[4] = {18, 19, 13, 12}, roof[4] = {16, 17, 19, 18};

// The splits are stored in list order.
facerow face(const int *c, float strength, int glass, std::initializer_list<split> splits = {}) {
  facerow f = {{c[0], c[1], c[2], c[3]}, strength, glass, 0, {}};
  for (const split &s : splits) f.splits[f.numofsplits++] = s;
  return f;
}

// A side drawn as several panes reuses the same quad with opposite splits. In case 0, the first
// left pane moves 12 by 0.4375 towards 10 and the second moves 10 by 0.5625 towards 12; because
// 0.4375 + 0.5625 = 1, both panes meet at one point on the lower edge.
void addcabin(int t, int cabin) {
  switch (cabin) {
    case 0:  // Town Car, Town Car 2, Beamer, and the helicopter
      addface(t, face(leftwindow, 0, 1, {{18, 16, 0.5f}, {12, 10, 0.4375f}}));
      addface(t, face(leftwindow, 0, 1, {{16, 18, 0.5f}, {10, 12, 0.5625f}}));
      addface(t, face(windscreen, 6, 1));
      addface(t, face(rightwindow, 0, 1, {{19, 17, 0.5f}, {13, 11, 0.4375f}}));
      addface(t, face(rightwindow, 0, 1, {{17, 19, 0.5f}, {11, 13, 0.5625f}}));
      addface(t, face(rearwindow, 0, 1));
      addface(t, face(roof, 1, 0));
      break;
    case 1:  // Metro
      addface(t, face(leftwindow, 0, 1));
      addface(t, face(windscreen, 4, 1));
      addface(t, face(rightwindow, 0, 1));
      addface(t, face(rearwindow, 0, 1));
      addface(t, face(roof, 0, 0));
      break;
    // Three panes per side, with only the middle one at strength 6. On the top edge the first pane
    // keeps the quarter nearest 16, the middle one the middle half (both ends moved 0.25 inwards)
    // and the third the quarter nearest 18. On the lower edge the boundaries sit 0.375 and 0.75 of
    // the way from 10 to 12.
    case 2:  // Limo
      addface(t, face(leftwindow, 0, 1, {{18, 16, 0.75f}, {12, 10, 0.625f}}));
      addface(t, face(leftwindow, 6, 1, {{16, 18, 0.25f}, {18, 16, 0.25f}, {12, 10, 0.25f}, {10, 12, 0.375f}}));
      addface(t, face(leftwindow, 0, 1, {{16, 18, 0.75f}, {10, 12, 0.75f}}));
      addface(t, face(windscreen, 6, 1));
      addface(t, face(rightwindow, 0, 1, {{19, 17, 0.75f}, {13, 11, 0.625f}}));
      addface(t, face(rightwindow, 6, 1, {{19, 17, 0.25f}, {17, 19, 0.25f}, {11, 13, 0.375f}, {13, 11, 0.25f}}));
      addface(t, face(rightwindow, 0, 1, {{17, 19, 0.75f}, {11, 13, 0.75f}}));
      addface(t, face(rearwindow, 0, 1));
      addface(t, face(roof, 1, 0));
      break;
    // Any cabin value above 2 falls here as well as Turbo's 3.
    default:  // Turbo and Turbo S
      addface(t, face(leftwindow, 0, 1));
      addface(t, face(windscreen, 6, 1));
      addface(t, face(rightwindow, 0, 1));
      addface(t, face(rearwindow, 0, 1));
      addface(t, face(roof, 1, 0));
      break;
  }
}

// The car layout's points: the three boxes and the roof.
void addcarpoints(int t, float lower, float upper, const float *z, float rx, float ry, float rz0, float rz1,
                  float roofweight) {
  // Bit 0 of i gives the side (odd points on the right, x = +1), i < 8 the lower layer, and (i >>
  // 1) & 3 the station. Point 13, for instance, lies at x = +1 on the upper layer at station z[2].
  // The four front lower points (0 to 3) weigh 2, the rest 1. Every car is 2 wide.
  for (int i = 0; i < 16; i++)
    addobjecttypepoint(t, i & 1 ? 1.0f : -1.0f, i < 8 ? lower : upper, z[(i >> 1) & 3], i < 4 ? 2.0f : 1.0f);
  // The roof becomes points 16 to 19, after the sixteen layout points.
  addobjecttypepoint(t, -rx, ry, rz0, roofweight);
  addobjecttypepoint(t, rx, ry, rz0, roofweight);
  addobjecttypepoint(t, -rx, ry, rz1, roofweight);
  addobjecttypepoint(t, rx, ry, rz1, roofweight);
}

// Three boxes chain the stations from front to rear, and the fourth ties the upper middle points
// 10 to 13 to the roof: 4 * 28 = 112 bonds.
const bondgroup carbonds[] = {box(0, 1, 2, 3, 8, 9, 10, 11), box(2, 3, 4, 5, 10, 11, 12, 13),
                              box(4, 5, 6, 7, 12, 13, 14, 15), box(10, 11, 12, 13, 16, 17, 18, 19)};

// A wheel pair: the row's wheel on the left points and its twin one point to the right.
void addwheelpair(int t, wheelrow w) {
  // w arrives by value, so moving a and b to the odd (right-hand) points leaves the shared
  // catalogue rows unchanged.
  addwheel(t, w);
  w.a++;
  w.b++;
  addwheel(t, w);
}

// The order matters. Point changes come before any bond or face, Town Car 2's point 20 comes after
// the twenty layout points, and the body faces come before the cabin faces. Wheels and seats
// follow last.
void buildcar(const carbody &c) {
  int t = c.type.type;
  settype(c.type);
  addcarpoints(t, c.lower, c.upper, c.stations, c.roofx, c.roofy, c.roofz0, c.roofz1, c.roofweight);
  for (int k = 0; k < c.numofchanges; k++) {
    // The change's index addresses the type's point array directly, so it must name one of the
    // layout points 0 to 19.
    objecttypepoint &p = objecttypes[t].points[c.changes[k].point];
    if (!std::isnan(c.changes[k].y)) p.y = c.changes[k].y;
    if (!std::isnan(c.changes[k].z)) p.z = c.changes[k].z;
  }
  for (const bondgroup &g : carbonds) addbonds(t, g);
  if (t == towncar2) {
    // The wheel bodies' anchor between the front wheels, bonded to the first box.
    addobjecttypepoint(t, 0, 0, -2.1875f, 1);
    for (int p : carbonds[0].points) addobjecttypebond(t, 0, 20, p);
  }
  for (const facerow &f : carbodyfaces) addface(t, f);
  addcabin(t, c.cabin);
  addwheelpair(t, c.front);
  addwheelpair(t, c.rear);
  addseatpairs(t, c.seats, c.numofseatpairs);
}

// ---------------------------------------------------------------------------
// Van and Minivan, types 7 and 8.

struct vanbody {
  // Three stations; at the front station the upper points sit at bonnet height and elsewhere at
  // upper.
  typerow type;
  float halfwidth, lower;
  float stations[3];
  float bonnet, upper;
  float roofx, roofy, roofz0, roofz1;
  wheelrow front, rear;
  float seats[3][3];
};

const vanbody vanbodies[] = {
    {{van, "Van", objectcar, 3000, 2100, 1, 12, 1.125f, 3.4375f, 0},
     1.125f, -0.625f, {-2.75f, -1.75f, 2.5f}, 0.3125f, 0.625f, 0.984375f, 1.375f, -1.25f, 2.375f,
     {0, 2, 0.25f, 0.75f, 20, ringwheel, -0.125f, {0.25f, 0.5f, 0.5f}},
     {2, 4, 0.25f, 0.75f, 20, ringwheel, -0.125f, {0.25f, 0.5f, 0.5f}},
     {{0.375f, -0.25f, -0.5f}, {0.375f, -0.25f, 0.875f}, {0.375f, -0.25f, 2.25f}}},
    {{minivan, "Minivan", objectcar, 100, 1200, 0.5f, 12, 1, 3.09375f, 0},
     1, -0.45f, {-2.5f, -1.875f, 2.25f}, 0.225f, 0.45f, 0.875f, 1.15f, -1.125f, 2.125f,
     {0, 2, 0, 1, 12, ringwheel, -0.125f, {0.25f, 0.5f, 0.375f}},
     {2, 4, 0.25f, 0.75f, 12, ringwheel, -0.125f, {0.25f, 0.5f, 0.25f}},
     {{0.375f, -0.375f, -0.4375f}, {0.375f, -0.375f, 0.765625f}, {0.375f, -0.375f, 1.96875f}}},
};

// The third box joins the upper middle and rear points (8 to 11) to the roof points 12 to 15.
const bondgroup vanbonds[] = {box(0, 1, 2, 3, 6, 7, 8, 9), box(2, 3, 4, 5, 8, 9, 10, 11),
                              box(8, 9, 10, 11, 12, 13, 14, 15)};
const facerow vanbodyfaces[] = {
    {{0, 2, 3, 1}, 1, 0, 0, {}},  {{6, 8, 2, 0}, 1, 0, 0, {}},   {{7, 6, 0, 1}, 1, 0, 0, {}},
    {{9, 7, 1, 3}, 1, 0, 0, {}},  {{6, 7, 9, 8}, 1, 0, 0, {}},   {{2, 4, 5, 3}, 1, 0, 0, {}},
    {{8, 10, 4, 2}, 1, 0, 0, {}}, {{11, 9, 3, 5}, 1, 0, 0, {}},  {{10, 11, 5, 4}, 1, 0, 0, {}},
};

// The van's glazing on its own points; the truck's cab uses the same panes on other
// points (map gives, for each van point 8 to 15, the point it stands for).
void addvanglazing(int t, const int *map) {
  // m turns a van point number (8 to 15) into the point it stands for. With the truck's cab map,
  // m(12) is point 16, so the same panes land on the truck's cab.
  auto m = [map](int p) { return map[p - 8]; };
  const int left[4] = {m(12), m(14), m(10), m(8)}, screen[4] = {m(13), m(12), m(8), m(9)};
  const int right[4] = {m(15), m(13), m(9), m(11)}, rear[4] = {m(14), m(15), m(11), m(10)};
  const int top[4] = {m(12), m(13), m(15), m(14)};
  // As with the Limo, each side is three panes drawn on one quad with different splits.
  addface(t, face(left, 0, 1, {{m(14), m(12), 0.7f}, {m(10), m(8), 0.625f}}));
  addface(t, face(left, 0, 1, {{m(12), m(14), 0.3f}, {m(14), m(12), 0.25f}, {m(10), m(8), 0.225f}, {m(8), m(10), 0.375f}}));
  addface(t, face(left, 0, 1, {{m(12), m(14), 0.75f}, {m(8), m(10), 0.775f}}));
  addface(t, face(screen, 6, 1));
  addface(t, face(right, 0, 1, {{m(15), m(13), 0.7f}, {m(11), m(9), 0.625f}}));
  addface(t, face(right, 0, 1, {{m(15), m(13), 0.25f}, {m(13), m(15), 0.3f}, {m(9), m(11), 0.375f}, {m(11), m(9), 0.225f}}));
  addface(t, face(right, 0, 1, {{m(13), m(15), 0.75f}, {m(9), m(11), 0.775f}}));
  addface(t, face(rear, 0, 1));
  addface(t, face(top, 1, 0));
}

void buildvan(const vanbody &v) {
  int t = v.type.type;
  settype(v.type);
  // Points 0 to 5 form the lower layer: odd indices on the right, i >> 1 picks the station, and
  // the four front points weigh 2.
  for (int i = 0; i < 6; i++)
    addobjecttypepoint(t, i & 1 ? v.halfwidth : -v.halfwidth, v.lower, v.stations[i >> 1], i < 4 ? 2.0f : 1.0f);
  // Points 6 to 11 form the upper layer; only the front pair (i < 2) sits at bonnet height.
  for (int i = 0; i < 6; i++)
    addobjecttypepoint(t, i & 1 ? v.halfwidth : -v.halfwidth, i < 2 ? v.bonnet : v.upper, v.stations[i >> 1], 1);
  // The roof points 12 to 15 are added in the car roof's order, each weighing 0.5.
  addobjecttypepoint(t, -v.roofx, v.roofy, v.roofz0, 0.5f);
  addobjecttypepoint(t, v.roofx, v.roofy, v.roofz0, 0.5f);
  addobjecttypepoint(t, -v.roofx, v.roofy, v.roofz1, 0.5f);
  addobjecttypepoint(t, v.roofx, v.roofy, v.roofz1, 0.5f);
  for (const bondgroup &g : vanbonds) addbonds(t, g);
  for (const facerow &f : vanbodyfaces) addface(t, f);
  // The identity map, so the glazing uses the van's own points.
  static const int own[8] = {8, 9, 10, 11, 12, 13, 14, 15};
  addvanglazing(t, own);
  addwheelpair(t, v.front);
  addwheelpair(t, v.rear);
  // Each van row becomes two seats, so three rows give six.
  addseatpairs(t, v.seats, 3);
}

// ---------------------------------------------------------------------------
// Truck and Trailer, types 9 and 10.

const typerow trucktype = {truck, "Truck", objectcar, 1000, 9000, 1, 20, 1.125f, 3.375f, 0};
const typerow trailertype = {trailer, "Trailer", objectunpowered, 1000, 9000, 0, 16, 1.125f, 11.4375f, 0};

// x is -1.125 for even points and +1.125 for odd ones below.
const pointrow truckpoints[] = {
    {0, -0.5f, -2, 4},     {0, -0.5f, -2, 4},     {0, -0.5f, 0, 4},      {0, -0.5f, 0, 4},
    {0, -0.5f, 2.5f, 2},   {0, -0.5f, 2.5f, 2},   {0, -0.125f, -2, 1},   {0, -0.125f, -2, 1},
    {0, -0.125f, 0, 1},    {0, -0.125f, 0, 1},    {0, -0.125f, 2.5f, 1}, {0, -0.125f, 2.5f, 1},
    {0, 1.25f, -2, 0.5f},  {0, 1.25f, -2, 0.5f},  {0, 1.25f, 0, 0.5f},   {0, 1.25f, 0, 0.5f},
    {0, 1.875f, -2, 0.5f}, {0, 1.875f, -2, 0.5f}, {0, 1.875f, 0, 0.5f},  {0, 1.875f, 0, 0.5f},
};
// The nine-point group ties the lower middle and rear points to the hitch (point 20) with 36
// bonds. The pairs brace the rear lower corners 4 and 5 against the top rear of the cab, 18 and
// 19.
const bondgroup truckbonds[] = {
    box(0, 1, 2, 3, 6, 7, 8, 9), {0, 0, 9, {2, 3, 4, 5, 8, 9, 10, 11, 20}}, box(6, 7, 8, 9, 12, 13, 14, 15),
    pair(4, 5), pair(4, 18), pair(4, 19), pair(5, 18), pair(5, 19), pair(18, 19),
    box(12, 13, 14, 15, 16, 17, 18, 19)};
const facerow truckbodyfaces[] = {
    {{0, 2, 3, 1}, 1, 0, 0, {}},    {{6, 8, 2, 0}, 1, 0, 0, {}},     {{7, 6, 0, 1}, 1, 0, 0, {}},
    {{9, 7, 1, 3}, 1, 0, 0, {}},    {{2, 4, 5, 3}, 1, 0, 0, {}},     {{8, 10, 4, 2}, 1, 0, 0, {}},
    {{11, 9, 3, 5}, 1, 0, 0, {}},   {{10, 11, 5, 4}, 1, 0, 0, {}},   {{8, 9, 11, 10}, 1, 0, 0, {}},
    {{12, 14, 8, 6}, 1, 0, 0, {}},  {{13, 12, 6, 7}, 1, 0, 0, {}},   {{15, 13, 7, 9}, 1, 0, 0, {}},
    {{14, 15, 9, 8}, 1, 0, 0, {}},
};
// Three rows become six wheels through addwheelpair; the front row hangs between points 0 and 2
// with its fractions in the reverse order.
const wheelrow truckwheels[] = {
    {0, 2, 0.75f, 0.25f, 80, ringwheel, -0.125f, {0.25f, 0.5f, 0.5f}},
    {2, 4, 0.25f, 0.75f, 80, ringwheel, -0.125f, {0.25f, 0.5f, 0.5f}},
    {2, 4, 0.5f, 0.5f, 80, ringwheel, -0.125f, {0.25f, 0.5f, 0.5f}},
};

// Sixteen rows, so the kingpin added after them becomes point 16; points 12 to 15 carry the
// wheels.
const pointrow trailerpoints[] = {
    {0, 0, -7.25f, 2},  {0, 0, -7.25f, 2},  {0, -0.125f, 0, 2}, {0, -0.125f, 0, 2},
    {0, -0.125f, 8, 1}, {0, -0.125f, 8, 1}, {0, 3, -7.25f, 1},  {0, 3, -7.25f, 1},
    {0, 3, 0, 1},       {0, 3, 0, 1},       {0, 3, 8, 1},       {0, 3, 8, 1},
    {0, -0.5f, 6, 1},   {0, -0.5f, 6, 1},   {0, -0.5f, 8, 1},   {0, -0.5f, 8, 1},
};
// The first group bonds the front points and the kingpin with 36 bonds. The last two boxes tie the
// wheel points 12 to 15 to both the lower and the upper rear box.
const bondgroup trailerbonds[] = {{0, 0, 9, {0, 1, 2, 3, 6, 7, 8, 9, 16}}, box(2, 3, 4, 5, 8, 9, 10, 11),
                                  box(12, 13, 14, 15, 2, 3, 4, 5), box(12, 13, 14, 15, 8, 9, 10, 11)};
const facerow trailerfaces[] = {
    {{0, 2, 3, 1}, 1, 0, 0, {}},   {{6, 8, 2, 0}, 1, 0, 0, {}},  {{7, 6, 0, 1}, 1, 0, 0, {}},
    {{9, 7, 1, 3}, 1, 0, 0, {}},   {{6, 7, 9, 8}, 1, 0, 0, {}},  {{2, 4, 5, 3}, 1, 0, 0, {}},
    {{8, 10, 4, 2}, 1, 0, 0, {}},  {{11, 9, 3, 5}, 1, 0, 0, {}}, {{10, 11, 5, 4}, 1, 0, 0, {}},
    {{8, 9, 11, 10}, 1, 0, 0, {}},
};
// Two rows, so four wheels, all hanging from the trailer's points 12 to 15.
const wheelrow trailerwheels[] = {
    {12, 14, 0.75f, 0.25f, 80, ringwheel, -0.125f, {0.25f, 0.5f, 0.5f}},
    {12, 14, 0.25f, 0.75f, 80, ringwheel, -0.125f, {0.25f, 0.5f, 0.5f}},
};

// Rows whose x alternates -halfwidth, +halfwidth.
template <int n>
void addalternating(int t, const pointrow (&rows)[n], float halfwidth) {
  // Even rows go left (-halfwidth) and odd rows right, and each row's own x is ignored.
  for (int i = 0; i < n; i++)
    addobjecttypepoint(t, i & 1 ? halfwidth : -halfwidth, rows[i].y, rows[i].z, rows[i].weight);
}

void buildtruck() {
  settype(trucktype);
  addalternating(truck, truckpoints, 1.125f);
  // This must come after the twenty rows and before the bonds, because truckbonds names it as
  // point 20.
  addobjecttypepoint(truck, 0, 0.125f, 1.5f, 2);  // the hitch
  for (const bondgroup &g : truckbonds) addbonds(truck, g);
  for (const facerow &f : truckbodyfaces) addface(truck, f);
  static const int cab[8] = {12, 13, 14, 15, 16, 17, 18, 19};
  // The cab's points 12 to 19 stand in for the van's points 8 to 15.
  addvanglazing(truck, cab);
  for (const wheelrow &w : truckwheels) addwheelpair(truck, w);
  static const float seats[1][3] = {{0.375f, 0.125f, -0.875f}};
  addseatpairs(truck, seats, 1);
}

void buildtrailer() {
  settype(trailertype);
  addalternating(trailer, trailerpoints, 1.125f);
  // Index 16, which the first group of trailerbonds expects.
  addobjecttypepoint(trailer, 0, 0.125f, -7, 2);  // the kingpin
  for (const bondgroup &g : trailerbonds) addbonds(trailer, g);
  for (const facerow &f : trailerfaces) addface(trailer, f);
  for (const wheelrow &w : trailerwheels) addwheelpair(trailer, w);
}

// ---------------------------------------------------------------------------
// Helicopter, type 11.

const typerow helicoptertype = {helicopter, "Helicopter", objecthelicopter, 1000000, 1000, 1, 20, 0, 0, 0};
// Points 0 to 19 follow the car layout's numbering (two layers of four stations plus the roof),
// which lets the car bonds, faces and cabin be reused below.
const pointrow helicopterpoints[] = {
    {-0.4375f, -0.21875f, -2.1875f, 1.5f}, {0.4375f, -0.21875f, -2.1875f, 1.5f},
    {-0.875f, -0.4375f, -1.3125f, 1.5f},   {0.875f, -0.4375f, -1.3125f, 1.5f},
    {-0.875f, -0.4375f, 1.75f, 1},         {0.875f, -0.4375f, 1.75f, 1},
    {-0.4375f, -0.21875f, 4.375f, 1},      {0.4375f, -0.21875f, 4.375f, 1},
    {-0.4375f, 0.21875f, -2.1875f, 1},     {0.4375f, 0.21875f, -2.1875f, 1},
    {-0.875f, 0.4375f, -1.3125f, 1},       {0.875f, 0.4375f, -1.3125f, 1},
    {-0.875f, 0.4375f, 1.75f, 1},          {0.875f, 0.4375f, 1.75f, 1},
    {-0.4375f, 0.21875f, 4.375f, 1},       {0.4375f, 0.21875f, 4.375f, 1},
    {-0.765625f, 1.3125f, -0.4375f, 0.5f}, {0.765625f, 1.3125f, -0.4375f, 0.5f},
    {-0.765625f, 1.3125f, 1.3125f, 0.5f},  {0.765625f, 1.3125f, 1.3125f, 0.5f},
    // The rotor: hub and the blade tips left, front, right, rear.
    {0, 1.75f, 0.39375f, 1},               {-4, 1.75f, 0.39375f, 1},
    {0, 1.75f, -3.60625f, 1},              {4, 1.75f, 0.39375f, 1},
    {0, 1.75f, 4.39375f, 1},
};

void buildhelicopter() {
  settype(helicoptertype);
  addpoints(helicopter, helicopterpoints);
  // The hub and the four blade tips are bonded to each other: 5 * 4 / 2 = 10 bonds.
  addbonds(helicopter, {0, 0, 5, {20, 21, 22, 23, 24}});
  for (int r = 20; r <= 24; r++)
    for (int p : {10, 11, 13, 12}) addobjecttypebond(helicopter, 1, r, p);
  // The group is copied, so setting kind 1 leaves the carbonds shared with the cars unchanged.
  for (bondgroup g : carbonds) {
    g.bondkind = 1;
    addbonds(helicopter, g);
  }
  for (const facerow &f : carbodyfaces) addface(helicopter, f);
  // The helicopter uses the two-pane glazing of cabin 0.
  addcabin(helicopter, 0);
  static const float seats[2][3] = {{0.375f, -0.625f, -1}, {0.375f, -0.625f, 0.5f}};
  addseatpairs(helicopter, seats, 2);
}

// ---------------------------------------------------------------------------
// Train carriage and bogie, types 12 and 13.

const typerow carriagetype = {traincarriage, "Train", objectunpowered, 1000, 32000, 0, 12, 0, 0, 10};
const typerow bogietype = {trainbogie, "", objectbogie, 0, 8000, 0, 0, 0, 0, 0};
// Only these twelve points are real; slots 12 to 23 are filled as derived points in buildcarriage.
const pointrow carriagepoints[] = {
    {-1.125f, 0, -7.25f, 2},    {1.125f, 0, -7.25f, 2},    {-1.125f, 0, 0, 2},     {1.125f, 0, 0, 2},
    {-1.125f, 0, 8, 1},         {1.125f, 0, 8, 1},         {-1.0546875f, 3, -7.25f, 1},
    {1.0546875f, 3, -7.25f, 1}, {-1.0546875f, 3, 0, 1},    {1.0546875f, 3, 0, 1},
    {-1.0546875f, 3, 8, 1},     {1.0546875f, 3, 8, 1},
};
// The door and window openings: points that follow a side as it moves.
const derivedrow carriagederived[] = {
    {12, {6, 8, 2, 0}, {-1.125f, 2.5f, -5.25f}},  {13, {6, 8, 2, 0}, {-1.125f, 2.5f, -3.75f}},
    {14, {6, 8, 2, 0}, {-1.125f, 0.125f, -3.75f}}, {15, {6, 8, 2, 0}, {-1.125f, 0.125f, -5.25f}},
    {16, {11, 9, 3, 5}, {1.125f, 2.5f, 7}},       {17, {11, 9, 3, 5}, {1.125f, 2.5f, 1}},
    {18, {11, 9, 3, 5}, {1.125f, 1.5f, 1}},       {19, {11, 9, 3, 5}, {1.125f, 1.5f, 7}},
    {20, {8, 10, 4, 2}, {-1.125f, 2.5f, 1}},      {21, {8, 10, 4, 2}, {-1.125f, 2.5f, 7}},
    {22, {8, 10, 4, 2}, {-1.125f, 1.5f, 7}},      {23, {8, 10, 4, 2}, {-1.125f, 1.5f, 1}},
};
// Every body surface twice with opposite winding (solid from both sides); the door
// (face 10) and the two windows (faces 27 and 36) once.
const facerow carriagefaces[] = {
    {{0, 2, 3, 1}, 1, 0, 0, {}},       {{0, 1, 3, 2}, 1, 0, 0, {}},
    {{6, 8, 13, 12}, 1, 0, 0, {}},     {{6, 12, 13, 8}, 1, 0, 0, {}},
    {{13, 8, 2, 14}, 1, 0, 0, {}},     {{13, 14, 2, 8}, 1, 0, 0, {}},
    {{6, 12, 15, 0}, 1, 0, 0, {}},     {{6, 0, 15, 12}, 1, 0, 0, {}},
    {{15, 14, 2, 0}, 1, 0, 0, {}},     {{15, 0, 2, 14}, 1, 0, 0, {}},
    {{12, 15, 14, 13}, 256, 1, 0, {}},  // the door
    {{7, 6, 0, 1}, 1, 0, 0, {}},       {{7, 1, 0, 6}, 1, 0, 0, {}},
    {{9, 7, 1, 3}, 1, 0, 0, {}},       {{9, 3, 1, 7}, 1, 0, 0, {}},
    {{6, 7, 9, 8}, 1, 0, 0, {}},       {{6, 8, 9, 7}, 1, 0, 0, {}},
    {{2, 4, 5, 3}, 1, 0, 0, {}},       {{2, 3, 5, 4}, 1, 0, 0, {}},
    {{8, 10, 21, 20}, 1, 0, 0, {}},    {{8, 20, 21, 10}, 1, 0, 0, {}},
    {{21, 10, 4, 22}, 1, 0, 0, {}},    {{21, 22, 4, 10}, 1, 0, 0, {}},
    {{8, 20, 23, 2}, 1, 0, 0, {}},     {{8, 2, 23, 20}, 1, 0, 0, {}},
    {{23, 22, 4, 2}, 1, 0, 0, {}},     {{23, 2, 4, 22}, 1, 0, 0, {}},
    {{20, 23, 22, 21}, 256, 1, 0, {}},  // the left window
    {{11, 9, 17, 16}, 1, 0, 0, {}},    {{11, 16, 17, 9}, 1, 0, 0, {}},
    {{17, 9, 3, 18}, 1, 0, 0, {}},     {{17, 18, 3, 9}, 1, 0, 0, {}},
    {{11, 16, 19, 5}, 1, 0, 0, {}},    {{11, 5, 19, 16}, 1, 0, 0, {}},
    {{19, 18, 3, 5}, 1, 0, 0, {}},     {{19, 5, 3, 18}, 1, 0, 0, {}},
    {{16, 19, 18, 17}, 256, 1, 0, {}},  // the right window
    {{10, 11, 5, 4}, 1, 0, 0, {}},     {{10, 4, 5, 11}, 1, 0, 0, {}},
    {{8, 9, 11, 10}, 1, 0, 0, {}},     {{8, 10, 11, 9}, 1, 0, 0, {}},
};
const pointrow bogiepoints[] = {
    {-1, -1, -1.5f, 1}, {1, -1, -1.5f, 1}, {1, -1, 1.5f, 1}, {-1, -1, 1.5f, 1}, {0, 0, 0, 1}, {0, 2, 0, 1},
};

// The derived points read their corner positions from ty.points, so they must come after
// addpoints. They are written straight into derivedpoints without the point adder. The face list
// names them (12 to 23), and the type's doorface of 10 is the door row of that list.
void buildcarriage() {
  settype(carriagetype);
  addpoints(traincarriage, carriagepoints);
  addbonds(traincarriage, box(0, 1, 2, 3, 6, 7, 8, 9));
  addbonds(traincarriage, box(2, 3, 4, 5, 8, 9, 10, 11));
  objecttype &ty = objecttypes[traincarriage];
  for (const derivedrow &d : carriagederived) {
    float corners[4][3];
    for (int k = 0; k < 4; k++) {
      const objecttypepoint &p = ty.points[d.corners[k]];
      corners[k][0] = p.x;
      corners[k][1] = p.y;
      corners[k][2] = p.z;
    }
    derivedpoint &e = ty.derivedpoints[d.index];
    quadweights(e.weights, d.target, corners);
    for (int k = 0; k < 4; k++) e.indices[k] = d.corners[k];
    // Grows to the highest derived index + 1, which is 24 after the last row.
    if (d.index + 1 > ty.numofallpoints) ty.numofallpoints = d.index + 1;
  }
  for (const facerow &f : carriagefaces) addface(traincarriage, f);
}

void buildbogie() {
  settype(bogietype);
  addpoints(trainbogie, bogiepoints);
  // Withself is set, so the six points give 21 bonds of kind 1, each point also bonded with
  // itself.
  addbonds(trainbogie, {0, 1, 6, {0, 1, 2, 3, 4, 5}});
}

}  // namespace

// Each type is finished right after it is built, before the next one starts.
void initcartypes() {
  for (const carbody &c : carbodies) {
    buildcar(c);
    finishobjecttype(c.type.type);
  }
  for (const vanbody &v : vanbodies) {
    buildvan(v);
    finishobjecttype(v.type.type);
  }
  buildtruck();
  finishobjecttype(truck);
  buildtrailer();
  finishobjecttype(trailer);
}

void inithelicoptertype() {
  buildhelicopter();
  finishobjecttype(helicopter);
}

void inittraintypes() {
  buildcarriage();
  finishobjecttype(traincarriage);
  buildbogie();
  finishobjecttype(trainbogie);
}

}  // namespace qv
