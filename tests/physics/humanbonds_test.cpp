// The human and item bonds in the solver, the upright controller, and the sign
// conventions they share.
#include <cmath>
#include <cstring>

#include "frame/mathlib.h"
#include "physicstest.h"
#include "physics/solver.h"

using namespace qv;
using physicstest::physicsfixture;

namespace {

float uniform() { return float(qv::rand()) / float(randmax) * 2.0f - 1.0f; }

// The solver's working copies, made as the solve makes them.
void loadcopy(int) { copyin(); }

// A human standing at the origin, in the solver.
int newhuman() {
  float p[3] = {0, 1.125f, 0}, r[9];
  identitymatrix(r);
  int h = createhuman(p, r, -1);
  humans[h].insolver = 1;
  return h;
}

// spin from momentum through the rows and their inverse inertia.
void spinof(float *spin, const bodypartcopy &c) {
  for (int k = 0; k < 3; k++) spin[k] = 0;
  for (int r = 0; r < 3; r++) {
    float along = dotproduct(c.angularmomentum, c.rows[r]) * c.rows[r][3];
    vectormultiplyadd(spin, spin, c.rows[r], along);
  }
}

void solvecontact(int type, int b) {
  switch (type) {
    case bondbodylevel: solvebodylevel(b); break;
    case bondbodytriangle: solvebodytriangle(b); break;
    case bondbodyhuman: solvebodyhuman(b); break;
    default: solvebodydoor(b); break;
  }
}

}  // namespace

class humanbonds : public physicsfixture {};

// A point at offset r from a body's centre moves with r x w; the free-body step turns the
// rows by rotatematrixaroundaxis about w by |w|. Both must agree, or ragdolls explode.
TEST_F(humanbonds, arotationbuiltfromanangularvelocitymovesapointasthecrossproductsays) {
  qv::srand(3);
  for (int n = 0; n < 50; n++) {
    float rows[9];
    identitymatrix(rows);
    float axis[3] = {uniform(), uniform(), uniform() + 2};
    rotatematrixaroundaxis(rows, axis, uniform() * 3);
    float w[3] = {uniform() * 1e-3f, uniform() * 1e-3f, uniform() * 1e-3f};
    float local[3] = {uniform(), uniform(), uniform()};
    float before[3], after[3], moved[3], want[3];
    rotatevector(before, local, rows);
    float a = std::sqrt(dotproduct(w, w)), unit[3];
    vectorscale(unit, w, 1 / a);
    rotatematrixaroundaxis(rows, unit, a);
    rotatevector(after, local, rows);
    vectorsub(moved, after, before);
    crossproduct(want, w, before);  // before x w
    for (int k = 0; k < 3; k++) EXPECT_NEAR(moved[k], want[k], 2e-6f) << n;
  }
}

// An impulse along the normal at the contact point must never make that point approach
// the surface faster, whatever the arm, spin and inertia.
TEST_F(humanbonds, oneangularcontactsolveneverraisestheapproachspeed) {
  int h = newhuman();
  qv::srand(11);
  for (int n = 0; n < 200; n++) {
    humanbone &b = humans[h].bones[4];
    identitymatrix(b.rows);
    float axis[3] = {uniform(), uniform() + 2, uniform()};
    rotatematrixaroundaxis(b.rows, axis, uniform() * 3);
    for (int k = 0; k < 3; k++) {
      b.invinertia[k] = 2 + 40 * (uniform() + 1);
      b.velocity[k] = uniform() * 0.1f;
      b.angularmomentum[k] = uniform() * 0.01f;
    }
    loadcopy(h);
    bodypartcopy &c = humanbodycopies[h].parts[4];
    spinof(c.spin, c);
    numofbonds = 28;
    int k = appendbond();
    bond &d = bonds[k];
    d.type = bondbodylevel;
    d.owners[0] = h;
    d.owners[1] = 4;
    float n3[3] = {uniform(), 1, uniform()};
    normalize(d.normal, n3);
    for (int j = 0; j < 3; j++) d.arm[j] = uniform() * 0.2f;
    d.depth = (uniform() + 1) * 0.05f;
    d.stiffness = 0.0625f;
    d.strength = 0.125f;
    d.friction = 0;
    auto approach = [&] {
      float v[3];
      crossproduct(v, c.spin, d.arm);  // arm x spin
      vectoradd(v, v, c.velocity);
      return dotproduct(v, d.normal);
    };
    float before = approach();
    clearbonddeltas();
    solvebodylevel(k);
    applybonddeltas();
    EXPECT_GE(approach(), before - 1e-7f) << n;
  }
}

