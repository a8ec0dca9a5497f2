// Seed inputs for the voice fuzz target, written by the relay's own writers: a voice packet
// with a direct and a phone slot, and a client update's six frames (fuzz/corpus/fuzz_voice).
#pragma once

namespace qv {

bool writevoicecorpus(const char *folder);

}  // namespace qv
