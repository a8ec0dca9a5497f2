// Large zero-filled tables: asking the kernel for huge pages where the system allows it,
// so that a table's first touch costs a few faults instead of one per 4 KB page, and a
// reserved zero-filled arena for the record blocks that are taken on first use.
#pragma once
#include <cstddef>

namespace qv {

// Advises huge pages for the 2 MB-aligned part of the block (anonymous memory: heap,
// static tables). Nothing changes where the system has them off.
void advisehugepages(void *start, size_t size);

// A zero-filled block of size bytes, reserved but only backed by memory where it is
// touched, with huge pages advised; null when it cannot be had. It is never given back.
void *reservezeroed(size_t size);

// How many threads a divisible job should use: the processors this process may run on,
// at most limit and at least 1.
int workerthreads(int limit);

}  // namespace qv
