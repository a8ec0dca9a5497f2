// Building files (writer and reader, old versions, damaged files), the renumbering, the
// quarter turn and the placement grid with its facades.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "world/buildingfile.h"
#include "frame/files.h"
#include "frame/mathlib.h"
#include "tests/city/filebytes.h"
#include "tests/support/testsupport.h"
#include "world/blocks.h"
#include "world/buildings.h"
#include "world/placement.h"

using namespace qv;

namespace {

using citytest::putint;
using citytest::readwhole;
using citytest::writewhole;

// Draws an integer from lo to hi inclusive as lo plus a remainder of the shared generator, so
// randomin(0, 3) adds rand() % 4 to 0; hi must not be below lo.
int randomin(int lo, int hi) { return lo + qv::rand() % (hi - lo + 1); }

// Every cell of the whole grid is zero.
bool templateempty(const buildingtemplate &t, int fromfloor = 0) {
  // A static cell is zero in every byte, padding included, so the byte compare below also catches
  // stray bytes. fromfloor lets a caller skip floors that are meant to hold content:
  // FourTurnsGiveBackTheBuilding checks only from floor 3 up.
  static const buildingcell zero = {};
  for (int f = fromfloor; f < maxbuildingfloors; f++)
    for (int r = 0; r < buildinggridsize; r++)
      for (int c = 0; c < buildinggridsize; c++)
        if (memcmp(&t.cells[f][r][c], &zero, sizeof zero) != 0) return false;
  return true;
}

// Compares raw bytes rather than fields, so any field the structure gains later is checked as
// well.
bool samecell(const buildingcell &a, const buildingcell &b) { return memcmp(&a, &b, sizeof a) == 0; }

// Each test runs inside its own scratch folder and builds data/building relative to it, where the
// loader and saver keep their .qvb files. SetUp resets the shared templates, lists and label, and
// TearDown undoes the block-model changes.
class buildingfixture : public ::testing::Test {
 protected:
  qvtest::scratchfolder folder;
  void SetUp() override {
    // The folder must exist before anything is created in it. mkdir results are ignored because
    // the folders may already be there.
    ASSERT_FALSE(folder.path().empty());
    mkdir("data", 0755);
    mkdir("data/building", 0755);
    // Start from clean templates whatever an earlier test left.
    memset(&editedbuilding.cells, 0, sizeof editedbuilding.cells);
    memset(&preparedbuilding.cells, 0, sizeof preparedbuilding.cells);
    // The used extent is reset with the cells so that growbuildingextent in each test starts from
    // nothing.
    editedbuilding.usedfloors = editedbuilding.usedrows = editedbuilding.usedcolumns = 0;
    preparedbuilding.usedfloors = preparedbuilding.usedrows = preparedbuilding.usedcolumns = 0;
    memset(editedbuilding.areas, 0, sizeof editedbuilding.areas);
    // Only the counts are cleared. Names past a count are never read, because setlists and the
    // loader fill them up to the count.
    nummaterialnames = 0;
    numpiecenames = 0;
    memset(buildinglabel, 0, sizeof buildinglabel);
    // findtextureset numbers pairs in the order of first use. Clearing here lets
    // WindowWallsGetFacadeWords and TextureSetNumbersPairsUpToTheTablesEnd expect pair 0 and a
    // count of 64.
    cleartexturepairs();
    // A fixed seed makes fillrandom give the same content on every run, so a failure can be
    // repeated.
    qv::srand(1234);
  }
  // The material name table, the block models and the turnable piece range outlive a single test,
  // so each one a test may have set is put back to zero here.
  void TearDown() override {
    setmaterialnametable(nullptr, 0, 0);
    // Only ids recorded by setmodel are reset, so other model entries are left as the program had
    // them.
    for (int id : touchedmodels) memset(blockmodels[id].name, 0, sizeof blockmodels[id].name), blockmodels[id].sizez = 0,
                                   blockmodels[id].facadeflag = 0;
    tilemodelids.firstpieceid = tilemodelids.endpieceid = 0;
  }

  // Ids that setmodel changed, in call order; duplicates are harmless because TearDown only zeroes
  // them.
  std::vector<int> touchedmodels;
  // Sets a block model's name, its sizez (the depth a turned piece moves by) and its facade flag.
  // A name longer than the field is cut by snprintf.
  void setmodel(int id, const char *name, int sizez, int facade = 0) {
    touchedmodels.push_back(id);
    snprintf(blockmodels[id].name, sizeof blockmodels[id].name, "%s", name);
    blockmodels[id].sizez = sizez;
    blockmodels[id].facadeflag = facade;
  }

  // Sets only the declared sizes. Callers follow with growbuildingextent so the used extent covers
  // the same cells.
  static void setsizes(buildingtemplate &t, int sx, int sz, int floors) {
    t.sizex = sx;
    t.sizez = sz;
    t.floors = floors;
  }

  // The names follow the patterns material0, material1 and piece0, piece1, so a round trip can
  // check one by its index.
  static void setlists(int materials, int pieces) {
    nummaterialnames = materials;
    for (int i = 0; i < materials; i++) snprintf(materialnames[i], buildingnamesize, "material%d", i);
    numpiecenames = pieces;
    for (int i = 0; i < pieces; i++) snprintf(piecenames[i], buildingnamesize, "piece%d", i);
  }

  // Random content in every field of the building's cells; the far row and column get
  // edges and the other fields but no values, as a reader leaves them.
  static void fillrandom(buildingtemplate &t, int sx, int sz, int floors, bool pieces, bool withfar = true) {
    // A building of sx by sz has sx + 1 by sz + 1 cells on each floor: the extra row and column
    // carry the edges on its far sides. The extent is grown to the last floor, row sz and column
    // sx to match.
    setsizes(t, sx, sz, floors);
    growbuildingextent(&t, floors - 1, sz, sx);
    for (int f = 0; f < floors; f++)
      for (int r = 0; r <= sz; r++)
        for (int c = 0; c <= sx; c++) {
          buildingcell &cell = t.cells[f][r][c];
          // A far cell lies in row sz or column sx, outside the building's own squares.
          bool far = r == sz || c == sx;
          if (far && !withfar) continue;
          // One draw a statement: the order of two draws in one expression is the compiler's.
          const int kind = randomin(0, 3);
          if (kind == 0) {
            cell.value = 0;
          } else if (kind == 1 || !pieces) {
            cell.value = buildingstructure;
          } else {
            // The piece word holds the buildingpiece flag, a draw of 0 to 3 shifted to bit 24, and
            // a list index of 0 to 9 in the low bits.
            const uint32_t set = uint32_t(randomin(0, 3));
            cell.value = buildingpiece | set << 24 | uint32_t(randomin(0, 9));
          }
          cell.interior = randomin(0, 1) ? buildinginterior : 0;
          // Far cells still take their value and interior draws before these are zeroed, so every
          // cell uses the same number of draws and the rest of the content does not shift.
          if (far) cell.value = cell.interior = 0;
          // Edge kinds 0 to 12 and texture sets 0 to 3 are the ranges the loader accepts:
          // DamagedFilesAreRefusedWholeAndTheListsStay refuses 13 and 4.
          cell.edgex = randomin(0, 12);
          cell.edgez = randomin(0, 12);
          cell.texset = randomin(0, 3);
          cell.floorflag = randomin(0, 3);
          // Each of the 16 material slots gets a 10-bit number.
          for (uint16_t &m : cell.materials) m = uint16_t(qv::rand() & 0x3ff);
          cell.reserved = qv::rand();
          const uint32_t decorhigh = uint32_t(qv::rand());
          // decor combines two draws, the first shifted left by 7, so its high bits also carry
          // content.
          cell.decor = decorhigh << 7 | uint32_t(qv::rand());
          cell.spawnmarker = randomin(0, 4);
          // itemmarker is zero about half the time and otherwise 1 to 4, so both marked and
          // unmarked cells occur.
          const int marked = randomin(0, 1);
          cell.itemmarker = marked * randomin(1, 4);
        }
    // Areas get small starts and positive extents, which stay inside the grid the loader checks.
    for (int a = 0; a < numbuildingareas; a++)
      t.areas[a] = {randomin(0, 9), randomin(0, 3), randomin(0, 9), randomin(1, 5), randomin(1, 2), randomin(1, 5)};
  }

