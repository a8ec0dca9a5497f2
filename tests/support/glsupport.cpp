#include "tests/support/glsupport.h"

#include <epoxy/gl.h>

namespace qvtest {

void glenvironment::SetUp() {
  qv::screenwidth = 1024;
  qv::screenheight = 640;
  qv::joystick = 0;
  ASSERT_EQ(qv::openwindow(), 1) << "no window: run the window tests under xvfb-run";
  qv::checkglextensions();
}

void glenvironment::TearDown() { qv::closewindow(); }

rgba readpixel(int x, int y) {
  rgba p;
  glReadPixels(x, qv::videoheight - 1 - y, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, &p);
  return p;
}

std::vector<unsigned char> readwindow() {
  std::vector<unsigned char> pixels(size_t(qv::videowidth) * qv::videoheight * 4);
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glReadPixels(0, 0, qv::videowidth, qv::videoheight, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
  return pixels;
}

// Every window test program gets the window before its first test.
static ::testing::Environment *const environment =
    ::testing::AddGlobalTestEnvironment(new glenvironment);

}  // namespace qvtest
