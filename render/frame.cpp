/*
 * Holds the renderer's shared state: the GL buffer table with the pair numbers handed out into it,
 * the upload counters and render-target flags, the stage-timer sync and the video resume.
 */
#include "render/frame.h"

#include <SDL2/SDL.h>
#include <epoxy/gl.h>

#include "device/input.h"
#include "device/shaders.h"
#include "device/window.h"
#include "frame/logs.h"
#include "frame/state.h"
#include "render/models.h"
#include "render/programs.h"
#include "render/renderlocal.h"
#include "render/scene.h"
#include "render/targets.h"

namespace qv {

int cachedappearances[numpersontextures];
int rendertargetswitch = 0;
int rendertargetready = 0;
bufferpair buffers[numbufferpairs];
renderuploadcounts renderuploads;
int sectorbuffer, sectorshadowbuffer, finbuffer, spare4buffers, landscapebuffers, modelbuffers,
    modelshadowbuffers, debrisbuffers, poolbuffers, numusedbuffers;

// The ranges are contiguous: sector 0, shadow 1, fin 2, spares 3..6, landscape 7..1030, models
// 1031..1542, model shadows 1543..2054, debris 2055..2070, pools 2071..2086. That is 2087 pairs of
// the 4096.
int numberbuffers() {
  int next = 0;
  auto take = [&next](int count) {
    int first = next;
    next += count;
    return first;
  };
  sectorbuffer = take(1);
  sectorshadowbuffer = take(1);
  finbuffer = take(1);
  spare4buffers = take(4);
  landscapebuffers = take(1024);
  modelbuffers = take(512);
  modelshadowbuffers = take(512);
  debrisbuffers = take(16);
  poolbuffers = take(16);
  numusedbuffers = next;
  return next;
}

// True only when VBOs are supported and the name is nonzero.
int buffermade(uint32_t name) { return hasvbo && name != 0; }

int framestagesync = 0;

void stopstage(int slot) {
  // With framestagesync set, glFinish makes the timer include the GPU work queued in that stage.
  if (framestagesync && hasglcontext) glFinish();
  stoptimer(slot);
}

void resumevideo() {
  if (mousecaptured && sdlwindow()) SDL_SetRelativeMouseMode(SDL_TRUE);
  setuprendertargets();
  buildprograms();
}


}  // namespace qv
