// The train: a carriage on two bogies that run on the railway's contact bonds. The
// carriage drives itself along its axis, slows into the station it heads for, stands
// there with its door open, then heads for the other one; reaching a siding's first
// segment turns it round.
#include <cmath>

#include "frame/eventwriters.h"
#include "physics/physics.h"
#include "vehicles/vehiclelocal.h"
#include "world/city.h"
#include "world/railway.h"

namespace qv {

int trainnear = 0;

constexpr int crossingintersection = 4;
constexpr int standticks = 1200;

// A bogie under the carriage at offset along the carriage's z axis, bonded by its pivot to
// the carriage's points of that half.
static int addbogie(int carriage, float offset, const int (&points)[8]) {
  const object &c = objects[carriage];
  float p[3];
  vectormultiplyadd(p, c.position, c.rows + 6, offset);
  vectormultiplyadd(p, p, c.rows + 3, 0.5f);
  int b = createobject(trainbogie, p, nullptr, c.rows, 0);
  if (b < 0) return -1;
  objects[b].links[0] = carriage;
  for (int i : points)
    for (int j = 4; j <= 5; j++) createbond(0, c.particles[i], objects[b].particles[j], -1);
  return b;
}

int spawntrain(int line, const float *position, const float *rows) {
  if (line != 0) return -1;
  // The whole train or nothing: a carriage, two bogies and the 32 pivot bonds.
  const objecttype &ct = objecttypes[traincarriage], &bt = objecttypes[trainbogie];
  int free = 0;
  for (const object &o : objects) free += !o.active;
  if (free < 3 || numofparticles + ct.numofpoints + 2 * bt.numofpoints > maxparticles ||
      numofbonds + ct.numofbonds + 2 * bt.numofbonds + 32 > maxbonds)
    return -1;
  int c = createobject(traincarriage, position, nullptr, rows, 0);
  if (c < 0) return -1;
  static const int fronthalf[8] = {0, 1, 2, 3, 6, 7, 8, 9}, rearhalf[8] = {2, 3, 4, 5, 8, 9, 10, 11};
  int f = addbogie(c, -5.5f, fronthalf);
  int r = addbogie(c, 5.5f, rearhalf);
  objects[c].links[0] = f;
  objects[c].links[1] = r;
  return c;
}

void updatetrain(int i) {
  if (i < 0 || i >= maxobjects || !objects[i].active) return;
  object &ob = objects[i];
  const float *R2 = ob.rows + 6;
  float v = -dotproduct(ob.velocity, R2);
  if (numofintersections > crossingintersection) {
    float d[3];
    vectorsub(d, intersections[crossingintersection].position, ob.position);
    d[1] = 0;
    if (dotproduct(d, ob.velocity) > 0 && std::sqrt(dotproduct(d, d)) < 160) trainnear = 1;
  }
  if (ob.direction == 1 && ob.segment == railwaysidings[0])
    ob.direction = 0;
  else if (ob.direction == 0 && ob.segment == railwaysidings[1])
    ob.direction = 1;
  for (int k = 0; k < 2; k++) {
    int b = ob.links[k];
    if (b >= 0 && b < maxobjects && objects[b].active) objects[b].direction = ob.direction;
  }
  ob.rpm = int(std::trunc(std::fabs(dotproduct(ob.velocity, R2)) * 120 * 60));
  float s = 0.4f;
  int target = ob.targetnode & 1;
  const tracknode &node = tracknodes[target];
  if (distance(ob.position, node.position) < 256 && ob.direction == node.tag) {
    float off[3];
    vectorsub(off, ob.position, node.position);
    float a = dotproduct(off, R2);
    if (a < 16) a = 0;
    if (ob.direction == 1) a = -a;
    s = a / 256 * 0.4f;
    if (std::fabs(v) < 1.0f / 60) {
      if (++ob.standtimer >= standticks) {
        ob.targetnode = 1 - target;
        ob.standtimer = 0;
      }
    } else {
      ob.standtimer = 0;
    }
  }
  if (ob.direction == 1) s = -s;
  int door = objecttypes[ob.type].doorface;
  if (door >= 0 && door < ob.numoffaces) {
    objectface &f = ob.faces[door];
    if (ob.standtimer == 0 && f.facehealth < 8) {
      f.facehealth = 8;
      eventupdateobject(i, 5, door, ob.position, ob.velocity);
    } else if (ob.standtimer >= 1 && f.facehealth > 0) {
      f.facehealth = 0;
      eventupdateobject(i, 4, door, ob.position, ob.velocity);
    }
  }
  float g = (s - v) * 8;
  if (g > 1.25f) g = 1.25f;
  if (g < -1.25f) g = -1.25f;
  for (int k = 0; k < ob.numofparticles; k++) {
    particle &p = particles[ob.particles[k]];
    vectormultiplyadd(p.velocity, p.velocity, R2, -g * 8 / 3600);
  }
}

}  // namespace qv
