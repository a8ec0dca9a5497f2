// How many of something (listed hosts, pending logins) each IPv4 address holds, counted
// afresh whenever asked: an open table of `size` rows (more than the addresses a count can
// meet), whose rows are valid for the count they were made in, so a new count costs no
// clearing.
#pragma once
#include <cstdint>

namespace qv {

template <int size>
struct addresscounts {
  struct row {
    uint32_t address;
    int count;
    unsigned generation;
  };
  row rows[size];
  unsigned generation = 0;
  // A new count: every address at 0.
  void begin() {
    if (++generation != 0) return;
    for (row &r : rows) r.generation = 0;
    generation = 1;
  }
  // The count of the address in this count.
  int &of(uint32_t address) {
    unsigned i = (address * 2654435761u) % unsigned(size);
    for (;;) {
      row &r = rows[i];
      if (r.generation != generation) {
        r = {address, 0, generation};
        return r.count;
      }
      if (r.address == address) return r.count;
      i = (i + 1) % unsigned(size);
    }
  }
};

}  // namespace qv
