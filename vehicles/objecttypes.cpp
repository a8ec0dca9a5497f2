// The object-type table: the adders the catalogue builds its types with, the closing
// step of a type, and the weights that let a few points stand for a body's frame.
#include <cmath>
#include <cstdio>
#include <cstring>

#include "frame/logs.h"
#include "frame/mathlib.h"
#include "vehicles/vehicles.h"

namespace qv {

// The table every adder writes into; createobjecttypes zeroes it before the catalogue fills it, so
// each type's counts start at 0.
objecttype objecttypes[maxobjecttypes];

// Null for an index outside the table, so every adder and finishobjecttype quietly does nothing
// for such a type.
static objecttype *typeat(int t) { return t >= 0 && t < maxobjecttypes ? &objecttypes[t] : nullptr; }

// A full list refuses the entry: the catalogue stays well inside every room, so this only
// speaks when a type is written wrong.
static bool hasroom(int count, int room, const char *what, int t) {
  // A count equal to the room means full: with maxtypepoints at 63, the 64th point is refused.
  if (count < room) return true;
  char line[96];
  snprintf(line, sizeof line, "object type %d: no room for another %s", t, what);
  devlog(line);
  return false;
}

// Appends one point with its relative mass share (finishobjecttype later turns the shares into
// fractions) and raises numofallpoints so it is never below numofpoints.
void addobjecttypepoint(int t, float x, float y, float z, float massshare) {
  objecttype *ty = typeat(t);
  if (!ty || !hasroom(ty->numofpoints, maxtypepoints, "point", t)) return;
  ty->points[ty->numofpoints++] = {x, y, z, massshare};
  ty->numofallpoints = ty->numofpoints > ty->numofallpoints ? ty->numofpoints : ty->numofallpoints;
}

// The duplicate test runs before the room test, so a repeated bond on a full list returns silently
// without a log line.
void addobjecttypebond(int t, int bondkind, int a, int b) {
  objecttype *ty = typeat(t);
  if (!ty) return;
  for (int k = 0; k < ty->numofbonds; k++) {
    const objecttypebond &e = ty->bonds[k];
    if ((e.a == a && e.b == b) || (e.a == b && e.b == a)) return;
  }
  if (!hasroom(ty->numofbonds, maxtypebonds, "bond", t)) return;
  ty->bonds[ty->numofbonds++] = {bondkind, a, b};
}

void addobjecttypeface(int t, int kind, int c0, int c1, int c2, int c3, float strength) {
  objecttype *ty = typeat(t);
  if (!ty || !hasroom(ty->numoffaces, maxtypefaces, "face", t)) return;
  objecttypeface &f = ty->faces[ty->numoffaces++];
  // Zeroing first leaves every splitfraction at 0, and the loop below marks all four split points
  // as -1, meaning none.
  f = {};
  f.kind = kind;
  f.corners[0] = c0;
  f.corners[1] = c1;
  f.corners[2] = c2;
  f.corners[3] = c3;
  for (int &s : f.splitpoints) s = -1;
  f.strength = strength;
  f.glass = 0;
}

// fractions must hold two floats and suspension three. The hub lies at fraction1 of the way from
// point a to point b, lowered by hubdrop in y: a at (0,0,0), b at (2,0,0), fraction1 0.5 and
// hubdrop -0.3 give (1,-0.3,0). It stays in type coordinates until finishobjecttype subtracts the
// point mean, so all points and wheels must be added before that call.
void addobjecttypewheel(int t, int flat, int a, int b, const float *fractions, float wheelradius,
                        float wheelmass, float inverseinertia, float hubdrop, const float *suspension) {
  objecttype *ty = typeat(t);
  if (!ty || !hasroom(ty->numofwheels, maxtypewheels, "wheel", t)) return;
  // Both points must already exist, so a wheel has to be added after the points it hangs on.
  if (a < 0 || a >= ty->numofpoints || b < 0 || b >= ty->numofpoints) {
    char line[96];
    snprintf(line, sizeof line, "object type %d: a wheel on points %d and %d it does not have", t, a, b);
    devlog(line);
    return;
  }
  objecttypewheel &w = ty->wheels[ty->numofwheels++];
  w = {};
  w.flat = flat;
  w.a = a;
  w.b = b;
  w.fraction0 = fractions[0];
  w.fraction1 = fractions[1];
  w.wheelradius = wheelradius;
  w.wheelmass = wheelmass;
  w.inverseinertia = inverseinertia;
  w.hubdrop = hubdrop;
  for (int k = 0; k < 3; k++) w.suspension[k] = suspension[k];
  const objecttypepoint &pa = ty->points[a], &pb = ty->points[b];
  w.hub[0] = pa.x + (pb.x - pa.x) * w.fraction1;
  w.hub[1] = pa.y + (pb.y - pa.y) * w.fraction1 + hubdrop;
  w.hub[2] = pa.z + (pb.z - pa.z) * w.fraction1;
}

// The unit normal of the plane through a, b and c (zero when they lie on a line).
static void planenormal(float *n, const float *a, const float *b, const float *c) { trianglenormal(n, a, b, c); }

// Point p's weight sums, over every set of three other points that is not flat seen from p, the
// height of X above their plane divided by p's height above it: 1 at p, 0 on the plane. That sum
// is then divided by the number of non-flat sets of four. The cost grows with the fifth power of
// n.
void pointweights(float *w, int n, const float (*P)[3], const float *X) {
  if (n > maxtypehullpoints) n = maxtypehullpoints;
  for (int p = 0; p < n; p++) w[p] = 0;
  // Fewer than four points cannot span a solid, so all weights stay 0.
  if (n < 4) return;
  // Apex p above the plane of q, r, s by at least 0.01: the tetrahedron counts.
  auto height = [&](int p, int q, int r, int s, float *N) {
    planenormal(N, P[q], P[r], P[s]);
    float d[3];
    vectorsub(d, P[p], P[q]);
    return dotproduct(d, N);
  };
  // Each set of four is counted once here, with its lowest index as apex; this count is the
  // divisor that averages the per-tetrahedron coordinates.
  long count = 0;
  float N[3];
  for (int p = 0; p < n; p++)
    for (int q = p + 1; q < n; q++)
      for (int r = q + 1; r < n; r++)
        for (int s = r + 1; s < n; s++)
          if (std::fabs(height(p, q, r, s, N)) >= 0.01f) count++;
  // All sets flat (every point in one plane): the weights stay 0.
  if (count == 0) return;
  for (int p = 0; p < n; p++) {
    float sum = 0;
    for (int q = 0; q < n; q++) {
      if (q == p) continue;
      for (int r = q + 1; r < n; r++) {
        if (r == p) continue;
        for (int s = r + 1; s < n; s++) {
          if (s == p) continue;
          float h = height(p, q, r, s, N);
          if (std::fabs(h) < 0.01f) continue;
          // Turning the normal to the apex's side changes both signs: the ratio stays.
          float x[3];
          vectorsub(x, X, P[q]);
          sum += dotproduct(x, N) / h;
        }
      }
    }
    w[p] = sum / float(count);
  }
}

// The plane normal comes from the first three corners. For corner p, each of the three lines
// through two other corners adds X's in-plane distance from that line divided by p's distance, and
// the total is divided by 4. For a square with its corners in order and X at V[0], the weights
// come to 3/4, 1/4, -1/4 and 1/4, which sum to 1.
void quadweights(float *w, const float *X, const float (*V)[3]) {
  float N[3];
  planenormal(N, V[0], V[1], V[2]);
  for (int p = 0; p < 4; p++) {
    w[p] = 0;
    int others[3], m = 0;
    for (int k = 0; k < 4; k++)
      if (k != p) others[m++] = k;
    for (int i = 0; i < 3; i++)
      for (int j = i + 1; j < 3; j++) {
        int q = others[i], k = others[j];
        float edge[3], E[3];
        vectorsub(edge, V[k], V[q]);
        crossproduct(E, N, edge);  // edge x N
        normalize(E, E);
        float dp[3], dx[3];
        vectorsub(dp, V[p], V[q]);
        float den = dotproduct(dp, E);
        if (den < 0) {
          vectorscale(E, E, -1);
          den = -den;
        }
        // A p lying on the line gives no ratio, and that pair is skipped.
        if (den == 0) continue;
        vectorsub(dx, X, V[q]);
        w[p] += dotproduct(dx, E) / den;
      }
  }
  for (int p = 0; p < 4; p++) w[p] /= 4;
}

// Call this once all adders have run. It normalises the mass shares, shifts the wheel hubs (not
// the points) by the mean of all points, and takes the first numofhullpoints points as the hull.
// The radius is 1.125 times the farthest point's distance from the hull centroid, and hull weights
// are computed for targets a quarter radius along z and along x from that centroid.
void finishobjecttype(int t) {
  objecttype *ty = typeat(t);
  if (!ty) return;
  int n = ty->numofpoints;
  float total = 0;
  for (int k = 0; k < n; k++) total += ty->points[k].massshare;
  // A zero total (no points, or all shares 0) leaves the shares as given.
  if (total > 0)
    for (int k = 0; k < n; k++) ty->points[k].massshare /= total;
  float mean[3] = {0, 0, 0};
  for (int k = 0; k < n; k++) {
    mean[0] += ty->points[k].x;
    mean[1] += ty->points[k].y;
    mean[2] += ty->points[k].z;
  }
  if (n > 0) vectorscale(mean, mean, 1.0f / float(n));
  for (int k = 0; k < ty->numofwheels; k++) vectorsub(ty->wheels[k].hub, ty->wheels[k].hub, mean);
  int hull = ty->numofhullpoints;
  // numofhullpoints is clipped to the point count and written back.
  if (hull > n) hull = ty->numofhullpoints = n;
  if (hull <= 0) {
    ty->radius = 0;
    return;
  }
  float h[3] = {0, 0, 0};
  static float P[maxtypehullpoints][3];
  for (int k = 0; k < hull; k++) {
    P[k][0] = ty->points[k].x;
    P[k][1] = ty->points[k].y;
    P[k][2] = ty->points[k].z;
    vectoradd(h, h, P[k]);
  }
  vectorscale(h, h, 1.0f / float(hull));
  float far = 0;
  for (int k = 0; k < n; k++) {
    const float p[3] = {ty->points[k].x, ty->points[k].y, ty->points[k].z};
    float d = distance(h, p);
    if (d > far) far = d;
  }
  // A farthest point 4 away gives a radius of 4.5, so both targets lie 1.125 from the hull
  // centroid.
  ty->radius = 1.125f * far;
  float target[3] = {h[0], h[1], h[2] + ty->radius / 4};
  pointweights(ty->hullweightsz, hull, P, target);
  target[0] = h[0] + ty->radius / 4;
  target[2] = h[2];
  pointweights(ty->hullweightsx, hull, P, target);
}

void createobjecttypes() {
  // Zeroing first gives every init a clean type with all counts at 0, so calling this again
  // rebuilds the catalogue rather than appending to it.
  memset(objecttypes, 0, sizeof objecttypes);
  initcartypes();
  inithelicoptertype();
  inittraintypes();
}

}  // namespace qv
