// The city's street network as the city builder lays it: intersections and roads.
#pragma once

namespace qv {

constexpr int maxintersections = 1024;
struct intersection {
  int x, z;           // cell coordinates
  float position[3];  // world position
  int exits[4];       // road indices, -1 none
  int extents[4];     // in cells
  int signal[4];      // per exit: 0 green, 1 amber, 2 red
};
extern intersection intersections[maxintersections];
extern int numofintersections;

// Traffic-light state of an exit pair for a tick: phases of 2048 ticks.
void settrafficlights(int tick);

}  // namespace qv
