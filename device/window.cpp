#include "device/window.h"

#include <SDL2/SDL.h>
#include <epoxy/gl.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "frame/config.h"
#include "frame/frame.h"
#include "frame/state.h"

namespace qv {

int videowidth = 1024, videoheight = 640, videocolordepth = 32, videodepthbits = 24,
    videostencilbits = 8, videofullscreen = 0;
float aspect = 0.625f;
int hasmultitexture, hasshaderprograms, hasshaderbuild, hasshaderobjects, hasvbo,
    hastwosidedstencil, hasatistencil, hasfbo, hasmultidrawarrays;
int softwarerenderer = 0;
float mostanisotropy = 1;

static SDL_Window *mainwindow = nullptr;
static SDL_GLContext maincontext = nullptr;

void *sdlwindow() { return mainwindow; }

// The window and its GL context with these colour, depth and stencil bits; 1 when both
// were made (the live video settings then hold the bits), 0 with neither left.
static int createglwindow(int colour, int depth, int stencil) {
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_COMPATIBILITY);
  if (colour == 16) {
    SDL_GL_SetAttribute(SDL_GL_RED_SIZE, 5);
    SDL_GL_SetAttribute(SDL_GL_GREEN_SIZE, 6);
    SDL_GL_SetAttribute(SDL_GL_BLUE_SIZE, 5);
    SDL_GL_SetAttribute(SDL_GL_ALPHA_SIZE, 0);
  } else {
    SDL_GL_SetAttribute(SDL_GL_RED_SIZE, 8);
    SDL_GL_SetAttribute(SDL_GL_GREEN_SIZE, 8);
    SDL_GL_SetAttribute(SDL_GL_BLUE_SIZE, 8);
    SDL_GL_SetAttribute(SDL_GL_ALPHA_SIZE, 8);
  }
  SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, depth);
  SDL_GL_SetAttribute(SDL_GL_STENCIL_SIZE, stencil);
  SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);

  Uint32 flags = SDL_WINDOW_OPENGL;
  if (videofullscreen == 1) flags |= SDL_WINDOW_FULLSCREEN;
  mainwindow = SDL_CreateWindow("Quorvane", 16, 16, videowidth, videoheight, flags);
  if (!mainwindow) return 0;
  maincontext = SDL_GL_CreateContext(mainwindow);
  if (!maincontext) {
    SDL_DestroyWindow(mainwindow);
    mainwindow = nullptr;
    return 0;
  }
  videocolordepth = colour;
  videodepthbits = depth;
  videostencilbits = stencil;
  return 1;
}

// The log line for config.txt's window size not taken, and the default size in its place
// (config.txt then keeps the size the window has).
static void saydefaultsize(const char *why) {
  fprintf(stderr,
          "Quorvane: no window with config.txt's screenwidth=%d and screenheight=%d (%s); "
          "using the default size %d x %d\n",
          screenwidth, screenheight, why, defaultscreenwidth, defaultscreenheight);
  screenwidth = defaultscreenwidth;
  screenheight = defaultscreenheight;
}

int openwindow() {
  Uint32 subsystems = SDL_INIT_TIMER | SDL_INIT_VIDEO;
  if (joystick == 1) subsystems |= SDL_INIT_JOYSTICK;
  if (SDL_Init(subsystems) != 0) {
    fprintf(stderr, "Quorvane: SDL could not start: %s\n", SDL_GetError());
    return 0;
  }
  SDL_ShowCursor(0);
  videofullscreen = fullscreen;
  // config.txt's size and bits first; then the default bits, the default size, and both:
  // a display without a visual for the bits, or a size the reader takes but no window can
  // have (SDL refuses sides above 16384, a driver may refuse less), does not keep the game
  // from starting. config.txt then takes back what the window has at exit, so the next
  // start does not fail the same way.
  const int bitsdefault = colordepth == defaultcolordepth && depthbits == defaultdepthbits &&
                          stencilbits == defaultstencilbits;
  int made = 0, defaultbits = 0, defaultsize = 0;
  char refused[256] = "";
  // A window larger than the screen cannot be seen whole, and takes the memory of its
  // size (16384 x 16384 takes gigabytes): the default size instead.
  SDL_DisplayMode desktop;
  if ((screenwidth != defaultscreenwidth || screenheight != defaultscreenheight) &&
      SDL_GetDesktopDisplayMode(0, &desktop) == 0 && desktop.w > 0 && desktop.h > 0 &&
      (screenwidth > desktop.w || screenheight > desktop.h)) {
    snprintf(refused, sizeof refused, "larger than the screen's %d x %d", desktop.w, desktop.h);
    saydefaultsize(refused);
  }
  const int sizedefault = screenwidth == defaultscreenwidth && screenheight == defaultscreenheight;
  for (int attempt = 0; attempt < 4 && !made; attempt++) {
    defaultbits = attempt & 1;
    defaultsize = attempt >> 1;
    if ((defaultbits && bitsdefault) || (defaultsize && sizedefault)) continue;
    videowidth = defaultsize ? defaultscreenwidth : screenwidth;
    videoheight = defaultsize ? defaultscreenheight : screenheight;
    made = defaultbits ? createglwindow(defaultcolordepth, defaultdepthbits, defaultstencilbits)
                       : createglwindow(colordepth, depthbits, stencilbits);
    if (attempt == 0 && !made) snprintf(refused, sizeof refused, "%s", SDL_GetError());
  }
  if (made && defaultbits) {
    fprintf(stderr,
            "Quorvane: no window with config.txt's colordepth=%d, depthbits=%d and stencilbits=%d (%s); "
            "using the defaults %d, %d and %d\n",
            colordepth, depthbits, stencilbits, refused, defaultcolordepth, defaultdepthbits,
            defaultstencilbits);
  }
  if (made && defaultsize) saydefaultsize(refused);
  if (!made) {
    fprintf(stderr, "Quorvane: the window could not be created: %s\n", refused);
    SDL_Quit();
    return 0;
  }
  // Nor larger than the driver draws into: its viewport and its render targets' textures.
  GLint viewport[2] = {0, 0}, texture = 0;
  glGetIntegerv(GL_MAX_VIEWPORT_DIMS, viewport);
  glGetIntegerv(GL_MAX_TEXTURE_SIZE, &texture);
  const int widest = std::min(viewport[0], texture), tallest = std::min(viewport[1], texture);
  if (widest > 0 && tallest > 0 && (videowidth > widest || videoheight > tallest) &&
      (videowidth != defaultscreenwidth || videoheight != defaultscreenheight)) {
    snprintf(refused, sizeof refused, "larger than the %d x %d the driver draws", widest, tallest);
    saydefaultsize(refused);
    SDL_SetWindowSize(mainwindow, defaultscreenwidth, defaultscreenheight);
    videowidth = defaultscreenwidth;
    videoheight = defaultscreenheight;
  }
  aspect = float(videoheight) / float(videowidth);
  SDL_GL_SetSwapInterval(0);
  hasglcontext = 1;
  return 1;
}

