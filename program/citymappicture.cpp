// The README's picture of the city: the game's own city map over the whole city, each
// site of the city's tables marked on it, and the legend beside it.
#include "program/citymappicture.h"

#include <epoxy/gl.h>

#include <algorithm>
#include <array>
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

namespace {

constexpr float marksize = 14, markheight = 18, titleheight = 20;
// How far above its circle's middle a base's mark stands.
constexpr float basemarkrise = 16;
// How far a leader's dot reaches from its point.
constexpr float dotreach = 1.5f;
// The room kept between a label's box and the edge or another label, and between it and
// a street name (whose letters are small and close to their box's edge).
constexpr float gap = 1, streetgap = 3;
// How far from its point a label may go looking for room.
constexpr int farthest = 64;

int meets(const float *a, const float *b, float room) {
  return a[0] < b[2] + room && b[0] < a[2] + room && a[1] < b[3] + room && b[1] < a[3] + room;
}

int inside(const float *box, const float *area) {
  return box[0] >= area[0] + gap && box[1] >= area[1] + gap && box[2] <= area[2] - gap && box[3] <= area[3] - gap;
}

// The line from a label's point to its box: 1 when the box lies off the point, with the
// box's nearest point in `end`.
int leaderline(const float *anchor, const float *box, float *end) {
  end[0] = std::fmin(std::fmax(anchor[0], box[0]), box[2]);
  end[1] = std::fmin(std::fmax(anchor[1], box[1]), box[3]);
  return end[0] != anchor[0] || end[1] != anchor[1];
}

// The order labels take their room in: the bases' marks (tied to their circles), the
// headquarters and garage doors, the sites, the lifts, the stairwells, the start and the
// helicopter.
int placerank(const citymaplabel &l) {
  switch (l.mark[0]) {
    case 'B': return 0;
    case 'H': return 1;
    case 'G': return 2;
    case 'L': return 4;
    case 'S': return 5;
    case 'P': return 6;
    case 'X': return 7;
    default: return l.mark[0] >= '0' && l.mark[0] <= '9' ? 3 : 8;
  }
}

// The offsets a label tries, nearest first (ties in a fixed turn), within `farthest`.
const std::vector<std::array<int, 2>> &searchoffsets() {
  static std::vector<std::array<int, 2>> offsets;
  if (offsets.empty()) {
    for (int dy = -farthest; dy <= farthest; dy++)
      for (int dx = -farthest; dx <= farthest; dx++)
        if (dx * dx + dy * dy <= farthest * farthest) offsets.push_back({dx, dy});
    std::stable_sort(offsets.begin(), offsets.end(), [](const std::array<int, 2> &a, const std::array<int, 2> &b) {
      return a[0] * a[0] + a[1] * a[1] < b[0] * b[0] + b[1] * b[1];
    });
  }
  return offsets;
}

}  // namespace

