// The city description: its tables, "data/city.qvc" and the street editing.
#include "world/citydesc.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include <unistd.h>

#include "frame/files.h"
#include "frame/platform.h"

namespace qv {

streetnode streetnodes[maxstreetnodes];
int numofstreetnodes = 0;
street streets[maxstreets];
int numofstreets = 0;
uint8_t citymap[citymapsize * citymapsize];
citybuilding citybuildings[maxcitybuildings];
int numofcitybuildings = 0;
int newstreetwidthleft = 3, newstreetwidthright = 3;

static const char cityfilepath[] = "data/city.qvc";
constexpr int citymapbytes = citymapsize * citymapsize;

// Adds the fixed fields to the per-entry sizes. The 16 covers the version and the three counts, 4
// bytes each. Each node is three int32, 12 bytes. Each street is five int32 plus a 32-byte name,
// 52 bytes. The map is 1024 by 1024 bytes. Each building is a 64-byte name plus four int32, 80
// bytes, because type is not stored. Example: 2 nodes and 1 street give 16 + 24 + 52 + 1048576 =
// 1048668.
long cityfilebytes(int nodes, int streetcount, int buildings) {
  return 16L + 12L * nodes + 52L * streetcount + citymapbytes + 80L * buildings;
}

// Zeroes the counts and every table entry, so entries past a later count hold zeros rather than
// old data.
void clearcity() {
  numofstreetnodes = 0;
  numofstreets = 0;
  numofcitybuildings = 0;
  memset(streetnodes, 0, sizeof streetnodes);
  memset(streets, 0, sizeof streets);
  memset(citybuildings, 0, sizeof citybuildings);
  memset(citymap, 0, sizeof citymap);
}

// ---------------------------------------------------------------------------
// Reading: everything goes to these first and replaces the tables only when the whole
// file is good.

static streetnode readnodes[maxstreetnodes];
static street readstreets[maxstreets];
static uint8_t readmap[citymapbytes];
static citybuilding readbuildings[maxcitybuildings];

// Always returns 0, so each check can hand its result straight back as the read's failure.
static int refuse(const char *label, const char *why) {
  fprintf(stderr, "city file %s refused: %s\n", label, why);
  return 0;
}

// Fields come in a fixed order: version, nodes, streets, map bytes, buildings. Each count is
// bounded by its table size before any entry is read into the staging arrays.
int readcitystream(FILE *f, const char *label) {
  int version = 0;
  if (!readint32(f, &version)) return refuse(label, "no version");
  // Another version is turned down with no line on stderr. It still returns 0, so loadcity marks
  // the file as refused.
  if (version != cityfileversion) return 0;

  int nodes = 0;
  if (!readint32(f, &nodes)) return refuse(label, "no node count");
  if (nodes < 0 || nodes > maxstreetnodes) return refuse(label, "too many street nodes");
  for (int i = 0; i < nodes; i++) {
    streetnode &n = readnodes[i];
    if (!readint32(f, &n.x) || !readint32(f, &n.h) || !readint32(f, &n.z))
      return refuse(label, "street nodes cut short");
    // Coordinates are checked against the 4096-cell city world, not the 1024-cell map. The height
    // is accepted as read.
    if (n.x < 0 || n.x >= citycellsacross || n.z < 0 || n.z >= citycellsacross)
      return refuse(label, "street node outside the city world");
  }

  int streetcount = 0;
  if (!readint32(f, &streetcount)) return refuse(label, "no street count");
  if (streetcount < 0 || streetcount > maxstreets) return refuse(label, "too many streets");
  for (int i = 0; i < streetcount; i++) {
    street &s = readstreets[i];
    if (!readint32(f, &s.a) || !readint32(f, &s.b) || !readint32(f, &s.axis) || !readint32(f, &s.widthleft) ||
        !readint32(f, &s.widthright) || !readbytes(f, s.name, streetnamesize))
      return refuse(label, "streets cut short");
    // Both ends must be nodes of this same file, counted by the node count just read, and they
    // must differ.
    if (s.a < 0 || s.a >= nodes || s.b < 0 || s.b >= nodes || s.a == s.b)
      return refuse(label, "street ends are not two nodes");
    if (s.widthleft < 0 || s.widthleft > maxstreetwidth || s.widthright < 0 || s.widthright > maxstreetwidth)
      return refuse(label, "street width");
    // A zero byte inside the 32 bytes lets the name be used as a C string.
    if (!memchr(s.name, 0, streetnamesize)) return refuse(label, "street name not terminated");
  }

  // The map is taken raw: any byte value passes.
  if (!readbytes(f, readmap, citymapbytes)) return refuse(label, "city map cut short");

  int buildings = 0;
  if (!readint32(f, &buildings)) return refuse(label, "no building count");
  if (buildings < 0 || buildings > maxcitybuildings) return refuse(label, "too many buildings");
  for (int i = 0; i < buildings; i++) {
    citybuilding &b = readbuildings[i];
    b.type = 0;
    if (!readbytes(f, b.name, citybuildingnamesize) || !readint32(f, &b.x) || !readint32(f, &b.level) ||
        !readint32(f, &b.z) || !readint32(f, &b.turns))
      return refuse(label, "buildings cut short");
    if (!issafename(b.name, citybuildingnamesize)) return refuse(label, "building name");
    // This matches the 0..3 range that addcitybuilding keeps with its mask.
    if (b.turns < 0 || b.turns > 3) return refuse(label, "building turns");
  }
  // The file ends after its last building: bytes past it mean that a count is wrong, and
  // the tables read by it are not the ones written.
  if (fgetc(f) != EOF) return refuse(label, "it goes on past the last building its counts give");

  // Whole and sound: it becomes the description. The city editor's type numbers of the
  // buildings are its own and start at 0.
  numofstreetnodes = nodes;
  // Only the counted entries are copied. Live entries past the new count keep whatever they held.
  // The map is replaced whole.
  memcpy(streetnodes, readnodes, sizeof(streetnode) * size_t(nodes));
  numofstreets = streetcount;
  memcpy(streets, readstreets, sizeof(street) * size_t(streetcount));
  memcpy(citymap, readmap, sizeof citymap);
  numofcitybuildings = buildings;
  memcpy(citybuildings, readbuildings, sizeof(citybuilding) * size_t(buildings));
  return 1;
}

// 1 after data/city.qvc was refused: it stays as it is, and a save keeps it aside first.
static int cityfilerefused = 0;

int loadcity() {
  FILE *f = fopen(cityfilepath, "rb");
  // Cleared before the open, so a missing file leaves nothing marked as refused. Only a file that
  // opened and failed to read sets the flag.
  cityfilerefused = 0;
  if (!f) return 0;
  int read = readcitystream(f, cityfilepath);
  fclose(f);
  cityfilerefused = !read;
  return read;
}

// ---------------------------------------------------------------------------
// Writing

int writecityfile(const char *path) {
  // The counts are checked first so that the write loops stay inside the tables.
  if (numofstreetnodes < 0 || numofstreetnodes > maxstreetnodes || numofstreets < 0 || numofstreets > maxstreets ||
      numofcitybuildings < 0 || numofcitybuildings > maxcitybuildings)
    return 0;
  atomicfile file;
  FILE *f = beginatomicwrite(&file, path, 0644);
  if (!f) return 0;
  // Results collect with &=, and each loop stops at the first failure. The field order mirrors
  // readcitystream, and type is not written.
  int ok = writeint32(f, cityfileversion);
  ok &= writeint32(f, numofstreetnodes);
  for (int i = 0; i < numofstreetnodes && ok; i++) {
    const streetnode &n = streetnodes[i];
    ok &= writeint32(f, n.x);
    ok &= writeint32(f, n.h);
    ok &= writeint32(f, n.z);
  }
  ok &= writeint32(f, numofstreets);
  for (int i = 0; i < numofstreets && ok; i++) {
    const street &s = streets[i];
    ok &= writeint32(f, s.a);
    ok &= writeint32(f, s.b);
    ok &= writeint32(f, s.axis);
    ok &= writeint32(f, s.widthleft);
    ok &= writeint32(f, s.widthright);
    ok &= writebytes(f, s.name, streetnamesize);
  }
  ok &= writebytes(f, citymap, citymapbytes);
  ok &= writeint32(f, numofcitybuildings);
  for (int i = 0; i < numofcitybuildings && ok; i++) {
    const citybuilding &b = citybuildings[i];
    ok &= writebytes(f, b.name, citybuildingnamesize);
    ok &= writeint32(f, b.x);
    ok &= writeint32(f, b.level);
    ok &= writeint32(f, b.z);
    ok &= writeint32(f, b.turns);
  }
  // Any failed write cancels the atomic write, leaving the path as it was, and returns 0.
  if (!ok) {
    cancelatomicwrite(&file);
    return 0;
  }
  return endatomicwrite(&file);
}

int savecity() {
  // A refused file is not written over: it is kept aside, and the new description goes
  // in its place.
  if (cityfilerefused && access(cityfilepath, F_OK) == 0) {
    char aside[pathsize + 32];
    // If the refused file cannot be moved aside, nothing is written. The flag stays set, so the
    // next save tries again.
    if (!keepaside(cityfilepath, aside, sizeof aside)) {
      fprintf(stderr, "%s could not be kept aside (%s): it is not written over\n", cityfilepath, strerror(errno));
      return 0;
    }
    fprintf(stderr, "%s, which was refused, is kept as %s\n", cityfilepath, aside);
  }
  // Once the old file is kept aside, or there was none to keep, later saves write over the path
  // directly.
  cityfilerefused = 0;
  return writecityfile(cityfilepath);
}

// ---------------------------------------------------------------------------
// Street editing

int addstreetnode(int x, int h, int z) {
  // Nodes match on x and z only, and an existing node keeps its own h. Example: with a node at
  // (10, 0, 20), a call with (10, 5, 20) returns that node unchanged.
  for (int i = 0; i < numofstreetnodes; i++)
    if (streetnodes[i].x == x && streetnodes[i].z == z) return i;
  if (numofstreetnodes >= maxstreetnodes) return -1;
  streetnodes[numofstreetnodes] = {x, h, z};
  return numofstreetnodes++;
}

int addstreet(int a, int b) {
  // The ends must be two distinct existing nodes that share x or z. Diagonal pairs are refused.
  if (a == b || a < 0 || b < 0 || a >= numofstreetnodes || b >= numofstreetnodes) return -1;
  const streetnode &na = streetnodes[a], &nb = streetnodes[b];
  if (na.x != nb.x && na.z != nb.z) return -1;
  // A street already joining the pair, in either order, is returned instead of a duplicate.
  for (int i = 0; i < numofstreets; i++)
    if ((streets[i].a == a && streets[i].b == b) || (streets[i].a == b && streets[i].b == a)) return i;
  if (numofstreets >= maxstreets) return -1;
  street &s = streets[numofstreets];
  memset(&s, 0, sizeof s);
  if (na.z == nb.z) {
    // Along x (this also takes two nodes on one spot).
    s.axis = 0;
    // a becomes the end with the lower coordinate. Example: nodes 0 at x 5 and 1 at x 1, same z,
    // give axis 0, a = 1, b = 0.
    s.a = na.x <= nb.x ? a : b;
  } else {
    s.axis = 1;
    s.a = na.z <= nb.z ? a : b;
  }
  s.b = s.a == a ? b : a;
  s.widthleft = newstreetwidthleft;
  s.widthright = newstreetwidthright;
  snprintf(s.name, sizeof s.name, "%s", "Street");
  return numofstreets++;
}

void removestreet(int s) {
  if (s < 0 || s >= numofstreets) return;
  // Street order is not kept. Example: with 5 streets, removing street 1 moves street 4 into slot
  // 1 and leaves 4 streets.
  numofstreets--;
  streets[s] = streets[numofstreets];
}

int addcitybuilding(const char *name, int x, int level, int z, int turns) {
  // Position and level are stored unchecked.
  if (numofcitybuildings >= maxcitybuildings || !issafename(name, citybuildingnamesize)) return -1;
  citybuilding &b = citybuildings[numofcitybuildings];
  memset(&b, 0, sizeof b);
  snprintf(b.name, sizeof b.name, "%s", name);
  b.x = x;
  b.level = level;
  b.z = z;
  // The mask wraps turns into 0..3, so 5 becomes 1 and -1 becomes 3. The memset above leaves type
  // 0.
  b.turns = turns & 3;
  return numofcitybuildings++;
}

}  // namespace qv
