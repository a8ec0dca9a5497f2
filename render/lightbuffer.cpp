// The light buffer pass: the opaque world laid once for depth and view distance, every
// shadow volume counted into the stencil, the stencil turned into the light buffer's red
// channel and the ambient occlusion (or a flat 0.5) into its green channel.
#include <epoxy/gl.h>

#include <algorithm>
#include <initializer_list>

#include "device/assetnumbers.h"
#include "device/gentextures.h"
#include "device/pools.h"
#include "device/shaders.h"
#include "device/textures.h"
#include "device/window.h"
#include "frame/camera.h"
#include "frame/debugrecords.h"
#include "frame/frame.h"
#include "frame/logs.h"
#include "frame/mathlib.h"
#include "humans/humans.h"
#include "render/chunks.h"
#include "render/frame.h"
#include "render/models.h"
#include "render/programs.h"
#include "render/renderlocal.h"
#include "render/scene.h"
#include "render/shadowfins.h"
#include "render/skylight.h"
#include "render/targets.h"
#include "world/world.h"

namespace qv {

int frameocclusion = 0;
int layinglandscape = 1;
int landscapelaid = 0;

int drawingtoframebuffer() { return rendertargetswitch && rendertargetready && hasfbo && framebuffers[0]; }

void attachtarget(int target) {
  glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D,
                         textures[rendertextureslot(target)].glname, 0);
}

// The window's colour buffer into a render texture (the path without a framebuffer).
static void copytotarget(int target) {
  glActiveTexture(GL_TEXTURE0);
  glBindTexture(GL_TEXTURE_2D, textures[rendertextureslot(target)].glname);
  glCopyTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, 0, 0, videowidth, videoheight);
}

// A quad over the whole viewport in the [0, 1] view set by screenview.
static void screenview() {
  glViewport(0, 0, videowidth, videoheight);
  glDisable(GL_SCISSOR_TEST);
  glMatrixMode(GL_PROJECTION);
  glLoadIdentity();
  glOrtho(0, 1, 0, 1, -16, 16);
  glMatrixMode(GL_TEXTURE);
  glLoadIdentity();
  glMatrixMode(GL_MODELVIEW);
  glLoadIdentity();
}

static void screenquad() {
  glBegin(GL_QUADS);
  glTexCoord2f(0, 0);
  glVertex2f(-1, -1);
  glTexCoord2f(2, 0);
  glVertex2f(1, -1);
  glTexCoord2f(2, 2);
  glVertex2f(1, 1);
  glTexCoord2f(0, 2);
  glVertex2f(-1, 1);
  glEnd();
}

int canlaylandscape() {
  if (!layinglandscape || frameplain || !drawingtoframebuffer() || !programs[program_landscapelaid].built) return 0;
  GLint targets = 0;
  glGetIntegerv(GL_MAX_DRAW_BUFFERS, &targets);
  return targets >= 2;
}

// The opaque world in positions-only mode, for depth and view distance.
void renderopaquedepth(int withlandscape) {
  rendersectors(1);
  if (hasvbo && vertexpools[0].buffer) {
    glEnableClientState(GL_VERTEX_ARRAY);
    glBindBuffer(GL_ARRAY_BUFFER, vertexpools[0].buffer);
    for (int i = 0; i < visiblechunklist.count; i++) renderinterior(visiblechunklist.chunks[i], 1);
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    glDisableClientState(GL_VERTEX_ARRAY);
  }
  if (withlandscape) renderlandscape(1);
  rendermodels(1);
  renderspritemodels(1);
  drawshellsdebris(1);
  drawvbo(1);
}

