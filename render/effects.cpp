// Effects drawn outside the render list: sprites and the resting glass and stains, muzzle
// flashes, the sprite models and the resting casings and debris, the railway buffer, the
// geodesic spheres, and the city seen from above into the city map texture.
#include <epoxy/gl.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "frame/camera.h"
#include "frame/debugrecords.h"
#include "device/assetnumbers.h"
#include "device/draw2d.h"
#include "device/textures.h"
#include "device/window.h"
#include "frame/frame.h"
#include "humans/items.h"
#include "physics/sprites.h"
#include "render/frame.h"
#include "render/models.h"
#include "render/programs.h"
#include "render/renderlocal.h"
#include "render/scene.h"
#include "render/skylight.h"
#include "render/targets.h"
#include "world/itemtypes.h"
#include "world/world.h"

namespace qv {

// Life/32 clamped to 0..1. Life 16 gives 0.5, 40 gives 1, and any negative life gives 0.
float spritealpha(int life) {
  const float a = float(life) / 32;
  return a < 1 ? (a > 0 ? a : 0) : 1;
}

// Flash 32 gives 32/64 + 0.125 = 0.625, and flash 0 still gives the 0.125 floor.
float muzzleflashsize(int flash) { return float(flash) / 64 + 0.125f; }

// ---------------------------------------------------------------------------
// Sprites, stains and resting glass.

// The two corners of a sprite quad's axes: corner k of (-,-), (+,-), (+,+), (-,+).
static const float quadsigns[4][2] = {{-1, -1}, {1, -1}, {1, 1}, {-1, 1}};
// V is flipped against quadsigns: corner (-,-) samples (0, 1).
static const float quaduv[4][2] = {{0, 1}, {1, 1}, {1, 0}, {0, 0}};

// Size multiplies unit-signed axes, so it acts as a half-width: the quad spans 2 * size along each
// axis.
static void quadcorner(float *out, const float *centre, const float *a, const float *b, float size, int k) {
  for (int i = 0; i < 3; i++) out[i] = centre[i] + (a[i] * quadsigns[k][0] + b[i] * quadsigns[k][1]) * size;
}

// Sorts the sprites back to front into sortorder.
static int sortsprites() {
  // Clamps the sprite count into 0..maxsprites and publishes it in sortcount for radixsort.
  const int n = numofsprites < 0 ? 0 : numofsprites > maxsprites ? maxsprites : numofsprites;
  sortcount = n;
  const float *back = camera.rows + 6;
  for (int i = 0; i < n; i++) {
    float d[3];
    vectorsub(d, sprites[i].position, camera.position);
    // Depth along the camera's third row, in 1/1024 units, with a 2^24 bias that keeps the key
    // positive for depths above -16384.
    const float key = dotproduct(d, back) * 1024 + 16777216.0f;
    sortkeys[i] = depthsortkey(key);
  }
  radixsort();
  return n;
}

void rendersprites() {
  if (!hasglcontext) return;
  const int n = sortsprites();
  // Depth writes are off so overlapping translucent sprites do not hide one another. Culling is
  // off because decals and shards can face either way.
  glDepthMask(GL_FALSE);
  glEnable(GL_BLEND);
  glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
  glDisable(GL_CULL_FACE);
  glActiveTexture(GL_TEXTURE0);
  glEnable(GL_TEXTURE_2D);
  glBindTexture(GL_TEXTURE_2D, spritetexture > 0 && spritetexture < maxtextures ? textures[spritetexture].glname : 0);

  // Ground stains.
  const int stains = numofbloodstains < 0 ? 0 : numofbloodstains > maxstainvertices ? maxstainvertices : numofbloodstains;
  // Only whole quads are drawn: 10 stain vertices draw 8.
  if (stains >= 4) {
    glColor4f(lightambient[0] * 0.25f, 0, 0, 1);
    glEnableClientState(GL_VERTEX_ARRAY);
    glClientActiveTexture(GL_TEXTURE0);
    glEnableClientState(GL_TEXTURE_COORD_ARRAY);
    glVertexPointer(3, GL_FLOAT, sizeof(bloodstainvertex), bloodstains[0].position);
    glTexCoordPointer(2, GL_FLOAT, sizeof(bloodstainvertex), &bloodstains[0].u);
    glDrawArrays(GL_QUADS, 0, stains - stains % 4);
    glDisableClientState(GL_TEXTURE_COORD_ARRAY);
    glDisableClientState(GL_VERTEX_ARRAY);
  }

  // Holes, blood and sparks.
  const float *right = camera.rows, *up = camera.rows + 3;
  glBegin(GL_QUADS);
  for (int i = 0; i < n; i++) {
    const sprite &sp = sprites[sortorder[i]];
    const float alpha = spritealpha(sp.life);
    const float *a, *b;
    // Sparks face the camera using its right and up rows. Blood and holes lie along their own
    // axes. Other kinds are skipped here, and the glass kinds are drawn in the pass below.
    if (sp.kind == spritespark) {
      glColor4f(1, 1, 0.75f, alpha);
      a = right;
      b = up;
    } else if (sp.kind == spriteblood || sp.kind == spritehole) {
      if (sp.kind == spriteblood)
        glColor4f(lightambient[0] * 0.25f, 0, 0, alpha);
      else
        glColor4f(0, 0, 0, alpha);
      a = sp.axis1;
      b = sp.axis2;
    } else {
      continue;
    }
    for (int k = 0; k < 4; k++) {
      float c[3];
      quadcorner(c, sp.position, a, b, sp.size, k);
      glTexCoord2fv(quaduv[k]);
      glVertex3fv(c);
    }
  }
  glEnd();

  // Glass: the resting pieces, then the shards in the air.
  glBlendFunc(GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
  useprogram(program_reflect);
  setsectoruniforms(program_reflect);
  // An out-of-range window material or texture binds 0.
  const int glassslot = windowmaterial >= 0 && windowmaterial < maxmaterials ? materials[windowmaterial].texture : -1;
  glBindTexture(GL_TEXTURE_2D, glassslot >= 0 && glassslot < maxtextures ? textures[glassslot].glname : 0);
  const int pieces = numofglassstains < 0 ? 0 : numofglassstains > maxstainvertices ? maxstainvertices : numofglassstains;
  if (pieces >= 4) {
    glColor4f(0, 0, 0, 0.25f);
    // All resting pieces share one constant texture coordinate.
    glMultiTexCoord2f(GL_TEXTURE0, 0.5f, 0.5f);
    glEnableClientState(GL_VERTEX_ARRAY);
    glEnableClientState(GL_NORMAL_ARRAY);
    glVertexPointer(3, GL_FLOAT, sizeof(glassstainvertex), glassstains[0].position);
    glNormalPointer(GL_FLOAT, sizeof(glassstainvertex), glassstains[0].normal);
    glDrawArrays(GL_QUADS, 0, pieces - pieces % 4);
    glDisableClientState(GL_NORMAL_ARRAY);
    glDisableClientState(GL_VERTEX_ARRAY);
  }
  glBegin(GL_TRIANGLES);
  for (int i = 0; i < n; i++) {
    const sprite &sp = sprites[sortorder[i]];
    if (sp.kind != spritevehicleglass && sp.kind != spritebuildingglass) continue;
    float corners[4][3];
    int count = 3;
    // Vehicle glass is a quad drawn as two triangles. For building glass, axis1, axis2 and normal
    // hold the triangle's three corner positions.
    if (sp.kind == spritevehicleglass) {
      for (int k = 0; k < 4; k++) quadcorner(corners[k], sp.position, sp.axis1, sp.axis2, sp.size, k);
      count = 4;
    } else {
      memcpy(corners[0], sp.axis1, sizeof corners[0]);
      memcpy(corners[1], sp.axis2, sizeof corners[1]);
      memcpy(corners[2], sp.normal, sizeof corners[2]);
    }
    // The normal of the shard's plane, turned toward the camera.
    float normal[3], toeye[3];
    trianglenormal(normal, corners[0], corners[1], corners[2]);
    vectorsub(toeye, camera.position, corners[0]);
    // Flips the face normal toward the camera so a shard lights the same whichever way it was
    // wound.
    if (dotproduct(toeye, normal) < 0) vectorscale(normal, normal, -1);
    glColor4f(0, 0, 0, spritealpha(sp.life) * 0.25f);
    glNormal3fv(normal);
    static const int fan[2][3] = {{0, 1, 2}, {0, 2, 3}};
    for (int t = 0; t < (count == 4 ? 2 : 1); t++)
      for (int k : fan[t]) {
        glTexCoord2fv(quaduv[k]);
        glVertex3fv(corners[k]);
      }
  }
  glEnd();
  useprogram(-1);

  // Restores the state the earlier steps changed: texturing, culling, the usual alpha blend and
  // depth writes.
  glEnable(GL_TEXTURE_2D);
  glEnable(GL_CULL_FACE);
  glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
  glDepthMask(GL_TRUE);
}

// ---------------------------------------------------------------------------
// Sprite models and the resting cases and debris.

// The model and texture a sprite model of the kind is drawn with; 0 for a kind not drawn.
static int spritemodellook(int kind, int *model, int *texture) {
  // Only the case and debris kinds get a model. Debris use the concrete material's texture, or
  // darktexture if that material is out of range.
  if (kind == spritemodelcase) {
    *model = bulletmodels + 1;
    *texture = bullettexture;
    return 1;
  }
  if (kind == spritemodeldebris) {
    *model = spritemodels + 1;
    *texture = concretematerial >= 0 && concretematerial < maxmaterials ? materials[concretematerial].texture : darktexture;
    return 1;
  }
  return 0;
}

// Skips inactive records and kinds with no model. Both texture slots get the same texture, with
// white colour.
void renderspritemodels(int mode) {
  if (!hasglcontext) return;
  static const float white[3] = {1, 1, 1};
  const int n = numofspritemodels < 0 ? 0 : numofspritemodels > maxspritemodels ? maxspritemodels : numofspritemodels;
  for (int i = 0; i < n; i++) {
    const spritemodel &s = spritemodelrecords[i];
    int model = 0, texture = 0;
    if (!s.active || !spritemodellook(s.kind, &model, &texture)) continue;
    const int tex[2] = {texture, texture};
    drawmodel(model, s.position, s.rotation, mode, tex, white);
  }
}

// What was uploaded of each baked list (0 the cases, 1 the debris): the vertex count.
static int uploadedbaked[2];

// Kind 0 uses pair spare4buffers + 1 and kind 1 uses + 2. The first spare pair holds the rails
// drawn by drawvbo.
static uint32_t bakedbuffer(int kind) { return buffers[spare4buffers + 1 + kind].vertices; }

// The count is clamped to 0..capacity and recorded before the context check, so the debug values
// stay current even when nothing is uploaded.
void uploadbakedlist(int kind, const bakedlist &list) {
  if (kind < 0 || kind > 1) return;
  const int count = list.count < 0 ? 0 : list.count > list.capacity ? list.capacity : list.count;
  uploadedbaked[kind] = list.vertices ? count : 0;
  if (!hasglcontext || !buffermade(bakedbuffer(kind))) return;
  glBindBuffer(GL_ARRAY_BUFFER, bakedbuffer(kind));
  // Uploaded again whole whenever the list grows: dynamic data.
  glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(uploadedbaked[kind]) * GLsizeiptr(sizeof(bakedvertex)), list.vertices,
               GL_DYNAMIC_DRAW);
  glBindBuffer(GL_ARRAY_BUFFER, 0);
}

void drawshellsdebris(int mode) {
  if (!hasglcontext) return;
  const bakedlist *lists[2] = {&bakedcases, &bakeddebris};
  for (int kind = 0; kind < 2; kind++) {
    const bakedlist &list = *lists[kind];
    int model = 0, texture = 0;
    spritemodellook(kind, &model, &texture);
    const int vbo = buffermade(bakedbuffer(kind));
    // With a buffer, draws what was last uploaded. Without one, draws straight from the list's
    // client memory, up to capacity.
    int count = vbo ? uploadedbaked[kind] : (list.vertices ? std::min(list.count, list.capacity) : 0);
    if (count <= 0) continue;
    const char *base = nullptr;
    if (vbo)
      glBindBuffer(GL_ARRAY_BUFFER, bakedbuffer(kind));
    else
      base = reinterpret_cast<const char *>(list.vertices);
    // Vertex layout: position at byte 0, texture coordinates at 12, normal at 20. With a buffer
    // bound, base is null and these act as offsets into it.
    const GLsizei stride = GLsizei(sizeof(bakedvertex));
    glEnableClientState(GL_VERTEX_ARRAY);
    glVertexPointer(3, GL_FLOAT, stride, base);
    // Mode 0 is the lit, textured pass: unit 2 gets the light buffer, units 0 and 1 the model
    // texture. Every other mode sends positions only.
    if (mode == 0) {
      glClientActiveTexture(GL_TEXTURE0);
      glEnableClientState(GL_TEXTURE_COORD_ARRAY);
      glTexCoordPointer(2, GL_FLOAT, stride, base + 12);
      glEnableClientState(GL_NORMAL_ARRAY);
      glNormalPointer(GL_FLOAT, stride, base + 20);
      glColor3f(1, 1, 1);
      const GLuint name = texture >= 0 && texture < maxtextures ? textures[texture].glname : 0;
      glActiveTexture(GL_TEXTURE2);
      glEnable(GL_TEXTURE_2D);
      glBindTexture(GL_TEXTURE_2D, textures[rendertextureslot(target_lightbuffer)].glname);
      glActiveTexture(GL_TEXTURE1);
      glEnable(GL_TEXTURE_2D);
      glBindTexture(GL_TEXTURE_2D, name);
      glActiveTexture(GL_TEXTURE0);
      glEnable(GL_TEXTURE_2D);
      glBindTexture(GL_TEXTURE_2D, name);
      const float sun[4] = {sunvector[0], sunvector[1], sunvector[2], 0};
      // A w of 0 makes GL_LIGHT0 directional, along the sun vector.
      glLightfv(GL_LIGHT0, GL_POSITION, sun);
    }
    glDrawArrays(GL_TRIANGLES, 0, count);
    if (mode == 0) {
      glActiveTexture(GL_TEXTURE2);
      glDisable(GL_TEXTURE_2D);
      glActiveTexture(GL_TEXTURE1);
      glDisable(GL_TEXTURE_2D);
      glActiveTexture(GL_TEXTURE0);
      glDisableClientState(GL_NORMAL_ARRAY);
      glDisableClientState(GL_TEXTURE_COORD_ARRAY);
    }
    glDisableClientState(GL_VERTEX_ARRAY);
    if (vbo) glBindBuffer(GL_ARRAY_BUFFER, 0);
  }
  debugvalue("numofshellverts", uploadedbaked[0]);
  debugvalue("numofdebrisverts", uploadedbaked[1]);
}

// ---------------------------------------------------------------------------
// Muzzle flashes.

void muzzleflashvertex(float *out, const item &it, const float *v) {
  // The octahedron is scaled by the flash size, stretched along the item's z axis (by 1.5 for the
  // tip vertex, 3 otherwise) and pushed forward by muzzlepoint minus size. With flash 32 (s
  // 0.625), the tip lands at m + 0.3125 and the rear vertex at m - 2.5.
  const float s = muzzleflashsize(it.flash);
  const bool tip = v[0] == 0 && v[1] == 0 && v[2] == 1;
  const float k = tip ? 1.5f : 3.0f;
  const float m = it.type >= 0 && it.type < numofitemtypes ? itemtypes[it.type].muzzlepoint[2] : 0;
  const float *x = it.rows, *y = it.rows + 3, *z = it.rows + 6;
  for (int a = 0; a < 3; a++)
    out[a] = it.position[a] + x[a] * v[0] * s + y[a] * v[1] * s + z[a] * v[2] * s * k + z[a] * (m - s);
}

void rendermuzzleflashes() {
  if (!hasglcontext) return;
  glDepthMask(GL_FALSE);
  glDisable(GL_TEXTURE_2D);
  glEnable(GL_BLEND);
  // Additive blending, so overlapping flashes brighten.
  glBlendFunc(GL_SRC_ALPHA, GL_ONE);
  glColor4f(1, 0.75f, 0.125f, 0.5f);
  const spherelevel &octahedron = spherelevels[0];
  glBegin(GL_TRIANGLES);
  for (int i = 0; i < maxitems; i++) {
    const item &it = items[i];
    // The octahedron check sits inside the loop, so a missing mesh draws nothing at all.
    if (!it.active || it.flash <= 0 || !octahedron.vertices) continue;
    for (int t = 0; t < octahedron.trianglecount; t++) {
      for (int c = 0; c < 3; c++) {
        const int v = octahedron.triangles[t * 3 + c];
        float at[3];
        muzzleflashvertex(at, it, octahedron.vertices + v * 3);
        glVertex3fv(at);
      }
    }
  }
  glEnd();
  glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
  glEnable(GL_TEXTURE_2D);
  glDepthMask(GL_TRUE);
}

// ---------------------------------------------------------------------------
// The railway.

void drawvbo(int mode) {
  if (!hasglcontext || railwaymesh.vertexcount <= 0) return;
  // Eight floats per vertex (32 bytes), with the same offsets as the baked lists.
  const GLsizei stride = GLsizei(sizeof(float) * 8);
  const char *base = nullptr;
  const int vbo = buffermade(buffers[spare4buffers].vertices);
  if (vbo)
    glBindBuffer(GL_ARRAY_BUFFER, buffers[spare4buffers].vertices);
  else
    base = reinterpret_cast<const char *>(railwaymesh.vertices);
  glEnableClientState(GL_VERTEX_ARRAY);
  glVertexPointer(3, GL_FLOAT, stride, base);
  if (mode == 0) {
    // The rails draw with darktexture on units 0 and 1 and the light buffer on unit 2.
    useprogram(program_model);
    glActiveTexture(GL_TEXTURE2);
    glEnable(GL_TEXTURE_2D);
    glBindTexture(GL_TEXTURE_2D, textures[rendertextureslot(target_lightbuffer)].glname);
    glActiveTexture(GL_TEXTURE1);
    glEnable(GL_TEXTURE_2D);
    glBindTexture(GL_TEXTURE_2D, textures[darktexture].glname);
    glActiveTexture(GL_TEXTURE0);
    glEnable(GL_TEXTURE_2D);
    glBindTexture(GL_TEXTURE_2D, textures[darktexture].glname);
    glClientActiveTexture(GL_TEXTURE0);
    glEnableClientState(GL_TEXTURE_COORD_ARRAY);
    glTexCoordPointer(2, GL_FLOAT, stride, base + 12);
    glEnableClientState(GL_NORMAL_ARRAY);
    glNormalPointer(GL_FLOAT, stride, base + 20);
    const float sun[4] = {sunvector[0], sunvector[1], sunvector[2], 0};
    glLightfv(GL_LIGHT0, GL_POSITION, sun);
    glColor3f(1, 1, 1);
  }
  glDrawArrays(GL_QUADS, 0, railwaymesh.vertexcount);
  if (mode == 0) {
    glDisableClientState(GL_NORMAL_ARRAY);
    glDisableClientState(GL_TEXTURE_COORD_ARRAY);
    glActiveTexture(GL_TEXTURE2);
    glDisable(GL_TEXTURE_2D);
    glActiveTexture(GL_TEXTURE1);
    glDisable(GL_TEXTURE_2D);
    glActiveTexture(GL_TEXTURE0);
    useprogram(-1);
  }
  glDisableClientState(GL_VERTEX_ARRAY);
  if (vbo) glBindBuffer(GL_ARRAY_BUFFER, 0);
}

// ---------------------------------------------------------------------------
// Spheres.

void drawsphere(const float *position, float scale, int level) {
  // Level is 1-based: level 1 reads spherelevels[0], the octahedron the muzzle flashes use.
  if (!hasglcontext || level < 1 || level > numspherelevels) return;
  const spherelevel &s = spherelevels[level - 1];
  if (!s.vertices || !s.triangles) return;
  glBegin(GL_TRIANGLES);
  for (int t = 0; t < s.trianglecount; t++) {
    for (int c = 0; c < 3; c++) {
      const float *v = s.vertices + s.triangles[t * 3 + c] * 3;
      // Each mesh vertex doubles as its own normal.
      glNormal3fv(v);
      glVertex3f(position[0] + v[0] * scale, position[1] + v[1] * scale, position[2] + v[2] * scale);
    }
  }
  glEnd();
}

// ---------------------------------------------------------------------------
// The city map.

int citymapsetup = -1;

void rendercitymaptexture() {
  if (!hasglcontext || citymaptexture <= 0 || citymaptexture >= maxtextures) return;
  // The target is a 512 x 512 RGB texture, redefined on every call.
  defineemptytexture(citymaptexture, 512, 512, GL_RGB, GL_RGB8, GL_LINEAR);
  const texture &t = textures[citymaptexture];

  glBindFramebuffer(GL_FRAMEBUFFER, 0);
  glEnable(GL_DEPTH_TEST);
  glDepthFunc(GL_LEQUAL);
  glDepthMask(GL_TRUE);
  glEnable(GL_CULL_FACE);
  glFrontFace(GL_CW);
  glDisable(GL_BLEND);
  glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
  glClearColor(0, 0, 0, 1);
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  // Alpha writes stop after the clear, so the cleared alpha of 1 survives the sector draw.
  glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_FALSE);

