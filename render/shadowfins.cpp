// Shadow fins of the city structure, and the fin pattern every fin builder uses.
#include "render/shadowfins.h"

#include <epoxy/gl.h>

#include <cstdlib>
#include <cstring>

#include "frame/debugrecords.h"
#include "device/window.h"
#include "frame/frame.h"
#include "frame/logs.h"
#include "render/chunks.h"
#include "render/frame.h"
#include "render/programs.h"
#include "render/renderlocal.h"
#include "render/scene.h"
#include "render/skylight.h"

namespace qv {

// Builds the shadow-volume vertices of the city's structure and draws them into the stencil. The
// builders turn each triangle into fins (quads along edges whose neighbour's normal differs, and a
// front and a back cap) in the shared scratch array `finscratch`, with each vertex's extrusion
// length stored in its t0[3]. buildsectorshadow fills the scratch array once, chunk by chunk,
// records each chunk's run in `sectorfinranges` and uploads the result to the sector shadow
// buffer. rendersectorshadow then picks the runs whose swept chunk box meets the frustum, or every
// fin with frameplain, and draws them with the shadow projection program.
finscratchrecord finscratch;
int64_t finvertexlimit = maxfinvertices;
int sectorshadowbuilt;
int64_t sectorfincount;
sectorfinrange sectorfinranges[maxsectorfinranges];
int numofsectorfinranges = 0;
int64_t sectorfinsdrawn = 0;

void clearfinscratch() {
  finscratch.count = 0;
  finscratch.full = 0;
}

// Grows the array by doubling from 65536 vertices up to the smaller of finvertexlimit and
// maxfinvertices. Going over that limit, or a failed realloc, sets `full` and leaves the array as
// it was, so callers stop before writing anything.
static int reservefins(int64_t more) {
  finscratchrecord &s = finscratch;
  const int64_t limit = finvertexlimit < maxfinvertices ? finvertexlimit : maxfinvertices;
  if (s.count + more > limit) {
    s.full = 1;
    return 0;
  }
  if (s.count + more <= s.capacity) return 1;
  int64_t capacity = s.capacity ? s.capacity : 65536;
  while (capacity < s.count + more) capacity *= 2;
  if (capacity > limit) capacity = limit;
  shadowfin *grown = static_cast<shadowfin *>(realloc(s.fins, size_t(capacity) * sizeof(shadowfin)));
  if (!grown) {
    s.full = 1;
    return 0;
  }
  s.fins = grown;
  s.capacity = capacity;
  return 1;
}

static void putfin(const float *p, const float *t0, float w, const float *t1) {
  shadowfin &f = finscratch.fins[finscratch.count++];
  memcpy(f.position, p, sizeof f.position);
  memcpy(f.t0, t0, sizeof(float) * 3);
  f.t0[3] = w;
  memcpy(f.t1, t1, sizeof f.t1);
}

// The fin pattern with each corner's own extrusion value.
static int appendfins(const float *const p[3], const float *normal, const float neighbournormals[3][3],
                      const float length[3]) {
  // 24 is the most one triangle can need: six vertices for each of its three edges and six for its
  // two caps. The reserve is made up front, so a triangle is written either whole or not at all.
  if (!reservefins(24)) return 0;
  for (int e = 0; e < 3; e++) {
    const float *m = neighbournormals[e];
    // An edge whose neighbour lies in the same plane can never be a silhouette, so its fin is left
    // out.
    if (m[0] == normal[0] && m[1] == normal[1] && m[2] == normal[2]) continue;
    const int a = e, b = (e + 1) % 3;
    putfin(p[b], m, 0, normal);
    putfin(p[a], m, 0, normal);
    putfin(p[a], m, length[a], normal);
    putfin(p[b], m, 0, normal);
    putfin(p[a], m, length[a], normal);
    putfin(p[b], m, length[b], normal);
  }
  // The caps carry a zero neighbour normal, so extrudefin's first test always passes for them and
  // only the triangle's own facing decides. The back cap's winding is reversed.
  static const float zero[3] = {0, 0, 0};
  putfin(p[0], zero, 0, normal);
  putfin(p[1], zero, 0, normal);
  putfin(p[2], zero, 0, normal);
  putfin(p[0], zero, length[0], normal);
  putfin(p[2], zero, length[2], normal);
  putfin(p[1], zero, length[1], normal);
  return 1;
}

int appendtrianglefins(const float *p0, const float *p1, const float *p2, const float *normal,
                       const float neighbournormals[3][3], float length) {
  const float *p[3] = {p0, p1, p2};
  const float lengths[3] = {length, length, length};
  return appendfins(p, normal, neighbournormals, lengths);
}

int appendtrianglefinstofloor(const float *p0, const float *p1, const float *p2, const float *normal,
                              const float neighbournormals[3][3], float floor) {
  const float *p[3] = {p0, p1, p2};
  float lengths[3];
  // The lengths are negative, so the extrusion runs against the light. For example, with a corner
  // at y = 10, a floor at 0, and extrudefin's scale equal to 1 / light.y, the length is -10 and
  // out.y = 10 + light.y * (-10 / light.y) = 0, the floor. A corner at or below the floor stays
  // where it is.
  for (int k = 0; k < 3; k++) lengths[k] = p[k][1] > floor ? floor - p[k][1] : 0.0f;
  return appendfins(p, normal, neighbournormals, lengths);
}

void extrudefin(float *out, const shadowfin &fin, const float *light, float scale) {
  // A vertex is kept only where the neighbour faces the light and the triangle faces away from it,
  // which means a silhouette edge, or for a cap just the facing. In any other case it collapses to
  // the origin, so its triangle covers no pixel.
  if (dot3(fin.t0, light) < 0 || dot3(fin.t1, light) >= 0) {
    out[0] = out[1] = out[2] = 0;
    return;
  }
  for (int i = 0; i < 3; i++) out[i] = fin.position[i] + light[i] * (fin.t0[3] * scale);
}

int64_t buildsectorfins() {
  clearfinscratch();
  numofsectorfinranges = 0;
  for (int c = 0; c < maxchunks && !finscratch.full; c++) {
    const chunk &ch = chunks[c];
    if (!ch.used) continue;
    const chunkmesh &m = ch.mesh;
    // Every volume ends on the world's floor: nothing of the city lies lower, and the
    // volume below the street only costs stencil fragments behind it.
    const float floor = worlds[ch.world].origin[1];
    const int64_t first = finscratch.count;
    for (int t = 0; t < m.trianglecount; t++) {
      const sectortriangle &s = m.triangles[t];
      // A triangle facing straight up has t1·light = light.y, so every vertex it made would
      // collapse for any light with y >= 0.
      if (s.normal[1] >= 1 || (s.flags & structurecastsnoshadow)) continue;
      if (!appendtrianglefinstofloor(m.vertices[s.corners[0]].position, m.vertices[s.corners[1]].position,
                                     m.vertices[s.corners[2]].position, s.normal, s.neighbournormals, floor)) {
        renderlog("the city's shadow fins fill %lld vertices; the rest of chunk %d onward casts no shadow",
                  static_cast<long long>(finscratch.count), c);
        // This break stops the current chunk. The `full` test in the outer loop then stops every
        // chunk after it, while the part already written is still recorded as a range below.
        break;
      }
    }
    if (finscratch.count > first && numofsectorfinranges < maxsectorfinranges)
      sectorfinranges[numofsectorfinranges++] = {c, int(first), int(finscratch.count - first)};
  }
  return finscratch.count;
}

void buildsectorshadow() {
  // The fins are built only once; later calls return straight away until sectorshadowbuilt is
  // cleared.
  if (sectorshadowbuilt) return;
  // The meshes the world asked for must exist before their fins are taken.
  buildstalechunks();
  nametimer(buildsectorshadowtimer, "buildsectorshadow");
  readtimestamp(&profiletimers[buildsectorshadowtimer].start);
  int64_t count = buildsectorfins();
  sectorfincount = count;
  renderuploads.sectorfinvertices += count;
  if (hasglcontext && hasvbo) {
    glBindBuffer(GL_ARRAY_BUFFER, buffers[sectorshadowbuffer].vertices);
    glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(count) * GLsizeiptr(sizeof(shadowfin)), finscratch.fins,
                 GL_STATIC_DRAW);
    glBindBuffer(GL_ARRAY_BUFFER, 0);
  }
  sectorshadowbuilt = 1;
  stoptimer(buildsectorshadowtimer);
}

