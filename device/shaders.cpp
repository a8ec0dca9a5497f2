// Shader compiling and linking through the shader-object interface, with every
// information log collected into the shader log.
#include "device/shaders.h"

#include <epoxy/gl.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "device/window.h"
#include "frame/frame.h"

namespace qv {

programrecord programs[numprograms];
programsource programsources[numprograms];
char shaderlog[shaderlogsize];
int shaderloglength;
int shaderlogmessages;
FILE *shadersourcefile;

static char infolog[65536];
static char sourcescratch[shadersourcesize];

void clearshaderlog() {
  shaderloglength = 0;
  shaderlog[0] = 0;
  shaderlogmessages = 0;
}

// Appends text to the shader log without counting it as a message.
static void appendshaderlogtext(const char *text) {
  // One byte is always kept for the terminator; text that does not fit is cut off.
  size_t room = size_t(shaderlogsize - 1 - shaderloglength);
  size_t length = strnlen(text, room);
  memcpy(shaderlog + shaderloglength, text, length);
  shaderloglength += int(length);
  shaderlog[shaderloglength] = 0;
}

// Null or empty text is dropped and does not count as a message.
void appendshaderlog(const char *text) {
  if (!text || !text[0]) return;
  shaderlogmessages = 1;
  appendshaderlogtext(text);
}

// Goes through the atomic writer, so a failed write leaves any earlier file in place. An empty log
// still produces an empty file.
int writeshaderlog() {
  atomicfile file;
  FILE *f = beginatomicwrite(&file, "shaderoutput.txt", 0644);
  if (!f) return 0;
  if (shaderloglength > 0 && fwrite(shaderlog, 1, size_t(shaderloglength), f) != size_t(shaderloglength)) {
    cancelatomicwrite(&file);
    return 0;
  }
  return endatomicwrite(&file);
}

// A slot that already has a program is skipped, so repeated calls create nothing new. Each new
// slot starts unbuilt.
void createprograms() {
  if (!hasglcontext || !hasshaderobjects) return;
  for (int i = 0; i < numprograms; i++) {
    programrecord &p = programs[i];
    if (p.program) continue;
    p.program = glCreateProgramObjectARB();
    p.vertexshader = glCreateShaderObjectARB(GL_VERTEX_SHADER_ARB);
    p.fragmentshader = glCreateShaderObjectARB(GL_FRAGMENT_SHADER_ARB);
    p.built = 0;
  }
}

static void appendinfolog(GLhandleARB object) {
  GLsizei length = 0;
  infolog[0] = 0;
  glGetInfoLogARB(object, GLsizei(sizeof infolog), &length, infolog);
  if (length > 0) {
    // The reported length is clamped so the terminator always lands inside the buffer.
    infolog[length < GLsizei(sizeof infolog) ? length : GLsizei(sizeof infolog) - 1] = 0;
    appendshaderlog(infolog);
  }
}

// Hands one source to its shader object, compiles and attaches it: 1 when it compiled.
static int compilestage(GLhandleARB program, GLhandleARB shader, const char *source,
                        const char *stage, int slot) {
  glShaderSourceARB(shader, 1, &source, nullptr);
  // The log is read after each step (source, compile, attach), so a driver's message from any step
  // reaches the shader log.
  appendinfolog(shader);
  glCompileShaderARB(shader);
  appendinfolog(shader);
  GLint attached = 0;
  GLhandleARB objects[2] = {0, 0};
  GLsizei count = 0;
  // A recompile reuses the same shader objects, so the attached list is checked first to keep a
  // stage from being attached twice.
  glGetAttachedObjectsARB(program, 2, &count, objects);
  for (int i = 0; i < count; i++) attached |= objects[i] == shader;
  if (!attached) glAttachObjectARB(program, shader);
  appendinfolog(shader);
  GLint status = 0;
  glGetObjectParameterivARB(shader, GL_OBJECT_COMPILE_STATUS_ARB, &status);
  if (!status) {
    char line[96];
    snprintf(line, sizeof line, "program %d: the %s shader did not compile\r\n", slot, stage);
    appendshaderlog(line);
  }
  return status != 0;
}

int compileshaderprogram(int slot, const char *vertex, const char *fragment) {
  if (slot < 0 || slot >= numprograms) return 0;
  programrecord &p = programs[slot];
  // With both sources null nothing is rebuilt. A single null source still relinks the program with
  // whatever that stage last compiled.
  if (!vertex && !fragment) return p.built;
  // Cleared before the context checks, so a slot that cannot be built reads as unbuilt.
  p.built = 0;
  if (!hasglcontext || !hasshaderobjects || !p.program) return 0;
  int ok = 1;
  if (vertex) ok &= compilestage(p.program, p.vertexshader, vertex, "vertex", slot);
  if (fragment) ok &= compilestage(p.program, p.fragmentshader, fragment, "fragment", slot);
  glLinkProgramARB(p.program);
  appendinfolog(p.program);
  GLint linked = 0;
  glGetObjectParameterivARB(p.program, GL_OBJECT_LINK_STATUS_ARB, &linked);
  if (!linked) {
    char line[96];
    snprintf(line, sizeof line, "program %d did not link\r\n", slot);
    appendshaderlog(line);
  }
  // Goes through the text appender so the separating blank lines do not set shaderlogmessages.
  appendshaderlogtext("\r\n\r\n");
  p.built = ok && linked ? 1 : 0;
  // A broken program leaves its messages on disk even when nobody writes the log later.
  if (!p.built) writeshaderlog();
  return p.built;
}

void compileprogramsources() {
  clearshaderlog();
  for (int i = 0; i < numprograms; i++) {
    const programsource &s = programsources[i];
    if (!s.vertex && !s.fragment) continue;
    compileshaderprogram(i, s.vertex, s.fragment);
  }
  // Only a driver's (or a failure's) message makes the file: the blank lines that end
  // each program's block are not one.
  if (shaderlogmessages) writeshaderlog();
}

char *readtextfile(const char *path) {
  // Logging the path counts as a message, so a file read here makes compileprogramsources write
  // the log.
  appendshaderlog(path);
  appendshaderlog("\r\n");
  FILE *f = fopen(path, "rb");
  if (!f) return nullptr;
  // Files longer than the scratch buffer are cut at 131071 bytes without notice.
  size_t length = fread(sourcescratch, 1, sizeof sourcescratch - 1, f);
  fclose(f);
  sourcescratch[length] = 0;
  char *copy = static_cast<char *>(malloc(length + 1));
  if (!copy) return nullptr;
  memcpy(copy, sourcescratch, length + 1);
  return copy;
}

// Each source line becomes one quoted piece ending in an escaped line feed.
static void escapesource(const char *text) {
  // One byte is kept for the terminator; characters past the limit are silently dropped.
  size_t n = 0, limit = sizeof sourcescratch - 1;
  auto put = [&](char c) {
    if (n < limit) sourcescratch[n++] = c;
  };
  for (size_t i = 0; text[i]; i++) {
    put(text[i]);
    if (text[i] == '\n') put('"');
    if (text[i + 1] == '\r') {
      put('\\');
      put('n');
      put('"');
    }
  }
  sourcescratch[n] = 0;
}

// Each stage is written as a char array named after the program, with "vs" or "fs" appended.
void writeshadersource(const char *name, const char *vertex, const char *fragment) {
  if (!shadersourcefile || !name) return;
  if (vertex) {
    escapesource(vertex);
    fprintf(shadersourcefile, "char %svs[]=\"%s\";\r\n\r\n", name, sourcescratch);
  }
  if (fragment) {
    escapesource(fragment);
    fprintf(shadersourcefile, "char %sfs[]=\"%s\";\r\n\r\n", name, sourcescratch);
  }
}

}  // namespace qv