void closewindow() {
  hasglcontext = 0;
  if (maincontext) SDL_GL_DeleteContext(maincontext);
  if (mainwindow) SDL_DestroyWindow(mainwindow);
  maincontext = nullptr;
  mainwindow = nullptr;
  SDL_Quit();
}

void checkglextensions() {
  hasmultitexture = epoxy_has_gl_extension("GL_ARB_multitexture");
  int shaders = epoxy_has_gl_extension("GL_ARB_shader_objects");
  hasshaderprograms = hasshaderbuild = hasshaderobjects = shaders;
  hasvbo = epoxy_has_gl_extension("GL_ARB_vertex_buffer_object");
  hastwosidedstencil = epoxy_has_gl_extension("GL_EXT_stencil_two_side");
  hasatistencil = epoxy_has_gl_extension("GL_ATI_separate_stencil");
  hasfbo = epoxy_has_gl_extension("GL_ARB_framebuffer_object");
  hasmultidrawarrays = epoxy_has_gl_extension("GL_EXT_multi_draw_arrays");

  const char *renderer = reinterpret_cast<const char *>(glGetString(GL_RENDERER));
  softwarerenderer = issoftwarerenderer(renderer);
  mostanisotropy = 1;
  if (epoxy_has_gl_extension("GL_EXT_texture_filter_anisotropic")) {
    GLfloat most = 1;
    glGetFloatv(GL_MAX_TEXTURE_MAX_ANISOTROPY_EXT, &most);
    if (most > 1) mostanisotropy = most;
  }
  if (softwarerenderer && mostanisotropy > 1) {
    mostanisotropy = 1;
    static int told = 0;
    if (!told++) fprintf(stderr, "Quorvane: %s is a software renderer: no anisotropic filtering\n", renderer);
  }
}

int issoftwarerenderer(const char *renderer) {
  if (!renderer) return 0;
  // Lower case, so the names are found however the driver spells them.
  char text[256];
  size_t n = 0;
  for (; renderer[n] && n + 1 < sizeof text; n++) {
    const char c = renderer[n];
    text[n] = c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c;
  }
  text[n] = 0;
  static const char *const names[] = {"llvmpipe", "softpipe", "swrast", "software rasterizer",
                                      "gdi generic", "software renderer"};
  for (const char *name : names)
    if (strstr(text, name)) return 1;
  return 0;
}

void swapwindow() {
  if (mainwindow) SDL_GL_SwapWindow(mainwindow);
}

int quitpending() {
  if (!mainwindow) return 0;
  SDL_PumpEvents();
  SDL_Event event;
  if (SDL_PeepEvents(&event, 1, SDL_GETEVENT, SDL_QUIT, SDL_QUIT) <= 0) return 0;
  if (!quit) fprintf(stderr, "Quorvane: a quit came while a frame was drawn; the frame is left unfinished\n");
  quit = 1;
  return 1;
}

void resizewindow(int width, int height, int fullscreenflag) {
  if (!mainwindow || width <= 0 || height <= 0) return;
  SDL_SetWindowFullscreen(mainwindow, fullscreenflag == 1 ? SDL_WINDOW_FULLSCREEN : 0);
  SDL_SetWindowSize(mainwindow, width, height);
  videowidth = width;
  videoheight = height;
  videofullscreen = fullscreenflag;
  aspect = float(height) / float(width);
}

}  // namespace qv
