// Drawing the built interiors (opaque groups from vertex pool 0, glass from memory) and
// the shadow volumes of interiors and render models: interior and model fins from their
// buffers, skinned bodies as a volume built on the processor.
#include <epoxy/gl.h>

#include <cstdint>
#include <cstring>

#include "device/pools.h"
#include "device/textures.h"
#include "device/window.h"
#include "frame/frame.h"
#include "frame/logs.h"
#include "render/chunks.h"
#include "render/frame.h"
#include "render/models.h"
#include "render/programs.h"
#include "render/renderlocal.h"
#include "render/scene.h"
#include "render/shadowfins.h"
#include "render/skylight.h"

namespace qv {

// Draws the built interiors and the shadows of interiors and models, each drawing call timed
// between starttimer and stopstage. Opaque interior groups read their vertices as byte offsets
// into vertex pool 0's range for the band's slot. Glass reads from the interior's own vertex
// memory. Interior shadow fins come from each slot's fin pool buffer, and the last such buffer
// bound is kept in boundinteriorfinbuffer across calls. Model shadows either draw the model's fin
// buffer with the sun direction and length as uniforms, or build a volume into modelvolume on the
// processor and draw it from memory.
int boundinteriorfinbuffer = -1;
// Filled by buildmodelshadowvolume, which sets count to zero first on every call.
modelvolumerecord modelvolume;

// The frame names (and zeroes) its blocks once; each call adds its time.
static void starttimer(int slot, const char *) { readtimestamp(&profiletimers[slot].start); }

// With an array buffer bound, the legacy pointer calls take a byte offset passed as a pointer;
// this makes that pointer.
static const void *atbyte(intptr_t offset) { return reinterpret_cast<const void *>(offset); }

// The slot of a band that is marked visible and built, or -1.
static int visibleslot(int c, int b) {
  const chunk &ch = chunks[c];
  if (!ch.bandvisible[b]) return -1;
  const int slot = ch.band[b];
  // A slot counts only while it still records this chunk and band as its owner, so a slot since
  // given to another chunk or band is skipped.
  if (slot < 0 || slot >= maxinteriormodels || interiormodels[slot].owner != c || interiormodels[slot].band != b)
    return -1;
  return slot;
}

static bool usedchunk(int c) { return c >= 0 && c < maxchunks && chunks[c].used; }

static void bindmaterial(int material) {
  int slot = materials[material].texture;
  glBindTexture(GL_TEXTURE_2D, slot >= 0 && slot < maxtextures ? textures[slot].glname : 0);
}

// Draws the groups of one interior whose glass flag equals `glass`, indices from memory.
static void drawgroups(const interiormodel &m, bool glass) {
  for (int g = 0; g < m.groupcount; g++) {
    const interiorgroup &group = m.groups[g];
    // A material with any nonzero window value is glass, so each group is drawn by exactly one of
    // the opaque and glass passes.
    if ((materials[group.material].window != 0) != glass) continue;
    bindmaterial(group.material);
    // group.first counts triangles, so it is scaled by three to index the int array.
    glDrawElements(GL_TRIANGLES, group.trianglecount * 3, GL_UNSIGNED_INT, m.triangles + group.first * 3);
  }
}

void renderinterior(int c, int depthonly) {
  if (!hasglcontext || !usedchunk(c)) return;
  starttimer(renderinteriortimer, "renderinterior");
  for (int b = 0; b < numbands; b++) {
    const int slot = visibleslot(c, b);
    if (slot < 0) continue;
    const int at = vertexrangeoffset(0, slot);
    if (at < 0) continue;
    const intptr_t base = at;
    const GLsizei stride = GLsizei(sizeof(interiorvertex));
    glVertexPointer(3, GL_FLOAT, stride, atbyte(base));
    // Depth-only passes set just the positions.
    if (!depthonly) {
      glNormalPointer(GL_FLOAT, stride, atbyte(base + 12));
      glTexCoordPointer(2, GL_FLOAT, stride, atbyte(base + 36));
      // These byte offsets must match the layout of interiorvertex.
      glColorPointer(3, GL_FLOAT, stride, atbyte(base + 44));
    }
    drawgroups(interiormodels[slot], false);
  }
  stopstage(renderinteriortimer);
}

void renderinteriorwindows(int c, int depthonly) {
  if (!hasglcontext || !usedchunk(c)) return;
  starttimer(renderinteriorwindowstimer, "renderinteriorwindows");
  glColor3f(1, 1, 1);
  for (int b = 0; b < numbands; b++) {
    const int slot = visibleslot(c, b);
    if (slot < 0) continue;
    const interiormodel &m = interiormodels[slot];
    if (!m.vertices) continue;
    // This call sets no colour pointer; the glass takes the current colour, lightambient.
    glColor3fv(lightambient);
    const GLsizei stride = GLsizei(sizeof(interiorvertex));
    // Real addresses into m.vertices, not offsets into a buffer.
    const char *base = reinterpret_cast<const char *>(m.vertices);
    glVertexPointer(3, GL_FLOAT, stride, base);
    if (!depthonly) {
      glNormalPointer(GL_FLOAT, stride, base + 12);
      glTexCoordPointer(2, GL_FLOAT, stride, base + 36);
    }
    drawgroups(m, true);
  }
  stopstage(renderinteriorwindowstimer);
}

// The fin pointers of a shadowfin buffer bound as the array buffer, from byte offset at.
static void finpointers(intptr_t at) {
  const GLsizei stride = GLsizei(sizeof(shadowfin));
  glVertexPointer(3, GL_FLOAT, stride, atbyte(at));
  glClientActiveTexture(GL_TEXTURE0);
  glTexCoordPointer(4, GL_FLOAT, stride, atbyte(at + 12));
  glClientActiveTexture(GL_TEXTURE1);
  glTexCoordPointer(3, GL_FLOAT, stride, atbyte(at + 28));
  // Leaves client texture unit 0 active so later texcoord pointer calls go to unit 0.
  glClientActiveTexture(GL_TEXTURE0);
}

void renderinteriorshadow(int c) {
  if (!hasglcontext || !hasvbo || !usedchunk(c)) return;
  starttimer(renderinteriorshadowtimer, "renderinteriorshadow");
  for (int b = 0; b < numbands; b++) {
    const int slot = visibleslot(c, b);
    if (slot < 0) continue;
    const int pool = interiorfinpool(slot);
    const int buffer = int(vertexpools[pool].buffer);
    // Consecutive slots in the same pool skip the rebind; the buffer is bound even when the slot
    // is then skipped.
    if (boundinteriorfinbuffer != buffer) {
      glBindBuffer(GL_ARRAY_BUFFER, GLuint(buffer));
      boundinteriorfinbuffer = buffer;
    }
    const int at = vertexrangeoffset(pool, slot);
    if (at < 0 || interiormodels[slot].fincount <= 0) continue;
    finpointers(at);
    glDrawArrays(GL_TRIANGLES, 0, interiormodels[slot].fincount);
  }
  stopstage(renderinteriorshadowtimer);
}

// The sun in the model's frame: its dot product with each axis row.
static void sunin(float *out, const float *axes) {
  // The axes are rows, so with the identity axes the result is sunvector itself.
  for (int k = 0; k < 3; k++) out[k] = dot3(sunvector, axes + 3 * k);
}

static void pushtransform(const float *position, const float *axes) {
  glPushMatrix();
  // The three axis rows become the first three columns and the position the fourth, so a local
  // point p lands at position + p0*row0 + p1*row1 + p2*row2, as in skinning.
  const GLfloat m[16] = {axes[0], axes[1], axes[2], 0, axes[3], axes[4], axes[5], 0,
                         axes[6], axes[7], axes[8], 0, position[0], position[1], position[2], 1};
  glMultMatrixf(m);
}

float modelshadowfloor = 0;

float lowestground() {
  // Starting at 0 keeps the result at or below 0; tiles without vertices are ignored.
  float lowest = 0;
  for (const landscapetile &tile : landscapetilelist)
    if (tile.vertices && tile.low < lowest) lowest = tile.low;
  return lowest;
}

float modelshadowlength(float top) {
  // With the sun at or below 0.0625 high the full fin length is used. Otherwise the length is the
  // height above the floor over the sun's height, capped. For example, top 3, floor 0 and sun
  // height 0.5 give 6.
  if (sunvector[1] <= 0.0625f) return modelfinlength;
  const float length = (top > modelshadowfloor ? top - modelshadowfloor : 0) / sunvector[1];
  return length < modelfinlength ? length : modelfinlength;
}

void rendermodelshadow(int m, const float *position, const float *axes, float length) {
  if (!hasglcontext || m < 0 || m >= maxbufferedmodels || models[m].fincount <= 0) return;
  if (!buffermade(buffers[modelshadowbuffers + m].vertices)) return;
  starttimer(rendermodelshadowtimer, "rendermodelshadow");
  float light[3];
  sunin(light, axes);
  int at = programuniform(program_shadowproject, "lightdirection");
  if (at >= 0) glUniform3fvARB(at, 1, light);
  at = programuniform(program_shadowproject, "shadowlength");
  // Sent as a fraction of the fin length, in the first component.
  if (at >= 0) glUniform3fARB(at, length / modelfinlength, 0, 0);
  pushtransform(position, axes);
  glBindBuffer(GL_ARRAY_BUFFER, buffers[modelshadowbuffers + m].vertices);
  finpointers(0);
  glDrawArrays(GL_TRIANGLES, 0, models[m].fincount);
  glPopMatrix();
  stopstage(rendermodelshadowtimer);
}

// Returns the position count, 0 for a model that cannot cast, or -1 when the volume does not fit.
int buildmodelshadowvolume(int m, const float *light, float length) {
  modelvolume.count = 0;
  if (m < 0 || m >= maxmodels) return 0;
  const model &r = models[m];
  if (r.trianglecount <= 0 || !r.vertices || !r.trianglenormals || !r.neighbours) return 0;
  const int stride = r.floatspervertex > 0 ? r.floatspervertex : modelfloatspervertex;
  // The volume is built from triangles facing away from the light; each corner c is pushed out to
  // e along the light by the given length.
  auto lit = [&](int t) { return dot3(light, r.trianglenormals + 3 * t) > 0; };
  auto append = [&](const float *p) {
    if (modelvolume.count >= maxmodelvolumepositions) return false;
    memcpy(modelvolume.positions[modelvolume.count++], p, sizeof(float) * 3);
    return true;
  };
  for (int t = 0; t < r.trianglecount; t++) {
    if (lit(t)) continue;
    float c[3][3], e[3][3];
    for (int k = 0; k < 3; k++) {
      memcpy(c[k], r.vertices + size_t(t * 3 + k) * size_t(stride), sizeof c[k]);
      for (int a = 0; a < 3; a++) e[k][a] = c[k][a] - length * light[a];
    }
    bool fits = true;
    for (int k = 0; k < 3 && fits; k++) {
      const int k1 = (k + 1) % 3, n = r.neighbours[t * 3 + k];
      // An edge shared with another unlit triangle is inside the volume and gets no side.
      if (n >= 0 && n < r.trianglecount && !lit(n)) continue;
      // A side is two triangles joining the edge to its pushed-out copy.
      fits = append(c[k]) && append(e[k]) && append(e[k1]) && append(c[k]) && append(e[k1]) && append(c[k1]);
    }
    // The near cap in the triangle's order and the far cap reversed, so the two face opposite
    // ways.
    fits = fits && append(c[0]) && append(c[1]) && append(c[2]) && append(e[0]) && append(e[2]) && append(e[1]);
    if (!fits) {
      renderlog("model %d: its shadow volume needs more than %d positions; it casts no shadow", m,
                maxmodelvolumepositions);
      modelvolume.count = 0;
      return -1;
    }
  }
  return modelvolume.count;
}

void rendermodelshadowcpu(int m, const float *position, const float *axes, float length) {
  if (!hasglcontext) return;
  starttimer(rendermodelshadowtimer, "rendermodelshadow");
  float light[3];
  sunin(light, axes);
  if (buildmodelshadowvolume(m, light, length) > 0) {
    pushtransform(position, axes);
    // Unbinding the array buffer makes the pointer below read as an address in memory.
    if (hasvbo) glBindBuffer(GL_ARRAY_BUFFER, 0);
    glVertexPointer(3, GL_FLOAT, 12, modelvolume.positions);
    glDrawArrays(GL_TRIANGLES, 0, modelvolume.count);
    glPopMatrix();
  }
  stopstage(rendermodelshadowtimer);
}

}  // namespace qv
