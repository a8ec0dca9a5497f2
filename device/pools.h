// Vertex-buffer pools: a few large dynamic GL buffers, each cut into equal blocks that
// hold packed ranges of variable length, one range per owner. Pool 0 holds the built
// interiors, pools 1 to 4 their shadow fins (pool 1 + interior slot / 256).
#pragma once
#include <cstdint>

namespace qv {

constexpr int numvertexpools = 5;
constexpr int maxpoolblocks = 1024;
constexpr int poolblockcount = 64;
constexpr int poolblocksize = 524288;
constexpr int maxpoolentries = 128;
constexpr int maxpoolowners = 16384;

struct poolentry {
  int32_t offset;  // bytes from the start of the block
  int32_t length;
  int32_t owner;
};
struct poolblock {
  int32_t used;
  int32_t entrycount;
  poolentry entries[maxpoolentries];
};
struct poolowner {
  int32_t block;  // -1 when the owner has nothing in this pool
  int32_t entry;
};
struct vertexpool {
  int32_t created;
  int32_t blockcount;
  int32_t blocksize;
  int32_t entriesperblock;
  uint8_t *memory;  // blockcount x blocksize bytes, the master copy
  poolblock blocks[maxpoolblocks];
  poolowner owners[maxpoolowners];
  int32_t total;
  int32_t mirror;   // 0: every change goes to the GL buffer at once
  uint32_t buffer;  // GL_ARRAY_BUFFER name
};
extern vertexpool vertexpools[numvertexpools];

// Empties every pool; the first call allocates the master copies and the GL storage
// (a buffer name is generated for a pool that was not handed one).
void initvertexpools();
// Stores length bytes for the owner (replacing its old range): 1, or 0 for length 0,
// a range of a block size or more, no block with room, or a bad pool or owner.
int vboalloc(int pool, int owner, const void *data, int length);
// Releases the owner's range and slides the block's later ranges down.
void freevertexrange(int pool, int owner);
// The byte position of the owner's range in the pool's buffer, or -1.
int vertexrangeoffset(int pool, int owner);
// The debug view of pools 1 to 4 on the virtual screen.
void drawvbopools();

}  // namespace qv
