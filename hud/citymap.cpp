// The city map of the info page: the map texture drawn at the round start, the
// corporations' bases, the road names and the viewer's marker.
#include <epoxy/gl.h>

#include <cmath>

#include "frame/camera.h"
#include "device/assetnumbers.h"
#include "device/draw2d.h"
#include "device/text.h"
#include "frame/inputstate.h"
#include "gameplay/players.h"
#include "hud/playerhud.h"
#include "physics/bodies.h"
#include "world/city.h"
#include "world/cityrecords.h"

namespace qv {

static constexpr int key_h = 11;
// The viewer's marker: a disc of 4 map units.
static constexpr float markerradius = 4;

void citymappoint(float x, float z, float out[2]) {
  // A world point becomes map units at a quarter scale, with world (128, 128) as the map's origin.
  // World x 528 gives map x 100.
  out[0] = (x - 128) / 4;
  out[1] = (z - 128) / 4;
}

static float clampto(float v, float low, float high) { return v < low ? low : v > high ? high : v; }

citymapview citymapviewat(float x, float z, int closer) {
  citymapview v;
  // The closer view halves the scale, so the half-width shown is 64 map units instead of 128.
  v.scale = closer ? 0.125f : 0.25f;
  v.extent = 512 * v.scale;
  citymappoint(x, z, v.centre);
  // The centre is clamped so that the view stays on the 320 × 256 map. At extent 128, x stays in
  // [128, 192] and y is held at 128.
  v.centre[0] = clampto(v.centre[0], v.extent, 320 - v.extent);
  v.centre[1] = clampto(v.centre[1], v.extent, 256 - v.extent);
  return v;
}

int citymaproadlabel(int r, float point[2], int *vertical) {
  if (r < 0 || r >= numofroads || r >= maxroads) return 0;
  const road &rd = roads[r];
  const int count = numofintersections < maxintersections ? numofintersections : maxintersections;
  if (rd.from < 0 || rd.from >= count || rd.to < 0 || rd.to >= count) return 0;
  const intersection &a = intersections[rd.from], &b = intersections[rd.to];
  // The label sits at the middle of the road's two intersections. Their coordinates are scaled by
  // 4 before citymappoint divides by 4 again.
  citymappoint(float(a.x + b.x) * 0.5f * 4, float(a.z + b.z) * 0.5f * 4, point);
  *vertical = a.x == b.x;
  return 1;
}

void citymapnames(citymapnamerecord &out) {
  out.count = 0;
  for (int r = 0; r < numofroads && r < maxroads && out.count < maxcitymapnames; r++) {
    float p[2];
    int vertical = 0;
    if (!citymaproadlabel(r, p, &vertical)) continue;
    const float along = textwidth(roads[r].name, citymapstreetnamesize) / 2, across = citymapstreetnamesize / 2;
    float *box = out.boxes[out.count];
    // A road whose ends share x is vertical, so the label box's long side lies along y.
    box[0] = p[0] - (vertical ? across : along);
    box[1] = p[1] - (vertical ? along : across);
    box[2] = p[0] + (vertical ? across : along);
    box[3] = p[1] + (vertical ? along : across);
    out.roads[out.count++] = r;
  }
}

int segmentmeetsbox(const float *a, const float *b, const float *box, float room) {
  // Clips the segment's parameter range to the box, grown by room, one axis at a time. It returns
  // 0 as soon as the range is empty or a segment parallel to an axis lies outside that axis's
  // band.
  float t0 = 0, t1 = 1;
  for (int k = 0; k < 2; k++) {
    const float d = b[k] - a[k], lo = box[k] - room, hi = box[k + 2] + room;
    if (d == 0) {
      if (a[k] < lo || a[k] > hi) return 0;
      continue;
    }
    float ta = (lo - a[k]) / d, tb = (hi - a[k]) / d;
    if (ta > tb) {
      const float t = ta;
      ta = tb;
      tb = t;
    }
    t0 = ta > t0 ? ta : t0;
    t1 = tb < t1 ? tb : t1;
    if (t0 > t1) return 0;
  }
  return 1;
}

int citymapring(const float centre[2], float radius, const citymapnamerecord &names, float out[64][4]) {
  int count = 0;
  for (int k = 0; k < 64; k++) {
    float *s = out[count];
    // Each of the 64 pieces is written at out[count], so a piece that meets a name box is
    // overwritten by the next one and the kept pieces stay packed.
    circlesegment(centre[0], centre[1], radius, k, s);
    int clear = 1;
    for (int n = 0; n < names.count && n < maxcitymapnames && clear; n++)
      clear = !segmentmeetsbox(s, s + 2, names.boxes[n], citymapnamegap);
    count += clear;
  }
  return count;
}

void citymapbasepoint(int c, float out[2]) {
  // An out-of-range corporation falls back to corporation 0.
  const corporation &co = corporations[c >= 0 && c < maxcorporations ? c : 0];
  citymappoint((co.baseboxmin[0] + co.baseboxmax[0]) / 2, (co.baseboxmin[2] + co.baseboxmax[2]) / 2, out);
}

void citymapmembers() {
  // The first eight counts are zeroed, but only players on teams 0 to 4 are counted.
  for (int c = 0; c < 8 && c < maxcorporations; c++) corporations[c].membercount = 0;
  for (const player &pl : players)
    if (pl.active && pl.team >= 0 && pl.team <= 4 && pl.team < maxcorporations) corporations[pl.team].membercount++;
}

void drawcitymap(int h) {
  const int valid = h >= 0 && h < maxhumans && humans[h].active;
  // With no living body, the view follows the camera and no marker is drawn.
  const float *at = valid ? humans[h].position : camera.position;
  const citymapview view = citymapviewat(at[0], at[2], keystate[key_h]);

  setortho(0, 0, 512, 512, view.extent, view.extent, 512);
  glEnable(GL_SCISSOR_TEST);
  // Map y grows downward on the screen.
  const float position[3] = {view.centre[0], view.centre[1], 0};
  // The second and third rows flip y and z, so map y grows downward.
  const float rows[9] = {1, 0, 0, 0, -1, 0, 0, 0, -1};
  setcamera(position, rows);

  citymapmembers();
  drawimage(citymaptexture, 0, 0, 512, 512, 0, 1, 1, 1, 0.5f);

  // The rings leave the street names whole: where one would cross a name it is left out.
  static citymapnamerecord names;
  citymapnames(names);
  glLineWidth(2);
  for (int c = 0; c < 5 && c < maxcorporations; c++) {
    float p[2], ring[64][4];
    citymapbasepoint(c, p);
    const float *colour = teamcolour[c];
    // The outer ring is drawn for every base, and the inner ring only for corporations with
    // members. Both reuse the same ring buffer.
    drawsegments(ring, citymapring(p, citymapouterring, names, ring), colour[0], colour[1], colour[2], 1);
    if (corporations[c].membercount > 0)
      drawsegments(ring, citymapring(p, citymapinnerring, names, ring), colour[0], colour[1], colour[2], 1);
  }
  glLineWidth(1);
  for (int n = 0; n < names.count; n++) {
    const int r = names.roads[n];
    float p[2];
    int vertical = 0;
    // The label point is computed again for each name, since names keeps only the road and its
    // box.
    if (!citymaproadlabel(r, p, &vertical)) continue;
    printtext(roads[r].name, p[0], p[1], citymapstreetnamesize,
              text_centre | text_middle | text_raw | (vertical ? text_vertical : 0), 1, 1, 1, 1);
  }
  if (valid) {
    float p[2];
    citymappoint(humans[h].position[0], humans[h].position[2], p);
    drawdisc(p[0], p[1], markerradius, 1, 1, 1, 0.75f, humans[h].yaw);
  }

  glDisable(GL_SCISSOR_TEST);
  begin2d();
  printtext("Press C to toggle info", 512, 0, 20, text_centre, 1, 1, 1, 1);
}

}  // namespace qv
