// The human, object and item tables, and their marks of the records in use.
#include "physics/bodies.h"

namespace qv {

human humans[maxhumans];
object objects[maxobjects];
item items[maxitems];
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
