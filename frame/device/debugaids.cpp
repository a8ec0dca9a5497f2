/*
 * Holds the developer aids the frame calls each tick and frame. Watches, debug lines and debug
 * points are recorded into fixed tables, but only when the debug switch is on. The hot keys flip
 * the flags that other code reads. The overlay prints those tables, the profile timers and the
 * network counters as text down the left edge. The wire-shape routines draw boxes and cylinders in
 * immediate-mode GL around whatever matrix is current. They switch texturing off for their own
 * lines and back on afterwards.
 */
#include "frame/device/debugaids.h"

#include <SDL2/SDL.h>
#include <epoxy/gl.h>

#include <cmath>
#include <cstdio>
#include <cstring>

#include "frame/device/device.h"
#include "frame/device/gameloop.h"
#include "frame/device/sound.h"
#include "gameplay/players.h"
#include "humans/humans.h"
#include "net/net.h"

namespace qv {

// Shared tables that every subsystem writes. They are never cleared here: watches keep their
// slots, and the line and point lists are emptied elsewhere.
watchrecord watches[maxwatches];
int numwatches = 0;
debugline debuglines[maxdebuglines];
debugpoint debugpoints[maxdebugpoints];
int debugpage = 0, debugdraw = 0, renderdebug = 0, debugtoggle1 = 0, debugtoggle2 = 0,
    debugtoggle3 = 0, cheat = 0;
int debugints[numdebugints];
debugnetcounters netcounters;

// ---------------------------------------------------------------------------
// Recording.

static watchrecord *findwatch(const char *name) {
  // Compares names over their first 32 bytes. A new name takes the next slot, zeroed, with at most
  // 31 characters copied so the name stays terminated. A null name, or a new name with all 128
  // slots taken, returns null and the caller records nothing.
  if (!name) return nullptr;
  for (int i = 0; i < numwatches; i++)
    if (strncmp(watches[i].name, name, watchnamesize) == 0) return &watches[i];
  if (numwatches >= maxwatches) return nullptr;
  watchrecord &w = watches[numwatches++];
  memset(&w, 0, sizeof w);
  strncpy(w.name, name, watchnamesize - 1);
  return &w;
}

void debugvalue(const char *name, int value) {
  if (!debugswitch) return;
  watchrecord *w = findwatch(name);
  if (!w) return;
  // The kind decides which field the overlay prints; the other field keeps its old value.
  w->kind = 0;
  w->value = value;
}

void debugfloat(const char *name, float value) {
  if (!debugswitch) return;
  watchrecord *w = findwatch(name);
  if (!w) return;
  w->kind = 1;
  w->fvalue = value;
}

void debugbox(const float *point, float size) {
  // Three segments are added, so the check makes sure all three fit. Each segment spans 2 × size
  // and is centred on the point.
  if (!debugswitch || numofdebuglines >= maxdebuglines - 3) return;
  for (int axis = 0; axis < 3; axis++) {
    debugline &l = debuglines[numofdebuglines++];
    memcpy(l.from, point, sizeof l.from);
    memcpy(l.to, point, sizeof l.to);
    l.from[axis] -= size;
    l.to[axis] += size;
  }
}

void emptystub(const float *point, float radius, int colour) {
  if (!debugswitch || numofdebugpoints >= maxdebugpoints) return;
  debugpoint &p = debugpoints[numofdebugpoints++];
  memcpy(p.position, point, sizeof p.position);
  // Unpacks 0xRRGGBB into 0..1 channels; for example, 0xFF8000 gives r 1, g 128/255 (about 0.5)
  // and b 0.
  p.r = float((colour >> 16) & 255) / 255;
  p.g = float((colour >> 8) & 255) / 255;
  p.b = float(colour & 255) / 255;
  p.radius = radius;
}

// ---------------------------------------------------------------------------
// Wire shapes.

static void boxedges(const float c[8][3]) {
  // Corner i has bit 0 for x, bit 1 for y and bit 2 for z. Each pair differs in exactly one bit,
  // giving four edges along each axis, twelve in all.
  static const int edges[12][2] = {{0, 1}, {2, 3}, {4, 5}, {6, 7}, {0, 2}, {1, 3},
                                   {4, 6}, {5, 7}, {0, 4}, {1, 5}, {2, 6}, {3, 7}};
  glBegin(GL_LINES);
  for (const auto &e : edges) {
    glVertex3fv(c[e[0]]);
    glVertex3fv(c[e[1]]);
  }
  glEnd();
}

void drawboxoutline(const float *min, const float *max) {
  float c[8][3];
  for (int i = 0; i < 8; i++) {
    c[i][0] = (i & 1) ? max[0] : min[0];
    c[i][1] = (i & 2) ? max[1] : min[1];
    c[i][2] = (i & 4) ? max[2] : min[2];
  }
  // Texturing is switched off so the flat white colour shows. It is switched back on afterwards,
  // whatever its state was before.
  glDisable(GL_TEXTURE_2D);
  glColor4f(1, 1, 1, 1);
  boxedges(c);
  glEnable(GL_TEXTURE_2D);
}

void drawboxwire(const float *position, const float *rotation, float hx, float hy, float hz) {
  // Corners are set around the local origin from the half extents. The position and rotation are
  // then applied on a pushed matrix, which the pop at the end restores.
  float c[8][3];
  for (int i = 0; i < 8; i++) {
    c[i][0] = (i & 1) ? hx : -hx;
    c[i][1] = (i & 2) ? hy : -hy;
    c[i][2] = (i & 4) ? hz : -hz;
  }
  glPushMatrix();
  multiplytransform(position, rotation);
  glDisable(GL_TEXTURE_2D);
  glColor4f(1, 0, 0, 1);
  boxedges(c);
  glEnable(GL_TEXTURE_2D);
  glPopMatrix();
}

void drawcylinderwire(const float *position, const float *rotation, float radius, float halflength) {
  glPushMatrix();
  multiplytransform(position, rotation);
  glDisable(GL_TEXTURE_2D);
  glColor4f(1, 0, 0, 1);
  // The cylinder's axis runs along local x. Each end at ±halflength gets a 32-segment ring, plus
  // one spoke along local y so the roll is visible.
  for (int end = -1; end <= 1; end += 2) {
    float x = float(end) * halflength;
    glBegin(GL_LINE_LOOP);
    for (int i = 0; i < 32; i++) {
      float a = float(i) * 6.2831853f / 32;
      glVertex3f(x, radius * cosf(a), radius * sinf(a));
    }
    glEnd();
    glBegin(GL_LINES);
    glVertex3f(x, 0, 0);
    glVertex3f(x, radius, 0);
    glEnd();
  }
  glBegin(GL_LINES);
  // Sixteen lines along the length join the two rings at evenly spaced angles.
  for (int i = 0; i < 16; i++) {
    float a = float(i) * 6.2831853f / 16;
    glVertex3f(-halflength, radius * cosf(a), radius * sinf(a));
    glVertex3f(halflength, radius * cosf(a), radius * sinf(a));
  }
  glEnd();
  glEnable(GL_TEXTURE_2D);
  glPopMatrix();
}

// ---------------------------------------------------------------------------
// Hot keys.

void debugkeys() {
  if (!debugswitch) return;
  // Everything in this block is skipped while text has focus, so typing does not trigger it. Only
  // F6 and F11 below still work then.
  if (!textfocus) {
    // Digit keys are read while held rather than on press. Key 6 sets localplayer to -1 and
    // restarts the death camera timer.
    if (keystate[SDL_SCANCODE_6]) {
      localplayer = -1;
      deathcamtimer = 0;
    }
    if (keystate[SDL_SCANCODE_7]) localplayer = 0;
    if (keystate[SDL_SCANCODE_8]) localplayer = 1;
    if (keystate[SDL_SCANCODE_9]) localplayer = 2;
    if (keystate[SDL_SCANCODE_0]) localplayer = 3;
    if (keypressed(SDL_SCANCODE_F10)) cheat = !cheat;
    if (keypressed(SDL_SCANCODE_U)) {
      nametimer(buildinteriortimer, "buildinterior");
      nametimer(optimizeinteriortimer, "optimizeinterior");
      nametimer(setupinteriortimer, "setupinterior");
      nametimer(allocinteriortimer, "allocinterior");
      nametimer(shadowinteriortimer, "shadowinterior");
    }
    // While Insert is held, fly camera 0 follows the head bone of player 0's human, but only when
    // that index is in range and active. The first press of Insert also adds 10000 money.
    if (keystate[SDL_SCANCODE_INSERT]) {
      int h = players[0].human;
      if (h >= 0 && h < maxhumans && humans[h].active)
        memcpy(flycameras[0].position, humans[h].bones[headbone].position, sizeof flycameras[0].position);
    }
    if (keypressed(SDL_SCANCODE_F2)) debugtoggle1 = !debugtoggle1;
    if (keypressed(SDL_SCANCODE_INSERT)) playerprofiles[0].money += 10000;
    // Slow motion, pause and single step are only offered on the server.
    if (isserver) {
      if (keypressed(SDL_SCANCODE_I)) slowmotion = !slowmotion;
      if (keypressed(SDL_SCANCODE_P)) paused = !paused;
      if (keypressed(SDL_SCANCODE_O)) singlestep = 1;
    }
    if (keypressed(SDL_SCANCODE_B)) debugdraw = !debugdraw;
  }
  if (keypressed(SDL_SCANCODE_F6)) renderdebug = !renderdebug;
  // Cycles through the pages 0 to 5, where page 0 hides the overlay; page 5 wraps back to 0.
  if (keypressed(SDL_SCANCODE_F11)) debugpage = (debugpage + 1) % 6;
}

// ---------------------------------------------------------------------------
// Overlay.

void drawdebugoverlay() {
  if (!debugswitch || debugpage == 0) return;
  const float size = 12, left = 4;
  // Text starts 80 units down, and every printed line moves y down by the text size, 12.
  float y = 80;
  auto line = [&](const char *text, std::initializer_list<textvalue> values) {
    printtext(text, left, y, size, text_shadow, 1, 1, 1, 1, values);
    y += size;
  };
  // A timer's sum in milliseconds to three decimals: most stages take well under one.
  auto timerline = [&](int t) {
    char ms[32];
    // With sum 2500 and mspertick 0.0004, for example, this prints "1.000".
    snprintf(ms, sizeof ms, "%.3f", double(profiletimers[t].sum) * mspertick);
    line("/s: /s", {static_cast<const char *>(profiletimers[t].name), static_cast<const char *>(ms)});
  };
  char framems[32], tickms[32];
  snprintf(framems, sizeof framems, "%.2f", double(framemeanms));
  snprintf(tickms, sizeof tickms, "%.2f", double(meantickms));
  line("Frame ms: /s  Tick ms: /s", {static_cast<const char *>(framems), static_cast<const char *>(tickms)});
  line("Toggle 1:/i", {debugtoggle1});
  line("Toggle 2:/i", {debugtoggle2});
  line("Toggle 3:/i", {debugtoggle3});
  line("Cheat:/i", {cheat});
  // One line for each voice channel, showing whether it is active, on every page before the page's
  // own lines.
  for (int c = 0; c < numvoicechannels; c++) line("V:/i", {voicechannels[c].active});

  switch (debugpage) {
    case 1:
      for (int i = 0; i < numwatches; i++) {
        if (watches[i].kind == 0)
          line("/s: /i", {static_cast<const char *>(watches[i].name), watches[i].value});
        else
          line("/s: /f", {static_cast<const char *>(watches[i].name), double(watches[i].fvalue)});
      }
      break;
    case 2:
      for (int i = 0; i < numdebugints; i++) line("/i", {debugints[i]});
      // After the 16 integers, the names of active human players are printed without values and
      // with text_raw.
      for (int p = 0; p < maxplayers; p++)
        if (players[p].active && !players[p].bot) {
          printtext(playerprofiles[p].name, left, y, size, text_shadow | text_raw, 1, 1, 1, 1);
          y += size;
        }
      break;
    case 3:
      // Timers from 64 up to raycasttimer, but never past the end of the timer table.
      for (int t = 64; t <= raycasttimer && t < numprofiletimers; t++) timerline(t);
      break;
    case 4:
      for (int t = 0; t < 16; t++) timerline(t);
      break;
    case 5: {
      int count = 0;
      // Counts the player slots that are active, bots included.
      for (int p = 0; p < maxplayers; p++) count += players[p].active ? 1 : 0;
      line("Numofconnections:/i", {netcounters.connections});
      line("Round:/i", {roundnumber});
      line("ClientRound:/i", {ClientRound});
      line("Packetsize:/i", {netcounters.packetsize});
      line("MaxPacketsize:/i", {netcounters.maxpacketsize});
      line("Numofevents:/i", {eventnum});
      line("objpacketsize:/i", {netcounters.objpacketsize});
      line("conn0bytes:/i", {netcounters.conn0bytes});
      line("players:/i", {count});
      break;
    }
    default:
      break;
  }
}

}  // namespace qv
