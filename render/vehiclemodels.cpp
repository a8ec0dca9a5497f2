// Vehicle models from the vehicle templates: the template's points and faces, a bevelled
// cabin frame, and the glass faces as windows.
#include <cstring>

#include "frame/mathlib.h"
#include "render/models.h"
#include "render/primitives.h"
#include "render/renderlocal.h"

namespace qv {

// The cabin frame's corner points in box order by vehicle type, or none.
static const int *cabinpoints(int type) {
  static const int car[8] = {10, 11, 13, 12, 16, 17, 19, 18};
  static const int van[8] = {8, 9, 11, 10, 12, 13, 15, 14};
  static const int truck[8] = {12, 13, 15, 14, 16, 17, 19, 18};
  if ((type >= 0 && type <= 6) || type == 11) return car;
  if (type == 7 || type == 8) return van;
  if (type == 9) return truck;
  return nullptr;
}

static const int traintype = 12;

// A face's corner point, or -1 when it does not name a vertex.
static int facecorner(const vehicleface &f, int k, int vertices) {
  int p = f.corners[k];
  return p >= 0 && p < vertices ? p : -1;
}

void buildvehiclemodel(int m, int type, const vehicletemplate &tp) {
  if (m < 0 || m >= maxmodels) return;
  int points = tp.pointcount;
  if (points <= 0) return;
  if (points > maxvehiclepoints) points = maxvehiclepoints;
  int total = tp.derivedtotal < points ? points : tp.derivedtotal > maxvehiclepoints ? maxvehiclepoints : tp.derivedtotal;
  float centre[3] = {0, 0, 0};
  for (int i = 0; i < points; i++)
    for (int a = 0; a < 3; a++) centre[a] += tp.points[i][a] / float(points);

  resetmodelbuild();
  for (int i = 0; i < points; i++)
    addmodelvertex(tp.points[i][0] - centre[0], tp.points[i][1] - centre[1], tp.points[i][2] - centre[2]);
  for (int i = points; i < total; i++) {
    const vehiclederivedpoint &d = tp.derived[i];
    float p[3] = {0, 0, 0};
    for (int k = 0; k < 4; k++) {
      int from = d.points[k];
      if (from < 0 || from >= points) continue;
      for (int a = 0; a < 3; a++) p[a] += tp.points[from][a] * d.weights[k];
    }
    addmodelvertex(p[0] - centre[0], p[1] - centre[1], p[2] - centre[2]);
  }

  const int faces = tp.facecount < 0 ? 0 : tp.facecount > maxvehiclefaces ? maxvehiclefaces : tp.facecount;
  auto corners = [&](const vehicleface &f, int *c, int n) {
    for (int k = 0; k < n; k++)
      if ((c[k] = facecorner(f, k, total)) < 0) return false;
    return true;
  };
  for (int i = 0; i < faces; i++) {
    const vehicleface &f = tp.faces[i];
    int c[4];
    if (f.kind == 3 && corners(f, c, 3)) addmodeltriangle(c[0], c[1], c[2], tagsmooth);
  }
  const bool twosidedlast = (type >= 0 && type <= 8) || type == 11;
  for (int i = 0; i < faces; i++) {
    const vehicleface &f = tp.faces[i];
    int c[4];
    if (f.kind != 4 || f.glass == 1 || !corners(f, c, 4)) continue;
    addmodeltriangle(c[0], c[1], c[2], tagsmooth);
    addmodeltriangle(c[0], c[2], c[3], tagsmooth);
    if (twosidedlast && i == faces - 1) {
      addmodeltriangle(c[0], c[2], c[1], tagsmooth);
      addmodeltriangle(c[0], c[3], c[2], tagsmooth);
    }
  }
  if (const int *cabin = cabinpoints(type)) {
    int frame[8];
    bool fits = true;
    for (int k = 0; k < 8; k++) fits = fits && (frame[k] = cabin[k]) < total;
    if (fits) addbevelbox(frame);
  }
  modelbuildlistsrecord &l = modelbuildlists;
  for (int t = 0; t < l.trianglecount; t++) {
    settriangleuv(t, 0, 0);
    if (type != traintype) continue;
    const modelbuildtriangle &tr = l.triangles[t];
    float n[3];
    trianglenormal(n, l.vertices[tr.corners[0]].position, l.vertices[tr.corners[1]].position,
                   l.vertices[tr.corners[2]].position);
    if (n[1] > 0.9f) settriangleuv(t, 0.75f, 0);
  }

  model &r = models[m];
  r.windowcount = 0;
  for (int i = 0; i < faces; i++) {
    const vehicleface &f = tp.faces[i];
    int c[4];
    if (f.kind != 4 || f.glass != 1 || !corners(f, c, 4)) continue;
    if (r.windowcount >= maxmodelwindows) {
      renderlog("vehicle model %d: more than %d glass faces; the rest get no window", m, maxmodelwindows);
      break;
    }
    modelwindow &w = r.windows[r.windowcount++];
    w.face = i;
    for (int k = 0; k < 4; k++) {
      float p[3];
      memcpy(p, l.vertices[c[k]].position, sizeof p);
      int split = f.splits[k];
      if (split >= 0 && split < total)
        for (int a = 0; a < 3; a++) p[a] += (l.vertices[split].position[a] - p[a]) * f.fractions[k];
      if (type != traintype)
        for (float &v : p) v *= 0.975f;
      memcpy(w.corners[k], p, sizeof p);
    }
  }
  finishmodel(m, 1);
}

// Vehicle models come from the object types, which the vehicle code keeps.
void buildobjectmodel(int, int) {}

}  // namespace qv
