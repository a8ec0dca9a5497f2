// The GLSL files of render/shaders/, built into the program by the build (the generated
// shadertext.cpp): one entry per file, named by its file name.
#pragma once

namespace qv {

struct embeddedshader {
  const char *name;
  const char *text;
};
extern const embeddedshader embeddedshaders[];
extern const int numembeddedshaders;

// The text of the file of that name, or null.
const char *findembeddedshader(const char *name);

}  // namespace qv
