#include "program/hooks.h"

#include <cstring>

#include <epoxy/gl.h>

#include "device/draw2d.h"
#include "device/sound.h"
#include "device/text.h"
#include "device/window.h"
#include "frame/state.h"
#include "physics/sprites.h"
#include "device/assetnumbers.h"
#include "device/gentextures.h"
#include "device/sound.h"
#include "device/text.h"
#include "device/textures.h"
#include "frame/state.h"
#include "gameplay/gameplay.h"
#include "gameplay/requests.h"
#include "gameplay/rounds.h"
#include "hud/newspaper.h"
#include "net/chatlines.h"
#include "program/mainmenu.h"
#include "render/shadowfins.h"
#include "hud/hud.h"
#include "hud/optionsmenu.h"
#include "hud/playerhud.h"
#include "humans/humans.h"
#include "net/accounts.h"
#include "net/applyevents.h"
#include "net/events.h"
#include "net/chatcommands.h"
#include "net/voicerelay.h"
#include "physics/physics.h"
#include "program/debugaids.h"
#include "program/gameloop.h"
#include "program/tick.h"
#include "render/chunks.h"
#include "render/citybuild.h"
#include "render/models.h"
#include "render/scene.h"
#include "device/assetnumbers.h"
#include "vehicles/vehicles.h"
#include "world/cityrecords.h"
#include "world/worldhooks.h"

