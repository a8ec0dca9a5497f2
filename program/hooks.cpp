#include "program/hooks.h"

#include "frame/device/textures.h"
#include "gameplay/gameplay.h"
#include "hud/hud.h"
#include "hud/optionsmenu.h"
#include "humans/humans.h"
#include "net/events.h"
#include "physics/physics.h"
#include "program/debugaids.h"
#include "program/tick.h"
#include "render/citybuild.h"
#include "vehicles/vehicles.h"
#include "world/worldhooks.h"

namespace qv {

void ingameinterface(int player) {
  ingamemenu(player);
  if (QUORVANE_DEBUG) debugkeys();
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
  physicshooks.materialfriction = tablefriction;
  registerhumanhooks();
  registeritemhooks();
  registereventwriters();
}

}  // namespace qv
