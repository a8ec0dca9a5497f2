// The terrain: 32 x 32 tiles of 65 x 65 heights, each drawn as four wedges whose level of
// detail follows the distance and whose edges meet finer neighbours without cracks; the
// normal map of the heights, the colour and the detail maps.
#include <epoxy/gl.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "frame/camera.h"
#include "device/assetnumbers.h"
#include "device/textures.h"
#include "device/window.h"
#include "frame/frame.h"
#include "frame/logs.h"
#include "render/frame.h"
#include "render/models.h"
#include "render/programs.h"
#include "render/renderlocal.h"
#include "render/scene.h"
#include "render/skylight.h"
#include "world/world.h"

namespace qv {

landscapetile landscapetilelist[landscapetiles * landscapetiles];
landscapewedge landscapewedges[7][7][4];
// The index lists on the graphics card (element buffers), 0 where there is none.
static GLuint wedgebuffers[7][7][4];

// ---------------------------------------------------------------------------
// Index lists.

// One ring of the base wedge (the +z side) between row a (half width a - 32, inner step
// ci) and row b (half width b - 32, outer step co), appended to out.
static void addring(std::vector<int32_t> &out, int a, int b, int ci, int co) {
  const int h = a - 32, H = b - 32;
  std::vector<int> inner, outer;
  for (int k = 32 - h; k <= 32 + h; k += ci) inner.push_back(k);
  if (inner.empty() || inner.back() != 32 + h) inner.push_back(32 + h);
  for (int k = 32 - H; k <= 32 + H; k += co) outer.push_back(k);
  if (outer.back() != 32 + H) outer.push_back(32 + H);
  auto tin = [&](size_t i) { return h > 0 ? float(inner[i] - (32 - h)) / float(2 * h) : 0.5f; };
  auto tout = [&](size_t j) { return float(outer[j] - (32 - H)) / float(2 * H); };
  size_t i = 0, j = 0;
  auto emit = [&](int r0, int k0, int r1, int k1, int r2, int k2) {
    // Clockwise seen from above: ((p2 - p0) x (p1 - p0)).y > 0 with x the column, z the row.
    const int cross = (k1 - k0) * (r2 - r0) - (k2 - k0) * (r1 - r0);
    if (cross == 0) return;
    if (cross < 0) {
      std::swap(r1, r2);
      std::swap(k1, k2);
    }
    out.push_back(r0 * 65 + k0);
    out.push_back(r1 * 65 + k1);
    out.push_back(r2 * 65 + k2);
  };
  while (i + 1 < inner.size() || j + 1 < outer.size()) {
    const bool advanceouter = j + 1 < outer.size() && (i + 1 >= inner.size() || tout(j + 1) <= tin(i + 1));
    if (advanceouter) {
      emit(a, inner[i], b, outer[j], b, outer[j + 1]);
      j++;
    } else {
      emit(a, inner[i], b, outer[j], a, inner[i + 1]);
      i++;
    }
  }
}

void buildlandscapeindices() {
  for (int L = 0; L < 7; L++) {
    for (int E = 0; E <= L; E++) {
      const int c = 1 << L, e = 1 << E;
      std::vector<int32_t> base;
      int a = 32;
      while (a + c < 64) {
        addring(base, a, a + c, c, c);
        a += c;
      }
      addring(base, a, 64, c, e);
      for (int s = 0; s < 4; s++) {
        landscapewedge &w = landscapewedges[L][E][s];
        free(w.indices);
        w.count = int(base.size() / 3);
        w.indices = static_cast<int32_t *>(malloc(base.size() * sizeof(int32_t)));
        if (!w.indices) {
          w.count = 0;
          continue;
        }
        for (size_t v = 0; v < base.size(); v++) {
          const int r = base[v] / 65, k = base[v] % 65;
          int row = r, col = k;
          if (s == 0) {
            row = 64 - r;
            col = 64 - k;
          } else if (s == 1) {
            row = 64 - k;
            col = r;
          } else if (s == 3) {
            row = k;
            col = 64 - r;
          }
          w.indices[v] = row * 65 + col;
        }
        if (hasglcontext && hasvbo) {
          if (!wedgebuffers[L][E][s]) glGenBuffers(1, &wedgebuffers[L][E][s]);
          glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, wedgebuffers[L][E][s]);
          glBufferData(GL_ELEMENT_ARRAY_BUFFER, GLsizeiptr(base.size() * sizeof(int32_t)), w.indices, GL_STATIC_DRAW);
          glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
        }
      }
    }
  }
}

// ---------------------------------------------------------------------------
// Tiles.

