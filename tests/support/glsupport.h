// A real window and GL context for the window tests (run under Xvfb with Mesa), opened
// once per test program and kept for all its tests.
#pragma once
#include <gtest/gtest.h>

#include <vector>

#include "frame/device/window.h"
#include "frame/frame.h"

namespace qvtest {

class glenvironment : public ::testing::Environment {
 public:
  void SetUp() override;
  void TearDown() override;
};

// The colour of one window pixel (x from the left, y from the top) after drawing.
struct rgba {
  unsigned char r, g, b, a;
};
rgba readpixel(int x, int y);
std::vector<unsigned char> readwindow();  // bottom-up RGBA rows of the whole window

}  // namespace qvtest
