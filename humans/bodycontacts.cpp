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

// The closed leaf of a garage door cell: the closed-door collision model placed in the
// cell with the cell's turn, whether the door is shut now or not; its box in the model's
// axes, and which of them is the leaf's thinnest (the way through the door). False when
// the model has no shape.
struct doorleaf {
  float position[3], rows[9];
  float lo[3], hi[3];
  int thin;
};

static bool closedleaf(const world &wd, const doorcell &d, doorleaf *leaf) {
  const int cell[3] = {d.x, d.y, d.z};
  float floorcentre[3];
  cellfloorcentre(floorcentre, cell, wd.cellsize);
  const int m = placecellmodel(closeddoorword(d), floorcentre, leaf->position, leaf->rows);
  if (m < 0) return false;
  const collisionmodel &model = collisionmodels[m];
  const int count = model.vertexcount < maxcollisionvertices ? model.vertexcount : maxcollisionvertices;
  if (count <= 0) return false;
  for (int k = 0; k < 3; k++) leaf->lo[k] = leaf->hi[k] = model.vertices[0][k];
  for (int v = 1; v < count; v++)
    for (int k = 0; k < 3; k++) {
      leaf->lo[k] = std::fmin(leaf->lo[k], model.vertices[v][k]);
      leaf->hi[k] = std::fmax(leaf->hi[k], model.vertices[v][k]);
    }
  leaf->thin = 0;
  for (int k = 1; k < 3; k++)
    if (leaf->hi[k] - leaf->lo[k] < leaf->hi[leaf->thin] - leaf->lo[leaf->thin]) leaf->thin = k;
  return true;
}

// A world point in the leaf's model axes.
static void inleaf(const world &wd, const doorleaf &leaf, const float *point, float *at) {
  float local[3], rel[3];
  tolocal(local, wd, point);
  vectorsub(rel, local, leaf.position);
  for (int k = 0; k < 3; k++) at[k] = dotproduct(rel, leaf.rows + 3 * k);
}

// Whether a box [a, b] in the leaf's axes reaches into the leaf's box widened by the margin
// on every side.
static bool overlapsleaf(const doorleaf &leaf, const float *a, const float *b, float margin) {
  for (int k = 0; k < 3; k++)
    if (!(b[k] > leaf.lo[k] - margin && a[k] < leaf.hi[k] + margin)) return false;
  return true;
}

// The shift along the leaf's thin axis that takes points (each with its radius) that lie
// across the leaf's face out of it, all to one side: the side given (+1 or -1). Points
// beside the leaf (past its ends or above it) need nothing.
struct leafclearance {
  const doorleaf *leaf;
  int side;
  float shift = 0;
  void add(const float *at, float radius) {
    const doorleaf &l = *leaf;
    for (int k = 0; k < 3; k++)
      if (k != l.thin && !(at[k] + radius > l.lo[k] && at[k] - radius < l.hi[k])) return;
    const float need = side > 0 ? l.hi[l.thin] + radius + 0.0625f - at[l.thin] : l.lo[l.thin] - radius - 0.0625f - at[l.thin];
    if (side > 0 ? need > shift : need < shift) shift = need;
  }
};

static void shiftworld(const world &wd, const doorleaf &leaf, float amount, float *shift) {
  float along[3];
  vectorscale(along, leaf.rows + 3 * leaf.thin, amount);
  toglobalvector(shift, wd, along);
}

