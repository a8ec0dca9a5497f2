// Effects drawn outside the render list: sprites and the resting glass and stains, muzzle
// flashes, the sprite models and the resting casings and debris, the railway buffer, the
// geodesic spheres, and the city seen from above into the city map texture.
#include <epoxy/gl.h>

#include <cmath>
#include <cstring>

#include "frame/camera.h"
#include "frame/debugrecords.h"
#include "frame/device/assetnumbers.h"
#include "frame/device/draw2d.h"
#include "frame/device/textures.h"
#include "frame/device/window.h"
#include "frame/frame.h"
#include "humans/items.h"
#include "render/frame.h"
#include "render/models.h"
#include "render/programs.h"
#include "render/renderlocal.h"
#include "render/scene.h"
#include "render/skylight.h"
#include "render/targets.h"
#include "world/itemtypes.h"

namespace qv {

float spritealpha(int life) {
  const float a = float(life) / 32;
  return a < 1 ? (a > 0 ? a : 0) : 1;
}

float muzzleflashsize(int flash) { return float(flash) / 64 + 0.125f; }

// ---------------------------------------------------------------------------
// Sprites and sprite models. The sprite simulation keeps their records; until it does,
// these draw nothing.

void rendersprites() {
  if (!hasglcontext) return;
  glDepthMask(GL_TRUE);
  glEnable(GL_CULL_FACE);
  glEnable(GL_BLEND);
  glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
  glEnable(GL_TEXTURE_2D);
}

void renderspritemodels(int) {}

void drawshellsdebris(int) {}

// ---------------------------------------------------------------------------
// Muzzle flashes.

void muzzleflashvertex(float *out, const item &it, const float *v) {
  const float s = muzzleflashsize(it.flash);
  const bool tip = v[0] == 0 && v[1] == 0 && v[2] == 1;
  const float k = tip ? 1.5f : 3.0f;
  const float m = it.type >= 0 && it.type < numofitemtypes ? itemtypes[it.type].muzzlepoint[2] : 0;
  const float *x = it.rows, *y = it.rows + 3, *z = it.rows + 6;
  for (int a = 0; a < 3; a++)
    out[a] = it.position[a] + x[a] * v[0] * s + y[a] * v[1] * s + z[a] * v[2] * s * k + z[a] * (m - s);
}

void rendermuzzleflashes() {
  if (!hasglcontext) return;
  glDepthMask(GL_FALSE);
  glDisable(GL_TEXTURE_2D);
  glEnable(GL_BLEND);
  glBlendFunc(GL_SRC_ALPHA, GL_ONE);
  glColor4f(1, 0.75f, 0.125f, 0.5f);
  const spherelevel &octahedron = spherelevels[0];
  glBegin(GL_TRIANGLES);
  for (int i = 0; i < maxitems; i++) {
    const item &it = items[i];
    if (!it.active || it.flash <= 0 || !octahedron.vertices) continue;
    for (int t = 0; t < octahedron.trianglecount; t++) {
      for (int c = 0; c < 3; c++) {
        const int v = octahedron.triangles[t * 3 + c];
        float at[3];
        muzzleflashvertex(at, it, octahedron.vertices + v * 3);
        glVertex3fv(at);
      }
    }
  }
  glEnd();
  glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
  glEnable(GL_TEXTURE_2D);
  glDepthMask(GL_TRUE);
}

// ---------------------------------------------------------------------------
// The railway.

void drawvbo(int mode) {
  if (!hasglcontext || railwaymesh.vertexcount <= 0) return;
  const GLsizei stride = GLsizei(sizeof(float) * 8);
  const char *base = nullptr;
  const int vbo = buffermade(buffers[spare4buffers].vertices);
  if (vbo)
    glBindBuffer(GL_ARRAY_BUFFER, buffers[spare4buffers].vertices);
  else
    base = reinterpret_cast<const char *>(railwaymesh.vertices);
  glEnableClientState(GL_VERTEX_ARRAY);
  glVertexPointer(3, GL_FLOAT, stride, base);
  if (mode == 0) {
    useprogram(program_model);
    glActiveTexture(GL_TEXTURE2);
    glEnable(GL_TEXTURE_2D);
    glBindTexture(GL_TEXTURE_2D, textures[rendertextureslot(target_lightbuffer)].glname);
    glActiveTexture(GL_TEXTURE1);
    glEnable(GL_TEXTURE_2D);
    glBindTexture(GL_TEXTURE_2D, textures[darktexture].glname);
    glActiveTexture(GL_TEXTURE0);
    glEnable(GL_TEXTURE_2D);
    glBindTexture(GL_TEXTURE_2D, textures[darktexture].glname);
    glClientActiveTexture(GL_TEXTURE0);
    glEnableClientState(GL_TEXTURE_COORD_ARRAY);
    glTexCoordPointer(2, GL_FLOAT, stride, base + 12);
    glEnableClientState(GL_NORMAL_ARRAY);
    glNormalPointer(GL_FLOAT, stride, base + 20);
    const float sun[4] = {sunvector[0], sunvector[1], sunvector[2], 0};
    glLightfv(GL_LIGHT0, GL_POSITION, sun);
    glColor3f(1, 1, 1);
  }
  glDrawArrays(GL_QUADS, 0, railwaymesh.vertexcount);
  if (mode == 0) {
    glDisableClientState(GL_NORMAL_ARRAY);
    glDisableClientState(GL_TEXTURE_COORD_ARRAY);
    glActiveTexture(GL_TEXTURE2);
    glDisable(GL_TEXTURE_2D);
    glActiveTexture(GL_TEXTURE1);
    glDisable(GL_TEXTURE_2D);
    glActiveTexture(GL_TEXTURE0);
    useprogram(-1);
  }
  glDisableClientState(GL_VERTEX_ARRAY);
  if (vbo) glBindBuffer(GL_ARRAY_BUFFER, 0);
}

// ---------------------------------------------------------------------------
// Spheres.

void drawsphere(const float *position, float scale, int level) {
  if (!hasglcontext || level < 1 || level > numspherelevels) return;
  const spherelevel &s = spherelevels[level - 1];
  if (!s.vertices || !s.triangles) return;
  glBegin(GL_TRIANGLES);
  for (int t = 0; t < s.trianglecount; t++) {
    for (int c = 0; c < 3; c++) {
      const float *v = s.vertices + s.triangles[t * 3 + c] * 3;
      glNormal3fv(v);
      glVertex3f(position[0] + v[0] * scale, position[1] + v[1] * scale, position[2] + v[2] * scale);
    }
  }
  glEnd();
}

// ---------------------------------------------------------------------------
// The city map.

void rendercitymaptexture() {
  if (!hasglcontext || citymaptexture <= 0 || citymaptexture >= maxtextures) return;
  defineemptytexture(citymaptexture, 512, 512, GL_RGB, GL_RGB8, GL_LINEAR);
  const texture &t = textures[citymaptexture];

  glBindFramebuffer(GL_FRAMEBUFFER, 0);
  glEnable(GL_DEPTH_TEST);
  glDepthFunc(GL_LEQUAL);
  glDepthMask(GL_TRUE);
  glEnable(GL_CULL_FACE);
  glFrontFace(GL_CW);
  glDisable(GL_BLEND);
  glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
  glClearColor(0, 0, 0, 1);
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_FALSE);

