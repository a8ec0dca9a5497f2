// The screen-size render textures (scene colour, light buffer, view distance, blur
// scratch), the scene framebuffer, the blur weights, the stencil state of shadow volumes
// and the sky pass.
#pragma once

namespace qv {

enum rendertarget : int {
  target_scene = 0,
  target_lightbuffer = 1,
  target_viewdistance = 2,
  target_blur = 3,
  numrendertargets = 4,
};
// The texture slot of a render target.
int rendertextureslot(int target);

// A one-level texture of the size, clamped, with the filter both ways, defined on the
// graphics card without pixels.
void defineemptytexture(int slot, int width, int height, int format, int internalformat, int filter);

// w0..w7: w0 + 2 (w1 + ... + w7) = 8/7.
extern float blurweights[8];
void computeblurweights();

// Computes the blur weights, (re)defines the four render textures at the window size and,
// with framebuffer objects, attaches render texture 0 and a depth-stencil renderbuffer of
// that size to the scene framebuffer; an incomplete framebuffer turns the render-target
// switch off.
void setuprendertargets();
// Stencil counting of shadow volumes: two-sided stencil, else the separate-stencil
// extension, else nothing (no pixel counts as shadowed).
void beginshadowvolumes();
void disabletwosidedstencil();
// The atmosphere over the finished opaque scene, from the view-distance texture. When
// skydepthlaid is set (renderdepth sets it: the bound depth buffer holds this frame's
// opaque scene) the pixels nearer than nearsegment take one sample, the others four;
// otherwise every pixel takes four. The pass clears the flag.
extern int skydepthlaid;
void drawskypass(float aspect);

}  // namespace qv
