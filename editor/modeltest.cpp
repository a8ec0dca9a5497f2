/*
 * Holds the model test's state and turns the mouse into picks and drags of the build-list
 * vertices, seen through the test camera. Each frame the camera is set first, then the mouse is
 * mapped to screen units and `modeltestdrag` selects on a press and moves on a hold, using the
 * rotation rows for its ray and its motion. Corners are rebound to build vertices once before
 * editing, and every rebuild keeps those corners for the next frame's drag.
 */
#include "editor/modeltest.h"

#include <cstring>

#include "frame/mathlib.h"
#include "physics/queries.h"

namespace qv {

modeltestrecord modeltest;

void modeltestcamera(int side) {
  static const float yaxis[3] = {0, 1, 0};
  identitymatrix(modeltest.rotation);
  rotatematrixaroundaxis(modeltest.rotation, yaxis, float(pi));
  if (side) rotatematrixaroundaxis(modeltest.rotation, yaxis, -float(pi) / 2);
  // The camera sits half a unit back along the third rotation row and looks along its negative,
  // toward the origin.
  for (int i = 0; i < 3; i++) modeltest.position[i] = modeltest.rotation[6 + i] * 0.5f;
}

// For example, mouse (512, 320) gives (0, 0) and mouse (1024, 0) gives (1, 0.625).
void modeltestscreen(int mousex, int mousey, float *u, float *v) {
  *u = (float(mousex) - 512) / 512;
  *v = (320 - float(mousey)) / 512;
}

void modeltestdrag(float u, float v, int pressed, int held) {
  const float *r = modeltest.rotation;
  int count = modelbuildlists.vertexcount;
  if (count < 0) count = 0;
  if (count > maxmodelbuildvertices) count = maxmodelbuildvertices;
  if (pressed) {
    float to[3];
    for (int i = 0; i < 3; i++)
      to[i] = modeltest.position[i] - 512 * r[6 + i] + 512 * u * r[i] + 512 * v * r[3 + i];
    for (int n = 0; n < count; n++) {
      float point[3], normal[3], fraction;
      // A press reselects from scratch: vertices the ray misses become unselected. The hit radius
      // 1/32 is twice the drawn radius.
      modeltest.selected[n] =
          segmentsphere(point, normal, &fraction, modeltest.position, to, modelbuildlists.vertices[n].position,
                        1.0f / 32) != 0;
    }
  }
  if (held) {
    // Half the mouse motion moves each selected vertex in the camera's right and up plane; u going
    // from 0 to 0.2 moves it 0.1 along the first row.
    float du = 0.5f * (u - modeltest.previous[0]), dv = 0.5f * (v - modeltest.previous[1]);
    for (int n = 0; n < count; n++)
      if (modeltest.selected[n])
        for (int i = 0; i < 3; i++) modelbuildlists.vertices[n].position[i] += du * r[i] + dv * r[3 + i];
  }
  // Stored every frame, held or not, so the first held frame moves by the change since the
  // previous frame.
  modeltest.previous[0] = u;
  modeltest.previous[1] = v;
}

void modeltestrecovercorners() {
  modelbuildlistsrecord &l = modelbuildlists;
  int vertices = l.vertexcount < 0 ? 0 : l.vertexcount > maxmodelbuildvertices ? maxmodelbuildvertices : l.vertexcount;
  int count = l.trianglecount < 0 ? 0 : l.trianglecount > maxmodelbuildtriangles ? maxmodelbuildtriangles : l.trianglecount;
  int stride = l.floatspervertex > 0 ? l.floatspervertex : modelfloatspervertex;
  for (int t = 0; t < count; t++)
    for (int k = 0; k < 3; k++) {
      // Each corner's first three floats are compared bytewise with the vertex positions; the
      // first match wins, and a corner without a match keeps its index.
      const float *p = l.interleaved + (size_t(t) * 3 + size_t(k)) * size_t(stride);
      for (int n = 0; n < vertices; n++)
        if (memcmp(l.vertices[n].position, p, sizeof(float) * 3) == 0) {
          l.triangles[t].corners[k] = n;
          break;
        }
    }
}

void modeltestrebuild(int m) {
  int count = modelbuildlists.trianglecount;
  if (count < 0) count = 0;
  if (count > maxmodelbuildtriangles) count = maxmodelbuildtriangles;
  static int32_t corners[maxmodelbuildtriangles][3];
  // The corners are saved before `finishmodel` renumbers them and put back after it.
  for (int t = 0; t < count; t++) memcpy(corners[t], modelbuildlists.triangles[t].corners, sizeof corners[t]);
  finishmodel(m, 1);
  for (int t = 0; t < count; t++) memcpy(modelbuildlists.triangles[t].corners, corners[t], sizeof corners[t]);
}

}  // namespace qv
