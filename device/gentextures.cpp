// The generated textures. Every generator composes its picture in workimage and fills
// its slot through storeworkimage; the billboard and the newspaper are drawn on the
// graphics card through the generated-texture framebuffer.
#include "device/gentextures.h"

#include <epoxy/gl.h>

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "device/draw2d.h"
#include "device/text.h"
#include "device/assetnumbers.h"
#include "device/textures.h"
#include "device/window.h"
#include "frame/frame.h"

namespace qv {

uint32_t framebuffers[numframebuffers];
uint32_t renderbuffers[numframebuffers];

void createframebuffers() {
  // Runs at most once: names already created make framebuffers[0] nonzero, and nothing happens
  // without a GL context or framebuffer support.
  if (!hasglcontext || !hasfbo || framebuffers[0] != 0) return;
  GLuint names[numframebuffers];
  glGenFramebuffers(numframebuffers, names);
  for (int i = 0; i < numframebuffers; i++) framebuffers[i] = names[i];
  glGenRenderbuffers(numframebuffers, names);
  for (int i = 0; i < numframebuffers; i++) renderbuffers[i] = names[i];
}

void setanisotropy(int slot, float amount) {
  if (!hasglcontext || slot < 0 || slot >= maxtextures) return;
  // The request is capped at mostanisotropy; the texture is left bound afterwards.
  if (!epoxy_has_gl_extension("GL_EXT_texture_filter_anisotropic")) return;
  glBindTexture(GL_TEXTURE_2D, textures[slot].glname);
  glTexParameterf(GL_TEXTURE_2D, GL_TEXTURE_MAX_ANISOTROPY_EXT, amount < mostanisotropy ? amount : mostanisotropy);
}

// Truncation toward zero, held inside a byte (a NaN gives 0).
static int tobyte(float v) {
  // The negated test also catches NaN and every negative value.
  if (!(v > 0)) return 0;
  if (v >= 255) return 255;
  return int(v);
}

static float vn(float x, float y, int mask) { return valuenoise2dcos(x, y, mask); }

float materialnoise(int col, int row) {
  float c = float(col), r = float(row);
  // Four octaves, each shifted by one and doubled before summing; if every octave returns 0 the
  // sum is 8.
  float o1 = vn(c / 4, r / 8, 15);
  float o2 = vn(c / 2, r / 4, 31);
  float o3 = vn(c, r / 2, 63);
  float o4 = vn(2 * c + 1235, r + 123, 127);
  return 2 * (o1 + 1) + 2 * (o2 + 1) + 2 * (o3 + 1) + 2 * (o4 + 1);
}

float materialnoise41(int col, int row) {
  float c = float(col), r = float(row);
  float m1 = vn(c / 4, r / 4, 15);
  float m2 = vn(c / 2, r / 2, 31);
  float m3 = vn(c, r, 63);
  // Same four octaves, but the third is weighted 8 instead of 2 and the rows are not stretched.
  float m4 = vn(2 * c + 1235, 2 * r + 123, 127);
  return 2 * (m1 + 1) + 2 * (m2 + 1) + 8 * (m3 + 1) + 2 * (m4 + 1);
}

float marblenoise(int col, int row) {
  float c = float(col), r = float(row);
  // The octaves' magnitudes fall by half as the scale doubles. When the sum s is 0, the quotient
  // is infinite, sin gives NaN, and tobyte later turns that into 0.
  float s = std::fabs(vn(c / 4, r / 4, 31)) + 0.5f * std::fabs(vn(c / 8, r / 8, 15)) +
            0.25f * std::fabs(vn(c / 16, r / 16, 7)) + 0.125f * std::fabs(vn(c / 32, r / 32, 3));
  return 32 * std::sin(float(twopi) / (64 * s));
}

static void halve(int col, int row) {
  uint8_t *p = workpixel(col, row);
  p[0] >>= 1;
  p[1] >>= 1;
  p[2] >>= 1;
}

static void setrgb(int col, int row, int r, int g, int b) {
  uint8_t *p = workpixel(col, row);
  p[0] = uint8_t(r);
  p[1] = uint8_t(g);
  p[2] = uint8_t(b);
}

static int brickjoint(int col, int row) {
  // Mortar lines run along every row divisible by 8. Vertical joints fall at column 0 of each
  // 32-column block in the first half of each 16-row course and at column 16 in the second half,
  // so the bricks are offset by half a brick: row 3 has a joint at column 32, row 11 at column 48.
  return row % 8 == 0 || (row % 16 < 8 && col % 32 == 0) || (row % 16 >= 8 && col % 32 == 16);
}

static int cinderjoint(int col, int row) {
  // The same pattern at double scale and two pixels wide: lines on rows 0 and 1 of each 16-row
  // course, vertical joints at columns 0–1 or 32–33 of each 64-column block in alternate courses.
  return row % 16 < 2 || (row % 32 < 16 && col % 64 < 2) ||
         (row % 32 >= 16 && (col % 64 == 32 || col % 64 == 33));
}

// The road base shared by road surfaces and lane markings.
static void roadpixel(int col, int row) {
  float h = noise2(col, row);
  int v = tobyte(8 * h + 48);
  setworkpixel(col, row, v, v, v, tobyte(4 * h + 32));
}

static void materialpixel(int m, int col, int row) {
  const int yellow[3] = {160, 160, 16}, grey[3] = {160, 160, 160};
  auto mark = [&](const int *c) { setrgb(col, row, c[0], c[1], c[2]); };
  // Materials 21–28 share a light noise base; wallgroupofmaterial picks whether brick joints,
  // cinder joints or none are darkened.
  if (m >= 21 && m <= 28) {
    int v = tobyte(materialnoise(col, row) + 192);
    setworkpixel(col, row, v, v, v, 32);
    int group = wallgroupofmaterial(m);
    if (group == 1 && brickjoint(col, row)) halve(col, row);
    if (group == 2 && cinderjoint(col, row)) halve(col, row);
    return;
  }
  switch (m) {
    case 30: {
      float v = 0.875f + 0.125f * (vn(float(col) / 4, float(row) / 4, 31) + 1);
      setworkpixel(col, row, tobyte(6 * v), tobyte(36 * v), tobyte(8 * v), 0);
      return;
    }
    case 13: setworkpixel(col, row, 16, 16, 16, 32); return;
    case 18: setworkpixel(col, row, 8, 16, 128, 32); return;
    case 19:
      // Diagonal stripes: sums 31 to 63 out of each 64 give 33 yellow diagonals to 31 dark ones.
      if ((row + col) % 64 >= 31) setworkpixel(col, row, 192, 192, 16, 32);
      else setworkpixel(col, row, 32, 32, 32, 32);
      return;
    case 37: setworkpixel(col, row, 225, 225, 213, 32); return;
    case 38: setworkpixel(col, row, 65, 65, 65, 32); return;
    case 41: {
      int v = tobyte(materialnoise41(col, row) + 72);
      setworkpixel(col, row, v, v, v, 16);
      return;
    }
    case 39:
      setworkpixel(col, row, 128, 128, 128, 32);
      if (row % 32 == 0 || col % 32 == 0) setworkpixel(col, row, 96, 96, 96, 32);
      // The 32 x 32 white corner square is drawn last, so it covers the grid lines in that corner.
      if (row < 32 && col < 32) setworkpixel(col, row, 255, 255, 255, 32);
      return;
    case 40:
      setworkpixel(col, row, 255, 255, 255, 32);
      // An 8-pixel border inside the 128-pixel picture.
      if (row < 8 || col < 8 || row >= 120 || col >= 120) setworkpixel(col, row, 224, 224, 224, 32);
      return;
    case 36: {
      setworkpixel(col, row, 48, 48, 72, 96);
      // Alpha rises above 96 only where the noise exceeds 0.75; elsewhere it stays 96.
      float n = vn(float(col) / 4, float(row) / 4, 127) - 0.75f;
      if (n > 0) workpixel(col, row)[3] = uint8_t(tobyte(64 * n + 96));
      return;
    }
    case 20: {
      float f = materialnoise(col, row);
      int v = tobyte(f + 160);
      setworkpixel(col, row, v, v, tobyte(0.875f * f + 160), 255);
      // Rows 4–111 and columns 16–111 are replaced by a dark, mostly transparent panel.
      if (row >= 4 && row < 112 && col >= 16 && col < 112) setworkpixel(col, row, 16, 16, 32, 64);
      return;
    }
    case 0:
    case 1: {
      float f = materialnoise(col, row);
      int v = tobyte(f + 192);
      setworkpixel(col, row, v, v, tobyte(0.875f * f + 192), 32);
      // Material 1 also gets a 2-pixel darkened border.
      if (m == 1 && (row < 2 || col < 2 || row >= 126 || col >= 126)) halve(col, row);
      return;
    }
    case 31: case 32: case 33: case 34: {
      roadpixel(col, row);
      // Marks are 6 pixels wide and cover only the middle 64 columns or rows (32–95): 32 at the
      // top, 31 at the bottom, 34 at the left, 33 at the right.
      int incols = col >= 32 && col <= 95, inrows = row >= 32 && row <= 95;
      if (m == 32 && row >= 5 && row <= 10 && incols) mark(grey);
      if (m == 31 && row >= 117 && row <= 122 && incols) mark(grey);
      if (m == 34 && col >= 5 && col <= 10 && inrows) mark(grey);
      if (m == 33 && col >= 117 && col <= 122 && inrows) mark(grey);
      return;
    }
    case 3: case 4: case 5: case 6: case 7: case 8: case 9: {
      roadpixel(col, row);
      // Material 3 keeps the bare road; 4, 5, 7 and 8 add a yellow band along one edge, and 6 and
      // 9 add two 16-pixel grey bands.
      if (m == 4 && row >= 5 && row <= 10) mark(yellow);
      if (m == 5 && row >= 117 && row <= 122) mark(yellow);
      if (m == 6 && ((row >= 16 && row <= 31) || (row >= 96 && row <= 111))) mark(grey);
      if (m == 7 && col >= 5 && col <= 10) mark(yellow);
      if (m == 8 && col >= 117 && col <= 122) mark(yellow);
      if (m == 9 && ((col >= 16 && col <= 31) || (col >= 96 && col <= 111))) mark(grey);
      return;
    }
    case 12:
    case 17: {
      float h = noise2(col, row);
      setworkpixel(col, row, tobyte(8 * h + 160), tobyte(8 * h + 140), tobyte(8 * h + 100),
                   tobyte(4 * h + 32));
      if (cinderjoint(col, row)) halve(col, row);
      if (m == 17) {
        // Material 17 is opaque and paints over the joints: a dark frame, then inside it panes
        // split by 4-pixel bars at offsets 14–17 of each 32-pixel block.
        workpixel(col, row)[3] = 255;
        if (row >= 20 && row < 108 && col >= 12 && col < 116) {
          setworkpixel(col, row, 64, 32, 32, 255);
          if (row >= 24 && row < 104 && col >= 16 && col < 112) {
            int rb = row % 32, cb = col % 32;
            if ((rb >= 14 && rb <= 17) || (cb >= 14 && cb <= 17)) setworkpixel(col, row, 64, 32, 32, 255);
            else setworkpixel(col, row, 16, 16, 32, 64);
          }
        }
      }
      return;
    }
    case 15: {
      // The alpha reads noise at an offset of 128, so it varies apart from the colour.
      float h = noise2(col, row), h2 = noise2(col + 128, row + 128);
      setworkpixel(col, row, tobyte(8 * h + 80), tobyte(8 * h + 71), tobyte(8 * h + 64),
                   tobyte(16 * h2 + 32));
      return;
    }
    case 16: {
      float h = noise2(col, row), h2 = noise2(col + 128, row + 128);
      int v = tobyte(8 * h + 32);
      setworkpixel(col, row, v, v, v, tobyte(16 * h2 + 32));
      return;
    }
    case 10: setworkpixel(col, row, 192, 96, 48, 32); return;
    case 11:
    case 42: {
      float mn = marblenoise(col, row);
      setworkpixel(col, row, tobyte(mn + 176), tobyte(mn + 184), tobyte(mn + 192), 32);
      return;
    }
    // The magenta fill from setworkimage stays.
    default: return;  // no recipe: magenta
  }
}

void generatetexture(int material, int mipmaps, int wraps, int wrapt, int magfilter,
                     int minfilter) {
  if (material < 0 || material >= maxmaterials) return;
  // Material 43 is a billboard with no text; 35 is the diamond tile.
  if (material == 43) {
    buildbillboardtexture(material, "");
    return;
  }
  if (material == 35) {
    maketiletexture(material);
    return;
  }
  setworkimage(128, 128, 255, 0, 255, 32);
  for (int row = 0; row < 128; row++)
    for (int col = 0; col < 128; col++) materialpixel(material, col, row);
  storeworkimage(material, mipmaps, wraps, wrapt, magfilter, minfilter);
  setanisotropy(material, 16);
}

void maketiletexture(int material) {
  if (material < 0 || material >= maxmaterials) return;
  setworkimage(128, 128, 255, 0, 255, 32);
  for (int row = 0; row < 128; row++) {
    for (int col = 0; col < 128; col++) {
      float mn = marblenoise(col, row);
      // Manhattan distance from the centre of each 64-pixel cell: (32, 32) gives 0 and lies inside
      // the light diamond; (0, 0) gives 64 and lies outside, so it takes the darker brown.
      int d = std::abs(32 - row % 64) + std::abs(32 - col % 64);
      if (d < 32) {
        int v = tobyte(mn + 112);
        setworkpixel(col, row, v, v, v, 32);
      } else {
        setworkpixel(col, row, tobyte(0.25f * mn + 64), tobyte(0.125f * mn + 56),
                     tobyte(0.25f * mn + 48), 32);
      }
    }
  }
  storeworkimage(material, 1, GL_REPEAT, GL_REPEAT, GL_LINEAR, GL_LINEAR_MIPMAP_LINEAR);
  setanisotropy(material, 16);
}

// ---------------------------------------------------------------------------
// Icons and item textures.

static float lengthof(float x, float y) { return std::sqrt(x * x + y * y); }

static void persontexture(int which) {  // 0..3 for slots 264..267
  static const float colours[3][3] = {
      {0.75f, 0.5625f, 0.1875f}, {0.1875f, 0.375f, 0.5625f}, {0.25f, 0.25f, 0.25f}};
  int c[3] = {0, 0, 0};
  // Only the first three persons take a colour; the fourth keeps black (0, 0, 0). The slot was
  // already filled by buildicontextures.
  if (which < 3)
    for (int k = 0; k < 3; k++) c[k] = int(colours[which][k] * 255);
  for (int row = 0; row < 128; row++) {
    for (int col = 0; col < 128; col++) {
      if (col < 64) {
        setworkpixel(col, row, 96, 96, 96, 32);
        if (which < 2 && row >= 96 && row < 100 && col >= 42 && col < 48)
          setworkpixel(col, row, c[0], c[1], c[2], 255);
        // Negative above row 80, where no column can pass the test. At row 100, open is 5, so
        // columns 27 to 36 are lit, a band symmetric about 31.5.
        int open = (row - 80) >> 2;
        if (std::abs(col - 32) < open || std::abs(col - 31) < open) {
          setworkpixel(col, row, 192, 192, 192, 0);
          if (which == 2) {
            if ((row < 126 && (col == 31 || col == 32)) || (row < 124 && col >= 30 && col < 34))
              setworkpixel(col, row, c[0], c[1], c[2], 255);
          } else if (which < 2 && row < 126) {
            // At row 116, tie is 2 and knot is 1, lighting columns 30 to 33.
            int tie = (row - 112) >> 1, knot = (120 - row) >> 2;
            if (std::abs(col - 32) < tie || std::abs(col - 31) < tie || std::abs(col - 32) < knot ||
                std::abs(col - 31) < knot)
              setworkpixel(col, row, c[0], c[1], c[2], 255);
          }
        }
      } else if (row < 64) {
        setworkpixel(col, row, 253, 180, 159, 32);
      } else if (row < 96) {
        setworkpixel(col, row, 160, 128, 32, 32);
      } else {
        setworkpixel(col, row, 253, 253, 253, 32);
        // Two concentric circles centred between pixels at (79.5, 111.5), with radii 6 and 3.5.
        float d = lengthof(float(col) - 79.5f, float(row) - 111.5f);
        if (d <= 6) setworkpixel(col, row, 56, 64, 253, 32);
        if (d <= 3.5f) setworkpixel(col, row, 64, 64, 64, 32);
      }
    }
  }
}

static void iconpicture(int slot) {
  if (numtextureslots <= 0) return;  // nothing numbered yet: magenta
  if (slot == disctexture || slot == spritetexture) {
    for (int row = 0; row < 128; row++) {
      for (int col = 0; col < 128; col++) {
        float d = lengthof(float(64 - col), float(64 - row));
        float edge = 48;
        // Mask -1 is passed to the noise for the sprite, whose edge wobbles by up to 6 times the
        // noise around radius 48.
        if (slot == spritetexture) edge = 48 + 6 * vn(float(col) / 16, float(row) / 16, -1);
        // Inside the radius the pixel is opaque white, outside it is fully transparent.
        setworkpixel(col, row, 255, 255, 255, d < edge ? 255 : 0);
      }
    }
  } else if (slot == darktexture) {
    setworkimage(128, 128, 16, 64, 16, 32);
  } else if (slot >= persontextures && slot < persontextures + 4) {
    persontexture(slot - persontextures);
  } else if (slot >= painttextures && slot < painttextures + 8) {
    static const int paints[8][3] = {{32, 32, 32},    {128, 16, 16},   {32, 32, 96},
                                     {128, 128, 128}, {224, 224, 224}, {219, 192, 89},
                                     {32, 32, 32},    {32, 32, 32}};
    const int *p = paints[slot - painttextures];
    for (int row = 0; row < 128; row++)
      for (int col = 0; col < 128; col++) {
        if (col < 64) setworkpixel(col, row, p[0], p[1], p[2], 128);
        else setworkpixel(col, row, 64, 64, 64, 128);
      }
  } else if (slot == wheeltexture) {
    for (int row = 0; row < 128; row++)
      for (int col = 0; col < 128; col++) {
        if (lengthof(float(col - 64), float(row - 64)) < 48) setworkpixel(col, row, 110, 110, 112, 32);
        else setworkpixel(col, row, 32, 32, 32, 4);
        if (row >= 120 && row < 124 && col >= 56 && col < 72) setworkpixel(col, row, 64, 64, 64, 4);
      }
  } else if (slot == signtexture) {
    for (int row = 0; row < 128; row++)
      for (int col = 0; col < 128; col++) {
        if (col >= 24 && col < 104 && row >= 56 && row < 104) setworkpixel(col, row, 192, 192, 192, 32);
        else setworkpixel(col, row, 32, 32, 192, 32);
      }
  } else if (slot >= lamptextures && slot < lamptextures + 3) {
    static const int lamps[3][5] = {
        {255, 32, 32, 84, 107}, {255, 255, 32, 52, 75}, {32, 255, 32, 20, 43}};
    // Each table row holds a colour, then the first and last row of its band; the band spans
    // columns 40–87 and keeps the background's alpha.
    const int *l = lamps[slot - lamptextures];
    setworkimage(128, 128, 32, 32, 32, 32);
    for (int row = l[3]; row <= l[4]; row++)
      for (int col = 40; col < 88; col++) setrgb(col, row, l[0], l[1], l[2]);
  } else if (slot >= disktextures && slot < disktextures + 6) {
    static const int disks[6][3] = {{32, 32, 32},    {32, 80, 32},   {32, 32, 128},
                                    {192, 192, 192}, {247, 181, 25}, {64, 16, 16}};
    const int *d = disks[slot - disktextures];
    setworkimage(128, 128, uint8_t(d[0]), uint8_t(d[1]), uint8_t(d[2]), 32);
    for (int row = 0; row < 40; row++)
      for (int col = 32; col < 96; col++) {
        // The top 40 rows of columns 32–95 are painted grey, except a window at rows 8–35, columns
        // 40–55, which keeps the base colour.
        int window = row >= 8 && row <= 35 && col >= 40 && col <= 55;
        if (!window) setworkpixel(col, row, 96, 96, 96, 255);
      }
  } else if (slot == phonetexture) {
    for (int row = 0; row < 128; row++)
      for (int col = 0; col < 128; col++) {
        if (col < 64) setworkpixel(col, row, 128, 120, 112, 1);
        else setworkpixel(col, row, 32, 32, 32, 32);
      }
  } else if (slot == itemtexture) {
    for (int row = 0; row < 128; row++)
      for (int col = 0; col < 128; col++) {
        if (col < 64) setworkpixel(col, row, 16, 16, 16, 255);
        else setworkpixel(col, row, 64, 24, 12, 32);
      }
  } else if (slot == bullettexture) {
    setworkimage(128, 128, 160, 96, 32, 255);
  } else if (slot == burgertexture) {
    // The burger model samples the patty at column 0 and the bun beside it.
    for (int row = 0; row < 128; row++)
      for (int col = 0; col < 128; col++) {
        if (col == 0) setworkpixel(col, row, 96, 32, 40, 32);
        else setworkpixel(col, row, 230, 159, 77, 32);
      }
  }
}

void buildicontextures(int slot, int mipmaps, int wraps, int wrapt, int magfilter, int minfilter) {
  if (slot < 0 || slot >= maxtextures) return;
  // Slots with no recipe below keep this magenta fill.
  setworkimage(128, 128, 255, 0, 255, 32);
  iconpicture(slot);
  storeworkimage(slot, mipmaps, wraps, wrapt, magfilter, minfilter);
}

void buildrandomvectexture(int slot) {
  if (slot < 0 || slot >= maxtextures) return;
  setworkimage(64, 8, 255, 0, 255, 32);
  for (int row = 0; row < 8; row++)
    for (int col = 0; col < 64; col++) {
      float v[3];
      randomvec3(v, 0, 1);
      // Each component c is stored as 127c + 128, so 0 becomes 128; the result has no mipmaps and
      // nearest filtering.
      setworkpixel(col, row, tobyte(127 * v[0] + 128), tobyte(127 * v[1] + 128),
                   tobyte(127 * v[2] + 128), 255);
    }
  storeworkimage(slot, 0, GL_REPEAT, GL_REPEAT, GL_NEAREST, GL_NEAREST);
}

void makeplaceholdertexture(int slot, int mipmaps, int wraps, int wrapt, int magfilter,
                            int minfilter) {
  if (slot < 0 || slot >= maxtextures) return;
  setworkimage(128, 128, 255, 0, 255, 32);
  // The same two colours that the burger texture has at column 0 and beside it.
  setworkpixel(0, 0, 96, 32, 40, 32);
  setworkpixel(1, 0, 230, 159, 77, 32);
  storeworkimage(slot, mipmaps, wraps, wrapt, magfilter, minfilter);
}

void makecornertexture() {
  setworkimage(32, 32, 255, 255, 255, 0);
  for (int row = 0; row < 32; row++)
    for (int col = 0; col < 32; col++) {
      float d = lengthof(float(col), float(row));
      // White with alpha by distance from corner (0, 0): at most 24 gives 76, up to 32 gives an
      // opaque ring, and beyond that it is transparent; (20, 20), about 28.3 away, is opaque.
      workpixel(col, row)[3] = uint8_t(d <= 24 ? 76 : (d <= 32 ? 255 : 0));
    }
  storeworkimage(cornertexture, 0, GL_CLAMP_TO_EDGE, GL_CLAMP_TO_EDGE, GL_LINEAR, GL_LINEAR);
}

// ---------------------------------------------------------------------------
// Textures drawn with text.

// An empty texture of the given size that lives only on the graphics card.
static void emptytexture(int slot, int side, int minfilter) {
  texture &t = textures[slot];
  // The slot's record is rewritten as a single RGBA level with repeat wrapping before
  // uploadtexture.
  freetexturepixels(slot);
  t.width = side;
  t.height = side;
  t.levels = 1;
  t.format = GL_RGBA;
  t.internalformat = GL_RGBA;
  t.wraps = GL_REPEAT;
  t.wrapt = GL_REPEAT;
  t.magfilter = GL_LINEAR;
  t.minfilter = minfilter;
  uploadtexture(slot);
}

// Binds the generated-texture framebuffer with the slot as colour attachment 0 and
// sets a top-down orthographic view of side x side. 0 when it cannot be drawn into.
static int begintexturedraw(int slot, int side, float r, float g, float b, float a) {
  if (!hasfbo) return 0;
  createframebuffers();
  // createframebuffers must run first so the generated framebuffer has a name to bind.
  glBindFramebuffer(GL_FRAMEBUFFER, framebuffers[generatedframebuffer]);
  glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D,
                         textures[slot].glname, 0);
  // An incomplete framebuffer is unbound and reported as 0; callers then return, leaving the
  // texture as emptytexture made it.
  if (glCheckFramebufferStatus(GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE) {
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    return 0;
  }
  glEnable(GL_TEXTURE_2D);
  glEnable(GL_BLEND);
  glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
  glViewport(0, 0, side, side);
  glMatrixMode(GL_PROJECTION);
  glLoadIdentity();
  // Top 0 and bottom side make y run downward, as on begin2d's virtual screen.
  glOrtho(0, side, side, 0, -16, 16);
  glMatrixMode(GL_MODELVIEW);
  glLoadIdentity();
  // The fill must reach alpha too, whatever mask the previous draw left.
  glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
  glDisable(GL_TEXTURE_2D);
  glDisable(GL_BLEND);
  // The clear runs with depth testing off.
  glDisable(GL_DEPTH_TEST);
  glClearColor(r, g, b, a);
  glClear(GL_COLOR_BUFFER_BIT);
  glEnable(GL_TEXTURE_2D);
  glEnable(GL_BLEND);
  return 1;
}

// Font 2 with its virtual screen set to the texture's side for the text; returns the
// virtual screen it had.
static void begintexturetext(int side, int *oldwidth, int *oldheight) {
  // The font must be set first: setvirtualscreen writes to the current font's record.
  font = 2;
  *oldwidth = fonts[2].virtualwidth;
  *oldheight = fonts[2].virtualheight;
  setvirtualscreen(side, side);
}

static void endtexturedraw(int slot, int mipmaps, int oldwidth, int oldheight) {
  // Restored while font 2 is still current, so the old size returns to the same record it was read
  // from.
  setvirtualscreen(oldwidth, oldheight);
  // Unbinding sends later drawing back to the window; mipmaps are then built from the drawn level.
  glBindFramebuffer(GL_FRAMEBUFFER, 0);
  font = 0;
  glEnable(GL_BLEND);
  // Alpha writes are left off again after begintexturedraw lifted the mask.
  glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_FALSE);
  glEnable(GL_DEPTH_TEST);
  glDepthMask(GL_TRUE);
  glBindTexture(GL_TEXTURE_2D, textures[slot].glname);
  if (mipmaps) glGenerateMipmap(GL_TEXTURE_2D);
  setanisotropy(slot, 16);
}