  // The edited template at the moment, cells and areas.
  struct snapshot {
    // Declared sizes at the time of the copy; expectsame compares them before the cells.
    int sx, sz, floors;
    // Cells of floors 0 to floors - 1, rows 0 to sz and columns 0 to sx in that order, far row and
    // column included.
    std::vector<buildingcell> cells;
    buildingarea areas[numbuildingareas];
  };
  static snapshot take(const buildingtemplate &t) {
    snapshot s;
    s.sx = t.sizex;
    s.sz = t.sizez;
    s.floors = t.floors;
    for (int f = 0; f < t.floors; f++)
      for (int r = 0; r <= t.sizez; r++)
        for (int c = 0; c <= t.sizex; c++) s.cells.push_back(t.cells[f][r][c]);
    // All areas are copied, not only those a building uses.
    memcpy(s.areas, t.areas, sizeof s.areas);
    return s;
  }
  // Sizes are asserted first because the cell walk below depends on them to match the snapshot's
  // order and count.
  static void expectsame(const snapshot &s, const buildingtemplate &t) {
    ASSERT_EQ(s.sx, t.sizex);
    ASSERT_EQ(s.sz, t.sizez);
    ASSERT_EQ(s.floors, t.floors);
    size_t i = 0;
    int differing = 0;
    for (int f = 0; f < t.floors; f++)
      for (int r = 0; r <= t.sizez; r++)
        for (int c = 0; c <= t.sizex; c++)
          if (!samecell(s.cells[i++], t.cells[f][r][c]) && differing++ < 3)
            ADD_FAILURE() << "cell floor " << f << " row " << r << " column " << c;
    EXPECT_EQ(differing, 0);
    EXPECT_EQ(memcmp(s.areas, t.areas, sizeof s.areas), 0);
  }

