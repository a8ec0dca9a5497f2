// The one window with its OpenGL context, the live video settings and the renderer's
// capability switches.
#pragma once

namespace qv {

// Live video settings, copied from the configuration at start; the options dialog
// changes them and the configuration takes back colour, depth and stencil bits at exit.
extern int videowidth, videoheight, videocolordepth, videodepthbits, videostencilbits, videofullscreen;
extern float aspect;  // height / width

// Capability switches set by checkglextensions.
extern int hasmultitexture, hasshaderprograms, hasshaderbuild, hasshaderobjects, hasvbo,
    hastwosidedstencil, hasatistencil, hasfbo, hasmultidrawarrays;
// Whether GL_RENDERER names a software rasteriser, and the most anisotropic filtering
// the textures get: the driver's limit, or 1 (none) on a software rasteriser, where it
// costs as much as the rest of the frame and some views of a far floor made Mesa's
// llvmpipe loop for minutes in one texture lookup. Set by checkglextensions.
extern int softwarerenderer;
extern float mostanisotropy;
// 1 when the GL_RENDERER text names a software rasteriser (Mesa's llvmpipe, softpipe
// and swrast, Windows' GDI Generic, Apple's software renderer), else 0.
int issoftwarerenderer(const char *renderer);

// Starts SDL (timer and video, plus joystick when the setting asks for it), creates the
// window titled "Quorvane" at (16, 16) with the configured size and a compatibility
// OpenGL context with the configured colour, depth and stencil bits. Returns 1 with
// `hasglcontext` set, or 0 with a message on stderr when SDL, the window or the context
// cannot be had.
int openwindow();
void closewindow();
void checkglextensions();
void swapwindow();
// 1 when a quit event (the window's close, a termination signal) waits in the queue: the
// window's events are pumped, the quit is taken from the queue (the other events stay for
// the next poll) and `quit` set, so a long frame can stop early.
int quitpending();
void resizewindow(int width, int height, int fullscreenflag);
void *sdlwindow();  // the SDL_Window, for the device layer

}  // namespace qv
