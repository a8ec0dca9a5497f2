// Render targets, shadow-volume stencil state and the sky pass.
#include "render/targets.h"

#include <epoxy/gl.h>

#include <cmath>

#include "frame/camera.h"
#include "device/assetnumbers.h"
#include "device/gentextures.h"
#include "device/shaders.h"
#include "device/textures.h"
#include "device/window.h"
#include "frame/frame.h"
#include "frame/logs.h"
#include "render/frame.h"
#include "render/programs.h"
#include "render/renderlocal.h"
#include "render/scene.h"
#include "render/skylight.h"

namespace qv {

// Defines the screen-size render textures and the scene framebuffer, keeps the blur weights, sets
// the stencil counting for shadow volumes and draws the atmosphere as one screen quad.
// setuprendertargets takes videowidth and videoheight, so it must run again after a size change.
// It sets rendertargetready to 1 only for a complete framebuffer. beginshadowvolumes leaves its
// state for the caller, while drawskypass restores depth, culling and colour writes when it ends.
float blurweights[8];
int skydepthlaid = 0;

// The targets occupy consecutive texture slots from rendertextures, so target_blur is
// rendertextures + 3.
int rendertextureslot(int target) { return rendertextures + target; }

void computeblurweights() {
  const double pi = 3.14159265358979323846;
  double sum = 0;
  // Centre tap once and taps 1..7 twice: a symmetric 15-tap kernel whose weights fall off as a
  // cosine, tap 7 getting about 0.27 of the centre.
  for (int i = 0; i < 8; i++) sum += cos(double(i) * pi / 17);
  for (int i = 1; i < 8; i++) sum += cos(double(i) * pi / 17);
  double scale = 0.875 * sum;
  for (int i = 0; i < 8; i++) blurweights[i] = float(cos(double(i) * pi / 17) / scale);
}

void defineemptytexture(int slot, int width, int height, int format, int internalformat, int filter) {
  // An out-of-range slot is ignored; the old pixels are freed before the new definition is
  // uploaded.
  if (slot < 0 || slot >= maxtextures) return;
  freetexturepixels(slot);
  texture &t = textures[slot];
  t.width = width;
  t.height = height;
  t.levels = 1;
  t.format = format;
  t.internalformat = internalformat;
  t.wraps = t.wrapt = GL_CLAMP_TO_EDGE;
  t.magfilter = t.minfilter = filter;
  uploadtexture(slot);
}

static void definetarget(int target, int filter) {
  defineemptytexture(rendertextureslot(target), videowidth, videoheight, GL_RGBA, GL_RGBA8, filter);
}

void setuprendertargets() {
  // The weights are computed even without a graphics context.
  computeblurweights();
  if (!hasglcontext) return;
  definetarget(target_scene, GL_LINEAR);
  definetarget(target_lightbuffer, GL_LINEAR);
  definetarget(target_viewdistance, GL_NEAREST);
  definetarget(target_blur, GL_LINEAR);
  glBindTexture(GL_TEXTURE_2D, 0);
  // Cleared before the attempt so a failed setup never leaves an earlier ready flag standing.
  rendertargetready = 0;
  if (!hasfbo || !framebuffers[0]) {
    rendertargetswitch = 0;
    return;
  }
  glBindFramebuffer(GL_FRAMEBUFFER, framebuffers[0]);
  glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D,
                         textures[rendertextureslot(target_scene)].glname, 0);
  glBindRenderbuffer(GL_RENDERBUFFER, renderbuffers[0]);
  // One combined depth-stencil storage at window size is attached to both points; the
  // shadow-volume counting needs its stencil bits.
  glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH24_STENCIL8, videowidth, videoheight);
  glBindRenderbuffer(GL_RENDERBUFFER, 0);
  glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, renderbuffers[0]);
  glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_STENCIL_ATTACHMENT, GL_RENDERBUFFER, renderbuffers[0]);
  GLenum status = glCheckFramebufferStatus(GL_FRAMEBUFFER);
  // Unbound so drawing goes to the window until a caller binds the scene framebuffer.
  glBindFramebuffer(GL_FRAMEBUFFER, 0);
  if (status == GL_FRAMEBUFFER_COMPLETE) {
    rendertargetready = 1;
  } else {
    rendertargetswitch = 0;
  }
}

void beginshadowvolumes() {
  if (!hasglcontext) return;
  glDisable(GL_TEXTURE_2D);
  // Colour and depth writes are off, so the volumes change only the stencil.
  glColorMask(GL_FALSE, GL_FALSE, GL_FALSE, GL_FALSE);
  glDepthMask(GL_FALSE);
  glEnable(GL_DEPTH_TEST);
  // With GEQUAL, a volume fragment passes only where it lies at or behind the scene's depth, so
  // the counting happens behind the visible surface.
  glDepthFunc(GL_GEQUAL);
  // Culling is off so both faces of every volume draw in one pass. Back faces decrement and front
  // faces increment (fronts clockwise), and the wrap ops keep the count right modulo the stencil
  // range.
  glDisable(GL_CULL_FACE);
  glFrontFace(GL_CW);
  if (hastwosidedstencil) {
    glEnable(GL_STENCIL_TEST);
    glEnable(GL_STENCIL_TEST_TWO_SIDE_EXT);
    glActiveStencilFaceEXT(GL_BACK);
    glStencilMask(~0u);
    glStencilFunc(GL_ALWAYS, 0, ~0u);
    glStencilOp(GL_KEEP, GL_KEEP, GL_DECR_WRAP);
    glActiveStencilFaceEXT(GL_FRONT);
    glStencilMask(~0u);
    glStencilFunc(GL_ALWAYS, 0, ~0u);
    glStencilOp(GL_KEEP, GL_KEEP, GL_INCR_WRAP);
  } else if (hasatistencil) {
    glEnable(GL_STENCIL_TEST);
    glStencilMask(~0u);
    glStencilFunc(GL_ALWAYS, 0, ~0u);
    glStencilOpSeparateATI(GL_BACK, GL_KEEP, GL_KEEP, GL_DECR_WRAP);
    glStencilOpSeparateATI(GL_FRONT, GL_KEEP, GL_KEEP, GL_INCR_WRAP);
  }
}

