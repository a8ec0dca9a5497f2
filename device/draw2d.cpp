// 2D drawing, projections and the display-mode list.
#include "device/draw2d.h"

#include <SDL2/SDL.h>
#include <epoxy/gl.h>

#include "device/text.h"
#include "device/textures.h"
#include "device/window.h"
#include "frame/config.h"

namespace qv {

displaymode displaymodes[maxdisplaymodes];
int numdisplaymodes = 0;

// The virtual screen's size is stored in the current font's record, so each font keeps its own; an
// out-of-range font index falls back to font 0's record.
static fontrecord &virtualscreen() { return fonts[font >= 0 && font < numfonts ? font : 0]; }

// A slot outside the texture table binds nothing and leaves the previous texture bound.
static void bindslot(int slot) {
  if (slot >= 0 && slot < maxtextures) glBindTexture(GL_TEXTURE_2D, textures[slot].glname);
}

void begin3d(float r, float g, float b) {
  glEnable(GL_DEPTH_TEST);
  glDepthFunc(GL_LEQUAL);
  glDepthMask(GL_TRUE);
  glDisable(GL_BLEND);
  glEnable(GL_CULL_FACE);
  glCullFace(GL_BACK);
  // With clockwise as the front winding, glCullFace(GL_BACK) removes the counter-clockwise faces;
  // the colour is cleared with alpha 0.
  glFrontFace(GL_CW);
  glClearColor(r, g, b, 0);
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
}

void begin2d() {
  const fontrecord &f = virtualscreen();
  glEnable(GL_TEXTURE_2D);
  glEnable(GL_BLEND);
  glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
  glDisable(GL_DEPTH_TEST);
  glDepthMask(GL_FALSE);
  glViewport(0, 0, videowidth, videoheight);
  glMatrixMode(GL_PROJECTION);
  glLoadIdentity();
  // Top 0 and bottom virtualheight turn y downward, so one virtual size maps onto any window: with
  // a 1024 x 640 virtual screen, point (512, 320) is the window's centre at any resolution.
  glOrtho(0, f.virtualwidth, f.virtualheight, 0, -16, 16);
  glMatrixMode(GL_TEXTURE);
  glLoadIdentity();
  glMatrixMode(GL_MODELVIEW);
  glLoadIdentity();
}

// Writes to whichever font is current, so the font must be chosen before the call.
void setvirtualscreen(int width, int height) {
  fontrecord &f = virtualscreen();
  f.virtualwidth = width;
  f.virtualheight = height;
}

// Each axis takes one rule, centring before the far edge: width 100 at x 300 gives 250 with 0x1
// and 200 with 0x2 alone.
static void align(float *x, float *y, float width, float height, int flags) {
  if (flags & 0x1)
    *x -= width / 2;
  else if (flags & 0x2)
    *x -= width;
  if (flags & 0x4)
    *y -= height / 2;
  else if (flags & 0x8)
    *y -= height;
}

void drawimage(int slot, float x, float y, float width, float height, int flags, float r, float g, float b,
               float a) {
  align(&x, &y, width, height, flags);
  // Slot -1 turns texturing off just for this quad and turns it back on at the end.
  if (slot == -1)
    glDisable(GL_TEXTURE_2D);
  else
    bindslot(slot);
  float top = y, bottom = y + height;
  // 0x80 swaps the edges, so texture coordinate v = 1 lands on the bottom edge instead of the top.
  if (flags & 0x80) {
    top = y + height;
    bottom = y;
  }
  glBegin(GL_QUADS);
  glColor4f(r, g, b, a);
  glTexCoord2f(0, 1);
  glVertex2f(x, top);
  glTexCoord2f(1, 1);
  glVertex2f(x + width, top);
  glTexCoord2f(1, 0);
  glVertex2f(x + width, bottom);
  glTexCoord2f(0, 0);
  glVertex2f(x, bottom);
  glEnd();
  if (slot == -1) glEnable(GL_TEXTURE_2D);
}

void drawrectoutline(float x, float y, float width, float height, int flags, float r, float g, float b, float a) {
  align(&x, &y, width, height, flags);
  // Texturing goes off for the lines and is left on afterwards; line smoothing is enabled only for
  // this outline.
  glDisable(GL_TEXTURE_2D);
  glEnable(GL_LINE_SMOOTH);
  glBegin(GL_LINES);
  glColor4f(r, g, b, a);
  glVertex2f(x, y);
  glVertex2f(x + width, y);
  glVertex2f(x + width, y);
  glVertex2f(x + width, y + height);
  glVertex2f(x + width, y + height);
  glVertex2f(x, y + height);
  glVertex2f(x, y + height);
  glVertex2f(x, y);
  glEnd();
  glDisable(GL_LINE_SMOOTH);
  glEnable(GL_TEXTURE_2D);
}

void drawcursor(float x, float y, float size, float r, float g, float b, float a) {
  // The icon offsets the cursor slot; a sum outside the table leaves whatever texture was bound.
  bindslot(cursortexture + virtualscreen().cursoricon);
  float h = 1.5f * size;
  glBegin(GL_QUADS);
  glColor4f(r, g, b, a);
  glTexCoord2f(0, 1);
  glVertex2f(x - h, y - h);
  glTexCoord2f(1, 1);
  glVertex2f(x + h, y - h);
  glTexCoord2f(1, 0);
  glVertex2f(x + h, y + h);
  glTexCoord2f(0, 0);
  glVertex2f(x - h, y + h);
  glEnd();
}

void virtualrecttopixels(int x, int y, int width, int height, int out[4]) {
  const fontrecord &f = virtualscreen();
  // A zero or negative virtual size counts as 1 to avoid dividing by zero; integer division
  // truncates each value.
  int vw = f.virtualwidth > 0 ? f.virtualwidth : 1, vh = f.virtualheight > 0 ? f.virtualheight : 1;
  out[0] = x * videowidth / vw;
  // GL's viewport origin is the bottom-left, so the rectangle's bottom edge is measured up from
  // the screen's bottom: virtual 1024 x 640 in a 2048 x 1280 window turns (0, 0, 512, 320) into
  // (0, 640, 1024, 640).
  out[1] = (vh - y - height) * videoheight / vh;
  out[2] = width * videowidth / vw;
  out[3] = height * videoheight / vh;
}

static void setviewrect(int x, int y, int width, int height) {
  int r[4];
  virtualrecttopixels(x, y, width, height, r);
  glViewport(r[0], r[1], r[2], r[3]);
  // The scissor box matches the viewport so that, with scissoring on, clears stay inside it.
  glScissor(r[0], r[1], r[2], r[3]);
}

static void identitytextureandmodelview() {
  glMatrixMode(GL_TEXTURE);
  glLoadIdentity();
  glMatrixMode(GL_MODELVIEW);
  glLoadIdentity();
}

void perspectivetangents(float zoom, float *across, float *updown) {
  // Before the window has a width, the configured aspect stands in; a 1280 x 800 window at zoom 1
  // gives updown 0.625.
  const float windowaspect = videowidth > 0 ? float(videoheight) / float(videowidth) : aspect;
  *across = zoom;
  *updown = zoom * windowaspect;
}

void setperspective(int x, int y, int width, int height, float znear, float zfar, float zoom) {
  setviewrect(x, y, width, height);
  float across, updown;
  perspectivetangents(zoom, &across, &updown);
  glMatrixMode(GL_PROJECTION);
  glLoadIdentity();
  // Scaling both tangents by znear places the frustum's side planes at the near plane.
  glFrustum(-znear * across, znear * across, -znear * updown, znear * updown, znear, zfar);
  identitytextureandmodelview();
}

void setortho(int x, int y, int width, int height, float halfwidth, float halfheight, float halfdepth) {
  setviewrect(x, y, width, height);
  glMatrixMode(GL_PROJECTION);
  glLoadIdentity();
  glOrtho(-halfwidth, halfwidth, -halfheight, halfheight, -halfdepth, halfdepth);
  identitytextureandmodelview();
}

void setcamera(const float *position, const float *rotation) {
  if (rotation) {
    // OpenGL matrices are column-major: element (row i, column j) sits at j * 4 + i.
    float m[16] = {0};
    for (int i = 0; i < 3; i++)
      for (int j = 0; j < 3; j++) m[j * 4 + i] = rotation[i * 3 + j];
    m[15] = 1;
    glMultMatrixf(m);
  }
  // Translating after the rotation is multiplied gives rotation times translation by minus the
  // position, the view of a camera standing at that position.
  if (position) glTranslatef(-position[0], -position[1], -position[2]);
}

void multiplytransform(const float *position, const float *rotation) {
  if (position) glTranslatef(position[0], position[1], position[2]);
  if (rotation) {
    float m[16] = {0};
    for (int i = 0; i < 3; i++)
      for (int j = 0; j < 3; j++) m[j * 4 + i] = rotation[j * 3 + i];
    m[15] = 1;
    glMultMatrixf(m);
  }
}

void builddisplaymodes(const int *widths, const int *heights, int count) {
  numdisplaymodes = 0;
  // At most 512 modes are read, leaving the last entry for the appended mode.
  if (count > maxdisplaymodes - 1) count = maxdisplaymodes - 1;
  for (int i = 0; i < count; i++) {
    int k = 0;
    while (k < numdisplaymodes && displaymodes[k].width != widths[i]) k++;
    if (k < numdisplaymodes) {
      displaymodes[k].height = heights[i];
    } else {
      displaymodes[numdisplaymodes++] = {widths[i], heights[i], 32};
    }
  }
  // Appended even when a read mode already has width 1024.
  displaymodes[numdisplaymodes++] = {1024, 640, 32};
}

void listdisplaymodes() {
  static int widths[maxdisplaymodes - 1], heights[maxdisplaymodes - 1];
  // A negative count from SDL (an error) leaves only the appended mode in the list.
  int count = SDL_GetNumDisplayModes(0);
  if (count < 0) count = 0;
  if (count > maxdisplaymodes - 1) count = maxdisplaymodes - 1;
  int n = 0;
  for (int i = 0; i < count; i++) {
    SDL_DisplayMode mode;
    // Modes SDL cannot report are skipped without taking an entry.
    if (SDL_GetDisplayMode(0, i, &mode) != 0) continue;
    if (mode.w < minscreenwidth || mode.h < minscreenheight) continue;  // too small to play in
    widths[n] = mode.w;
    heights[n] = mode.h;
    n++;
  }
  builddisplaymodes(widths, heights, n);
}

}  // namespace qv
