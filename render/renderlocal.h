// Internals shared by the renderer's files.
#pragma once
#include <cstdint>

namespace qv {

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

// 1 when a buffer of the GL buffer table can be drawn from: vertex buffer objects are on
// and the name was made (the main menu makes them; without them, client arrays serve).
int buffermade(uint32_t name);

// Ends a frame stage's profile block; with framestagesync set it first waits for the
// graphics card, so that the block holds the stage's drawing as well.
void stopstage(int slot);

inline float dot3(const float *a, const float *b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }
inline bool near3(const float *a, const float *b, float tolerance) {
  for (int i = 0; i < 3; i++) {
    float d = a[i] - b[i];
    if (d > tolerance || d < -tolerance) return false;
  }
  return true;
}

}  // namespace qv