void buildlandscapepatch(int t) {
  if (t < 0 || t >= landscapetiles * landscapetiles) return;
  landscapetile &tile = landscapetilelist[t];
  tile.x = t % landscapetiles;
  tile.z = t / landscapetiles;
  if (!tile.vertices)
    tile.vertices = static_cast<float *>(malloc(sizeof(float) * 3 * landscapetilevertices * landscapetilevertices));
  if (!tile.vertices) return;
  for (int i = 0; i <= 64; i++) {
    for (int j = 0; j <= 64; j++) {
      float *v = tile.vertices + (i * 65 + j) * 3;
      const int row = std::min(tile.z * 64 + i, landscapesize - 1);
      const int col = std::min(tile.x * 64 + j, landscapesize - 1);
      v[0] = float(tile.x * 512) + landscape.origin[0] + 8 * float(j);
      v[2] = float(tile.z * 512) + landscape.origin[2] + 8 * float(i);
      v[1] = landscape.heights[row * landscapesize + col];
    }
  }
  if (!hasglcontext || !buffermade(buffers[landscapebuffers + t].vertices)) return;
  glBindBuffer(GL_ARRAY_BUFFER, buffers[landscapebuffers + t].vertices);
  glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(sizeof(float) * 3 * 65 * 65), tile.vertices, GL_STATIC_DRAW);
  glBindBuffer(GL_ARRAY_BUFFER, 0);
}

static uint8_t *normalpixels;

uint8_t *landscapenormalpixels() {
  if (!normalpixels) normalpixels = static_cast<uint8_t *>(malloc(size_t(2048) * 2048 * 4));
  return normalpixels;
}

static float heightat(int q, int r) {
  q = q < 0 ? 0 : q > landscapesize - 1 ? landscapesize - 1 : q;
  r = r < 0 ? 0 : r > landscapesize - 1 ? landscapesize - 1 : r;
  return landscape.heights[q * landscapesize + r];
}

void buildlandscapenormalmap() {
  uint8_t *pixels = landscapenormalpixels();
  if (!pixels) return;
  for (int q = 0; q < 2048; q++) {
    for (int r = 0; r < 2048; r++) {
      float n[3] = {0, 1, 0};
      if (r > 0) n[0] = (heightat(q, r - 1) - heightat(q, r + 1)) * 0.5f;
      if (q > 0) n[2] = (heightat(q + 1, r) - heightat(q - 1, r)) * 0.5f;
      normalize(n, n);
      uint8_t *p = pixels + (size_t(2047 - q) * 2048 + size_t(r)) * 4;
      p[0] = uint8_t(int(n[0] * 127 + 128));
      p[1] = uint8_t(int(n[1] * 127 + 128));
      p[2] = uint8_t(int(128 - n[2] * 127));
      p[3] = 255;
    }
  }
  if (!hasglcontext || landscapenormaltexture <= 0 || landscapenormaltexture >= maxtextures) return;
  if (!setworkimage(2048, 2048, 0, 0, 0, 0)) return;
  memcpy(workimage.pixels, pixels, size_t(2048) * 2048 * 4);
  storeworkimage(landscapenormaltexture, 1, GL_CLAMP_TO_EDGE, GL_CLAMP_TO_EDGE, GL_LINEAR, GL_LINEAR_MIPMAP_LINEAR);
  freetexturepixels(landscapenormaltexture);
}

void alloclandscape() {
  for (int t = 0; t < landscapetiles * landscapetiles; t++) buildlandscapepatch(t);
  buildlandscapenormalmap();
}

void buildlandscapetextures(int slot, int mipmaps, int wraps, int wrapt, int magfilter, int minfilter) {
  if (slot < 0 || slot >= maxtextures) return;
  if (!setworkimage(1024, 1024, 0, 0, 0, 255)) return;
  const bool colour = slot == landscapecolourtexture;
  for (int y = 0; y < 1024; y++) {
    for (int x = 0; x < 1024; x++) {
      if (colour) {
        float v = valuenoise2dcos(float(x) / 16, float(y) / 16, 1023) + 1 +
                  valuenoise2dcos(float(x) / 64, float(y) / 64, 1023);
        v = v < 0 ? 0 : v > 1 ? 1 : v;
        setworkpixel(x, y, int(202 * v + 171 * (1 - v)), int(165 * v + 136 * (1 - v)), int(113 * v + 104 * (1 - v)),
                     255);
      } else {
        const int g = int(noise2(x, y) * 16 + 192);
        const float n = valuenoise2dcos(float(x), float(y), 1023);
        const int alpha = n > 0.25f ? int((n - 0.25f) * 128) : 0;
        setworkpixel(x, y, g, g, g, alpha);
      }
    }
  }
  storeworkimage(slot, mipmaps, glwrapmode(wraps), glwrapmode(wrapt), glfiltermode(magfilter), glfiltermode(minfilter));
}

// ---------------------------------------------------------------------------
// Level of detail.

int landscapelevel(float d) {
  if (d < 512) return 0;
  if (d < 1024) return 1;
  if (d < 1536) return 2;
  if (d < 2048) return 3;
  return 4;
}

