// Wire shapes for the renderer's debug view (GL immediate mode).
#pragma once

namespace qv {

// Wire drawing for the renderer's debug view, in the current colour with texturing left as
// the caller set it.
// An axis box's twelve edges.
void drawboxoutline(const float *min, const float *max);
void drawboxwire(const float *position, const float *rotation, float hx, float hy, float hz);
void drawcylinderwire(const float *position, const float *rotation, float radius, float halflength);

// One line of the debug view.
struct debugsegment {
  float from[3], to[3];
};
constexpr int jointlinksegments = 3;  // segments per joint
// The links along a human's point joints, gathered for drawing: for every joint bond, from
// the parent part's centre to the joint point the parent holds, from there to the point the
// child holds (apart only while the solver has not closed the joint) and on to the child
// part's centre. Joints whose bond or parts are out of range are left out. Returns the
// number of segments written, at most max.
int humanjointlinks(int h, debugsegment *out, int max);

}  // namespace qv
