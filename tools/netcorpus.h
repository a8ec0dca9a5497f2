// Seed datagrams for the packet fuzz target, written by the game's own stream and event
// writers: one file per sample in the given folder (fuzz/corpus/fuzz_packet).
#pragma once

namespace qv {

bool writenetcorpus(const char *folder);

}  // namespace qv
