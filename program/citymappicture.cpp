// The README's picture of the city: the game's own city map over the whole city, each
// site of the city's tables marked on it, and the legend beside it.
#include "program/citymappicture.h"

#include <epoxy/gl.h>

#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <vector>

#include "device/draw2d.h"
#include "device/text.h"
#include "device/window.h"
#include "frame/camera.h"
#include "frame/state.h"
#include "gameplay/corporations.h"
#include "gameplay/players.h"
#include "physics/bodies.h"
#include "gameplay/sites.h"
#include "hud/playerhud.h"
#include "tools/pictures.h"
#include "vehicles/vehicles.h"
#include "world/blocks.h"
#include "world/city.h"
#include "world/cityrecords.h"
#include "world/itemtypes.h"
#include "world/world.h"

namespace qv {

namespace {

struct labellist {
  citymaplabel *out;
  int max, count;
  // Adds a label at a world point; the text is formatted.
  __attribute__((format(printf, 6, 7))) void add(const char *key, const char *mark, float x, float z,
                                                 const char *format, ...) {
    if (count >= max) return;
    citymaplabel &l = out[count++];
    snprintf(l.key, sizeof l.key, "%s", key);
    snprintf(l.mark, sizeof l.mark, "%s", mark);
    va_list args;
    va_start(args, format);
    vsnprintf(l.text, sizeof l.text, format, args);
    va_end(args);
    citymappoint(x, z, l.point);
  }
};

// What a site offers, as the legend says it.
void sitetext(const site &s, int number, char *text, size_t size) {
  switch (s.kind) {
    case sitegunshop: {
      int n = snprintf(text, size, "%d Gun shop: guns and magazines (", number);
      for (int k = 0; k < s.offercount && k < maxsiteoffers && n > 0 && size_t(n) < size; k += 2) {
        const int t = s.offers[k].type;
        if (t < 0 || t >= numofitemtypes) continue;
        n += snprintf(text + n, size - size_t(n), "%s%s", k ? ", " : "", itemtypes[t].name);
      }
      if (n > 0 && size_t(n) < size) snprintf(text + n, size - size_t(n), ")");
      return;
    }
    case siteconveniencestore:
      snprintf(text, size, "%d Convenience store: bandage, fancy suit, sunglasses; its front wall is the billboard", number);
      return;
    case siteburgershop:
      snprintf(text, size, "%d Burger shop: burgers", number);
      return;
    case sitedealership:
      snprintf(text, size, "%d Car dealership: cars (now and then a helicopter); buys your car back", number);
      return;
    case sitebank:
      snprintf(text, size, "%d Bank: deposit and withdraw your own money", number);
      return;
    case sitehospital:
      snprintf(text, size, "%d Hospital: heals a player inside and stops the bleeding", number);
      return;
    case siteoffice:
      snprintf(text, size, "%d Office: a disk on its top floor; lift and stairs", number);
      return;
    default:
      snprintf(text, size, "%d Site of kind %d", number, s.kind);
      return;
  }
}

// The world point of a cell's middle in world 0.
void cellpoint(int x, int z, float *wx, float *wz) {
  const world &w = worlds[0];
  *wx = w.origin[0] + (float(x) + 0.5f) * w.cellsize;
  *wz = w.origin[2] + (float(z) + 0.5f) * w.cellsize;
}

// The ground flights of the stairwells: the origin cells of the stairs-floor piece in any
// turn, one per building (cells within 8 of one already found are its other half).
int findstairwells(int cells[][2], int max) {
  int piece = -1;
  for (int i = 0; i < numnamedpieces; i++)
    if (strcmp(namedpiecenames[i], "stairsfloor") == 0) piece = i;
  if (piece < 0) return 0;
  int count = 0;
  for (int c = 0; c < maxchunks; c++) {
    const chunk &ch = chunks[c];
    if (!ch.used || ch.world != 0 || !ch.layers) continue;
    for (int i = 0; i < chunkcells; i++) {
      const int id = cellpiece(ch.layers->objectlayer[i]);
      if (id < 0) continue;
      int match = 0;
      for (int turn = 0; turn < 4; turn++) match |= id == tilemodelids.namedpieces[piece][turn];
      if (!match) continue;
      const int x = ch.x * 8 + (i & 7), z = ch.z * 8 + ((i >> 3) & 7);
      int known = 0;
      for (int k = 0; k < count; k++) known |= std::abs(cells[k][0] - x) <= 8 && std::abs(cells[k][1] - z) <= 8;
      if (!known && count < max) {
        cells[count][0] = x;
        cells[count][1] = z;
        count++;
      }
    }
  }
  return count;
}

}  // namespace

int citymaplabels(citymaplabel *out, int max) {
  labellist list{out, max, 0};
  char key[24], mark[8];
  int number = 0;
  for (int s = 0; s < numofsites && s < maxsites; s++) {
    const site &st = sites[s];
    const float *lo = st.propfields.boxmin, *hi = st.propfields.boxmax;
    char text[160];
    sitetext(st, ++number, text, sizeof text);
    snprintf(key, sizeof key, "site%d", s);
    snprintf(mark, sizeof mark, "%d", number);
    list.add(key, mark, (lo[0] + hi[0]) / 2, (lo[2] + hi[2]) / 2, "%s", text);
    if (st.propfields.prop >= 0 || (st.kind == siteoffice && st.propfields.levels > 1)) {
      float x, z;
      cellpoint(st.propfields.propcell[0], st.propfields.propcell[2], &x, &z);
      snprintf(key, sizeof key, "lift%d", s);
      list.add(key, "L", x, z, "L Lift of site %d: call it with the plate beside the shaft", number);
    }
  }
  for (int c = 0; c < 5 && c < maxcorporations; c++) {
    const corporation &co = corporations[c];
    if (co.baseboxmax[0] <= co.baseboxmin[0] || co.baseboxmax[2] <= co.baseboxmin[2]) continue;
    snprintf(key, sizeof key, "base%d", c);
    snprintf(mark, sizeof mark, "B%d", c + 1);
    list.add(key, mark, (co.baseboxmin[0] + co.baseboxmax[0]) / 2, (co.baseboxmin[2] + co.baseboxmax[2]) / 2,
             "B%d Base of %s: its members buy weapons, ammo, equipment and shares here (Tab)", c + 1,
             teamnames[c]);
    if (co.hqboxmax[0] > co.hqboxmin[0]) {
      snprintf(key, sizeof key, "hq%d", c);
      snprintf(mark, sizeof mark, "H%d", c + 1);
      list.add(key, mark, (co.hqboxmin[0] + co.hqboxmax[0]) / 2, (co.hqboxmin[2] + co.hqboxmax[2]) / 2,
               "H%d Headquarters of %s", c + 1, teamnames[c]);
    }
    const doorcell *d = corporationdoors[c];
    if (d[0].x || d[0].z) {
      float x, z;
      cellpoint(d[0].x, d[0].z, &x, &z);
      snprintf(key, sizeof key, "garage%d", c);
      snprintf(mark, sizeof mark, "G%d", c + 1);
      list.add(key, mark, x, z, "G%d Garage door of %s: its cars stand in the hall behind it", c + 1, teamnames[c]);
    }
  }
  // The practice game's start and its helicopter, when a game is on.
  if (localplayer >= 0 && localplayer < maxplayers && players[localplayer].active) {
    const int h = players[localplayer].human;
    if (h >= 0 && h < maxhumans && humans[h].active)
      list.add("start", "P", humans[h].position[0], humans[h].position[2],
               "P Where the practice game puts you");
  }
  for (int o = 0; o < maxobjects; o++)
    if (objects[o].active && objects[o].type == 11) {
      snprintf(key, sizeof key, "helicopter%d", o);
      list.add(key, "X", objects[o].position[0], objects[o].position[2], "X The practice game's helicopter");
    }
  int cells[64][2];
  const int stairs = findstairwells(cells, 64);
  for (int k = 0; k < stairs; k++) {
    float x, z;
    cellpoint(cells[k][0], cells[k][1], &x, &z);
    snprintf(key, sizeof key, "stairs%d", k);
    list.add(key, "S", x, z, "S Stairwell from the ground floor to the top floor");
  }
  return list.count;
}

int writecitymappicture(const char *path, const citymaplabel *labels, int count) {
  if (count < 0) count = 0;
  // The view the info page would show centred on the middle of everything labelled, and
  // of the streets: the city map drawing clamps it to the map.
  float lo[2] = {1e9f, 1e9f}, hi[2] = {-1e9f, -1e9f};
  for (int i = 0; i < count; i++)
    for (int k = 0; k < 2; k++) {
      lo[k] = std::fmin(lo[k], labels[i].point[k]);
      hi[k] = std::fmax(hi[k], labels[i].point[k]);
    }
  for (int r = 0; r < numofroads && r < maxroads; r++) {
    float p[2];
    int vertical = 0;
    if (!citymaproadlabel(r, p, &vertical)) continue;
    for (int k = 0; k < 2; k++) {
      lo[k] = std::fmin(lo[k], p[k]);
      hi[k] = std::fmax(hi[k], p[k]);
    }
  }
  if (lo[0] > hi[0]) lo[0] = hi[0] = lo[1] = hi[1] = 128;
  const float centre[2] = {(lo[0] + hi[0]) / 2, (lo[1] + hi[1]) / 2};
  camera.position[0] = centre[0] * 4 + 128;
  camera.position[2] = centre[1] * 4 + 128;
  const citymapview view = citymapviewat(camera.position[0], camera.position[2], 0);

  glViewport(0, 0, videowidth, videoheight);
  glClearColor(0.12f, 0.12f, 0.14f, 1);
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  begin2d();
  drawcitymap(-1);
  begin2d();
  // Over the "Press C to toggle info" line, the picture's title.
  drawimage(-1, 0, 0, 1024, 20, 0, 0.12f, 0.12f, 0.14f, 1);
  printtext("The demo city on the info page's map (C)", 524, 4, 14, 0, 1, 1, 1, 1);

  const float scale = 256 / view.extent;
  int onmap = 0;
  for (int i = 0; i < count; i++) {
    const float x = 256 + (labels[i].point[0] - view.centre[0]) * scale;
    float y = 256 + (labels[i].point[1] - view.centre[1]) * scale;
    // A base's mark at the top of its circle, clear of its headquarters' at the middle.
    if (labels[i].mark[0] == 'B') y -= 16;
    onmap += x >= 0 && x <= 512 && y >= 0 && y <= 512;
    const float size = 14;
    const float width = textwidth(labels[i].mark, size) + 4;
    drawimage(-1, x - width / 2, y - 9, width, 18, 0, 0, 0, 0, 0.75f);
    printtext(labels[i].mark, x, y, size, text_centre | text_middle, 1, 1, 0.4f, 1);
  }
  // The legend: one line for each mark; the stairwells and lifts once each.
  float y = 32;
  const float size = 12;
  for (int i = 0; i < count && y < 632; i++) {
    int again = 0;
    if (labels[i].mark[0] == 'S' || labels[i].mark[0] == 'L' || labels[i].mark[0] == 'X')
      for (int k = 0; k < i; k++) again |= labels[k].mark[0] == labels[i].mark[0];
    if (again) continue;
    printtext(labels[i].text, 524, y, size, 0, 1, 1, 1, 1);
    y += 16;
  }
  glFinish();

  std::vector<unsigned char> pixels(size_t(videowidth) * size_t(videoheight) * 4);
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glReadPixels(0, 0, videowidth, videoheight, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
  std::vector<unsigned char> picture(pixels.size());
  const size_t row = size_t(videowidth) * 4;
  for (int r = 0; r < videoheight; r++)
    memcpy(&picture[size_t(videoheight - 1 - r) * row], &pixels[size_t(r) * row], row);
  for (size_t i = 3; i < picture.size(); i += 4) picture[i] = 255;
  if (!writepng(path, videowidth, videoheight, picture.data())) return -1;
  return onmap;
}

}  // namespace qv