void selectlandscapelod() {
  for (int t = 0; t < landscapetiles * landscapetiles; t++) {
    landscapetile &tile = landscapetilelist[t];
    const int tx = t % landscapetiles, tz = t / landscapetiles;
    const float lo[3] = {float(tx * 512) + landscape.origin[0], 0, float(tz * 512) + landscape.origin[2]};
    const float hi[3] = {lo[0] + 512, 2048, lo[2] + 512};
    if (!boxinview(lo, hi)) {
      tile.level = landscapeculled;
      continue;
    }
    const float dx = lo[0] + 256 - camera.position[0], dz = lo[2] + 256 - camera.position[2];
    tile.level = landscapelevel(sqrtf(dx * dx + dz * dz));
  }
  landscapeedgelevels();
}

void landscapeedgelevels() {
  static const int offsets[4][2] = {{0, -1}, {1, 0}, {0, 1}, {-1, 0}};  // -z, +x, +z, -x
  for (int t = 0; t < landscapetiles * landscapetiles; t++) {
    landscapetile &tile = landscapetilelist[t];
    if (tile.level == landscapeculled) continue;
    const int tx = t % landscapetiles, tz = t / landscapetiles;
    for (int s = 0; s < 4; s++) {
      tile.edges[s] = tile.level;
      const int nx = tx + offsets[s][0], nz = tz + offsets[s][1];
      if (nx < 0 || nz < 0 || nx >= landscapetiles || nz >= landscapetiles) continue;
      const int other = landscapetilelist[nz * landscapetiles + nx].level;
      if (other != landscapeculled && other < tile.edges[s]) tile.edges[s] = other;
    }
  }
}

void renderlandscape(int mode) {
  if (!hasglcontext) return;
  readtimestamp(&profiletimers[renderlandscapetimer].start);
  glEnable(GL_POLYGON_OFFSET_FILL);
  glPolygonOffset(1, 1);
  if (mode != 1) {
    useprogram(program_landscape);
    int at = programuniform(program_landscape, "lightdirection");
    if (at >= 0) glUniform3fvARB(at, 1, sunvector);
    at = programuniform(program_landscape, "lightambient");
    if (at >= 0) glUniform3fvARB(at, 1, lightambient);
    at = programuniform(program_landscape, "lightdiffuse");
    if (at >= 0) glUniform3fvARB(at, 1, lightdiffuse);
    const int slots[3] = {landscapenormaltexture, landscapedetailtexture, landscapecolourtexture};
    for (int u = 2; u >= 0; u--) {
      glActiveTexture(GLenum(GL_TEXTURE0 + u));
      glEnable(GL_TEXTURE_2D);
      glBindTexture(GL_TEXTURE_2D, slots[u] > 0 && slots[u] < maxtextures ? textures[slots[u]].glname : 0);
    }
  }
  glEnableClientState(GL_VERTEX_ARRAY);
  int drawn = 0;
  for (int t = 0; t < landscapetiles * landscapetiles; t++) {
    const landscapetile &tile = landscapetilelist[t];
    if (tile.level == landscapeculled || tile.level < 0 || tile.level > 6 || !tile.vertices) continue;
    if (buffermade(buffers[landscapebuffers + t].vertices)) {
      glBindBuffer(GL_ARRAY_BUFFER, buffers[landscapebuffers + t].vertices);
      glVertexPointer(3, GL_FLOAT, 12, nullptr);
    } else {
      if (hasvbo) glBindBuffer(GL_ARRAY_BUFFER, 0);
      glVertexPointer(3, GL_FLOAT, 12, tile.vertices);
    }
    for (int s = 0; s < 4; s++) {
      int e = tile.edges[s];
      if (e < 0 || e > tile.level) e = tile.level;
      const landscapewedge &w = landscapewedges[tile.level][e][s];
      if (w.count <= 0) continue;
      const GLuint elements = hasvbo ? wedgebuffers[tile.level][e][s] : 0;
      if (elements) {
        glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, elements);
        glDrawElements(GL_TRIANGLES, w.count * 3, GL_UNSIGNED_INT, nullptr);
        glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
      } else {
        glDrawElements(GL_TRIANGLES, w.count * 3, GL_UNSIGNED_INT, w.indices);
      }
    }
    drawn++;
  }
  framecount.landscapetiles = drawn;
  if (hasvbo) glBindBuffer(GL_ARRAY_BUFFER, 0);
  glDisableClientState(GL_VERTEX_ARRAY);
  if (mode != 1) {
    for (int u = 2; u >= 0; u--) {
      glActiveTexture(GLenum(GL_TEXTURE0 + u));
      glDisable(GL_TEXTURE_2D);
    }
    useprogram(-1);
  }
  glDisable(GL_POLYGON_OFFSET_FILL);
  stopstage(renderlandscapetimer);
}

}  // namespace qv
