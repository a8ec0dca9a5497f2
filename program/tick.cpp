// The fixed 16 ms tick and the order of its stages: the local interface, the simulating
// or the client side, both sides, then the pacing figures. worldsim below is the order
// of the world step.
#include "program/tick.h"

#include <cstdio>

#include "frame/frame.h"
#include "gameplay/gameplay.h"
#include "hud/hud.h"
#include "humans/humans.h"
#include "net/chatlines.h"
#include "net/net.h"
#include "physics/physics.h"
#include "program/gameloop.h"
#include "vehicles/vehicles.h"
#include "world/city.h"
#include "world/cityrecords.h"
#include "world/props.h"

namespace qv {

// Left all empty when the process fills no hooks; localinterface calls ingamemenu only when it is
// set.
windowhooks window = {};
tickpacing tickstate;
// While null, trace does nothing, so the stage names cost one test each.
void (*stagetrace)(const char *stage) = nullptr;

static void trace(const char *stage) {
  if (stagetrace) stagetrace(stage);
}

// Hooks at two fixed points: between the object and the human step, and at a round's start.
void emptystep() {}
void emptyroundstep() {}

// Null when the local player index or that player's human index is out of range; predictview and
// bothsides skip the local human's work on null.
static human *localhuman() {
  if (localplayer < 0 || localplayer >= maxplayers) return nullptr;
  int h = players[localplayer].human;
  if (h < 0 || h >= maxhumans) return nullptr;
  return &humans[h];
}

// Only with debugtrace set: logs the event counters as the tick begins, paired with the "simend"
// line at its end.
static void writetracestart() {
  if (!debugtrace) return;
  char line[64];
  debuglog("simstart\r\n");
  snprintf(line, sizeof line, "eventloc:%d", appliedevent);
  debuglog(line);
  snprintf(line, sizeof line, "eventnum:%d", nextevent);
  debuglog(line);
  snprintf(line, sizeof line, "eventloc2:%d", eventloc2);
  debuglog(line);
  snprintf(line, sizeof line, "eventnum2:%d", eventnum2);
  debuglog(line);
}

static void localinterface() {
  trace("ingamemenu");
  if (window.ingamemenu) window.ingamemenu(localplayer);
  if (usesfreecamera()) {
    trace("updateflycamera");
    updateflycamera(0);
  }
  int helpkey = QUORVANE_DEBUG ? key_equals : key_f1;
  if (keypressed(helpkey)) help = !help;
  if (keypressed(key_f4)) hudeffects.hidehud = !hudeffects.hidehud;
  // The voice boost moves in steps of 10 within 30 to 250; each change shows its figure for 4.0,
  // which bothsides counts down by 1/60 a tick.
  if (keypressed(key_pageup)) {
    voiceboost += 10;
    if (voiceboost > 250) voiceboost = 250;
    hudeffects.voiceboostdisplay = 4.0f;
  }
  if (keypressed(key_pagedown)) {
    voiceboost -= 10;
    if (voiceboost < 30) voiceboost = 30;
    hudeffects.voiceboostdisplay = 4.0f;
  }
  // Recomputed every tick, not only on a key press, so voicegain always follows voiceboost.
  voicegain = voicegainfromboost(voiceboost);
  // Only the host can start a round from the keyboard; a client starts one when the host's round
  // number reaches it.
  if (isserver && keypressed(key_f5)) {
    trace("startround");
    startround();
  }
}

// The stage timers of one tick: named (their sums cleared) as the tick starts, so the
// profiling overlay shows the last tick's figures.
static void startticktimers() {
  nametimer(packetbuildtimer, "packetbuild");
  nametimer(objectsimtimer, "objectsim");
  nametimer(humansimtimer, "humansim");
  nametimer(raycasttimer, "raycast");
}

static void timedstage(int slot, void (*stage)()) {
  if (slot >= 0 && slot < numprofiletimers) readtimestamp(&profiletimers[slot].start);
  stage();
  stoptimer(slot);
}

static void simulatingside() {
  // Bots read their input only while roundstate is 2, but the network, syncing and game update run
  // in every round state.
  if (roundstate == 2)
    for (int p = 0; p < maxplayers; p++)
      if (players[p].active && players[p].bot) {
        trace("updatebotinput");
        updatebotinput(p);
      }
  trace("serverbandwidthtick");
  serverbandwidthtick();
  trace("serverreceive");
  serverreceive();
  trace("syncplayershumans");
  syncplayershumans();
  if (roundstate >= 0 && roundstate <= 2) worldsim();
  trace("updategame");
  updategame();
  trace("packetbuild");
  timedstage(packetbuildtimer, packetbuild);
  tickcount++;
}

// The client's own view turns at once, without waiting for the host's echo.
static void predictview() {
  human *h = localhuman();
  if (!h) return;
  const player &p = players[localplayer];
  // controlkind 1 on foot (object -1) turns the body's yaw and pitch; kinds 2 and 3 turn the
  // seat's view instead.
  if (p.controlkind == 1 && h->object == -1) {
    h->yaw = p.controls[4];
    h->pitch = p.controls[5];
    h->controls[6] = p.controls[6];
    h->controls[7] = p.controls[7];
  } else if (p.controlkind == 2 || p.controlkind == 3) {
    h->seatyaw = p.controls[4];
    h->seatpitch = p.controls[5];
  }
}

static void clientside() {
  clientspectatedhuman = spectatedhuman;  // the in-game interface's spectator camera
  trace("sendtoserver");
  sendtoserver();
  trace("recvserverpackets");
  recvserverpackets();
  predictview();
  trace("placereceivedfaces");
  placereceivedfaces();
  trace("placeseatedhumans");
  placeseatedhumans();
  trace("updateattacheditems");
  updateattacheditems();
  // ClientRound differing from roundnumber means a new round arrived from the host, so the client
  // restarts its round locally.
  if (ClientRound != roundnumber) {
    trace("startround");
    startround();
  }
}

static void bothsides() {
  roundticks++;
  int worldmoves = roundstate >= 0 && roundstate <= 2;
  if (worldmoves) {
    trace("bulletdamage");
    bulletdamage();
  }
  trace("applyevents");
  applyevents();
  if (worldmoves) {
    trace("simsprites");
    simsprites();
    trace("simspritemodels");
    simspritemodels();
    trace("agebullets");
    agebullets();
    trace("agesprites");
    agesprites();
    if (!isserver) {
      trace("settrafficlights");
      settrafficlights(tickcount);
    }
    trace("findpickupitem");
    findpickupitem();
  }

  human *h = localhuman();
  if (h) {
    // A drop in health since the last tick lights the flash at 1.0; it fades by 0.0625 a tick,
    // dark again after 16 ticks.
    if (h->health < hudeffects.lasthealth) hudeffects.damageflash = 1.0f;
    hudeffects.lasthealth = h->health;
  } else {
    // With no local human the last health is 0, so the next human's first health cannot count as a
    // drop.
    hudeffects.lasthealth = 0;
  }
  hudeffects.damageflash = hudeffects.damageflash > 0.0625f ? hudeffects.damageflash - 0.0625f : 0.0f;

  if (h && h->health <= 0 && roundstate == 2) {
    // The fade rises 1/240 a tick up to 0.75 (180 ticks); it goes on to 1.0 only once health is at
    // or below -5.
    if (hudeffects.deathfade < 0.75f || h->health <= -5) hudeffects.deathfade += 1.0f / 240.0f;
    if (hudeffects.deathfade > 1.0f) hudeffects.deathfade = 1.0f;
  } else {
    hudeffects.deathfade = 0;
  }

  hudeffects.voiceboostdisplay = hudeffects.voiceboostdisplay > 0 ? hudeffects.voiceboostdisplay - 1.0f / 60.0f : 0.0f;
  if (hudeffects.voiceboostdisplay < 0) hudeffects.voiceboostdisplay = 0;
}

int simtick(int withinput) {
  uint32_t period = tickstate.slowmotion ? slowtickperiod : tickperiod;
  uint32_t now = getticks();
  // Unsigned subtraction, so the gap stays right when the millisecond clock wraps.
  uint32_t behind = now - tickstate.lasttick;
  if (behind < period) return 0;
  // Within 250 ms the schedule advances one period, so missed ticks catch up on later calls:
  // lasttick 1000, now 1040, period 16 gives a tick (1016), then another (1032), then none (8
  // behind). Further behind, the backlog is dropped.
  if (behind < resyncthreshold)
    tickstate.lasttick += period;
  else
    tickstate.lasttick = now;
  writetracestart();
  uint64_t tickstart = getnanoseconds();

  if (withinput) localinterface();

  // A single step unpauses for this one tick; the pause returns after the stages have run.
  if (tickstate.singlestep) tickstate.paused = 0;
  if (!tickstate.paused) {
    numofdebuglines = 0;
    numofdebugpoints = 0;
    startticktimers();
    if (isserver)
      simulatingside();
    else
      clientside();
    bothsides();
  }

  agechatlines();

  if (gamemode == 4) {
    sunangles[0] = float(double(worldclock) * pi / 2592000.0 + pi);
    sunangles[1] = 0.5f;
  }
  if (QUORVANE_DEBUG) {
    if (keystate[key_leftshift]) {
      if (keystate[key_leftbracket]) sunangles[1] -= float(pi / 128);
      if (keystate[key_rightbracket]) sunangles[1] += float(pi / 128);
    } else {
      if (keystate[key_leftbracket]) sunangles[0] -= 1.0f / 128;
      if (keystate[key_rightbracket]) sunangles[0] += 1.0f / 128;
    }
  }

  if (tickstate.singlestep) {
    tickstate.paused = 1;
    tickstate.singlestep = 0;
  }

  // The tick's own duration in whole milliseconds goes into a ring of 32; the mean counts all 32
  // slots, zeros included before the ring first fills.
  tickstate.ticktimes[tickstate.ticktimeposition] = int((getnanoseconds() - tickstart) / 1000000u);
  tickstate.ticktimeposition = (tickstate.ticktimeposition + 1) % ticktimesize;
  int sum = 0;
  for (int t : tickstate.ticktimes) sum += t;
  tickstate.meantickms = float(sum) / ticktimesize;

  if (debugtrace) debuglog("simend\r\n");
  return 1;
}

int runframeticks() {
  int ran = 0;
  // Cleared per frame so a client's waiting loop below stops on the first state packet of this
  // frame.
  packetreceived = 0;
  for (int misses = 0; misses < 20; misses++) {
    if (simtick(1)) {
      ran = 1;
      break;
    }
    delay(1);
  }
  // These four attempts run ticks only when due, letting a frame catch up on up to four ticks
  // behind schedule.
  for (int i = 0; i < 4; i++) ran += simtick(1);
  if (!isserver)
    for (int waits = 0; waits < 50 && !packetreceived; waits++) {
      ran += simtick(1);
      delay(1);
    }
  return ran;
}

void worldsim() {
  trace("worldsim");
  // The stages visit the records in use as the step starts, and those made during it.
  markbodiesinuse();
  // Bonds counted here existed before the step; those added during it lie past this count.
  numofpermanentbonds = numofbonds;
  trace("integrateparticles");
  integrateparticles();
  trace("objectsim");
  timedstage(objectsimtimer, objectsim);
  trace("emptystep");
  emptystep();
  // The lift cars move before the bodies standing in them.
  trace("moveliftcars");
  // Passes the first site's propfields with the site stride, so moveliftcars walks that field in
  // every site record.
  moveliftcars(&sites[0].propfields, sizeof(site), numofsites);
  trace("humansim");
  timedstage(humansimtimer, humansim);
  trace("simitems");
  simitems();
  trace("bondsim");
  bondsim();
  trace("updateitemstates");
  updateitemstates();
  trace("ageitems");
  ageitems();
  trace("ageobjects");
  ageobjects();
  trace("ageparticles");
  ageparticles();
  trace("agebonds");
  agebonds();
  endbodiesinuse();
}

}  // namespace qv