void renderdepth() {
  if (!hasglcontext) return;
  readtimestamp(&profiletimers[renderdepthtimer].start);
  const int fbo = drawingtoframebuffer();
  // The landscape's lit colour is laid with its depth (it reads no light buffer), so the
  // scene texture is cleared here rather than before the opaque pass.
  const int lay = canlaylandscape();
  if (lay) {
    attachtarget(target_scene);
    glClearColor(0, 0, 0, 0);
    glClear(GL_COLOR_BUFFER_BIT);
  }
  // 1. View distance.
  if (fbo) attachtarget(target_viewdistance);
  glClearColor(1, 1, 1, 0);
  glClearStencil(0);
  glStencilMask(~0u);
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
  glStencilMask(0);
  glDisable(GL_BLEND);
  useprogram(program_depth);
  // 2. The opaque world. The landscape comes last when it is laid: it then writes its
  // colour only where it is the nearest surface, which is where the opaque pass would.
  renderopaquedepth(!lay);
  useprogram(-1);
  if (lay) {
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT1, GL_TEXTURE_2D,
                           textures[rendertextureslot(target_scene)].glname, 0);
    static const GLenum both[2] = {GL_COLOR_ATTACHMENT0, GL_COLOR_ATTACHMENT1};
    glDrawBuffers(2, both);
    renderlandscape(landscapelaidmode);
    glDrawBuffer(GL_COLOR_ATTACHMENT0);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT1, GL_TEXTURE_2D, 0, 0);
  }
  landscapelaid = lay;
  skydepthlaid = 1;
  // 3.
  if (fbo)
    attachtarget(target_lightbuffer);
  else
    copytotarget(target_viewdistance);
  // 4. Without the occlusion the green channel is a flat 0.5: the clear writes it, and
  // step 7 has nothing to draw (the plain frame clears to black and draws it there).
  const int flatgreen = frameocclusion != 1 && !frameplain;
  glClearColor(0, flatgreen ? 0.5f : 0.0f, 0, 0);
  glClear(GL_COLOR_BUFFER_BIT);
  // 5. Volumes.
  glPushMatrix();
  beginshadowvolumes();
  rendershadowvolumes();
  glPopMatrix();
  // 6. Red: 1 where no volume covers the pixel.
  glMatrixMode(GL_PROJECTION);
  glPushMatrix();
  glMatrixMode(GL_MODELVIEW);
  glPushMatrix();
  glColorMask(GL_TRUE, GL_FALSE, GL_FALSE, GL_FALSE);
  glDepthMask(GL_FALSE);
  glDisable(GL_DEPTH_TEST);
  glActiveTexture(GL_TEXTURE0);
  glDisable(GL_TEXTURE_2D);
  glDisable(GL_CULL_FACE);
  glEnable(GL_STENCIL_TEST);
  glStencilFunc(GL_EQUAL, 0, ~0u);
  glStencilOp(GL_KEEP, GL_KEEP, GL_KEEP);
  screenview();
  glColor4f(1, 1, 1, 1);
  screenquad();
  // 7. Green: the occlusion (0.5 from the clear without it).
  glDisable(GL_STENCIL_TEST);
  if (frameocclusion != 1 && frameplain) {
    glColorMask(GL_FALSE, GL_TRUE, GL_FALSE, GL_FALSE);
    glColor4f(0.5f, 0.5f, 0.5f, 0.5f);
    screenquad();
  } else if (frameocclusion == 1) {
    glColorMask(GL_FALSE, GL_TRUE, GL_FALSE, GL_FALSE);
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, textures[rendertextureslot(target_viewdistance)].glname);
    glEnable(GL_TEXTURE_2D);
    useprogram(program_occlusion);
    glActiveTexture(GL_TEXTURE1);
    glEnable(GL_TEXTURE_2D);
    glBindTexture(GL_TEXTURE_2D, randomvectexture > 0 && randomvectexture < maxtextures ? textures[randomvectexture].glname : 0);
    glActiveTexture(GL_TEXTURE0);
    glColor4f(0.5f, 0.5f, 0.5f, 0.5f);
    screenquad();
    glActiveTexture(GL_TEXTURE1);
    glDisable(GL_TEXTURE_2D);
    glActiveTexture(GL_TEXTURE0);
    glDisable(GL_TEXTURE_2D);
    useprogram(-1);
  }
  // 8.
  glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_FALSE);
  glEnable(GL_DEPTH_TEST);
  glDepthFunc(GL_LEQUAL);
  glDepthMask(GL_TRUE);
  glEnable(GL_CULL_FACE);
  glFrontFace(GL_CW);
  // 9. (The blur target only when there is a blur to draw: the frame attaches its own.)
  if (!fbo)
    copytotarget(target_lightbuffer);
  else if (frameocclusion == 1)
    attachtarget(target_blur);
  // 10. The blur of the green channel, twice.
  if (frameocclusion == 1) {
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_BLEND);
    const float dirs[2][2] = {{1.125f / float(videowidth), 0}, {0, 1.125f / float(videoheight)}};
    for (const auto &dir : dirs) {
      glActiveTexture(GL_TEXTURE0);
      glBindTexture(GL_TEXTURE_2D, textures[rendertextureslot(target_lightbuffer)].glname);
      if (fbo) {
        // The scratch target starts as a copy of the light buffer, so that its red channel
        // survives the copy back.
        glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
        glEnable(GL_TEXTURE_2D);
        glColor4f(1, 1, 1, 1);
        screenquad();
        glDisable(GL_TEXTURE_2D);
      }
      glColorMask(GL_FALSE, GL_TRUE, GL_FALSE, GL_FALSE);
      useprogram(program_blur);
      int at = programuniform(program_blur, "sampledir");
      if (at >= 0) glUniform2fARB(at, dir[0], dir[1]);
      at = programuniform(program_blur, "blurfilter");
      if (at >= 0) glUniform4fvARB(at, 1, blurweights);
      at = programuniform(program_blur, "blurfilter2");
      if (at >= 0) glUniform4fvARB(at, 1, blurweights + 4);
      screenquad();
      useprogram(-1);
      copytotarget(target_lightbuffer);
    }
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_FALSE);
    glDepthMask(GL_TRUE);
    glEnable(GL_DEPTH_TEST);
    glDisable(GL_BLEND);
  }
  glMatrixMode(GL_PROJECTION);
  glPopMatrix();
  glMatrixMode(GL_MODELVIEW);
  glPopMatrix();
  stopstage(renderdepthtimer);
}

