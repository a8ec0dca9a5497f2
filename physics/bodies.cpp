// The human, object and item tables, and their marks of the records in use.
#include "physics/bodies.h"

#include "frame/largeblocks.h"

namespace qv {

// Each world step visits every record once (markbodiesinuse): the tables lie on huge pages
// (2 MB), so that visiting records kilobytes apart does not miss the address translations.
alignas(2 << 20) human humans[maxhumans];
alignas(2 << 20) object objects[maxobjects];
alignas(2 << 20) item items[maxitems];
static const int tablesonhugepages = [] {
  advisehugepages(humans, sizeof humans);
  advisehugepages(objects, sizeof objects);
  advisehugepages(items, sizeof items);
  return 1;
}();
bodiesinuserecord bodiesinuse;

template <int n, typename record>
static void markactive(uint64_t *bits, const record (&table)[n]) {
  for (int w = 0; w < n / 64; w++) bits[w] = 0;
  for (int i = 0; i < n; i++)
    if (table[i].active) bits[i >> 6] |= uint64_t(1) << (i & 63);
}

void markbodiesinuse() {
  markactive(bodiesinuse.humans, humans);
  markactive(bodiesinuse.objects, objects);
  markactive(bodiesinuse.items, items);
  bodiesinuse.live = 1;
}

void endbodiesinuse() { bodiesinuse.live = 0; }

}  // namespace qv