TEST_F(humanbonds, apointjointwhoseanchorsmeetandpartsmovealikechangesnothing) {
  int h = newhuman();
  for (humanbone &b : humans[h].bones) {
    b.velocity[0] = 0.1f;
    b.velocity[2] = -0.05f;
  }
  int b = humans[h].pins[0].bond;
  preparebodybody(b);
  loadcopy(h);
  clearbonddeltas();
  solvebodybody(b);
  const bodypartcopy &a = humanbodycopies[h].parts[0], &c = humanbodycopies[h].parts[1];
  for (int k = 0; k < 3; k++) {
    EXPECT_EQ(a.velocitydelta[k], 0);
    EXPECT_EQ(a.angulardelta[k], 0);
    EXPECT_EQ(c.velocitydelta[k], 0);
    EXPECT_EQ(c.angulardelta[k], 0);
  }
  // Pulled apart, the two parts are drawn together, the lighter one more.
  humans[h].bones[1].position[1] += 0.1f;
  preparebodybody(b);
  clearbonddeltas();
  solvebodybody(b);
  EXPECT_GT(a.velocitydelta[1], 0);
  EXPECT_LT(c.velocitydelta[1], 0);
  EXPECT_FLOAT_EQ(a.velocitydelta[1], -c.velocitydelta[1]) << "equal masses";
}

TEST_F(humanbonds, ahanditemjointstretchedbyoneunitcorrectsasif0125) {
  int h = newhuman();
  item &i = items[3];
  i.active = 1;
  identitymatrix(i.rows);
  i.mass = 1.5f;
  memcpy(i.position, humans[h].bones[8].position, sizeof i.position);
  i.position[0] += 1;
  int b = appendbond();
  bond &d = bonds[b];
  d.type = bonditempoint;
  d.owners[0] = h;
  d.owners[1] = 8;
  d.owners[2] = 3;
  d.stiffness = 0.25f;
  d.strength = 0.125f;
  preparebodyitem(b);
  EXPECT_FLOAT_EQ(bondscratches[b].error[0], -0.125f * 0.25f);
  EXPECT_EQ(bondscratches[b].error[1], 0);
  EXPECT_FLOAT_EQ(d.weights[0], 0.5f);
  EXPECT_FLOAT_EQ(d.weights[1], 0.5f);
  loadcopy(h);
  clearbonddeltas();
  solvebodyitem(b);
  EXPECT_GT(humanbodycopies[h].parts[8].velocitydelta[0], 0) << "the hand moves toward the item";
  EXPECT_LT(i.velocitydelta[0], 0) << "the item toward the hand";
}

// A limp joint corrects only beyond its free range, an eighth of the way, at half
// strength. The shin (child 10) bends freely over [0, 7 pi / 16] about the thigh's x.
TEST_F(humanbonds, alimpkneecorrectsonlyoutsideitsfreerange) {
  const struct {
    float bend;
    float correction;
  } cases[] = {{0.5f, 0}, {-0.2f, -0.2f * 0.125f}, {1.45f, (1.45f - 7 * float(pi) / 16) * 0.125f}};
  for (const auto &c : cases) {
    physicstest::clearworld();
    int h = newhuman();
    humans[h].health = 0;
    humanbone &thigh = humans[h].bones[9], &shin = humans[h].bones[10];
    // Find the turn about the thigh's x axis that reads as the wanted angle.
    const float x[3] = {1, 0, 0};
    float m[9], e[3];
    identitymatrix(shin.rows);
    rotatematrixaroundaxis(shin.rows, x, c.bend);
    for (int i = 0; i < 3; i++)
      for (int j = 0; j < 3; j++) m[3 * i + j] = dotproduct(thigh.rows + 3 * i, shin.rows + 3 * j);
    matrixtoeuler(e, m);
    if (std::fabs(e[1] - c.bend) > 1e-5f) {
      identitymatrix(shin.rows);
      rotatematrixaroundaxis(shin.rows, x, -c.bend);
    }
    shin.targetrotation[0] = 5;  // a dead body's targets are reset
    int b = shin.jointbond;
    preparebodyrotbody(b);
    const bondscratch &s = bondscratches[b];
    // e.x and e.z are 0; e.y is taken along the thigh's row 0 (x), times the stiffness.
    float want = std::fmax(-float(pi) / 4, std::fmin(float(pi) / 4, c.correction)) * 0.0625f;
    EXPECT_NEAR(s.error[0], want, 1e-6f) << c.bend;
    EXPECT_NEAR(s.error[1], 0, 1e-6f);
    EXPECT_NEAR(s.error[2], 0, 1e-6f);
    EXPECT_FLOAT_EQ(s.strength, 0.0625f) << "half strength";
    EXPECT_EQ(shin.targetrotation[0], 1);
  }
}