  // A file of an older version written by hand, from the edited template.
  static void writeversion(const char *path, int version) {
    // The file is written here by hand, bypassing savebuilding, so a test can produce a layout or
    // extent that the program's writer would not. Fields are added by version: texset from 7,
    // areas from 9 and markers from 10.
    FILE *f = fopen(path, "wb");
    ASSERT_NE(f, nullptr);
    const buildingtemplate &t = editedbuilding;
    // Header layout: 4 bytes of version, a label of buildingnamesize bytes, then sizex, sizez and
    // floors. DamagedFilesAreRefusedWholeAndTheListsStay finds sizex at byte 68, which makes the
    // label 64 bytes.
    writeint32(f, version);
    writebytes(f, buildinglabel, buildingnamesize);
    writeint32(f, t.sizex);
    writeint32(f, t.sizez);
    writeint32(f, t.floors);
    writeint32(f, nummaterialnames);
    for (int i = 0; i < nummaterialnames; i++) writebytes(f, materialnames[i], buildingnamesize);
    writeint32(f, numpiecenames);
    for (int i = 0; i < numpiecenames; i++) writebytes(f, piecenames[i], buildingnamesize);
    // A version-10 record is 72 bytes: seven 4-byte fields, 16 two-byte materials and four more
    // 4-byte fields.
    for (int fl = 0; fl < t.floors; fl++)
      for (int r = 0; r <= t.sizez; r++)
        for (int c = 0; c <= t.sizex; c++) {
          const buildingcell &cell = t.cells[fl][r][c];
          writeint32(f, int(cell.value));
          writeint32(f, int(cell.interior));
          if (version >= 7) writeint32(f, cell.texset);
          writeint32(f, cell.edgex);
          writeint32(f, cell.edgez);
          writeint32(f, cell.floorflag);
          // The cast to short keeps the 16-bit pattern of each material number.
          for (uint16_t m : cell.materials) writeint16(f, short(m));
          writeint32(f, cell.reserved);
          // decor is written for every version. OlderVersionsReadOnlyTheFieldsTheyHave still
          // expects it only from version 8, so the reader decides what it keeps.
          writeint32(f, int(cell.decor));
          if (version >= 10) {
            writeint32(f, cell.spawnmarker);
            writeint32(f, cell.itemmarker);
          }
        }
    // Each area takes 24 bytes in the order x, floor, z, dx, dfloor, dz; the damaged-file offsets
    // such as areas + 8 for z rely on this order.
    if (version >= 9)
      for (const buildingarea &a : t.areas) {
        writeint32(f, a.x);
        writeint32(f, a.floor);
        writeint32(f, a.z);
        writeint32(f, a.dx);
        writeint32(f, a.dfloor);
        writeint32(f, a.dz);
      }
    fclose(f);
  }
};

// ---------------------------------------------------------------------------
// Writer and reader

TEST_F(buildingfixture, FilesRoundTripByteExactlyAndMatchTheirSize) {
  // The shapes include the limits the loader accepts: 256 materials and 1024 pieces (257 and 1025
  // are refused), and a size of 63 (64 is refused).
  struct shape {
    int sx, sz, floors, materials, pieces;
  } shapes[] = {{7, 5, 3, 4, 10}, {24, 24, 4, 0, 0}, {1, 1, 1, 256, 1024}, {63, 2, 2, 1, 0}};
  for (const shape &s : shapes) {
    SCOPED_TRACE(testing::Message() << s.sx << " x " << s.sz << " x " << s.floors);
    clearbuildingcells(&editedbuilding);
    setlists(s.materials, s.pieces);
    snprintf(buildinglabel, sizeof buildinglabel, "label %d", s.sx);
    fillrandom(editedbuilding, s.sx, s.sz, s.floors, true);
    snapshot before = take(editedbuilding);
    ASSERT_EQ(savebuilding("first"), 1);
    std::vector<unsigned char> first = readwhole("data/building/first.qvb");
    // buildingfilebytes predicts the length from the counts and sizes, so any field the writer
    // adds or drops shows up here.
    EXPECT_EQ(long(first.size()), buildingfilebytes(s.materials, s.pieces, s.sx, s.sz, s.floors));

    clearbuildingcells(&editedbuilding);
    // The counts are zeroed so that the checks below pass only if the load sets them again.
    nummaterialnames = numpiecenames = 0;
    ASSERT_EQ(loadbuilding("first", 0), 1);
    expectsame(before, editedbuilding);
    EXPECT_EQ(std::string(buildinglabel), "label " + std::to_string(s.sx));
    EXPECT_EQ(nummaterialnames, s.materials);
    EXPECT_EQ(numpiecenames, s.pieces);
    if (s.pieces) {
      EXPECT_STREQ(piecenames[s.pieces - 1], ("piece" + std::to_string(s.pieces - 1)).c_str());
    }

    ASSERT_EQ(savebuilding("second"), 1);
    // Saving what was just read must give the same bytes, so a load then a save changes nothing in
    // the file.
    EXPECT_EQ(readwhole("data/building/second.qvb"), first);
  }
}

TEST_F(buildingfixture, SavingGrowsSizesOverUsedCellsAndNeverShrinksThem) {
  setsizes(editedbuilding, 24, 24, 4);
  editedbuilding.cells[5][10][20].value = buildingstructure;
  // A structure cell on floor 5, row 10, column 20 lies inside 24 by 24 but above four floors, so
  // only floors should grow, to 6.
  growbuildingextent(&editedbuilding, 5, 10, 20);
  ASSERT_EQ(savebuilding("grown"), 1);
  EXPECT_EQ(editedbuilding.floors, 6);
  EXPECT_EQ(editedbuilding.sizex, 24);
  EXPECT_EQ(editedbuilding.sizez, 24);
  EXPECT_EQ(long(readwhole("data/building/grown.qvb").size()), buildingfilebytes(0, 0, 24, 24, 6));
  // 24 x 24 on 4 floors: 4 x 25 x 25 records.
  EXPECT_EQ(buildingfilebytes(0, 0, 24, 24, 4), 472L + 72L * 4 * 25 * 25);
}

TEST_F(buildingfixture, SavingStopsTheSizesAtTheGridsLastRowAndColumn) {
  // A used cell in row and column 63 would have made sizes of 64 and written row 64.
  setsizes(editedbuilding, 10, 10, 1);
  editedbuilding.cells[0][63][63].value = buildingstructure;
  editedbuilding.cells[0][63][63].edgex = edgewall;
  growbuildingextent(&editedbuilding, 0, 63, 63);
  ASSERT_EQ(savebuilding("edge"), 1);
  EXPECT_EQ(editedbuilding.sizex, 63);
  EXPECT_EQ(editedbuilding.sizez, 63);
  // The file holds sizes 63 by 63, so it has 64 rows and columns of records per floor, the last of
  // them being the far ones.
  EXPECT_EQ(long(readwhole("data/building/edge.qvb").size()), buildingfilebytes(0, 0, 63, 63, 1));
  ASSERT_EQ(loadbuilding("edge", 0), 1);
  // The cell lies in the far row and column now: its edges stay, its value goes.
  EXPECT_EQ(editedbuilding.cells[0][63][63].edgex, edgewall);
  EXPECT_EQ(editedbuilding.cells[0][63][63].value, 0u);
}

TEST_F(buildingfixture, OlderVersionsReadOnlyTheFieldsTheyHave) {
  // A version-10 file with distinct areas first, so that we can see which versions keep them.
  setlists(2, 1);
  fillrandom(editedbuilding, 4, 3, 2, false);
  // Each area gets its own x so that any mix-up of areas is seen.
  for (int a = 0; a < numbuildingareas; a++) editedbuilding.areas[a] = {a, 1, 2, 3, 4, 5};
  ASSERT_EQ(savebuilding("previous"), 1);
  // Taken after saving because savebuilding may grow the sizes.
  snapshot previous = take(editedbuilding);

  clearbuildingcells(&editedbuilding);
  fillrandom(editedbuilding, 5, 4, 2, true);
  // Areas of all nines tell apart those taken from the old file and those left from the previous
  // one.
  for (int a = 0; a < numbuildingareas; a++) editedbuilding.areas[a] = {9, 9, 9, 9, 9, 9};
  snapshot written = take(editedbuilding);

  struct versioncase {
    int version;
    bool texset, decor, markers, areas;
  } cases[] = {{6, false, false, false, false},
               {7, true, false, false, false},
               {8, true, true, false, false},
               {9, true, true, false, true},
               {10, true, true, true, true}};
  for (const versioncase &v : cases) {
    SCOPED_TRACE(testing::Message() << "version " << v.version);
    // Write the old file from the written content, then read the previous building first.
    clearbuildingcells(&editedbuilding);
    // The template is rebuilt from the snapshot on each pass because the loads below replace it.
    setsizes(editedbuilding, written.sx, written.sz, written.floors);
    growbuildingextent(&editedbuilding, written.floors - 1, written.sz, written.sx);
    size_t i = 0;
    for (int f = 0; f < written.floors; f++)
      for (int r = 0; r <= written.sz; r++)
        for (int c = 0; c <= written.sx; c++) editedbuilding.cells[f][r][c] = written.cells[i++];
    memcpy(editedbuilding.areas, written.areas, sizeof written.areas);
    writeversion("data/building/old.qvb", v.version);
    // Loading the version-10 file first leaves its areas in the template. A version without areas
    // must leave those in place, which the check against previous.areas shows.
    ASSERT_EQ(loadbuilding("previous", 0), 1);

    ASSERT_EQ(loadbuilding("old", 0), 1);
    EXPECT_EQ(editedbuilding.sizex, written.sx);
    i = 0;
    int wrong = 0;
    for (int f = 0; f < written.floors; f++)
      for (int r = 0; r <= written.sz; r++)
        for (int c = 0; c <= written.sx; c++) {
          const buildingcell &w = written.cells[i++];
          const buildingcell &got = editedbuilding.cells[f][r][c];
          bool far = r == written.sz || c == written.sx;
          // Far cells read back with value zero even though the hand-written file holds no value
          // there.
          wrong += got.value != (far ? 0 : w.value);
          wrong += got.edgex != w.edgex || got.edgez != w.edgez || got.floorflag != w.floorflag;
          wrong += memcmp(got.materials, w.materials, sizeof w.materials) != 0 || got.reserved != w.reserved;
          // Each field missing from a version must come back as zero rather than keep what the
          // previous load left.
          wrong += got.texset != (v.texset ? w.texset : 0);
          wrong += got.decor != (v.decor ? w.decor : 0u);
          wrong += got.spawnmarker != (v.markers ? w.spawnmarker : 0);
          wrong += got.itemmarker != (v.markers ? w.itemmarker : 0);
        }
    EXPECT_EQ(wrong, 0);
    // Versions 6 to 8 have no areas and so keep the previous building's areas; 9 and 10 replace
    // them.
    const buildingarea *expected = v.areas ? written.areas : previous.areas;
    EXPECT_EQ(memcmp(editedbuilding.areas, expected, sizeof written.areas), 0);
  }
}

TEST_F(buildingfixture, DamagedFilesAreRefusedWholeAndTheListsStay) {
  // A good building to damage: 3 materials, 2 pieces, 4 x 3 on 2 floors.
  setlists(3, 2);
  fillrandom(editedbuilding, 4, 3, 2, false);
  ASSERT_EQ(savebuilding("good"), 1);
  const std::vector<unsigned char> good = readwhole("data/building/good.qvb");
  // Offsets in the good file: the material count sits at 80 after the 80-byte header, the piece
  // count at 84 + 64 × 3 after three names, and the cells start at 88 + 64 × 3 + 64 × 2 after two
  // piece names.
  const size_t materialcount = 80, piececount = 84 + 64 * 3, cells = 88 + 64 * 3 + 64 * 2;
  // The 16 areas of 24 bytes end the file, so they start 384 bytes before its end.
  const size_t areas = good.size() - 16 * 24;

  using damage = std::function<void(std::vector<unsigned char> &)>;
  // putint overwrites 4 bytes at the given offset with v.
  auto setat = [](size_t at, int v) -> damage { return [=](std::vector<unsigned char> &b) { putint(b, at, v); }; };
  // Cuts the file to n bytes, such as inside a name or a record.
  auto cutto = [](size_t n) -> damage { return [=](std::vector<unsigned char> &b) { b.resize(n); }; };
  struct damagecase {
    const char *name;
    damage apply;
    // Whether the refusal writes exactly one line to stderr. Unsupported versions 5 and 11 are
    // refused without a line.
    bool logged;
  } cases[] = {
      {"empty file", cutto(0), true},
      {"version 5", setat(0, 5), false},
      {"version 11", setat(0, 11), false},
      {"cut in the header", cutto(70), true},
      {"size x 0", setat(68, 0), true},
      {"size x 64", setat(68, 64), true},
      {"size x negative", setat(68, -3), true},
      {"size z 64", setat(72, 64), true},
      {"floors 0", setat(76, 0), true},
      {"floors 65", setat(76, 65), true},
      {"materials 257", setat(materialcount, 257), true},
      {"materials negative", setat(materialcount, -1), true},
      {"pieces 1025", setat(piececount, 1025), true},
      {"pieces negative", setat(piececount, -2), true},
      {"texture set 4", setat(cells + 8, 4), true},
      {"texture set negative", setat(cells + 72 * 7 + 8, -1), true},
      {"edge kind 13", setat(cells + 12, 13), true},
      {"edge kind negative", setat(cells + 72 * 3 + 16, -1), true},
      {"cut in the names", cutto(materialcount + 4 + 64 + 10), true},
      {"cut in the cells", cutto(cells + 72 * 5 + 30), true},
      {"cut in the areas", cutto(areas + 24 * 7 + 2), true},
      // Areas (x, floor, z, dx, dfloor, dz) whose start or far corner leaves the grid.
      {"area x huge", setat(areas, 2147483647), true},
      {"area x negative", setat(areas + 24 * 3, -2147483647 - 1), true},
      {"area z past the grid", setat(areas + 8, 65), true},
      {"area floor negative", setat(areas + 24 * 15 + 4, -1), true},
      {"area extent huge", setat(areas + 12, 2147483647), true},
      {"area extent back past the start", setat(areas + 24 * 2 + 20, -11), true},
      {"area floors past the top", setat(areas + 16, 65), true},
  };
  for (const damagecase &d : cases) {
    SCOPED_TRACE(d.name);
    // Reloading the good file before each case puts its lists, label and areas back. The failed
    // load must then leave those alone while resetting the grid.
    ASSERT_EQ(loadbuilding("good", 0), 1);
    snapshot goodstate = take(editedbuilding);
    std::vector<unsigned char> bytes = good;
    d.apply(bytes);
    writewhole("data/building/bad.qvb", bytes);
    testing::internal::CaptureStderr();
    EXPECT_EQ(loadbuilding("bad", 0), 0);
    std::string log = testing::internal::GetCapturedStderr();
    // std::count counts newlines, so exactly one logged line is expected when logged is set.
    EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), d.logged ? 1 : 0) << log;
    // An empty 24 x 24 x 4 grid; the lists, label and areas of the good file stay.
    EXPECT_EQ(editedbuilding.sizex, 24);
    EXPECT_EQ(editedbuilding.sizez, 24);
    EXPECT_EQ(editedbuilding.floors, 4);
    EXPECT_TRUE(templateempty(editedbuilding));
    EXPECT_EQ(nummaterialnames, 3);
    EXPECT_EQ(numpiecenames, 2);
    EXPECT_STREQ(materialnames[2], "material2");
    EXPECT_EQ(memcmp(editedbuilding.areas, goodstate.areas, sizeof goodstate.areas), 0);
  }
}

