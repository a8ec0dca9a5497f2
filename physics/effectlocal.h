// Helpers shared by the sprite and sprite-model code.
#pragma once

namespace qv {

// Two unit axes in the plane of a surface with unit normal: axis1 = normalise(up x normal)
// (the x axis in place of up when the normal is near vertical), axis2 = normalise(normal x axis1).
void surfaceaxes(float *axis1, float *axis2, const float *normal);
// A bounce of velocity v off a surface of unit normal n: the tangential part loses up to
// 0.7 times the normal speed (Coulomb friction), normalback of the normal part comes back,
// and the whole is scaled by damping.
void surfaceresponse(float *v, const float *n, float normalback, float damping);

}  // namespace qv
