// Where the drawn triangles of chunk structure meshes fail to meet corner to corner: an
// edge that runs past a corner of another drawn triangle (a T-junction), which the
// rasteriser does not close, so that single pixels of what lies behind show through along
// it. Heavy work (every edge of the demo city's meshes): the build keeps its optimisation
// in every file that includes this.
#pragma once
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "render/chunks.h"

namespace qvtest {

struct edgepast {
  int chunk;
  float from[3], to[3], corner[3];
  std::string text() const {
    char line[200];
    snprintf(line, sizeof line, "chunk %d: the edge (%g, %g, %g) - (%g, %g, %g) runs past (%g, %g, %g)", chunk,
             double(from[0]), double(from[1]), double(from[2]), double(to[0]), double(to[1]), double(to[2]),
             double(corner[0]), double(corner[1]), double(corner[2]));
    return line;
  }
};

// Calls fn(chunk, corners) with the three corner positions of every drawn triangle of the
// chunks listed.
template <typename F>
void eachdrawntriangle(const std::vector<int> &list, F fn) {
  for (int c : list) {
    const qv::chunkmesh &m = qv::chunks[c].mesh;
    for (int t = 0; t < m.trianglecount; t++) {
      if (m.triangles[t].flags & qv::structurenotdrawn) continue;
      const float *p[3];
      for (int k = 0; k < 3; k++) p[k] = m.vertices[m.triangles[t].corners[k]].position;
      fn(c, p);
    }
  }
}

// The edges of the drawn triangles of the chunks listed that run past a corner of a drawn
// triangle of any of them whose own edge from that corner runs along the same line: a
// corner off the edge's line by less than `hair` and farther than that from its ends.
// (A triangle that stands on another's face, its corner on the other's edge by chance,
// does not meet the other there.) `edges` counts the edges looked at.
inline std::vector<edgepast> edgespastcorners(const std::vector<int> &list, int *edges = nullptr, float hair = 0.001f) {
  struct corner {
    const float *p, *others[2];  // the corner and the other two of its triangle
  };
  std::vector<corner> corners;
  eachdrawntriangle(list, [&](int, const float *const *p) {
    for (int k = 0; k < 3; k++) corners.push_back({p[k], {p[(k + 1) % 3], p[(k + 2) % 3]}});
  });
  // The corners by the line along each axis through them (the other two coordinates to
  // 1/64 of a unit; an edge looks at the lines next to its own too), and by x.
  struct online {
    int64_t a, b;
    float along;
    size_t corner;
    bool operator<(const online &o) const { return a != o.a ? a < o.a : b != o.b ? b < o.b : along < o.along; }
  };
  auto grid = [](float v) { return int64_t(std::floor(v * 64)); };
  std::vector<online> lines[3];
  for (size_t i = 0; i < corners.size(); i++)
    for (int axis = 0; axis < 3; axis++)
      lines[axis].push_back({grid(corners[i].p[(axis + 1) % 3]), grid(corners[i].p[(axis + 2) % 3]),
                             corners[i].p[axis], i});
  for (auto &l : lines) std::sort(l.begin(), l.end());
  std::vector<size_t> byx(corners.size());
  for (size_t i = 0; i < byx.size(); i++) byx[i] = i;
  std::sort(byx.begin(), byx.end(), [&](size_t a, size_t b) { return corners[a].p[0] < corners[b].p[0]; });

  // How far along the edge from a to b (in units) a point lies on the edge's line; -1e30
  // off it.
  auto alongline = [&](const float *a, const float *b, const float *p) {
    float d[3], w[3];
    for (int k = 0; k < 3; k++) d[k] = b[k] - a[k], w[k] = p[k] - a[k];
    const float length = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
    const float along = (w[0] * d[0] + w[1] * d[1] + w[2] * d[2]) / length;
    float off = 0;
    for (int k = 0; k < 3; k++) off += (w[k] - d[k] * along / length) * (w[k] - d[k] * along / length);
    return off < hair * hair ? along : -1e30f;
  };
  auto past = [&](const float *a, const float *b, const corner &k) {
    const float length = std::sqrt((b[0] - a[0]) * (b[0] - a[0]) + (b[1] - a[1]) * (b[1] - a[1]) +
                                   (b[2] - a[2]) * (b[2] - a[2]));
    const float at = alongline(a, b, k.p);
    if (length < 2 * hair || at < hair || at > length - hair) return false;
    for (const float *other : k.others) {
      const float there = alongline(a, b, other);
      if (there > -1e29f && std::fabs(there - at) > hair) return true;
    }
    return false;
  };
  std::vector<edgepast> found;
  int looked = 0;
  std::vector<size_t> near;
  eachdrawntriangle(list, [&](int c, const float *const *p) {
    for (int e = 0; e < 3; e++) {
      const float *a = p[e], *b = p[(e + 1) % 3];
      looked++;
      near.clear();
      int axis = -1;
      for (int k = 0; k < 3; k++)
        if (std::fabs(b[(k + 1) % 3] - a[(k + 1) % 3]) < hair && std::fabs(b[(k + 2) % 3] - a[(k + 2) % 3]) < hair)
          axis = k;
      if (axis >= 0) {
        const float lo = std::min(a[axis], b[axis]), hi = std::max(a[axis], b[axis]);
        for (int64_t da = -1; da <= 1; da++)
          for (int64_t db = -1; db <= 1; db++) {
            const online key = {grid(a[(axis + 1) % 3]) + da, grid(a[(axis + 2) % 3]) + db, lo, 0};
            for (auto it = std::lower_bound(lines[axis].begin(), lines[axis].end(), key);
                 it != lines[axis].end() && it->a == key.a && it->b == key.b && it->along <= hi; ++it)
              near.push_back(it->corner);
          }
      } else {
        const float lo = std::min(a[0], b[0]) - hair, hi = std::max(a[0], b[0]) + hair;
        auto it = std::lower_bound(byx.begin(), byx.end(), lo, [&](size_t i, float x) { return corners[i].p[0] < x; });
        for (; it != byx.end() && corners[*it].p[0] <= hi; ++it) near.push_back(*it);
      }
      for (size_t i : near) {
        if (!past(a, b, corners[i])) continue;
        const float *k = corners[i].p;
        found.push_back({c, {a[0], a[1], a[2]}, {b[0], b[1], b[2]}, {k[0], k[1], k[2]}});
        break;
      }
    }
  });
  if (edges) *edges = looked;
  return found;
}

}  // namespace qvtest