TEST_F(buildingfixture, AreasOnTheGridsLinesAreRead) {
  // The far corners of the grid and extents back toward the start are within it.
  setlists(1, 0);
  fillrandom(editedbuilding, 4, 3, 2, false);
  // Starts and far corners that lie on the grid's lines are accepted: x 0 with dx 64 ends at 64,
  // and x 64 with dx -64 comes back to 0. Floor 63 with dfloor -63 reaches floor 0.
  const buildingarea kept[3] = {{0, 0, 0, 64, 64, 64}, {64, 63, 64, -64, -63, -64}, {10, 2, 12, -3, 0, -12}};
  for (int a = 0; a < 3; a++) editedbuilding.areas[a] = kept[a];
  ASSERT_EQ(savebuilding("edges"), 1);
  // The areas are zeroed so the comparison passes only if the load restores them.
  memset(editedbuilding.areas, 0, sizeof editedbuilding.areas);
  ASSERT_EQ(loadbuilding("edges", 0), 1);
  EXPECT_EQ(memcmp(editedbuilding.areas, kept, sizeof kept), 0);
}

TEST_F(buildingfixture, WrongVersionSetsNothingUpButAMissingFileDoes) {
  // Prepared template of a known shape, and a placement grid that shows whether it was set up.
  setsizes(preparedbuilding, 3, 2, 1);
  growbuildingextent(&preparedbuilding, 0, 2, 3);
  preparedbuilding.cells[0][0][0].value = buildingstructure;
  // -7 is not a size any setup would give, so seeing it unchanged shows the placement grid was not
  // set up again.
  runtimebuilding.sizex = -7;

  setlists(0, 0);
  fillrandom(editedbuilding, 2, 2, 1, false);
  ASSERT_EQ(savebuilding("versioned"), 1);
  std::vector<unsigned char> bytes = readwhole("data/building/versioned.qvb");
  // 7 + 4 gives version 11, one past the newest the loader reads.
  putint(bytes, 0, 7 + 4);
  writewhole("data/building/versioned.qvb", bytes);
  EXPECT_EQ(loadbuilding("versioned", 0), 0);
  EXPECT_EQ(runtimebuilding.sizex, -7);

  // A missing file is not refused like a bad one: the edited template becomes an empty 24 by 24
  // building on 4 floors and the placement grid is set up from preparedbuilding, whose sizex of 3
  // and structure cell show up in runtimebuilding.
  EXPECT_EQ(loadbuilding("nosuchbuilding", 0), 0);
  EXPECT_EQ(editedbuilding.sizex, 24);
  EXPECT_EQ(editedbuilding.floors, 4);
  EXPECT_TRUE(templateempty(editedbuilding));
  EXPECT_EQ(runtimebuilding.sizex, 3);
  EXPECT_EQ(runtimebuilding.cells[0][0][0].value, buildingstructure);
}

TEST_F(buildingfixture, HeaderOnlyReadsLabelAndSizes) {
  setlists(1, 1);
  snprintf(buildinglabel, sizeof buildinglabel, "tower");
  fillrandom(editedbuilding, 9, 6, 3, false);
  ASSERT_EQ(savebuilding("tower"), 1);
  memset(buildinglabel, 0, sizeof buildinglabel);
  nummaterialnames = 0;
  runtimebuilding.sizex = -7;
  // With the second argument 1 the loader reads only the header: the label and sizes come back
  // while the material count stays 0, the cells end up all zero and the placement grid keeps its
  // -7.
  ASSERT_EQ(loadbuilding("tower", 1), 1);
  EXPECT_STREQ(buildinglabel, "tower");
  EXPECT_EQ(editedbuilding.sizex, 9);
  EXPECT_EQ(editedbuilding.sizez, 6);
  EXPECT_EQ(editedbuilding.floors, 3);
  EXPECT_EQ(nummaterialnames, 0);
  EXPECT_TRUE(templateempty(editedbuilding));
  EXPECT_EQ(runtimebuilding.sizex, -7);
}

TEST_F(buildingfixture, UnsafeNamesAreRefused) {
  setsizes(editedbuilding, 2, 2, 1);
  mkdir("data/building/sub", 0755);
  // Names with a parent step, a slash, a backslash, or no text at all are refused for both saving
  // and loading.
  for (const char *name : {"../escape", "sub/inner", "back\\slash", "", ".."}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(savebuilding(name), 0);
    // A refused load may write to stderr, so that output is captured and dropped to keep the test
    // log quiet.
    testing::internal::CaptureStderr();
    EXPECT_EQ(loadbuilding(name, 0), 0);
    testing::internal::GetCapturedStderr();
  }
  // readwhole returns no bytes for a file that is not there, so both files must be missing.
  EXPECT_EQ(readwhole("data/escape.qvb").size(), 0u);
  EXPECT_EQ(readwhole("data/building/sub/inner.qvb").size(), 0u);
}