int vehicleindoorway(int corporation) {
  if (corporation < 0 || corporation >= maxcorporationdoors || !worlds[0].active) return 0;
  const world &wd = worlds[0];
  for (const doorcell &d : corporationdoors[corporation]) {
    doorleaf leaf;
    if (!closedleaf(wd, d, &leaf)) continue;
    for (const object &ob : objects) {
      if (!ob.active || ob.numofparticles <= 0) continue;
      // Vehicles far from the leaf are passed over: none is 16 units long.
      float where[3];
      inleaf(wd, leaf, ob.position, where);
      if (!overlapsleaf(leaf, where, where, 16)) continue;
      float a[3] = {1e30f, 1e30f, 1e30f}, b[3] = {-1e30f, -1e30f, -1e30f};
      const int count = ob.numofparticles < maxobjectparticles ? ob.numofparticles : maxobjectparticles;
      for (int i = 0; i < count; i++) {
        const int q = ob.particles[i];
        if (q < 0 || q >= maxparticles) continue;
        float at[3];
        inleaf(wd, leaf, particles[q].position, at);
        for (int k = 0; k < 3; k++) {
          a[k] = std::fmin(a[k], at[k]);
          b[k] = std::fmax(b[k], at[k]);
        }
      }
      if (overlapsleaf(leaf, a, b, 0.25f)) return 1;
    }
  }
  return 0;
}

int closebasedoors(int corporation) {
  if (vehicleindoorway(corporation)) return 0;
  eventdoor(corporation, 0);
  return 1;
}

// A garage door that shuts leaves nothing in its leaf. Inside the leaf's box a body part or
// an item's corner has no face in front of it, and one on the leaf's middle stays there,
// held by the faces' pushes from both sides. So every body out of a seat (living or dead)
// with a part across the leaf is moved whole along the leaf's thin axis, to the side its
// pelvis is on (the leaf's -z side from its very middle), until each of its parts stands
// clear of the leaf by its contact radius and a sixteenth; and every item lying loose with
// a corner across the leaf is moved whole the same way, to the side its centre is on, until
// its corners are a sixteenth clear.
void clearclosingdoor(int corporation) {
  if (corporation < 0 || corporation >= maxcorporationdoors || !worlds[0].active) return;
  const world &wd = worlds[0];
  for (const doorcell &d : corporationdoors[corporation]) {
    doorleaf leaf;
    if (!closedleaf(wd, d, &leaf)) continue;
    const float middle = (leaf.lo[leaf.thin] + leaf.hi[leaf.thin]) / 2;
    for (int h = 0; h < maxhumans; h++) {
      human &hu = humans[h];
      if (!hu.active || hu.object >= 0) continue;
      float pelvis[3];
      inleaf(wd, leaf, hu.bones[pelvisbone].position, pelvis);
      leafclearance clear = {&leaf, pelvis[leaf.thin] > middle ? 1 : -1};
      for (int b = 0; b < numofbones; b++) {
        float at[3];
        inleaf(wd, leaf, hu.bones[b].position, at);
        clear.add(at, std::fmax(humanlevelradius(b, hu.health), 0.0625f));
      }
      if (clear.shift == 0) continue;
      float shift[3];
      shiftworld(wd, leaf, clear.shift, shift);
      vectoradd(hu.position, hu.position, shift);
      for (humanbone &bone : hu.bones) {
        vectoradd(bone.position, bone.position, shift);
        vectoradd(bone.previousposition, bone.previousposition, shift);
      }
    }
    for (item &it : items) {
      if (!it.active || it.holder >= 0 || it.container >= 0) continue;
      if (it.type < 0 || it.type >= numofitemtypes) continue;
      const float *size = itemtypes[it.type].halfsize;
      float centre[3];
      inleaf(wd, leaf, it.position, centre);
      leafclearance clear = {&leaf, centre[leaf.thin] > middle ? 1 : -1};
      for (int c = 0; c < 8; c++) {
        const float local[3] = {c & 1 ? size[0] : -size[0], c & 2 ? size[1] : -size[1], c & 4 ? size[2] : -size[2]};
        float corner[3], at[3];
        rotatevector(corner, local, it.rows);
        vectoradd(corner, corner, it.position);
        inleaf(wd, leaf, corner, at);
        clear.add(at, 0);
      }
      if (clear.shift == 0) continue;
      float shift[3];
      shiftworld(wd, leaf, clear.shift, shift);
      vectoradd(it.position, it.position, shift);
      vectoradd(it.oldposition, it.oldposition, shift);
      it.asleep = 0;
    }
  }
}

}  // namespace qv
