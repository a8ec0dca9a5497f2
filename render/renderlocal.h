// Internals shared by the renderer's files.
#pragma once
#include <cstdint>

namespace qv {

struct blockmodel;

// A line on stderr about something the renderer refused or cut short; counted so that
// tests can see it was reported.
void renderlog(const char *format, ...) __attribute__((format(printf, 1, 2)));
extern int renderlogcount;

// Maps the world's texture codes (world/worldhooks.h) to GL enums; GL enums pass.
int glwrapmode(int code);
int glfiltermode(int code);

// Appends a zeroed entry to a fixed list: null (and the overflow flag) when it is full.
template <class T>
T *appendentry(T *list, int &count, int limit, int &overflow) {
  if (count >= limit) {
    overflow = 1;
    return nullptr;
  }
  T *entry = &list[count++];
  *entry = T{};
  return entry;
}

// A depth as a key of the radix sort (frame/mathlib.h): the whole part of the float, held
// to the keys there are. A depth below 0 or not a number sorts first; one past the last
// key (a sprite millions of units behind the camera, where a received position put it)
// sorts last.
inline uint32_t depthsortkey(float key) {
  if (!(key > 0)) return 0;
  return key < 4294967040.0f ? uint32_t(key) : 4294967040u;
}

// 1 when a buffer of the GL buffer table can be drawn from: vertex buffer objects are on
// and the name was made (the main menu makes them; without them, client arrays serve).
int buffermade(uint32_t name);

// Ends a frame stage's profile block; with framestagesync set it first waits for the
// graphics card, so that the block holds the stage's drawing as well.
void stopstage(int slot);

// Where a piece's outer faces lie on the outside of its structure cell (the bands and frame
// of a window, a doorway's posts and head), the two surfaces drawn there took turns in the
// picture however one was laid behind the other. There the structure mesh draws each point
// of the face once, as the piece's quad over it draws it or else as the face, and the
// interior leaves the quad out. This gives the face (0..5) of the cell on whose outside
// quad q of the one-cell piece `b` lies, facing out with it, as an upright rectangle of the
// face (`rect`, when not null: s0, t0, s1, t1 along the face's first and last edge, 0..1),
// when the cell draws that face (bit f of `shownfaces`); -1 for any other quad, window
// panes and quads with flags among them.
int pieceoutsideface(const blockmodel &b, int q, int shownfaces, float *rect);
// The faces (cellface bits) the structure mesh draws of cell (x, y, z) of used chunk c: those
// its structure cell shows, but the sides the piece it holds opens; 0 for a
// cell that is not a structure cell.
int structurefacesdrawn(int c, int x, int y, int z);
// The material a piece quad's slot takes in a cell: slots 0..7 the cell's object materials,
// 8..15 the low byte of its structure face word slot - 8 (the wall under a facade), else 0.
int pieceslotmaterial(int slot, const uint8_t *objectmaterials, const uint16_t *words);

inline float dot3(const float *a, const float *b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }
inline bool near3(const float *a, const float *b, float tolerance) {
  for (int i = 0; i < 3; i++) {
    float d = a[i] - b[i];
    if (d > tolerance || d < -tolerance) return false;
  }
  return true;
}

}  // namespace qv
