#include "program/hooks.h"

#include <cstring>

#include "frame/device/sound.h"
#include "frame/device/textures.h"
#include "gameplay/gameplay.h"
#include "hud/hud.h"
#include "hud/optionsmenu.h"
#include "humans/humans.h"
#include "net/accounts.h"
#include "net/events.h"
#include "physics/physics.h"
#include "program/debugaids.h"
#include "program/tick.h"
#include "render/citybuild.h"
#include "render/models.h"
#include "render/scene.h"
#include "frame/device/assetnumbers.h"
#include "vehicles/vehicles.h"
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

void registerprogramhooks() {
  spritehooks.bakemesh = spritebakemesh;
  spritehooks.objectwindows = spriteobjectwindows;
  spritehooks.uploadbakedlist = uploadbakedlist;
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
}

}  // namespace qv
