// Helpers of the main-menu, game-loop and whole-program tests: a generated start folder
// and real pointer input through the X server's XTest extension (loaded at run time).
#pragma once
#include <dlfcn.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "tools/blockdata.h"
#include "tools/citydata.h"
#include "tools/pictures.h"
#include "tools/sounds.h"

namespace qvtest {

// Writes texture/, sound/ and data/ into the folder as the data tool does; 1 when all
// were written.
inline int writestartfolder(const std::string &folder) {
  mkdir(folder.c_str(), 0700);
  int ok = qv::writepictures(folder.c_str());
  ok &= qv::writesounds(folder.c_str());
  ok &= qv::writeblockfiles(folder.c_str());
  ok &= qv::writecitydata(folder.c_str());
  return ok;
}

// Pointer and keyboard input injected at the X server, so it reaches whichever window lies
// under the pointer (this process's or a child's) exactly as a user's click or key would.
class xpointer {
 public:
  xpointer() {
    x11_ = dlopen("libX11.so.6", RTLD_NOW);
    xtst_ = dlopen("libXtst.so.6", RTLD_NOW);
    if (!x11_ || !xtst_) return;
    opendisplay_ = reinterpret_cast<void *(*)(const char *)>(dlsym(x11_, "XOpenDisplay"));
    closedisplay_ = reinterpret_cast<int (*)(void *)>(dlsym(x11_, "XCloseDisplay"));
    sync_ = reinterpret_cast<int (*)(void *, int)>(dlsym(x11_, "XSync"));
    motion_ = reinterpret_cast<int (*)(void *, int, int, int, unsigned long)>(
        dlsym(xtst_, "XTestFakeMotionEvent"));
    button_ = reinterpret_cast<int (*)(void *, unsigned, int, unsigned long)>(
        dlsym(xtst_, "XTestFakeButtonEvent"));
    key_ = reinterpret_cast<int (*)(void *, unsigned, int, unsigned long)>(
        dlsym(xtst_, "XTestFakeKeyEvent"));
    keysym_ = reinterpret_cast<unsigned long (*)(const char *)>(dlsym(x11_, "XStringToKeysym"));
    keycode_ = reinterpret_cast<unsigned char (*)(void *, unsigned long)>(
        dlsym(x11_, "XKeysymToKeycode"));
    if (opendisplay_ && closedisplay_ && sync_ && motion_ && button_ && key_ && keysym_ && keycode_)
      display_ = opendisplay_(nullptr);
  }
  ~xpointer() {
    if (display_) closedisplay_(display_);
  }
  bool ready() const { return display_ != nullptr; }
  // Root-window coordinates.
  void moveto(int x, int y) {
    if (!display_) return;
    motion_(display_, -1, x, y, 0);
    sync();
  }
  void press() { buttonevent(1); }
  void release() { buttonevent(0); }
  // A key by its X keysym name ("Escape"), pressed (1) or released (0).
  void key(const char *name, int down) {
    if (!display_) return;
    key_(display_, keycode_(display_, keysym_(name)), down, 0);
    sync();
  }

 private:
  void buttonevent(int down) {
    if (!display_) return;
    button_(display_, 1, down, 0);
    sync();
  }
  void sync() { sync_(display_, 0); }
  void *x11_ = nullptr, *xtst_ = nullptr, *display_ = nullptr;
  void *(*opendisplay_)(const char *) = nullptr;
  int (*closedisplay_)(void *) = nullptr;
  int (*sync_)(void *, int) = nullptr;
  int (*motion_)(void *, int, int, int, unsigned long) = nullptr;
  int (*button_)(void *, unsigned, int, unsigned long) = nullptr;
  int (*key_)(void *, unsigned, int, unsigned long) = nullptr;
  unsigned long (*keysym_)(const char *) = nullptr;
  unsigned char (*keycode_)(void *, unsigned long) = nullptr;
};

// Whether a window with the title is on the X display (the one the tests' DISPLAY names):
// a game started as a child process has its SDL window up once this is true.
inline bool xwindowshown(const char *title) {
  void *x11 = dlopen("libX11.so.6", RTLD_NOW);
  if (!x11) return false;
  auto opendisplay = reinterpret_cast<void *(*)(const char *)>(dlsym(x11, "XOpenDisplay"));
  auto closedisplay = reinterpret_cast<int (*)(void *)>(dlsym(x11, "XCloseDisplay"));
  auto rootwindow = reinterpret_cast<unsigned long (*)(void *, int)>(dlsym(x11, "XRootWindow"));
  auto defaultscreen = reinterpret_cast<int (*)(void *)>(dlsym(x11, "XDefaultScreen"));
  auto querytree = reinterpret_cast<int (*)(void *, unsigned long, unsigned long *, unsigned long *,
                                            unsigned long **, unsigned *)>(dlsym(x11, "XQueryTree"));
  auto fetchname = reinterpret_cast<int (*)(void *, unsigned long, char **)>(dlsym(x11, "XFetchName"));
  auto xfree = reinterpret_cast<int (*)(void *)>(dlsym(x11, "XFree"));
  void *display = opendisplay && closedisplay && rootwindow && defaultscreen && querytree && fetchname && xfree
                      ? opendisplay(nullptr)
                      : nullptr;
  if (!display) return false;
  bool found = false;
  std::vector<unsigned long> pending = {rootwindow(display, defaultscreen(display))};
  while (!pending.empty() && !found) {
    const unsigned long window = pending.back();
    pending.pop_back();
    char *name = nullptr;
    if (fetchname(display, window, &name) && name) {
      found = std::string(name) == title;
      xfree(name);
    }
    unsigned long root = 0, parent = 0, *children = nullptr;
    unsigned count = 0;
    if (querytree(display, window, &root, &parent, &children, &count) && children) {
      pending.insert(pending.end(), children, children + count);
      xfree(children);
    }
  }
  closedisplay(display);
  return found;
}

}  // namespace qvtest
