// Wire shapes for the renderer's debug view (GL immediate mode).
#pragma once

namespace qv {

// Wire drawing for the renderer's debug view.
// An axis box's twelve edges in the current colour (texturing left as the caller set it).
void drawboxoutline(const float *min, const float *max);
void drawboxwire(const float *position, const float *rotation, float hx, float hy, float hz);
void drawcylinderwire(const float *position, const float *rotation, float radius, float halflength);

}  // namespace qv
