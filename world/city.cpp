// The city builder: world 0 from the city description (landscape, railway, streets,
// intersections with their traffic lights, roads, the city-map tiles and every building),
// and the traffic-light phases.
#include "world/city.h"

#include <cmath>
#include <cstring>
#include <initializer_list>

#include "world/buildingfile.h"
#include "frame/logs.h"
#include "frame/mathlib.h"
#include "world/cityrecords.h"
#include "frame/state.h"
#include "world/buildings.h"
#include "world/citydesc.h"
#include "world/placement.h"
#include "world/railway.h"
#include "world/world.h"
#include "world/worldhooks.h"

namespace qv {

intersection intersections[maxintersections];
int numofintersections = 0;
road roads[maxroads];
int numofroads = 0;
spawnareabox spawnarea;
factorywhistlelist factorywhistles = {-1, 0, {{0, 0, 0}, {0, 0, 0}}};
const float railwaystart[3] = {448, 24, 615};

// One cycle lasts 2048 ticks: exits 0 and 2 red while 1 and 3 go green then amber,
// then the other way round.
void settrafficlights(int tick) {
  int phase = tick & 2047;
  int even, odd;
  if (phase < 896) {
    even = 2;
    odd = 0;
  } else if (phase < 1024) {
    even = 2;
    odd = 1;
  } else if (phase < 1920) {
    even = 0;
    odd = 2;
  } else {
    even = 1;
    odd = 2;
  }
  for (int i = 0; i < numofintersections; i++) {
    intersections[i].signal[0] = even;
    intersections[i].signal[2] = even;
    intersections[i].signal[1] = odd;
    intersections[i].signal[3] = odd;
  }
}

// ---------------------------------------------------------------------------
// Intersections and roads

// Cell coordinates the city world can hold.
static const int citycells = citycellsacross;

static const uint16_t allconcrete[8] = {3, 3, 3, 3, 3, 3, 3, 3};
static const uint16_t paved[8] = {0, 0, 0, 0, 0, 1, 0, 0};  // material 1 on the +y face

int addintersection(int x, int level, int z) {
  if (numofintersections < 0 || numofintersections >= maxintersections) return -1;
  int n = numofintersections++;
  intersection &i = intersections[n];
  memset(&i, 0, sizeof i);
  i.x = x;
  i.level = level;
  i.z = z;
  i.position[0] = 4.0f * float(x);
  i.position[1] = 4.0f * float(level + 1);
  i.position[2] = 4.0f * float(z);
  for (int k = 0; k < 4; k++) i.exits[k] = -1;
  return n;
}

static void raise(int *extent, int width) {
  if (*extent < width) *extent = width;
}

int addroad(int from, int to, int widthleft, int widthright, const char *name) {
  if (numofroads < 0 || numofroads >= maxroads) return -1;
  if (from < 0 || from >= numofintersections || to < 0 || to >= numofintersections) return -1;
  int n = numofroads++;
  road &r = roads[n];
  memset(&r, 0, sizeof r);
  intersection &a = intersections[from], &b = intersections[to];
  r.from = from;
  r.to = to;
  r.widthleft = widthleft;
  r.widthright = widthright;
  long long dx = (long long)b.x - a.x, dz = (long long)b.z - a.z;
  // Along x the road leaves by exit 0 and arrives by exit 2, and widens both paved
  // squares toward +z (right) and -z (left); along z by exits 1 and 3, toward -x (right)
  // and +x (left).
  r.axis = dx > dz ? 0 : 1;
  a.exits[r.axis] = n;
  b.exits[r.axis + 2] = n;
  const int right = r.axis == 0 ? 1 : 2, left = r.axis == 0 ? 3 : 0;
  for (intersection *i : {&a, &b}) {
    raise(&i->extents[right], widthright);
    raise(&i->extents[left], widthleft);
  }
  float d[3] = {b.position[0] - a.position[0], 0, b.position[2] - a.position[2]};
  normalize(r.direction, d);
  r.normal[0] = -r.direction[2];
  r.normal[1] = 0;
  r.normal[2] = r.direction[0];
  if (name) {
    strncpy(r.name, name, sizeof r.name - 1);
    r.name[sizeof r.name - 1] = 0;
  }
  return n;
}

// The +y material of a road cell at offset k across a road of the given widths: the two
// centre lanes' materials, the curb at the outermost cells and the lane surfaces.
static int lanematerial(int k, int widthleft, int widthright, const int *lanes) {
  if (k == -1) return lanes[0];
  if (k == 0) return lanes[1];
  if (k == -widthleft || k == widthright - 1) return 3;
  return k < -1 ? lanes[2] : lanes[3];
}

static int clampcell(long v) {
  return v < 0 ? 0 : v > citycells ? citycells : int(v);
}

void buildroad(int index) {
  if (index < 0 || index >= numofroads) return;
  const road &r = roads[index];
  if (r.from < 0 || r.from >= numofintersections || r.to < 0 || r.to >= numofintersections) return;
  const intersection &a = intersections[r.from], &b = intersections[r.to];
  int level = a.level;
  int wl = r.widthleft, wr = r.widthright;
  if (wl < 0) wl = 0;
  if (wl > maxstreetwidth) wl = maxstreetwidth;
  if (wr < 0) wr = 0;
  if (wr > maxstreetwidth) wr = maxstreetwidth;
  // Along x: lanes across z; along z: lanes across x.
  static const int xlanes[4] = {5, 4, 31, 32}, zlanes[4] = {8, 7, 33, 34};
  const int *lanes = r.axis == 0 ? xlanes : zlanes;
  int endmaterial = r.axis == 0 ? 9 : 6;
  long start, end, centre;
  if (r.axis == 0) {
    start = long(a.x) + a.extents[0];
    end = long(b.x) - b.extents[2];
    centre = a.z;
  } else {
    start = long(a.z) + a.extents[1];
    end = long(b.z) - b.extents[3];
    centre = a.x;
  }
  // Cells outside the world would be dropped: the loops stay inside it.
  // The offsets k across the road are taken from the cells inside the world, so that a
  // centre line far outside it never gives an offset or cell beyond int.
  int first = clampcell(start), last = clampcell(end);
  int k0 = 0, k1 = 0;
  if (centre + wr > 0 && centre - wl < citycells) {
    k0 = int(clampcell(centre - wl) - centre);
    k1 = int(clampcell(centre + wr) - centre);
  }
  uint16_t m[8];
  memcpy(m, allconcrete, sizeof m);
  for (int j = first; j < last; j++)
    for (int k = k0; k < k1; k++) {
      m[5] = uint16_t(lanematerial(k, wl, wr, lanes));
      int along = j, across = int(centre + k);
      if (r.axis == 0)
        setcell(0, along, level, across, int(structurecell), m);
      else
        setcell(0, across, level, along, int(structurecell), m);
    }
  m[5] = uint16_t(endmaterial);
  const long ends[2] = {start, end - 1};
  for (int k = k0; k < k1; k++)
    for (long e : ends) {
      if (e < 0 || e >= citycells) continue;
      int across = int(centre + k);
      if (r.axis == 0)
        setcell(0, int(e), level, across, int(structurecell), m);
      else
        setcell(0, across, level, int(e), int(structurecell), m);
    }
}

// Whether the railway's bed crosses the cell column at (x, z): a level crossing, where a
// post would stand on the rails and stop the train.
static int onrailway(long x, long z) {
  const float x0 = 4.0f * float(x), x1 = x0 + 4, z0 = 4.0f * float(z), z1 = z0 + 4;
  for (int s = 0; s < numofrailwaysegments && s < maxrailwaysegments; s++) {
    const railwaysegment &g = railwaysegments[s];
    if (g.boxmax[0] > x0 && g.boxmin[0] < x1 && g.boxmax[2] > z0 && g.boxmin[2] < z1) return 1;
  }
  return 0;
}

// A traffic-light post: collision model 5, turned, with the intersection number and the
// light group. None on the rails.
static void placepost(const intersection &i, int number, long x, long z, int turn, int group) {
  if (x < 0 || x >= citycells || z < 0 || z >= citycells) return;  // outside the world
  if (onrailway(x, z)) return;
  int value = 5 | (turn << 10) | ((number & 0xfff) << 12) | (group << 24);
  setmodelcell(0, int(x), i.level + 1, int(z), value);
}

void buildintersection(int number) {
  if (number < 0 || number >= numofintersections) return;
  const intersection &i = intersections[number];
  int e0 = i.extents[0], e1 = i.extents[1], e2 = i.extents[2], e3 = i.extents[3];
  int z0 = clampcell(long(i.z) - e3), z1 = clampcell(long(i.z) + e1);
  int x0 = clampcell(long(i.x) - e2), x1 = clampcell(long(i.x) + e0);
  for (int z = z0; z < z1; z++)
    for (int x = x0; x < x1; x++) setcell(0, x, i.level, z, int(structurecell), allconcrete);
  const long x = i.x, z = i.z;
  if (i.exits[2] >= 0) placepost(i, number, x + e0, z + e1, 0, 0);
  if (i.exits[0] >= 0) placepost(i, number, x - e0 - 1, z - e1 - 1, 2, 0);
  if (i.exits[3] >= 0) placepost(i, number, x - e0 - 1, z + e1, 1, 1);
  if (i.exits[1] >= 0) placepost(i, number, x + e0, z - e1 - 1, 3, 1);
}

// ---------------------------------------------------------------------------
// Ground, square and the city map

static void dropupperface(int x, int y, int z) {
  setstructurecell(0, x, y, z, int(uint32_t(getcell(0, x, y, z)) & ~uint32_t(cellfaceplusy)));
}

static void buildground() {
  for (int y = 0; y <= 5; y++)
    for (int z = 32; z <= 319; z++) {
      if (z >= 136 && z <= 151) continue;
      for (int x = 64; x <= 319; x++) setcell(0, x, y, z, int(structurecell), allconcrete);
    }
}

// The paved square with a sidewalk rim at x 490..497, z 155..162.
static void buildsquare() {
  for (int i = 0; i < 8; i++)
    for (int j = 0; j < 8; j++) {
      int x = 490 + j, z = 155 + i;
      for (int y = 0; y <= 5; y++) setcell(0, x, y, z, int(structurecell), paved);
      int mask = (i == 0 ? 1 : 0) | (j == 7 ? 2 : 0) | (i == 7 ? 4 : 0) | (j == 0 ? 8 : 0);
      setcell(0, x, 6, z, int(objectorigincell | uint32_t(tilemodelids.edgetiles[mask])), paved);
      dropupperface(x, 5, z);
    }
}

static int mapbyte(int x, int z) {
  if (x < 0 || x >= citymapsize || z < 0 || z >= citymapsize) return 0;
  return citymap[z * citymapsize + x];
}

void buildcitymap() {
  static const uint16_t grass[8] = {30, 30, 30, 30, 30, 30, 30, 30};
  for (int z = citybuildfirst; z <= citybuildlast; z++)
    for (int x = citybuildfirst; x <= citybuildlast; x++) {
      int t = mapbyte(x, z);
      if (!t) continue;
      setcell(0, x, 5, z, int(structurecell), allconcrete);
      int low = t & 15, h = t >> 4;
      const uint16_t *m = low == 0 ? paved : low == 1 ? allconcrete : grass;
      int value = 0;
      if (h == 1) {
        int mask = 0;
        if (mapbyte(x, z - 1) >> 4 != 1) mask |= 1;
        if (mapbyte(x + 1, z) >> 4 != 1) mask |= 2;
        if (mapbyte(x, z + 1) >> 4 != 1) mask |= 4;
        if (mapbyte(x - 1, z) >> 4 != 1) mask |= 8;
        value = int(objectorigincell | uint32_t(tilemodelids.edgetiles[mask]));
      } else if (h >= 2 && h <= 5) {
        value = int(objectorigincell | uint32_t(tilemodelids.curbramp[0] + h - 2));
      } else if (h == 6) {
        value = int(structurecell);
      } else if (h >= 8 && h <= 11) {
        value = int(objectorigincell | uint32_t(tilemodelids.kerbwall[0] + h - 8));
      } else if (h >= 12) {
        value = int(objectorigincell | uint32_t(tilemodelids.kerbpost[0] + h - 12));
      }
      if (!value) continue;
      setcell(0, x, 6, z, value, m);
      dropupperface(x, 5, z);
    }
}

// ---------------------------------------------------------------------------
// Buildings

static void placecitybuildings() {
  int count = numofcitybuildings;
  if (count < 0) count = 0;
  if (count > maxcitybuildings) count = maxcitybuildings;
  for (int b = 0; b < count; b++) {
    const citybuilding &cb = citybuildings[b];
    // A corner so far out that no cell of the building could land in the world.
    if (cb.x < -maxbuildingsize || cb.x > citycells || cb.z < -maxbuildingsize || cb.z > citycells) continue;
    char name[citybuildingnamesize];
    memcpy(name, cb.name, sizeof name);
    name[sizeof name - 1] = 0;
    int turns = cb.turns & 3;
    // loadbuilding sets up the grid of the template still in place from the building
    // before (or from an earlier build), and that would number facade pairs of its own:
    // what this building's pairs are numbered must not depend on that.
    texturepair pairs[maxtexturepairs];
    int pairs0 = numoftexturepairs;
    memcpy(pairs, texturepairs, sizeof pairs);
    loadbuilding(name, 0);
    memcpy(texturepairs, pairs, sizeof pairs);
    numoftexturepairs = pairs0;
    remapbuildinglists();
    for (int t = 0; t < turns; t++) turnbuilding();
    setupbuildinggrid();
    int kind = buildingkindbyname(name);
    if (kind >= 0 && kind <= 4) corporations[kind].baseangle = float(turns * pi * 0.5);
    placebuilding(0, cb.x, 6, cb.z, preparedbuilding.sizex, preparedbuilding.sizez, preparedbuilding.floors,
                  kind);
  }
}

// ---------------------------------------------------------------------------
// The build

static void starttimer(int slot, const char *name) {
  if (slot < 0 || slot >= numprofiletimers) return;
  nametimer(slot, name);
  readtimestamp(&profiletimers[slot].start);
}

void buildcity() {
  // Every peer builds the same city: the generator starts from 0 and nothing here draws.
  qv::srand(0);
  if (worldhooks.clearvertexslots) worldhooks.clearvertexslots();

  starttimer(citylandscapetimer, "citylandscape");
  generatelandscape();
  stoptimer(citylandscapetimer);

  starttimer(cityrailwaytimer, "cityrailway");
  createrailway(railwaystart);
  if (worldhooks.alloclandscape) worldhooks.alloclandscape();
  stoptimer(cityrailwaytimer);

  cleartexturepairs();
  const float origin[3] = {0, 0, 0};
  initworld(0, origin, 64, 8, 64, 4.0f);
  numofintersections = 0;
  numofroads = 0;
  resetplacementrecords();
  factorywhistles.count = 0;

  starttimer(citystreetstimer, "citystreets");
  if (gamemode != 1) {
    int nodes = numofstreetnodes < 0 ? 0 : numofstreetnodes > maxstreetnodes ? maxstreetnodes : numofstreetnodes;
    for (int n = 0; n < nodes; n++) addintersection(streetnodes[n].x, intersectionlevel, streetnodes[n].z);
    int count = numofstreets < 0 ? 0 : numofstreets > maxstreets ? maxstreets : numofstreets;
    for (int s = 0; s < count; s++) {
      const street &st = streets[s];
      char name[streetnamesize];
      memcpy(name, st.name, sizeof name);
      name[sizeof name - 1] = 0;
      addroad(st.a, st.b, st.widthleft, st.widthright, name);
    }
  }
  buildground();
  stoptimer(citystreetstimer);

  if (gamemode == 1) {
    starttimer(citybuildingstimer, "citybuildings");
    remapbuildinglists();
    setupbuildinggrid();
    placebuilding(0, 36, 6, 36, preparedbuilding.sizex, preparedbuilding.sizez, preparedbuilding.floors, 0);
    stoptimer(citybuildingstimer);
  } else {
    starttimer(citymaptimer, "citymap");
    for (int r = 0; r < numofroads; r++) buildroad(r);
    for (int i = 0; i < numofintersections; i++) buildintersection(i);
    buildsquare();
    buildcitymap();
    stoptimer(citymaptimer);

    starttimer(citybuildingstimer, "citybuildings");
    placecitybuildings();
    stoptimer(citybuildingstimer);
  }
  for (int k = 0; k < factorypoints.count && k < 2; k++) {
    memcpy(factorywhistles.positions[k], factorypoints.positions[k], sizeof(float) * 3);
    factorywhistles.count = k + 1;
  }

  starttimer(citychunkstimer, "citychunks");
  if (worldhooks.buildfacadeatlas)
    worldhooks.buildfacadeatlas(29, 1, texwrapclamptoedge, texwrapclamptoedge, texfilterlinear, texfilterlinearmipmaplinear);
  if (worldhooks.recreatesectorbuffer) worldhooks.recreatesectorbuffer(sectorbufferbytes);
  rebuilddirtychunks();
  if (worldhooks.buildrailwaymodel) worldhooks.buildrailwaymodel();
  stoptimer(citychunkstimer);
}

}  // namespace qv
