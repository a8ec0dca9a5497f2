// Cell values and cell edits: structure with shared faces hidden, placed pieces over
// several cells, the object, model and decor layers, doors and broken window panes.
#include "frame/eventwriters.h"
#include "world/blocks.h"
#include "world/world.h"
#include "world/worldhooks.h"

namespace qv {

doorcell corporationdoors[maxcorporationdoors][2];

// The chunk holding the cell, made (region and chunk) when missing; -1 when the cell is
// outside the world or no region or chunk can be had.
static int makecellchunk(int w, int x, int y, int z) {
  if (w < 0 || w >= maxworlds || x < 0 || y < 0 || z < 0) return -1;
  world &wd = worlds[w];
  int rx = x >> 6, ry = y >> 6, rz = z >> 6;
  if (!wd.regiontable || rx >= wd.size[0] || ry >= wd.size[1] || rz >= wd.size[2]) return -1;
  int &entry = wd.regiontable[(ry * wd.size[2] + rz) * wd.size[0] + rx];
  if (entry < 0) {
    int r = allocregion(w, rx, ry, rz);
    if (r < 0) return -1;
  }
  int r = entry;
  int c = wd.regions[r].chunks[((y >> 3) & 7) * 64 + ((z >> 3) & 7) * 8 + ((x >> 3) & 7)];
  if (c < 0) c = allocchunk(w, r, x >> 3, y >> 3, z >> 3);
  return c;
}

static bool isstructure(int value) {
  return cellkind(value) == int(structurecell);
}

// The six neighbours in the order the writers visit them: below, above, z + 1, z - 1,
// x - 1, x + 1; with this cell's face toward each and the neighbour's face toward it.
struct neighbour {
  int dx, dy, dz, ownface, theirface;
};
static const neighbour neighbours[6] = {
    {0, -1, 0, cellfaceminusy, cellfaceplusy}, {0, 1, 0, cellfaceplusy, cellfaceminusy},
    {0, 0, 1, cellfaceplusz, cellfaceminusz},  {0, 0, -1, cellfaceminusz, cellfaceplusz},
    {-1, 0, 0, cellfaceminusx, cellfaceplusx}, {1, 0, 0, cellfaceplusx, cellfaceminusx},
};

// The size of a piece's box in cells; the part-cell offsets hold at most 255.
static void piecebox(int value, int *sx, int *sy, int *sz) {
  const blockmodel &m = blockmodels[uint32_t(value) & 0xFFFFu];
  *sx = m.sizex < 1 ? 1 : (m.sizex > 256 ? 256 : m.sizex);
  *sy = m.sizey < 1 ? 1 : (m.sizey > 256 ? 256 : m.sizey);
  *sz = m.sizez < 1 ? 1 : (m.sizez > 256 ? 256 : m.sizez);
}

static int partvalue(int dx, int dy, int dz) {
  return int(objectpartcell | uint32_t(dy) << 16 | uint32_t(dz) << 8 | uint32_t(dx));
}

// A change to a band's cells: its built interior, or its mark "built and empty", goes,
// so that the band is built again when next seen.
static void releaseband(int c, int y) {
  chunks[c].band[cellband(y)] = -1;
}

void setcell(int w, int x, int y, int z, int value, const uint16_t *materials) {
  if (value == 0) return;
  int c = makecellchunk(w, x, y, z);
  if (c < 0) return;
  chunklayers &l = *chunks[c].layers;
  int n = cellindex(x, y, z);
  int kind = cellkind(value);
  if (kind == int(structurecell)) {
    uint32_t cell = structurecell | cellallfaces;
    for (int i = 0; i < 8; i++) {
      uint16_t word = materials ? materials[i] : 0;
      l.facematerials[n * 8 + i] = word;
      if (!(word & 0x8000)) cell |= 1u << (6 + i);
    }
    l.decorlayer[n] = 0;
    for (const neighbour &nb : neighbours) {
      int v = getcell(w, x + nb.dx, y + nb.dy, z + nb.dz);
      if (!isstructure(v)) continue;
      cell &= ~uint32_t(nb.ownface);
      setstructurecell(w, x + nb.dx, y + nb.dy, z + nb.dz, int(uint32_t(v) & ~uint32_t(nb.theirface)));
    }
    if (y == 0) cell &= ~uint32_t(cellfaceminusy);
    l.structurelayer[n] = int(cell);
  } else if (kind == int(objectorigincell)) {
    l.structurelayer[n] = value;
    for (int i = 0; i < 8; i++) l.facematerials[n * 8 + i] = materials ? materials[i] : 0;
    l.decorlayer[n] = 0;
    int sx, sy, sz;
    piecebox(value, &sx, &sy, &sz);
    for (int dy = 0; dy < sy; dy++)
      for (int dz = 0; dz < sz; dz++)
        for (int dx = 0; dx < sx; dx++)
          if (dx || dy || dz) setstructurecell(w, x + dx, y + dy, z + dz, partvalue(dx, dy, dz));
  } else {
    return;
  }
  setchunkdirty(w, x, y, z);
}

void setstructurecell(int w, int x, int y, int z, int value) {
  int c = makecellchunk(w, x, y, z);
  if (c < 0) return;
  chunks[c].layers->structurelayer[cellindex(x, y, z)] = value;
  setchunkdirty(w, x, y, z);
}

void setcelldecor(int w, int x, int y, int z, int value) {
  int c = makecellchunk(w, x, y, z);
  if (c < 0) return;
  chunks[c].layers->decorlayer[cellindex(x, y, z)] = value;
  setchunkdirty(w, x, y, z);
}

void clearcell(int w, int x, int y, int z) {
  int c = findcellchunk(w, x, y, z);
  if (c < 0) return;
  chunklayers &l = *chunks[c].layers;
  int n = cellindex(x, y, z);
  if (isstructure(l.structurelayer[n])) {
    for (const neighbour &nb : neighbours) {
      int v = getcell(w, x + nb.dx, y + nb.dy, z + nb.dz);
      if (isstructure(v))
        setstructurecell(w, x + nb.dx, y + nb.dy, z + nb.dz, int(uint32_t(v) | uint32_t(nb.theirface)));
    }
  }
  l.structurelayer[n] = 0;
  l.objectlayer[n] = 0;
  setchunkdirty(w, x, y, z);
}

void setobjectcell(int w, int x, int y, int z, int value) {
  int c = findcellchunk(w, x, y, z);
  if (c < 0) return;
  chunks[c].layers->objectlayer[cellindex(x, y, z)] = value;
  releaseband(c, y);
  setchunkdirty(w, x, y, z);
}

void setmodelcell(int w, int x, int y, int z, int value) {
  int c = findcellchunk(w, x, y, z);
  if (c < 0) return;
  chunks[c].layers->modellayer[cellindex(x, y, z)] = value;
  releaseband(c, y);
}

void placecellobject(int w, int x, int y, int z, int value, const uint16_t *materials) {
  int c = findcellchunk(w, x, y, z);
  if (c < 0) return;
  if (cellkind(value) == int(objectorigincell)) {
    chunklayers &l = *chunks[c].layers;
    int n = cellindex(x, y, z);
    l.objectlayer[n] = value;
    for (int i = 0; i < 8; i++) l.objectmaterials[n * 8 + i] = uint8_t(materials ? materials[i] & 0xFF : 0);
    int sx, sy, sz;
    piecebox(value, &sx, &sy, &sz);
    for (int dy = 0; dy < sy; dy++)
      for (int dz = 0; dz < sz; dz++)
        for (int dx = 0; dx < sx; dx++)
          if (dx || dy || dz) setobjectcell(w, x + dx, y + dy, z + dz, partvalue(dx, dy, dz));
  }
  releaseband(c, y);
  setchunkdirty(w, x, y, z);
}

int breakpiecequad(int w, int x, int y, int z, int value, int group, const float *position,
                   const float *direction) {
  if (w < 0 || w >= maxworlds || x < 0) return 0;
  if (cellkind(value) != int(objectorigincell)) return 0;
  // The group may come from a peer: it must name one of the piece's panes, and the cell
  // value holds the broken bits of groups 0 to 9 only.
  const blockmodel &m = blockmodels[uint32_t(value) & 0xFFFFu];
  if (group < 0 || group >= m.quadgroups || group >= 10) return 0;
  // Nothing is reported broken where there is no cell to hold it.
  if (findcellchunk(w, x, y, z) < 0) return 0;
  eventblockquad(w, x, y, z, value, group, position, direction);
  setobjectcell(w, x, y, z, int(uint32_t(value) | (3u << (2 * (group >> 1))) << 16));
  return 1;
}

void setdoorcells(int corporation, int open) {
  if (corporation < 0 || corporation >= maxcorporationdoors) return;
  for (const doorcell &d : corporationdoors[corporation]) {
    setmodelcell(0, d.x, d.y, d.z, open ? 0 : closeddoorword(d));
    setchunkdirty(0, d.x, d.y, d.z);
  }
}

int getobjectcell(int w, int x, int y, int z) {
  int c = findcellchunk(w, x, y, z);
  if (c < 0) return 0;
  return chunks[c].layers->objectlayer[cellindex(x, y, z)];
}

int resolveobjectcell(int w, int x, int y, int z) {
  int v = getobjectcell(w, x, y, z);
  if (cellkind(v) != int(objectpartcell)) return v;
  uint32_t u = uint32_t(v);
  int dx = int(u & 0xFF), dz = int((u >> 8) & 0xFF), dy = int((u >> 16) & 0xFF);
  return getobjectcell(w, x - dx, y - dy, z - dz);
}

int openingfaces(int w, int x, int y, int z) {
  const int piece = cellpiece(resolveobjectcell(w, x, y, z));
  if (piece < 0 || piece >= maxblockmodels) return 0;
  return blockmodels[piece].opensides;
}

int getobjectmaterial(int w, int x, int y, int z, int i) {
  int c = findcellchunk(w, x, y, z);
  if (c < 0 || i < 0 || i > 7) return -1;
  return chunks[c].layers->objectmaterials[cellindex(x, y, z) * 8 + i];
}

int getcelldecor(int w, int x, int y, int z) {
  int c = findcellchunk(w, x, y, z);
  if (c < 0) return 0;
  return chunks[c].layers->decorlayer[cellindex(x, y, z)];
}

int getmodelcell(int w, int x, int y, int z) {
  int c = findcellchunk(w, x, y, z);
  if (c < 0) return 0;
  return chunks[c].layers->modellayer[cellindex(x, y, z)];
}

}  // namespace qv