  const camerarecord saved = camera;
  camera.position[0] = 1152;
  camera.position[1] = 0;
  camera.position[2] = 1152;
  identitymatrix(camera.rows);
  const float xaxis[3] = {1, 0, 0};
  rotatematrixaroundaxis(camera.rows, xaxis, 1.5707963267948966f);
  glDisable(GL_SCISSOR_TEST);
  glViewport(0, 0, 512, 512);
  glMatrixMode(GL_PROJECTION);
  glLoadIdentity();
  glOrtho(-1024, 1024, -1024, 1024, -1024, 1024);
  glMatrixMode(GL_TEXTURE);
  glLoadIdentity();
  glMatrixMode(GL_MODELVIEW);
  glLoadIdentity();
  setcamera(camera.position, camera.rows);

  const int budget = interiorbudget;
  interiorbudget = 0;  // the map draws no interiors
  collectchunks(0);
  interiorbudget = budget;
  glColor3f(1, 1, 1);
  rendersectors(2);
  glDisable(GL_TEXTURE_2D);

  glActiveTexture(GL_TEXTURE0);
  glBindTexture(GL_TEXTURE_2D, t.glname);
  glCopyTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, 0, 0, 512, 512);
  glBindTexture(GL_TEXTURE_2D, 0);
  glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
  camera = saved;
}

}  // namespace qv