TEST_F(buildingfixture, SavingReplacesTheFileInsteadOfOverwritingIt) {
  setlists(1, 0);
  fillrandom(editedbuilding, 3, 3, 1, false);
  ASSERT_EQ(savebuilding("kept"), 1);
  std::vector<unsigned char> old = readwhole("data/building/kept.qvb");
  // A second name for the old file: a writer that truncated in place would change it too.
  ASSERT_EQ(link("data/building/kept.qvb", "oldcopy.qvb"), 0);
  clearbuildingcells(&editedbuilding);
  fillrandom(editedbuilding, 5, 2, 2, false);
  ASSERT_EQ(savebuilding("kept"), 1);
  // The linked name still holds the old bytes, so the new content went to a new file that replaced
  // the name rather than being written into the old one.
  EXPECT_EQ(readwhole("oldcopy.qvb"), old);
  EXPECT_NE(readwhole("data/building/kept.qvb"), old);
}

TEST_F(buildingfixture, LoadingClearsValuesOfTheFarRowAndColumnButKeepsTheirEdges) {
  setlists(0, 0);
  setsizes(editedbuilding, 3, 2, 1);
  // The building is 3 by 2, so row 2 and column 3 are its far row and column.
  growbuildingextent(&editedbuilding, 0, 2, 3);
  for (int c = 0; c <= 3; c++) {
    buildingcell &cell = editedbuilding.cells[0][2][c];
    cell.value = buildingstructure;
    cell.interior = buildinginterior;
    cell.edgex = edgewall;
  }
  for (int r = 0; r <= 2; r++) {
    buildingcell &cell = editedbuilding.cells[0][r][3];
    cell.value = buildingstructure;
    cell.interior = buildinginterior;
    cell.edgez = 3;
  }
  // Our writer would grow the sizes over these cells; another one may not.
  writeversion("data/building/far.qvb", 10);
  ASSERT_EQ(loadbuilding("far", 0), 1);
  for (int c = 0; c <= 3; c++) {
    EXPECT_EQ(editedbuilding.cells[0][2][c].value, 0u);
    EXPECT_EQ(editedbuilding.cells[0][2][c].interior, 0u);
    EXPECT_EQ(editedbuilding.cells[0][2][c].edgex, edgewall);
  }
  // Row 2 of column 3 was checked in the loop above, so rows 0 and 1 remain.
  for (int r = 0; r < 2; r++) {
    EXPECT_EQ(editedbuilding.cells[0][r][3].value, 0u);
    EXPECT_EQ(editedbuilding.cells[0][r][3].edgez, 3);
  }
}

TEST_F(buildingfixture, LoadingASmallBuildingLeavesNothingOfALargerOne) {
  setlists(0, 0);
  // 63 by 63 on 12 floors fills almost the whole grid, so any cell the second load fails to clear
  // is found.
  fillrandom(editedbuilding, 63, 63, 12, false);
  ASSERT_EQ(savebuilding("large"), 1);
  clearbuildingcells(&editedbuilding);
  fillrandom(editedbuilding, 2, 3, 1, false);
  snapshot small = take(editedbuilding);
  ASSERT_EQ(savebuilding("small"), 1);

  ASSERT_EQ(loadbuilding("large", 0), 1);
  ASSERT_EQ(loadbuilding("small", 0), 1);
  // Outside the small building's cells the whole grid is zero again.
  for (int f = 0; f < maxbuildingfloors; f++)
    for (int r = 0; r < buildinggridsize; r++)
      for (int c = 0; c < buildinggridsize; c++) {
        // The small building is 2 by 3 on one floor, so its cells are rows 0 to 3 and columns 0 to
        // 2 of floor 0.
        if (f < 1 && r <= 3 && c <= 2) continue;
        static const buildingcell zero = {};
        ASSERT_TRUE(samecell(editedbuilding.cells[f][r][c], zero)) << f << " " << r << " " << c;
      }
  // The far row and column lose their values on loading.
  for (size_t i = 0, f = 0; f < 1; f++)
    for (int r = 0; r <= 3; r++)
      for (int c = 0; c <= 2; c++, i++) {
        // i walks the snapshot in the same floor, row, column order as take used, so each expected
        // cell lines up with its grid cell.
        buildingcell expected = small.cells[i];
        if (r == 3 || c == 2) expected.value = expected.interior = 0;
        EXPECT_TRUE(samecell(expected, editedbuilding.cells[f][r][c]));
      }
}

// ---------------------------------------------------------------------------
// Renumbering

TEST_F(buildingfixture, RemappingTurnsNamesIntoProgramNumbers) {
  // Program material names with a stride of 64 bytes; brick appears at 1 and 3, and the lookup
  // gives 3.
  static char table[5][64] = {"concrete", "brick", "glass", "brick", "carpet"};
  setmaterialnametable(table[0], 64, 5);
  setmodel(140, "crate", 1);
  // Two models named crate: the expected crate number is 200, the later one.
  setmodel(200, "crate", 1);  // the last equal name wins
  setmodel(148, "desk", 1);
  nummaterialnames = 3;
  snprintf(materialnames[0], 64, "carpet");
  snprintf(materialnames[1], 64, "brick");
  snprintf(materialnames[2], 64, "unknown");
  numpiecenames = 3;
  snprintf(piecenames[0], 64, "desk");
  snprintf(piecenames[1], 64, "crate");
  snprintf(piecenames[2], 64, "nothing");

  setsizes(editedbuilding, 2, 1, 1);
  growbuildingextent(&editedbuilding, 0, 1, 2);
  buildingcell &a = editedbuilding.cells[0][0][0];
  // The value holds the piece's list index in the low bits and its turn count from bit 24. Desk is
  // model 148 and two turns give 150; crate is 200 and one turn gives 201.
  a.value = buildingpiece | 2u << 24 | 0u;  // desk turned twice
  a.interior = buildingpiece | 1u << 24 | 1u;  // crate turned once
  // Each slot holds a file material index 0 to 2 with 0x300 above it. The first 8 slots keep the
  // high bits after renumbering and the last 8 lose them.
  for (int i = 0; i < 16; i++) a.materials[i] = uint16_t(0x300 | (i % 3));
  a.edgex = 5;
  a.spawnmarker = 3;
  a.itemmarker = 2;
  a.reserved = 77;
  buildingcell &b = editedbuilding.cells[0][0][1];
  b.value = buildingstructure;
  b.interior = buildingpiece | 2u;  // a name that matches nothing: the cell stays empty
  editedbuilding.areas[3] = {1, 2, 3, 4, 5, 6};
  // A marker in the prepared cell that the renumbering is expected to leave as 5.
  preparedbuilding.cells[0][0][1].reserved = 5;

  remapbuildinglists();
  const buildingcell &pa = preparedbuilding.cells[0][0][0];
  EXPECT_EQ(pa.value, buildingpiece | 150u);
  EXPECT_EQ(pa.interior, buildingpiece | 201u);
  // carpet is program material 4 and brick is 3. unknown matches no name and maps to 0.
  const int materialfor[3] = {4, 3, 0};
  for (int i = 0; i < 8; i++) EXPECT_EQ(pa.materials[i], 0x300 | materialfor[i % 3]) << i;
  for (int i = 8; i < 16; i++) EXPECT_EQ(pa.materials[i], materialfor[i % 3]) << i;
  EXPECT_EQ(pa.edgex, 5);
  EXPECT_EQ(pa.spawnmarker, 3);
  EXPECT_EQ(pa.itemmarker, 2);
  EXPECT_EQ(pa.reserved, 0);
  EXPECT_EQ(preparedbuilding.cells[0][0][1].value, buildingstructure);
  // A piece name that matches no model gives interior 0, an empty cell rather than a piece of
  // model 0.
  EXPECT_EQ(preparedbuilding.cells[0][0][1].interior, 0u) << "an unknown piece is not model 0";
  EXPECT_EQ(preparedbuilding.cells[0][0][1].reserved, 5);  // not written
  EXPECT_EQ(preparedbuilding.areas[3].dfloor, 5);
  EXPECT_EQ(preparedbuilding.sizex, 2);

  // The same name lookup also fills buildingmaterialmap, one entry per file material in list
  // order.
  mapbuildingmaterials();
  EXPECT_EQ(buildingmaterialmap[0], 4);
  EXPECT_EQ(buildingmaterialmap[1], 3);
  EXPECT_EQ(buildingmaterialmap[2], 0);
}

