// The particle and bond tables: creation, removal with the repair of every index that
// names a moved record, ageing, and the free flight of particles.
#include <cmath>
#include <cstring>

#include "frame/mathlib.h"
#include "physics/physics.h"

namespace qv {

particle particles[maxparticles];
bond bonds[maxbonds];
int numofparticles = 0;
int numofbonds = 0;
// Set elsewhere at the start of the world step, as the header states.
int numofpermanentbonds = 0;
int dynabonds = 0;

// Appends at the end of the used range. The zeroed record starts with no links and no impact
// velocity, and only the particle's own objectlinks is written here.
int createparticle(int owner, const float *position, const float *velocity, float mass,
                   int object) {
  if (numofparticles >= maxparticles) return -1;
  int p = numofparticles;
  particle &q = particles[p];
  memset(&q, 0, sizeof q);
  q.owner = owner;
  q.life = permanentlife;
  for (int k = 0; k < 3; k++) {
    q.position[k] = position[k];
    q.oldposition[k] = position[k];
    q.velocity[k] = velocity ? velocity[k] : 0.0f;
  }
  q.mass = mass;
  q.gravity = particlegravity;
  if (object != -1) q.objectlinks[q.numofobjectlinks++] = object;
  numofparticles++;
  return p;
}

int appendbond() {
  if (numofbonds >= maxbonds) return -1;
  int b = numofbonds;
  bond &d = bonds[b];
  memset(&d, 0, sizeof d);
  // Every particle slot starts as -1 and both ref counts as zero, so removing an unfilled contact
  // touches no list.
  for (int &p : d.particles) p = -1;
  numofbonds++;
  return b;
}

// Scans only the bonds listed by p, in either particle order; one-step contacts are never listed,
// so they never count as an existing join.
static int joinsalready(int p, int a, int b) {
  const particle &q = particles[p];
  for (int k = 0; k < q.numofbondlinks; k++) {
    const bond &d = bonds[q.bondlinks[k]];
    if ((d.particles[0] == a && d.particles[1] == b) || (d.particles[0] == b && d.particles[1] == a))
      return 1;
  }
  return 0;
}

int createbond(int subkind, int a, int b, int object) {
  if (numofbonds >= maxbonds) return -1;
  if (a == b) return -1;
  // Every check runs before appending, so a refusal leaves all tables unchanged. This includes a
  // repeated pair and a particle list at its cap of 31.
  if (a < 0 || a >= numofparticles || b < 0 || b >= numofparticles) return -1;
  if (particles[a].numofbondlinks >= maxparticlebondlinks) return -1;
  if (particles[b].numofbondlinks >= maxparticlebondlinks) return -1;
  if (object != -1) {
    if (object < 0 || object >= maxobjects) return -1;
    if (objects[object].numofbonds >= maxobjectbonds) return -1;
  }
  if (joinsalready(a, a, b) || joinsalready(b, a, b)) return -1;

  int n = appendbond();
  if (n < 0) return -1;
  bond &d = bonds[n];
  d.type = bonddistance;
  d.subkind = subkind;
  d.life = permanentlife;
  d.numofparticlerefs = 2;
  d.particles[0] = a;
  d.particles[1] = b;
  // Subkind 1 solves in every iteration (mask 0); others solve only when (i & 3) == 3, so one
  // iteration in four.
  d.mask = subkind == 1 ? 0 : 3;
  // The rest length is the present distance, so a new bond starts with no stretch.
  d.depth = distance(particles[a].position, particles[b].position);
  d.stiffness = 0.25f;
  d.strength = 0.25f;
  particles[a].bondlinks[particles[a].numofbondlinks++] = n;
  particles[b].bondlinks[particles[b].numofbondlinks++] = n;
  if (object != -1) {
    d.owners[0] = object;
    d.numofowners = 1;
    qv::object &o = objects[object];
    o.bonds[o.numofbonds++] = n;
  }
  return n;
}

// Drops every occurrence of value from a list, filling each hole with the last entry.
static void unlink(int *list, int *count, int value) {
  // k does not advance after a swap, so the moved entry is tested too. For example, removing 5
  // from [5, 7, 5] leaves [7].
  for (int k = 0; k < *count;) {
    if (list[k] == value)
      list[k] = list[--*count];
    else
      k++;
  }
}

static void relink(int *list, int count, int from, int to) {
  for (int k = 0; k < count; k++)
    if (list[k] == from) list[k] = to;
}

// These guard stale indices and -1 before any list is touched.
static int validparticle(int p) { return p >= 0 && p < numofparticles; }
static int validobject(int o) { return o >= 0 && o < maxobjects; }
static int validhuman(int h) { return h >= 0 && h < maxhumans; }

// Unlinks b from its particles and owners first, then moves the last bond into slot b and renames
// last to b everywhere it is named. The unlinking must come first because the copy overwrites d.
void removebond(int b) {
  if (b < 0 || b >= numofbonds) return;
  bond &d = bonds[b];
  // The caps of 4 and 8 keep a corrupt count within the particles and owners arrays.
  for (int k = 0; k < d.numofparticlerefs && k < 4; k++) {
    int p = d.particles[k];
    if (validparticle(p)) unlink(particles[p].bondlinks, &particles[p].numofbondlinks, b);
  }
  for (int k = 0; k < d.numofowners && k < 8; k++) {
    int o = d.owners[k];
    if (validobject(o)) unlink(objects[o].bonds, &objects[o].numofbonds, b);
  }

  int last = --numofbonds;
  if (b == last) return;
  d = bonds[last];
  for (int k = 0; k < d.numofparticlerefs && k < 4; k++) {
    int p = d.particles[k];
    if (validparticle(p)) relink(particles[p].bondlinks, particles[p].numofbondlinks, last, b);
  }
  for (int k = 0; k < d.numofowners && k < 8; k++) {
    int o = d.owners[k];
    if (validobject(o)) relink(objects[o].bonds, objects[o].numofbonds, last, b);
  }
  // Human joint bonds are also named by the human's pin and joint records; owners[0] is the human,
  // and owners[2] is the part for an angular joint.
  if (d.type == bondpointjoint && validhuman(d.owners[0])) {
    human &h = humans[d.owners[0]];
    for (int k = 0; k < h.numofpins && k < maxhumanjoints; k++)
      if (h.pins[k].bond == last) h.pins[k].bond = b;
  } else if (d.type == bondangularjoint && validhuman(d.owners[0])) {
    human &h = humans[d.owners[0]];
    int part = d.owners[2];
    if (part >= 0 && part < numofbones && h.bones[part].jointbond == last) h.bones[part].jointbond = b;
    for (int k = 0; k < h.numofjoints && k < maxhumanjoints; k++)
      if (h.joints[k].bond == last) h.joints[k].bond = b;
  }
}

void removeparticle(int p) {
  if (p < 0 || p >= numofparticles) return;
  // Each removal takes the bond out of p's own list, so the list empties from its end.
  while (particles[p].numofbondlinks > 0) {
    int before = particles[p].numofbondlinks;
    removebond(particles[p].bondlinks[before - 1]);
    // If removebond left the count unchanged, the entry is dropped by hand so the loop always
    // ends.
    if (particles[p].numofbondlinks >= before) particles[p].numofbondlinks = before - 1;
  }

  int last = --numofparticles;
  if (p == last) return;
  particle &q = particles[p];
  q = particles[last];
  // Each bond listed by the moved particle has its reference to the old last index renamed to p.
  for (int k = 0; k < q.numofbondlinks; k++) {
    bond &d = bonds[q.bondlinks[k]];
    for (int r = 0; r < d.numofparticlerefs && r < 4; r++)
      if (d.particles[r] == last) d.particles[r] = p;
  }
  for (int k = 0; k < q.numofobjectlinks; k++) {
    int o = q.objectlinks[k];
    if (validobject(o)) relink(objects[o].particles, objects[o].numofparticles, last, p);
  }
}

// Counts down every life below the permanent one and removes a record whose life runs
// out; the last record then fills its place, so the walk stays at the same index.
template <typename record>
static void agetable(record *table, const int *count, void (*remove)(int)) {
  // The count is re-read on every pass because remove shrinks it.
  for (int i = 0; i < *count;) {
    record &r = table[i];
    // A permanent life never counts down, and a life of 1 reaches 0 and is removed at the first
    // ageing.
    if (r.life < permanentlife) r.life--;
    if (r.life > 0)
      i++;
    else
      remove(i);
  }
}

void ageparticles() { agetable(particles, &numofparticles, removeparticle); }

void agebonds() { agetable(bonds, &numofbonds, removebond); }

// Moves each particle by its current velocity before gravity is subtracted, so gravity shows up in
// position only from the next step. A particle at rest keeps its position and ends with y velocity
// −0.0027222224.
void integrateparticles() {
  for (int i = 0; i < numofparticles; i++) {
    particle &q = particles[i];
    for (int k = 0; k < 3; k++) {
      q.oldposition[k] = q.position[k];
      q.position[k] += q.velocity[k];
      q.oldvelocity[k] = q.velocity[k];
    }
    q.velocity[1] -= q.gravity;
  }
}

}  // namespace qv
