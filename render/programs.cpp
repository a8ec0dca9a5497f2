// Building the renderer's GLSL programs from the sources built into the program.
#include "render/programs.h"

#include <epoxy/gl.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "frame/debugrecords.h"
#include "device/shaders.h"
#include "device/window.h"
#include "frame/frame.h"
#include "render/shadertext.h"

namespace qv {

// Filled by buildprograms; a slot the program or driver lacks holds -1.
programlocations programlocation[numrenderprograms];

#define QV_SECTOR_UNIFORMS \
  {"ooresolution", "viewposition", "atmoconstant", "atmowavelength", "worldposition", "lightdirection"}

// Entries must stay in renderprogram order, since the enum value indexes this table, programs and
// programlocation alike. Omitted slots are zero: null names end the uniform and sampler lists,
// null files are skipped, and units[i] goes with samplers[i].
const programdesc programdescs[numrenderprograms] = {
    {"sector", {"sector.glvs"}, {"sectorlight.glsl", "sector.glfs"}, QV_SECTOR_UNIFORMS,
     {"tex_color", "tex_shadowmap"}, {0, 1}},
    {"sector_window", {"sector.glvs"}, {"powers.glsl", "scatter.glsl", "sectorlight.glsl", "sector_window.glfs"},
     QV_SECTOR_UNIFORMS, {"tex_color", "tex_shadowmap"}, {0, 1}},
    {"reflect", {"sector.glvs"}, {"powers.glsl", "scatter.glsl", "reflect.glfs"}, QV_SECTOR_UNIFORMS, {"tex_color"}, {0}},
    {"model", {"model.glvs"}, {"powers.glsl", "model.glfs"}, {"ooresolution"},
     {"tex_ambient", "tex_diffuse", "tex_shadowmap"}, {0, 1, 2}},
    {"shadow", {"shadow.glvs"}, {"shadow.glfs"}, {}, {}, {}},
    {"depth", {"depth.glvs"}, {"distancecode.glsl", "depth.glfs"}, {}, {}, {}},
    {"occlusion", {"fullscreen.glvs"}, {"occlusion.glfs"}, {"ooresolution"},
     {"tex_depth", "tex_randomvec"}, {0, 1}},
    {"atmosphere", {"atmosphere.glvs"}, {"scatter.glsl", "atmosphere.glfs"},
     {"atmoconstant", "atmowavelength", "worldposition", "ooresolution", "lightdirection"},
     {"tex_depth"}, {0}},
    {"blur", {"fullscreen.glvs"}, {"blur.glfs"}, {"ooresolution", "sampledir", "blurfilter", "blurfilter2"},
     {"tex_color"}, {0}},
    {"landscape", {"landscape.glvs"}, {"landscape.glfs"}, {"lightdirection", "lightambient", "lightdiffuse"},
     {"tex_normal", "tex_detail", "tex_color"}, {0, 1, 2}},
    {"shadowproject", {"shadowproject.glvs"}, {"shadow.glfs"}, {"lightdirection", "shadowlength"}, {}, {}},
    {"atmospherenear", {"atmosphere.glvs"}, {"onesample.glsl", "scatter.glsl", "atmosphere.glfs"},
     {"atmoconstant", "atmowavelength", "worldposition", "ooresolution", "lightdirection"},
     {"tex_depth"}, {0}},
    {"landscapelaid", {"laydistance.glsl", "landscape.glvs"}, {"laydistance.glsl", "distancecode.glsl", "landscape.glfs"},
     {"lightdirection", "lightambient", "lightdiffuse"}, {"tex_normal", "tex_detail", "tex_color"}, {0, 1, 2}},
};

#undef QV_SECTOR_UNIFORMS

// A linear search by exact name; null when no built-in piece has that name.
const char *findembeddedshader(const char *name) {
  for (int i = 0; i < numembeddedshaders; i++)
    if (strcmp(embeddedshaders[i].name, name) == 0) return embeddedshaders[i].text;
  return nullptr;
}

// One piece of a stage: with the debug switch the file in "shader/" when it can be read,
// else the built-in text.
static void appendpiece(std::string &out, const char *file) {
  if (debugswitch) {
    char path[96];
    // A name too long for the 96-byte buffer is truncated by snprintf.
    snprintf(path, sizeof path, "shader/%s", file);
    char *text = readtextfile(path);
    if (text) {
      out += text;
      // Each piece ends with a newline so the next starts on its own line.
      out += "\n";
      free(text);
      return;
    }
  }
  const char *text = findembeddedshader(file);
  // A file found nowhere adds only the newline, so the stage is assembled without it.
  if (text) out += text;
  out += "\n";
}

// Templated on the array size so one function serves the three-slot vertex and four-slot fragment
// lists.
template <int n>
static std::string assemble(const char *const (&files)[n]) {
  std::string out;
  for (const char *file : files)
    if (file) appendpiece(out, file);
  return out;
}

static void lookuplocations(int p) {
  const programdesc &d = programdescs[p];
  programlocations &l = programlocation[p];
  GLhandleARB object = programs[p].program;
  // The program must be current for the glUniform calls to reach it; it is unbound at the end.
  glUseProgramObjectARB(object);
  for (int i = 0; i < maxprogramslots; i++) {
    l.uniforms[i] = d.uniforms[i] ? glGetUniformLocationARB(object, d.uniforms[i]) : -1;
    l.samplers[i] = d.samplers[i] ? glGetUniformLocationARB(object, d.samplers[i]) : -1;
    // Samplers are pointed at their units once here, so draw code only binds textures to those
    // units.
    if (l.samplers[i] >= 0) glUniform1iARB(l.samplers[i], d.units[i]);
  }
  // programuniform reads the locations just stored, so this must follow the loop. ooresolution
  // takes the video size at build time: 1280 by 720 gives (0.00078125, 0.00138889).
  int at = programuniform(p, "ooresolution");
  if (at >= 0) glUniform2fARB(at, 1.0f / float(videowidth), 1.0f / float(videoheight));
  at = programuniform(p, "atmoconstant");
  if (at >= 0) glUniform4fvARB(at, 1, atmoconstant);
  at = programuniform(p, "atmowavelength");
  if (at >= 0) glUniform3fvARB(at, 1, atmowavelength);
  glUseProgramObjectARB(0);
}

void buildprograms() {
  if (!hasglcontext || !hasshaderobjects) return;
  // Static because programsources keeps c_str pointers into these strings after this returns; a
  // rebuild reassigns them.
  static std::string sources[numrenderprograms][2];
  if (debugswitch) {
    mkdir("game", 0755);
    shadersourcefile = fopen("game/programdata", "wb");
  }
  for (int p = 0; p < numrenderprograms; p++) {
    const programdesc &d = programdescs[p];
    sources[p][0] = assemble(d.vertexfiles);
    sources[p][1] = assemble(d.fragmentfiles);
    programsources[p] = {d.name, sources[p][0].c_str(), sources[p][1].c_str()};
    if (debugswitch) writeshadersource(d.name, sources[p][0].c_str(), sources[p][1].c_str());
  }
  if (shadersourcefile) {
    fclose(shadersourcefile);
    shadersourcefile = nullptr;
  }
  compileprogramsources();
  for (int p = 0; p < numrenderprograms; p++) {
    programlocations &l = programlocation[p];
    // Reset first so an unbuilt program reports -1 for every slot.
    for (int i = 0; i < maxprogramslots; i++) l.uniforms[i] = l.samplers[i] = -1;
    if (programs[p].built) lookuplocations(p);
  }
}

int renderprogramsready() {
  for (int p = 0; p < numrenderprograms; p++)
    if (!programs[p].built) return 0;
  return 1;
}

int programuniform(int program, const char *name) {
  if (program < 0 || program >= numrenderprograms || !name) return -1;
  const programdesc &d = programdescs[program];
  // The search stops at the first null name; a declared name the driver dropped returns its stored
  // -1.
  for (int i = 0; i < maxprogramslots && d.uniforms[i]; i++)
    if (strcmp(d.uniforms[i], name) == 0) return programlocation[program].uniforms[i];
  return -1;
}

int useprogram(int program) {
  if (!hasglcontext || !hasshaderobjects) return 0;
  int ok = program >= 0 && program < numrenderprograms && programs[program].built;
  // A bad or unbuilt program still unbinds, so the previous program is not left in use.
  glUseProgramObjectARB(ok ? programs[program].program : 0);
  return ok;
}

}  // namespace qv
