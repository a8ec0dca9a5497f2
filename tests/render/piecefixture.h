// Block pieces made up by the interior tests: 1 x 1 x 1 pieces of given quads.
#pragma once
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "world/blocks.h"

namespace qvtest {

struct quadspec {
  float corners[4][3];
  int slot, flags;
};

// A 1 x 1 x 1 piece of the given quads (the first `panes` are window panes).
inline void makepiece(int id, const std::vector<quadspec> &quads, int panes) {
  qv::clearblockmodel(id);
  qv::blockmodel &b = qv::blockmodels[id];
  const int n = int(quads.size());
  b.vertexcount = n * 4;
  b.positions = static_cast<float *>(calloc(size_t(n) * 12, sizeof(float)));
  b.normals = static_cast<float *>(calloc(size_t(n) * 12, sizeof(float)));
  b.tangents = static_cast<float *>(calloc(size_t(n) * 12, sizeof(float)));
  b.texcoords = static_cast<float *>(calloc(size_t(n) * 8, sizeof(float)));
  b.quadcount = n;
  b.quads = static_cast<int *>(calloc(size_t(n) * 4, sizeof(int)));
  b.quadmaterials = static_cast<int *>(calloc(size_t(n), sizeof(int)));
  b.quadflags = static_cast<int *>(calloc(size_t(n), sizeof(int)));
  for (int q = 0; q < n; q++) {
    const quadspec &s = quads[size_t(q)];
    float normal[3];
    float a[3], c[3];
    for (int k = 0; k < 3; k++) {
      a[k] = s.corners[2][k] - s.corners[0][k];
      c[k] = s.corners[1][k] - s.corners[0][k];
    }
    normal[0] = a[1] * c[2] - a[2] * c[1];
    normal[1] = a[2] * c[0] - a[0] * c[2];
    normal[2] = a[0] * c[1] - a[1] * c[0];
    for (int k = 0; k < 4; k++) {
      memcpy(b.positions + (q * 4 + k) * 3, s.corners[k], sizeof(float) * 3);
      memcpy(b.normals + (q * 4 + k) * 3, normal, sizeof normal);
      b.quads[q * 4 + k] = q * 4 + k;
    }
    b.quadmaterials[q] = s.slot;
    b.quadflags[q] = s.flags;
  }
  b.sizex = b.sizey = b.sizez = 1;
  b.quadgroups = panes;
}

inline const quadspec floorquad0 = {{{0, 0.0625f, 0}, {1, 0.0625f, 0}, {1, 0.0625f, 1}, {0, 0.0625f, 1}}, 0, 0};
// A wall across the cell's middle facing -z, and a glass pane pair (one quad facing each
// way) in front of it.
inline const quadspec wallquad0 = {{{0, 0, 0.5f}, {1, 0, 0.5f}, {1, 1, 0.5f}, {0, 1, 0.5f}}, 1, 0};
inline const quadspec panefront = {{{1, 0.25f, 0.25f}, {0, 0.25f, 0.25f}, {0, 0.75f, 0.25f}, {1, 0.75f, 0.25f}}, 0, 0};
inline const quadspec paneback = {{{0, 0.25f, 0.25f}, {1, 0.25f, 0.25f}, {1, 0.75f, 0.25f}, {0, 0.75f, 0.25f}}, 0, 0};

// The object-layer value of a piece's origin cell, with its broken panes.
inline int pieceorigin(int id, int broken = 0) { return int(0x80000000u | uint32_t(broken) << 16 | uint32_t(id)); }

}  // namespace qvtest
