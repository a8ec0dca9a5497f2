// The closed structure faces of world 0 as the chunk meshes draw them (every face a
// structure cell shows, less those its piece opens), for the picture tests that look for
// what shows through a wall: where a view ray first crosses one inward. Heavy work (a walk
// through the cell grid for every pixel of a picture): the build keeps its optimisation in
// every file that includes this.
#pragma once
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "world/world.h"

namespace qvtest {

class closedfaces {
 public:
  // The faces of every used chunk of world 0, read now.
  closedfaces() {
    const qv::world &w = qv::worlds[0];
    cellsize = w.cellsize;
    for (int a = 0; a < 3; a++) origin[a] = w.origin[a];
    int lo[3] = {1 << 30, 1 << 30, 1 << 30}, hi[3] = {-(1 << 30), -(1 << 30), -(1 << 30)};
    for (const qv::chunk &ch : qv::chunks) {
      if (!ch.used || ch.world != 0 || !ch.layers) continue;
      const int at[3] = {ch.x, ch.y, ch.z};
      for (int a = 0; a < 3; a++) {
        lo[a] = std::min(lo[a], at[a] * 8);
        hi[a] = std::max(hi[a], at[a] * 8 + 8);
      }
    }
    if (hi[0] <= lo[0]) return;
    for (int a = 0; a < 3; a++) {
      first[a] = lo[a];
      size[a] = hi[a] - lo[a];
    }
    faces.assign(size_t(size[0]) * size_t(size[1]) * size_t(size[2]), 0);
    for (int a = 0; a < 3; a++) lowest[a] = 1e30f, highest[a] = -1e30f;
    for (const qv::chunk &ch : qv::chunks) {
      if (!ch.used || ch.world != 0 || !ch.layers) continue;
      for (int n = 0; n < qv::chunkcells; n++) {
        const int cv = ch.layers->structurelayer[n];
        if (qv::cellkind(cv) != int(qv::structurecell)) continue;
        const int x = ch.x * 8 + (n & 7), y = ch.y * 8 + (n >> 6), z = ch.z * 8 + ((n >> 3) & 7);
        faces[index(x, y, z)] = uint8_t(cv & qv::cellallfaces & ~qv::openingfaces(0, x, y, z));
        if (!faces[index(x, y, z)]) continue;
        const int at[3] = {x, y, z};
        for (int a = 0; a < 3; a++) {
          lowest[a] = std::min(lowest[a], origin[a] + cellsize * float(at[a]));
          highest[a] = std::max(highest[a], origin[a] + cellsize * float(at[a] + 1));
        }
      }
    }
  }

  // The closed faces (cell face bits) of a cell; 0 outside the city.
  int at(int x, int y, int z) const {
    if (x < first[0] || y < first[1] || z < first[2] || x >= first[0] + size[0] || y >= first[1] + size[1] ||
        z >= first[2] + size[2])
      return 0;
    return faces[index(x, y, z)];
  }

  // Where the ray from `eye` along the unit direction `dir` first enters a cell through a
  // closed face, within `reach`: its distance, or -1 when it enters none. When the crossing
  // lies within `margin` of an edge of the closed part of the face's plane (an opening's
  // side, the wall's end), it is -2: whether the face drew the pixel is not known there.
  float firstcrossing(const float *eye, const float *dir, float reach, float margin) const {
    if (faces.empty()) return -1;
    // Only as far as the ray stays in the box of the closed faces.
    for (int a = 0; a < 3; a++) {
      if (std::fabs(dir[a]) < 1e-12f) {
        if (eye[a] < lowest[a] || eye[a] > highest[a]) return -1;
        continue;
      }
      const float t0 = (lowest[a] - eye[a]) / dir[a], t1 = (highest[a] - eye[a]) / dir[a];
      reach = std::min(reach, std::max(t0, t1) + cellsize);
      if (reach < 0) return -1;
    }
    float p[3];
    int cell[3], step[3];
    float next[3], delta[3];
    for (int a = 0; a < 3; a++) {
      p[a] = (eye[a] - origin[a]) / cellsize;
      cell[a] = int(std::floor(p[a]));
      step[a] = dir[a] > 0 ? 1 : -1;
      const float d = std::fabs(dir[a]);
      delta[a] = d > 1e-12f ? cellsize / d : 1e30f;
      const float edge = float(step[a] > 0 ? cell[a] + 1 : cell[a]);
      next[a] = d > 1e-12f ? std::fabs(edge - p[a]) * cellsize / d : 1e30f;
    }
    // Face bits entered through when stepping along an axis: +x enters by the -x face.
    static const int entered[3][2] = {{qv::cellfaceplusx, qv::cellfaceminusx},
                                      {qv::cellfaceplusy, qv::cellfaceminusy},
                                      {qv::cellfaceplusz, qv::cellfaceminusz}};
    for (;;) {
      const int a = next[0] < next[1] ? (next[0] < next[2] ? 0 : 2) : (next[1] < next[2] ? 1 : 2);
      const float t = next[a];
      if (t > reach) return -1;
      cell[a] += step[a];
      next[a] += delta[a];
      const int face = entered[a][step[a] > 0 ? 1 : 0];
      if (!(at(cell[0], cell[1], cell[2]) & face)) continue;
      // The crossing point, in cells, and the closed face round it.
      for (int b = 0; b < 3; b++) {
        if (b == a) continue;
        const float q = (eye[b] - origin[b] + dir[b] * t) / cellsize;
        for (float s : {-margin, margin}) {
          int around[3] = {cell[0], cell[1], cell[2]};
          around[b] = int(std::floor(q + s / cellsize));
          if (!(at(around[0], around[1], around[2]) & face)) return -2;
        }
      }
      return t;
    }
  }

 private:
  size_t index(int x, int y, int z) const {
    return (size_t(y - first[1]) * size_t(size[2]) + size_t(z - first[2])) * size_t(size[0]) + size_t(x - first[0]);
  }
  float cellsize = 4, origin[3] = {0, 0, 0};
  float lowest[3], highest[3];  // the box of the cells with closed faces
  int first[3] = {0, 0, 0}, size[3] = {0, 0, 0};
  std::vector<uint8_t> faces;
};

}  // namespace qvtest
