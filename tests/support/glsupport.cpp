#include "tests/support/glsupport.h"

#include <SDL2/SDL.h>
#include <epoxy/gl.h>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string>
#include <dlfcn.h>
#include <link.h>

#include "device/text.h"
#include "device/textures.h"
#include "tests/support/testsupport.h"
#include "tools/pictures.h"

namespace qvtest {

// The window tests of one display must not run at once: they move its one pointer and its
// keyboard focus. With QUORVANE_TEST_DISPLAYS (display names separated by blanks, set by
// the test command) a test program takes the first display no other one holds, waiting
// while all are held; otherwise it waits for $DISPLAY. The lock is held until the program
// ends.
static void claimdisplay() {
  std::vector<std::string> names;
  const char *list = getenv("QUORVANE_TEST_DISPLAYS");
  if (list && *list) {
    std::istringstream in(list);
    for (std::string name; in >> name;) names.push_back(name);
  } else if (const char *display = getenv("DISPLAY")) {
    names.push_back(display);
  }
  if (names.empty()) return;
  for (;;) {
    for (const std::string &name : names) {
      std::string path = "/tmp/quorvane-display-";
      for (char c : name) path += isalnum(static_cast<unsigned char>(c)) ? c : '_';
      int fd = open((path + ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
      if (fd < 0) return;
      if (flock(fd, LOCK_EX | LOCK_NB) == 0) {
        setenv("DISPLAY", name.c_str(), 1);
        return;  // the descriptor stays open: the lock lasts as long as the program
      }
      close(fd);
    }
    usleep(20000);
  }
}

// Mesa's driver library (swrast_dri.so under Xvfb) is unloaded when the last context
// goes, and the leak check at exit could then no longer name its frames, so that its
// own start-up allocations could not be told from ours by scripts/lsan.supp. Kept
// loaded until the process ends.
static int keepdriverloaded(struct dl_phdr_info *info, size_t, void *) {
  const char *name = info->dlpi_name;
  if (name && strstr(name, "_dri.so")) dlopen(name, RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE);
  return 0;
}

static int findpreloads(struct dl_phdr_info *info, size_t, void *data) {
  auto *found = static_cast<std::string *>(data);
  const char *name = info->dlpi_name;
  if (name && strstr(name, "/libasan.so")) found[0] = name;
  if (name && strstr(name, "_dri.so")) found[1] = name;
  return 0;
}

std::string gldriverpreload() {
  std::string found[2];
  dl_iterate_phdr(findpreloads, found);
  if (found[0].empty() || found[1].empty()) return "";
  return found[0] + ":" + found[1];
}

void glenvironment::SetUp() {
  claimdisplay();
  qv::screenwidth = 1024;
  qv::screenheight = 640;
  qv::joystick = 0;
  ASSERT_EQ(qv::openwindow(), 1) << "no window: run the window tests under xvfb-run";
  dl_iterate_phdr(keepdriverloaded, nullptr);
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

int savewindowpng(const std::vector<unsigned char> &pixels, const char *path) {
  const size_t row = size_t(qv::videowidth) * 4;
  if (pixels.size() != row * size_t(qv::videoheight)) return 0;
  std::vector<unsigned char> picture(pixels.size());
  for (int y = 0; y < qv::videoheight; y++)
    memcpy(&picture[size_t(qv::videoheight - 1 - y) * row], &pixels[size_t(y) * row], row);
  for (size_t i = 3; i < picture.size(); i += 4) picture[i] = 255;
  return qv::writepng(path, qv::videowidth, qv::videoheight, picture.data());
}

litbox findlit(int channel, int threshold, bool below) {
  std::vector<unsigned char> pixels = readwindow();
  litbox box;
  for (int row = 0; row < qv::videoheight; row++)
    for (int x = 0; x < qv::videowidth; x++) {
      const int value = pixels[(size_t(row) * qv::videowidth + x) * 4 + channel];
      if (below ? value >= threshold : value <= threshold) continue;
      int y = qv::videoheight - 1 - row;
      box.count++;
      if (x < box.left) box.left = x;
      if (x > box.right) box.right = x;
      if (y < box.top) box.top = y;
      if (y > box.bottom) box.bottom = y;
    }
  return box;
}

std::vector<unsigned char> readtexture(int slot, int level, int *width, int *height) {
  GLint w = 0, h = 0;
  glBindTexture(GL_TEXTURE_2D, qv::textures[slot].glname);
  glGetTexLevelParameteriv(GL_TEXTURE_2D, level, GL_TEXTURE_WIDTH, &w);
  glGetTexLevelParameteriv(GL_TEXTURE_2D, level, GL_TEXTURE_HEIGHT, &h);
  std::vector<unsigned char> out(size_t(w) * size_t(h) * 4);
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  if (!out.empty()) glGetTexImage(GL_TEXTURE_2D, level, GL_RGBA, GL_UNSIGNED_BYTE, out.data());
  if (width) *width = w;
  if (height) *height = h;
  return out;
}

void beginwindowdraw(float width, float height) {
  glBindFramebuffer(GL_FRAMEBUFFER, 0);
  glViewport(0, 0, qv::videowidth, qv::videoheight);
  glMatrixMode(GL_PROJECTION);
  glLoadIdentity();
  glOrtho(0, width, height, 0, -1, 1);
  glMatrixMode(GL_MODELVIEW);
  glLoadIdentity();
  glDisable(GL_DEPTH_TEST);
  glDisable(GL_BLEND);
  glDisable(GL_TEXTURE_2D);
  glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
  glClearColor(0, 0, 0, 1);
  glClear(GL_COLOR_BUFFER_BIT);
}

void pushkey(int scancode, int keycode, int modifiers, int repeat) {
  SDL_Event event;
  memset(&event, 0, sizeof event);
  event.type = SDL_KEYDOWN;
  event.key.state = SDL_PRESSED;
  event.key.repeat = Uint8(repeat);
  event.key.keysym.scancode = SDL_Scancode(scancode);
  event.key.keysym.sym = SDL_Keycode(keycode);
  event.key.keysym.mod = Uint16(modifiers);
  ASSERT_EQ(SDL_PushEvent(&event), 1);
}

void loadgamefonts() {
  static int loaded = 0;
  if (loaded) return;
  scratchfolder folder;
  ASSERT_EQ(qv::writepictures(folder.path().c_str()), 1);
  qv::gentexturenames();
  static_assert(qv::numfontpictures == qv::numfonts, "one picture per font");
  for (int i = 0; i < qv::numfonts; i++) {
    const qv::fontpicture &picture = qv::fontpictures[i];
    qv::font = i;
    qv::fonts[i].virtualwidth = 1024;
    qv::fonts[i].virtualheight = 640;
    ASSERT_EQ(qv::loadfont(qv::fonttexture + i, picture.path, picture.glyphsize), 1) << picture.path;
  }
  qv::font = 0;
  loaded = 1;
}

// Every window test program gets the window before its first test.
static ::testing::Environment *const environment =
    ::testing::AddGlobalTestEnvironment(new glenvironment);

}  // namespace qvtest
