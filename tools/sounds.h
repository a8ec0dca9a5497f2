// The game's sounds, synthesised: gun shots, ricochets, hits, glass, crashes, the engine,
// tyre and helicopter loops, the phone ring, the mechanical clicks and the factory
// whistle. Every file is mono 16-bit PCM and the same on every run (seeded noise).
#pragma once
#include <cstdint>
#include <vector>

namespace qv {

constexpr int soundfilerate = 22050;

struct soundfilespec {
  const char *file;  // name in <startfolder>/sound/
  int looped;        // 1 for the loops that must join without a click
};
constexpr int numgeneratedsounds = 26;
extern const soundfilespec generatedsounds[numgeneratedsounds];

// The samples of one generated sound (index into generatedsounds); empty for a bad index.
std::vector<int16_t> makesound(int index);

// Writes every sound into <startfolder>/sound/, creating the folder as needed; each file
// replaces the old one only when it was written whole. Returns 1 when all were written.
int writesounds(const char *startfolder);

}  // namespace qv
