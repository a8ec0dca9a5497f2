// One 3D frame: visibility and lists, the light buffer, the opaque pass, the sky, the
// translucent pass and the overlays, in a fixed order.
#include <epoxy/gl.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "frame/camera.h"
#include "frame/debugrecords.h"
#include "device/assetnumbers.h"
#include "device/gentextures.h"
#include "device/draw2d.h"
#include "device/input.h"
#include "device/pools.h"
#include "device/text.h"
#include "device/textures.h"
#include "device/window.h"
#include "frame/frame.h"
#include "frame/inputstate.h"
#include "frame/logs.h"
#include "gameplay/gameplay.h"
#include "gameplay/players.h"
#include "world/cityrecords.h"
#include "humans/humans.h"
#include "humans/items.h"
#include "physics/physics.h"
#include "render/chunks.h"
#include "render/debugwires.h"
#include "render/frame.h"
#include "render/models.h"
#include "render/programs.h"
#include "render/renderlocal.h"
#include "render/scene.h"
#include "render/skylight.h"
#include "render/targets.h"
#include "vehicles/vehicles.h"
#include "world/itemtypes.h"
#include "world/props.h"
#include "world/railway.h"
#include "world/world.h"

namespace qv {

static void setview() {
  // A field of view of 0 or below is taken as 1. Passes call this again before drawing, since the
  // earlier passes may leave other matrices set.
  setperspective(0, 0, 1024, 640, framenear, framefar, camera.fov > 0 ? camera.fov : 1);
  setcamera(camera.position, camera.rows);
}

// The vehicle glass of the frame, far to near, as one batch of quads.
static void drawalphaquads() {
  // Glass shows from both sides and writes no depth; the blend adds colour weighted by alpha over
  // the destination.
  glDisable(GL_CULL_FACE);
  glDepthMask(GL_FALSE);
  glEnable(GL_BLEND);
  glEnable(GL_TEXTURE_2D);
  const int slot = windowmaterial >= 0 && windowmaterial < maxtextures ? materials[windowmaterial].texture : -1;
  // The window material's texture; a material or slot out of range binds texture 0.
  glBindTexture(GL_TEXTURE_2D, slot >= 0 && slot < maxtextures ? textures[slot].glname : 0);
  glBlendFunc(GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
  sortcount = alphaquads.count;
  for (int i = 0; i < sortcount; i++) {
    // Nearer quads get larger keys, so the ascending sort draws far first. Distance 10 gives
    // 16774656 and distance 20 gives 16772096, which draws earlier; past 65536 units the key falls
    // to 0 and such quads draw first together.
    const float key = 16777216.0f - alphaquads.quads[i].distance * 256;
    sortkeys[i] = depthsortkey(key);
  }
  radixsort();
  static const float uv[4][2] = {{0, 1}, {1, 1}, {1, 0}, {0, 0}};
  glBegin(GL_QUADS);
  for (int i = 0; i < alphaquads.count; i++) {
    const alphaquad &q = alphaquads.quads[sortorder[i]];
    glNormal3fv(q.normal);
    const float a = q.tint ? 0.25f : 0.1875f;
    // Half the ambient light, with the alpha chosen by the quad's tint.
    glColor4f(lightambient[0] * 0.5f, lightambient[1] * 0.5f, lightambient[2] * 0.5f, a);
    for (int c = 0; c < 4; c++) {
      glTexCoord2fv(uv[c]);
      glVertex3fv(q.corners[c]);
    }
  }
  glEnd();
  debugvalue("numofalphaquads", alphaquads.count);
}

// The translucent pass: sun disc, interior glass, sprites, vehicle glass, muzzle flashes and
// the highlighted item.
static void translucentpass() {
  readtimestamp(&profiletimers[renderalphatimer].start);
  setview();
  glEnable(GL_BLEND);
  glBlendFunc(GL_ONE, GL_ONE);
  glDisable(GL_TEXTURE_2D);
  // The sun disc takes the diffuse colour scaled to length 1; a black diffuse keeps length 1 to
  // avoid a divide by zero.
  float length = sqrtf(dot3(lightdiffuse, lightdiffuse));
  if (length <= 0) length = 1;
  glColor3f(lightdiffuse[0] / length, lightdiffuse[1] / length, lightdiffuse[2] / length);
  float sun[3];
  // A sphere of radius 256 placed 16368 units along the sun vector from the camera, added onto the
  // picture.
  vectormultiplyadd(sun, camera.position, sunvector, 16368);
  drawsphere(sun, 256, 3);

  glEnable(GL_TEXTURE_2D);
  glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
  glDepthMask(GL_FALSE);

  glBlendFunc(GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
  // Interior windows draw with the reflect program and the sector uniforms, from vertex, normal
  // and coordinate arrays that renderinteriorwindows fills.
  useprogram(program_reflect);
  setsectoruniforms(program_reflect);
  glEnableClientState(GL_VERTEX_ARRAY);
  glEnableClientState(GL_NORMAL_ARRAY);
  glClientActiveTexture(GL_TEXTURE0);
  glEnableClientState(GL_TEXTURE_COORD_ARRAY);
  for (int i = 0; i < visiblechunklist.count; i++) renderinteriorwindows(visiblechunklist.chunks[i], 0);
  glDisableClientState(GL_TEXTURE_COORD_ARRAY);
  glDisableClientState(GL_NORMAL_ARRAY);
  glDisableClientState(GL_VERTEX_ARRAY);
  useprogram(-1);

  glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
  rendersprites();

  // Vehicle glass sets its own blend and turns culling off; culling is turned back on after it.
  drawalphaquads();

  glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
  glEnable(GL_CULL_FACE);
  glEnable(GL_TEXTURE_2D);
  rendermuzzleflashes();

  if (highlighteditem >= 0 && highlighteditem < maxitems && items[highlighteditem].active) {
    const item &it = items[highlighteditem];
    static const float white[3] = {1, 1, 1};
    glDisable(GL_TEXTURE_2D);
    if (it.type >= 0 && it.type < numofitemtypes)
      drawmodeltranslucent(itemmodels + it.type, it.position, it.rows, white, 1.125f);
  }
  stopstage(renderalphatimer);
}

static void computerscreens() {
  glEnable(GL_TEXTURE_2D);
  for (int p = 0; p < maxprops; p++) {
    const prop &pr = props[p];
    if (!pr.active || pr.model != 2) continue;
    const float *x = pr.rotation, *y = pr.rotation + 3, *z = pr.rotation + 6;
    float origin[3];
    // The screen's corner in the computer prop's own frame: back 1.435 along its third row, 0.875
    // along its first and down 0.625 along its second.
    for (int a = 0; a < 3; a++) origin[a] = pr.position[a] - z[a] * 1.435f + x[a] * 0.875f - y[a] * 0.625f;
    glPushMatrix();
    multiplytransform(origin, pr.rotation);
    // Up to 32 entries, eight to a row; entry 10 lies in row 1, column 2 and is printed as 11. The
    // target entry is white, the others grey.
    const int entries = pr.levels < 0 ? 0 : pr.levels > 32 ? 32 : pr.levels;
    for (int e = 0; e < entries; e++) {
      const int r = e / 8, c = e % 8;
      const float grey = e == pr.target ? 1.0f : 0.5f;
      printtext("/i", float(c) * 0.125f * 0.75f + 0.046875f, float(r) * 0.25f * 0.75f + 0.09375f, 0.0703125f,
                text_centre | text_flip, grey, grey, grey, 1, {e + 1});
    }
    glPopMatrix();
  }
}

// The corporations' base and headquarters boxes; a corporation the city did not place
// (an empty base box) is left out.
static void debugcorporations() {
  for (int c = 0; c < maxcorporations; c++) {
    const corporation &co = corporations[c];
    if (co.baseboxmax[0] <= co.baseboxmin[0] && co.baseboxmax[2] <= co.baseboxmin[2]) continue;
    glColor3f(1, 0.5f, 0);
    drawboxoutline(co.baseboxmin, co.baseboxmax);
    glColor3f(1, 0, 0);
    drawboxoutline(co.hqboxmin, co.hqboxmax);
  }
}

// The railway's triangles; indices outside a segment's vertices are passed over.
static void debugrailway() {
  glColor3f(0.5f, 0.5f, 1);
  glBegin(GL_TRIANGLES);
  for (int s = 0; s < numofrailwaysegments && s < maxrailwaysegments; s++) {
    const railwaysegment &seg = railwaysegments[s];
    // Vertex indices are checked against the segment's vertex count held to the array size.
    const int vertices = std::min(seg.vertexcount, railwaysegmentvertices);
    for (int t = 0; t < seg.trianglecount && t < railwaysegmenttriangles; t++) {
      const int *tri = seg.triangles[t];
      if (tri[0] < 0 || tri[1] < 0 || tri[2] < 0 || tri[0] >= vertices || tri[1] >= vertices || tri[2] >= vertices)
        continue;
      for (int k = 0; k < 3; k++) glVertex3fv(seg.vertices[tri[k]]);
    }
  }
  glEnd();
}

// The distance bonds between particles (vehicle frames, train couplings) as lines.
static void debugparticlelinks() {
  glColor3f(1, 1, 1);
  glBegin(GL_LINES);
  // Bond counts and both particle indices are checked before drawing.
  for (int b = 0; b < numofbonds && b < maxbonds; b++) {
    const bond &bo = bonds[b];
    if (bo.type != bonddistance) continue;
    const int a = bo.particles[0], c = bo.particles[1];
    if (a < 0 || c < 0 || a >= numofparticles || c >= numofparticles) continue;
    glVertex3fv(particles[a].position);
    glVertex3fv(particles[c].position);
  }
  glEnd();
}

static void debugoverlay() {
  glDisable(GL_TEXTURE_2D);
  // Wires write depth and draw as lines; culling and fill mode are restored at the end.
  glDepthMask(GL_TRUE);
  glPolygonMode(GL_FRONT_AND_BACK, GL_LINE);
  // Wires show from both sides.
  glDisable(GL_CULL_FACE);
  debugcorporations();
  // The train's two stop points.
  glColor3f(1, 0, 0.5f);
  for (const tracknode &node : tracknodes) drawsphere(node.position, debugmarkerradius, 2);
  debugrailway();
  for (int h = 0; h < maxhumans; h++) {
    if (!humans[h].active) continue;
    glColor3f(0, 1, 0);
    for (int b = 0; b < numofbones; b++)
      drawboxwire(humans[h].bones[b].position, humans[h].bones[b].rows, 0.0625f, 0.0625f, 0.0625f);
    // The joint links go to a buffer on the stack sized for every joint; n is the count
    // humanjointlinks returns.
    debugsegment links[maxhumanjoints * jointlinksegments];
    const int n = humanjointlinks(h, links, maxhumanjoints * jointlinksegments);
    glColor3f(1, 1, 1);
    glBegin(GL_LINES);
    for (int l = 0; l < n; l++) {
      glVertex3fv(links[l].from);
      glVertex3fv(links[l].to);
    }
    glEnd();
  }
  glColor3f(1, 1, 0);
  for (int i = 0; i < maxitems; i++) {
    const item &it = items[i];
    if (!it.active) continue;
    // The eight corners of the item's box: bits 0, 1 and 2 of k pick the sign along its first,
    // second and third row (k 5 gives +, -, +). An item of unknown type draws all eight at its
    // position.
    for (int k = 0; k < 8; k++) {
      float corner[3];
      for (int a = 0; a < 3; a++) {
        float s[3] = {(k & 1) ? 1.0f : -1.0f, (k & 2) ? 1.0f : -1.0f, (k & 4) ? 1.0f : -1.0f};
        corner[a] = it.position[a];
        if (it.type >= 0 && it.type < numofitemtypes)
          for (int d = 0; d < 3; d++) corner[a] += it.rows[d * 3 + a] * s[d] * itemtypes[it.type].halfsize[d];
      }
      drawsphere(corner, 0.0625f, 1);
    }
  }
  glColor3f(0, 1, 1);
  glBegin(GL_LINES);
  for (int l = 0; l < numofdebuglines && l < maxdebuglines; l++) {
    glVertex3fv(debuglines[l].from);
    glVertex3fv(debuglines[l].to);
  }
  // Each bullet draws from its last position to its current one.
  for (int b = 0; b < bulletcount && b < maxbullets; b++) {
    glVertex3fv(bullets[b].oldposition);
    glVertex3fv(bullets[b].position);
  }
  glEnd();
  for (int p = 0; p < numofdebugpoints && p < maxdebugpoints; p++) {
    glColor3f(debugpoints[p].r, debugpoints[p].g, debugpoints[p].b);
    drawsphere(debugpoints[p].position, debugpoints[p].radius, 1);
  }
  glColor3f(1, 0, 1);
  for (int o = 0; o < maxobjects; o++) {
    const object &ob = objects[o];
    if (!ob.active) continue;
    for (int w = 0; w < ob.numofwheels && w < maxobjectwheels; w++)
      drawcylinderwire(ob.wheels[w].point, ob.rows, 0.375f, 0.125f);
    for (int b = 0; b < ob.numofbodyparts && b < maxobjectbodyparts; b++)
      drawcylinderwire(ob.bodyparts[b].position, ob.bodyparts[b].rows, 0.375f, 0.125f);
  }
  debugparticlelinks();
  glEnable(GL_CULL_FACE);
  glPolygonMode(GL_FRONT_AND_BACK, GL_FILL);
}

static void nametags() {
  // Only while key 20 is held and no text field has focus.
  if (!keystate[20] || textfocus) return;
  for (int h = 0; h < maxhumans; h++) {
    const human &hu = humans[h];
    if (!hu.active || hu.player < 0 || hu.player >= maxplayers) continue;
    if (distance(hu.position, camera.position) >= 32) continue;
    // Players within 32 units get their name 1.25 above their position, turned by the camera rows
    // to face the view.
    float at[3] = {hu.position[0], hu.position[1] + 1.25f, hu.position[2]};
    glPushMatrix();
    multiplytransform(at, camera.rows);
    printtext(players[hu.player].name, 0, 0, 0.5f, text_centre | text_flip | text_raw, 1, 1, 1, 1);
    glPopMatrix();
  }
}

void nameframeblocks() {
  static const struct {
    int slot;
    const char *name;
  } blocks[] = {{raycasttimer, "raycast"},
                {framesetuptimer, "framesetup"},
                {renderdepthtimer, "renderdepth"},
                {rendersectorstimer, "rendersectors"},
                {rendermodelstimer, "rendermodels"},
                {renderinteriortimer, "renderinterior"},
                {renderinteriorwindowstimer, "renderinteriorwindows"},
                {renderinteriorshadowtimer, "renderinteriorshadow"},
                {rendermodelshadowtimer, "rendermodelshadow"},
                {renderlandscapetimer, "renderlandscape"},
                {rendersectorshadowtimer, "rendersectorshadow"},
                {renderatmospheretimer, "renderatmosphere"},
                {renderalphatimer, "renderalpha"},
                {buildinteriortimer, "buildinterior"},
                {optimizeinteriortimer, "optimizeinterior"},
                {setupinteriortimer, "setupinterior"},
                {allocinteriortimer, "allocinterior"},
                {shadowinteriortimer, "shadowinterior"},
                {interiorsorttimer, "interiorsort"}};
  // Names each profile block; renderscene calls this at the start of every frame.
  for (const auto &b : blocks) nametimer(b.slot, b.name);
}

void renderscene() {
  if (!hasglcontext) return;
  // 1.
  nameframeblocks();
  // 2.
  frameocclusion = 0;
  atmosphereeye(frameworldposition, camera.position);
  // Held to 1 here so every later pass sees a usable field of view.
  if (camera.fov <= 0) camera.fov = 1;
  // 3.
  framecount.drawcalls = 0;
  framecount.structuretriangles = 0;
  framecount.voiceicons = 0;
  // The visible chunk list must be ready before framesetup, whose interior models read it.
  collectchunks(1);
  framesetup();
  selectlandscapelod();
  // 4.
  glEnable(GL_DEPTH_TEST);
  glDepthFunc(GL_LEQUAL);
  glDepthMask(GL_TRUE);
  const int fbo = drawingtoframebuffer();
  // With a framebuffer, the frame draws into framebuffers[0], which the last step unbinds.
  if (fbo) glBindFramebuffer(GL_FRAMEBUFFER, framebuffers[0]);
  setview();
  // The sun is needed by the shadow volumes already, and the light colours by the
  // landscape that the depth pass lays.
  setsunvector(sunangles);
  updateskylight();
  // A quit (the window closed, a termination signal) stops a long frame between its
  // passes; quitpending has set `quit`, which ends the game after this frame.
  auto abandon = [&]() {
    if (!quitpending()) return false;
    glDepthMask(GL_TRUE);
    glDisable(GL_BLEND);
    if (fbo) glBindFramebuffer(GL_FRAMEBUFFER, 0);
    return true;
  };
  // 5.
  const int wireframe = debugswitch && renderdebug;
  if (!wireframe) {
    renderdepth();
    if (abandon()) return;
  } else {
    glClearColor(1, 1, 1, 0);
    glClearStencil(0);
    glStencilMask(~0u);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
  }
  // 6.
  setview();
  if (fbo) attachtarget(target_scene);
  // (Cleared already when the depth pass laid the landscape.)
  const int laid = !wireframe && landscapelaid;
  // Reset each frame, so only this frame's depth pass can set it again.
  landscapelaid = 0;
  if (!laid) {
    glClearColor(0, 0, 0, 0);
    glClear(GL_COLOR_BUFFER_BIT);
  }
  // 7.
  const float sun[4] = {sunvector[0], sunvector[1], sunvector[2], 0};
  glLightfv(GL_LIGHT0, GL_POSITION, sun);
  const float ambient[4] = {lightambient[0], lightambient[1], lightambient[2], 1};
  const float diffuse[4] = {lightdiffuse[0], lightdiffuse[1], lightdiffuse[2], 1};
  glLightfv(GL_LIGHT0, GL_AMBIENT, ambient);
  glLightfv(GL_LIGHT0, GL_DIFFUSE, diffuse);
  glDisable(GL_BLEND);
  glColor4f(1, 1, 1, 1);
  if (wireframe) glPolygonMode(GL_FRONT_AND_BACK, GL_LINE);
  glEnable(GL_CULL_FACE);
  // Front faces wind clockwise from here on.
  glFrontFace(GL_CW);
  // Depth was laid by the depth pass, so the opaque pass only tests against it; the wire view has
  // no depth pass and keeps writing.
  if (!wireframe) glDepthMask(GL_FALSE);
  // 8. The opaque pass.
  // The landscape before the structure: where the two lie at exactly the same depth the
  // structure shows, as it does when the depth pass lays the landscape.
  if (!laid) renderlandscape(0);
  rendersectors(0);
  if (!wireframe && abandon()) return;
  // Interiors draw only from the first vertex pool's buffer; without vertex buffer objects they
  // are not drawn here.
  if (hasvbo && vertexpools[0].buffer) {
    useprogram(program_sector);
    setsectoruniforms(program_sector);
    glEnableClientState(GL_VERTEX_ARRAY);
    glEnableClientState(GL_NORMAL_ARRAY);
    glClientActiveTexture(GL_TEXTURE0);
    glEnableClientState(GL_TEXTURE_COORD_ARRAY);
    glEnableClientState(GL_COLOR_ARRAY);
    glActiveTexture(GL_TEXTURE1);
    glEnable(GL_TEXTURE_2D);
    // The light buffer is bound to unit 1 for the sector program.
    glBindTexture(GL_TEXTURE_2D, textures[rendertextureslot(target_lightbuffer)].glname);
    glActiveTexture(GL_TEXTURE0);
    glEnable(GL_TEXTURE_2D);
    glBindBuffer(GL_ARRAY_BUFFER, vertexpools[0].buffer);
    for (int i = 0; i < visiblechunklist.count; i++) renderinterior(visiblechunklist.chunks[i], 0);
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    glActiveTexture(GL_TEXTURE1);
    glDisable(GL_TEXTURE_2D);
    glActiveTexture(GL_TEXTURE0);
    glDisableClientState(GL_COLOR_ARRAY);
    glDisableClientState(GL_TEXTURE_COORD_ARRAY);
    glDisableClientState(GL_NORMAL_ARRAY);
    glDisableClientState(GL_VERTEX_ARRAY);
    useprogram(-1);
  }
  useprogram(program_model);
  // Models, sprite models and shells with debris share the model program; drawvbo then draws with
  // none.
  rendermodels(0);
  renderspritemodels(0);
  drawshellsdebris(0);
  useprogram(-1);
  drawvbo(0);
  useprogram(-1);
  // 9.
  if (wireframe) {
    // The wire view ends here after restoring fill mode, skipping sky, translucent pass and
    // overlays.
    glPolygonMode(GL_FRONT_AND_BACK, GL_FILL);
  } else {
    if (abandon()) return;
    // 10.
    drawskypass(0.625f);
    if (abandon()) return;
    // 11.
    translucentpass();
    // 12.-13.
    glDisable(GL_TEXTURE_2D);
    glDepthMask(GL_FALSE);
    setview();
    computerscreens();
    // 14.
    if (debugswitch && debugdraw) debugoverlay();
    // 15.-16.
    glEnable(GL_TEXTURE_2D);
    glDepthMask(GL_FALSE);
    nametags();
    // 17.
    if (!frameviewer.hidehud) drawvoiceicons();
  }
  // 18.
  glDepthMask(GL_TRUE);
  glDisable(GL_BLEND);
  if (fbo) glBindFramebuffer(GL_FRAMEBUFFER, 0);
  publishframecounters();
}

}  // namespace qv
