// The train's wheel contacts with the railway: one-step bonds against the segments' beds
// and side walls, from the railway's ray casts.
#include "frame/mathlib.h"
#include "physics/physics.h"
#include "world/railway.h"

namespace qv {

// A one-step contact of a wheel particle against the railway.
static void addcontact(int p, float stiffness, float strength) {
  float d[3];
  vectorsub(d, railwaycontact.point, particles[p].position);
  appendlevelcontact(p, dotproduct(railwaycontact.normal, d), railwaycontact.normal, stiffness, strength, 0);
}

int railwaycontacts(int o, int branch) {
  if (o < 0 || o >= maxobjects) return -1;
  const object &ob = objects[o];
  int wheels = ob.numofparticles < 4 ? ob.numofparticles : 4;
  int current = -1;
  for (int s = 0; s < numofrailwaysegments; s++) {
    const railwaysegment &g = railwaysegments[s];
    if (g.boxmin[0] > ob.boundsmax[0] || g.boxmin[2] > ob.boundsmax[2] || g.boxmax[0] < ob.boundsmin[0] ||
        g.boxmax[2] < ob.boundsmin[2])
      continue;
    if ((g.flags & railwayskipbranch1) && branch == 1) continue;
    if ((g.flags & railwayskipbranch0) && branch == 0) continue;
    for (int k = 0; k < wheels; k++) {
      int p = ob.particles[k];
      if (p < 0 || p >= numofparticles) continue;
      if (raycastrailwaysegment(ob.position, particles[p].position, s)) {
        addcontact(p, 0.015625f, 0.25f);
        current = s;
      }
      if (raycastrailwaysides(ob.position, particles[p].position, s)) addcontact(p, 0.00390625f, 0.125f);
    }
  }
  return current;
}

}  // namespace qv
