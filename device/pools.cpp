// Vertex-buffer pools: appending sub-allocation with compaction inside a block, the
// master copy in memory and every change copied to the GL buffer at once.
#include "device/pools.h"

#include <epoxy/gl.h>

#include <cstdlib>
#include <cstring>

#include "device/draw2d.h"
#include "frame/debugrecords.h"
#include "device/window.h"
#include "frame/frame.h"

namespace qv {

vertexpool vertexpools[numvertexpools];

// GL uploads are skipped without a context, for a mirrored pool, or while the pool has no buffer
// name; the memory copy is still kept up to date.
static int gloff(const vertexpool &p) { return !hasglcontext || p.mirror || p.buffer == 0; }

// Resets all bookkeeping on every call but keeps the master copy, which is allocated only while
// null. The GL storage is made once per pool, guarded by created.
void initvertexpools() {
  for (int i = 0; i < numvertexpools; i++) {
    vertexpool &p = vertexpools[i];
    p.blockcount = poolblockcount;
    p.blocksize = poolblocksize;
    p.entriesperblock = maxpoolentries;
    // 64 blocks of 524288 bytes, so 32 MiB of zeroed memory per pool.
    if (!p.memory) p.memory = static_cast<uint8_t *>(calloc(size_t(poolblockcount), poolblocksize));
    for (int o = 0; o < maxpoolowners; o++) p.owners[o] = {-1, -1};
    for (int b = 0; b < maxpoolblocks; b++) {
      p.blocks[b].used = 0;
      p.blocks[b].entrycount = 0;
    }
    p.total = 0;
    if (!p.created && hasglcontext && hasvbo) {
      if (p.buffer == 0) {
        GLuint name = 0;
        glGenBuffers(1, &name);
        p.buffer = name;
      }
      glBindBuffer(GL_ARRAY_BUFFER, p.buffer);
      glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(poolblockcount) * poolblocksize, nullptr,
                   GL_DYNAMIC_DRAW);
      // Drains the GL error queue so that a failed allocation is not reported by some later,
      // unrelated error check.
      while (glGetError() != GL_NO_ERROR) {
      }
      glBindBuffer(GL_ARRAY_BUFFER, 0);
      p.created = 1;
    }
  }
}

static int validpool(int pool, int owner) {
  return pool >= 0 && pool < numvertexpools && owner >= 0 && owner < maxpoolowners &&
         vertexpools[pool].memory != nullptr;
}

// Compacts the block: each range after the freed one slides down by the freed length, is uploaded
// again at its new place, and has its owner record repointed. For example, with ranges at 0 (100
// bytes), 100 (50) and 150 (30), freeing the first moves them to 0 and 50, and used becomes 80.
void freevertexrange(int pool, int owner) {
  if (!validpool(pool, owner)) return;
  vertexpool &p = vertexpools[pool];
  int b = p.owners[owner].block, e = p.owners[owner].entry;
  // Any stale or out-of-range owner record is ignored.
  if (b < 0 || b >= p.blockcount || e < 0 || e >= maxpoolentries) return;
  poolblock &block = p.blocks[b];
  if (block.entrycount < 1 || e >= block.entrycount) return;
  int length = block.entries[e].length;
  int position = block.entries[e].offset;
  p.owners[owner] = {-1, -1};
  int oldcount = block.entrycount;
  block.entrycount--;
  block.used -= length;
  if (block.used < 0) block.used = 0;
  p.total -= length;

  int upload = !gloff(p);
  if (upload) glBindBuffer(GL_ARRAY_BUFFER, p.buffer);
  uint8_t *base = p.memory + size_t(b) * size_t(p.blocksize);
  for (int i = e + 1; i < oldcount; i++) {
    poolentry moved = block.entries[i];
    memmove(base + position, base + moved.offset, size_t(moved.length));
    if (upload)
      glBufferSubData(GL_ARRAY_BUFFER, GLintptr(b) * p.blocksize + position, moved.length,
                      base + position);
    moved.offset = position;
    block.entries[i - 1] = moved;
    if (moved.owner >= 0 && moved.owner < maxpoolowners) p.owners[moved.owner] = {b, i - 1};
    position += moved.length;
  }
  if (upload) glBindBuffer(GL_ARRAY_BUFFER, 0);
}

