/*
 * Developer hot keys and the debug overlay, both inert unless debugswitch is set. debugkeys runs
 * once per tick and reads held keys (keystate) and fresh presses (keypressed) to switch the local
 * player, flip toggles, add money, move the fly camera and, on the host only, drive the tick
 * clock. drawdebugoverlay runs once per frame and shows the page that debugkeys last chose in
 * debugpage.
 */
#include "program/debugaids.h"

#include <SDL2/SDL.h>
#include <epoxy/gl.h>

#include <cmath>
#include <cstdio>
#include <cstring>

#include "device/device.h"
#include "device/pools.h"
#include "device/sound.h"
#include "program/gameloop.h"
#include "program/tick.h"
#include "gameplay/players.h"
#include "gameplay/rounds.h"
#include "humans/humans.h"
#include "net/net.h"

namespace qv {

// ---------------------------------------------------------------------------
// Hot keys.

void debugkeys() {
  if (!debugswitch) return;
  // While a text field has focus, typed letters and digits must not fire these keys. F6 and F11
  // below still work then.
  if (!textfocus) {
    // Key 6 drops to no local player, which usesfreecamera turns into the free camera. Zeroing
    // deathcamtimer ends any death-camera countdown at once.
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
      for (int slot : {buildinteriortimer, optimizeinteriortimer, setupinteriortimer, allocinteriortimer,
                       shadowinteriortimer, interiorsorttimer})
        nametimer(slot, profiletimername(slot));
    }
    // Insert is read two ways: while held, the fly camera follows the head every tick; each new
    // press also adds 10000 money once.
    if (keystate[SDL_SCANCODE_INSERT]) {
      int h = players[0].human;
      // The human index is range-checked before use, because players[0] may have no body (-1).
      if (h >= 0 && h < maxhumans && humans[h].active)
        memcpy(flycameras[0].position, humans[h].bones[headbone].position, sizeof flycameras[0].position);
    }
    if (keypressed(SDL_SCANCODE_F2)) debugtoggle1 = !debugtoggle1;
    if (keypressed(SDL_SCANCODE_INSERT)) players[0].money += 10000;
    // These keys alter the host's simulation, so only the host may use them.
    if (isserver) {
      // F9: the round game's timer to 60 (in the pre-round once the deals are out).
      if (keypressed(SDL_SCANCODE_F9)) roundtimerdrop = 1;
      if (keypressed(SDL_SCANCODE_I)) tickstate.slowmotion = !tickstate.slowmotion;
      if (keypressed(SDL_SCANCODE_P)) tickstate.paused = !tickstate.paused;
      if (keypressed(SDL_SCANCODE_O)) tickstate.singlestep = 1;
    }
    if (keypressed(SDL_SCANCODE_B)) debugdraw = !debugdraw;
  }
  if (keypressed(SDL_SCANCODE_F6)) renderdebug = !renderdebug;
  // Pages run 0 to 5 and wrap, so F11 on page 5 returns to 0, which hides the overlay.
  if (keypressed(SDL_SCANCODE_F11)) debugpage = (debugpage + 1) % 6;
}

// ---------------------------------------------------------------------------
// Overlay.

void drawdebugoverlay() {
  if (!debugswitch) return;
  // Comma held (outside a text field) shows the vertex pools, with the overlay or without.
  if (!textfocus && keystate[SDL_SCANCODE_COMMA]) drawvbopools();
  // Page 0 shows nothing, but the Comma view above still works.
  if (debugpage == 0) return;
  const float size = 12, left = 4;
  float y = 80;
  // Each line prints at y and moves y down one text size, so lines stack 12 units apart from y =
  // 80.
  auto line = [&](const char *text, std::initializer_list<textvalue> values) {
    printtext(text, left, y, size, text_shadow, 1, 1, 1, 1, values);
    y += size;
  };
  // A timer's sum in milliseconds to three decimals: most stages take well under one.
  auto timerline = [&](int t) {
    char ms[32];
    // The timer's sum is in ticks, and mspertick turns it into milliseconds.
    snprintf(ms, sizeof ms, "%.3f", double(profiletimers[t].sum) * mspertick);
    line("/s: /s", {static_cast<const char *>(profiletimers[t].name), static_cast<const char *>(ms)});
  };
  char framems[32], tickms[32];
  snprintf(framems, sizeof framems, "%.2f", double(framemeanms));
  snprintf(tickms, sizeof tickms, "%.2f", double(tickstate.meantickms));
  line("Frame ms: /s  Tick ms: /s", {static_cast<const char *>(framems), static_cast<const char *>(tickms)});
  line("Toggle 1:/i", {debugtoggle1});
  line("Toggle 2:/i", {debugtoggle2});
  line("Toggle 3:/i", {debugtoggle3});
  line("Cheat:/i", {cheat});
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
      for (int p = 0; p < maxplayers; p++)
        if (players[p].active && !players[p].bot) {
          // Names go through text_raw, not the /s value list, and advance y by hand.
          printtext(players[p].name, left, y, size, text_shadow | text_raw, 1, 1, 1, 1);
          y += size;
        }
      break;
    case 3:
      // Starts at timer 64 and stops at raycasttimer, never past the table's end.
      for (int t = 64; t <= raycasttimer && t < numprofiletimers; t++) timerline(t);
      break;
    case 4:
      for (int t = 0; t < 16; t++) timerline(t);
      break;
    case 5: {
      int count = 0;
      for (int p = 0; p < maxplayers; p++) count += players[p].active ? 1 : 0;
      line("Numofconnections:/i", {netcounters.connections});
      line("Round:/i", {roundnumber});
      line("ClientRound:/i", {ClientRound});
      line("Packetsize:/i", {netcounters.packetsize});
      line("MaxPacketsize:/i", {netcounters.maxpacketsize});
      line("Numofevents:/i", {nextevent});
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