namespace qv {

void ingameinterface(int player) {
  ingamemenu(player);
  if (QUORVANE_DEBUG) debugkeys();
}

// The sound update's view of the vehicles: their place and motion, and what the vehicle
// code says their engine and skid loops sound like.
static int soundobjects() { return maxobjects; }
static int readsoundobject(int o, soundobject *out) {
  vehiclesound v;
  if (!readvehiclesound(o, &v)) return 0;
  const object &ob = objects[o];
  out->active = 1;
  out->kind = v.kind;
  for (int k = 0; k < 3; k++) {
    out->position[k] = ob.position[k];
    out->velocity[k] = ob.velocity[k];
  }
  for (int k = 0; k < 9; k++) out->rows[k] = ob.rows[k];
  out->enginespeed = v.enginespeed;
  for (int k = 0; k < 4; k++) out->skid[k] = v.skid[k];
  return 1;
}

// Where the sound update hears the world: a speaker's head, the phone a call is heard
// through, the time left in the round state, and whether the local human sits in a
// vehicle (every engine and skid loop is then heard at half its gain).
static int soundhumanhead(int h, float *position) {
  if (h < 0 || h >= maxhumans || !humans[h].active) return 0;
  memcpy(position, humans[h].bones[headbone].position, 3 * sizeof(float));
  return 1;
}
static int sounditemposition(int i, float *position) {
  if (i < 0 || i >= maxitems || !items[i].active) return 0;
  memcpy(position, items[i].position, 3 * sizeof(float));
  return 1;
}
static int soundroundticksleft() { return roundtimer; }
static int soundlocalseated() {
  if (localplayer < 0 || localplayer >= maxplayers) return 0;
  int h = players[localplayer].human;
  if (h < 0 || h >= maxhumans || !humans[h].active) return 0;
  int o = humans[h].object;
  return o >= 0 && o < maxobjects && objects[o].active;
}

// The applied billboard message draws the billboard again (where there is a GL context).
static void redrawbillboard() {
  if (hasglcontext) buildbillboardtexture(billboardmaterial, billboard.text);
}

static float tablefriction(int m) { return m >= 0 && m < maxmaterials ? materials[m].friction : 1.2f; }

// The effects bake resting cases and debris from the cartridge model of calibre 0 and the
// debris model, and break the windows of a vehicle's model.
static int spritebakemesh(int kind, spritemesh *mesh) {
  int m = kind == spritemodelcase ? bulletmodels + 1 : spritemodels + kind;
  if (m < 0 || m >= maxmodels) return 0;
  const model &md = models[m];
  if (!md.vertices || md.trianglecount <= 0 || md.floatspervertex != bakedfloatspervertex) return 0;
  mesh->trianglecount = md.trianglecount;
  mesh->vertices = md.vertices;
  return 1;
}
static int spriteobjectwindows(int type, spritewindow *out, int max) {
  int m = vehiclemodels + type;
  if (type < 0 || m < 0 || m >= maxmodels) return 0;
  const model &md = models[m];
  int count = md.windowcount < max ? md.windowcount : max;
  if (count > maxmodelwindows) count = maxmodelwindows;
  for (int k = 0; k < count; k++) {
    memcpy(out[k].corners, md.windows[k].corners, sizeof out[k].corners);
    out[k].face = md.windows[k].face;
  }
  return count;
}

// The round start's frame: the menu background and "Generating..." shown at once.
static void drawgenerating() {
  glClearColor(menubackground[0], menubackground[1], menubackground[2], 0);
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  begin2d();
  printtext("Generating...", 512, 32, 16, text_centre, 1, 1, 1, 1);
}
static void generatingframe() {
  if (!hasglcontext) return;
  drawgenerating();
  swapwindow();
}

// The round start's city map: the new city's meshes are built at once and seen from
// above; the window's back buffer shows "Generating..." again until the first frame.
static void roundcitymap() {
  if (!hasglcontext) return;
  buildstalechunks();
  rendercitymaptexture();
  drawgenerating();
}

static int hudspectatedhuman() { return spectatedhuman; }

static void stopsounds() {
  for (int i = activesources - 1; i >= 0; i--) removesoundsource(i);
}

// The network's share of a round start: no ban waits for its confirmation, the event
// ring and every acknowledgement start again, the chat lines end and the voices stop.
static void resetroundnetwork() {
  pendingban = -1;
  resetevents();
  clearroundchatlines();
  for (voicechannel &channel : voicechannels) channel.active = 0;
}

static void decaybans() {
  for (int a = 0; a < numofaccounts && a < maxaccounts; a++)
    if (accounts[a].ban > 0) accounts[a].ban--;
}

// Every 5 game minutes: 5 more minutes played for every player with an account, and the
// name-bound counters run down.
static void accountperiod() {
  for (const player &pl : players)
    if (pl.active && pl.account >= 0 && pl.account < numofaccounts) accounts[pl.account].timeplayed += 5;
  for (int a = 0; a < numofaccounts && a < maxaccounts; a++)
    if (accounts[a].namelock > 0) accounts[a].namelock--;
}

static int accountcount() { return numofaccounts; }
static const char *accountname(int a) { return a >= 0 && a < numofaccounts ? accounts[a].name : ""; }
static void setban(int a, int time) {
  if (a >= 0 && a < numofaccounts) accounts[a].ban = time;
}

void registerroundhooks() {
  roundhooks.generatingframe = generatingframe;
  roundhooks.stopsounds = stopsounds;
  roundhooks.resetnetwork = resetroundnetwork;
  roundhooks.saveaccounts = saveaccounts;
  roundhooks.savestats = savestats;
  roundhooks.buildnewspaper = buildreadmetext;
  roundhooks.sendnewspaper = sendnewspaper;
  roundhooks.clearnewspaper = clearnewspaper;
  roundhooks.citymaptexture = roundcitymap;
  roundhooks.sectorshadows = buildsectorshadow;
  roundhooks.announcetoplist = announcetoplist;
  roundhooks.decaybans = decaybans;
  roundhooks.accountperiod = accountperiod;
  requesthooks.accountcount = accountcount;
  requesthooks.accountname = accountname;
  requesthooks.setban = setban;
}

// A client's received voice slot goes into the voice channel of the same number: its
// speaker and phone, and the frames at their ring places (frames already held are
// overwritten, so the repeated latest frames cover lost datagrams).
static void receivevoiceslot(int c, const voicepacketslot *slot) {
  if (c < 0 || c >= numvoicechannels || !slot) return;
  voicechannel &channel = voicechannels[c];
  channel.active = slot->active;
  if (!slot->active) return;
  channel.player = -1;
  channel.human = slot->human;
  channel.phone = slot->phone;
  for (const voicepacketframe &f : slot->frames) {
    int index = f.index & (voiceframes - 1);
    channel.lengths[index] = f.length;
    channel.modes[index] = clampvoicemode(f.mode);
    if (f.length > 0) memcpy(channel.frames[index], f.data, size_t(f.length));
    channel.writeposition = (index + 1) & (voiceframes - 1);
  }
}

// Every city build starts the renderer's share over: the vertex slots, and the city's
// shadow fins, which the next frame builds again from the new city.
static void startcityrender() {
  resetvertexslots();
  sectorshadowbuilt = 0;
}

void registerprogramhooks() {
  voicerelayhooks.receiveslot = receivevoiceslot;
  registerchatcommands();
  spritehooks.bakemesh = spritebakemesh;
  spritehooks.objectwindows = spriteobjectwindows;
  spritehooks.uploadbakedlist = uploadbakedlist;
  window.ingamemenu = ingameinterface;
  dialogtick = simtick;
  netscreenhooks.gameloop = gameloop;
  worldhooks.clearvertexslots = startcityrender;
  worldhooks.alloclandscape = alloclandscape;
  worldhooks.buildfacadeatlas = buildfacadeatlas;
  worldhooks.recreatesectorbuffer = recreatesectorbuffer;
  worldhooks.buildrailwaymodel = buildrailwaymodel;
  physicshooks.bondenginesim = bondenginesim;
  soundworld.numobjects = soundobjects;
  soundworld.readobject = readsoundobject;
  soundworld.humanhead = soundhumanhead;
  soundworld.itemposition = sounditemposition;
  soundworld.roundticksleft = soundroundticksleft;
  soundworld.localseated = soundlocalseated;
  physicshooks.materialfriction = tablefriction;
  registerhumanhooks();
  registeritemhooks();
  registereventwriters();
  registeraccounthooks();
  registerroundhooks();
  effecthooks.setnewspaperline = setnewspaperline;
  effecthooks.billboardchanged = redrawbillboard;
  playerhudhooks.spectatedhuman = hudspectatedhuman;
}

}  // namespace qv
