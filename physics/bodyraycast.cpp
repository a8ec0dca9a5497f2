// Segment queries against the moving bodies: a human's 15 body parts as spheres, and a
// vehicle's faces (hit from either side) and wheels. The answer goes to hitrecord; the
// caller compares fraction with its own best over all bodies.
#include "frame/mathlib.h"
#include "physics/physics.h"

namespace qv {

// Body-part radii of the human ray cast, before the caller's extra radius.
const float bodypartradius[numofbones] = {0.375f, 0.25f,  0.1875f, 0.125f, 0.125f,
                                          0.0625f, 0.125f, 0.125f,  0.0625f, 0.125f,
                                          0.125f, 0.125f, 0.125f,  0.125f, 0.125f};

int raycasthuman(int h, const float *from, const float *to, float extraradius) {
  hitrecord.fraction = 1;
  if (h < 0 || h >= maxhumans) return 0;
  const human &hu = humans[h];
  for (int p = 0; p < numofbones; p++) {
    float point[3], normal[3], fraction;
    if (!segmentsphere(point, normal, &fraction, from, to, hu.bones[p].position,
                       bodypartradius[p] + extraradius))
      continue;
    if (!(fraction < hitrecord.fraction)) continue;
    for (int k = 0; k < 3; k++) {
      hitrecord.point[k] = point[k];
      hitrecord.normal[k] = normal[k];
    }
    hitrecord.fraction = fraction;
    hitrecord.particles[0] = p;
  }
  return hitrecord.fraction < 1;
}

// One triangle of a face: a strictly nearer hit takes the record.
static void raycastobjecttriangle(const object &ob, int face, const int *corner, const float *from,
                                  const float *to) {
  for (int c = 0; c < 3; c++)
    if (corner[c] < 0 || corner[c] >= ob.numofpoints || corner[c] >= maxobjectpoints) return;
  const float *a = ob.points[corner[0]].position;
  const float *b = ob.points[corner[1]].position;
  const float *c = ob.points[corner[2]].position;
  float n[3], hit[3], t;
  trianglenormal(n, a, b, c);
  if (!segmenttriangle2(hit, n, &t, from, to, a, b, c, 1)) return;
  if (!(t < hitrecord.fraction)) return;
  for (int k = 0; k < 3; k++) {
    hitrecord.point[k] = hit[k];
    hitrecord.normal[k] = n[k];
    hitrecord.hitvelocity[k] = 0;
  }
  hitrecord.fraction = t;
  hitrecord.face = face;
  barycentric(hitrecord.weights, hit, a, b, c);
  for (int k = 0; k < 3; k++) {
    int p = ob.particles[ob.points[corner[k]].particle];
    hitrecord.particles[k] = p;
    vectormultiplyadd(hitrecord.hitvelocity, hitrecord.hitvelocity, particles[p].velocity,
                      hitrecord.weights[k]);
  }
}

int raycastobject(int o, const float *from, const float *to, int withwheels) {
  if (o < 0 || o >= maxobjects) return 0;
  const object &ob = objects[o];
  for (int k = 0; k < 3; k++) {
    if (from[k] < ob.boundsmin[k] && to[k] < ob.boundsmin[k]) return 0;
    if (from[k] > ob.boundsmax[k] && to[k] > ob.boundsmax[k]) return 0;
  }
  hitrecord.fraction = 1;
  for (int f = 0; f < ob.numoffaces && f < maxobjectfaces; f++) {
    const objectface &face = ob.faces[f];
    if (face.health <= 0) continue;
    const int first[3] = {face.points[0], face.points[1], face.points[2]};
    raycastobjecttriangle(ob, f, first, from, to);
    if (face.corners == 4) {
      const int second[3] = {face.points[0], face.points[2], face.points[3]};
      raycastobjecttriangle(ob, f, second, from, to);
    }
  }
  if (withwheels) {
    for (int w = 0; w < ob.numofwheels && w < maxobjectwheels; w++) {
      float point[3], normal[3], fraction;
      const objectwheel &wh = ob.wheels[w];
      if (!segmentsphere(point, normal, &fraction, from, to, wh.point, wh.wheelradius)) continue;
      if (!(fraction < hitrecord.fraction)) continue;
      for (int k = 0; k < 3; k++) {
        hitrecord.point[k] = point[k];
        hitrecord.normal[k] = normal[k];
      }
      hitrecord.fraction = fraction;
      hitrecord.face = -1;
      hitrecord.particles[0] = w;
    }
  }
  return hitrecord.fraction < 1;
}

}  // namespace qv