static bool bodymodel(int m) { return m >= humanmodels && m < humanmodels + 256; }

// Whether a chunk's interior fins can shadow a pixel: the chunk's box swept down 16 units
// along the sun (as far as interior fins reach) meets the frustum.
static bool interiorshadowshows(int c) {
  if (frameplain) return true;
  const chunk &ch = chunks[c];
  const world &w = worlds[ch.world];
  const float side = 8 * w.cellsize;
  const int coordinate[3] = {ch.x, ch.y, ch.z};
  float lo[3], hi[3], sweep[3];
  for (int a = 0; a < 3; a++) {
    lo[a] = w.origin[a] + float(coordinate[a]) * side;
    hi[a] = lo[a] + side;
    sweep[a] = sunvector[1] > 0.0625f ? -sunvector[a] / sunvector[1] * 16 : 0.0f;
  }
  return sweptboxinfrustum(lo, hi, sweep);
}

// Whether a model's volume, the box lo..hi drawn `length` units away from the sun, can
// shadow a pixel.
static bool modelshadowshows(const float *lo, const float *hi, float length) {
  if (frameplain) return true;
  const float sweep[3] = {-sunvector[0] * length, -sunvector[1] * length, -sunvector[2] * length};
  return sweptboxinfrustum(lo, hi, sweep);
}

// The world box of a model's vertices placed at the position and axes (a skinned body's
// vertices lie in the world already, at the origin with identity axes).
static void modelbox(const model &m, const float *position, const float *axes, float *lo, float *hi) {
  const int stride = m.floatspervertex > 0 ? m.floatspervertex : modelfloatspervertex;
  for (int a = 0; a < 3; a++) lo[a] = 1e30f, hi[a] = -1e30f;
  for (int v = 0; v < m.trianglecount * 3 && m.vertices; v++) {
    const float *p = m.vertices + v * stride;
    for (int a = 0; a < 3; a++) {
      const float at = position[a] + p[0] * axes[a] + p[1] * axes[3 + a] + p[2] * axes[6 + a];
      lo[a] = std::min(lo[a], at);
      hi[a] = std::max(hi[a], at);
    }
  }
}

