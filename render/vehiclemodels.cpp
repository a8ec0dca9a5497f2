// Vehicle models from the object types: the type's points and faces, a bevelled cabin
// frame, and the glass faces as windows.
#include <cstring>

#include "frame/mathlib.h"
#include "render/models.h"
#include "render/primitives.h"
#include "render/renderlocal.h"
#include "vehicles/vehicles.h"

namespace qv {

// The cabin frame's corner points in box order by vehicle type, or none.
static const int *cabinpoints(int type) {
  // Indices into the model's vertex list (the type's points, then its derived points); entries at
  // or past total are rejected when the frame is checked.
  static const int carframe[8] = {10, 11, 13, 12, 16, 17, 19, 18};
  static const int vanframe[8] = {8, 9, 11, 10, 12, 13, 15, 14};
  static const int truckframe[8] = {12, 13, 15, 14, 16, 17, 19, 18};
  if ((type >= towncar && type <= beamer) || type == helicopter) return carframe;
  if (type == van || type == minivan) return vanframe;
  if (type == truck) return truckframe;
  return nullptr;
}

// A face's corner point, or -1 when it does not name a vertex.
static int facecorner(const objecttypeface &f, int k, int vertices) {
  int p = f.corners[k];
  return p >= 0 && p < vertices ? p : -1;
}

void buildvehiclemodel(int m, int type, const objecttype &tp) {
  if (m < 0 || m >= maxmodels) return;
  int points = tp.numofpoints;
  if (points <= 0) return;
  if (points > maxtypepoints) points = maxtypepoints;
  // Clamps numofallpoints into [points, maxtypeallpoints]. Example: 20 points and numofallpoints
  // 12 give total 20 and no derived points.
  const int total = tp.numofallpoints < points ? points
                    : tp.numofallpoints > maxtypeallpoints ? maxtypeallpoints
                                                           : tp.numofallpoints;
  // The centre averages only the type's own points; derived points are shifted by the same centre.
  float centre[3] = {0, 0, 0};
  for (int i = 0; i < points; i++) {
    const objecttypepoint &p = tp.points[i];
    centre[0] += p.x / float(points);
    centre[1] += p.y / float(points);
    centre[2] += p.z / float(points);
  }

  resetmodelbuild();
  for (int i = 0; i < points; i++) {
    const objecttypepoint &p = tp.points[i];
    addmodelvertex(p.x - centre[0], p.y - centre[1], p.z - centre[2]);
  }
  for (int i = points; i < total; i++) {
    // derivedpoints is indexed from points upward, so entries below points are never read.
    const derivedpoint &d = tp.derivedpoints[i];
    float p[3] = {0, 0, 0};
    for (int k = 0; k < 4; k++) {
      int from = d.indices[k];
      // An index outside the own points adds nothing, and the other weights are not scaled up to
      // make up for it.
      if (from < 0 || from >= points) continue;
      p[0] += tp.points[from].x * d.weights[k];
      p[1] += tp.points[from].y * d.weights[k];
      p[2] += tp.points[from].z * d.weights[k];
    }
    addmodelvertex(p[0] - centre[0], p[1] - centre[1], p[2] - centre[2]);
  }

  const int faces = tp.numoffaces < 0 ? 0 : tp.numoffaces > maxtypefaces ? maxtypefaces : tp.numoffaces;
  auto corners = [&](const objecttypeface &f, int *c, int n) {
    for (int k = 0; k < n; k++)
      if ((c[k] = facecorner(f, k, total)) < 0) return false;
    return true;
  };
  // Triangle faces are added before any quad, so the quads' triangles follow them in the list.
  for (int i = 0; i < faces; i++) {
    const objecttypeface &f = tp.faces[i];
    int c[4];
    if (f.kind == 3 && corners(f, c, 3)) addmodeltriangle(c[0], c[1], c[2], tagsmooth);
  }
  const bool twosidedlast = (type >= towncar && type <= minivan) || type == helicopter;
  for (int i = 0; i < faces; i++) {
    const objecttypeface &f = tp.faces[i];
    int c[4];
    // Glass quads are left out of the mesh; they become windows below.
    if (f.kind != 4 || f.glass == 1 || !corners(f, c, 4)) continue;
    addmodeltriangle(c[0], c[1], c[2], tagsmooth);
    addmodeltriangle(c[0], c[2], c[3], tagsmooth);
    // For these types the last face also gets the reversed winding, so it shows from both sides.
    if (twosidedlast && i == faces - 1) {
      addmodeltriangle(c[0], c[2], c[1], tagsmooth);
      addmodeltriangle(c[0], c[3], c[2], tagsmooth);
    }
  }
  if (const int *cabin = cabinpoints(type)) {
    int frame[8];
    bool fits = true;
    // The && stops copying at the first index that does not fit; frame is used only when every
    // entry fits.
    for (int k = 0; k < 8; k++) fits = fits && (frame[k] = cabin[k]) < total;
    if (fits) addbevelbox(frame);
  }
  modelbuildlistsrecord &l = modelbuildlists;
  // Every triangle's texture coordinates are reset to (0, 0), the bevel box's included. Train
  // carriage triangles whose normal's y is above 0.9 get u = 0.75.
  for (int t = 0; t < l.trianglecount; t++) {
    settriangleuv(t, 0, 0);
    if (type != traincarriage) continue;
    const modelbuildtriangle &tr = l.triangles[t];
    float n[3];
    trianglenormal(n, l.vertices[tr.corners[0]].position, l.vertices[tr.corners[1]].position,
                   l.vertices[tr.corners[2]].position);
    if (n[1] > 0.9f) settriangleuv(t, 0.75f, 0);
  }

  model &r = models[m];
  // Reset first, so a rebuild replaces the windows instead of adding to them.
  r.windowcount = 0;
  for (int i = 0; i < faces; i++) {
    const objecttypeface &f = tp.faces[i];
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
      // A corner can be pulled toward its split point by its fraction; fraction 0.5 puts it
      // midway.
      int split = f.splitpoints[k];
      if (split >= 0 && split < total)
        for (int a = 0; a < 3; a++) p[a] += (l.vertices[split].position[a] - p[a]) * f.splitfractions[k];
      // The vertices are centred on the centre, so this shrinks other vehicles' windows toward it:
      // a corner at x = 2 moves to 1.95.
      if (type != traincarriage)
        for (float &v : p) v *= 0.975f;
      memcpy(w.corners[k], p, sizeof p);
    }
  }
  finishmodel(m, 1);
}

void buildobjectmodel(int m, int type) {
  // Out-of-range types are ignored; the model index is checked in buildvehiclemodel.
  if (type < 0 || type >= maxobjecttypes) return;
  buildvehiclemodel(m, type, objecttypes[type]);
}

}  // namespace qv
