// The demo city's bytes pinned: a checksum of the landscape and of every layer of every
// chunk of world 0, in chunk coordinate order. Every peer must build the same city bit
// for bit, so a change to the builder that moves any byte fails here.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <tuple>
#include <vector>

#include "frame/state.h"
#include "gameplay/gameplay.h"
#include "tests/city/democity.h"
#include "tests/support/testsupport.h"
#include "tools/blockdata.h"
#include "tools/citydata.h"
#include "world/citydesc.h"
#include "world/city.h"
#include "world/placement.h"
#include "world/world.h"

using namespace qv;

namespace {

// 64-bit FNV-1a over whole 8-byte words (every hashed block is a multiple of 8 bytes).
struct checksum {
  uint64_t value = 14695981039346656037ull;
  void add(const void *data, size_t size) {
    const unsigned char *p = static_cast<const unsigned char *>(data);
    for (size_t i = 0; i + 8 <= size; i += 8) {
      uint64_t word;
      memcpy(&word, p + i, 8);
      value = (value ^ word) * 1099511628211ull;
    }
  }
};
static_assert(sizeof(chunklayers) % 8 == 0, "layers hash as whole words");

uint64_t landscapesum() {
  checksum c;
  c.add(landscape.heights, sizeof landscape.heights - sizeof landscape.heights % 8);
  // The sample count is odd: the last sample goes in padded to a word.
  float last[2] = {landscape.heights[landscapesize * landscapesize - 1], 0};
  c.add(last, sizeof last);
  return c.value;
}

uint64_t chunksum(int *count) {
  std::vector<std::tuple<int, int, int, int>> order;
  for (int c = 0; c < maxchunks; c++)
    if (chunks[c].used && chunks[c].world == 0) order.emplace_back(chunks[c].x, chunks[c].y, chunks[c].z, c);
  std::sort(order.begin(), order.end());
  checksum sum;
  for (const auto &entry : order) {
    const chunk &ch = chunks[std::get<3>(entry)];
    const int32_t where[2] = {ch.x, ch.y};
    const int32_t depth[2] = {ch.z, 0};
    sum.add(where, sizeof where);
    sum.add(depth, sizeof depth);
    sum.add(ch.layers, sizeof(chunklayers));
  }
  *count = int(order.size());
  return sum.value;
}

class citybytesfixture : public ::testing::Test {
 protected:
  qvtest::scratchfolder scratch;
  void SetUp() override {
    // Every chunk record as a fresh process has it (every layer block zero), and no interior
    // model kept from a build of another test.
    for (int32_t &m : interiorcache) m = -1;
    for (chunk &c : chunks) {
      if (c.layers) memset(c.layers, 0, sizeof(chunklayers));
    }
    citytest::loaddemocity(scratch.path().c_str());
    if (HasFatalFailure()) return;
  }
};

// The figures were taken from the builder before it was made faster (the chunks' again when
// the demo city's shops were turned to face their street, when the city was read with
// the start-up's own material table and the level crossing lost its posts on the rails,
// when the bases got their garage halls and the buildings their stairwells, and when the
// billboard wall's faces got their places on the board and the office its lift shaft, and
// when the lift shaft was walled from inside, the bases' west walls along the vehicle
// slots became openings and their garage doors turned to stand in their openings, and
// when the bases were closed to the street but for their front doors and garage doors,
// which moved to the front wall, and got a helicopter yard open to the sky, and the
// factory's windows were glazed, and the pavement before each garage door became a
// dropped kerb); the second build reuses the layer blocks of the first.
TEST_F(citybytesfixture, democityhasitspinnedbytesonfirstandsecondbuild) {
  const uint64_t landscapewant = 0xccd6a49d9b254583ull;
  const uint64_t chunkswant = 0x55756780c698afa3ull;
  const int chunkcount = 1121;
  for (int build = 0; build < 2; build++) {
    SCOPED_TRACE(build == 0 ? "first build" : "second build");
    buildcity();
    int count = 0;
    uint64_t chunks = chunksum(&count);
    uint64_t land = landscapesum();
    EXPECT_EQ(count, chunkcount);
    EXPECT_EQ(land, landscapewant);
    EXPECT_EQ(chunks, chunkswant);
  }
}

}  // namespace
