// The skeleton table, and creating and deleting humans with their 14 joints.
#include <cstring>

#include "frame/eventwriters.h"
#include "frame/mathlib.h"
#include "humans/humanlocal.h"
#include "physics/physics.h"

namespace qv {

humanhookrecord humanhooks = {};

namespace {

// Parent, centre offset, joint point, half sizes and mass of each bone.
struct skeletonrow {
  int parent;
  float offset[3], jointpoint[3], halfsize[3], mass;
};
constexpr skeletonrow skeletonrows[numofbones] = {
    {0, {0, 0, 0}, {0, 0, 0}, {0.25f, 0.125f, 0.09375f}, 21},
    {0, {0, 0.375f, 0}, {0, 0.125f, 0}, {0.25f, 0.25f, 0.09375f}, 21},
    {1, {0, 0.375f, 0}, {0, 0.1875f, 0}, {0.125f, 0.125f, 0.125f}, 8},
    {1, {-0.25f, 0, 0}, {-0.25f, 0.1875f, 0}, {0.0625f, 0.1875f, 0.0625f}, 3},
    {3, {0, -0.375f, 0}, {0, -0.1875f, 0}, {0.0625f, 0.1875f, 0.0625f}, 2.5f},
    {4, {0, -0.1875f, 0}, {0, -0.1875f, 0}, {0.0625f, 0.0625f, 0.0625f}, 1.5f},
    {1, {0.25f, 0, 0}, {0.25f, 0.1875f, 0}, {0.0625f, 0.1875f, 0.0625f}, 3},
    {6, {0, -0.375f, 0}, {0, -0.1875f, 0}, {0.0625f, 0.1875f, 0.0625f}, 2.5f},
    {7, {0, -0.1875f, 0}, {0, -0.1875f, 0}, {0.0625f, 0.0625f, 0.0625f}, 1.5f},
    {0, {-0.09375f, -0.25f, 0}, {-0.09375f, -0.0625f, 0}, {0.09375f, 0.25f, 0.09375f}, 12},
    {9, {0, -0.5f, 0}, {0, -0.25f, 0}, {0.09375f, 0.25f, 0.09375f}, 7},
    {10, {0, -0.25f, 0}, {0, -0.1875f, 0}, {0.09375f, 0.0625f, 0.1875f}, 3},
    {0, {0.09375f, -0.25f, 0}, {0.09375f, -0.0625f, 0}, {0.09375f, 0.25f, 0.09375f}, 12},
    {12, {0, -0.5f, 0}, {0, -0.25f, 0}, {0.09375f, 0.25f, 0.09375f}, 7},
    {13, {0, -0.25f, 0}, {0, -0.1875f, 0}, {0.09375f, 0.0625f, 0.1875f}, 3},
};

// A bone's row with its radius and its inverse inertia per unit mass: with the full
// extents d = 2 x half size + radius and k = 6 (3 for the pelvis), k / (dy^2 + dz^2),
// k / (dx^2 + dz^2) and k / (dx^2 + dy^2).
constexpr skeletonbone skeletonentry(int b) {
  const skeletonrow &r = skeletonrows[b];
  skeletonbone s{};
  s.parent = r.parent;
  s.radius = 0.0625f;
  s.mass = r.mass;
  float d[3] = {0, 0, 0};
  for (int k = 0; k < 3; k++) {
    s.offset[k] = r.offset[k];
    s.jointpoint[k] = r.jointpoint[k];
    s.halfsize[k] = r.halfsize[k];
    d[k] = 2 * r.halfsize[k] + s.radius;
  }
  const float k = b == pelvisbone ? 3.0f : 6.0f;
  s.invinertia[0] = k / (d[1] * d[1] + d[2] * d[2]);
  s.invinertia[1] = k / (d[0] * d[0] + d[2] * d[2]);
  s.invinertia[2] = k / (d[0] * d[0] + d[1] * d[1]);
  return s;
}

}  // namespace

constexpr skeletonbone skeleton[numofbones] = {
    skeletonentry(0),  skeletonentry(1),  skeletonentry(2),  skeletonentry(3),  skeletonentry(4),
    skeletonentry(5),  skeletonentry(6),  skeletonentry(7),  skeletonentry(8),  skeletonentry(9),
    skeletonentry(10), skeletonentry(11), skeletonentry(12), skeletonentry(13), skeletonentry(14),
};

int findfreehuman() {
  for (int h = 0; h < maxhumans; h++)
    if (!humans[h].active) return h;
  return -1;
}

// The joints in the order of the pin and joint lists.
static const int jointpairs[maxhumanjoints][2] = {
    {0, 1}, {1, 2}, {0, 9}, {9, 10}, {10, 11}, {0, 12}, {12, 13},
    {13, 14}, {1, 3}, {3, 4}, {4, 5}, {1, 6}, {6, 7}, {7, 8},
};
constexpr int bondsperjoint = 2;

int addjointbond(int h, int parent, int child, const float *jointpoint) {
  if (h < 0 || h >= maxhumans) return -1;
  human &hu = humans[h];
  if (numofbonds + bondsperjoint > maxbonds) return -1;
  if (hu.numofjoints >= maxhumanjoints || hu.numofpins >= maxhumanjoints) return -1;
  if (addpointjoint(h, parent, child, jointpoint, skeleton[child].offset) < 0) return -1;
  int n = appendjoint(bondangularjoint, h, parent, child);
  if (n < 0) return -1;  // cannot happen after the room test
  humanjoint &j = hu.joints[hu.numofjoints++];
  j.bond = n;
  j.parent = parent;
  j.child = child;
  memcpy(j.point, jointpoint, sizeof j.point);
  hu.bones[child].jointbond = n;
  return 0;
}

void createhumanjoints(int h) {
  for (const auto &pair : jointpairs) addjointbond(h, pair[0], pair[1], skeleton[pair[1]].jointpoint);
}

// A human without a player gets a random face.
static void randomface(human &hu) {
  float d = float(rand() & 15) / 512;
  float s = 1 + float(rand() & 15) / 128;
  const float face[4][3] = {{0.0625f - d, 0.03125f, -0.15f}, {d - 0.0625f, 0.03125f, -0.15f}, {s, s, 1}, {s, s, 1}};
  memcpy(hu.face, face, sizeof hu.face);
}

void standingplace(float *out, int bone, const float *pelvis, const float *rows) {
  float sum[3] = {0, 0, 0};
  for (int a = bone;; a = skeleton[a].parent) {
    vectoradd(sum, sum, skeleton[a].offset);
    if (a == pelvisbone) break;
  }
  float turned[3];
  rotatevector(turned, sum, rows);
  vectoradd(out, pelvis, turned);
}

int createhuman(const float *position, const float *rotation, int player) {
  int h = findfreehuman();
  if (h < 0) return -1;
  if (numofbonds + bondsperjoint * maxhumanjoints > maxbonds) return -1;
  human &hu = humans[h];
  memset(&hu, 0, sizeof hu);
  hu.active = 1;
  markinuse(bodiesinuse.humans, h);
  hu.player = player;
  hu.account = -1;
  hu.corpsetimer = 3600;
  hu.stance = 1;
  hu.health = 100;
  hu.injury = 1;
  hu.innocencetimer = ((rand() & 3) + 3) * 3600;
  hu.food = 105;
  hu.object = -1;
  hu.lastobject = -1;
  hu.previnputbits = 960;

  for (int b = 0; b < numofbones; b++) {
    humanbone &bone = hu.bones[b];
    standingplace(bone.position, b, position, rotation);
    memcpy(bone.previousposition, bone.position, sizeof bone.position);
    memcpy(bone.rows, rotation, sizeof bone.rows);
    memcpy(bone.halfsize, skeleton[b].halfsize, sizeof bone.halfsize);
    bone.mass = skeleton[b].mass;
    for (int k = 0; k < 3; k++) {
      bone.invinertia[k] = skeleton[b].invinertia[k];
      bone.inertia[k] = 1 / skeleton[b].invinertia[k];
    }
    identitymatrix(bone.targetrotation);
    bone.solverweight = 1;
  }
  memcpy(hu.position, hu.bones[pelvisbone].position, sizeof hu.position);
  createhumanjoints(h);

  if (player < 0) {
    randomface(hu);
  } else if (humanhooks.copyplayerlook) {
    humanhooks.copyplayerlook(player, h);
  }
  eventhuman(h);
  return h;
}

void deletehuman(int h) {
  if (h < 0 || h >= maxhumans) return;
  human &hu = humans[h];
  if (hu.player >= 0 && humanhooks.unlinkplayer) humanhooks.unlinkplayer(hu.player, h);
  for (int l = numofslotlists - 1; l >= 0; l--) {
    slotlist &s = hu.slotlists[l];
    if (s.count > maxslotitems) s.count = maxslotitems;
    // Each call takes at least the last entry: the items lie where they are, free.
    while (s.count > 0) removeitemfromslot(s.items[s.count - 1], h, l);
  }
  // The bonds go at the end of the world step. Until then they must not be prepared or
  // solved: a bond of type 0 names particles, and these name none.
  auto retire = [](int b) {
    if (b < 0 || b >= numofbonds) return;
    bonds[b].type = bonddistance;
    bonds[b].life = 0;
    bonds[b].mask = 256;
  };
  for (int k = 0; k < hu.numofpins && k < maxhumanjoints; k++) retire(hu.pins[k].bond);
  for (int k = 0; k < hu.numofjoints && k < maxhumanjoints; k++) retire(hu.joints[k].bond);
  hu.active = 0;
  hu.insolver = 0;
  eventhuman(h);
}

}  // namespace qv