void buildbillboardtexture(int material, const char *text) {
  if (material < 0 || material >= maxmaterials || !hasglcontext) return;
  emptytexture(material, 1024, GL_LINEAR_MIPMAP_LINEAR);
  // Cleared to transparent white; with empty or null text only that blank texture remains.
  if (!begintexturedraw(material, 1024, 1, 1, 1, 0)) return;
  int oldwidth, oldheight;
  begintexturetext(1024, &oldwidth, &oldheight);
  // A text wider than the picture is drawn smaller, so that all of what was paid for shows.
  if (text && text[0]) printtext(text, 512, 819.2f, fittedtextsize(text, 192, 800), 0x45, 0, 0, 0, 1);
  endtexturedraw(material, 1, oldwidth, oldheight);
}

void buildreadmetexture() {
  if (!hasglcontext || newspapertexture <= 0 || newspapertexture >= maxtextures) return;
  emptytexture(newspapertexture, 2048, GL_LINEAR);
  // When drawing is refused, uptodate is left unchanged.
  if (!begintexturedraw(newspapertexture, 2048, 0.5f, 0.5f, 0.5f, 0)) return;
  int oldwidth, oldheight;
  begintexturetext(2048, &oldwidth, &oldheight);
  int count = newspaperlines.count;
  // At most maxnewspaperlines lines are printed, whatever count the record holds.
  if (count > maxnewspaperlines) count = maxnewspaperlines;
  printtext("The Readme", 1024, 8, 104, 0x41, 0, 0, 0, 1);
  // Lines arrive from the network: print at most their 256 bytes.
  char line[newspaperlinesize];
  for (int i = 0; i < count; i++) {
    // The last byte is forced to 0, so a line without a terminator is cut short rather than read
    // past its end.
    memcpy(line, newspaperlines.lines[i], sizeof line);
    line[sizeof line - 1] = 0;
    if (i == 0) printtext(line, 1024, 112, 64, 0x41, 0, 0, 0, 1);
    else printtext(line, 16, 240 + 72 * float(i - 1), 72, 0x40, 0, 0, 0, 1);
  }
  endtexturedraw(newspapertexture, 0, oldwidth, oldheight);
  newspaperlines.uptodate = 1;
}

}  // namespace qv
