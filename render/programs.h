// The renderer's GLSL programs (the eleven of the frame's passes, the sky pass's one
// sample variant and the landscape laid with the depth): their numbers, the uniform and sampler locations recorded when they are
// built, and the constants set once per build.
#pragma once
#include <cstdint>

namespace qv {

enum renderprogram : int {
  program_sector = 0,
  program_sectorwindow = 1,
  program_reflect = 2,
  program_model = 3,
  program_shadow = 4,
  program_depth = 5,
  program_occlusion = 6,
  program_atmosphere = 7,
  program_blur = 8,
  program_landscape = 9,
  program_shadowproject = 10,
  // The sky pass's program for short view segments: program atmosphere with one sample.
  program_atmospherenear = 11,
  // Program landscape that also writes the eye distance as program depth does, into a
  // second colour target: the depth pass draws the landscape once, lit (see renderdepth).
  program_landscapelaid = 12,
  numrenderprograms = 13,
};

constexpr int maxprogramslots = 8;
struct programlocations {
  int32_t uniforms[maxprogramslots];  // in the order of the program's uniform names
  int32_t samplers[maxprogramslots];  // in the order of its sampler names
};
extern programlocations programlocation[numrenderprograms];

// What each program declares: its name, the source files of each stage (pieces joined in
// order), its uniform names, and its sampler names with their texture units.
struct programdesc {
  const char *name;
  const char *vertexfiles[3];
  const char *fragmentfiles[4];
  const char *uniforms[maxprogramslots];
  const char *samplers[maxprogramslots];
  int units[maxprogramslots];
};
extern const programdesc programdescs[numrenderprograms];

// The atmosphere constants every sky-reading program gets: k, world-to-atmosphere scale,
// shell thickness H, planet radius R; and the per-channel factor of k.
constexpr float atmoconstant[4] = {0.0502276f, 0.0001f, 6.4f, 637.1f};
constexpr float atmowavelength[3] = {0.625f, 0.75f, 1.0f};
// The programs' scattering takes the three channels' exponentials as powers of one.
static_assert(atmowavelength[0] * 8 == 5 && atmowavelength[1] * 8 == 6 && atmowavelength[2] * 8 == 8,
              "render/shaders/scatter.glsl raises exp(-x / 8) to the 5th, 6th and 8th powers");

// Compiles and links the programs (a program that fails to compile or link is
// marked unbuilt, its messages go to "shaderoutput.txt"), records the uniform and sampler
// locations, sets the constant uniforms and binds every sampler to its unit. With the
// debug switch the sources are read from "shader/" (falling back to the built-in text) and
// written into "game/programdata".
void buildprograms();
// 1 when all the programs are built.
int renderprogramsready();
// The location of a uniform of a program by name, -1 when the program has no such slot
// or the driver does not know it.
int programuniform(int program, const char *name);
// Binds the program's object (program object 0 for a bad or unbuilt program): 1 when a
// built program was bound.
int useprogram(int program);

}  // namespace qv
