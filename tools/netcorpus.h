// Seed datagrams for the packet fuzz target, written by the game's own stream and event
// writers: one file per sample in the given folder (fuzz/corpus/fuzz_packet).
#pragma once

namespace qv {

bool writenetcorpus(const char *folder);
// Seeds of the host's datagram handler (a sender byte, then a datagram after its magic)
// and of the client's packet reader (a datagram after its magic from the host).
bool writehostcorpus(const char *folder);
bool writeclientcorpus(const char *folder);

// A host at tick 12345 with a few records for the event writers to read: player 9 (team
// 2) with human 40, object 5, item 77 (a phone in human 40's belt), mission 5 of
// corporation 2, the stock prices and the car list. Clears the event ring, the items,
// every player and the first 64 humans first. The packet corpus and the event tests write
// from it.
void fillsamplehost();

}  // namespace qv
