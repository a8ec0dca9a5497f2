// Texture slots, picture loading, mip maps and upload, the material table, and the
// resource numbering with the asset load.
#include "device/textures.h"

#include <epoxy/gl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include "frame/frame.h"

#define STB_IMAGE_IMPLEMENTATION
#define STBI_ONLY_PNG
// The decoder refuses pictures wider or taller than 4096, the same bound as the scratch picture,
// so a decoded picture always fits workimage.
#define STBI_MAX_DIMENSIONS 4096
#if defined(__GNUC__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-function"
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#pragma GCC diagnostic ignored "-Wsign-compare"
#pragma GCC diagnostic ignored "-Wimplicit-fallthrough"
#endif
// On some broken files (an empty IDAT chunk before any picture data) the decoder copies
// zero bytes to a null pointer, which is undefined: its copies go through a wrapper that
// leaves empty ones out.
static void *stbcopy(void *to, const void *from, size_t n) { return n ? memcpy(to, from, n) : to; }
// The macro covers only the decoder's source; it is undone right after the include, so this file's
// own memcpy calls are the library's.
#define memcpy stbcopy
#include <stb_image.h>
#undef memcpy
#if defined(__GNUC__)
#pragma GCC diagnostic pop
#endif

namespace qv {

// Each slot keeps its pixels in memory after upload, so mip levels can be rebuilt and re-uploaded
// later.
texture textures[maxtextures];
// A single scratch picture of up to 4096 x 4096 x 4 bytes, shared by every loader: each load or
// fill overwrites the one before.
workimagerecord workimage;

// Slots that already hold a name are skipped, so a second call only fills gaps; without a GL
// context nothing is generated.
void gentexturenames() {
  if (!hasglcontext) return;
  for (int i = 0; i < maxtextures; i++) {
    if (textures[i].glname) continue;
    GLuint name = 0;
    glGenTextures(1, &name);
    textures[i].glname = name;
  }
}

int setworkimage(int width, int height, uint8_t r, uint8_t g, uint8_t b, uint8_t a) {
  // A size out of range returns before anything is written, so the previous picture stays whole.
  if (width < 1 || height < 1 || width > maxworkimageside || height > maxworkimageside) return 0;
  workimage.width = width;
  workimage.height = height;
  uint8_t *p = workimage.pixels;
  size_t count = size_t(width) * size_t(height);
  for (size_t i = 0; i < count; i++, p += 4) {
    p[0] = r;
    p[1] = g;
    p[2] = b;
    p[3] = a;
  }
  return 1;
}

// The largest picture file read: far above any PNG of a 4096 x 4096 picture.
constexpr long maxpicturefile = 256l << 20;

// 1 when the bytes are a PNG signature and chunks up to IEND, none claiming more bytes
// than the file holds: the decoder sets aside room for a chunk's claimed size before
// reading it, so a small file claiming a gigabyte would take a gigabyte.
static int pngchunksfit(const unsigned char *bytes, size_t size) {
  static const unsigned char signature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
  if (size < 8 || memcmp(bytes, signature, 8) != 0) return 0;
  size_t at = 8;
  // Each chunk takes 12 bytes plus its data: 4 for the length, 4 for the type and 4 for the CRC.
  // The loop runs only while a whole header fits, so `size - at - 12` cannot wrap.
  while (size - at >= 12) {
    const unsigned char *chunk = bytes + at;
    size_t length = size_t(chunk[0]) << 24 | size_t(chunk[1]) << 16 | size_t(chunk[2]) << 8 | chunk[3];
    // Example: a 100-byte file with a chunk at 8 claiming 80 bytes fits exactly (80 = 100 - 8 -
    // 12); one claiming 81 is refused.
    if (length > size - at - 12) return 0;
    if (memcmp(chunk + 4, "IEND", 4) == 0) return 1;
    at += 12 + length;
  }
  // Running out of bytes before an IEND chunk counts as broken.
  return 0;
}

int loadimage(const char *path) {
  FILE *f = fopen(path, "rb");
  if (!f) return 0;
  // A failed seek gives -1. That, an empty file or one over 256 MiB leaves `file` null, so the
  // picture is reported as not decodable.
  long size = fseek(f, 0, SEEK_END) == 0 ? ftell(f) : -1;
  unsigned char *file = nullptr;
  if (size > 0 && size <= maxpicturefile && fseek(f, 0, SEEK_SET) == 0) {
    file = static_cast<unsigned char *>(malloc(size_t(size)));
    if (file && fread(file, 1, size_t(size), f) != size_t(size)) {
      free(file);
      file = nullptr;
    }
  }
  fclose(f);
  int width = 0, height = 0, channels = 0;
  unsigned char *data = nullptr;
  if (file && pngchunksfit(file, size_t(size)))
    data = stbi_load_from_memory(file, int(size), &width, &height, &channels, 0);
  free(file);
  if (!data) {
    fprintf(stderr, "picture refused (cannot be decoded): %s\n", path);
    return 0;
  }
  if (width < 1 || height < 1 || width > maxworkimageside || height > maxworkimageside ||
      channels < 1 || channels > 4) {
    fprintf(stderr, "picture refused (%d x %d, %d channels): %s\n", width, height, channels, path);
    stbi_image_free(data);
    return 0;
  }
  workimage.width = width;
  workimage.height = height;
  for (int y = 0; y < height; y++) {
    const unsigned char *src = data + size_t(y) * size_t(width) * size_t(channels);
    // Example: with height 3, file row 0 goes to row 2 and file row 2 to row 0.
    int row = height - 1 - y;  // the file's first row is the top row
    for (int x = 0; x < width; x++, src += channels) {
      uint8_t *p = workpixel(x, row);
      // Three or four channels are taken as RGB with alpha 255 when there is no fourth. One or two
      // are grey repeated into R, G and B, with the second channel as alpha.
      if (channels >= 3) {
        p[0] = src[0];
        p[1] = src[1];
        p[2] = src[2];
        p[3] = channels == 4 ? src[3] : 255;
      } else {
        p[0] = p[1] = p[2] = src[0];
        p[3] = channels == 2 ? src[1] : 255;
      }
    }
  }
  stbi_image_free(data);
  return 1;
}

static int validslot(int slot) { return slot >= 0 && slot < maxtextures; }

static int bytesperpixel(int format) { return format == GL_RGB ? 3 : 4; }

static int levelside(int side, int level) {
  // Example: a 256-pixel side at level 9 shifts to 0 and is held at 1.
  int s = side >> level;
  return s < 1 ? 1 : s;
}

void freetexturepixels(int slot) {
  if (!validslot(slot)) return;
  for (int i = 0; i < maxtexturelevels; i++) {
    free(textures[slot].pixels[i]);
    // Nulling each level lets a later free or buildmipmaps run over the slot without freeing the
    // same memory twice.
    textures[slot].pixels[i] = nullptr;
  }
}

static int ispoweroftwo(int n) { return n > 0 && (n & (n - 1)) == 0; }

void storeworkimage(int slot, int mipmaps, int wraps, int wrapt, int magfilter, int minfilter) {
  if (!validslot(slot)) return;
  texture &t = textures[slot];
  size_t bytes = size_t(workimage.width) * size_t(workimage.height) * 4;
  // The copy is made before the old levels are freed, so a failed allocation returns with the slot
  // exactly as it was.
  uint8_t *copy = static_cast<uint8_t *>(malloc(bytes));
  if (!copy) return;
  memcpy(copy, workimage.pixels, bytes);
  freetexturepixels(slot);
  t.width = workimage.width;
  t.height = workimage.height;
  // Only level 0 survives the free; buildmipmaps adds the rest when asked.
  t.levels = 1;
  t.format = GL_RGBA;
  t.internalformat = GL_RGBA;
  t.wraps = wraps;
  t.wrapt = wrapt;
  t.magfilter = magfilter;
  t.minfilter = minfilter;
  t.pixels[0] = copy;
  if (mipmaps) buildmipmaps(slot);
  uploadtexture(slot);
}

static int loadintoslot(int slot, const char *path, int mipmaps, int wraps, int wrapt,
                        int magfilter, int minfilter, int alpha) {
  if (!validslot(slot)) return 0;
  if (!loadimage(path)) return 0;
  // A rejected size leaves the slot untouched, but workimage already holds the new picture.
  if (!ispoweroftwo(workimage.width) || !ispoweroftwo(workimage.height)) return 0;
  // -1 keeps the file's alpha; any other value replaces every pixel's alpha byte.
  if (alpha >= 0) {
    size_t count = size_t(workimage.width) * size_t(workimage.height);
    for (size_t i = 0; i < count; i++) workimage.pixels[i * 4 + 3] = uint8_t(alpha);
  }
  storeworkimage(slot, mipmaps, wraps, wrapt, magfilter, minfilter);
  return 1;
}

int loadtexture(int slot, const char *path, int mipmaps, int wraps, int wrapt, int magfilter,
                int minfilter) {
  return loadintoslot(slot, path, mipmaps, wraps, wrapt, magfilter, minfilter, -1);
}

int loadtexturealpha(int slot, const char *path, int mipmaps, int wraps, int wrapt, int magfilter,
                     int minfilter, int alpha) {
  // Clamping keeps the value in 0..255, so this path can never pass -1 and leave the file's alpha
  // in place.
  if (alpha < 0) alpha = 0;
  if (alpha > 255) alpha = 255;
  return loadintoslot(slot, path, mipmaps, wraps, wrapt, magfilter, minfilter, alpha);
}

void buildmipmaps(int slot) {
  if (!validslot(slot)) return;
  texture &t = textures[slot];
  if (t.format != GL_RGBA && t.format != GL_RGB) return;
  if (!t.pixels[0] || t.width < 1 || t.height < 1) return;
  // Counted from the larger side so that every level down to 1 x 1 exists; a texture
  // counted from its width alone would be incomplete when taller than wide.
  int side = t.width > t.height ? t.width : t.height;
  int levels = 1;
  while ((side >> (levels - 1)) > 1 && levels < maxtexturelevels) levels++;
  int bpp = bytesperpixel(t.format);
  for (int j = 1; j < levels; j++) {
    int sw = levelside(t.width, j - 1), sh = levelside(t.height, j - 1);
    int dw = levelside(t.width, j), dh = levelside(t.height, j);
    uint8_t *dst = static_cast<uint8_t *>(malloc(size_t(dw) * size_t(dh) * size_t(bpp)));
    if (!dst) {
      // When an allocation fails, the levels built so far are kept and the count stops at them.
      levels = j;
      break;
    }
    const uint8_t *src = t.pixels[j - 1];
    for (int y = 0; y < dh; y++) {
      // Indexes past an odd or 1-pixel source side are clamped to its last row or column. Example:
      // 4 x 1 to 2 x 1 reads row 0 twice.
      int y0 = 2 * y < sh ? 2 * y : sh - 1;
      int y1 = 2 * y + 1 < sh ? 2 * y + 1 : sh - 1;
      for (int x = 0; x < dw; x++) {
        int x0 = 2 * x < sw ? 2 * x : sw - 1;
        int x1 = 2 * x + 1 < sw ? 2 * x + 1 : sw - 1;
        const uint8_t *a = src + (size_t(y0) * sw + x0) * bpp;
        const uint8_t *b = src + (size_t(y0) * sw + x1) * bpp;
        const uint8_t *c = src + (size_t(y1) * sw + x0) * bpp;
        const uint8_t *d = src + (size_t(y1) * sw + x1) * bpp;
        uint8_t *o = dst + (size_t(y) * dw + x) * bpp;
        // The sum of four bytes is at most 1020, so it fits an int; shifting by 2 truncates the
        // average.
        for (int k = 0; k < bpp; k++) o[k] = uint8_t((a[k] + b[k] + c[k] + d[k]) >> 2);
      }
    }
    // Frees a level left from an earlier build before replacing it.
    free(t.pixels[j]);
    t.pixels[j] = dst;
  }
  t.levels = levels;
}

int uploadtexture(int slot) {
  if (!validslot(slot) || !hasglcontext) return 0;
  texture &t = textures[slot];
  if (t.width < 1 || t.height < 1) return 0;
  // Levels are clamped to 1..16 even if the field holds something out of range.
  int levels = t.levels < 1 ? 1 : (t.levels > maxtexturelevels ? maxtexturelevels : t.levels);
  glBindTexture(GL_TEXTURE_2D, t.glname);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, t.wraps);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, t.wrapt);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, t.magfilter);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, t.minfilter);
  // Rows of 3-byte RGB pixels need not be 4-byte aligned, so the unpack alignment is set to 1.
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  for (int i = 0; i < levels; i++) {
    // For a render target the null pixels make GL allocate storage for the level without filling
    // it.
    glTexImage2D(GL_TEXTURE_2D, i, t.internalformat, levelside(t.width, i),
                 levelside(t.height, i), 0, t.format, GL_UNSIGNED_BYTE, t.pixels[i]);
  }
  return levels;
}

// ---------------------------------------------------------------------------
// Materials.

material materials[maxmaterials];
int nummaterials;
int pngmaterials[maxpngmaterials];
int numpngmaterials;
wallgroup wallgroups[numwallgroups];
int concretematerial, facadematerial, grassmaterial, carpetmaterial, windowmaterial,
    ceilingmaterial, marblematerial, signmaterial;
// Stays -1 until a billboard material is assigned.
int billboardmaterial = -1;


int wallgroupofmaterial(int m) {
  for (int g = 0; g < numwallgroups; g++) {
    const wallgroup &w = wallgroups[g];
    // Assumes a group's wall and window materials are numbered upward from the wall. Example: wall
    // 10 with windows 11 and 12 matches 10..12; with no windows only the wall itself matches.
    int last = w.windowcount > 0 ? w.windows[w.windowcount - 1] : w.wall;
    // Groups are tried in order 0..3, so the first enclosing group wins.
    if (m >= w.wall && m <= last) return g;
  }
  return -1;
}

int findmaterial(const char *name) {
  for (int m = 0; m < nummaterials; m++)
    if (strcmp(materials[m].name, name) == 0) return m;
  return -1;
}

}  // namespace qv
