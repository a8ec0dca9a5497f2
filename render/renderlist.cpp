// The per-frame render list: every human part, vehicle body, wheel, rotor, bullet, item,
// prop and placed interior model of the frame, sorted by first texture; the vehicle glass
// quads; the model drawing of the list and of single models; the camera cone test.
#include <epoxy/gl.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <initializer_list>

#include "frame/camera.h"
#include "frame/debugrecords.h"
#include "device/assetnumbers.h"
#include "device/draw2d.h"
#include "device/textures.h"
#include "device/window.h"
#include "frame/frame.h"
#include "frame/logs.h"
#include "gameplay/gameplay.h"
#include "humans/humans.h"
#include "humans/items.h"
#include "render/chunks.h"
#include "render/frame.h"
#include "render/humanmodels.h"
#include "render/models.h"
#include "render/renderlocal.h"
#include "render/scene.h"
#include "render/skylight.h"
#include "render/targets.h"
#include "vehicles/vehicles.h"
#include "world/city.h"
#include "world/itemtypes.h"
#include "world/props.h"

namespace qv {

// The frame's model instances, refilled by framesetup each frame; `order` holds their indices
// sorted by first texture, and rendermodels walks the list in that order.
renderlistrecord renderlist;
// The frame's vehicle glass quads, filled by addglass and sorted far to near and drawn by
// drawalphaquads in scene.cpp.
alphaquadlist alphaquads;
framecounters framecount;
frameviewerrecord frameviewer = {-1, 0, 0};

// Rows of the unit orientation, used when a caller passes null axes and for the skinned human
// bodies.
static const float identityaxes[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
// Default colour of every new instance; addobjects darkens a wrecked body after adding it.
static const float white[3] = {1, 1, 1};

// Publishes the counters once per frame; renderscene calls it last, so the values are this
// frame's. Counters that framesetup does not reset keep whatever their own passes set.
void publishframecounters() {
  debugvalue("numofmodels", framecount.models);
  debugvalue("droppedmodels", framecount.droppedmodels);
  debugvalue("numofalphaquads", framecount.alphaquads);
  debugvalue("droppedalphaquads", framecount.droppedalphaquads);
  debugvalue("visiblechunks", framecount.visiblechunks);
  debugvalue("batchdraws", framecount.batchdraws);
  debugvalue("droppeddraws", framecount.droppeddraws);
  debugvalue("interiorsbuilt", framecount.interiorsbuilt);
  debugvalue("interiorsdeferred", framecount.interiorsdeferred);
  debugvalue("chunksdeferred", framecount.chunksdeferred);
}

// Returns the new entry so a caller can change its colour afterwards, or null when the list is
// full, counting the drop; a caller that keeps the pointer must test it, as addobjects does.
// `textures` must point to two slots.
modelinstance *addrenderinstance(int model, const int *textures, int flags, const float *position,
                                 const float *axes) {
  if (renderlist.count >= maxmodelinstances) {
    framecount.droppedmodels++;
    return nullptr;
  }
  // Every field is written below, so entries need no clearing between frames.
  modelinstance &m = renderlist.instances[renderlist.count++];
  m.model = model;
  m.flags = flags;
  m.textures[0] = textures[0];
  m.textures[1] = textures[1];
  memcpy(m.position, position, sizeof m.position);
  memcpy(m.axes, axes ? axes : identityaxes, sizeof m.axes);
  memcpy(m.colour, white, sizeof m.colour);
  return &m;
}

void sortrenderlist() {
  sortcount = renderlist.count;
  // The key is the first texture slot, so equal textures draw in a row and rendermodels rebinds
  // only when it changes. A negative slot becomes a large unsigned key (-1 gives 4294967295) and
  // falls after all valid slots in an ascending sort.
  for (int i = 0; i < renderlist.count; i++) sortkeys[i] = uint32_t(renderlist.instances[i].textures[0]);
  radixsort();
  // The sorted indices are copied out because drawalphaquads reuses the shared sort arrays later
  // in the same frame.
  for (int i = 0; i < renderlist.count; i++) renderlist.order[i] = sortorder[i];
}

// p = centre + x * row 0 + y * row 1 + z * row 2.
static void toworld(float *out, const float *centre, const float *axes, const float *local) {
  // Row 0 of axes is local x, row 1 local y, row 2 local z. Example: centre (10, 0, 0), unit axes
  // and local (1, 2, 3) give (11, 2, 3).
  for (int a = 0; a < 3; a++)
    out[a] = centre[a] + local[0] * axes[a] + local[1] * axes[3 + a] + local[2] * axes[6 + a];
}

// Two passes over the body slots that assignbodyslots fills for the camera position: the first
// skins the model humanmodels + k of each slot, the second adds that model and the human's head,
// face, glasses and shoes.
static void addhumans() {
  assignbodyslots(camera.position);
  for (int k = 0; k < bodyslots.count; k++) {
    const int h = bodyslots.human[k];
    // An empty, out of range or inactive slot is passed over, and its skinned model is left as it
    // was.
    if (h < 0 || h >= maxhumans || !humans[h].active) continue;
    skinhumanmodel(h, humanmodels + k);
  }
  for (int k = 0; k < bodyslots.count; k++) {
    const int h = bodyslots.human[k];
    if (h < 0 || h >= maxhumans || !humans[h].active) continue;
    const human &hu = humans[h];
    // Both texture slots take the human's own texture, humantextures + h.
    const int clothing[2] = {humantextures + h, humantextures + h};
    static const float origin[3] = {0, 0, 0};
    // Placed at the origin with unit axes, so the skinned model's vertices are drawn at their own
    // coordinates.
    addrenderinstance(humanmodels + k, clothing, instanceshadow, origin, identityaxes);
    const humanbone &head = hu.bones[headbone];
    float headpoint[3];
    // The head parts sit 0.0625 along the head bone's second row from the bone's position.
    for (int a = 0; a < 3; a++) headpoint[a] = head.position[a] + head.rows[3 + a] * 0.0625f;
    int headflags = instanceshadow;
    // The local viewer's head and face are hidden while alive or while the death camera runs;
    // rendermodels skips them, but they stay in the list with their shadow flag.
    if (h == frameviewer.localhuman && (hu.health > 0 || frameviewer.deathcamtimer > 0))
      headflags |= instancehidden;
    addrenderinstance(facemodel, clothing, headflags, headpoint, head.rows);
    addrenderinstance(headmodel, clothing, headflags, headpoint, head.rows);
    if (hu.glasses) {
      float at[3];
      // The glasses sit 0.046875 back from the head point, so 0.015625 along the bone's second row
      // from the bone itself.
      for (int a = 0; a < 3; a++) at[a] = headpoint[a] - head.rows[3 + a] * 0.046875f;
      const int dark[2] = {darktexture, darktexture};
      addrenderinstance(sunglassesmodel, dark, headflags, at, head.rows);
    }
    const int shoe[2] = {itemtexture, itemtexture};
    for (int foot : {11, 14}) addrenderinstance(offsetboxmodel, shoe, instanceshadow, hu.bones[foot].position, hu.bones[foot].rows);
  }
}

// One quad per window of the model whose face index is valid for the object and whose face still
// has health; a broken window adds nothing.
static void addglass(const object &o, const model &m) {
  for (int w = 0; w < m.windowcount && w < maxmodelwindows; w++) {
    const modelwindow &win = m.windows[w];
    if (win.face < 0 || win.face >= o.numoffaces || win.face >= maxobjectfaces) continue;
    if (o.faces[win.face].facehealth <= 0) continue;
    // The loop continues rather than stopping, so each further window on a full list is also
    // counted as dropped.
    if (alphaquads.count >= maxalphaquads) {
      framecount.droppedalphaquads++;
      continue;
    }
    alphaquad &q = alphaquads.quads[alphaquads.count++];
    float mean[3] = {0, 0, 0};
    for (int c = 0; c < 4; c++) {
      toworld(q.corners[c], o.position, o.rows, win.corners[c]);
      // The mean of the four world corners gives the quad's distance from the camera, the key of
      // its far to near sort.
      for (int a = 0; a < 3; a++) mean[a] += q.corners[c][a] * 0.25f;
    }
    q.distance = distance(mean, camera.position);
    trianglenormal(q.normal, q.corners[0], q.corners[1], q.corners[2]);
    float toeye[3];
    vectorsub(toeye, camera.position, q.corners[0]);
    // 1 when the camera lies on the side the normal points to; drawalphaquads draws such quads
    // with alpha 0.25, others with 0.1875.
    q.tint = dotproduct(toeye, q.normal) > 0 ? 1 : 0;
  }
}

// Each active object except bogies adds its body, then its wheels, then for the helicopter two
// rotor blades, then its glass.
static void addobjects() {
  for (int i = 0; i < maxobjects; i++) {
    const object &o = objects[i];
    if (!o.active || o.kind == objectbogie) continue;
    if (o.type < 0 || o.type >= maxobjecttypes) continue;
    const objecttype &t = objecttypes[o.type];
    // Colours 0 to 7 pick a paint texture; any other colour falls back to the first.
    const int paint = painttextures + (o.colour >= 0 && o.colour < 8 ? o.colour : 0);
    const int body[2] = {paint, painttextures};
    modelinstance *b = addrenderinstance(vehiclemodels + o.type, body, instanceshadow, o.position, o.rows);
    // A wreck (health 0 or below) is drawn at one eighth grey; b is null when the list was full.
    if (b && o.health <= 0) b->colour[0] = b->colour[1] = b->colour[2] = 0.125f;
    // Wheels cast shadows only within 128 units of the camera.
    const int wheelflags = distance(o.position, camera.position) < 128 ? instanceshadow : 0;
    const int wheeltex[2] = {wheeltexture, wheeltexture};
    for (int w = 0; w < t.numofwheels && w < maxobjectwheels; w++) {
      const objectwheel &wh = o.wheels[w];
      float at[3];
      toworld(at, o.position, o.rows, t.wheels[w].hub);
      // The wheel moves along the object's second row by its suspension travel.
      for (int a = 0; a < 3; a++) at[a] += o.rows[3 + a] * wh.travel;
      float axes[9];
      memcpy(axes, o.rows, sizeof axes);
      float up[3] = {axes[3], axes[4], axes[5]};
      // Steering turns the object's axes about their up row first; the axle is then read from the
      // steered axes, so the spin of the next step follows the steered wheel.
      rotatematrixaroundaxis(axes, up, wh.steer);
      float across[3] = {axes[0], axes[1], axes[2]};
      rotatematrixaroundaxis(axes, across, wh.angle);
      // A wheel shown as flat takes the next wheel model.
      addrenderinstance(wheelmodels + (wh.flatshown ? 1 : 0), wheeltex, wheelflags, at, axes);
    }
    // The helicopter's blades, turned by the main rotor's angle in its first wheel record.
    if (o.type == helicopter) {
      float at[3];
      // The rotor hub stands 1.5 along the object's second row from its position.
      for (int a = 0; a < 3; a++) at[a] = o.position[a] + o.rows[3 + a] * 1.5f;
      const int dark[2] = {darktexture, darktexture};
      for (int r = 0; r < 2; r++) {
        float axes[9];
        memcpy(axes, o.rows, sizeof axes);
        float up[3] = {axes[3], axes[4], axes[5]};
        // The second blade is the first turned by half a turn.
        rotatematrixaroundaxis(axes, up, o.wheels[0].angle + float(r) * 3.14159265f);
        addrenderinstance(rotormodel, dark, instanceshadow, at, axes);
      }
    }
    const int m = vehiclemodels + o.type;
    // The glass comes from the body's model, whose index is checked since vehiclemodels + type may
    // pass the table.
    if (m >= 0 && m < maxmodels) addglass(o, models[m]);
  }
}

static void addbullets() {
  const int brass[2] = {bullettexture, bullettexture};
  // bulletcount is held to 0..maxbullets; a bullet type out of range draws as type 0.
  int n = bulletcount < 0 ? 0 : bulletcount > maxbullets ? maxbullets : bulletcount;
  for (int b = 0; b < n; b++) {
    const bullet &bu = bullets[b];
    const int type = bu.type >= 0 && bu.type < numofbullettypes ? bu.type : 0;
    // Each bullet type owns two model slots and only the first is drawn here; flags 0 means no
    // shadow.
    addrenderinstance(bulletmodels + 2 * type, brass, 0, bu.position, bu.basis);
  }
}

// The texture of an item type (the Cash bundle's bills are chosen per bill).
static int itemtextureof(const item &it) {
  switch (it.type) {
    case 5: return bullettexture;
    case 15: return cashtextures;
    case 12: return materialtextures + 0;
    case 26: return newspapertexture;
    case 27: return burgertexture;
    case 23: return it.phoneline == 1 ? darktexture : phonetexture;
    case 24:
    case 25: return darktexture;
    default:
      if (it.type >= 17 && it.type <= 22) return disktextures + (it.type - 17);
      return itemtexture;
  }
}

static bool heldaway(const item &it) {
  // An item in holder slot 3 or above, or inside a container held that way, is not drawn.
  if (it.holder >= 0 && it.slot >= 3) return true;
  if (it.container >= 0 && it.container < maxitems) {
    const item &box = items[it.container];
    if (box.holder >= 0 && box.slot >= 3) return true;
  }
  return false;
}

static void addcash(const item &it) {
  float point[3], axes[9];
  memcpy(axes, it.rows, sizeof axes);
  // The stack holds lastbill + 1 bills, held to 1..10. It starts last / 128 above the item along
  // row 1 and steps down 1/64 per bill, so it is centred: for last 4 the bills stand at +1/32,
  // +1/64, 0, -1/64 and -1/32.
  const int last = it.lastbill < 0 ? 0 : it.lastbill > 9 ? 9 : it.lastbill;
  for (int a = 0; a < 3; a++) point[a] = it.position[a] + it.rows[3 + a] * (float(last) * 0.0078125f);
  float turn = 0;
  // Held in slot 0 or 1 the bills fan out, each turned a further 1/32 of a quarter turn, one way
  // or the other; in any other slot or lying loose they stay aligned.
  if (it.holder >= 0) turn = it.slot == 0 ? -0.03125f : it.slot == 1 ? 0.03125f : 0;
  for (int j = 0; j <= last; j++) {
    if (turn != 0) {
      float up[3] = {axes[3], axes[4], axes[5]};
      rotatematrixaroundaxis(axes, up, turn * 1.5707963f);
      // selectedbill counts from 1, so bill j is the selected one when j equals it minus 1; that
      // bill turns twice and shifts by the turn along the axes' first row to stand out.
      if (j == it.selectedbill - 1) {
        rotatematrixaroundaxis(axes, up, turn * 1.5707963f);
        for (int a = 0; a < 3; a++) point[a] += axes[a] * turn;
      }
    }
    // Three bits per bill: bill j reads bits 3j to 3j + 2 (bill 2 uses bits 6 to 8); code 7 draws
    // as 6.
    const int code = int((it.billcodes >> (3 * j)) & 7u);
    const int bill[2] = {cashtextures + (code < 7 ? code : 6), cashtextures + (code < 7 ? code : 6)};
    addrenderinstance(itemmodels + it.type, bill, instanceshadow, point, axes);
    for (int a = 0; a < 3; a++) point[a] -= axes[3 + a] * 0.015625f;
  }
}

static void additems() {
  for (int i = 0; i < maxitems; i++) {
    const item &it = items[i];
    // Inactive items, out of range types and items held away are left out; cash (type 16) becomes
    // one instance per bill.
    if (!it.active || it.type < 0 || it.type >= numofitemtypes || heldaway(it)) continue;
    if (it.type == 16) {
      addcash(it);
      continue;
    }
    const int t = itemtextureof(it);
    const int tex[2] = {t, t};
    addrenderinstance(itemmodels + it.type, tex, instanceshadow, it.position, it.rows);
  }
}

static void addprops() {
  const int dark[2] = {darktexture, darktexture};
  for (int p = 0; p < maxprops; p++) {
    const prop &pr = props[p];
    // Prop models 0 to 31 only; model 2 also gets four instances of prop model 3.
    if (!pr.active || pr.model < 0 || pr.model >= 32) continue;
    addrenderinstance(propmodels + pr.model, dark, instanceshadow, pr.position, pr.rotation);
    if (pr.model != 2) continue;
    // The computer's four chairs; the props keep no width, so they stand as for width 0.
    const float w = 0;
    const float *x = pr.rotation, *z = pr.rotation + 6;
    const float offsets[4][2] = {{-1.75f, w + 0.5f}, {-1.75f, -(w + 0.5f)}, {-1.625f, 0.5f * w + 1.25f},
                                 {-1.625f, -(0.5f * w + 1.25f)}};
    for (const auto &o : offsets) {
      float at[3];
      // Offsets are along the prop's third row (o[0]) and first row (o[1]); with w 0 the four
      // stand at (-1.75, ±0.5) and (-1.625, ±1.25).
      for (int a = 0; a < 3; a++) at[a] = pr.position[a] + z[a] * o[0] + x[a] * o[1];
      addrenderinstance(propmodels + 3, dark, instanceshadow, at, pr.rotation);
    }
  }
}

static void addinteriormodels() {
  const int dark[2] = {darktexture, darktexture};
  for (int v = 0; v < visiblechunklist.count; v++) {
    const int c = visiblechunklist.chunks[v];
    for (int b = 0; b < numbands; b++) {
      const int slot = chunks[c].band[b];
      // A band's slot counts only when the interior model there records this chunk and band as its
      // owner, so a slot now held by another chunk or band is skipped.
      if (slot < 0 || slot >= maxinteriormodels || interiormodels[slot].owner != c || interiormodels[slot].band != b)
        continue;
      const interiormodel &m = interiormodels[slot];
      for (int l = 0; l < m.partlistcount && l < maxinteriorpartlists; l++) {
        const interiorpartlist &pl = m.partlists[l];
        // Part list 0 is never drawn, nor any index past the table.
        if (pl.partlist <= 0 || pl.partlist >= maxpiecepartlists) continue;
        const piecepartlist &list = piecepartlists[pl.partlist];
        for (int k = 0; k < list.count && k < maxpieceparts; k++) {
          const piecepart &part = list.parts[k];
          if (part.itemtype < 0 || part.itemtype >= numofitemtypes) continue;
          float at[3];
          vectoradd(at, pl.position, part.offset);
          const int lamp[2] = {lamptextures + 2, lamptextures + 2};
          // Item type 29 takes lamp texture lamptextures + 2; every other part draws dark.
          addrenderinstance(itemmodels + part.itemtype, part.itemtype == 29 ? lamp : dark, instanceshadow, at,
                            part.rotation);
        }
      }
      for (int k = 0; k < m.placedmodelcount && k < maxinteriorplacedmodels; k++) {
        const interiorplacedmodel &pm = m.placedmodels[k];
        if (pm.kind < 0 || pm.kind >= 32) continue;
        int tex = darktexture;
        if (pm.kind == 4) tex = fittingtextures + 3;
        if (pm.kind == 5) {
          int state = 2;
          // Kind 5 shows its intersection exit's signal: state 0 gives lamptextures + 2, 1 gives
          // lamptextures + 1, anything else, including the default 2 for a bad index or exit,
          // gives lamptextures.
          if (pm.index >= 0 && pm.index < numofintersections && pm.exit >= 0 && pm.exit < 4)
            state = intersections[pm.index].signal[pm.exit];
          tex = state == 0 ? lamptextures + 2 : state == 1 ? lamptextures + 1 : lamptextures;
        }
        const int t[2] = {tex, tex};
        addrenderinstance(propmodels + pm.kind, t, instanceshadow, pm.position, pm.axes);
      }
    }
  }
}

// Empties both lists, adds humans, objects, bullets, items, props and interior models, then sorts;
// the sort must come last because `order` indexes the final list. addinteriormodels reads
// visiblechunklist, so collectchunks must run first, as renderscene does.
void framesetup() {
  readtimestamp(&profiletimers[framesetuptimer].start);
  renderlist.count = 0;
  alphaquads.count = 0;
  framecount.droppedmodels = 0;
  framecount.droppedalphaquads = 0;
  addhumans();
  addobjects();
  addbullets();
  additems();
  addprops();
  addinteriormodels();
  sortrenderlist();
  framecount.models = renderlist.count;
  framecount.alphaquads = alphaquads.count;
  debugvalue("numofmodels", renderlist.count);
  stopstage(framesetuptimer);
}

// ---------------------------------------------------------------------------
// Drawing.

static void bindslot(int unit, int slot) {
  glActiveTexture(GLenum(GL_TEXTURE0 + unit));
  // A slot out of range binds texture 0, leaving the unit untextured.
  glBindTexture(GL_TEXTURE_2D, slot >= 0 && slot < maxtextures ? textures[slot].glname : 0);
}

static void pushtransform(const float *position, const float *axes) {
  glPushMatrix();
  // OpenGL reads the array by columns, so each axes row becomes a column: local x maps to axes row
  // 0, as in toworld, and the position is the translation. The caller must pop the matrix.
  const GLfloat m[16] = {axes[0], axes[1], axes[2], 0, axes[3], axes[4], axes[5], 0,
                         axes[6], axes[7], axes[8], 0, position[0], position[1], position[2], 1};
  glMultMatrixf(m);
}

static void modelpointers(int m, int mode) {
  // Each vertex holds modelfloatspervertex floats: position at byte 0, texture coordinates at byte
  // 12 (after 3 floats), the normal at byte 20 (after 5).
  const GLsizei stride = GLsizei(sizeof(float) * modelfloatspervertex);
  const char *base = nullptr;
  // A model with a made GL buffer draws from it with offsets from 0; otherwise array buffer 0 is
  // bound so the pointers below are read as addresses into the model's own vertices.
  if (m < maxbufferedmodels && buffermade(buffers[modelbuffers + m].vertices)) {
    glBindBuffer(GL_ARRAY_BUFFER, buffers[modelbuffers + m].vertices);
  } else {
    if (hasvbo) glBindBuffer(GL_ARRAY_BUFFER, 0);
    base = reinterpret_cast<const char *>(models[m].vertices);
  }
  glVertexPointer(3, GL_FLOAT, stride, base);
  // Mode 1 sets positions only.
  if (mode != 1) {
    glClientActiveTexture(GL_TEXTURE0);
    glTexCoordPointer(2, GL_FLOAT, stride, base + 12);
    glNormalPointer(GL_FLOAT, stride, base + 20);
  }
}

// Mode 0 is the lit, textured pass: unit 2 holds the light buffer, units 1 and 0 the instance's
// two textures. Mode 1 enables positions only; other modes enable normals and coordinates but
// leave texture units to the caller.
static void beginmodels(int mode) {
  glEnableClientState(GL_VERTEX_ARRAY);
  if (mode != 1) {
    glClientActiveTexture(GL_TEXTURE0);
    glEnableClientState(GL_TEXTURE_COORD_ARRAY);
    glEnableClientState(GL_NORMAL_ARRAY);
  }
  if (mode == 0) {
    glActiveTexture(GL_TEXTURE2);
    glEnable(GL_TEXTURE_2D);
    glBindTexture(GL_TEXTURE_2D, textures[rendertextureslot(target_lightbuffer)].glname);
    glActiveTexture(GL_TEXTURE1);
    glEnable(GL_TEXTURE_2D);
    glActiveTexture(GL_TEXTURE0);
    glEnable(GL_TEXTURE_2D);
    const float sun[4] = {sunvector[0], sunvector[1], sunvector[2], 0};
    glLightfv(GL_LIGHT0, GL_POSITION, sun);  // the model-view holds the camera here
  }
}

// Disables everything any mode enabled, so it serves all modes.
static void endmodels() {
  if (hasvbo) glBindBuffer(GL_ARRAY_BUFFER, 0);
  glActiveTexture(GL_TEXTURE2);
  glDisable(GL_TEXTURE_2D);
  glActiveTexture(GL_TEXTURE1);
  glDisable(GL_TEXTURE_2D);
  glActiveTexture(GL_TEXTURE0);
  glClientActiveTexture(GL_TEXTURE0);
  glDisableClientState(GL_TEXTURE_COORD_ARRAY);
  glDisableClientState(GL_NORMAL_ARRAY);
  glDisableClientState(GL_VERTEX_ARRAY);
}

static bool drawable(int m) {
  // A model draws only with triangles and vertices.
  return m >= 0 && m < maxmodels && models[m].trianglecount > 0 && models[m].vertices;
}

// Textures are rebound only when the first texture changes between sorted instances, and vertex
// pointers only when the model changes. The debug draw switch skips the whole pass.
void rendermodels(int mode) {
  if (!hasglcontext || debugdraw) return;
  readtimestamp(&profiletimers[rendermodelstimer].start);
  beginmodels(mode);
  int boundtexture = -1, boundmodel = -1;
  for (int i = 0; i < renderlist.count; i++) {
    const modelinstance &in = renderlist.instances[renderlist.order[i]];
    if (in.flags & instancehidden) continue;
    if (!drawable(in.model)) continue;
    if (mode == 0 && in.textures[0] != boundtexture) {
      bindslot(1, in.textures[1]);
      bindslot(0, in.textures[0]);
      boundtexture = in.textures[0];
    }
    pushtransform(in.position, in.axes);
    if (mode == 0) glColor3fv(in.colour);
    if (in.model != boundmodel) {
      modelpointers(in.model, mode);
      boundmodel = in.model;
    }
    // Three vertices per triangle, read from the start of the model's array.
    glDrawArrays(GL_TRIANGLES, 0, models[in.model].trianglecount * 3);
    glPopMatrix();
  }
  endmodels();
  stopstage(rendermodelstimer);
}

// One model outside the list, with the same modes; tex and colour are read only when mode is not
// 1. Mode 2 enables texturing on unit 0 itself, since beginmodels only does so for mode 0.
void drawmodel(int m, const float *position, const float *axes, int mode, const int *tex, const float *colour) {
  if (!hasglcontext || !drawable(m)) return;
  beginmodels(mode);
  if (mode != 1) {
    bindslot(1, tex[1]);
    bindslot(0, tex[0]);
    if (mode == 2) glEnable(GL_TEXTURE_2D);
  }
  pushtransform(position, axes);
  if (mode != 1) glColor3fv(colour);
  modelpointers(m, mode);
  glDrawArrays(GL_TRIANGLES, 0, models[m].trianglecount * 3);
  glPopMatrix();
  endmodels();
}

// The fixed pipeline draws the model's positions in colour at alpha 0.5, scaled about its
// position. Blending stays enabled on return; polygon mode is reset to fill.
void drawmodeltranslucent(int m, const float *position, const float *axes, const float *colour, float scale) {
  if (!hasglcontext || !drawable(m)) return;
  glUseProgramObjectARB(0);
  glEnable(GL_BLEND);
  glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
  glColor4f(colour[0], colour[1], colour[2], 0.5f);
  pushtransform(position, axes);
  glScalef(scale, scale, scale);
  glEnableClientState(GL_VERTEX_ARRAY);
  modelpointers(m, 1);
  glDrawArrays(GL_TRIANGLES, 0, models[m].trianglecount * 3);
  glDisableClientState(GL_VERTEX_ARRAY);
  if (hasvbo) glBindBuffer(GL_ARRAY_BUFFER, 0);
  glPopMatrix();
  glPolygonMode(GL_FRONT_AND_BACK, GL_FILL);
}

// ---------------------------------------------------------------------------
// The camera cone and the frame's frustum.

int frameplain = 0;

// Whether a box, and the same box moved by sweep (null: not moved), lie wholly inside
// the camera-space half spaces x * nx + y * ny + z <= 0 of any of five planes through the
// eye: behind it, and beyond the tangents across and updown to the sides.
static int sweptboxinside(const float *min, const float *max, const float *sweep, float across, float updown) {
  const float planes[5][3] = {{0, 0, 1}, {1, 0, across}, {-1, 0, across}, {0, 1, updown}, {0, -1, updown}};
  const int copies = sweep ? 2 : 1;
  // Each plane is turned into world space by the camera rows. The box is rejected (0) as soon as
  // one plane has every corner at or beyond it (d >= 0); a corner with d below 0 ends that plane's
  // test early.
  for (const auto &p : planes) {
    float local[3];
    normalize(local, p);
    float n[3];
    for (int a = 0; a < 3; a++)
      n[a] = local[0] * camera.rows[a] + local[1] * camera.rows[3 + a] + local[2] * camera.rows[6 + a];
    bool outside = true;
    // With a sweep, corners 8 to 15 are corners 0 to 7 moved by the sweep, so the test covers the
    // box at both ends of its move.
    for (int k = 0; k < 8 * copies && outside; k++) {
      const float move = k >= 8 ? 1.0f : 0.0f;
      float d = 0;
      for (int a = 0; a < 3; a++) {
        const float corner = ((k >> a) & 1) ? max[a] : min[a];
        d += (corner + (sweep ? sweep[a] * move : 0.0f) - camera.position[a]) * n[a];
      }
      if (d < 0) outside = false;
    }
    if (outside) return 0;
  }
  return 1;
}

// The tangents of the frame's frustum, a hundredth wider so that rounding never cuts a
// pixel at its edge.
static void frustumtangents(float *across, float *updown) {
  // A field of view of 0 or below is taken as 1.
  perspectivetangents(camera.fov > 0 ? camera.fov : 1, across, updown);
  *across *= 1.01f;
  *updown *= 1.01f;
}

int boxinview(const float *min, const float *max) {
  // 45 degrees to each side and a tangent of 4/3 up and down, the frustum of a zoom of 1
  // in a window up to 3:4, or the frame's own frustum where that opens wider.
  float across, updown;
  frustumtangents(&across, &updown);
  // 1 when kept. For example a frame tangent of 0.8 across is widened to 1 here.
  return sweptboxinside(min, max, nullptr, std::max(across, 1.0f), std::max(updown, 4.0f / 3.0f));
}

int sweptboxinfrustum(const float *min, const float *max, const float *sweep) {
  float across, updown;
  frustumtangents(&across, &updown);
  // The frame's own frustum with its 1% margin, for a box and its swept copy.
  return sweptboxinside(min, max, sweep, across, updown);
}

}  // namespace qv
