// Whether the volume the processor built for a model's shadow (modelvolume) is closed:
// every directed edge of its triangles is matched by as many in the opposite direction.
#pragma once
#include <algorithm>
#include <array>
#include <string>
#include <vector>

#include "render/models.h"

namespace qvtest {

inline bool closedvolume(std::string *why) {
  using edge = std::array<float, 6>;
  std::vector<edge> forward, backward;
  const qv::modelvolumerecord &v = qv::modelvolume;
  for (int i = 0; i + 2 < v.count; i += 3)
    for (int k = 0; k < 3; k++) {
      const float *a = v.positions[i + k], *b = v.positions[i + (k + 1) % 3];
      forward.push_back({a[0], a[1], a[2], b[0], b[1], b[2]});
      backward.push_back({b[0], b[1], b[2], a[0], a[1], a[2]});
    }
  std::sort(forward.begin(), forward.end());
  std::sort(backward.begin(), backward.end());
  if (forward != backward) {
    *why = "an edge has no partner";
    return false;
  }
  return true;
}

}  // namespace qvtest
