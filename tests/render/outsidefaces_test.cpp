// The outsides of the demo city's buildings as the renderer builds them. Where the piece
// a structure cell holds lays quads on the outside of one of the cell's faces (the bands
// at a floor's foot and top, a window's sill, head and jambs), the face and those quads lay
// in one plane: both were drawn there, the face's window picture and the piece's wall, and
// seen from a little way off the two took turns in the picture as the eye moved (the
// office's glass front flickered along its floors' bands). Each point of such a face is
// drawn by one surface, and the face still casts its whole shadow.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "device/pools.h"
#include "device/textures.h"
#include "frame/mathlib.h"
#include "render/chunks.h"
#include "tests/render/meshcorners.h"
#include "tests/support/democitygame.h"
#include "world/blocks.h"
#include "world/city.h"
#include "world/world.h"

using namespace qv;

namespace {

class outsidefaces : public qvtest::democitygame<> {
 protected:
  void SetUp() override {
    initvertexpools();
    resetinteriormodels();
    buildcity();
    // The renderer's share of the build (the world hooks are empty here): every chunk's
    // structure mesh and batches.
    for (int c = 0; c < maxchunks; c++)
      if (chunks[c].used) rebuildchunk(c);
    buildstalechunks();
  }
  void TearDown() override { resetinteriormodels(); }
};

// A triangle that lies in a plane square to an axis: the axis, the plane, the way it faces
// along the axis, its corners on the other two axes and their box, and whether it is drawn
// (1) and casts a shadow (2).
struct planetriangle {
  int axis;
  float plane, out;
  float p[3][2], lo[2], hi[2];
  int uses;
};

void addplanetriangle(std::vector<planetriangle> *list, const float *const corners[3], const float *normal,
                      int uses) {
  for (int axis = 0; axis < 3; axis++) {
    if (std::fabs(std::fabs(normal[axis]) - 1) > 0.001f) continue;
    planetriangle t;
    t.axis = axis;
    t.plane = corners[0][axis];
    t.out = normal[axis] > 0 ? 1.0f : -1.0f;
    t.uses = uses;
    for (int k = 0; k < 3; k++) {
      if (std::fabs(corners[k][axis] - t.plane) > 0.001f) return;
      int n = 0;
      for (int a = 0; a < 3; a++)
        if (a != axis) t.p[k][n++] = corners[k][a];
    }
    for (int a = 0; a < 2; a++) {
      t.lo[a] = std::min({t.p[0][a], t.p[1][a], t.p[2][a]});
      t.hi[a] = std::max({t.p[0][a], t.p[1][a], t.p[2][a]});
    }
    list->push_back(t);
    return;
  }
}

// 1 when the point lies inside, 0 outside, -1 within a hair of an edge (not decided).
int inside(const planetriangle &t, float x, float y) {
  const float (*p)[2] = t.p;
  const float area = (p[1][0] - p[0][0]) * (p[2][1] - p[0][1]) - (p[2][0] - p[0][0]) * (p[1][1] - p[0][1]);
  if (std::fabs(area) < 1e-6f) return 0;
  float b[3];
  for (int k = 0; k < 3; k++) {
    const float *a = p[(k + 1) % 3], *c = p[(k + 2) % 3];
    b[k] = ((c[0] - a[0]) * (y - a[1]) - (x - a[0]) * (c[1] - a[1])) / area;
  }
  const float least = std::min({b[0], b[1], b[2]});
  if (least > 0.0005f) return 1;
  return least > -0.0005f ? -1 : 0;
}

TEST_F(outsidefaces, EachPointOfAWallThatAPieceLaysQuadsOnIsDrawnOnceAndTheWallCastsWhole) {
  const world &wd = worlds[0];
  const float cs = wd.cellsize;
  // The walls of a cell: faces 1 to 4 (+z, -x, -z, +x), their axis and outward way.
  static const int wallaxes[5] = {0, 2, 0, 2, 0};
  static const float wallouts[5] = {0, 1, -1, -1, 1};
  int faces = 0, samples = 0, faulty = 0;
  std::string faults;
  std::vector<planetriangle> planar, here;
  for (int c = 0; c < maxchunks; c++) {
    const chunk &ch = chunks[c];
    if (!ch.used || !ch.layers || ch.world != 0) continue;
    // What the chunk's structure mesh draws and casts, and what its bands' interiors draw
    // (their glass aside), in planes square to an axis.
    planar.clear();
    const chunkmesh &m = ch.mesh;
    for (int t = 0; t < m.trianglecount; t++) {
      const sectortriangle &s = m.triangles[t];
      const float *three[3] = {m.vertices[s.corners[0]].position, m.vertices[s.corners[1]].position,
                               m.vertices[s.corners[2]].position};
      addplanetriangle(&planar, three, s.normal,
                       (s.flags & structurenotdrawn ? 0 : 1) | (s.flags & structurecastsnoshadow ? 0 : 2));
    }
    for (int b = 0; b < numbands; b++) {
      const int slot = buildinterior(c, b);
      if (slot < 0) continue;
      const interiormodel &im = interiormodels[slot];
      for (int t = 0; t < im.trianglecount; t++) {
        const int material = im.trianglematerials[t];
        if (material >= 0 && material < maxmaterials && materials[material].window) continue;
        const int *k = im.triangles + 3 * t;
        const float *three[3] = {im.vertices[k[0]].position, im.vertices[k[1]].position, im.vertices[k[2]].position};
        addplanetriangle(&planar, three, im.vertices[k[0]].normal, 1);
      }
    }
    for (int y = 0; y < 8; y++)
      for (int z = 0; z < 8; z++)
        for (int x = 0; x < 8; x++) {
          const int n = cellindex(x, y, z), cv = ch.layers->structurelayer[n];
          const int piece = cellpiece(ch.layers->objectlayer[n]);
          if (cellkind(cv) != int(structurecell) || piece < 0) continue;
          const int wx = ch.x * 8 + x, wy = ch.y * 8 + y, wz = ch.z * 8 + z;
          const int shown = cv & 63 & ~openingfaces(0, wx, wy, wz);
          const blockmodel &b = blockmodels[piece];
          const float cellcorner[3] = {float(wx) * cs + wd.origin[0], float(wy) * cs + wd.origin[1],
                                       float(wz) * cs + wd.origin[2]};
          for (int f = 1; f <= 4; f++) {
            if (!(shown & (1 << f))) continue;
            const int axis = wallaxes[f];
            const float out = wallouts[f], plane = cellcorner[axis] + (out > 0 ? cs : 0);
            // The cell's corner and far corner on the plane's other two axes (x or z, and y).
            const int across[2] = {axis == 0 ? 1 : 0, 2 - (axis == 2)};
            const float lo[2] = {cellcorner[across[0]], cellcorner[across[1]]};
            const float hi[2] = {lo[0] + cs, lo[1] + cs};
            // The walls the piece lays a quad on, facing out with the wall.
            std::vector<planetriangle> laid;
            for (int q = b.quadgroups; q < b.quadcount && laid.empty(); q++) {
              float corners[4][3];
              for (int k = 0; k < 4; k++)
                for (int a = 0; a < 3; a++)
                  corners[k][a] = cellcorner[a] + b.positions[b.quads[q * 4 + k] * 3 + a] * cs;
              const float *three[3] = {corners[0], corners[1], corners[2]};
              float normal[3];
              trianglenormal(normal, corners[0], corners[1], corners[2]);
              addplanetriangle(&laid, three, normal, 0);
              if (!laid.empty() &&
                  (laid[0].axis != axis || laid[0].out != out || std::fabs(laid[0].plane - plane) > 0.001f))
                laid.clear();
            }
            if (laid.empty()) continue;
            faces++;
            here.clear();
            for (const planetriangle &t : planar)
              if (t.axis == axis && t.out == out && std::fabs(t.plane - plane) < 0.001f && t.lo[0] < hi[0] &&
                  t.hi[0] > lo[0] && t.lo[1] < hi[1] && t.hi[1] > lo[1])
                here.push_back(t);
            // Points over the wall, off the 1/32 grid that the bands and frames keep to.
            for (int j = 0; j < 16; j++)
              for (int i = 0; i < 16; i++) {
                const float px = lo[0] + cs * float(4 * i + 1) / 64, py = lo[1] + cs * float(4 * j + 1) / 64;
                int drawn = 0, cast = 0, undecided = 0;
                for (const planetriangle &t : here) {
                  const int in = inside(t, px, py);
                  undecided |= in < 0;
                  drawn += in > 0 && (t.uses & 1);
                  cast += in > 0 && (t.uses & 2);
                }
                if (undecided) continue;
                samples++;
                if (drawn == 1 && cast == 1) continue;
                if (faulty++ < 12)
                  faults += "  cell (" + std::to_string(wx) + ", " + std::to_string(wy) + ", " + std::to_string(wz) +
                            ") face " + std::to_string(f) + " at (" + std::to_string(px) + ", " + std::to_string(py) +
                            "): drawn " + std::to_string(drawn) + " times, cast " + std::to_string(cast) + "\n";
              }
          }
        }
  }
  // The walls of the windows of every building and the shops' fronts, nearly every point
  // decided.
  EXPECT_GT(faces, 2000);
  EXPECT_GT(samples, faces * 16 * 16 * 9 / 10);
  EXPECT_EQ(0, faulty) << "points of the walls drawn or cast other than once, the first:\n" << faults;
}

// Where a wall is cut up round a piece's quads, its strips merge into longer ones that end
// in other places on the two sides of a line (a window's sill), and chunks merge their own
// quads each its own way where they meet: an edge that ran past another strip's corner
// left single pixels between them, through which what lies behind the wall showed. No
// drawn edge of the city's meshes runs past a corner of another drawn triangle, in its own
// chunk or a neighbouring one.
TEST_F(outsidefaces, NoDrawnEdgeOfTheCitysMeshesRunsPastAnotherTrianglesCorner) {
  std::vector<int> used;
  for (int c = 0; c < maxchunks; c++)
    if (chunks[c].used && chunks[c].world == 0) used.push_back(c);
  int edges = 0;
  const std::vector<qvtest::edgepast> found = qvtest::edgespastcorners(used, &edges);
  std::string first;
  for (size_t i = 0; i < found.size() && i < 12; i++) first += "  " + found[i].text() + "\n";
  EXPECT_EQ(0u, found.size()) << "drawn edges run past another triangle's corner, the first:\n" << first;
  EXPECT_GT(edges, 30000);
}

}  // namespace
