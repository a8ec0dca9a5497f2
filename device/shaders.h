// Compiling and linking the renderer's GLSL programs, the shader log written to
// "shaderoutput.txt", and the developer routines that read source files and write them
// into the embedded-source header.
#pragma once
#include <cstdint>
#include <cstdio>

namespace qv {

constexpr int numprograms = 32;
struct programrecord {
  uint32_t program;
  uint32_t vertexshader;
  uint32_t fragmentshader;
  int32_t built;  // 1 once compiled and linked without error
};
extern programrecord programs[numprograms];

// The sources of each program slot, filled by the renderer; a slot with neither source
// is skipped by compileprogramsources.
struct programsource {
  const char *name;
  const char *vertex;
  const char *fragment;
};
extern programsource programsources[numprograms];

constexpr int shaderlogsize = 262144;
extern char shaderlog[shaderlogsize];
extern int shaderloglength;
// Set once something other than the blank line that ends each program's block is in the
// log (a driver's message, a failure, a source path).
extern int shaderlogmessages;
void clearshaderlog();
void appendshaderlog(const char *text);
// Writes the shader log to "shaderoutput.txt" in the current folder: 1 when written.
int writeshaderlog();

// Creates the program and shader objects of all slots (once, when the driver offers
// shader objects).
void createprograms();
// Compiles both stages of a slot, attaches them and links, collecting every
// information log. The slot is marked built only when every given stage compiled and
// the program linked. Returns the built flag (unchanged when both sources are missing).
int compileshaderprogram(int slot, const char *vertex, const char *fragment);
// Empties the shader log, compiles every slot that has a source and, when the log holds a
// message, writes it to "shaderoutput.txt" (a driver that says nothing leaves no file).
// The renderer's buildprograms fills the sources and calls it.
void compileprogramsources();

// Developer routines (debug builds only).
constexpr int shadersourcesize = 131072;
// Logs the path, then returns a malloc'd zero-terminated copy of the file (at most
// 131071 characters), or null when it cannot be opened.
char *readtextfile(const char *path);
extern FILE *shadersourcefile;  // the open embedded-source header
void writeshadersource(const char *name, const char *vertex, const char *fragment);

}  // namespace qv
