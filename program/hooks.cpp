#include "program/hooks.h"

#include "frame/device/gentextures.h"
#include "frame/device/sound.h"
#include "frame/device/text.h"
#include "frame/device/textures.h"
#include "frame/state.h"
#include "gameplay/gameplay.h"
#include "hud/hud.h"
#include "hud/optionsmenu.h"
#include "humans/humans.h"
#include "net/accounts.h"
#include "net/applyevents.h"
#include "net/events.h"
#include "physics/physics.h"
#include "program/debugaids.h"
#include "program/tick.h"
#include "render/citybuild.h"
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

// The applied billboard message draws the billboard again (where there is a GL context).
static void redrawbillboard() {
  if (hasglcontext) buildbillboardtexture(billboardmaterial, billboard.text);
}

static float tablefriction(int m) { return m >= 0 && m < maxmaterials ? materials[m].friction : 1.2f; }

void registerprogramhooks() {
  window.ingamemenu = ingameinterface;
  dialogtick = simtick;
  worldhooks.clearvertexslots = resetvertexslots;
  worldhooks.alloclandscape = alloclandscape;
  worldhooks.buildfacadeatlas = buildfacadeatlas;
  worldhooks.recreatesectorbuffer = recreatesectorbuffer;
  worldhooks.buildrailwaymodel = buildrailwaymodel;
  physicshooks.bondenginesim = bondenginesim;
  soundworld.numobjects = soundobjects;
  soundworld.readobject = readsoundobject;
  physicshooks.materialfriction = tablefriction;
  registerhumanhooks();
  registeritemhooks();
  registereventwriters();
  registeraccounthooks();
  effecthooks.setnewspaperline = setnewspaperline;
  effecthooks.billboardchanged = redrawbillboard;
}

}  // namespace qv
