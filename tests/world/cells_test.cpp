// Cell values and cell edits: shared faces between structure cells, placed pieces over
// several cells, the object and model layers, broken panes and doors. (What the writes
// mean for the renderer's interior slots is tested with the renderer.)
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "frame/eventwriters.h"
#include "frame/mathlib.h"
#include "world/world.h"
#include "world/worldhooks.h"

using namespace qv;

namespace {

const int solid = 0x40000000;
const uint16_t plainwords[8] = {1, 2, 3, 4, 5, 6, 7, 8};
const int plainbits = 0xFF << 6;  // all eight words plain

// Piece ids for the tests, far from any id a block file gives.
const int piece = 65000;    // 2 x 1 x 3 cells, 6 quad groups
const int single = 65004;   // 1 x 1 x 1, no panes
const int toomany = 65008;  // claims 12 quad groups

int origin(int id, int broken = 0) {
  return int(0x80000000u | uint32_t(broken) << 16 | uint32_t(id));
}

class cellstest : public ::testing::Test {
 protected:
  void SetUp() override {
    const float zero[3] = {0, 0, 0};
    for (int w = 0; w < maxworlds; w++) initworld(w, zero, w == 0 ? 64 : 1, w == 0 ? 8 : 1, w == 0 ? 64 : 1, 4.0f);
    int scratch[maxchunks];
    takedirtychunks(scratch, maxchunks);
    for (int c = 0; c < maxchunks; c++) chunks[c].rebuild = 0;
    for (int id : {piece, single, toomany}) saved[id - piece] = blockmodels[id];
    blockmodels[piece].sizex = 2;
    blockmodels[piece].sizey = 1;
    blockmodels[piece].sizez = 3;
    blockmodels[piece].quadgroups = 6;
    blockmodels[single].sizex = blockmodels[single].sizey = blockmodels[single].sizez = 1;
    blockmodels[single].quadgroups = 0;
    blockmodels[toomany].sizex = blockmodels[toomany].sizey = blockmodels[toomany].sizez = 1;
    blockmodels[toomany].quadgroups = 12;
  }
  void TearDown() override {
    for (int id : {piece, single, toomany}) blockmodels[id] = saved[id - piece];
  }
  blockmodel saved[9];
};

int facebits(int v) {
  return v & cellallfaces;
}

TEST_F(cellstest, StructureAtTheFloorHasNoUnderside) {
  setcell(0, 5, 0, 5, solid, plainwords);
  EXPECT_EQ(solid | plainbits | (cellallfaces & ~cellfaceminusy), getcell(0, 5, 0, 5));
  setcell(0, 5, 1, 5, solid | 0x1234, plainwords);  // the caller's low bits do not matter
  EXPECT_EQ(solid | plainbits | (cellallfaces & ~cellfaceminusy), getcell(0, 5, 1, 5));
  // Clearing the cell above gives back the top, never the floor side.
  clearcell(0, 5, 1, 5);
  EXPECT_EQ(solid | plainbits | (cellallfaces & ~cellfaceminusy), getcell(0, 5, 0, 5));
}

TEST_F(cellstest, FacadeWordsLeaveTheirFaceNotSolid) {
  const uint16_t words[8] = {3, 0x8003, 0x8104, 5, 0x7FFF, 0xFFFF, 0, 0x8000};
  setcell(0, 5, 5, 5, solid, words);
  int expected = solid | cellallfaces | 1 << 6 | 1 << 9 | 1 << 10 | 1 << 12;
  EXPECT_EQ(expected, getcell(0, 5, 5, 5));
  for (int i = 0; i < 8; i++) EXPECT_EQ(words[i], getfacematerial(0, 5, 5, 5, i));
}

TEST_F(cellstest, SixNeighboursHideEachSharedFaceAndClearingGivesThemBack) {
  struct side {
    int dx, dy, dz, theirface;
  } const sides[6] = {
      {0, -1, 0, cellfaceplusy}, {0, 1, 0, cellfaceminusy}, {0, 0, 1, cellfaceminusz},
      {0, 0, -1, cellfaceplusz}, {-1, 0, 0, cellfaceplusx}, {1, 0, 0, cellfaceminusx},
  };
  // The middle sits on a chunk corner so that its neighbours lie in four chunks.
  const int x = 8, y = 8, z = 8;
  for (const side &s : sides) setcell(0, x + s.dx, y + s.dy, z + s.dz, solid, plainwords);
  for (const side &s : sides) EXPECT_EQ(cellallfaces, facebits(getcell(0, x + s.dx, y + s.dy, z + s.dz)));
  int out[maxchunks];
  takedirtychunks(out, maxchunks);

  const uint16_t words[8] = {1, 0x8001, 1, 1, 1, 1, 0x8002, 1};
  setcell(0, x, y, z, solid, words);
  EXPECT_EQ(solid | (plainbits & ~(1 << 7) & ~(1 << 12)), getcell(0, x, y, z));
  for (const side &s : sides)
    EXPECT_EQ(solid | plainbits | (cellallfaces & ~s.theirface), getcell(0, x + s.dx, y + s.dy, z + s.dz))
        << s.dx << " " << s.dy << " " << s.dz;
  // Every chunk touched is flagged: the middle's and its neighbours'.
  EXPECT_EQ(4, takedirtychunks(out, maxchunks));

  clearcell(0, x, y, z);
  EXPECT_EQ(0, getcell(0, x, y, z));
  for (const side &s : sides) EXPECT_EQ(solid | plainbits | cellallfaces, getcell(0, x + s.dx, y + s.dy, z + s.dz));
  // The cleared cell keeps its material words.
  EXPECT_EQ(0x8001, getfacematerial(0, x, y, z, 1));
}

TEST_F(cellstest, ClearingANonStructureCellLeavesNeighboursAlone) {
  setcell(0, 4, 4, 4, solid, plainwords);
  setcell(0, 5, 4, 4, solid, plainwords);
  setcell(0, 5, 4, 4, origin(single), plainwords);  // the piece does not touch faces
  EXPECT_EQ(cellallfaces & ~cellfaceplusx, facebits(getcell(0, 4, 4, 4)));
  setcell(0, 6, 4, 4, solid, plainwords);
  clearcell(0, 5, 4, 4);  // a piece, not structure: no faces come back
  EXPECT_EQ(cellallfaces & ~cellfaceplusx, facebits(getcell(0, 4, 4, 4)));
  EXPECT_EQ(cellallfaces, facebits(getcell(0, 6, 4, 4)));
  // Structure written over a piece hides the shared faces again.
  setcell(0, 5, 4, 4, solid, plainwords);
  EXPECT_EQ(cellallfaces & ~cellfaceplusx, facebits(getcell(0, 4, 4, 4)));
  EXPECT_EQ(cellallfaces & ~cellfaceminusx, facebits(getcell(0, 6, 4, 4)));
  EXPECT_EQ(cellallfaces & ~cellfaceminusx & ~cellfaceplusx, facebits(getcell(0, 5, 4, 4)));
}

// Faces that structure cells ought to show, worked out from the whole grid.
int expectedcell(int w, int x, int y, int z, const uint16_t *words) {
  static const int dirs[6][4] = {{0, -1, 0, cellfaceminusy}, {0, 1, 0, cellfaceplusy},
                                 {0, 0, 1, cellfaceplusz},   {0, 0, -1, cellfaceminusz},
                                 {-1, 0, 0, cellfaceminusx}, {1, 0, 0, cellfaceplusx}};
  int v = solid;
  for (const auto &d : dirs) {
    int nx = x + d[0], ny = y + d[1], nz = z + d[2];
    bool inside = nx >= 0 && ny >= 0 && nz >= 0 && nx < 64 && ny < 64 && nz < 64;
    bool covered = inside && cellkind(getcell(w, nx, ny, nz)) == solid;
    if (ny < 0) covered = true;  // the floor
    if (!covered) v |= d[3];
  }
  for (int i = 0; i < 8; i++)
    if (!(words[i] & 0x8000)) v |= 1 << (6 + i);
  return v;
}

TEST_F(cellstest, RandomEditsKeepFacesAsIfWorkedOutFromScratch) {
  // World 1 is one region: the box touches the floor and the far walls of the world and
  // crosses chunk boundaries.
  const int lo[3] = {54, 0, 54}, n = 10;
  static uint16_t words[64][64][64][8];
  memset(words, 0, sizeof words);
  qv::srand(12345);
  for (int step = 0; step < 4000; step++) {
    int x = lo[0] + qv::rand() % n, y = lo[1] + qv::rand() % n, z = lo[2] + qv::rand() % n;
    int op = qv::rand() % 8;
    if (op < 5) {
      uint16_t *cw = words[x][y][z];
      for (int i = 0; i < 8; i++) cw[i] = uint16_t(qv::rand() & 1 ? 0x8000 | qv::rand() : qv::rand() & 0x7FFF);
      setcell(1, x, y, z, solid | (qv::rand() & 0x3FFF), cw);
    } else if (op < 7) {
      clearcell(1, x, y, z);
    } else {
      // A piece: clear first, since a piece written over structure leaves the faces.
      clearcell(1, x, y, z);
      setcell(1, x, y, z, origin(single), words[x][y][z]);
    }
  }
  int structures = 0;
  for (int x = lo[0]; x < lo[0] + n; x++)
    for (int y = lo[1]; y < lo[1] + n; y++)
      for (int z = lo[2]; z < lo[2] + n; z++) {
        int v = getcell(1, x, y, z);
        if (cellkind(v) != solid) continue;
        structures++;
        ASSERT_EQ(expectedcell(1, x, y, z, words[x][y][z]), v) << x << " " << y << " " << z;
      }
  EXPECT_GT(structures, 200);
  EXPECT_LT(structures, 900);
}

TEST_F(cellstest, PartCellsOfAPieceResolveToItsOrigin) {
  const int x = 7, y = 3, z = 6;  // the box crosses chunk boundaries along x and z
  const uint16_t words[8] = {0x1201, 0x3402, 3, 4, 5, 6, 7, 0x8008};
  for (int dz = 0; dz < 3; dz++)
    for (int dx = 0; dx < 2; dx++) setcelldecor(0, x + dx, y, z + dz, 0);  // the chunks must exist
  placecellobject(0, x, y, z, origin(piece), words);
  for (int dz = 0; dz < 3; dz++)
    for (int dx = 0; dx < 2; dx++) {
      SCOPED_TRACE(::testing::Message() << dx << " " << dz);
      int v = getobjectcell(0, x + dx, y, z + dz);
      if (dx || dz)
        EXPECT_EQ(int(0xC0000000u | uint32_t(dz) << 8 | uint32_t(dx)), v);
      else
        EXPECT_EQ(origin(piece), v);
      EXPECT_EQ(origin(piece), resolveobjectcell(0, x + dx, y, z + dz));
    }
  EXPECT_EQ(0, getobjectcell(0, x + 2, y, z));
  EXPECT_EQ(0, getobjectcell(0, x, y + 1, z));
  EXPECT_EQ(0, getobjectcell(0, x, y, z + 3));
  // The object materials are the low bytes of the words.
  const int low[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  for (int i = 0; i < 8; i++) EXPECT_EQ(low[i], getobjectmaterial(0, x, y, z, i));

  // The same piece written into the structure layer.
  setcell(0, 20, 3, 20, origin(piece), words);
  EXPECT_EQ(origin(piece), getcell(0, 20, 3, 20));
  EXPECT_EQ(int(0xC0000201u), getcell(0, 21, 3, 22));
  EXPECT_EQ(0x3402, getfacematerial(0, 20, 3, 20, 1));

  // A part cell whose origin was overwritten resolves to whatever is there now.
  setobjectcell(0, x, y, z, origin(single));
  EXPECT_EQ(origin(single), resolveobjectcell(0, x + 1, y, z + 2));
  setobjectcell(0, x, y, z, 0);
  EXPECT_EQ(0, resolveobjectcell(0, x + 1, y, z + 2));
}

TEST_F(cellstest, APieceAtTheEdgeWritesOnlyTheCellsThatCanExist) {
  // World 1 is 64 cells wide: the part cells beyond x = 63 are skipped.
  setcell(1, 63, 0, 10, origin(piece), plainwords);
  EXPECT_EQ(origin(piece), getcell(1, 63, 0, 10));
  EXPECT_EQ(int(0xC0000200u), getcell(1, 63, 0, 12));
  EXPECT_EQ(0, getcell(1, 64, 0, 10));
  // placecellobject writes part cells only into chunks that exist.
  setcell(0, 7, 0, 7, solid, plainwords);  // chunk (0, 0, 0) only
  placecellobject(0, 7, 0, 7, origin(piece), plainwords);
  EXPECT_EQ(origin(piece), getobjectcell(0, 7, 0, 7));
  EXPECT_EQ(-1, findcellchunk(0, 8, 0, 7));
  EXPECT_EQ(-1, findcellchunk(0, 7, 0, 8));
}

TEST_F(cellstest, WritesThatCreateAndWritesThatNeedAChunk) {
  int out[maxchunks];
  // A value of 0 makes nothing; a part value makes the chunk but writes nothing.
  setcell(0, 30, 30, 30, 0, plainwords);
  EXPECT_EQ(-1, findcellchunk(0, 30, 30, 30));
  setcell(0, 30, 30, 30, int(0xC0000101u), plainwords);
  int c = findcellchunk(0, 30, 30, 30);
  ASSERT_GE(c, 0);
  EXPECT_EQ(0, getcell(0, 30, 30, 30));
  EXPECT_EQ(0, chunks[c].rebuild);
  // The decor word is written and structure resets it.
  setcelldecor(0, 30, 30, 30, 0x3FFFFF);
  EXPECT_EQ(0x3FFFFF, getcelldecor(0, 30, 30, 30));
  EXPECT_EQ(1, chunks[c].rebuild);
  setcell(0, 30, 30, 30, solid, plainwords);
  EXPECT_EQ(0, getcelldecor(0, 30, 30, 30));
  takedirtychunks(out, maxchunks);

  // setstructurecell stores raw values with no neighbour rules.
  setstructurecell(0, 31, 30, 30, solid);
  EXPECT_EQ(solid, getcell(0, 31, 30, 30));
  EXPECT_EQ(facebits(getcell(0, 30, 30, 30)), cellallfaces);
}

TEST_F(cellstest, BreakingAPaneSetsThePairsBits) {
  setcell(0, 2, 2, 2, solid, plainwords);
  placecellobject(0, 2, 2, 2, origin(piece), plainwords);
  const float pos[3] = {1, 2, 3}, dir[3] = {0, 0, 1};
  struct breakcase {
    int group;
    uint32_t bits;
  } const cases[] = {{0, 3u << 16}, {1, 3u << 16}, {2, 3u << 18}, {3, 3u << 18}, {5, 3u << 20}};
  for (const breakcase &k : cases) {
    EXPECT_EQ(1, breakpiecequad(0, 2, 2, 2, origin(piece), k.group, pos, dir)) << k.group;
    EXPECT_EQ(int(uint32_t(origin(piece)) | k.bits), getobjectcell(0, 2, 2, 2)) << k.group;
  }
  // Both pairs broken one after the other, passing the current value each time.
  setobjectcell(0, 2, 2, 2, origin(piece));
  ASSERT_EQ(1, breakpiecequad(0, 2, 2, 2, getobjectcell(0, 2, 2, 2), 0, pos, nullptr));
  ASSERT_EQ(1, breakpiecequad(0, 2, 2, 2, getobjectcell(0, 2, 2, 2), 4, nullptr, dir));
  EXPECT_EQ(int(uint32_t(origin(piece)) | 3u << 16 | 3u << 20), getobjectcell(0, 2, 2, 2));
}

// The network hears of each broken pane through its event writer, with the value before
// the change; without a hook the pane still breaks.
std::vector<std::vector<float>> announced;
void recordpane(int w, int x, int y, int z, int value, int group, const float *position,
                const float *direction) {
  announced.push_back({float(w), float(x), float(y), float(z), float(value & 0xffff),
                       float(uint32_t(value) >> 16), float(group), position ? position[2] : -1,
                       direction ? direction[2] : -1});
}

TEST_F(cellstest, BrokenPaneIsAnnouncedThroughTheEventWriter) {
  setcell(0, 2, 2, 2, solid, plainwords);
  placecellobject(0, 2, 2, 2, origin(piece), plainwords);
  const float pos[3] = {1, 2, 3}, dir[3] = {0, 0, 1};
  announced.clear();
  eventwriters.blockquad = recordpane;
  ASSERT_EQ(1, breakpiecequad(0, 2, 2, 2, origin(piece), 2, pos, dir));
  EXPECT_EQ(0, breakpiecequad(0, 2, 2, 2, origin(piece), 9, pos, dir));  // refused: no event
  eventwriters.blockquad = nullptr;
  ASSERT_EQ(1, breakpiecequad(0, 2, 2, 2, getobjectcell(0, 2, 2, 2), 0, pos, nullptr));
  ASSERT_EQ(announced.size(), 1u);
  const std::vector<float> want = {0, 2, 2, 2, float(piece), 0x8000, 2, 3, 1};  // nothing broken before
  EXPECT_EQ(announced[0], want);
  EXPECT_EQ(int(uint32_t(origin(piece)) | 3u << 16 | 3u << 18), getobjectcell(0, 2, 2, 2));
}

TEST_F(cellstest, BreakingRefusesWhatDoesNotNameAPane) {
  setcell(0, 2, 2, 2, solid, plainwords);
  placecellobject(0, 2, 2, 2, origin(piece), plainwords);
  setobjectcell(0, 3, 3, 3, origin(toomany));
  struct refusal {
    const char *why;
    int w, x, y, z, value, group;
  } const cases[] = {
      {"world", 4, 2, 2, 2, origin(piece), 0},
      {"negative world", -1, 2, 2, 2, origin(piece), 0},
      {"negative x", 0, -1, 2, 2, origin(piece), 0},
      {"negative y", 0, 2, -1, 2, origin(piece), 0},
      {"beyond z", 0, 2, 2, 4096, origin(piece), 0},
      {"no chunk", 0, 900, 2, 900, origin(piece), 0},
      {"structure value", 0, 2, 2, 2, solid, 0},
      {"part value", 0, 2, 2, 2, int(0xC0000001u), 0},
      {"empty", 0, 2, 2, 2, 0, 0},
      {"negative group", 0, 2, 2, 2, origin(piece), -1},
      {"group past the piece's", 0, 2, 2, 2, origin(piece), 6},
      {"huge group", 0, 2, 2, 2, origin(piece), 1 << 30},
      {"piece without panes", 0, 2, 2, 2, origin(single), 0},
      // Group 14 would land on the cell kind bits.
      {"group past the bits", 0, 3, 3, 3, origin(toomany), 10},
      {"group past the bits", 0, 3, 3, 3, origin(toomany), 11},
  };
  for (const refusal &k : cases) {
    EXPECT_EQ(0, breakpiecequad(k.w, k.x, k.y, k.z, k.value, k.group, nullptr, nullptr)) << k.why;
  }
  EXPECT_EQ(origin(piece), getobjectcell(0, 2, 2, 2));
  EXPECT_EQ(origin(toomany), getobjectcell(0, 3, 3, 3));
  EXPECT_EQ(-1, findcellchunk(0, 900, 2, 900));
  EXPECT_EQ(1, breakpiecequad(0, 3, 3, 3, origin(toomany), 9, nullptr, nullptr));
  EXPECT_EQ(int(uint32_t(origin(toomany)) | 3u << 24), getobjectcell(0, 3, 3, 3));
}

TEST_F(cellstest, DoorsCloseAndOpenTheirModelCells) {
  doorcell saved[2];
  memcpy(saved, corporationdoors[3], sizeof saved);
  corporationdoors[3][0] = {40, 7, 50, 1};
  corporationdoors[3][1] = {41, 7, 50, 3};
  setcell(0, 40, 7, 50, solid, plainwords);
  clearcell(0, 40, 7, 50);
  int c = findcellchunk(0, 40, 7, 50);
  rebuildchunk(c);
  setdoorcells(3, 0);
  EXPECT_EQ(1 * 1024 + 9, getmodelcell(0, 40, 7, 50));
  EXPECT_EQ(3 * 1024 + 9, getmodelcell(0, 41, 7, 50));
  EXPECT_EQ(1, chunks[c].rebuild);
  rebuildchunk(c);
  setdoorcells(3, 1);
  EXPECT_EQ(0, getmodelcell(0, 40, 7, 50));
  EXPECT_EQ(0, getmodelcell(0, 41, 7, 50));
  EXPECT_EQ(1, chunks[c].rebuild);
  // A corporation number from a peer that names no corporation is ignored.
  setdoorcells(8, 0);
  setdoorcells(-1, 0);
  EXPECT_EQ(0, getmodelcell(0, 40, 7, 50));
  memcpy(corporationdoors[3], saved, sizeof saved);
}

}  // namespace