// ---------------------------------------------------------------------------
// The quarter turn

TEST_F(buildingfixture, TurningSwapsTheSizesAndMovesCellsAcrossTheRows) {
  setsizes(preparedbuilding, 24, 16, 1);
  growbuildingextent(&preparedbuilding, 0, 16, 24);
  preparedbuilding.cells[0][0][0].value = buildingstructure;
  // A turn sends row r, column c to row c, column sizez - 1 - r and swaps the sizes. Cell 0, 0
  // with sizez 16 lands in row 0, column 15.
  turnbuilding();
  EXPECT_EQ(preparedbuilding.sizex, 16);
  EXPECT_EQ(preparedbuilding.sizez, 24);
  EXPECT_EQ(preparedbuilding.cells[0][0][15].value, buildingstructure);
  EXPECT_EQ(preparedbuilding.cells[0][0][0].value, 0u);
}

TEST_F(buildingfixture, FourTurnsGiveBackTheBuilding) {
  fillrandom(preparedbuilding, 24, 16, 3, false);
  for (int f = 0; f < 3; f++)
    for (int r = 0; r <= 16; r++)
      for (int c = 0; c <= 24; c++) {
        buildingcell &cell = preparedbuilding.cells[f][r][c];
        // Cleared here because a turn writes reserved as zero, and four turns would not give the
        // random values back.
        cell.reserved = 0;  // a turn clears it
        // The far cells' edges that do not bound the building are not part of it.
        if (r == 16) cell.edgez = 0;
        if (c == 24) cell.edgex = 0;
        if (r == 16 || c == 24) {
          buildingcell keep = {};
          keep.edgex = cell.edgex;
          keep.edgez = cell.edgez;
          // Far cells keep only their edges, which is all a turn carries for them.
          cell = keep;
        }
      }
  snapshot before = take(preparedbuilding);
  turnbuilding();
  EXPECT_EQ(preparedbuilding.sizex, 16);
  turnbuilding();
  turnbuilding();
  turnbuilding();
  expectsame(before, preparedbuilding);
  // Floors above the building's three stay empty after turning.
  EXPECT_TRUE(templateempty(preparedbuilding, 3));
}

TEST_F(buildingfixture, OneTurnMovesEdgesMaterialsMarkersAndAreas) {
  const int Z = 10;
  setsizes(preparedbuilding, 6, Z, 1);
  growbuildingextent(&preparedbuilding, 0, Z, 6);
  buildingcell &a = preparedbuilding.cells[0][3][2];  // row 3, column 2
  a.value = buildingstructure;
  a.edgex = 9;  // on its -z side
  a.edgez = 4;  // on its -x side
  for (int i = 0; i < 16; i++) a.materials[i] = uint16_t(100 + i);
  a.decor = 0x12345;
  a.texset = 2;
  a.floorflag = 3;
  a.itemmarker = 4;
  a.spawnmarker = 4;
  a.reserved = 9;
  preparedbuilding.cells[0][Z][2].edgex = 7;  // on the building's far +z side
  preparedbuilding.areas[1] = {2, 0, 3, 4, 1, 5};
  turnbuilding();
  // Row 3, column 2 goes to row 2, column Z - 1 - 3 = 6.
  const buildingcell &d = preparedbuilding.cells[0][2][Z - 1 - 3];
  EXPECT_EQ(d.value, buildingstructure);
  EXPECT_EQ(d.edgex, 4);  // the -x side became the -z side
  // The old -z side becomes the +x side, which is stored as the -x edge of the next cell, column Z
  // - 3 = 7.
  EXPECT_EQ(preparedbuilding.cells[0][2][Z - 3].edgez, 9);  // the -z side became the +x side
  // An edge on the far +z side, row Z, maps to column 0 of the new row 2 as its -x edge.
  EXPECT_EQ(preparedbuilding.cells[0][2][0].edgez, 7);  // the far +z side is the new -x side
  // Slots 1 to 4 and 9 to 12 rotate by one place while the rest stay: new slot 1 takes old slot 4
  // and new slot 2 takes old slot 1.
  const int from[16] = {0, 4, 1, 2, 3, 5, 6, 7, 8, 12, 9, 10, 11, 13, 14, 15};
  for (int i = 0; i < 16; i++) EXPECT_EQ(d.materials[i], 100 + from[i]) << i;
  EXPECT_EQ(d.decor, 0x12345u);
  EXPECT_EQ(d.texset, 2);
  EXPECT_EQ(d.floorflag, 3);
  EXPECT_EQ(d.itemmarker, 4);
  // Spawn markers 1 to 4 each step one on and 4 wraps to 1. Item markers stay as they were.
  EXPECT_EQ(d.spawnmarker, 1);
  EXPECT_EQ(d.reserved, 0);
  const buildingarea &area = preparedbuilding.areas[1];
  // The new x is Z minus the old far z edge: 10 - (3 + 5) = 2. The new z is the old x, and dx and
  // dz swap.
  EXPECT_EQ(area.x, Z - (3 + 5));
  EXPECT_EQ(area.z, 2);
  EXPECT_EQ(area.dx, 5);
  EXPECT_EQ(area.dz, 4);
  EXPECT_EQ(area.floor, 0);
  EXPECT_EQ(area.dfloor, 1);
}

TEST_F(buildingfixture, AreasFromAFileTurnWithoutOverflowing) {
  // Areas are carried as the file gives them; nonsense must not overflow while turning.
  setsizes(preparedbuilding, 2, 2, 1);
  growbuildingextent(&preparedbuilding, 0, 2, 2);
  // z + dz would pass the largest int, so computing the new x from them must not overflow.
  preparedbuilding.areas[0] = {0, 0, 2147483647, 1, 1, 2147483647};
  preparedbuilding.areas[1] = {1, 0, -2147483647 - 1, 1, 1, 1};
  turnbuilding();
  // After one turn dx is the old dz and z is the old x, 0.
  EXPECT_EQ(preparedbuilding.areas[0].dx, 2147483647);
  EXPECT_EQ(preparedbuilding.areas[0].z, 0);
  turnbuilding();
  turnbuilding();
  turnbuilding();
  EXPECT_EQ(preparedbuilding.areas[0].z, 2147483647);
  EXPECT_EQ(preparedbuilding.areas[1].z, -2147483647 - 1);
}