int layoutcitymappicture(citymaplabel *labels, int count, citymaplayout *layout) {
  if (count < 0) count = 0;
  *layout = {};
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
  const citymapview view = citymapviewat((lo[0] + hi[0]) / 2 * 4 + 128, (lo[1] + hi[1]) / 2 * 4 + 128, 0);
  layout->centre[0] = view.centre[0];
  layout->centre[1] = view.centre[1];
  layout->scale = 256 / view.extent;
  const float s = layout->scale;
  const float map[4] = {0, titleheight, 512, 512};
  memcpy(layout->map, map, sizeof map);
  auto picture = [&](const float *p, float *out) {
    out[0] = 256 + (p[0] - view.centre[0]) * s;
    out[1] = 256 + (p[1] - view.centre[1]) * s;
  };

  // The street names as drawcitymap writes them.
  static citymapnamerecord names;
  citymapnames(names);
  for (int n = 0; n < names.count && layout->streets < maxcitymapstreets; n++) {
    float *box = layout->streetboxes[layout->streets];
    picture(names.boxes[n], box);
    picture(names.boxes[n] + 2, box + 2);
    layout->streetroads[layout->streets++] = names.roads[n];
  }
  // Whether a leader's dot about a point (drawn 3 units wide) would lie on a street name.
  auto onname = [&](const float *point) {
    const float dot[4] = {point[0] - dotreach, point[1] - dotreach, point[0] + dotreach, point[1] + dotreach};
    for (int k = 0; k < layout->streets; k++)
      if (meets(dot, layout->streetboxes[k], streetgap)) return 1;
    return 0;
  };

  std::vector<int> order(static_cast<size_t>(count));
  for (int i = 0; i < count; i++) order[size_t(i)] = i;
  std::stable_sort(order.begin(), order.end(),
                   [&](int a, int b) { return placerank(labels[a]) < placerank(labels[b]); });
  for (int i = 0; i < count; i++) picture(labels[i].point, labels[i].anchor);
  // A base's mark stands at the top of its circle, clear of its headquarters' at the middle.
  for (int i = 0; i < count; i++)
    if (labels[i].mark[0] == 'B') labels[i].anchor[1] -= basemarkrise;
  // A point on a street name (the helicopter on its street) moves to the nearest place
  // clear of it, so that a line's dot on it leaves the name whole.
  for (int i = 0; i < count; i++) {
    const float at[2] = {labels[i].anchor[0], labels[i].anchor[1]};
    for (const std::array<int, 2> &o : searchoffsets()) {
      labels[i].anchor[0] = at[0] + float(o[0]);
      labels[i].anchor[1] = at[1] + float(o[1]);
      if (!onname(labels[i].anchor)) break;
    }
    if (onname(labels[i].anchor)) memcpy(labels[i].anchor, at, sizeof at);
  }

  std::vector<int> done;
  for (int i : order) {
    citymaplabel &l = labels[i];
    const float width = textwidth(l.mark, marksize) + 4;
    auto boxat = [&](float x, float y, float *box) {
      box[0] = x - width / 2;
      box[1] = y - markheight / 2;
      box[2] = x + width / 2;
      box[3] = y + markheight / 2;
    };
    // Free: on the map, clear of every street name and of the labels placed already and,
    // while `strict` is set, of the points the other labels stand for, with its line to
    // its point clear of the other labels' boxes and theirs clear of its box.
    auto free = [&](const float *box, int strict) {
      if (!inside(box, map)) return 0;
      for (int k = 0; k < layout->streets; k++)
        if (meets(box, layout->streetboxes[k], streetgap)) return 0;
      for (int k : done)
        if (meets(box, labels[k].box, gap)) return 0;
      if (!strict) return 1;
      for (int k = 0; k < count; k++) {
        const float dot[4] = {labels[k].anchor[0] - 2, labels[k].anchor[1] - 2, labels[k].anchor[0] + 2,
                              labels[k].anchor[1] + 2};
        if (k != i && meets(box, dot, 0)) return 0;
      }
      float end[2];
      const int line = leaderline(l.anchor, box, end);
      for (int k = 0; k < layout->streets && line; k++)
        if (segmentmeetsbox(l.anchor, end, layout->streetboxes[k], gap)) return 0;
      for (int k : done) {
        float theirs[2];
        if (line && segmentmeetsbox(l.anchor, end, labels[k].box, gap)) return 0;
        if (leaderline(labels[k].anchor, labels[k].box, theirs) && segmentmeetsbox(labels[k].anchor, theirs, box, gap))
          return 0;
      }
      return 1;
    };
    int found = 0;
    for (int strict = 1; strict >= 0 && !found; strict--)
      for (const std::array<int, 2> &o : searchoffsets()) {
        float box[4];
        boxat(l.anchor[0] + float(o[0]), l.anchor[1] + float(o[1]), box);
        if (!free(box, strict)) continue;
        memcpy(l.box, box, sizeof box);
        found = 1;
        break;
      }
    if (!found) boxat(l.anchor[0], l.anchor[1], l.box);
    layout->placed += found;
    done.push_back(i);
  }
  return layout->placed;
}

void drawcitymappicture(const citymaplabel *labels, int count, const citymaplayout &layout) {
  if (count < 0) count = 0;
  // The info page's map drawn around the camera's point: the layout's centre.
  camera.position[0] = layout.centre[0] * 4 + 128;
  camera.position[2] = layout.centre[1] * 4 + 128;

  glViewport(0, 0, videowidth, videoheight);
  glClearColor(0.12f, 0.12f, 0.14f, 1);
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  begin2d();
  drawcitymap(-1);
  begin2d();
  // Over the "Press C to toggle info" line, the picture's title.
  drawimage(-1, 0, 0, 1024, titleheight, 0, 0.12f, 0.12f, 0.14f, 1);
  printtext("The demo city on the info page's map (C)", 524, 4, 14, 0, 1, 1, 1, 1);

  // A label moved off its point is joined to it by a line from a dot on the point to the
  // nearest point of its box; the lines go first, under every box.
  glDisable(GL_TEXTURE_2D);
  for (int i = 0; i < count; i++) {
    const citymaplabel &l = labels[i];
    const float *a = l.anchor;
    float end[2];
    if (!leaderline(a, l.box, end)) continue;
    glColor4f(1, 1, 0.4f, 0.9f);
    glBegin(GL_LINES);
    glVertex2f(a[0], a[1]);
    glVertex2f(end[0], end[1]);
    glEnd();
    glBegin(GL_QUADS);
    glVertex2f(a[0] - dotreach, a[1] - dotreach);
    glVertex2f(a[0] + dotreach, a[1] - dotreach);
    glVertex2f(a[0] + dotreach, a[1] + dotreach);
    glVertex2f(a[0] - dotreach, a[1] + dotreach);
    glEnd();
  }
  glEnable(GL_TEXTURE_2D);
  for (int i = 0; i < count; i++) {
    const float *b = labels[i].box;
    drawimage(-1, b[0], b[1], b[2] - b[0], b[3] - b[1], 0, 0, 0, 0, 0.75f);
    printtext(labels[i].mark, (b[0] + b[2]) / 2, (b[1] + b[3]) / 2, marksize, text_centre | text_middle, 1, 1, 0.4f, 1);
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
}

int writecitymappicture(const char *path, citymaplabel *labels, int count) {
  citymaplayout layout;
  const int placed = layoutcitymappicture(labels, count, &layout);
  drawcitymappicture(labels, count, layout);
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
  return placed;
}

}  // namespace qv
