// The renderer's share of the city build: the facade atlas and the sector buffer.
#include "render/citybuild.h"

#include <epoxy/gl.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "device/gentextures.h"
#include "device/textures.h"
#include "device/window.h"
#include "frame/frame.h"
#include "render/chunks.h"
#include "render/frame.h"
#include "render/renderlocal.h"
#include "world/placement.h"

namespace qv {

// Incremented once per renderlog call, before the line is written.
int renderlogcount;

// Writes one line to stderr: the "render: " prefix, the printf-style message, then a newline that
// callers leave out of their formats.
void renderlog(const char *format, ...) {
  renderlogcount++;
  va_list args;
  va_start(args, format);
  fputs("render: ", stderr);
  vfprintf(stderr, format, args);
  fputc('\n', stderr);
  va_end(args);
}

// The world's clamp code becomes GL_CLAMP_TO_EDGE and 0 becomes GL_REPEAT. Any other value is
// passed through unchanged as an already-valid GL enum, so callers may give either form.
int glwrapmode(int code) { return code == texwrapclamptoedge ? GL_CLAMP_TO_EDGE : code == 0 ? GL_REPEAT : code; }

// Same scheme as glwrapmode: the two world filter codes map to their GL enums, 0 means GL_NEAREST,
// and anything else is taken as a GL enum.
int glfiltermode(int code) {
  if (code == texfilterlinear) return GL_LINEAR;
  if (code == texfilterlinearmipmaplinear) return GL_LINEAR_MIPMAP_LINEAR;
  return code == 0 ? GL_NEAREST : code;
}

// ---------------------------------------------------------------------------
// Facade atlas.

static uint8_t *atlas;

// Allocated on first call as 2048 * 2048 * 4 = 16,777,216 bytes and kept for the program's life.
// If malloc fails this returns null, and the next call tries again because atlas is still null.
uint8_t *facadeatlaspixels() {
  if (!atlas) atlas = static_cast<uint8_t *>(malloc(size_t(facadeatlasside) * facadeatlasside * 4));
  return atlas;
}

// Atlas texel v of a 128-texel cell -> tile texel: the tile in the middle 64, its edge
// texels repeated 8 times, and 24 texels continuing cyclically beyond them.
static int tiletexel(int v) {
  // Worked values: v 0..23 give 40..63 (the tile's last 24 texels wrapped round), 24..31 give 0,
  // 32..95 give 0..63, 96..103 give 63, and 104..127 give 0..23.
  if (v < 24) return (v + 40) & 63;
  if (v < 32) return 0;
  if (v < 96) return (v + 32) & 63;
  if (v < 104) return 63;
  return (v + 24) & 63;
}

// The second level of the material's texture when it is a 64 x 64 (or larger) RGBA or
// RGB picture: its pixels, row length and bytes per texel.
static const uint8_t *walltile(int material, int *rowlength, int *channels) {
  // Rejects out-of-range materials before indexing textures.
  if (material < 0 || material >= maxmaterials) return nullptr;
  const texture &t = textures[material];
  // A level-0 size of at least 128 makes the half-size level at least 64 x 64, and only its
  // top-left 64 x 64 texels are read. The row length below assumes level 1 is exactly half the
  // level-0 width.
  if (t.levels < 2 || !t.pixels[1] || t.width < 128 || t.height < 128) return nullptr;
  if (t.format != GL_RGBA && t.format != GL_RGB) return nullptr;
  *rowlength = t.width / 2;
  *channels = t.format == GL_RGBA ? 4 : 3;
  return t.pixels[1];
}

void paintfacadeatlas() {
  uint8_t *pixels = facadeatlaspixels();
  if (!pixels) return;
  // Clears the whole atlas first, so cells past the last pair stay transparent black rather than
  // keeping an earlier paint.
  memset(pixels, 0, size_t(facadeatlasside) * facadeatlasside * 4);
  // Clamps the pair count into 0..maxtexturepairs before it indexes texturepairs.
  int pairs = numoftexturepairs < 0 ? 0 : numoftexturepairs > maxtexturepairs ? maxtexturepairs : numoftexturepairs;
  for (int i = 0; i < pairs; i++) {
    const texturepair &pair = texturepairs[i];
    int rowlength = 0, channels = 4;
    const uint8_t *tile = walltile(pair.material, &rowlength, &channels);
    if (!tile) renderlog("facade cell %d: material %d has no 64 x 64 second level; painted grey", i, pair.material);
    windowstyle style = {};
    // An out-of-range pattern keeps the zeroed style, whose zero width and height make the window
    // test below false for every texel.
    if (pair.pattern >= 0 && pair.pattern < numwindowstyles) style = windowstyles[pair.pattern];
    // The style's rectangle is in fractions of the tile, scaled to its 64 texels: x 0.25 and width
    // 0.5 give x0 16 and xw 32, covering texels 16..47.
    const int x0 = int(style.x * 64), xw = int(style.width * 64), y0 = int(style.y * 64), yh = int(style.height * 64);
    // Cell 17, for example, starts at column 1, row 1, which is texel (128, 128).
    const int originx = 128 * (i & 15), originy = 128 * (i >> 4);
    for (int y = 0; y < 128; y++) {
      int sy = tiletexel(y);
      for (int x = 0; x < 128; x++) {
        int sx = tiletexel(x);
        uint8_t *out = pixels + (size_t(originy + y) * facadeatlasside + size_t(originx + x)) * 4;
        if (tile) {
          const uint8_t *in = tile + (size_t(sy) * size_t(rowlength) + size_t(sx)) * size_t(channels);
          out[0] = in[0];
          out[1] = in[1];
          out[2] = in[2];
          // RGB sources get full alpha.
          out[3] = channels == 4 ? in[3] : 255;
        } else {
          out[0] = out[1] = out[2] = 128;
          out[3] = 255;
        }
        // The window test runs on the source texel, so the rectangle repeats into the bleed border
        // exactly as the tile does. The x coordinate is mirrored (63 - sx) against the style's
        // rectangle.
        bool window = sy >= y0 && sy < y0 + yh && 63 - sx >= x0 && 63 - sx < x0 + xw;
        if (!window) continue;
        // Style kind 0 keeps the wall colour but forces it opaque. Any other kind overwrites the
        // window with dark grey at alpha 32.
        if (style.kind == 0) {
          out[3] = 255;
        } else {
          out[0] = out[1] = out[2] = 96;
          out[3] = 32;
        }
      }
    }
  }
}

void buildfacadeatlas(int material, int mipmaps, int wraps, int wrapt, int magfilter, int minfilter) {
  // Nothing is painted without a GL context or with a bad material slot. The pixel buffer is then
  // left as it was.
  if (!hasglcontext) return;
  if (material < 0 || material >= maxmaterials) return;
  paintfacadeatlas();
  const uint8_t *pixels = facadeatlaspixels();
  // A failed work image aborts before the copy, leaving the material's texture untouched.
  if (!pixels || !setworkimage(facadeatlasside, facadeatlasside, 0, 0, 0, 0)) return;
  memcpy(workimage.pixels, pixels, size_t(facadeatlasside) * facadeatlasside * 4);
  storeworkimage(material, mipmaps, glwrapmode(wraps), glwrapmode(wrapt), glfiltermode(magfilter),
                 glfiltermode(minfilter));
  // The texture is stored first so that the anisotropy applies to it.
  setanisotropy(material, 16);
}

// ---------------------------------------------------------------------------
// The sector buffer.

void recreatesectorbuffer(int bytes) {
  // Passing null data re-specifies the store at the new size and discards its contents. The
  // binding is reset to 0 afterwards so later client-array draws are not sourced from this buffer.
  if (!hasglcontext || !hasvbo || bytes <= 0) return;
  glBindBuffer(GL_ARRAY_BUFFER, buffers[sectorbuffer].vertices);
  glBufferData(GL_ARRAY_BUFFER, bytes, nullptr, GL_DYNAMIC_DRAW);
  glBindBuffer(GL_ARRAY_BUFFER, 0);
  // The index entries of every slot, beside the vertices.
  if (!buffers[sectorbuffer].indices) return;
  glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, buffers[sectorbuffer].indices);
  glBufferData(GL_ELEMENT_ARRAY_BUFFER, GLsizeiptr(sizeof sectorindices), nullptr, GL_DYNAMIC_DRAW);
  glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
}


}  // namespace qv