  const camerarecord saved = camera;
  // The camera sits at (1152, 0, 1152), turned a quarter turn about x. The ±1024 orthographic box
  // spans 2048 units over 512 pixels, so each texel covers 4 units, from 128 to 2176 on both
  // ground axes.
  camera.position[0] = 1152;
  camera.position[1] = 0;
  camera.position[2] = 1152;
  identitymatrix(camera.rows);
  const float xaxis[3] = {1, 0, 0};
  rotatematrixaroundaxis(camera.rows, xaxis, 1.5707963267948966f);
  glDisable(GL_SCISSOR_TEST);
  glViewport(0, 0, 512, 512);
  glMatrixMode(GL_PROJECTION);
  glLoadIdentity();
  glOrtho(-1024, 1024, -1024, 1024, -1024, 1024);
  glMatrixMode(GL_TEXTURE);
  glLoadIdentity();
  glMatrixMode(GL_MODELVIEW);
  glLoadIdentity();
  setcamera(camera.position, camera.rows);

  // The interior budget is zeroed only while chunks are collected, then restored.
  const int budget = interiorbudget;
  interiorbudget = 0;  // the map draws no interiors
  collectchunks(0);
  interiorbudget = budget;
  glColor3f(1, 1, 1);
  rendersectors(2);
  glDisable(GL_TEXTURE_2D);

  glActiveTexture(GL_TEXTURE0);
  glBindTexture(GL_TEXTURE_2D, t.glname);
  // Copies the lower-left 512 x 512 of the default framebuffer into level 0 of the map texture.
  glCopyTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, 0, 0, 512, 512);
  glBindTexture(GL_TEXTURE_2D, 0);
  glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
  // Only the camera record is restored. The viewport and projection stay as set here.
  camera = saved;
  // Records the world set-up count the map was drawn for.
  citymapsetup = worldsetups;
}

}  // namespace qv
