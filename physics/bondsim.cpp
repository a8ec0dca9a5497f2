// The bond solver: preparation, working copies, 32 iterations that each accumulate the
// changes of every due bond from the velocities at the iteration's start and apply them
// together at its end, the write-back, and the drop of the step's contacts.
#include <smmintrin.h>

#include <initializer_list>

#include "frame/debugrecords.h"
#include "frame/logs.h"
#include "frame/platform.h"
#include "physics/solver.h"

namespace qv {

bondscratch bondscratches[maxbonds];
particlework particleworks[maxparticles];
humanbodycopy humanbodycopies[maxsolverhumans];
int solveriteration = 0;
solverlistrecord solverlists;

static_assert(maxsolverhumans == maxhumans, "one body copy per human");
static_assert(numofsolverparts == numofbones, "one working part per bone");

static inline void starttimer(int slot) {
  if (slot >= 0 && slot < numprofiletimers) readtimestamp(&profiletimers[slot].start);
}

static void nametimers() {
  nametimer(bondsimtimer, "bondsim");
  nametimer(bondtesttimer, "bondtest");
  nametimer(bondsetuptimer, "bondsetup");
  nametimer(bondsetupcopytimer, "bondsetupcopy");
  nametimer(bondsetuphumantimer, "bondsetuphuman");
  nametimer(bondloopcopytimer, "bondloopcopy");
  nametimer(bondhumantimer, "bondhuman");
  nametimer(bondwheelsimtimer, "bondwheelsim");
  nametimer(bondenginesimtimer, "bondenginesim");
  nametimer(bondpartparttimer, "bondpartpart");
  nametimer(bondbodybodytimer, "bondbodybody");
  nametimer(bondbodyrotbodytimer, "bondbodyrotbody");
  nametimer(bondwheelcolleveltimer, "bondwheelcollevel");
  nametimer(bondbodyitemtimer, "bondbodyitem");
  nametimer(bondbodyleveltimer, "bondbodylevel");
}

// ---------------------------------------------------------------------------
// Items and rigid wheel bodies are solved in place; both the plain and the vector clear
// and apply share these sections.

static void spinfrommomentum(float *spin, const float *momentum, const float *rows, int stride,
                             const float *invinertia, int istride);

// Items the item step put into the solver (insolver): their gathered changes.
static void clearitemdeltas() {
  for (int n = 0; n < solverlists.numofitems; n++) {
    item &i = items[solverlists.items[n]];
    for (int k = 0; k < 3; k++) i.velocitydelta[k] = i.angulardelta[k] = 0;
  }
}
static void applyitemdeltas() {
  for (int n = 0; n < solverlists.numofitems; n++) {
    item &i = items[solverlists.items[n]];
    for (int k = 0; k < 3; k++) {
      i.velocity[k] += i.velocitydelta[k];
      i.angularmomentum[k] += i.angulardelta[k];
    }
    spinfrommomentum(i.angularvelocity, i.angularmomentum, i.rows, 3, i.invinertia, 1);
  }
}

// spin = sum over the rows r_k of r_k (momentum . r_k) times the inverse inertia about
// r_k. Row k starts at rows + k * stride; its inverse inertia is invinertia[k * istride].
static void spinfrommomentum(float *spin, const float *momentum, const float *rows, int stride,
                             const float *invinertia, int istride) {
  float s[3];
  for (int k = 0; k < 3; k++) {
    const float *r = rows + k * stride;
    s[k] = (momentum[0] * r[0] + momentum[1] * r[1] + momentum[2] * r[2]) * invinertia[k * istride];
  }
  for (int c = 0; c < 3; c++)
    spin[c] = rows[c] * s[0] + rows[stride + c] * s[1] + rows[2 * stride + c] * s[2];
}

// Every rigid wheel body of every listed object.
template <typename bodystep>
static void forwheelbodies(bodystep step) {
  for (int n = 0; n < solverlists.numofobjects; n++) {
    object &o = objects[solverlists.objects[n]];
    for (int j = 0; j < o.numofbodyparts && j < maxobjectbodyparts; j++) step(o.bodyparts[j]);
  }
}

// Every body part in the solve: the parts in partmask of every listed human copy.
template <typename partstep>
static void forsolverparts(partstep step) {
  for (int n = 0; n < solverlists.numofhumans; n++) {
    humanbodycopy &h = humanbodycopies[solverlists.humans[n]];
    for (int p = 0; p < numofsolverparts; p++)
      if (h.partmask >> p & 1) step(h.parts[p]);
  }
}

static void clearbodypartdeltas() {
  forwheelbodies([](objectbodypart &w) {
    for (int k = 0; k < 3; k++) {
      w.velocitydelta[k] = 0;
      w.angulardelta[k] = 0;
    }
  });
}

static void applybodypartdeltas() {
  forwheelbodies([](objectbodypart &w) {
    for (int k = 0; k < 3; k++) {
      w.velocity[k] += w.velocitydelta[k];
      w.angularmomentum[k] += w.angulardelta[k];
    }
    spinfrommomentum(w.angularvelocity, w.angularmomentum, w.rows, 3, w.inverseinertia, 1);
  });
}

// ---------------------------------------------------------------------------
// Plain clear and apply.

void clearbonddeltas() {
  for (int i = 0; i < numofparticles; i++) {
    float *d = particleworks[i].delta;
    d[0] = d[1] = d[2] = d[3] = 0;
  }
  clearitemdeltas();
  clearbodypartdeltas();
  forsolverparts([](bodypartcopy &c) {
    for (int k = 0; k < 4; k++) {
      c.velocitydelta[k] = 0;
      c.angulardelta[k] = 0;
    }
  });
}

void applybonddeltas() {
  for (int i = 0; i < numofparticles; i++) {
    particlework &w = particleworks[i];
    for (int k = 0; k < 4; k++) w.velocity[k] += w.delta[k];
  }
  forsolverparts([](bodypartcopy &c) {
    for (int k = 0; k < 4; k++) {
      c.velocity[k] += c.velocitydelta[k];
      c.angularmomentum[k] += c.angulardelta[k];
    }
    // Each row's fourth float is the inverse inertia about it.
    spinfrommomentum(c.spin, c.angularmomentum, c.rows[0], 4, &c.rows[0][3], 4);
  });
  applyitemdeltas();
  applybodypartdeltas();
}

// ---------------------------------------------------------------------------
// The SSE4.1 twins: the same results in the same order, moving particle and part entries
// as aligned four-float quantities and taking the spin's dot products with dpps.

__attribute__((target("sse4.1"))) void clearbonddeltassse() {
  const __m128 zero = _mm_setzero_ps();
  for (int i = 0; i < numofparticles; i++) _mm_store_ps(particleworks[i].delta, zero);
  clearitemdeltas();
  clearbodypartdeltas();
  forsolverparts([zero](bodypartcopy &c) __attribute__((target("sse4.1"))) {
    _mm_store_ps(c.velocitydelta, zero);
    _mm_store_ps(c.angulardelta, zero);
  });
}

__attribute__((target("sse4.1"))) void applybonddeltassse() {
  for (int i = 0; i < numofparticles; i++) {
    particlework &w = particleworks[i];
    _mm_store_ps(w.velocity, _mm_add_ps(_mm_load_ps(w.velocity), _mm_load_ps(w.delta)));
  }
  forsolverparts([](bodypartcopy &c) __attribute__((target("sse4.1"))) {
    _mm_store_ps(c.velocity, _mm_add_ps(_mm_load_ps(c.velocity), _mm_load_ps(c.velocitydelta)));
    __m128 momentum = _mm_add_ps(_mm_load_ps(c.angularmomentum), _mm_load_ps(c.angulardelta));
    _mm_store_ps(c.angularmomentum, momentum);
    __m128 spin = _mm_setzero_ps();
    for (int k = 0; k < 3; k++) {
      __m128 row = _mm_load_ps(c.rows[k]);
      // Lanes 0-2 of the product summed into every lane; lane 3 holds the inertia.
      __m128 along = _mm_mul_ps(_mm_dp_ps(momentum, row, 0x7f), _mm_set1_ps(c.rows[k][3]));
      __m128 part = _mm_mul_ps(row, along);
      spin = k == 0 ? part : _mm_add_ps(spin, part);
    }
    _mm_store_ps(c.spin, spin);
  });
  applyitemdeltas();
  applybodypartdeltas();
}

// ---------------------------------------------------------------------------

void copyin() {
  solverlistrecord &lists = solverlists;
  // A copy is active only while listed: the last step's list is cleared first, so a human
  // this step does not visit keeps no active copy.
  for (int n = 0; n < lists.numofhumans; n++) humanbodycopies[lists.humans[n]].active = 0;
  lists.numofhumans = 0;
  visitinuse(bodiesinuse.humans, maxsolverhumans, [&](int i) {
    humanbodycopy &c = humanbodycopies[i];
    const human &h = humans[i];
    c.active = h.active && h.insolver;
    if (!c.active) return;
    lists.humans[lists.numofhumans++] = i;
    c.partmask = 0;
    for (int p = 0; p < numofsolverparts; p++) {
      const humanbone &b = h.bones[p];
      bodypartcopy &w = c.parts[p];
      if (b.solverweight > 0) c.partmask |= 1 << p;
      for (int k = 0; k < 3; k++) {
        w.velocity[k] = b.velocity[k];
        w.angularmomentum[k] = b.angularmomentum[k];
        w.spin[k] = b.angularvelocity[k];
        for (int r = 0; r < 3; r++) w.rows[r][k] = b.rows[3 * r + k];
      }
      w.velocity[3] = w.angularmomentum[3] = w.spin[3] = 0;
      for (int r = 0; r < 3; r++) w.rows[r][3] = b.invinertia[r];
    }
  });
  for (int i = 0; i < numofparticles; i++) {
    particlework &w = particleworks[i];
    for (int k = 0; k < 3; k++) w.velocity[k] = particles[i].velocity[k];
    w.velocity[3] = 0;
  }
  for (int b = 0; b < numofbonds; b++) {
    bondscratches[b].mask = bonds[b].mask;
    bondscratches[b].type = bonds[b].type;
  }
  lists.numofitems = 0;
  visitinuse(bodiesinuse.items, maxitems, [&](int i) {
    if (items[i].active && items[i].insolver) lists.items[lists.numofitems++] = i;
  });
  lists.numofobjects = 0;
  visitinuse(bodiesinuse.objects, maxobjects, [&](int o) {
    if (objects[o].active) lists.objects[lists.numofobjects++] = o;
  });
}

static void writeback() {
  for (int i = 0; i < numofparticles; i++)
    for (int k = 0; k < 3; k++) particles[i].velocity[k] = particleworks[i].velocity[k];
  for (int n = 0; n < solverlists.numofhumans; n++) {
    int i = solverlists.humans[n];
    const humanbodycopy &c = humanbodycopies[i];
    human &h = humans[i];
    for (int p = 0; p < numofsolverparts; p++) {
      humanbone &b = h.bones[p];
      const bodypartcopy &w = c.parts[p];
      for (int k = 0; k < 3; k++) {
        b.velocity[k] = w.velocity[k];
        b.angularmomentum[k] = w.angularmomentum[k];
        b.angularvelocity[k] = w.spin[k];
      }
    }
  }
}

static void prepare() {
  for (int b = 0; b < numofbonds; b++) {
    if (bonds[b].mask > 255) continue;
    switch (bonds[b].type) {
      case bonddistance:
        preparepartpart(b);
        break;
      case bondpointjoint:
        preparebodybody(b);
        break;
      case bondangularjoint:
        starttimer(bondsetuphumantimer);
        preparebodyrotbody(b);
        stoptimer(bondsetuphumantimer);
        break;
      case bonditempoint:
        preparebodyitem(b);
        break;
      default:
        break;
    }
  }
}

// The solve of each bond type and the profiling slot it is timed in one by one (-1: not
// timed on its own); types 2, 6 and 12 are never made and have none.
struct bondsolver {
  void (*solve)(int);
  int timer;
};
static const bondsolver bondsolvers[] = {
    {solvepartpart, bondpartparttimer},         // 0
    {solveparticlelevel, -1},                   // 1
    {nullptr, -1},                              // 2
    {solveparticletriangle, -1},                // 3
    {solvebodytriangle, -1},                    // 4
    {solvewheellevel, bondwheelcolleveltimer},  // 5
    {nullptr, -1},                              // 6
    {solvebodylevel, bondbodyleveltimer},       // 7
    {solvebodybody, bondbodybodytimer},         // 8
    {solvebodyrotbody, bondbodyrotbodytimer},   // 9
    {solvebodyitem, bondbodyitemtimer},         // 10
    {solvebodyitemrot, -1},                     // 11
    {nullptr, -1},                              // 12
    {solvebodyhuman, -1},                       // 13
    {solvebodydoor, -1},                        // 14
    {solvewheelbody, -1},                       // 15
};
constexpr int numofbondsolvers = int(sizeof bondsolvers / sizeof bondsolvers[0]);

// The innermost solves are timed one by one only with the debug switch on, where the
// debug screens show the timers; a release step would spend more on the clock than on
// the solves.
static inline int bondtimer(int type) {
  return QUORVANE_DEBUG ? bondsolvers[type].timer : -1;
}

static void solvebond(int b, int type) {
  if (type < 0 || type >= numofbondsolvers || !bondsolvers[type].solve) return;
  int timer = bondtimer(type);
  if (timer >= 0) starttimer(timer);
  bondsolvers[type].solve(b);
  if (timer >= 0) stoptimer(timer);
}

// The bonds due in iteration i, in table order.
static void solvedue(int i) {
  for (int b = 0; b < numofbonds; b++) {
    int m = bondscratches[b].mask;
    if ((i & m) == m) solvebond(b, bondscratches[b].type);
  }
}

// The distance bond with four-float vectors: the same products and sums as solvepartpart,
// the dot product taken with dpps over lanes 0-2 ((x + y) + z, as the plain sum).
__attribute__((target("sse4.1"))) static inline void solvepartpartsse(const bondscratch &s) {
  particlework &a = particleworks[s.index[0]];
  particlework &c = particleworks[s.index[1]];
  // error[3] is followed by lengtherror: one unaligned load, the fourth lane cleared.
  __m128 error = _mm_blend_ps(_mm_loadu_ps(s.error), _mm_setzero_ps(), 8);
  __m128 rel = _mm_sub_ps(_mm_load_ps(c.velocity), _mm_load_ps(a.velocity));
  float along = _mm_cvtss_f32(_mm_dp_ps(rel, error, 0x71));
  __m128 push = _mm_mul_ps(error, _mm_set1_ps(s.lengtherror + along * s.strength));
  _mm_store_ps(a.delta, _mm_add_ps(_mm_load_ps(a.delta), _mm_mul_ps(push, _mm_set1_ps(s.weighta))));
  _mm_store_ps(c.delta, _mm_sub_ps(_mm_load_ps(c.delta), _mm_mul_ps(push, _mm_set1_ps(s.weightb))));
}

// The vector twin of solvedue: distance bonds, most of every step, solved in place with
// vectors, the other types through their table entries.
__attribute__((target("sse4.1"))) static void solveduesse(int i) {
  int distancetimer = bondtimer(bonddistance);
  for (int b = 0; b < numofbonds; b++) {
    const bondscratch &s = bondscratches[b];
    int m = s.mask;
    if ((i & m) != m) continue;
    if (s.type != bonddistance) {
      solvebond(b, s.type);
    } else if (distancetimer < 0) {
      solvepartpartsse(s);
    } else {
      starttimer(distancetimer);
      solvepartpartsse(s);
      stoptimer(distancetimer);
    }
  }
}

void bondsim() {
  nametimers();
  starttimer(bondsimtimer);
  starttimer(bondsetuptimer);
  prepare();
  stoptimer(bondsetuptimer);

  starttimer(bondsetupcopytimer);
  copyin();
  stoptimer(bondsetupcopytimer);

  // The stages of an iteration follow one another: one clock reading at each boundary
  // ends one stage and starts the next.
  uint64_t at = getnanoseconds();
  auto lap = [&at](int slot) {
    const uint64_t now = getnanoseconds();
    profiletimers[slot].sum += now - at;
    at = now;
  };
  for (int i = 0; i < solveriterations; i++) {
    solveriteration = i;
    if (hassse41)
      clearbonddeltassse();
    else
      clearbonddeltas();
    lap(bondloopcopytimer);

    bondhuman();
    lap(bondhumantimer);

    bondwheelsim();
    lap(bondwheelsimtimer);

    if (hassse41)
      solveduesse(i);
    else
      solvedue(i);
    at = getnanoseconds();  // the bond solve itself is not timed

    if (physicshooks.bondenginesim) physicshooks.bondenginesim();
    lap(bondenginesimtimer);

    if (hassse41)
      applybonddeltassse();
    else
      applybonddeltas();
    lap(bondloopcopytimer);
  }
  for (int slot : {bondloopcopytimer, bondhumantimer, bondwheelsimtimer, bondenginesimtimer})
    publishtimer(slot);

  starttimer(bondsetupcopytimer);
  writeback();
  stoptimer(bondsetupcopytimer);

  stoptimer(bondsimtimer);
  dynabonds = numofbonds;
  debugvalue("dynabonds", dynabonds);
  numofbonds = numofpermanentbonds;
}

}  // namespace qv
