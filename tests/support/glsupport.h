// A real window and GL context for the window tests (run under Xvfb with Mesa), opened
// once per test program and kept for all its tests.
#pragma once
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "device/window.h"
#include "frame/frame.h"

namespace qvtest {

class glenvironment : public ::testing::Environment {
 public:
  void SetUp() override;
  void TearDown() override;
};

// For a game process the window tests start, under AddressSanitizer: LD_PRELOAD holding
// the sanitizer's runtime (which must come first) and Mesa's driver library, so that the
// driver stays loaded to the end as in the test process itself; "" when there is no
// sanitizer or no driver.
std::string gldriverpreload();

// The colour of one window pixel (x from the left, y from the top) after drawing.
struct rgba {
  unsigned char r, g, b, a;
};
rgba readpixel(int x, int y);
std::vector<unsigned char> readwindow();  // bottom-up RGBA rows of the whole window
// Keeps what readwindow read as an opaque PNG picture (top row first); 1 when written.
int savewindowpng(const std::vector<unsigned char> &pixels, const char *path);

// The bounding box, in window pixels with y from the top, of the pixels whose channel
// (0 red .. 3 alpha) is above the threshold (below it with `below`); empty when count
// is 0.
struct litbox {
  int left = 1 << 30, top = 1 << 30, right = -1, bottom = -1, count = 0;
  float centrex() const { return (left + right + 1) / 2.0f; }
  float centrey() const { return (top + bottom + 1) / 2.0f; }
};
litbox findlit(int channel, int threshold = 128, bool below = false);

// Level `level` of a texture slot's GL texture: RGBA bytes, bottom row first.
std::vector<unsigned char> readtexture(int slot, int level, int *width = nullptr,
                                       int *height = nullptr);

// Draws into the window again: its framebuffer, the whole window as the viewport, a
// y-down view of width x height units, no depth test, blending or texturing, every
// channel writable, cleared to black.
void beginwindowdraw(float width, float height);

// Queues a key-down event for the next poll: SDL scancode, keycode and modifier state, and
// whether it is the window's repeat of a held key.
void pushkey(int scancode, int keycode, int modifiers = 0, int repeat = 0);

// The game's three fonts, generated into a scratch folder and loaded as the start-up
// loads them (virtual screen 1024 x 640, font 0 current). Done once per test program.
void loadgamefonts();

}  // namespace qvtest