TEST_F(buildingfixture, SpawnMarkersTurnWithTheBuildingAndItemMarkersStay) {
  // Marker m turns into spawnafter[m]: 0 stays, 1 becomes 2 and 4 wraps round to 1.
  const int spawnafter[5] = {0, 2, 3, 4, 1};
  for (int m = 0; m <= 4; m++) {
    SCOPED_TRACE(m);
    clearbuildingcells(&preparedbuilding);
    setsizes(preparedbuilding, 2, 2, 1);
    growbuildingextent(&preparedbuilding, 0, 2, 2);
    preparedbuilding.cells[0][0][0].spawnmarker = m;
    preparedbuilding.cells[0][0][0].itemmarker = m;
    turnbuilding();
    EXPECT_EQ(preparedbuilding.cells[0][0][1].spawnmarker, spawnafter[m]);
    EXPECT_EQ(preparedbuilding.cells[0][0][1].itemmarker, m);
  }
}

TEST_F(buildingfixture, TurnedPiecesStepTheirTurnAndMoveByTheirDepth) {
  // Ids from firstpieceid up to endpieceid are turnable pieces, grouped in fours of one piece each
  // with its four turns.
  tilemodelids.firstpieceid = 128;
  tilemodelids.endpieceid = 200;
  // Ids 128 to 131 have depth 1, 132 to 135 depth 2 and 136 to 139 depth 3.
  for (int id = 128; id < 140; id++) setmodel(id, "", 1 + (id - 128) / 4);  // depths 1, 2, 3
  // Id 20 lies below firstpieceid, so its depth does not matter to the turn.
  setmodel(20, "", 2);  // below the turnable pieces
  const int Z = 10;
  struct piececase {
    int id, row, column;             // where it starts
    int expectedid, expectedcolumn;  // in row = the old column
  } cases[] = {
      {133, 3, 0, 134, Z - 3 - 2},  // depth 2 at row 3: column 5
      {131, 0, 1, 128, Z - 0 - 1},  // the last turn of a group goes back to the first
      {20, 4, 2, 20, Z - 4 - 2},    // not a turnable piece: same id
  };
  for (const piececase &p : cases) {
    SCOPED_TRACE(p.id);
    clearbuildingcells(&preparedbuilding);
    setsizes(preparedbuilding, 4, Z, 1);
    growbuildingextent(&preparedbuilding, 0, Z, 4);
    buildingcell &a = preparedbuilding.cells[0][p.row][p.column];
    // The extra bits above the id are not in the expected value, which holds only the flag and the
    // new id.
    a.value = buildingpiece | 0x1230000u | uint32_t(p.id);
    a.materials[9] = 55;
    a.edgez = 9;
    turnbuilding();
    const buildingcell *row = preparedbuilding.cells[0][p.column];
    EXPECT_EQ(row[p.expectedcolumn].value, buildingpiece | uint32_t(p.expectedid));
    // Materials and walls stay with the cell itself.
    EXPECT_EQ(row[Z - 1 - p.row].materials[10], 55);
    EXPECT_EQ(row[Z - 1 - p.row].edgex, 9);
  }

  // A depth-3 piece in row 2 takes column 5 first; the depth-2 piece of row 3 that would
  // land there too is dropped, while its materials and walls still land in column 6.
  clearbuildingcells(&preparedbuilding);
  setsizes(preparedbuilding, 4, Z, 1);
  growbuildingextent(&preparedbuilding, 0, Z, 4);
  preparedbuilding.cells[0][2][0].value = buildingpiece | 136u;
  preparedbuilding.cells[0][3][0].value = buildingpiece | 132u;
  preparedbuilding.cells[0][3][0].materials[1] = 44;
  preparedbuilding.cells[0][3][0].edgez = edgedoor;
  turnbuilding();
  // Row 2 is turned before row 3, so 136 becomes 137 in column 10 - 2 - 3 = 5 first, and 132 from
  // row 3 (10 - 3 - 2 = 5) finds it taken.
  EXPECT_EQ(preparedbuilding.cells[0][0][5].value, buildingpiece | 137u);
  EXPECT_EQ(preparedbuilding.cells[0][0][6].value, 0u);
  // Material slot 1 moves to slot 2, and the door on the -x side becomes the -z edge of column 10
  // - 1 - 3 = 6.
  EXPECT_EQ(preparedbuilding.cells[0][0][6].materials[2], 44);
  EXPECT_EQ(preparedbuilding.cells[0][0][6].edgex, edgedoor);
}

TEST_F(buildingfixture, APieceTurnedPastTheGridsStartIsDropped) {
  tilemodelids.firstpieceid = 128;
  tilemodelids.endpieceid = 200;
  setmodel(136, "", 3);
  const int Z = 10;
  setsizes(preparedbuilding, 4, Z, 1);
  growbuildingextent(&preparedbuilding, 0, Z, 4);
  // Depth 3 in row 9 would land in column 10 - 9 - 3 = -2: the end of the row before.
  preparedbuilding.cells[0][9][2].value = buildingpiece | 136u;
  preparedbuilding.cells[0][9][2].interior = buildingpiece | 136u;
  turnbuilding();
  for (int c = 0; c < buildinggridsize; c++) {
    // New row 2 is where the piece belongs, and column -2 of that row would be the end of row 1 in
    // memory, so both rows are checked whole.
    EXPECT_EQ(preparedbuilding.cells[0][1][c].value, 0u) << c;
    EXPECT_EQ(preparedbuilding.cells[0][1][c].interior, 0u) << c;
    EXPECT_EQ(preparedbuilding.cells[0][2][c].value, 0u) << c;
    EXPECT_EQ(preparedbuilding.cells[0][2][c].interior, 0u) << c;
  }
}

TEST_F(buildingfixture, TurningASmallBuildingLeavesNothingOfALargerOne) {
  fillrandom(preparedbuilding, 63, 40, 9, false);
  // A smaller building renumbered over it keeps the larger one's cells outside it...
  fillrandom(editedbuilding, 3, 5, 2, false);
  // Renumbering copies the 3 by 5 building into preparedbuilding but leaves the larger building's
  // cells beyond it, as the assert shows.
  remapbuildinglists();
  static const buildingcell zero = {};
  ASSERT_FALSE(samecell(preparedbuilding.cells[8][30][60], zero));
  // ...until it is turned.
  turnbuilding();
  for (int f = 0; f < maxbuildingfloors; f++)
    for (int r = 0; r < buildinggridsize; r++)
      for (int c = 0; c < buildinggridsize; c++) {
        // After the turn the building is 5 by 3 on 2 floors: rows 0 to 3 and columns 0 to 5 hold
        // its cells.
        if (f < 2 && r <= 3 && c <= 5) continue;
        ASSERT_TRUE(samecell(preparedbuilding.cells[f][r][c], zero)) << f << " " << r << " " << c;
      }
}

// ---------------------------------------------------------------------------
// The placement grid