// First fit: blocks are scanned in order and the range is appended at the first block's used mark.
// The strict less-than means a block is never filled to exactly its size. A null data pointer
// stores zeros.
int vboalloc(int pool, int owner, const void *data, int length) {
  if (!validpool(pool, owner)) return 0;
  vertexpool &p = vertexpools[pool];
  // The old range is released before the checks below, so an owner whose new request fails is left
  // with nothing in the pool.
  if (p.owners[owner].block >= 0) freevertexrange(pool, owner);
  if (length <= 0) return 0;
  if (length >= p.blocksize) {
    debugvalue("VIDEOMEMOVER", length);
    return 0;
  }
  int b = 0;
  while (b < p.blockcount &&
         !(p.blocks[b].used + length < p.blocksize && p.blocks[b].entrycount < maxpoolentries))
    b++;
  if (b == p.blockcount) {
    debugvalue("VIDEOMEMOVERSTACK", length);
    return 0;
  }
  poolblock &block = p.blocks[b];
  size_t at = size_t(b) * size_t(p.blocksize) + size_t(block.used);
  if (data) memcpy(p.memory + at, data, size_t(length));
  else memset(p.memory + at, 0, size_t(length));
  if (!gloff(p)) {
    glBindBuffer(GL_ARRAY_BUFFER, p.buffer);
    glBufferSubData(GL_ARRAY_BUFFER, GLintptr(at), length, p.memory + at);
    glBindBuffer(GL_ARRAY_BUFFER, 0);
  }
  int e = block.entrycount;
  block.entries[e] = {block.used, length, owner};
  p.owners[owner] = {b, e};
  block.entrycount++;
  block.used += length;
  p.total += length;
  return 1;
}

// The absolute offset is block times block size plus the offset within the block. For example,
// block 2 at offset 100 gives 2 × 524288 + 100 = 1048676.
int vertexrangeoffset(int pool, int owner) {
  if (!validpool(pool, owner)) return -1;
  const vertexpool &p = vertexpools[pool];
  int b = p.owners[owner].block, e = p.owners[owner].entry;
  if (b < 0 || b >= p.blockcount || e < 0 || e >= p.blocks[b].entrycount) return -1;
  return b * p.blocksize + p.blocks[b].entries[e].offset;
}

// Each block is a column 1 unit wide. Its ranges are drawn as bars coloured from noise, scaled so
// that a full block is 512 units tall, rising from y 576. A red bar marks the first empty block.
// Pool columns start at x 64 and are 132 units apart.
void drawvbopools() {
  if (!hasglcontext) return;
  for (int pool = 1; pool < numvertexpools; pool++) {
    const vertexpool &p = vertexpools[pool];
    float a = p.blocksize < 1 ? 512.0f : 512.0f / float(p.blocksize);
    float x0 = float(64 + 132 * (pool - 1));
    int firstfree = -1;
    for (int j = 0; j < p.blockcount; j++) {
      const poolblock &block = p.blocks[j];
      if (block.entrycount == 0 && firstfree < 0) firstfree = j;
      for (int k = 0; k < block.entrycount; k++) {
        float pr = noise3(j, k, j * k), q = noise3(k, j, j * k), r = noise3(j, k, 31 * j * k);
        drawimage(-1, x0 + float(j), 576 - float(block.entries[k].offset) * a, 1,
                  a * float(block.entries[k].length), 0x8, (pr + 1) / 2, (q + 1) / 2, (r + 1) / 2, 1);
      }
    }
    if (firstfree < 0) firstfree = p.blockcount;
    drawimage(-1, x0 + float(firstfree), 576, 2, 512, 0x8, 1, 0, 0, 1);
  }
}

}  // namespace qv
