// Body contacts: each tick the parts of a human on foot get one-step contact bonds against
// the level (type 7) and the vehicles near it (type 4), and the same tests deal the two
// kinds of impact damage: a hard fall, and being run over.
#include <cmath>

#include "frame/eventwriters.h"
#include "frame/mathlib.h"
#include "humans/humanlocal.h"
#include "physics/levelcells.h"
#include "physics/physics.h"
#include "world/blocks.h"
#include "world/world.h"

namespace qv {

int bodyhitsound2 = 22;

static const float falldamagespeed = 0.25f;
static const float runoverspeed = 0.16666667f;
static const int impactdamage = 120;

// The level contact radius of a bone, 0 for none. Alive, the lower legs, feet and hands
// never touch anything: the support spring carries the human; a dead body rests on all
// of them.
float humanlevelradius(int bone, int health) {
  switch (bone) {
    case pelvisbone: return health > 0 ? 0.25f : 0.125f;
    case chestbone: case headbone: case leftupperarmbone: case rightupperarmbone:
    case leftthighbone: case rightthighbone: return 0.125f;
    case leftforearmbone: case rightforearmbone: return 0.0625f;
    case leftshinbone: case rightshinbone: case leftfootbone: case rightfootbone:
    case lefthandbone: case righthandbone:
      return health < 1 ? 0.0625f : 0.0f;
    default: return 0;
  }
}

float humanvehicleradius(int bone, int health) {
  switch (bone) {
    case lefthandbone: case righthandbone: return 0.0625f;
    case leftshinbone: case rightshinbone: case leftfootbone: case rightfootbone:
      return health < 1 ? 0.0625f : 0.0f;
    default: return 0.25f;
  }
}

void levelcontacts(int h) {
  human &hu = humans[h];
  const float *pv = hu.bones[pelvisbone].velocity;
  int falling = std::sqrt(dotproduct(pv, pv)) > falldamagespeed;
  for (int b = 0; b < numofbones; b++) {
    float r = humanlevelradius(b, hu.health);
    if (r <= 0) continue;
    const humanbone &bone = hu.bones[b];
    if (!collideworld(bone.position, r)) continue;
    int n = appendcontact(bondbodylevel, h, b);
    if (n >= 0) {
      bond &d = bonds[n];
      vectorsub(d.arm, hitrecord.point, bone.position);
      d.depth = r - hitrecord.distance;
      d.stiffness = 0.0625f;
      d.strength = 0.125f;
      d.mask = 0;
      for (int k = 0; k < 3; k++) d.normal[k] = hitrecord.normal[k];
      d.friction = 0.5f;
    }
    if (falling) hu.health -= impactdamage;
  }
}

static int widenedboxholds(const object &ob, const float *p) {
  for (int k = 0; k < 3; k++)
    if (p[k] < ob.boundsmin[k] - 2 || p[k] > ob.boundsmax[k] + 2) return 0;
  return 1;
}

// A vehicle face came at a body part faster than 10 units a second.
static void runover(int h, int o, const humanbone &bone) {
  human &hu = humans[h];
  float u[3] = {0, 0, 0};
  for (int k = 0; k < 3; k++)
    vectormultiplyadd(u, u, particles[hitrecord.particles[k]].velocity, hitrecord.weights[k]);
  float rel[3];
  vectorsub(rel, u, bone.velocity);
  if (!(dotproduct(rel, hitrecord.normal) > runoverspeed)) return;
  hu.health -= impactdamage;
  if (hu.health < -119 || hu.health > 0) return;
  // This hit felled the human.
  eventsound(bodyhitsound2, hu.position, 1, 0.5f);
  int team = hu.player >= 0 && humanhooks.playerteam ? humanhooks.playerteam(hu.player) : -1;
  int driver = objects[o].driver;
  if (team == 7 && hu.innocencetimer > 0 && driver != -1 && humanhooks.shooterpenalty)
    humanhooks.shooterpenalty(driver, 100);
}

void vehiclecontacts(int h) {
  human &hu = humans[h];
  for (int n = 0; n < numofsolidobjects; n++) {
    int o = solidobjects[n];
    const object &ob = objects[o];
    if (!ob.active) continue;  // gone since the list was made
    if (!widenedboxholds(ob, hu.bones[pelvisbone].position)) continue;
    for (int b = 0; b < numofbones; b++) {
      float r = humanvehicleradius(b, hu.health);
      if (r <= 0) continue;
      const humanbone &bone = hu.bones[b];
      if (!collidesphereobject(o, bone.position, r)) continue;
      int n = appendcontact(bondbodytriangle, h, b);
      if (n >= 0) {
        bond &d = bonds[n];
        for (int k = 0; k < 3; k++) {
          d.particles[1 + k] = hitrecord.particles[k];
          d.weights[k] = hitrecord.weights[k];
          d.normal[k] = hitrecord.normal[k];
        }
        d.depth = r - hitrecord.distance;
        d.stiffness = o == hu.lastobject ? float(100 - hu.lastobjecttimer) * 0.0625f / 100 : 0.0625f;
        d.strength = 0.25f;
        d.mask = 0;
        d.friction = 0.1f;
      }
      int hand = b == leftforearmbone || b == lefthandbone || b == rightforearmbone || b == righthandbone;
      if (o != hu.lastobject && !hand) runover(h, o, bone);
    }
  }
}

// A garage door that shuts leaves no body in its leaf. Inside the leaf's box a body part
// has no face in front of it, and one on the leaf's middle stays there, held by the faces'
// pushes on its limbs from both sides; so a body on foot whose pelvis lies in a shut door's
// box, widened by the pelvis's contact radius along the box's thinnest axis, is moved whole
// along that axis to the side its pelvis is on (the leaf's -z side from its very middle),
// until the pelvis stands clear of the leaf by that radius and a sixteenth.
void clearclosingdoor(int corporation) {
  if (corporation < 0 || corporation >= maxcorporationdoors || !worlds[0].active) return;
  const world &wd = worlds[0];
  const float clearance = humanlevelradius(pelvisbone, 1) + 0.0625f;
  for (const doorcell &d : corporationdoors[corporation]) {
    const int cell[3] = {d.x, d.y, d.z};
    float floorcentre[3], position[3], rows[9];
    cellfloorcentre(floorcentre, cell, wd.cellsize);
    const int m = placecellmodel(getmodelcell(0, d.x, d.y, d.z), floorcentre, position, rows);
    if (m < 0) continue;
    const collisionmodel &model = collisionmodels[m];
    const int count = model.vertexcount < maxcollisionvertices ? model.vertexcount : maxcollisionvertices;
    if (count <= 0) continue;
    float lo[3], hi[3];
    for (int k = 0; k < 3; k++) lo[k] = hi[k] = model.vertices[0][k];
    for (int v = 1; v < count; v++)
      for (int k = 0; k < 3; k++) {
        lo[k] = std::fmin(lo[k], model.vertices[v][k]);
        hi[k] = std::fmax(hi[k], model.vertices[v][k]);
      }
    int thin = 0;
    for (int k = 1; k < 3; k++)
      if (hi[k] - lo[k] < hi[thin] - lo[thin]) thin = k;
    for (int h = 0; h < maxhumans; h++) {
      human &hu = humans[h];
      if (!hu.active || hu.object >= 0) continue;
      // The pelvis in the model's axes.
      float local[3], rel[3], at[3];
      tolocal(local, wd, hu.bones[pelvisbone].position);
      vectorsub(rel, local, position);
      for (int k = 0; k < 3; k++) at[k] = dotproduct(rel, rows + 3 * k);
      int in = 1;
      for (int k = 0; k < 3; k++) {
        const float widen = k == thin ? clearance : 0;
        if (!(at[k] > lo[k] - widen && at[k] < hi[k] + widen)) in = 0;
      }
      if (!in) continue;
      const float target = at[thin] > (lo[thin] + hi[thin]) / 2 ? hi[thin] + clearance : lo[thin] - clearance;
      float along[3], shift[3];
      vectorscale(along, rows + 3 * thin, target - at[thin]);
      toglobalvector(shift, wd, along);
      vectoradd(hu.position, hu.position, shift);
      for (humanbone &bone : hu.bones) {
        vectoradd(bone.position, bone.position, shift);
        vectoradd(bone.previousposition, bone.previousposition, shift);
      }
    }
  }
}

}  // namespace qv
