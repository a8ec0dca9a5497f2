// The city editor's edit operations on the city description.
#include "editor/cityedit.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "editor/editors.h"
#include "frame/files.h"
#include "world/buildingfile.h"
#include "world/buildings.h"

namespace qv {

// Holds the city editor's state and applies its edits to the shared city tables (street nodes,
// streets, the ground tile map and building placements), plus a table of building types read from
// building files. Callers pass the cursor in city units, and placementcell turns it into a cell
// kept inside the city world. deletestreetnode and removebuildingsat fill a freed slot with the
// table's last entry, so the handlers that remove things also reset the stored indices. The
// building preview lives in the record just past the last placement: setbuildingpreview fills it
// and placepreviewbuilding counts it.
cityeditorrecord cityedit;
citybuildingtype buildingtypes[maxbuildingtypes];
int numofbuildingtypes = 0;

// Zeroes the record, then sets the non-zero starts: no node or street chosen (-1), a 768 by 576
// view at (32, 32), the camera over (160, 160), zoom 64, and aspect 0.75, which is 576 / 768. It
// also sets the global widths for new streets to 3 on each side.
void initcityeditorview() {
  cityedit = cityeditorrecord{};
  cityedit.state = citystatestreet;
  cityedit.firstnode = -1;
  cityedit.hovernode = -1;
  cityedit.selectedstreet = -1;
  cityedit.view[0] = 32;
  cityedit.view[1] = 32;
  cityedit.view[2] = 768;
  cityedit.view[3] = 576;
  cityedit.centre[0] = 160;
  cityedit.centre[2] = 160;
  cityedit.zoom = 64;
  cityedit.aspect = 0.75f;
  newstreetwidthleft = 3;
  newstreetwidthright = 3;
}

int cityeditorallowed(int mode) { return mode == 0 || mode == 2; }

static void setmessage(const char *text) { snprintf(cityedit.message, sizeof cityedit.message, "%s", text); }

// ---------------------------------------------------------------------------
// Building types

void matchbuildingtypes() {
  // The count is capped at the table size. Every type is tested for every placement, so when two
  // types share a name the later index wins, and a placement with no match keeps its old type.
  int count = numofcitybuildings < maxcitybuildings ? numofcitybuildings : maxcitybuildings;
  for (int b = 0; b < count; b++)
    for (int t = 0; t < numofbuildingtypes; t++)
      if (strcmp(citybuildings[b].name, buildingtypes[t].name) == 0) citybuildings[b].type = t;
}

void loadbuildingtypes() {
  numofbuildingtypes = 0;
  listdirectory("data/building/*.qvb", 0, 0);
  stripextensions(0);
  const namelist &names = namelists[0];
  for (int i = 0; i < names.count && numofbuildingtypes < maxbuildingtypes; i++) {
    citybuildingtype &t = buildingtypes[numofbuildingtypes];
    // A name that fails issafename is skipped before the count rises, so the next name writes into
    // the same slot.
    if (!issafename(names.names[i], citybuildingnamesize)) continue;
    snprintf(t.name, sizeof t.name, "%s", names.names[i]);
    if (loadbuilding(t.name, 1)) {
      t.sizex = editedbuilding.sizex;
      t.sizez = editedbuilding.sizez;
      t.floors = editedbuilding.floors;
    } else {
      t.sizex = t.sizez = t.floors = 0;  // listed but unreadable: never placed
    }
    numofbuildingtypes++;
  }
  // A shorter new list can leave the selected type past its end, so it falls back to 0.
  if (cityedit.buildingtype >= numofbuildingtypes) cityedit.buildingtype = 0;
  matchbuildingtypes();
}

// ---------------------------------------------------------------------------
// Streets

int findnodenear(float x, float, float z, float radius) {
  for (int i = 0; i < numofstreetnodes; i++) {
    float dx = float(streetnodes[i].x) - x, dz = float(streetnodes[i].z) - z;
    if (dx * dx + dz * dz <= radius * radius) return i;
  }
  return -1;
}

void deletestreetnode(int node) {
  if (node < 0 || node >= numofstreetnodes) return;
  for (int s = 0; s < numofstreets;) {
    if (streets[s].a == node || streets[s].b == node)
      removestreet(s);  // the last street moved here: test this place again
    else
      s++;
  }
  // The last node is copied into the freed slot, and streets that pointed at the old last index
  // now point at node. With five nodes, deleting node 1 moves node 4 into slot 1.
  int last = numofstreetnodes - 1;
  streetnodes[node] = streetnodes[last];
  numofstreetnodes = last;
  for (int s = 0; s < numofstreets; s++) {
    if (streets[s].a == last) streets[s].a = node;
    if (streets[s].b == last) streets[s].b = node;
  }
}

// The scan runs to the end, so the highest-index street wins. Nodes (10, 0) and (20, 0) give the
// midpoint (15, 0), which a cursor at (16.5, 1) matches.
int streetnear(float x, float z) {
  int found = -1;
  for (int s = 0; s < numofstreets; s++) {
    const streetnode &a = streetnodes[streets[s].a], &b = streetnodes[streets[s].b];
    float mx = float(a.x + b.x) / 2, mz = float(a.z + b.z) / 2;
    if (fabsf(mx - x) <= 2 && fabsf(mz - z) <= 2) found = s;
  }
  return found;
}

static int sameline(const streetnode &p, const streetnode &q) { return p.x == q.x || p.z == q.z; }

// Another street continues s when it starts at s's end and its far end shares an x or z with s's
// start, or the mirror case at s's start. For s from (0, 0) to (10, 0), a street from (10, 0) to
// (20, 0) matches. The copied buffer is terminated after the loop.
void namecontinuedstreet(int s) {
  if (s < 0 || s >= numofstreets) return;
  const street &n = streets[s];
  const streetnode &start = streetnodes[n.a], &end = streetnodes[n.b];
  for (int o = 0; o < numofstreets; o++) {
    if (o == s) continue;
    const street &other = streets[o];
    if ((other.a == n.b && sameline(streetnodes[other.b], start)) ||
        (other.b == n.a && sameline(streetnodes[other.a], end)))
      memcpy(streets[s].name, other.name, streetnamesize);
  }
  streets[s].name[streetnamesize - 1] = 0;
}

void streethover(float x, float z) { cityedit.hovernode = findnodenear(x, 0, z, 2); }

// The first cell of something size cells long that the cursor at v puts down, kept
// inside the city world.
static int placementcell(float v, int size) {
  const int last = citycellsacross - (size > 1 ? size : 1);
  if (!(v >= 0)) return 0;  // also NaN
  if (v >= float(last)) return last > 0 ? last : 0;
  return int(v);
}

// The cell a new street node takes under the cursor: the view reaches past the city
// world's edge, and a click there puts the node on the edge, so that every node the
// editor saves is one the game loads and builds.
static int nodecell(float v) { return placementcell(v, 1); }

// A click that hits no node adds a node only while a street is being drawn or dotheld is set, and
// that node becomes the hovered one. The end node then starts the next street, so clicks chain
// streets. A click that leaves firstnode at -1 instead selects the nearby street for the Name
// field.
void streetleftpress(float x, float z, int dotheld) {
  cityedit.selectedstreet = -1;
  if (cityedit.hovernode == -1 && (cityedit.firstnode != -1 || dotheld)) {
    int node = addstreetnode(nodecell(x), 0, nodecell(z));
    if (node < 0) {
      setmessage("The street node table is full");
      return;  // the street being drawn stays where it was
    }
    cityedit.hovernode = node;
  }
  if (cityedit.firstnode != -1 && cityedit.hovernode != -1) {
    int s = addstreet(cityedit.firstnode, cityedit.hovernode);
    if (s >= 0)
      namecontinuedstreet(s);
    else if (numofstreets >= maxstreets)
      setmessage("The street table is full");
  }
  cityedit.firstnode = cityedit.hovernode;
  if (cityedit.firstnode == -1) cityedit.selectedstreet = streetnear(x, z);
}

// Removals renumber the tables, so all three stored indices are cleared rather than left pointing
// at moved entries.
void streetrightpress(float x, float z) {
  if (cityedit.hovernode != -1) {
    deletestreetnode(cityedit.hovernode);
  } else {
    int s = streetnear(x, z);
    if (s >= 0) removestreet(s);
  }
  cityedit.firstnode = -1;
  cityedit.hovernode = -1;
  cityedit.selectedstreet = -1;
}

// ---------------------------------------------------------------------------
// Sidewalks

int sidewalksurface(int key5held, int key6held) { return key5held ? 2 : key6held ? 1 : 0; }

// The high nibble holds the piece or shape and the low nibble the surface. Piece 0 or an unknown
// piece gives 0x10, pieces 1..4 give 0x20..0x50 and piece 7 gives 0x60; any shape above 0
// overrides the piece with 0x80..0xF0. Piece 2, shape 0, surface 1 gives 0x31.
int sidewalktile(int piece, int shape, int surface) {
  int tile = 0x10;
  if (piece >= 1 && piece <= 4) tile = (piece + 1) * 16;
  if (piece == 7) tile = 0x60;
  if (shape > 0) tile = (shape + 7) * 16;
  return tile + surface;
}

// Each axis is sorted separately: corners (5, 9) and (2, 3) give x0 2, z0 3, x1 5, z1 9.
int selectionbounds(int *x0, int *z0, int *x1, int *z1) {
  if (!cityedit.selectionactive) return 0;
  const int(&c)[2][2] = cityedit.selection;
  *x0 = c[0][0] < c[1][0] ? c[0][0] : c[1][0];
  *z0 = c[0][1] < c[1][1] ? c[0][1] : c[1][1];
  *x1 = c[0][0] < c[1][0] ? c[1][0] : c[0][0];
  *z1 = c[0][1] < c[1][1] ? c[1][1] : c[0][1];
  return 1;
}

static void fillselection(int value) {
  int x0, z0, x1, z1;
  if (!selectionbounds(&x0, &z0, &x1, &z1)) return;
  // The larger bounds are excluded, so corners that share a row or column fill nothing. Tiles off
  // the map are skipped one by one.
  for (int z = z0; z < z1; z++)
    for (int x = x0; x < x1; x++)
      if (x >= 0 && x < citymapsize && z >= 0 && z < citymapsize) citymap[z * citymapsize + x] = uint8_t(value);
}

void paintselection(int surface) {
  fillselection(cityedit.shape > 0 ? (cityedit.shape + 7) * 16 + surface : 0x10 + surface);
}

void clearselectiontiles() { fillselection(0); }

// The centre of a label of the given length kept within low..low + room.
static float keepwithin(float centre, float length, float low, float room) {
  if (length >= room) return low + room / 2;
  if (centre - length / 2 < low) return low + length / 2;
  if (centre + length / 2 > low + room) return low + room - length / 2;
  return centre;
}

int streetlabelplace(const float *a, const float *b, float width, float height, const int *view, float *out) {
  // The part of a..b inside the rectangle: the parameters t0..t1 along it.
  const float low[2] = {float(view[0]), float(view[1])};
  const float high[2] = {float(view[0] + view[2]), float(view[1] + view[3])};
  float t0 = 0, t1 = 1;
  // Each axis narrows t0..t1 to the parameters where the segment crosses that axis's two edges; an
  // axis the segment does not move along is either wholly inside or rejects it. For a (0, 100), b
  // (1000, 100) and view (32, 32, 768, 576), x gives 0.032..0.8, so t is 0.416 and x is 416.
  for (int k = 0; k < 2; k++) {
    float d = b[k] - a[k];
    if (d == 0) {
      if (a[k] < low[k] || a[k] > high[k]) return 0;
      continue;
    }
    float u = (low[k] - a[k]) / d, v = (high[k] - a[k]) / d;
    if (u > v) {
      float w = u;
      u = v;
      v = w;
    }
    if (u > t0) t0 = u;
    if (v < t1) t1 = v;
  }
  if (t0 > t1) return 0;
  float t = (t0 + t1) / 2;
  out[0] = keepwithin(a[0] + (b[0] - a[0]) * t, width, low[0], float(view[2]));
  out[1] = keepwithin(a[1] + (b[1] - a[1]) * t, height, low[1], float(view[3]));
  return 1;
}

// ---------------------------------------------------------------------------
// Buildings

void placementsize(const citybuilding &b, int *sizex, int *sizez) {
  *sizex = *sizez = 0;
  if (b.type < 0 || b.type >= numofbuildingtypes) return;
  const citybuildingtype &t = buildingtypes[b.type];
  // An odd quarter turn swaps the sides, so a 3 by 5 type at one turn covers 5 by 3.
  int odd = b.turns & 1;
  *sizex = odd ? t.sizez : t.sizex;
  *sizez = odd ? t.sizex : t.sizez;
}

int setbuildingpreview(float x, float z) {
  cityedit.previewshown = 0;
  if (numofbuildingtypes <= 0 || numofcitybuildings < 0 || numofcitybuildings >= maxcitybuildings) return 0;
  if (cityedit.buildingtype < 0 || cityedit.buildingtype >= numofbuildingtypes) cityedit.buildingtype = 0;
  // The record past the last placement is filled but stays outside numofcitybuildings until
  // placepreviewbuilding counts it.
  citybuilding &p = citybuildings[numofcitybuildings];
  memset(&p, 0, sizeof p);
  p.type = cityedit.buildingtype;
  static_assert(sizeof p.name == sizeof buildingtypes[0].name, "a placement takes its type's name whole");
  memcpy(p.name, buildingtypes[p.type].name, sizeof p.name);
  p.name[sizeof p.name - 1] = 0;
  p.level = 6;
  p.turns = cityedit.buildingturns & 3;
  // Wholly inside the city world, as the street nodes are: the view reaches past its
  // edge, and a building that crossed it would be saved and then cut or left out by the
  // city build.
  int sx, sz;
  placementsize(p, &sx, &sz);
  p.x = placementcell(x, sx);
  p.z = placementcell(z, sz);
  cityedit.previewshown = 1;
  return 1;
}

int placepreviewbuilding() {
  if (!cityedit.previewshown || numofcitybuildings >= maxcitybuildings) return 0;
  const citybuildingtype &t = buildingtypes[citybuildings[numofcitybuildings].type];
  if (t.sizex <= 0 || t.sizez <= 0) return 0;
  numofcitybuildings++;
  // Once counted, the record is a placement, and the next setbuildingpreview writes the record
  // after it.
  cityedit.previewshown = 0;
  return 1;
}

int removebuildingsat(float x, float z) {
  int removed = 0;
  for (int b = 0; b < numofcitybuildings; b++) {
    const citybuilding &p = citybuildings[b];
    int sx, sz;
    placementsize(p, &sx, &sz);
    // Far edges are included: a building at x 10 that is 3 wide holds x from 10 to 13.
    if (x >= float(p.x) && x <= float(p.x + sx) && z >= float(p.z) && z <= float(p.z + sz)) {
      numofcitybuildings--;
      citybuildings[b] = citybuildings[numofcitybuildings];  // not tested again
      removed++;
    }
  }
  return removed;
}

void stepbuildingtype(int step) {
  int t = cityedit.buildingtype + step;
  // The type is clamped rather than wrapped; with no types, both clamps leave it at 0.
  if (t > numofbuildingtypes - 1) t = numofbuildingtypes - 1;
  if (t < 0) t = 0;
  cityedit.buildingtype = t;
}

void stepbuildingturn(int step) {
  int t = cityedit.buildingturns + step;
  if (t < 0) t = 3;
  if (t > 3) t = 0;
  cityedit.buildingturns = t;
}

// ---------------------------------------------------------------------------
// The view

void zoomcityview(int wheelup, int wheeldown) {
  // Zoom is half the visible width, so each wheel-up notch lowers it by 1 and shows less: 64
  // becomes 63.
  float zoom = cityedit.zoom - float(wheelup) + float(wheeldown);
  if (zoom < 2) zoom = 2;
  if (zoom > 256) zoom = 256;
  cityedit.zoom = zoom;
}

void cityviewcursor(int mousex, int mousey, float *x, float *z) {
  const int *v = cityedit.view;
  // Both axes divide by half the view width, so a city unit spans the same pixels down as across.
  // With the start view and zoom 64, the mouse at (800, 320) gives x (800 - 416) × 64 / 384 = 64
  // and z 0.
  float half = float(v[2]) / 2;
  *x = ((float(mousex) - (float(v[0]) + half)) * cityedit.zoom) / half;
  *z = ((float(mousey) - (float(v[1]) + float(v[3]) / 2)) * cityedit.zoom) / half;
}

int mouseincityview(int mousex, int mousey) {
  const int *v = cityedit.view;
  return mousex >= v[0] && mousex < v[0] + v[2] && mousey >= v[1] && mousey < v[1] + v[3];
}

int savecityedits() {
  if (savecity()) {
    cityedit.savefailed = 0;
    cityedit.message[0] = 0;
    return 1;
  }
  // cityeditor passes savefailed as force, so after a failed save the next Exit leaves.
  cityedit.savefailed = 1;
  setmessage("Could not write data/city.qvc: Exit again leaves without saving");
  fprintf(stderr, "city editor: could not write data/city.qvc\n");
  return 0;
}

}  // namespace qv
