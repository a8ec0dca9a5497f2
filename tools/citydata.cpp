// The demo city a fresh install plays in: a street grid on the city ground whose one
// north-south street crosses the railway at street node 4, the buildings the game rules
// look up by name and a few plain ones, all written with the game's own writers.
#include "tools/citydata.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "world/blocks.h"
#include "world/buildingfile.h"
#include "world/citydesc.h"

namespace qv {

namespace {

// Material list of every demo building, and what each face gets. "billboard01" is the
// material the rented billboard's text is drawn into.
const char *const demomaterials[] = {"concrete", "brick", "cinder", "carpet", "ceiling0", "marble", "billboard01"};
enum { matconcrete, matbrick, matcinder, matcarpet, matceiling, matmarble, matbillboard };
constexpr int numdemomaterials = 7;

enum demokind { demoplain, demobase, demooffice, democounter, demoshop, demofactory };

struct demobuilding {
  const char *name;
  int x, z, turns;  // corner cell and quarter turns in the city
  int sizex, sizez, floors;
  int texset;
  int window;  // edge kind of the outer windows
  int kind;
  int wallmaterial;
};

// Blocks between the streets (cells): x 83..140, 147..204, 211..268; z 51..108 north of
// the railway, 159..204 between the railway and the southern streets, 211..268 south.
// Every building's door (the middle of its row 0) opens onto a street: the bases and the
// store face the street north of their block, the shops, bank, office and hospital behind
// the bases are turned to face the street south of it. A base's garage door, in its front
// wall beside the door, opens onto the same street.
const demobuilding demobuildings[] = {
    {"base1", 121, 54, 0, 18, 20, 2, 0, 1, demobase, matbrick},
    {"base2", 185, 54, 0, 18, 20, 2, 1, 2, demobase, matcinder},
    {"base3", 249, 54, 0, 18, 20, 2, 0, 3, demobase, matbrick},
    {"base4", 86, 54, 0, 18, 20, 2, 1, 1, demobase, matcinder},
    {"base5", 150, 54, 0, 18, 20, 2, 0, 2, demobase, matbrick},
    {"aoffice1", 86, 80, 2, 16, 16, 4, 2, 1, demooffice, matconcrete},
    {"abank", 112, 80, 2, 16, 14, 2, 0, 4, democounter, matmarble},
    {"hospital0", 150, 80, 2, 18, 16, 3, 1, 1, democounter, matconcrete},
    {"gunshop", 176, 80, 2, 12, 10, 1, 0, 3, demoshop, matbrick},
    {"conveniencestore1", 214, 54, 0, 12, 10, 1, 1, 4, demoshop, matcinder},
    {"burgertown", 214, 80, 2, 12, 12, 1, 0, 1, demoshop, matbrick},
    {"dealership2", 236, 80, 2, 14, 16, 1, 2, 2, demoshop, matconcrete},
    {"factory", 86, 214, 0, 24, 24, 2, 0, 1, demofactory, matcinder},
    {"house1", 116, 216, 1, 10, 12, 2, 0, 2, demoplain, matbrick},
    {"office2", 150, 214, 0, 16, 16, 5, 2, 3, demoplain, matconcrete},
    {"shop3", 176, 216, 2, 12, 10, 1, 1, 1, demoplain, matcinder},
    {"tower4", 88, 164, 0, 12, 12, 8, 0, 6, demoplain, matmarble},
    {"house5", 214, 214, 3, 10, 10, 2, 1, 3, demoplain, matbrick},
};
constexpr int numdemobuildings = int(sizeof demobuildings / sizeof demobuildings[0]);

// The "parking" texture set's open side: entry 4, open from the floor to 0.875 of the
// height and over 0 to 0.875 of the side, a jamb on the rest.
constexpr int parkingtexset = 3;
constexpr int parkingopening = edgewindow0 + 4;

void putcell(int f, int r, int c, const buildingcell &cell) {
  editedbuilding.cells[f][r][c] = cell;
  growbuildingextent(&editedbuilding, f, r, c);
}

buildingcell &cellat(int f, int r, int c) {
  growbuildingextent(&editedbuilding, f, r, c);
  return editedbuilding.cells[f][r][c];
}

void beginbuilding(const char *name, int sizex, int sizez, int floors) {
  clearbuildingcells(&editedbuilding);
  editedbuilding.sizex = sizex;
  editedbuilding.sizez = sizez;
  editedbuilding.floors = floors;
  memset(editedbuilding.areas, 0, sizeof editedbuilding.areas);
  memset(buildinglabel, 0, sizeof buildinglabel);
  snprintf(buildinglabel, sizeof buildinglabel, "%s", name);
  memset(materialnames, 0, sizeof materialnames);
  nummaterialnames = numdemomaterials;
  for (int i = 0; i < numdemomaterials; i++) snprintf(materialnames[i], buildingnamesize, "%s", demomaterials[i]);
  memset(piecenames, 0, sizeof piecenames);
  numpiecenames = 0;
}

// The building's number for a named piece, added to its piece list on first use.
uint32_t piece(const char *name, int turn) {
  int i = 0;
  while (i < numpiecenames && strcmp(piecenames[i], name) != 0) i++;
  if (i == numpiecenames) snprintf(piecenames[numpiecenames++], buildingnamesize, "%s", name);
  return buildingpiece | uint32_t(turn) << 24 | uint32_t(i);
}

// Every cell a structure cell with a generated interior, windows all round and an outer
// door in the middle of the front on the ground floor. The plain buildings and the
// factory get inner walls every few cells, each with a doorway in its middle; the bases,
// the sites and the shops are open floors.
void shell(const demobuilding &b) {
  const int sx = b.sizex, sz = b.sizez;
  const int innerwalls = b.kind == demoplain || b.kind == demofactory;
  for (int f = 0; f < b.floors; f++) {
    for (int r = 0; r < sz; r++)
      for (int c = 0; c < sx; c++) {
        buildingcell cell = {};
        cell.value = buildingstructure;
        cell.interior = buildinginterior;
        cell.texset = b.texset;
        cell.floorflag = 1;
        const uint16_t faces[16] = {matconcrete, uint16_t(b.wallmaterial), uint16_t(b.wallmaterial),
                                    uint16_t(b.wallmaterial), uint16_t(b.wallmaterial), matconcrete, 0, 0,
                                    matcarpet, matcinder, matcinder, matcinder, matcinder, matceiling,
                                    matconcrete, matconcrete};
        memcpy(cell.materials, faces, sizeof faces);
        if (innerwalls) {
          if (r > 0 && r % 6 == 0) cell.edgex = c % 6 == 3 ? edgedoor : edgewall;
          if (c > 0 && c % 6 == 0) cell.edgez = r % 6 == 3 ? edgedoor : edgewall;
        }
        if (r == 0) cell.edgex = b.window;
        if (c == 0) cell.edgez = b.window;
        putcell(f, r, c, cell);
      }
    // The far sides: row sz and column sx carry edges only.
    for (int c = 0; c < sx; c++) cellat(f, sz, c).edgex = b.window;
    for (int r = 0; r < sz; r++) cellat(f, r, sx).edgez = b.window;
  }
  cellat(0, 0, sx / 2).edgex = edgeoutdoor;
}

// A stairwell one cell wide and two deep, from the ground floor to the top floor, in the
// column sx - 3 at rows sz - 6 and sz - 5: entered from the row before it, climbing
// toward the back on its -x half and back toward the front on its +x half, so that each
// floor is left where it was entered. The ground floor's flight has its own floor, the
// top floor holds only the arrival and the ceiling. Walls close its sides and its back.
void stairwell(const demobuilding &b) {
  if (b.floors < 2) return;
  const int c = b.sizex - 3, r = b.sizez - 6;
  for (int f = 0; f < b.floors; f++) {
    const char *name = f == 0 ? "stairsfloor" : f == b.floors - 1 ? "stairsceiling" : "stairs";
    cellat(f, r, c).interior = piece(name, 0);
    cellat(f, r + 1, c).interior = 0;
    for (int k = 0; k < 2; k++) {
      cellat(f, r + k, c).edgez = edgewall;
      cellat(f, r + k, c + 1).edgez = edgewall;
    }
    cellat(f, r, c).edgex = edgenone;
    cellat(f, r + 2, c).edgex = edgewall;
  }
}

// The office's lift: a shaft one cell wide in column 3, row sz - 6, through every floor,
// open toward the front (its -z side) and walled on its other three sides, with the lift
// call tile as its piece on each floor (no floor of its own: the car rides in it, and the
// foundation is the shaft's bottom). The shaft's cells hold no structure, so that the
// faces of the cells round it face into the shaft: with the rooms' own walls behind them,
// its walls hold from either side. The landing's side toward the shaft is an opening of
// the "parking" texture set, open from the floor to near the ceiling and across the side
// but for a jamb at the end away from the call plate: its face is drawn as an opening and
// lets a walker through.

void liftshaft(const demobuilding &b) {
  const int c = 3, r = b.sizez - 6;
  for (int f = 0; f < b.floors; f++) {
    buildingcell &shaft = cellat(f, r, c);
    shaft.value = 0;
    shaft.interior = piece(liftcallname, 0);
    shaft.edgex = parkingopening;
    shaft.edgez = edgewall;
    cellat(f, r - 1, c).texset = parkingtexset;
    cellat(f, r, c + 1).edgez = edgewall;
    cellat(f, r + 1, c).edgex = edgewall;
  }
}

void setarea(int index, int x, int floor, int z, int dx, int dfloor, int dz) {
  editedbuilding.areas[index] = {x, floor, z, dx, dfloor, dz};
}

// A base: a garage hall on the ground floor, rooms above it, and along its west side a
// helicopter yard open to the sky, all closed to the street but for the front door and the
// garage door.
//
// The headquarters (area 0) stands against the east wall, in columns 15..17, rows 8..12,
// open to the hall through a two-cell gap in its front wall; the arrivals stand in it. The
// city build lays the vehicle slots 44 units to the -x side of the headquarters' centre:
// in a row along z at x 22 (the middle of column 5), the first one 16 units before the
// centre, each in the middle of a row (rows 6 to 13), the cars on them facing +x. A car
// leaves straight ahead across the hall, turns left and goes out through the garage door
// in the front wall (row 0, columns 10 and 11, the door piece turned half a turn, its
// opening toward -z) onto the street north of the base.
//
// The yard (columns 1..4, rows 1..18) holds no structure: its ground is a floor piece level
// with the hall's floor (a car's back wheels stand on it) and nothing covers it, so a
// helicopter lifts out of it. The round's helicopter comes down in
// it eight units behind the first slot, and a kept helicopter ten behind the slots' row
// (gameplay's helicopter spots); the cars' backs reach a unit or two into it. A wall a
// cell thick and two floors high closes it from the street (column 0, rows 0 and 19:
// structure cells with nothing inside, whose faces are plain walls); toward the hall the
// ground floor is an opening of the "parking" set along the whole yard, and the floor
// above is a wall. The hall's other outer sides on the ground floor are plain walls: a
// garage has no windows to climb in by.
constexpr int baseyardcolumns = 4;
// The garage door's first column; the door takes it and the next.
constexpr int basegaragedoor = 10;

void basecontent(const demobuilding &b) {
  const int sx = b.sizex, sz = b.sizez;
  const int hx = 15, hz = 8, hdx = 3, hdz = 5;
  setarea(0, hx, 0, hz, hdx, 1, hdz);
  for (int k = 0; k < hdx; k++) {
    if (k == 0) cellat(0, hz, hx + k).edgex = edgewall;
    cellat(0, hz + hdz, hx + k).edgex = edgewall;
  }
  for (int k = 0; k < hdz; k++) {
    cellat(0, hz + k, hx).edgez = edgewall;
    cellat(0, hz + k, hx + hdx).edgez = edgewall;
  }
  int facing = 1;
  for (int r = hz + 1; r < hz + hdz; r += 2)
    for (int c = hx; c < hx + hdx; c += 2) {
      cellat(0, r, c).spawnmarker = facing;
      facing = facing % 4 + 1;
    }
  // The ground floor's outer walls, the front door's cell left as the shell made it.
  for (int c = 0; c < sx; c++) {
    if (c != sx / 2) cellat(0, 0, c).edgex = edgewall;
    cellat(0, sz, c).edgex = edgewall;
  }
  for (int r = 0; r < sz; r++) {
    cellat(0, r, 0).edgez = edgewall;
    cellat(0, r, sx).edgez = edgewall;
  }
  // The yard and the wall round it, on both floors.
  const int yard = baseyardcolumns;
  for (int f = 0; f < b.floors; f++) {
    for (int r = 0; r < sz; r++)
      for (int c = 0; c <= yard; c++) {
        buildingcell &cell = cellat(f, r, c);
        const int wall = c == 0 || r == 0 || r == sz - 1;
        cell.value = wall ? buildingstructure : 0;
        cell.interior = wall || f > 0 ? 0 : piece("yardfloor", 0);
        cell.floorflag = wall;
        cell.edgex = r == 0 ? edgewall : edgenone;
        cell.edgez = c == 0 ? edgewall : edgenone;
      }
    for (int c = 0; c <= yard; c++) cellat(f, sz, c).edgex = edgewall;
    for (int r = 0; r < sz; r++) {
      buildingcell &hall = cellat(f, r, yard + 1);
      const int open = f == 0 && r > 0 && r < sz - 1;
      hall.edgez = open ? parkingopening : edgewall;
      if (open) hall.texset = parkingtexset;
    }
  }
  const int door = basegaragedoor;
  cellat(0, 0, door).interior = piece("garagedoor", 2);
  cellat(0, 0, door + 1).interior = 0;
  cellat(0, 0, door).edgex = edgeoutdoor;
  cellat(0, 0, door + 1).edgex = edgeoutdoor;
}

// Guard posts on every floor and the disk's item spot on the top floor.
void officecontent(const demobuilding &b) {
  int facing = 1;
  for (int f = 0; f < b.floors; f++)
    for (int r = 2; r < b.sizez - 1; r += 5)
      for (int c = 2; c < b.sizex - 1; c += 5) {
        cellat(f, r, c).spawnmarker = facing;
        facing = facing % 4 + 1;
      }
  cellat(b.floors - 1, b.sizez / 2, b.sizex / 2).itemmarker = 1;
  setarea(0, 1, 0, 1, b.sizex - 2, b.floors, b.sizez - 2);
}

// The counter area behind the front door.
void countercontent(const demobuilding &b) {
  setarea(0, 2, 0, 1, b.sizex - 4, 1, 4);
  cellat(0, 2, b.sizex / 2).itemmarker = 1;
  cellat(0, 1, 2).spawnmarker = 3;
}

// The store's front wall west of its door is a blank wall showing the rented billboard:
// its four faces carry the billboard material with their place on the board, counted
// from the left as the street sees it (the east end, the wall facing -z), and the
// board's length less one, so that the picture spans the wall once.
void shopcontent(const demobuilding &b) {
  setarea(0, 1, 0, 1, b.sizex - 2, 1, b.sizez - 2);
  cellat(0, b.sizez - 2, b.sizex / 2).itemmarker = 1;
  if (strcmp(b.name, "conveniencestore1") == 0) {
    const int first = 1, last = b.sizex / 2 - 2;
    for (int c = first; c <= last; c++) {
      buildingcell &cell = cellat(0, 0, c);
      cell.edgex = edgewall;
      cell.materials[3] = uint16_t(matbillboard | (last - c) << 8 | (last - first) << 12);
    }
  }
}

int makedir(const char *path) { return mkdir(path, 0755) == 0 || errno == EEXIST; }

int writebuilding(const char *folder, const demobuilding &b) {
  beginbuilding(b.name, b.sizex, b.sizez, b.floors);
  shell(b);
  stairwell(b);
  switch (b.kind) {
    case demobase: basecontent(b); break;
    case demooffice:
      officecontent(b);
      liftshaft(b);
      break;
    case democounter: countercontent(b); break;
    case demoshop: shopcontent(b); break;
    default: break;
  }
  char path[1024];
  int n = snprintf(path, sizeof path, "%s/data/building/%s.qvb", folder, b.name);
  if (n < 0 || size_t(n) >= sizeof path) return 0;
  return writebuildingfile(path);
}

// The street grid: four columns of nodes north and south of the railway, joined only
// by the street at x 144, which crosses the railway at node 4.
const int gridcolumns[4] = {80, 144, 208, 272};
const int northrows[2] = {48, 112};
const int southrows[2] = {208, 272};
constexpr int railwayrow = 154;  // the tracks lie at z 615 to 619, cells 153 to 154

void makestreets() {
  int north[2][4], south[2][4];
  for (int c = 0; c < 4; c++) north[0][c] = addstreetnode(gridcolumns[c], 5, northrows[0]);
  int crossing = addstreetnode(gridcolumns[1], 5, railwayrow);  // node 4
  (void)crossing;
  for (int c = 0; c < 4; c++) north[1][c] = addstreetnode(gridcolumns[c], 5, northrows[1]);
  for (int r = 0; r < 2; r++)
    for (int c = 0; c < 4; c++) south[r][c] = addstreetnode(gridcolumns[c], 5, southrows[r]);
  static const char *const rownames[4] = {"North Street", "Station Street", "Market Street", "South Street"};
  static const char *const columnnames[4] = {"West Avenue", "Rail Avenue", "Park Avenue", "East Avenue"};
  auto name = [](int s, const char *text) {
    if (s >= 0) snprintf(streets[s].name, sizeof streets[s].name, "%s", text);
  };
  for (int r = 0; r < 2; r++)
    for (int c = 0; c + 1 < 4; c++) {
      name(addstreet(north[r][c], north[r][c + 1]), rownames[r]);
      name(addstreet(south[r][c], south[r][c + 1]), rownames[2 + r]);
    }
  for (int c = 0; c < 4; c++) {
    name(addstreet(north[0][c], north[1][c]), columnnames[c]);
    name(addstreet(south[0][c], south[1][c]), columnnames[c]);
  }
  name(addstreet(north[1][1], 4), columnnames[1]);
  name(addstreet(4, south[0][1]), columnnames[1]);
}

// Pavements: a two-cell ring of sidewalk tiles round every block.
void makepavements() {
  static const int blockx[3][2] = {{83, 140}, {147, 204}, {211, 268}};
  static const int blockz[3][2] = {{51, 108}, {159, 204}, {211, 268}};
  for (int bx = 0; bx < 3; bx++)
    for (int bz = 0; bz < 3; bz++)
      for (int z = blockz[bz][0]; z <= blockz[bz][1]; z++)
        for (int x = blockx[bx][0]; x <= blockx[bx][1]; x++) {
          int ring = x < blockx[bx][0] + 2 || x > blockx[bx][1] - 2 || z < blockz[bz][0] + 2 ||
                     z > blockz[bz][1] - 2;
          if (ring) citymap[z * citymapsize + x] = 0x10;
        }
}

// A dropped kerb before each base's garage door: the pavement's two rows between the
// street and the base's plot, over the door's two columns and the next one away from the
// front door (a car coming out still turning), are curb ramps, rising from the street to
// the pavement's height in the outer row and falling to the plot's in the inner one, so
// that a car goes out at a crawl, or from a standstill, with no step to climb; the front
// door's column keeps its pavement. Map bytes 0x20 and 0x40: the ramp as built (rising
// toward +z) and turned half round.
void makedriveways() {
  for (const demobuilding &b : demobuildings) {
    if (b.kind != demobase || b.turns != 0) continue;
    for (int x = b.x + basegaragedoor; x <= b.x + basegaragedoor + 2; x++)
      for (int row = 0; row < 2; row++) {
        const int z = b.z - 3 + row;
        if (x < 0 || x >= citymapsize || z < 0 || z >= citymapsize) continue;
        uint8_t &cell = citymap[z * citymapsize + x];
        if (cell == 0x10) cell = row == 0 ? 0x20 : 0x40;
      }
  }
}

}  // namespace

int writecitydata(const char *startfolder) {
  char path[1024];
  int n = snprintf(path, sizeof path, "%s/data", startfolder);
  if (n < 0 || size_t(n) >= sizeof path - 16 || !makedir(path)) return 0;
  snprintf(path, sizeof path, "%s/data/building", startfolder);
  if (!makedir(path)) return 0;

  clearcity();
  newstreetwidthleft = 3;
  newstreetwidthright = 3;
  makestreets();
  makepavements();
  makedriveways();
  int ok = 1;
  for (int i = 0; i < numdemobuildings; i++) {
    const demobuilding &b = demobuildings[i];
    if (addcitybuilding(b.name, b.x, 6, b.z, b.turns) < 0) ok = 0;
    if (!writebuilding(startfolder, b)) ok = 0;
  }
  snprintf(path, sizeof path, "%s/data/city.qvc", startfolder);
  if (!writecityfile(path)) ok = 0;
  return ok;
}

}  // namespace qv