TEST_F(humanbonds, alivingarmfollowsitsposeerrornotitstarget) {
  int h = newhuman();
  humanbone &forearm = humans[h].bones[4];
  const float x[3] = {1, 0, 0};
  rotatematrixaroundaxis(forearm.targetrotation, x, 0.7f);
  forearm.poseerror[0] = 0.5f;
  forearm.poseerror[1] = -0.25f;
  preparebodyrotbody(forearm.jointbond);
  const bondscratch &s = bondscratches[forearm.jointbond];
  EXPECT_FLOAT_EQ(s.error[0], 0.5f * 0.125f);
  EXPECT_FLOAT_EQ(s.error[1], -0.25f * 0.125f);
  EXPECT_EQ(s.error[2], 0);
  // A leg joint follows its target: the same turn as the arm's target gives an error.
  humanbone &shin = humans[h].bones[10];
  rotatematrixaroundaxis(shin.targetrotation, x, 0.3f);
  preparebodyrotbody(shin.jointbond);
  float along = std::sqrt(dotproduct(bondscratches[shin.jointbond].error, bondscratches[shin.jointbond].error));
  EXPECT_NEAR(along, 0.3f * 0.0625f, 1e-5f);
}

TEST_F(humanbonds, theuprightcontrollerstraightensastandingpelvis) {
  const struct {
    float lean;
    int crouch;
    int corrects;
  } cases[] = {{0.3f, 0, 1}, {0.5f, 0, 0}, {0.5f, 1, 1}};  // cos 0.5 = 0.878: not upright
  for (const auto &c : cases) {
    physicstest::clearworld();
    int h = newhuman();
    human &hu = humans[h];
    hu.onground = 1;
    hu.inputbits = c.crouch ? 8 : 0;
    const float z[3] = {0, 0, 1};
    rotatematrixaroundaxis(hu.bones[0].rows, z, c.lean);
    loadcopy(h);
    bodypartcopy &pelvis = humanbodycopies[h].parts[0];
    bondhuman();
    float spin[3];
    spinof(spin, pelvis);
    if (!c.corrects) {
      EXPECT_EQ(dotproduct(pelvis.angularmomentum, pelvis.angularmomentum), 0) << c.lean;
      continue;
    }
    // The tip of the up axis moves with u x w: toward the vertical.
    const float *u = pelvis.rows[1];
    float tip[3];
    crossproduct(tip, spin, u);
    EXPECT_GT(tip[1], 0) << c.lean;
    EXPECT_LT(tip[0] * u[0], 0) << c.lean << " back toward x = 0";
    for (int p = 1; p < numofbones; p++)
      EXPECT_EQ(humanbodycopies[h].parts[p].angularmomentum[0], 0) << "pelvis only";
  }
}

// A contact whose correction points into the surface changes nothing: here each contact
// is met by a part already leaving the surface fast.
TEST_F(humanbonds, acontactthatwouldpullintothesurfacechangesnothing) {
  int h = newhuman();
  int other = createhuman(humans[h].bones[0].position, humans[h].bones[0].rows, -1);
  humans[other].insolver = 1;
  humans[h].bones[1].velocity[1] = 1;
  float p[3] = {0, 0, 0};
  int q = createparticle(0, p, nullptr, 10, -1);
  createparticle(0, p, nullptr, 10, -1);
  createparticle(0, p, nullptr, 10, -1);
  items[2].mass = 5;
  identitymatrix(items[2].rows);
  const int types[] = {bondbodylevel, bondbodytriangle, bondbodyhuman, bondbodydoor};
  for (int type : types) {
    SCOPED_TRACE(type);
    numofbonds = 56;
    int b = appendbond();
    bond &d = bonds[b];
    d.type = type;
    d.owners[0] = h;
    d.owners[1] = 1;
    d.owners[2] = type == bondbodyhuman ? other : 2;
    d.owners[3] = 1;
    for (int k = 0; k < 3; k++) d.particles[1 + k] = q + k;
    d.weights[0] = d.weights[1] = d.weights[2] = 1.0f / 3;
    d.normal[1] = 1;
    d.depth = 0.1f;
    d.stiffness = 0.0625f;
    d.strength = 0.25f;
    d.friction = 0.5f;
    loadcopy(h);
    loadcopy(other);
    for (int k = 0; k < numofparticles; k++) memset(&particleworks[k], 0, sizeof particleworks[k]);
    clearbonddeltas();
    solvecontact(type, b);
    const bodypartcopy &c = humanbodycopies[h].parts[1];
    for (int k = 0; k < 3; k++) {
      EXPECT_EQ(c.velocitydelta[k], 0);
      EXPECT_EQ(c.angulardelta[k], 0);
      EXPECT_EQ(humanbodycopies[other].parts[1].velocitydelta[k], 0);
      EXPECT_EQ(particleworks[q].delta[k], 0);
      EXPECT_EQ(items[2].velocitydelta[k], 0);
    }
    // Resting instead, the same contact pushes the part out.
    humans[h].bones[1].velocity[1] = 0;
    loadcopy(h);
    clearbonddeltas();
    solvecontact(type, b);
    EXPECT_GT(humanbodycopies[h].parts[1].velocitydelta[1], 0);
    humans[h].bones[1].velocity[1] = 1;
  }
}
