// The model test screen's camera and vertex dragging on the face model's build lists.
#pragma once

#include "render/models.h"

namespace qv {

struct modeltestrecord {
  int selected[maxmodelbuildvertices];
  float previous[2];  // the mouse of the previous frame in screen units
  float position[3];  // camera
  float rotation[9];
};
extern modeltestrecord modeltest;

// The camera: the identity turned by pi about y, with `side` a further -pi/2 (a side
// view); the position is the third row times 0.5.
void modeltestcamera(int side);
// The mouse position in screen units: u = (x - 512) / 512, v = (320 - y) / 512.
void modeltestscreen(int mousex, int mousey, float *u, float *v);
// One frame of picking and dragging with the mouse at (u, v): a press selects the
// vertices the pick ray hits (the others not), holding moves the selected ones.
void modeltestdrag(float u, float v, int pressed, int held);
// finishmodel numbers the build triangles' corners after its own vertex copies; this puts
// back, for every corner, the first build vertex at the copy's position, so that the
// lists a builder finished can be edited and finished again.
void modeltestrecovercorners();
// Finishes model m from the build lists and keeps the lists' triangles for the next frame.
void modeltestrebuild(int m);

}  // namespace qv
