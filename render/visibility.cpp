// Which chunks of the city get interior detail and which structure faces are drawn: the
// view-ray march through the cell grid, the interiors built for the bands it reached
// (within a per-frame budget, nearest first), the far-to-near visible list, and the
// per-material structure batches with their drawing.
#include <epoxy/gl.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>

#include "frame/camera.h"
#include "device/draw2d.h"
#include "device/textures.h"
#include "device/window.h"
#include "frame/frame.h"
#include "frame/logs.h"
#include "render/chunks.h"
#include "render/frame.h"
#include "render/programs.h"
#include "render/renderlocal.h"
#include "render/scene.h"
#include "render/skylight.h"
#include "render/targets.h"
#include "world/world.h"

namespace qv {

visiblechunklistrecord visiblechunklist;
float frameworldposition[3];
int interiorbudget = interiorbuildsperframe;

static void chunkcentre(float *out, const chunk &ch) {
  const world &w = worlds[0];
  const int at[3] = {ch.x, ch.y, ch.z};
  for (int a = 0; a < 3; a++) out[a] = w.origin[a] + (float(at[a]) * 8 + 4) * w.cellsize;
}

// Marks the origin of a multi-cell object when the value is one of its parts.
static void markorigin(int x, int y, int z, int value) {
  if (cellkind(value) != int(objectpartcell)) return;
  const uint32_t u = uint32_t(value);
  const int dx = int(u & 0xFF), dz = int((u >> 8) & 0xFF), dy = int((u >> 16) & 0xFF);
  markchunkvisible(0, x - dx, y - dy, z - dz);
}

// The march goes at most 48 steps of 0.7 x 255 / 256 cells (about 34 cells) from the
// camera. A camera more than marchreach cells outside the grid (so farther than the march
// goes), or one whose position or rows are not numbers, marks nothing; for every other
// camera the march's cell numbers (in 1/256 cells) stay far inside the int range.
static const float marchreach = 64;  // cells

static bool marchstart(int *start, const world &w) {
  const float inv = 1.0f / w.cellsize;
  for (int a = 0; a < 3; a++) {
    const float cells = (camera.position[a] - w.origin[a]) * inv;
    if (!(cells >= -marchreach && cells <= 64.0f * float(w.size[a]) + marchreach)) return false;
    start[a] = int(floorf(cells * 256));
  }
  for (float r : camera.rows)
    if (!(std::fabs(r) <= 2)) return false;
  return true;
}

// The march's rays stand 1/48 of a tangent apart across and up, 96 across and 60 up (a
// tangent of 1 to either side and 0.625 up and down: a zoom of 1 in a 16:10 window); a
// frame whose frustum opens wider (a window taller than that, a zoom above 1) gets more of
// them, as far apart, out to its edges (up to a tangent of 4), so that no chunk at its
// sides goes unmarked.
static void marchspan(int *firstcolumn, int *endcolumn, int *firstrow, int *endrow) {
  float across, updown;
  perspectivetangents(camera.fov > 0 ? camera.fov : 1, &across, &updown);
  const int halfcolumns = std::max(48, int(std::ceil(std::min(across, 4.0f) * 48)));
  const int halfrows = std::max(30, int(std::ceil(std::min(updown, 4.0f) * 48)));
  *firstcolumn = 48 - halfcolumns;
  *endcolumn = 48 + halfcolumns;
  *firstrow = 30 - halfrows;
  *endrow = 30 + halfrows;
}

void raycast() {
  readtimestamp(&profiletimers[raycasttimer].start);
  const world &w = worlds[0];
  int start[3];
  if (w.active && w.cellsize > 0 && marchstart(start, w)) {
    // The first steps of neighbouring rays visit the same cells near the camera: their
    // neighbours, marked once, need no second mark.
    int nearmarked[4][3];
    for (auto &cell : nearmarked) cell[0] = cell[1] = cell[2] = INT_MIN;
    int firstcolumn, endcolumn, firstrow, endrow;
    marchspan(&firstcolumn, &endcolumn, &firstrow, &endrow);
    for (int c = firstcolumn; c < endcolumn; c++) {
      for (int r = firstrow; r < endrow; r++) {
        float local[3] = {float(c - 48) / 96, float(r - 30) / 96, -0.5f};
        normalize(local, local);
        int step[3];
        const float length = 0.7f * float(248 + (c & 7));
        for (int a = 0; a < 3; a++)
          step[a] = int((local[0] * camera.rows[a] + local[1] * camera.rows[3 + a] + local[2] * camera.rows[6 + a]) *
                        length);
        int p[3] = {start[0], start[1], start[2]};
        // The chunk is looked up again only when the ray enters another one.
        int chunkat[3] = {INT_MIN, INT_MIN, INT_MIN}, ch = -1;
        for (int s = 0; s < 48; s++) {
          const int x = p[0] >> 8, y = p[1] >> 8, z = p[2] >> 8;
          if ((x >> 3) != chunkat[0] || (y >> 3) != chunkat[1] || (z >> 3) != chunkat[2]) {
            chunkat[0] = x >> 3, chunkat[1] = y >> 3, chunkat[2] = z >> 3;
            ch = findcellchunk(0, x, y, z);
          }
          int structure = 0, objectvalue = 0;
          if (ch >= 0 && chunks[ch].used && chunks[ch].layers) {
            chunk &k = chunks[ch];
            k.visible = 1;
            if (s < 16) {
              k.bandvisible[cellband(y)] = 1;
            } else {
              for (int b = 0; b < numbands; b++) k.bandvisible[b] = 1;
            }
            structure = k.layers->structurelayer[cellindex(x, y, z)];
            objectvalue = k.layers->objectlayer[cellindex(x, y, z)];
          }
          if (s < 4 && (x != nearmarked[s][0] || y != nearmarked[s][1] || z != nearmarked[s][2])) {
            nearmarked[s][0] = x, nearmarked[s][1] = y, nearmarked[s][2] = z;
            if (s < 2)
              for (int up = 1; up <= 3; up++) markchunkvisible(0, x, y + up, z);
            markchunkvisible(0, x - 8, y, z);
            markchunkvisible(0, x + 8, y, z);
            markchunkvisible(0, x, y, z - 8);
            markchunkvisible(0, x, y, z + 8);
          }
          markorigin(x, y, z, structure);
          if (objectvalue == 0 && cellkind(structure) == int(structurecell)) break;
          markorigin(x, y, z, objectvalue);
          for (int a = 0; a < 3; a++) p[a] += step[a];
        }
      }
    }
  }
  stopstage(raycasttimer);
}

static bool bandbuilt(int c, int b) {
  const int slot = chunks[c].band[b];
  return slot >= 0 && slot < maxinteriormodels && interiormodels[slot].owner == c && interiormodels[slot].band == b;
}

void collectchunks(int conetest) {
  clearmaterialbatches();
  visiblechunklist.count = 0;
  framecount.droppeddraws = 0;
  framecount.interiorsbuilt = 0;
  framecount.interiorsdeferred = 0;
  for (int c = 0; c < maxchunks; c++) {
    chunk &ch = chunks[c];
    if (!ch.used) continue;
    ch.visible = 0;
    for (int b = 0; b < numbands; b++) ch.bandvisible[b] = 0;
    if (ch.world != 0) continue;
    float centre[3];
    chunkcentre(centre, ch);
    if (distance(centre, camera.position) < 32) ch.visible = 1;
  }
  raycast();

  // Bands that need a build, nearest first, within the frame's budget.
  struct want {
    float distance;
    int chunk, band;
  };
  static want wants[maxchunks * numbands];
  int numwants = 0;
  for (int c = 0; c < maxchunks; c++) {
    const chunk &ch = chunks[c];
    if (!ch.used || !ch.visible || ch.world != 0) continue;
    float centre[3];
    chunkcentre(centre, ch);
    const float d = distance(centre, camera.position);
    for (int b = 0; b < numbands; b++)
      if (ch.bandvisible[b] && ch.band[b] == -1) wants[numwants++] = {d, c, b};
  }
  std::stable_sort(wants, wants + numwants, [](const want &a, const want &b) { return a.distance < b.distance; });
  for (int i = 0; i < numwants; i++) {
    if (interiorbudget >= 0 && framecount.interiorsbuilt >= interiorbudget) {
      framecount.interiorsdeferred = numwants - i;
      break;
    }
    buildinterior(wants[i].chunk, wants[i].band);
    framecount.interiorsbuilt++;
  }

  for (int c = 0; c < maxchunks; c++) {
    const chunk &ch = chunks[c];
    if (!ch.used || !ch.visible || ch.world != 0) continue;
    bool any = false;
    for (int b = 0; b < numbands; b++) any = any || (ch.bandvisible[b] && bandbuilt(c, b));
    if (!any) continue;
    float centre[3];
    chunkcentre(centre, ch);
    visiblechunklist.distances[visiblechunklist.count] = distance(centre, camera.position);
    visiblechunklist.chunks[visiblechunklist.count++] = c;
  }

  int draws = 0;
  for (int c = 0; c < maxchunks; c++) {
    const chunk &ch = chunks[c];
    if (!ch.used || ch.world != 0) continue;
    if (conetest && !ch.visible) {
      const world &w = worlds[0];
      float lo[3], hi[3];
      const int at[3] = {ch.x, ch.y, ch.z};
      for (int a = 0; a < 3; a++) {
        lo[a] = w.origin[a] + float(at[a]) * 8 * w.cellsize;
        hi[a] = w.origin[a] + float(at[a] + 1) * 8 * w.cellsize;
      }
      if (!boxinview(lo, hi)) continue;
    }
    draws += gatherchunkbatches(c);
  }
  framecount.batchdraws = draws;

  // Far to near.
  sortcount = visiblechunklist.count;
  for (int i = 0; i < sortcount; i++) {
    const float key = 16777216.0f - visiblechunklist.distances[i] * 256;
    sortkeys[i] = depthsortkey(key);
  }
  radixsort();
  int sorted[maxchunks];
  float sorteddistances[maxchunks];
  for (int i = 0; i < sortcount; i++) {
    sorted[i] = visiblechunklist.chunks[sortorder[i]];
    sorteddistances[i] = visiblechunklist.distances[sortorder[i]];
  }
  memcpy(visiblechunklist.chunks, sorted, sizeof(int) * size_t(sortcount));
  memcpy(visiblechunklist.distances, sorteddistances, sizeof(float) * size_t(sortcount));
  framecount.visiblechunks = visiblechunklist.count;
}

void setsectoruniforms(int program) {
  int at = programuniform(program, "viewposition");
  if (at >= 0) glUniform3fvARB(at, 1, camera.position);
  at = programuniform(program, "worldposition");
  if (at >= 0) glUniform3fvARB(at, 1, frameworldposition);
  at = programuniform(program, "lightdirection");
  if (at >= 0) glUniform3fvARB(at, 1, sunvector);
}

void rendersectors(int mode) {
  if (!hasglcontext) return;
  readtimestamp(&profiletimers[rendersectorstimer].start);
  const GLsizei stride = GLsizei(sizeof(sectorvertex));
  const char *base = nullptr;
  const int vbo = buffermade(buffers[sectorbuffer].vertices);
  if (vbo)
    glBindBuffer(GL_ARRAY_BUFFER, buffers[sectorbuffer].vertices);
  else
    base = reinterpret_cast<const char *>(sectorvertices);
  glEnableClientState(GL_VERTEX_ARRAY);
  glVertexPointer(3, GL_FLOAT, stride, base);
  if (mode == 0) {
    glEnableClientState(GL_NORMAL_ARRAY);
    glNormalPointer(GL_FLOAT, stride, base + 12);
  }
  if (mode != 1) {
    glClientActiveTexture(GL_TEXTURE0);
    glEnableClientState(GL_TEXTURE_COORD_ARRAY);
    glTexCoordPointer(3, GL_FLOAT, stride, base + 36);
    glEnableClientState(GL_COLOR_ARRAY);
    glColorPointer(3, GL_FLOAT, stride, base + 48);
  }
  if (mode == 0) {
    const float sun[4] = {sunvector[0], sunvector[1], sunvector[2], 0};
    glLightfv(GL_LIGHT0, GL_POSITION, sun);
  }
  static const GLvoid *firsts[maxmaterialdraws];
  static GLsizei counts[maxmaterialdraws];
  static int slotstarts[maxmaterialdraws], runends[maxmaterialdraws];
  const int elements = vbo && buffermade(buffers[sectorbuffer].indices);
  if (elements) glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, buffers[sectorbuffer].indices);
  for (int m = 0; m < 64 && m < maxmaterials; m++) {
    const materialbatch &batch = materialbatches[m];
    if (batch.count <= 0) continue;
    const int slot = materials[m].texture >= 0 && materials[m].texture < maxtextures ? materials[m].texture : 0;
    if (mode == 0) {
      const int program = m == facadematerial ? program_sectorwindow : program_sector;
      useprogram(program);
      setsectoruniforms(program);
      glActiveTexture(GL_TEXTURE1);
      glEnable(GL_TEXTURE_2D);
      glBindTexture(GL_TEXTURE_2D, textures[rendertextureslot(target_lightbuffer)].glname);
      glActiveTexture(GL_TEXTURE0);
    }
    if (mode != 1) {
      glEnable(GL_TEXTURE_2D);
      glBindTexture(GL_TEXTURE_2D, textures[slot].glname);
    }
    // Draws of consecutive slots join into one (a slot's unused entries are degenerate).
    int draws = 0;
    for (int i = 0; i < batch.count; i++) {
      const int first = batch.firstindices[i];
      if (draws > 0 && first == runends[draws - 1]) {
        counts[draws - 1] = GLsizei(3 * (first - slotstarts[draws - 1]) + batch.indexcounts[i]);
        runends[draws - 1] = first + 16;
        continue;
      }
      firsts[draws] = elements ? reinterpret_cast<const GLvoid *>(intptr_t(first) * intptr_t(sizeof sectorindices[0]))
                               : static_cast<const GLvoid *>(sectorindices[first]);
      counts[draws] = GLsizei(batch.indexcounts[i]);
      slotstarts[draws] = first;
      runends[draws] = first + 16;
      draws++;
    }
    framecount.drawcalls += draws;
    for (int i = 0; i < draws; i++) framecount.structuretriangles += counts[i] / 3;
    if (hasmultidrawarrays) {
      glMultiDrawElements(GL_TRIANGLES, counts, GL_UNSIGNED_INT, firsts, draws);
    } else {
      for (int i = 0; i < draws; i++) glDrawElements(GL_TRIANGLES, counts[i], GL_UNSIGNED_INT, firsts[i]);
    }
    if (mode == 0) {
      glActiveTexture(GL_TEXTURE1);
      glDisable(GL_TEXTURE_2D);
      glActiveTexture(GL_TEXTURE0);
    }
  }
  if (vbo) glBindBuffer(GL_ARRAY_BUFFER, 0);
  if (elements) glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
  glDisableClientState(GL_COLOR_ARRAY);
  glDisableClientState(GL_TEXTURE_COORD_ARRAY);
  glDisableClientState(GL_NORMAL_ARRAY);
  glDisableClientState(GL_VERTEX_ARRAY);
  if (mode == 0) useprogram(-1);
  stopstage(rendersectorstimer);
}

}  // namespace qv