TEST_F(buildingfixture, CeilingFlagsFollowTheCellAbove) {
  setsizes(preparedbuilding, 4, 1, 3);
  // 4 columns, 1 row, 3 floors. The extent reaches floor 2, row 1 and column 4.
  growbuildingextent(&preparedbuilding, 2, 1, 4);
  // Column 0: a full column of cells; column 1: nothing above; column 2: the cell above
  // has a floor; column 3: only the top floor is set.
  for (int f = 0; f < 3; f++) preparedbuilding.cells[f][0][0].value = buildingstructure;
  preparedbuilding.cells[0][0][1].value = buildingstructure;
  preparedbuilding.cells[0][0][2].value = buildingstructure;
  preparedbuilding.cells[1][0][2].value = buildingstructure;
  preparedbuilding.cells[1][0][2].floorflag = 1;
  // The placement grid sets a cell's ceiling when it is on the top floor, when the cell above is
  // empty, or when the cell above has a floor flag.
  setupbuildinggrid();
  EXPECT_EQ(runtimebuilding.cells[0][0][0].ceiling, 0);
  // Floor 1 of column 0 has a structure cell above it without a floor flag, so it gets no ceiling.
  EXPECT_EQ(runtimebuilding.cells[1][0][0].ceiling, 0);
  EXPECT_EQ(runtimebuilding.cells[2][0][0].ceiling, 1);  // top floor
  EXPECT_EQ(runtimebuilding.cells[0][0][1].ceiling, 1);  // under an empty cell
  EXPECT_EQ(runtimebuilding.cells[0][0][2].ceiling, 1);  // under a floor
  EXPECT_EQ(runtimebuilding.cells[2][0][3].ceiling, 1);
}

TEST_F(buildingfixture, PlacementGridCopiesTheTemplate) {
  fillrandom(preparedbuilding, 5, 4, 2, true);
  setupbuildinggrid();
  EXPECT_EQ(runtimebuilding.sizex, 5);
  EXPECT_EQ(runtimebuilding.floors, 2);
  int wrong = 0;
  for (int f = 0; f < 2; f++)
    for (int r = 0; r <= 4; r++)
      for (int c = 0; c <= 5; c++) {
        const buildingcell &s = preparedbuilding.cells[f][r][c];
        const placementcell &d = runtimebuilding.cells[f][r][c];
        // Each field the placement cell shares with the template is copied as it is.
        wrong += d.value != s.value || d.interior != s.interior || d.edgex != s.edgex || d.edgez != s.edgez;
        wrong += d.texset != s.texset || d.floorflag != s.floorflag || d.decor != s.decor;
        wrong += d.spawnmarker != s.spawnmarker || d.itemmarker != s.itemmarker;
        // Material slots 8 to 15 become piecematerials.
        for (int i = 0; i < 8; i++) wrong += d.piecematerials[i] != s.materials[8 + i];
        // Face materials of structure cells are not compared because facade words may replace
        // them, as WindowWallsGetFacadeWords checks.
        if (s.value != buildingstructure)
          for (int i = 0; i < 8; i++) wrong += d.facematerials[i] != s.materials[i];
      }
  EXPECT_EQ(wrong, 0);
}

TEST_F(buildingfixture, WindowWallsGetFacadeWords) {
  setmodel(300, "garagedoor", 1, 1);
  setmodel(304, "crate", 1, 0);
  // One material in all eight face slots, so only a facade word can change a slot.
  const int m = 22;
  struct facadecase {
    const char *name;
    uint32_t interior;
    int side;   // 1 +z, 2 -x, 3 -z, 4 +x
    int kind;
    int texset;
    // For the window rows the pattern fits kind - 1 + 8 × texset: kind 8 with set 3 gives 7 + 24 =
    // 31.
    int pattern;  // -1: the face stays plain
  } cases[] = {
      {"Window2 on -z, set 1", 0, 3, 2, 1, 9},
      {"Window0 on +z", buildinginterior, 1, 1, 0, 0},
      {"window kind 8 on -x", 0, 2, 8, 3, 31},
      {"Window6 on +x", 0, 4, 7, 2, 22},
      {"OutDoor on -z", 0, 3, edgeoutdoor, 2, 0},
      {"garage door piece", buildingpiece | 300u, 3, 3, 0, 2},
      {"Wall", 0, 3, edgewall, 0, -1},
      {"Door", 0, 2, edgedoor, 0, -1},
      {"other piece", buildingpiece | 304u, 3, 2, 1, -1},
  };
  for (const facadecase &k : cases) {
    SCOPED_TRACE(k.name);
    clearbuildingcells(&preparedbuilding);
    // Texture pairs are cleared in each case so the pair that setupbuildinggrid makes is always
    // number 0.
    cleartexturepairs();
    setsizes(preparedbuilding, 3, 3, 1);
    growbuildingextent(&preparedbuilding, 0, 3, 3);
    buildingcell &cell = preparedbuilding.cells[0][1][1];
    cell.value = buildingstructure;
    cell.interior = k.interior;
    cell.texset = k.texset;
    for (int i = 0; i < 8; i++) cell.materials[i] = uint16_t(m);
    if (k.side == 1) preparedbuilding.cells[0][2][1].edgex = k.kind;
    if (k.side == 2) cell.edgez = k.kind;
    if (k.side == 3) cell.edgex = k.kind;
    if (k.side == 4) preparedbuilding.cells[0][1][2].edgez = k.kind;
    setupbuildinggrid();
    const placementcell &d = runtimebuilding.cells[0][1][1];
    for (int l = 0; l < 8; l++) {
      if (l == k.side && k.pattern >= 0) {
        // Asks for the same pair the grid made; since the pairs were cleared, the first one made
        // is 0.
        int pair = findtextureset(m, k.pattern);
        EXPECT_EQ(pair, 0);  // the grid set it up first
        // A facade word sets bit 15, puts the pair number from bit 8 and keeps the material in the
        // low byte: 0x8000 + 0 + 22 here.
        EXPECT_EQ(d.facematerials[l], 0x8000 + 256 * pair + m);
      } else {
        // Sides without a facade, and the slots of the other sides, keep the plain material.
        EXPECT_EQ(d.facematerials[l], m) << l;
      }
    }
  }
}

TEST_F(buildingfixture, TextureSetNumbersPairsUpToTheTablesEnd) {
  // Each new material makes a new pair numbered in order up to 63. After the table fills, every
  // new request returns 63.
  for (int i = 0; i < 70; i++) EXPECT_EQ(findtextureset(i, 3), i < 63 ? i : 63) << i;
  // A pair already made gives back its own number.
  EXPECT_EQ(findtextureset(5, 3), 5);
  EXPECT_EQ(findtextureset(69, 3), 63);
  EXPECT_EQ(numoftexturepairs, 64);
}

TEST_F(buildingfixture, WallTestAnswersForWindowsAndOptionallyWalls) {
  setsizes(preparedbuilding, 13, 1, 1);
  growbuildingextent(&preparedbuilding, 0, 1, 13);
  for (int k = 0; k <= 12; k++) {
    preparedbuilding.cells[0][0][k].edgex = k;
    // Column k has k on its -z edge and 12 - k on its -x edge, so one row covers every edge kind
    // on both sides.
    preparedbuilding.cells[0][0][k].edgez = 12 - k;
  }
  setupbuildinggrid();
  for (int k = 0; k <= 12; k++) {
    SCOPED_TRACE(k);
    // Kinds 1 to 8 are windows. With the last argument 1, kind 9 counts as a wall as well.
    int window = k >= 1 && k <= 8;
    EXPECT_EQ(iswallcell(k, 0, 0, 0, 0), window);
    EXPECT_EQ(iswallcell(k, 0, 0, 0, 1), window || k == 9);
    int other = 12 - k;
    // With the fourth argument 1 the answer follows the -x edge, 12 - k, instead of the -z edge.
    EXPECT_EQ(iswallcell(k, 0, 0, 1, 1), (other >= 1 && other <= 8) || other == 9);
  }
  // Coordinates outside the grid, column -1 or index 64, give 0 rather than reading past it.
  EXPECT_EQ(iswallcell(-1, 0, 0, 0, 1), 0);
  EXPECT_EQ(iswallcell(0, 0, 64, 0, 1), 0);
}

}  // namespace
