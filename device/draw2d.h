// The GL state routines of every screen: 2D drawing on the virtual screen, rectangles
// and the mouse cursor, 3D viewports with their projections, the camera and object
// transforms, and the display's mode list.
#pragma once
#include <cstdint>

namespace qv {

// 2D drawing on the current font's virtual screen (x right, y down): texturing and
// blending on, depth test and writes off, the whole window as the viewport.
void begin2d();
// A 3D screen's frame begins: depth test and writes on (less or equal), blending off,
// back faces (counter-clockwise seen) culled, colour and depth cleared to the colour.
void begin3d(float r, float g, float b);
void setvirtualscreen(int width, int height);

// Alignment flags of drawimage and drawrectoutline (as printtext): 0x1 centre on x,
// else 0x2 right; 0x4 centre on y, else 0x8 bottom; 0x80 draws the picture upside down.
void drawimage(int slot, float x, float y, float width, float height, int flags, float r, float g, float b,
               float a);  // slot -1: an untextured quad
void drawrectoutline(float x, float y, float width, float height, int flags, float r, float g, float b, float a);
// The mouse cursor (slot 1008 + the current font's cursor icon), a square of half-size
// 1.5 x size centred on (x, y).
void drawcursor(float x, float y, float size, float r, float g, float b, float a);

// A 3D viewport (and scissor box) over a rectangle of the virtual screen, top-left
// origin, with a perspective or an orthographic projection; identity texture and
// model-view matrices.
void setperspective(int x, int y, int width, int height, float znear, float zfar, float zoom);
// The tangents of the half angles setperspective's frustum opens for a zoom: across
// (left and right) the zoom, up and down the zoom times the window's height over its
// width, whatever part of the virtual screen the viewport covers.
void perspectivetangents(float zoom, float *across, float *updown);
void setortho(int x, int y, int width, int height, float halfwidth, float halfheight, float halfdepth);
// The viewport rectangle in window pixels (left, bottom, width, height) that both use.
void virtualrecttopixels(int x, int y, int width, int height, int out[4]);

// Rotations are three row vectors (9 floats). Either argument may be null.
// setcamera: multiplies by the matrix whose rows are the rotation's rows, then
// translates by minus the position.
void setcamera(const float *position, const float *rotation);
// multiplytransform: translates by the position, then multiplies by the matrix whose
// columns are the rotation's rows.
void multiplytransform(const float *position, const float *rotation);

// The display's modes for the options screen.
constexpr int maxdisplaymodes = 513;
struct displaymode {
  int32_t width, height, colordepth;
};
extern displaymode displaymodes[maxdisplaymodes];
extern int numdisplaymodes;
// Reads the display's modes (at most the first 512): one entry per width, the last
// height seen for it, colour depth 32; then 1024 x 640 is appended.
void listdisplaymodes();
// The same from a given list of modes (what listdisplaymodes does after reading the display).
void builddisplaymodes(const int *widths, const int *heights, int count);

}  // namespace qv