int selectsectorfins(int *firsts, int *counts, int max) {
  // The fins of a chunk whose top lies h above the world's floor end on the floor, pushed
  // along the sun by at most h / sun.y (not at all with the sun at the horizon).
  float along[3] = {0, 0, 0};
  if (sunvector[1] > 0.0625f)
    for (int a = 0; a < 3; a++) along[a] = sunvector[a] / sunvector[1];
  int runs = 0;
  for (int r = 0; r < numofsectorfinranges; r++) {
    const sectorfinrange &range = sectorfinranges[r];
    if (range.chunk < 0 || range.chunk >= maxchunks || range.count <= 0) continue;
    const chunk &ch = chunks[range.chunk];
    const world &w = worlds[ch.world];
    // top is the chunk's upper face above the world's origin. For example, cellsize 1 and ch.y = 2
    // give side 8 and top 24. With the sun at (0.6, 0.8, 0), along is (0.75, 1, 0) and the sweep
    // is (-18, -24, 0), so the swept box reaches down to the floor.
    const float side = 8 * w.cellsize, top = float(ch.y + 1) * side;
    float lo[3], hi[3], sweep[3];
    const int coordinate[3] = {ch.x, ch.y, ch.z};
    for (int a = 0; a < 3; a++) {
      lo[a] = w.origin[a] + float(coordinate[a]) * side;
      hi[a] = lo[a] + side;
      sweep[a] = -along[a] * top;
    }
    if (!frameplain && !sweptboxinfrustum(lo, hi, sweep)) continue;
    // Ranges are written in chunk order with first indices that follow on, so two visible chunks
    // that are next to each other in the buffer join into one draw.
    if (runs > 0 && firsts[runs - 1] + counts[runs - 1] == range.first) {
      counts[runs - 1] += range.count;
    } else if (runs < max) {
      firsts[runs] = range.first;
      counts[runs] = range.count;
      runs++;
    }
  }
  return runs;
}

