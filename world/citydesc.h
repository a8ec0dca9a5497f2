// The city description: street nodes, streets, the ground map and the buildings placed by
// name, kept in memory for the whole run and stored in "data/city.qvc".
#pragma once
#include <cstdint>
#include <cstdio>

namespace qv {

constexpr int cityfileversion = 6;
constexpr int maxstreetnodes = 1024;
constexpr int maxstreets = 512;
constexpr int maxcitybuildings = 8192;
constexpr int citymapsize = 1024;   // cells per side
// The city world's cells on x and z (64 regions of 64 cells): the builder keeps every
// street, intersection and post inside them, so a street node may stand anywhere in them.
constexpr int citycellsacross = 64 * 64;
constexpr int citybuildfirst = 1;   // only x and z 1..510 are built
constexpr int citybuildlast = 510;
constexpr int maxstreetwidth = 64;  // cells on one side of the centre line
constexpr int streetnamesize = 32;
constexpr int citybuildingnamesize = 64;

struct streetnode {
  int32_t x, h, z;  // cell column, a height nobody uses, cell row
};

struct street {
  int32_t a, b;   // node numbers, a has the smaller coordinate along the street
  int32_t axis;   // 1 runs along z (nodes share x), 0 along x
  int32_t widthleft, widthright;
  char name[streetnamesize];
};

struct citybuilding {
  int32_t type;  // the city editor's; not stored
  char name[citybuildingnamesize];
  int32_t x, level, z;
  int32_t turns;  // 0..3
};

extern streetnode streetnodes[maxstreetnodes];
extern int numofstreetnodes;
extern street streets[maxstreets];
extern int numofstreets;
extern uint8_t citymap[citymapsize * citymapsize];  // index z * 1024 + x
extern citybuilding citybuildings[maxcitybuildings];
extern int numofcitybuildings;

// The city editor's widths for a new street (3 and 3).
extern int newstreetwidthleft, newstreetwidthright;

// Reads "data/city.qvc". 1 when read whole; 0 when missing, of another version (tables
// unchanged, nothing said) or refused (tables unchanged, one line on stderr).
int loadcity();
// The same from an open stream.
int readcitystream(FILE *f, const char *label);
// Writes "data/city.qvc" atomically: 1 when the file is in place.
int savecity();
int writecityfile(const char *path);
// Empties the description (tables and map).
void clearcity();
// Bytes of a city file with n nodes, s streets and b buildings.
long cityfilebytes(int nodes, int streets, int buildings);

// The first node at (x, z), or a new node {x, h, z}; -1 when the table is full.
int addstreetnode(int x, int h, int z);
// The street between nodes a and b (existing or new), or -1.
int addstreet(int a, int b);
// Drops a street; the last street takes its number.
void removestreet(int s);
// Appends a building placement: its number, or -1 when full or the name does not fit.
int addcitybuilding(const char *name, int x, int level, int z, int turns);

}  // namespace qv
