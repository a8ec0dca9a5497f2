// Queries against the moving bodies: segments against a human's 15 body parts as spheres
// and against a vehicle's faces (hit from either side) and wheels, and a sphere against a
// vehicle's faces. A face is tested through the face vertices the object step placed.
// The answer goes to hitrecord; the caller compares fraction or distance with its own
// best over all bodies.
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

// The three face vertices of triangle t (0 or 1) of a face: (0, 1, 2), and for a quad
// (kind 4) also (0, 2, 3). False when the face has no such triangle or names a vertex the
// object does not have.
static bool facetriangle(const object &ob, const objectface &face, int t, int *corner) {
  if (t == 1 && face.kind != 4) return false;
  corner[0] = face.corners[0];
  corner[1] = face.corners[1 + t];
  corner[2] = face.corners[2 + t];
  for (int c = 0; c < 3; c++)
    if (corner[c] < 0 || corner[c] >= ob.numoffacevertices || corner[c] >= maxobjectfacevertices) return false;
  return true;
}

// The particle (table index) behind a face vertex.
static int vertexparticle(const object &ob, int vertex) {
  int local = ob.facevertices[vertex].pointindex;
  return local >= 0 && local < ob.numofparticles && local < maxobjectparticles ? ob.particles[local] : 0;
}

int collidesphereobject(int o, const float *centre, float radius) {
  if (o < 0 || o >= maxobjects) return 0;
  const object &ob = objects[o];
  for (int k = 0; k < 3; k++)
    if (centre[k] + radius < ob.boundsmin[k] || centre[k] - radius > ob.boundsmax[k]) return 0;
  hitrecord.distance = nocontact;
  // The Train carriage's (type 12) open door and broken windows let people through.
  bool openings = ob.type == 12;
  for (int f = 0; f < ob.numoffaces && f < maxobjectfaces; f++) {
    const objectface &face = ob.faces[f];
    if (openings && face.facehealth <= 0) continue;
    for (int t = 0; t < 2; t++) {
      int corner[3];
      if (!facetriangle(ob, face, t, corner)) continue;
      const float *a = ob.facevertices[corner[0]].position;
      const float *b = ob.facevertices[corner[1]].position;
      const float *c = ob.facevertices[corner[2]].position;
      float point[3], normal[3], dist;
      if (!spheretriangleedges(point, normal, &dist, centre, radius, a, b, c)) continue;
      if (!(dist < hitrecord.distance)) continue;
      // A face contact reports the face's normal; an edge contact its own.
      for (int k = 0; k < 3; k++) {
        hitrecord.point[k] = point[k];
        hitrecord.normal[k] = normal[k];
      }
      hitrecord.distance = dist;
      hitrecord.face = f;
      for (int k = 0; k < 3; k++) hitrecord.particles[k] = vertexparticle(ob, corner[k]);
      barycentric(hitrecord.weights, point, a, b, c);
    }
  }
  return hitrecord.distance < nocontact;
}

// One triangle of a face: a strictly nearer hit takes the record.
static void raycastobjecttriangle(const object &ob, int face, const int *corner, const float *from,
                                  const float *to) {
  const float *a = ob.facevertices[corner[0]].position;
  const float *b = ob.facevertices[corner[1]].position;
  const float *c = ob.facevertices[corner[2]].position;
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
    int p = vertexparticle(ob, corner[k]);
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
    if (face.facehealth <= 0) continue;
    for (int t = 0; t < 2; t++) {
      int corner[3];
      if (facetriangle(ob, face, t, corner)) raycastobjecttriangle(ob, f, corner, from, to);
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