void rendersectorshadow() {
  sectorfinsdrawn = 0;
  if (!hasglcontext || !buffermade(buffers[sectorshadowbuffer].vertices)) return;
  readtimestamp(&profiletimers[rendersectorshadowtimer].start);
  useprogram(program_shadowproject);
  int at = programuniform(program_shadowproject, "lightdirection");
  if (at >= 0) glUniform3fvARB(at, 1, sunvector);
  at = programuniform(program_shadowproject, "shadowlength");
  // Below 0.0625 the scale is 0, so the fins are drawn without any extrusion.
  if (at >= 0) glUniform3fARB(at, sunvector[1] > 0.0625f ? 1.0f / sunvector[1] : 0.0f, 0, 0);
  glBindBuffer(GL_ARRAY_BUFFER, buffers[sectorshadowbuffer].vertices);
  glEnableClientState(GL_VERTEX_ARRAY);
  // The vertex layout is the position at byte offset 0, t0 with its length at offset 12 as four
  // floats, and t1 at offset 28.
  glVertexPointer(3, GL_FLOAT, sizeof(shadowfin), nullptr);
  glClientActiveTexture(GL_TEXTURE0);
  glEnableClientState(GL_TEXTURE_COORD_ARRAY);
  glTexCoordPointer(4, GL_FLOAT, sizeof(shadowfin), reinterpret_cast<const void *>(12));
  glClientActiveTexture(GL_TEXTURE1);
  glEnableClientState(GL_TEXTURE_COORD_ARRAY);
  glTexCoordPointer(3, GL_FLOAT, sizeof(shadowfin), reinterpret_cast<const void *>(28));
  // These arrays are static, so the two arrays of maxsectorfinranges entries do not sit on the
  // stack.
  static int firsts[maxsectorfinranges];
  static GLsizei counts[maxsectorfinranges];
  int runs = 0;
  if (frameplain && sectorfincount > 0) {
    firsts[0] = 0;
    counts[0] = GLsizei(sectorfincount);
    runs = 1;
  } else if (sectorfincount > 0) {
    runs = selectsectorfins(firsts, counts, maxsectorfinranges);
  }
  for (int r = 0; r < runs; r++) sectorfinsdrawn += counts[r];
  if (runs > 0 && hasmultidrawarrays)
    glMultiDrawArrays(GL_TRIANGLES, firsts, counts, runs);
  else
    for (int r = 0; r < runs; r++) glDrawArrays(GL_TRIANGLES, firsts[r], counts[r]);
  // Texture unit 1 is still the active client unit at this point, so its array is disabled first,
  // and unit 0 is made active again before its array is disabled.
  glDisableClientState(GL_TEXTURE_COORD_ARRAY);
  glClientActiveTexture(GL_TEXTURE0);
  glDisableClientState(GL_TEXTURE_COORD_ARRAY);
  glDisableClientState(GL_VERTEX_ARRAY);
  glBindBuffer(GL_ARRAY_BUFFER, 0);
  useprogram(program_shadow);
  debugvalue("shadowverts", int(sectorfincount));
  stopstage(rendersectorshadowtimer);
}

}  // namespace qv
