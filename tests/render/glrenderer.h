// The renderer's start in a GL test: programs built from the shader folder, the scene
// framebuffer and its render targets made.
#pragma once
#include <string>

#include "device/assetnumbers.h"
#include "device/device.h"
#include "device/shaders.h"
#include "device/textures.h"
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

}  // namespace qvtest
