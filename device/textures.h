// The 2048 texture slots, the scratch picture every loader and generator composes in,
// the picture loaders and the material table. The asset load (program/assets.cpp) gives
// the material, model, texture and sound numbers.
#pragma once
#include <cstddef>
#include <cstdint>

namespace qv {

// ---------------------------------------------------------------------------
// Texture slots.
constexpr int maxtextures = 2048;
constexpr int maxtexturelevels = 16;
struct texture {
  int32_t width, height;   // level 0
  int32_t levels;          // mip levels held and uploaded, 1..16
  int32_t format;          // GL_RGBA (or GL_RGB)
  int32_t internalformat;  // GL_RGBA
  int32_t wraps, wrapt;    // GL_REPEAT or GL_CLAMP_TO_EDGE
  int32_t magfilter, minfilter;
  uint32_t glname;         // generated once at start-up, never deleted
  // Level i: max(1, width >> i) x max(1, height >> i) pixels, bytes R, G, B, A
  // (R, G, B for GL_RGB), row 0 the bottom row. Null for a render target.
  uint8_t *pixels[maxtexturelevels];
};
extern texture textures[maxtextures];

// Fixed slots outside the numbering.
constexpr int cornertexture = 990;
constexpr int fonttexture = 1000;    // 1000..1002
constexpr int cursortexture = 1008;  // cursor icon n is 1008 + n

// One glGenTextures per slot, before anything is loaded (the start-up).
void gentexturenames();

// ---------------------------------------------------------------------------
// The scratch picture: bytes R, G, B, A per pixel in memory order, row 0 at the bottom.
constexpr int maxworkimageside = 4096;
struct workimagerecord {
  int32_t width, height;
  uint8_t pixels[maxworkimageside * maxworkimageside * 4];
};
extern workimagerecord workimage;
// Sets the size (each side 1..4096, else 0 and nothing changes) and fills every pixel.
int setworkimage(int width, int height, uint8_t r, uint8_t g, uint8_t b, uint8_t a);
inline uint8_t *workpixel(int col, int row) {
  return workimage.pixels + (size_t(row) * size_t(workimage.width) + size_t(col)) * 4;
}
inline void setworkpixel(int col, int row, int r, int g, int b, int a) {
  uint8_t *p = workpixel(col, row);
  p[0] = uint8_t(r);
  p[1] = uint8_t(g);
  p[2] = uint8_t(b);
  p[3] = uint8_t(a);
}

// Decodes a picture into workimage: 1 on success, 0 when the file cannot be opened or
// decoded or a side exceeds 4096. Grey pictures give R = G = B.
int loadimage(const char *path);
// Fills a slot from a picture whose sides are powers of two: 1, or 0 with the slot
// unchanged.
int loadtexture(int slot, const char *path, int mipmaps, int wraps, int wrapt, int magfilter,
                int minfilter);
int loadtexturealpha(int slot, const char *path, int mipmaps, int wraps, int wrapt, int magfilter,
                     int minfilter, int alpha);
// The slot contract of every loader and generator: slot fields, level 0 a copy of
// workimage (the old level 0 freed), optional buildmipmaps, then uploadtexture.
void storeworkimage(int slot, int mipmaps, int wraps, int wrapt, int magfilter, int minfilter);
// Levels counted from the larger side (a 256 x 128 picture gets 9), each side at least
// 1, by 2 x 2 box filtering. Only GL_RGBA and GL_RGB slots.
void buildmipmaps(int slot);
// Binds the slot, sets its wraps and filters and uploads every level; returns the
// number of levels uploaded (0 without a GL context or for a bad slot).
int uploadtexture(int slot);
// Frees every level's pixels of a slot (the GL texture stays).
void freetexturepixels(int slot);

// ---------------------------------------------------------------------------
// Materials: material m is drawn with texture slot m.
constexpr int maxmaterials = 256;
constexpr int numfixedmaterials = 44;
constexpr int maxpngmaterials = 128;
constexpr int materialnamesize = 64;
struct material {
  float scales, scalet;  // texture repeats per world unit
  float friction;
  int32_t window;        // 1: see-through, drawn in the window pass
  char name[materialnamesize];
  int32_t texture;       // the slot that draws it (= the material number)
};
extern material materials[maxmaterials];
extern int nummaterials;
extern int pngmaterials[maxpngmaterials];  // in listing order, -1 after the last
extern int numpngmaterials;

// The four wall groups: a wall material and its window variants.
constexpr int numwallgroups = 4;
struct wallgroup {
  int wall;
  int windowcount;
  int windows[4];
};
extern wallgroup wallgroups[numwallgroups];
// The group whose first and last material enclose m, or -1.
int wallgroupofmaterial(int m);

// Special material numbers.
extern int concretematerial, facadematerial, grassmaterial, carpetmaterial, windowmaterial,
    ceilingmaterial, marblematerial, signmaterial;
extern int billboardmaterial;  // the PNG material "billboard01", -1 when there is none
int findmaterial(const char *name);  // -1 when no material has that name

}  // namespace qv