void disabletwosidedstencil() {
  // Only the two-sided path enables this; the general stencil test stays enabled for the caller.
  if (hasglcontext && hastwosidedstencil) glDisable(GL_STENCIL_TEST_TWO_SIDE_EXT);
}

void drawskypass(float aspect) {
  if (!hasglcontext) return;
  readtimestamp(&profiletimers[renderatmospheretimer].start);
  glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_FALSE);
  glDepthMask(GL_FALSE);
  glDisable(GL_DEPTH_TEST);
  glDisable(GL_CULL_FACE);
  glEnable(GL_BLEND);
  // Result = program colour + scene colour × program alpha: the scene dimmed by the transmittance
  // plus the in-scattered light. Alpha writes are masked, so destination alpha is kept.
  glBlendFunc(GL_ONE, GL_SRC_ALPHA);

  glViewport(0, 0, videowidth, videoheight);
  glDisable(GL_SCISSOR_TEST);
  glMatrixMode(GL_PROJECTION);
  glLoadIdentity();
  // A unit square in x and y; the quad at z = -16383.9375 stands just inside the far plane.
  glOrtho(0, 1, 0, 1, 0.25, 16384);
  glMatrixMode(GL_TEXTURE);
  glLoadIdentity();
  glMatrixMode(GL_MODELVIEW);
  glLoadIdentity();
  const float sun[4] = {sunvector[0], sunvector[1], sunvector[2], 0};
  // w = 0 makes light 0 directional; it is transformed by the identity modelview just loaded.
  glLightfv(GL_LIGHT0, GL_POSITION, sun);

  float eye[3];
  atmosphereeye(eye, camera.position);
  glActiveTexture(GL_TEXTURE0);
  glBindTexture(GL_TEXTURE_2D, textures[rendertextureslot(target_viewdistance)].glname);

  // Each corner's ray is ±f along right, ±f·aspect along up, minus back, matching corners.
  // Top-left (0, 1) takes (-1, +1), and texture unit 1 interpolates the rays over the screen.
  const float *right = camera.rows, *up = camera.rows + 3, *back = camera.rows + 6;
  const float f = camera.fov;
  static const float corners[4][2] = {{0, 1}, {1, 1}, {1, 0}, {0, 0}};
  static const float signs[4][2] = {{-1, 1}, {1, 1}, {1, -1}, {-1, -1}};
  auto quad = [&](int program) {
    useprogram(program);
    int at = programuniform(program, "worldposition");
    if (at >= 0) glUniform3fvARB(at, 1, eye);
    at = programuniform(program, "lightdirection");
    if (at >= 0) glUniform3fvARB(at, 1, sunvector);
    glBegin(GL_QUADS);
    for (int k = 0; k < 4; k++) {
      float ray[3];
      for (int i = 0; i < 3; i++)
        ray[i] = right[i] * signs[k][0] * f + up[i] * signs[k][1] * aspect * f - back[i];
      glMultiTexCoord3fv(GL_TEXTURE1, ray);
      glVertex3f(corners[k][0], corners[k][1], -16383.9375f);
    }
    glEnd();
  };
  if (skydepthlaid && !frameplain && programs[program_atmospherenear].built) {
    // What lies nearer than nearsegment along the view (a segment through air of one
    // density) takes the one-sample program, the rest and the open sky the four-sample
    // one. The quad stands at that depth and the depth test the frame laid picks the
    // pixels; each pixel is drawn once.
    const double n = framenear, far = framefar;
    // Window depth of distance nearsegment under this perspective mapping, which sends framenear
    // to 0 and framefar to 1. Example: near 1, far 1001, nearsegment 11 gives 1.001 × (10/11) ≈
    // 0.91.
    const double split = far / (far - n) * (1 - n / double(nearsegment));
    glEnable(GL_DEPTH_TEST);
    glDepthRange(split, split);
    // The quad's depth is split everywhere, so GREATER passes where the stored depth is below
    // split (nearer than nearsegment). Depth writes are off, so the LEQUAL quad sees the same
    // buffer and takes the rest, the cleared sky included.
    glDepthFunc(GL_GREATER);
    quad(program_atmospherenear);
    glDepthFunc(GL_LEQUAL);
    quad(program_atmosphere);
    glDepthRange(0, 1);
    glDisable(GL_DEPTH_TEST);
  } else {
    quad(program_atmosphere);
  }
  // Cleared so a later frame that has not laid its depth again draws every pixel with the
  // four-sample program.
  skydepthlaid = 0;

  useprogram(-1);
  glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
  // Restores the opaque-scene state: depth test LEQUAL with writes, back-face culling with
  // clockwise fronts and all colour channels.
  glEnable(GL_DEPTH_TEST);
  glDepthFunc(GL_LEQUAL);
  glDepthMask(GL_TRUE);
  glEnable(GL_CULL_FACE);
  glFrontFace(GL_CW);
  stopstage(renderatmospheretimer);
}

}  // namespace qv
