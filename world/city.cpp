#include "world/city.h"

namespace qv {

intersection intersections[maxintersections];
int numofintersections = 0;

// One cycle lasts 2048 ticks: exits 0 and 2 red while 1 and 3 go green then amber,
// then the other way round.
void settrafficlights(int tick) {
  int phase = tick & 2047;
  int even, odd;
  if (phase < 896) {
    even = 2;
    odd = 0;
  } else if (phase < 1024) {
    even = 2;
    odd = 1;
  } else if (phase < 1920) {
    even = 0;
    odd = 2;
  } else {
    even = 1;
    odd = 2;
  }
  for (int i = 0; i < numofintersections; i++) {
    intersections[i].signal[0] = even;
    intersections[i].signal[2] = even;
    intersections[i].signal[1] = odd;
    intersections[i].signal[3] = odd;
  }
}

}  // namespace qv
