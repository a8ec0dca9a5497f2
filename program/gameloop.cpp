// One game: set-up, the client's synchronising screen, the frames and the teardown.
#include "program/gameloop.h"

#include <AL/al.h>
#include <SDL2/SDL.h>
#include <epoxy/gl.h>

#include <cmath>
#include <cstdio>
#include <cstring>

#include "program/debugaids.h"
#include "device/device.h"
#include "device/sound.h"
#include "device/voice.h"
#include "gameplay/players.h"
#include "gameplay/rounds.h"
#include "hud/hud.h"
#include "hud/optionsmenu.h"
#include "hud/playerhud.h"
#include "humans/humans.h"
#include "net/screens.h"
#include "render/chunks.h"
#include "render/frame.h"
#include "render/scene.h"
#include "render/shadowfins.h"
#include "vehicles/vehicles.h"
#include "editor/editors.h"
#include "world/cityrecords.h"
#include "world/world.h"
#include "program/tick.h"
#include "net/net.h"

namespace qv {

int frametimes[frametimesize];
int frametimeposition = 0;
int framemaxms = 0;
float framemeanms = 0;
void (*gameframehook)(int ticks) = nullptr;
int lastframeticks = 0;

static const float waitingcolour[3] = {42 / 255.0f, 68 / 255.0f, 90 / 255.0f};

// ---------------------------------------------------------------------------
// Start of a game.

void startgame() {
  startdebuglog();

  flycameras[0].position[0] = 512;
  flycameras[0].position[1] = 64;
  flycameras[0].position[2] = 512;
  startingamemenu();

  clearchatlines();

  for (int p = 0; p < maxplayers; p++) {
    players[p].active = 0;
    players[p].requests.write = 0;
    players[p].requests.read = 0;
    players[p].requests.serial = 0;
  }
  for (int &look : cachedappearances) look = -2;

  if (isserver) {
    int identity = 0, key = 0;
    issueclientkey(&identity, &key, serverid);
    localplayer = createplayer();
    if (localplayer >= 0) {
      player &me = players[localplayer];
      snprintf(me.name, sizeof me.name, "%s", playername);
      fixplayername(localplayer);
      if (gamemode == 3) {
        me.loginid = identity;
        me.loginkey = key;
        int account = registerplayeraccount(localplayer);
        if (account != -1) {
          me.account = account;
          me.money = accounts[account].money;
        }
        me.team = 7;
      }
    }
  }

  insession = 1;
  gamestate = 0;  // the last game left it at 2 or 3
  // The first frame draws before the first tick: the last game's death fade and damage
  // flash must not show in this one. Whether the HUD is hidden is the player's choice.
  const int hidehud = hudeffects.hidehud;
  hudeffects = {};
  hudeffects.hidehud = hidehud;
  newgame(runningroundlength);
  startround();

  if (!isserver) synchronisescreen();

  int nohuman = localplayer < 0 || localplayer >= maxplayers || players[localplayer].human < 0;
  menuopen = nohuman && (roundstate == 1 || gamemode == 4) ? 1 : 0;

  startvoicestreams();

  updatemouse();
  updatemouse();
  if (hasglcontext) SDL_SetRelativeMouseMode(SDL_TRUE);
  mousecaptured = 1;
  updatemouserelative();
  updatemouserelative();

  gamestate = 0;
  clearbuttonclicks();
}

// ---------------------------------------------------------------------------
// The client's wait for the host's event history.

void synchronisescreen() {
  clearbuttonclicks();
  // A link lost while waiting (gamestate 3) ends the wait as well: the receive step sets
  // it when the host stays silent, and nothing else would leave this loop.
  while (!button[0].clicked && !quit && (gamestate == 0 || gamestate == 1) && synchronising()) {
    if (packetreceived) {
      glClearColor(waitingcolour[0], waitingcolour[1], waitingcolour[2], 0);
      glClear(GL_COLOR_BUFFER_BIT);
      numbuttons = 0;
      addtextbutton("", 0, 0, 16, 0, 1, 1, 1, 1);
      buttonoption(option_key, key_escape);
      updatekeyboard();
      pollevents();
      updatebuttons();
      if (QUORVANE_DEBUG) debugkeys();
      begin2d();
      printtext("Synchronizing...", 512, 32, 16, text_centre, 1, 1, 1, 1);
      drawimage(-1, 512, 160, 320, 20, text_centre, 0.25f, 0.25f, 0.25f, 1);
      if (eventsreceived > 0 && eventsannounced > 0)
        drawimage(-1, 352, 160, 320.0f * float(eventsreceived) / float(eventsannounced), 20, 0,
                  0.75f, 0.75f, 0.75f, 1);
      swapwindow();
    } else {
      // Nothing announced yet: keep the queue drained so a quit still gets through.
      pollevents();
    }
    simtick(0);
    simtick(0);
  }
}

// ---------------------------------------------------------------------------
// Camera.

static void flycamerarotation(const flycamerarecord &fly) {
  identitymatrix(camera.rows);
  float up[3] = {camera.rows[3], camera.rows[4], camera.rows[5]};
  rotatematrixaroundaxis(camera.rows, up, fly.yaw);
  float right[3] = {camera.rows[0], camera.rows[1], camera.rows[2]};
  rotatematrixaroundaxis(camera.rows, right, fly.pitch);
}

static int localhumanindex() {
  if (localplayer < 0 || localplayer >= maxplayers) return -1;
  int h = players[localplayer].human;
  if (h < 0 || h >= maxhumans || !humans[h].active) return -1;
  return h;
}

static void headcamera(int h) {
  human &hu = humans[h];
  if (hu.health > 0) {
    deathcamtimer = deathcamframes;
  } else {
    spectatedhuman = h;
    deathcamtimer--;
  }
  const humanbone &head = hu.bones[headbone];
  for (int i = 0; i < 3; i++) camera.position[i] = head.position[i] + head.rows[3 + i] * cameraheadoffset;
  memcpy(camera.rows, head.rows, sizeof camera.rows);
  camera.zoom = 1 - players[localplayer].zoom;
  memcpy(camera.velocity, head.velocity, sizeof camera.velocity);

  const float *t = camera.rows + 6;
  if (hu.object < 0 || hu.object >= maxobjects) {
    float upy = camera.rows[4];
    float w = upy > 0 ? upy * upy * upy : 0;
    float headyaw = atan2f(-t[0], t[2]);
    float headpitch = atan2f(t[1], sqrtf(t[0] * t[0] + t[2] * t[2]));
    float up[3] = {camera.rows[3], camera.rows[4], camera.rows[5]};
    rotatematrixaroundaxis(camera.rows, up,
                           viewcorrection * w * angledifference(hu.yaw + hu.controls[6], headyaw));
    float right[3] = {camera.rows[0], camera.rows[1], camera.rows[2]};
    rotatematrixaroundaxis(camera.rows, right,
                           viewcorrection * w * angledifference(hu.pitch + hu.controls[7], headpitch));
  } else {
    const float *v = objects[hu.object].rows;
    float d0 = dotproduct(t, v), d1 = dotproduct(t, v + 3), d2 = dotproduct(t, v + 6);
    float yaw = atan2f(-d0, d2);
    float pitch = atan2f(d1, sqrtf(d0 * d0 + d2 * d2));
    float up[3] = {camera.rows[3], camera.rows[4], camera.rows[5]};
    rotatematrixaroundaxis(camera.rows, up, viewcorrection * angledifference(hu.seatyaw, yaw));
    float right[3] = {camera.rows[0], camera.rows[1], camera.rows[2]};
    rotatematrixaroundaxis(camera.rows, right, viewcorrection * angledifference(hu.seatpitch, pitch));
  }
}

void choosecamera() {
  int h = localhumanindex();
  if (h >= 0 && (humans[h].health > 0 || deathcamtimer > 0)) {
    headcamera(h);
    return;
  }
  // No body to follow (no local player, or none of its humans yet outside a round game):
  // the free camera at once.
  if (h < 0 && usesfreecamera()) {
    const flycamerarecord &fly = flycameras[0];
    memcpy(camera.position, fly.position, sizeof camera.position);
    flycamerarotation(fly);
    camera.zoom = 1;
    memset(camera.velocity, 0, sizeof camera.velocity);
    return;
  }
  if (deathcamtimer > 0) deathcamtimer--;
  if (deathcamtimer != 0) return;  // the camera keeps last frame's view

  flycamerarecord &fly = flycameras[1];
  if (spectatedhuman >= 0 && (spectatedhuman >= maxhumans || !humans[spectatedhuman].active))
    spectatedhuman = -1;
  memset(camera.velocity, 0, sizeof camera.velocity);
  if (gamemode == 3 && spectatedhuman >= 0) {
    const humanbone &pelvis = humans[spectatedhuman].bones[0];
    memcpy(fly.position, pelvis.position, sizeof fly.position);
    memcpy(camera.velocity, pelvis.velocity, sizeof camera.velocity);
  }
  flycamerarotation(fly);
  camera.zoom = 1;
  for (int i = 0; i < 3; i++) camera.position[i] = fly.position[i] + camera.rows[6 + i] * fly.zoom;
}

// ---------------------------------------------------------------------------
// One frame.

// The free camera is the view while there is no local player, and while the local
// player has no human yet outside a round game (which has its spectator camera).
int usesfreecamera() {
  if (localplayer == -1) return 1;
  if (localplayer < 0 || localplayer >= maxplayers) return 1;
  return players[localplayer].human < 0 && gamemode != 3;
}

static void hostvoicelistening() {
  listenerrecord &me = listeners[hostlistenerslot];
  me.spectatedhuman = spectatedhuman;
  updatevoicerouting(hostlistenerslot, localplayer);
  for (int c = 0; c < numvoicechannels && c < numvoiceslots; c++) {
    voicechannel &ch = voicechannels[c];
    const voiceslot &slot = me.voices[c];
    ch.active = slot.active;
    ch.player = slot.player;
    ch.human = slot.human;
    ch.phone = slot.phone;
    if (ch.active) feedvoicechannel(c, slot.player);
  }
}

void framesound() {
  if (isserver) hostvoicelistening();
  updatesound(camera.position, camera.rows, camera.velocity);
  capturevoice(localplayer == -1 ? 0 : localplayer, chatmode);
}

static int transmitting(int player) {
  const voicerecord *record = getvoicerecord(player);
  return record && !record->silent;
}

static void drawframe2d() {
  begin2d();
  if (rendertargetswitch && rendertargetready && hasfbo) {
    glBindFramebuffer(GL_READ_FRAMEBUFFER, framebuffers[0]);
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
    glBlitFramebuffer(0, 0, videowidth, videoheight, 0, 0, videowidth, videoheight,
                      GL_COLOR_BUFFER_BIT, GL_NEAREST);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
  }

  if (!hudeffects.hidehud && roundstate != 0 && localplayer != -1) drawplayerhud(localplayer);
  if (!hudeffects.hidehud) drawvoiceicons();
  drawchatbubbles();
  if (!hudeffects.hidehud) drawgamehud();

  int speaking = localplayer != -1 && transmitting(localplayer);
  if (speaking) {
    drawimage(-1, 20, 596, 32, 32, text_centre | text_middle, 0.5f, 0.5f, 0.5f, 0.5f);
    printtext("O", 20, 592, 16, text_centre | text_middle, 1, 1, 1, 0.5f);
    printtext("V", 20, 600, 16, text_centre | text_middle, 1, 1, 1, 0.5f);
  }

  if (chatopen) {
    const char *label = "Chat:";
    if (localplayer != -1) label = chatmode == 0 ? "Whisper:" : chatmode == 2 ? "Yell:" : "Say:";
    printtext(label, 4, 580, 16, 0, 1, 1, 1, 1);
  }

  if (hudeffects.deathfade > 0) {
    drawimage(-1, 0, 0, 1024, 640, 0, 0, 0, 0, hudeffects.deathfade);
    if (hudeffects.deathfade > 0.9375f) printtext("You are dead", 512, 320, 16, text_centre | text_shadow, 1, 1, 1, 1);
  }
  if (gamestate > 0) drawimage(-1, 0, 0, 1024, 640, 0, 0, 0, 0, 0.5f);

  drawbuttons();

  drawspectatortext();

  printtext("Mic:/i", 4, 64, 12, text_shadow, 1, 1, 1, hudeffects.voiceboostdisplay, {voiceboost});

  if (speaking) {
    const voicerecord *record = getvoicerecord(localplayer);
    const int16_t *ring = &record->pcm[0][0];
    glDisable(GL_TEXTURE_2D);
    glColor4f(1, 1, 1, 1);
    glBegin(GL_LINE_STRIP);
    for (int i = 0; i < 320; i++) glVertex2f(16.0f + float(i), 32.0f + float(ring[32 * i]) / 1024.0f);
    glEnd();
    glEnable(GL_TEXTURE_2D);
  }

  if (help) drawhelphints();
  if (menuopen) drawcursor(float(mouse.x), float(mouse.y), 16, 1, 1, 1, 1);
  if (QUORVANE_DEBUG) drawdebugoverlay();
}

void drawspectatortext() {
  if (localplayer < 0 || localplayer >= maxplayers || gamemode != 3 || roundstate != 2 ||
      players[localplayer].human >= 0 || deathcamtimer != 0)
    return;
  printtext("Spectating", 512, 512, 16, text_centre | text_shadow, 1, 1, 1, 1);
  int owner = spectatedhuman >= 0 && spectatedhuman < maxhumans ? humans[spectatedhuman].player : -1;
  if (owner >= 0 && owner < maxplayers) {
    // A player without a team (or of none the table knows) shows in team 2's colour.
    int team = players[owner].team >= 0 && players[owner].team < 8 ? players[owner].team : 2;
    const float *c = teamcolour[team];
    printtext(players[owner].name, 512, 528, 20, text_centre | text_shadow | text_raw, c[0], c[1], c[2], 1);
  }
  printtext("Press Space to switch player", 512, 548, 16, text_centre | text_shadow, 1, 1, 1, 1);
  printtext("Press 1 for freecam", 512, 564, 16, text_centre | text_shadow, 1, 1, 1, 1);
}

void noteframetime(uint32_t start) {
  frametimes[frametimeposition] = int(getticks() - start);
  frametimeposition = (frametimeposition + 1) % frametimesize;
  int sum = 0;
  framemaxms = 0;
  for (int t : frametimes) {
    sum += t;
    if (t > framemaxms) framemaxms = t;
  }
  framemeanms = float(sum) / frametimesize;
  // Holding F3 hides the maximum only; the ring and its mean go on.
  if (keystate[SDL_SCANCODE_F3]) framemaxms = 0;
}

void gameframe() {
  uint32_t start = getticks();
  buildsectorshadow();
  if (!newspaperlines.uptodate) {
    buildreadmetexture();
    buildbillboardtexture(billboardmaterial, billboard.text);
  }
  for (int h = 0; h < maxhumans; h++)
    if (humans[h].active) buildhumantexture(h);
  rebuilddirtychunks();
  // A new city (every round start): every mesh at once, while the round start's wait
  // lasts, and its map seen from above unless the round start drew it already. Later
  // changes are spread over the frames.
  static int mappedsetups = -1;
  if (mappedsetups != worldsetups) {
    buildstalechunks();
    if (citymapsetup != worldsetups) rendercitymaptexture();
    mappedsetups = worldsetups;
  }
  buildstalechunkswithin(chunkrebuildsperframe);
  releasestaleinteriors();

  choosecamera();
  camera.fov = camera.zoom > 0 ? camera.zoom : 1;
  frameviewer.localhuman = localhumanindex();
  frameviewer.deathcamtimer = deathcamtimer;
  frameviewer.hidehud = hudeffects.hidehud;
  renderscene();
  // A quit that came while the scene drew (the window closed, a termination signal):
  // the game ends now, without the rest of a frame nobody will see.
  if (quitpending()) return;

  framesound();

  packetreceived = 0;
  drawframe2d();

  glFlush();
  noteframetime(start);

  lastframeticks = runframeticks();

  glFinish();
  swapwindow();

  // The editors: the building editor in its own mode, the city editor in practice games
  // only (a hosted city must stay the one its clients built).
  if (QUORVANE_DEBUG && keystate[key_f1] && (gamemode == 1 || cityeditorallowed(gamemode))) {
    for (int i = activesources - 1; i >= 0; i--) removesoundsource(i);
    updatemouse();
    if (gamemode == 1)
      buildingeditor();
    else
      cityeditor();
    tickstate.lasttick = getticks();
    updatemouse();
  }
  if (optionsrequested) {
    updatemouse();
    optionsmenu();
    optionsrequested = 0;
    updatemouse();
  }
  if (voiceoptionsrequested) {
    updatemouse();
    voiceoptionsmenu();
    voiceoptionsrequested = 0;
    updatemouse();
  }
  if (gameframehook) gameframehook(lastframeticks);
}

// ---------------------------------------------------------------------------
// End of a game.

void endgame() {
  insession = 0;
  mousecaptured = 0;
  if (hasglcontext) SDL_SetRelativeMouseMode(SDL_FALSE);

  if (isserver) {
    for (int p = 0; p < maxplayers; p++)
      if (players[p].active) removeplayer(p);
  } else {
    packetstart();
    unsigned char type = leavepackettype;
    writebytes(&type, 1, 1);
    sendpacket(hostaddress, hostport);
  }

  if (hasaudiodevice) {
    for (int c = 0; c < numvoicechannels; c++) {
      voicechannel &ch = voicechannels[c];
      if (ch.source < 0) continue;
      ALuint source = ALuint(ch.source);
      alSourcef(source, AL_GAIN, 0);
      alSourceStop(source);
      ALint processed = 0;
      alGetSourcei(source, AL_BUFFERS_PROCESSED, &processed);
      while (processed-- > 0) {
        ALuint name;
        alSourceUnqueueBuffers(source, 1, &name);
      }
    }
  }

  for (int o = 0; o < maxobjects; o++) objects[o].active = 0;
  endgamesound();
}

void gameloop() {
  startgame();
  while ((gamestate == 0 || gamestate == 1) && !quit) gameframe();
  endgame();
}

}  // namespace qv
