// The renderer's start in a GL test: programs built from the shader folder, the scene
// framebuffer and its render targets made, and for model drawing the buffer table and the
// vertex pools.
#pragma once
#include <epoxy/gl.h>

#include <cstring>
#include <string>

#include "device/assetnumbers.h"
#include "device/device.h"
#include "device/pools.h"
#include "device/shaders.h"
#include "device/textures.h"
#include "frame/camera.h"
#include "frame/mathlib.h"
#include "render/frame.h"
#include "render/models.h"
#include "render/programs.h"
#include "render/targets.h"
#include "tests/support/testsupport.h"

namespace qvtest {

// Returns the shader log of the program build.
inline std::string startrenderer() {
  qv::createprograms();
  qv::createframebuffers();
  qv::gentexturenames();
  qv::rendertextures = 256;
  scratchfolder folder;
  qv::buildprograms();
  std::string log = qv::shaderlog;
  qv::rendertargetswitch = 1;
  qv::setuprendertargets();
  return log;
}

// The renderer as above with the buffer table named and numbered, the vertex pools made
// and the sphere levels built: what drawing render models and the frame's passes need.
inline void startmodelrenderer() {
  startrenderer();
  for (qv::bufferpair &pair : qv::buffers) {
    glGenBuffers(1, &pair.vertices);
    glGenBuffers(1, &pair.indices);
  }
  qv::numberbuffers();
  qv::initvertexpools();
  qv::buildspheres();
}

// The camera at eye looking at target, its up as near the world's as the view allows (rows
// right, up, back), with the field-of-view tangent 1.
inline void lookat(const float *eye, const float *target) {
  memcpy(qv::camera.position, eye, sizeof qv::camera.position);
  float back[3], right[3], up[3];
  qv::vectorsub(back, eye, target);
  qv::normalize(back, back);
  const float worldup[3] = {0, 1, 0};
  // right = up x back, up = back x right (crossproduct(out, a, b) is b x a).
  qv::crossproduct(right, back, worldup);
  qv::normalize(right, right);
  qv::crossproduct(up, right, back);
  memcpy(qv::camera.rows, right, sizeof right);
  memcpy(qv::camera.rows + 3, up, sizeof up);
  memcpy(qv::camera.rows + 6, back, sizeof back);
  qv::camera.fov = 1;
}

}  // namespace qvtest