void rendershadowvolumes() {
  if (!hasglcontext) return;
  int64_t vertices = 0;
  rendersectorshadow();
  vertices += sectorfinsdrawn;
  glEnable(GL_POLYGON_OFFSET_FILL);
  glPolygonOffset(0, 8);
  glEnableClientState(GL_VERTEX_ARRAY);
  useprogram(program_shadowproject);
  int at = programuniform(program_shadowproject, "lightdirection");
  if (at >= 0) glUniform3fvARB(at, 1, sunvector);
  at = programuniform(program_shadowproject, "shadowlength");
  if (at >= 0) glUniform3fARB(at, sunvector[1] > 0.0625f ? 1.0f / sunvector[1] : 0.0f, 0, 0);
  auto texcoordarrays = [](bool on) {
    for (GLenum unit : {GL_TEXTURE0, GL_TEXTURE1}) {
      glClientActiveTexture(unit);
      if (on)
        glEnableClientState(GL_TEXTURE_COORD_ARRAY);
      else
        glDisableClientState(GL_TEXTURE_COORD_ARRAY);
    }
    glClientActiveTexture(GL_TEXTURE0);
  };
  texcoordarrays(true);
  boundinteriorfinbuffer = -1;
  for (int i = 0; i < visiblechunklist.count; i++) {
    const int c = visiblechunklist.chunks[i];
    if (c < 0 || c >= maxchunks || !interiorshadowshows(c)) continue;
    renderinteriorshadow(c);
    for (int b = 0; b < numbands; b++) {
      const int slot = chunks[c].band[b];
      if (chunks[c].bandvisible[b] && slot >= 0 && slot < maxinteriormodels && interiormodels[slot].owner == c)
        vertices += interiormodels[slot].fincount;
    }
  }
  if (hasvbo) glBindBuffer(GL_ARRAY_BUFFER, 0);
  texcoordarrays(false);
  glDisable(GL_POLYGON_OFFSET_FILL);
  useprogram(program_shadow);
  if (!debugdraw) {
    // Every casting model, at any distance, whose volume can reach the frustum; each
    // volume as long as its shadow can fall on something.
    auto casts = [](const modelinstance &in) {
      return in.model >= 0 && in.model < maxmodels && (in.flags & instanceshadow);
    };
    modelshadowfloor = lowestground();
    auto length = [](float top) { return frameplain ? modelfinlength : modelshadowlength(top); };
    for (int i = 0; i < renderlist.count; i++) {
      const modelinstance &in = renderlist.instances[i];
      if (!bodymodel(in.model) || !casts(in)) continue;
      // A body's vertices lie in the world, where its skinning put them.
      float lo[3], hi[3];
      modelbox(models[in.model], in.position, in.axes, lo, hi);
      if (lo[0] > hi[0]) continue;
      const float reach = length(hi[1]);
      if (!modelshadowshows(lo, hi, reach)) continue;
      rendermodelshadowcpu(in.model, in.position, in.axes, reach);
      vertices += modelvolume.count;
    }
    useprogram(program_shadowproject);
    texcoordarrays(true);
    for (int i = 0; i < renderlist.count; i++) {
      const modelinstance &in = renderlist.instances[i];
      if (bodymodel(in.model) || !casts(in)) continue;
      const float radius = models[in.model].radius;
      const float reach = length(in.position[1] + radius);
      const float lo[3] = {in.position[0] - radius, in.position[1] - radius, in.position[2] - radius};
      const float hi[3] = {in.position[0] + radius, in.position[1] + radius, in.position[2] + radius};
      if (!modelshadowshows(lo, hi, reach)) continue;
      rendermodelshadow(in.model, in.position, in.axes, reach);
      vertices += models[in.model].fincount;
    }
    texcoordarrays(false);
    if (hasvbo) glBindBuffer(GL_ARRAY_BUFFER, 0);
    useprogram(program_shadow);
  }
  glDisableClientState(GL_VERTEX_ARRAY);
  glDisable(GL_POLYGON_OFFSET_FILL);
  useprogram(-1);
  disabletwosidedstencil();
  framecount.shadowvertices = vertices;
}

}  // namespace qv
