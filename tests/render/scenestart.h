// The renderer started as the program's start-up starts it, for the picture tests and the
// frame benchmark: a generated start folder (pictures, sounds, blocks and the demo city),
// the programs, the GL buffer table, the framebuffer, every model and texture, the city
// description and the program's hooks. Needs the window's GL context.
#pragma once
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include <epoxy/gl.h>

#include "device/device.h"
#include "device/gentextures.h"
#include "device/shaders.h"
#include "device/textures.h"
#include "device/window.h"
#include "frame/state.h"
#include "gameplay/gameplay.h"
#include "program/assets.h"
#include "program/gameloop.h"
#include "program/hooks.h"
#include "render/frame.h"
#include "render/programs.h"
#include "render/scene.h"
#include "render/shadowfins.h"
#include "tools/blockdata.h"
#include "tools/citydata.h"
#include "tools/pictures.h"
#include "tools/sounds.h"
#include "world/citydesc.h"
#include "world/city.h"
#include "world/world.h"

namespace qvtest {

// Returns "" when ready, else what failed. The folder becomes the current folder.
inline std::string startscenerenderer(const std::string &folder) {
  if (!qv::writepictures(folder.c_str()) || !qv::writesounds(folder.c_str()) ||
      !qv::writeblockfiles(folder.c_str()) || !qv::writecitydata(folder.c_str()))
    return "the start folder could not be written";
  if (chdir(folder.c_str()) != 0) return "the start folder could not be entered";
  if (!qv::hasglcontext || !qv::hasvbo || !qv::hasshaderobjects) return "no GL context with buffers and shaders";
  qv::rendertargetswitch = 1;
  qv::createprograms();
  for (qv::bufferpair &pair : qv::buffers) {
    glGenBuffers(1, &pair.vertices);
    glGenBuffers(1, &pair.indices);
  }
  qv::createframebuffers();
  qv::gentexturenames();
  qv::buildprograms();
  qv::numberbuffers();
  qv::loadresources();
  if (qv::loadcity() != 1) return "the city description could not be read";
  qv::registerprogramhooks();
  if (!qv::renderprogramsready()) return "the programs did not build";
  return "";
}

// A practice game as the main menu starts one, from a process with no city yet: the city
// is built at its start. True when it was.
inline bool startpracticegame() {
  qv::gamemode = 0;
  qv::isserver = 1;
  qv::quit = 0;
  qv::gamestate = 0;
  qv::worlds[0].active = 0;
  qv::startgame();
  return qv::worlds[0].active != 0;
}

// The demo city built for a practice game under the given sun.
inline void buildscenecity(float zenith, float azimuth) {
  qv::gamemode = 0;
  qv::isserver = 1;
  qv::sunangles[0] = zenith;
  qv::sunangles[1] = azimuth;
  qv::buildcity();
  qv::buildsectorshadow();
  qv::rendercitymaptexture();
}

// A render target's texels (RGBA, bottom row first, as readtexture gives them) as an
// opaque picture, top row first.
inline std::vector<unsigned char> uprightpicture(const std::vector<unsigned char> &texels, int w, int h) {
  std::vector<unsigned char> picture(size_t(w) * size_t(h) * 4);
  if (texels.size() < picture.size()) return {};
  for (int y = 0; y < h; y++)
    memcpy(&picture[size_t(h - 1 - y) * size_t(w) * 4], &texels[size_t(y) * size_t(w) * 4], size_t(w) * 4);
  for (size_t i = 3; i < picture.size(); i += 4) picture[i] = 255;
  return picture;
}

// Writes a render target's texels as an opaque PNG picture, top row first: 1 when written.
inline int keeptexels(const std::string &path, const std::vector<unsigned char> &texels, int w, int h) {
  std::vector<unsigned char> picture = uprightpicture(texels, w, h);
  if (picture.empty()) return 0;
  return qv::writepng(path.c_str(), w, h, picture.data());
}

}  // namespace qvtest
