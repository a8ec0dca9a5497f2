// Helpers of the main-menu, game-loop and whole-program tests: a generated start folder
// and real pointer input through the X server's XTest extension (loaded at run time).
#pragma once
#include <dlfcn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>

#include <string>
#include <vector>

#include "tools/blockdata.h"
#include "tools/citydata.h"
#include "tools/pictures.h"
#include "tools/sounds.h"

namespace qvtest {

// The X11 client message event (XEvent's size and XClientMessageEvent's fields), so that
// no X11 header with its macros comes in.
struct xclientmessage {
  int type;
  unsigned long serial;
  int sendevent;
  void *display;
  unsigned long window, messagetype;
  int format;
  long data[5];
};
union xevent {
  xclientmessage client;
  long pad[24];
};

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
    root_ = reinterpret_cast<unsigned long (*)(void *)>(dlsym(x11_, "XDefaultRootWindow"));
    getimage_ = reinterpret_cast<void *(*)(void *, unsigned long, int, int, unsigned, unsigned, unsigned long, int)>(
        dlsym(x11_, "XGetImage"));
    getpixel_ = reinterpret_cast<unsigned long (*)(void *, int, int)>(dlsym(x11_, "XGetPixel"));
    destroyimage_ = reinterpret_cast<int (*)(void *)>(dlsym(x11_, "XDestroyImage"));
    querytree_ = reinterpret_cast<int (*)(void *, unsigned long, unsigned long *, unsigned long *,
                                          unsigned long **, unsigned *)>(dlsym(x11_, "XQueryTree"));
    free_ = reinterpret_cast<int (*)(void *)>(dlsym(x11_, "XFree"));
    internatom_ = reinterpret_cast<unsigned long (*)(void *, const char *, int)>(dlsym(x11_, "XInternAtom"));
    sendevent_ = reinterpret_cast<int (*)(void *, unsigned long, int, long, xevent *)>(dlsym(x11_, "XSendEvent"));
    getproperty_ = reinterpret_cast<int (*)(void *, unsigned long, unsigned long, long, long, int, unsigned long,
                                            unsigned long *, int *, unsigned long *, unsigned long *,
                                            unsigned char **)>(dlsym(x11_, "XGetWindowProperty"));
    seterrorhandler_ = reinterpret_cast<errorhandler (*)(errorhandler)>(dlsym(x11_, "XSetErrorHandler"));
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
  // The screen's pixel at root-window coordinates as 0xRRGGBB (a 24-bit screen), -1 when
  // it cannot be read.
  long pixel(int x, int y) {
    if (!display_ || !root_ || !getimage_ || !getpixel_ || !destroyimage_) return -1;
    void *image = getimage_(display_, root_(display_), x, y, 1, 1, ~0ul, 2 /* ZPixmap */);
    if (!image) return -1;
    const long value = long(getpixel_(image, 0, 0) & 0xFFFFFFul);
    destroyimage_(image);
    return value;
  }
  // The process's top-level window (by _NET_WM_PID), 0 when it has none. A window that
  // goes while it is asked about (another program ending) is passed over: the X error
  // that brings is ignored instead of ending this process.
  unsigned long windowof(long pid) {
    if (!display_ || !root_ || !querytree_ || !free_ || !internatom_ || !getproperty_ || !seterrorhandler_) return 0;
    sync();
    const errorhandler before = seterrorhandler_(ignoreerror);
    const unsigned long found = findwindowof(pid);
    sync();
    seterrorhandler_(before);
    return found;
  }
  unsigned long findwindowof(long pid) {
    unsigned long rootwindow = 0, parent = 0, *children = nullptr;
    unsigned count = 0;
    if (!querytree_(display_, root_(display_), &rootwindow, &parent, &children, &count)) return 0;
    unsigned long found = 0;
    const unsigned long pidatom = internatom_(display_, "_NET_WM_PID", 0);
    for (unsigned i = 0; i < count && !found; i++) {
      unsigned long type = 0, items = 0, after = 0;
      int format = 0;
      unsigned char *value = nullptr;
      if (getproperty_(display_, children[i], pidatom, 0, 1, 0, 6 /* XA_CARDINAL */, &type, &format, &items, &after,
                       &value) == 0 &&
          value) {
        if (items == 1 && format == 32 && *reinterpret_cast<long *>(value) == pid) found = children[i];
        free_(value);
      }
    }
    if (children) free_(children);
    return found;
  }
  // Asks the process's top-level window to close, as a window manager's close button does
  // (WM_DELETE_WINDOW); false when it has no window.
  bool closewindow(long pid) {
    if (!sendevent_) return false;
    const unsigned long found = windowof(pid);
    if (!found) return false;
    xevent event;
    memset(&event, 0, sizeof event);
    event.client.type = 33;  // ClientMessage
    event.client.window = found;
    event.client.messagetype = internatom_(display_, "WM_PROTOCOLS", 0);
    event.client.format = 32;
    event.client.data[0] = long(internatom_(display_, "WM_DELETE_WINDOW", 0));
    event.client.data[1] = 0;  // CurrentTime
    sendevent_(display_, found, 0, 0, &event);  // no event mask: to the window's owner
    sync();
    return true;
  }
  // A key by its X keysym name ("Escape"), pressed (1) or released (0). A release is
  // followed by 3 ms: X clients take a key's release followed within 2 ms of the server's
  // clock by a press of the same key (even with other keys between) for the server's own
  // autorepeat, as SDL does, dropping the release and reading the press as a repeat. No
  // hand types a key twice that fast; injected keys that did (a line with two spaces,
  // its Returns) read as held, on a machine quick enough to send them within 2 ms.
  void key(const char *name, int down) {
    if (!display_) return;
    key_(display_, keycode_(display_, keysym_(name)), down, 0);
    sync();
    if (!down) usleep(3000);
  }

 private:
  using errorhandler = int (*)(void *, void *);
  static int ignoreerror(void *, void *) { return 0; }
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
  unsigned long (*root_)(void *) = nullptr;
  void *(*getimage_)(void *, unsigned long, int, int, unsigned, unsigned, unsigned long, int) = nullptr;
  unsigned long (*getpixel_)(void *, int, int) = nullptr;
  int (*destroyimage_)(void *) = nullptr;
  int (*querytree_)(void *, unsigned long, unsigned long *, unsigned long *, unsigned long **, unsigned *) = nullptr;
  int (*getproperty_)(void *, unsigned long, unsigned long, long, long, int, unsigned long, unsigned long *, int *,
                      unsigned long *, unsigned long *, unsigned char **) = nullptr;
  int (*free_)(void *) = nullptr;
  unsigned long (*internatom_)(void *, const char *, int) = nullptr;
  int (*sendevent_)(void *, unsigned long, int, long, xevent *) = nullptr;
  errorhandler (*seterrorhandler_)(errorhandler) = nullptr;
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
