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
// The viewer's marker: a disc of 4 map units whose point reaches 1.75 times as far.
static constexpr float markerradius = 4;
static constexpr float markerreach = 1.75f;

void citymappoint(float x, float z, float out[2]) {
  out[0] = (x - 128) / 4;
  out[1] = (z - 128) / 4;
}

static float clampto(float v, float low, float high) { return v < low ? low : v > high ? high : v; }

citymapview citymapviewat(float x, float z, int closer) {
  citymapview v;
  v.scale = closer ? 0.125f : 0.25f;
  v.extent = 512 * v.scale;
  citymappoint(x, z, v.centre);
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
  citymappoint(float(a.x + b.x) * 0.5f * 4, float(a.z + b.z) * 0.5f * 4, point);
  *vertical = a.x == b.x;
  return 1;
}

void citymapmembers() {
  for (int c = 0; c < 8 && c < maxcorporations; c++) corporations[c].membercount = 0;
  for (const player &pl : players)
    if (pl.active && pl.team >= 0 && pl.team <= 4 && pl.team < maxcorporations) corporations[pl.team].membercount++;
}

// The screen units per map unit of a view: its 512 x 512 square shows twice its extent.
static float screenperunit(const citymapview &view) { return 256 / view.extent; }

int citymapmarker(int h, float point[2], float *radius) {
  if (h < 0 || h >= maxhumans || !humans[h].active) return 0;
  const float *at = humans[h].position;
  const citymapview view = citymapviewat(at[0], at[2], keystate[key_h]);
  float p[2];
  citymappoint(at[0], at[2], p);
  const float s = screenperunit(view);
  point[0] = 256 + (p[0] - view.centre[0]) * s;
  point[1] = 256 + (p[1] - view.centre[1]) * s;
  *radius = markerradius * markerreach * s;
  return 1;
}

void drawcitymap(int h) {
  const int valid = h >= 0 && h < maxhumans && humans[h].active;
  const float *at = valid ? humans[h].position : camera.position;
  const citymapview view = citymapviewat(at[0], at[2], keystate[key_h]);

  setortho(0, 0, 512, 512, view.extent, view.extent, 512);
  glEnable(GL_SCISSOR_TEST);
  // Map y grows downward on the screen.
  const float position[3] = {view.centre[0], view.centre[1], 0};
  const float rows[9] = {1, 0, 0, 0, -1, 0, 0, 0, -1};
  setcamera(position, rows);

  citymapmembers();
  drawimage(citymaptexture, 0, 0, 512, 512, 0, 1, 1, 1, 0.5f);

  glLineWidth(2);
  for (int c = 0; c < 5 && c < maxcorporations; c++) {
    const corporation &co = corporations[c];
    float p[2];
    citymappoint((co.baseboxmin[0] + co.baseboxmax[0]) / 2, (co.baseboxmin[2] + co.baseboxmax[2]) / 2, p);
    const float *colour = teamcolour[c];
    drawcircle(p[0], p[1], 16, colour[0], colour[1], colour[2], 1);
    if (co.membercount > 0) drawcircle(p[0], p[1], 12, colour[0], colour[1], colour[2], 1);
  }
  glLineWidth(1);
  for (int r = 0; r < numofroads && r < maxroads; r++) {
    float p[2];
    int vertical = 0;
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
