// Texture slots: PNG loading into slots, upload and read-back, refusals, mip maps of
// non-square pictures, and the resource numbering with the PNG material listing.
#include <epoxy/gl.h>
#include <gtest/gtest.h>

#include "world/buildingfile.h"
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "device/device.h"
#include "device/textures.h"
#include "tests/support/glsupport.h"
#include "tests/support/testsupport.h"
#include "program/assets.h"

#define STB_IMAGE_WRITE_IMPLEMENTATION
#define STB_IMAGE_WRITE_STATIC
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-function"
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#include <stb_image_write.h>
#pragma GCC diagnostic pop

using namespace qv;

namespace {

using qvtest::readfile;
using qvtest::writefile;

// Writes a PNG whose pixels are given top row first, `channels` bytes each.
void writepng(const std::string &path, int width, int height, int channels,
              const std::vector<unsigned char> &pixels) {
  // The row stride is width * channels, so rows are packed with no padding; stb_image_write
  // returns 0 when it fails, which fails the assertion.
  ASSERT_TRUE(stbi_write_png(path.c_str(), width, height, channels, pixels.data(),
                             width * channels) != 0);
}

// Builds width * height copies of `value`, so the length of `value` sets the bytes per pixel:
// solid(4, 4, 3, {10, 20, 30}) gives 48 bytes.
std::vector<unsigned char> solid(int width, int height, int channels,
                                 std::vector<unsigned char> value) {
  std::vector<unsigned char> p;
  for (int i = 0; i < width * height; i++) p.insert(p.end(), value.begin(), value.end());
  return p;
}

using qvtest::readtexture;

// Draws the slot's texture over the window rectangle (y down), white vertex colour.
void drawtexture(int slot, float x, float y, float width, float height) {
  // The texture coordinate t is 1 at the top edge (smaller window y). Rows are stored bottom row
  // first, so the file's top row appears at the top of the quad.
  qvtest::beginwindowdraw(float(videowidth), float(videoheight));
  glEnable(GL_TEXTURE_2D);
  glBindTexture(GL_TEXTURE_2D, textures[slot].glname);
  // GL_MODULATE multiplies each texel by the white vertex colour, so the drawn pixels are the
  // texel colours unchanged.
  glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
  glColor4f(1, 1, 1, 1);
  glBegin(GL_QUADS);
  glTexCoord2f(0, 1);
  glVertex2f(x, y);
  glTexCoord2f(1, 1);
  glVertex2f(x + width, y);
  glTexCoord2f(1, 0);
  glVertex2f(x + width, y + height);
  glTexCoord2f(0, 0);
  glVertex2f(x, y + height);
  glEnd();
  // glFinish makes the draw complete before the tests read pixels back from the framebuffer.
  glFinish();
}

class texturetest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Texture names are generated only while slot 0 has none, so later tests reuse the same GL
    // names.
    if (textures[0].glname == 0) gentexturenames();
    ASSERT_NE(textures[0].glname, 0u);
    // The tests write pictures under relative names, so each test needs its own scratch folder.
    ASSERT_NE(folder.path(), "");
  }
  qvtest::scratchfolder folder;
};

TEST_F(texturetest, LoadedPngUploadsBottomRowFirstAndDrawsAsInTheFile) {
  // 2 x 2 picture, top row red, green; bottom row blue, white with alpha 128.
  writepng("four.png", 2, 2, 4,
           {255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255, 255, 255, 255, 128});
  // The third argument is 0 here, and the slot ends up with a single level, as `levels` shows
  // below.
  ASSERT_EQ(loadtexture(100, "four.png", 0, GL_CLAMP_TO_EDGE, GL_CLAMP_TO_EDGE, GL_NEAREST,
                        GL_NEAREST),
            1);
  const texture &t = textures[100];
  EXPECT_EQ(t.width, 2);
  EXPECT_EQ(t.height, 2);
  EXPECT_EQ(t.levels, 1);
  EXPECT_EQ(t.format, GL_RGBA);
  EXPECT_EQ(t.internalformat, GL_RGBA);
  EXPECT_EQ(t.wraps, GL_CLAMP_TO_EDGE);
  EXPECT_EQ(t.magfilter, GL_NEAREST);
  // Row 0 in memory is the file's bottom row.
  const unsigned char expected[16] = {0, 0, 255, 255, 255, 255, 255, 128,
                                      255, 0, 0, 255, 0, 255, 0, 255};
  // Both the memory copy in `pixels[0]` and the GL copy read back by readtexture must show the
  // bottom-first order, so upload keeps the memory layout.
  ASSERT_NE(t.pixels[0], nullptr);
  EXPECT_EQ(memcmp(t.pixels[0], expected, 16), 0);
  EXPECT_EQ(readtexture(100, 0), std::vector<unsigned char>(expected, expected + 16));

  // The quad covers (100, 100) to (300, 300). Each sample point lies in a different quarter: (150,
  // 150) is the file's top-left red texel, (250, 150) top-right green, (150, 250) bottom-left
  // blue. The half-transparent bottom-right texel is not checked.
  drawtexture(100, 100, 100, 200, 200);
  qvtest::rgba topleft = qvtest::readpixel(150, 150), topright = qvtest::readpixel(250, 150);
  qvtest::rgba bottomleft = qvtest::readpixel(150, 250);
  EXPECT_EQ(topleft.r, 255);
  EXPECT_EQ(topleft.g, 0);
  EXPECT_EQ(topright.g, 255);
  EXPECT_EQ(topright.r, 0);
  EXPECT_EQ(bottomleft.b, 255);
  EXPECT_EQ(bottomleft.r, 0);
}

// loadtexture widens every channel count to RGBA: grey is copied into r, g and b, and a missing
// alpha becomes 255. loadtexturealpha puts the given value in place of every alpha, even for a
// picture that had none.
TEST_F(texturetest, ChannelCountsAndAlphaReplacement) {
  writepng("rgb.png", 4, 4, 3, solid(4, 4, 3, {10, 20, 30}));
  writepng("grey.png", 4, 4, 1, solid(4, 4, 1, {77}));
  writepng("greyalpha.png", 4, 4, 2, solid(4, 4, 2, {77, 9}));
  writepng("rgba.png", 4, 4, 4, solid(4, 4, 4, {1, 2, 3, 200}));
  struct {
    const char *file;
    int alpha;  // -1: loadtexture
    unsigned char expect[4];
  } cases[] = {
      {"rgb.png", -1, {10, 20, 30, 255}},     {"grey.png", -1, {77, 77, 77, 255}},
      {"greyalpha.png", -1, {77, 77, 77, 9}}, {"rgba.png", -1, {1, 2, 3, 200}},
      {"rgba.png", 0, {1, 2, 3, 0}},          {"rgb.png", 0, {10, 20, 30, 0}},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(std::string(c.file) + " alpha " + std::to_string(c.alpha));
    // Every case loads into slot 101, so each load has to replace the previous picture completely.
    int ok = c.alpha < 0 ? loadtexture(101, c.file, 0, GL_REPEAT, GL_REPEAT, GL_LINEAR, GL_LINEAR)
                         : loadtexturealpha(101, c.file, 0, GL_REPEAT, GL_REPEAT, GL_LINEAR,
                                            GL_LINEAR, c.alpha);
    ASSERT_EQ(ok, 1);
    std::vector<unsigned char> back = readtexture(101, 0);
    // 4 x 4 pixels of 4 bytes each gives 64 bytes.
    ASSERT_EQ(back.size(), 64u);
    for (int i = 0; i < 16; i++)
      ASSERT_EQ(memcmp(&back[size_t(i) * 4], c.expect, 4), 0) << "pixel " << i;
  }
}

// An empty data chunk ahead of the picture data is allowed, and the picture loads.
TEST_F(texturetest, EmptyDataChunkBeforeThePictureData) {
  writepng("plain.png", 4, 4, 4, solid(4, 4, 4, {40, 50, 60, 70}));
  std::string bytes = readfile("plain.png");
  // The signature is 8 bytes, followed by IHDR's 4-byte length, so its type sits at offset 12. The
  // whole IHDR chunk (4 length + 4 type + 13 data + 4 CRC = 25 bytes) ends at 33.
  ASSERT_EQ(bytes.compare(12, 4, "IHDR"), 0);
  // After the signature (8) and IHDR (25): length 0, "IDAT", the CRC of "IDAT".
  bytes.insert(33, std::string("\0\0\0\0IDAT\x35\xaf\x06\x1e", 12));
  writefile("emptychunk.png", bytes);
  // loadimage decodes into workimage without touching any texture slot. Every pixel is checked
  // because a skipped or misread chunk would show as wrong bytes.
  ASSERT_EQ(loadimage("emptychunk.png"), 1);
  ASSERT_EQ(workimage.width, 4);
  ASSERT_EQ(workimage.height, 4);
  for (int row = 0; row < 4; row++)
    for (int col = 0; col < 4; col++) {
      const uint8_t *p = workpixel(col, row);
      EXPECT_TRUE(p[0] == 40 && p[1] == 50 && p[2] == 60 && p[3] == 70) << col << ", " << row;
    }
}

TEST_F(texturetest, RefusedPicturesLeaveTheSlotAsItWas) {
  writepng("good.png", 8, 8, 4, solid(8, 8, 4, {9, 8, 7, 6}));
  ASSERT_EQ(loadtexture(102, "good.png", 1, GL_REPEAT, GL_REPEAT, GL_LINEAR,
                        GL_LINEAR_MIPMAP_LINEAR),
            1);
  // A full copy of the slot record is kept so each refusal can be compared byte for byte,
  // including sizes, levels, pixel pointers and the GL name.
  const texture before = textures[102];
  // Each file differs from good.png in one way: a side of 100 or 12 (neither a power of two), a
  // side of 8192, a bad body after a valid signature, no bytes at all, or a lying chunk length.
  // missing.png is never created.
  writepng("odd.png", 100, 64, 4, solid(100, 64, 4, {1, 1, 1, 1}));
  writepng("tall.png", 8, 12, 3, solid(8, 12, 3, {1, 1, 1}));
  writepng("huge.png", 8192, 1, 1, solid(8192, 1, 1, {5}));
  writefile("broken.png", std::string("\x89PNG\r\n\x1a\n", 8) + "not a picture at all");
  writefile("empty.png", "");
  // A data chunk that claims a gigabyte in a small file.
  std::string lying = readfile("good.png");
  // In the 8 x 8 file the first chunk after IHDR is IDAT, with its type at 37, so its 4-byte
  // length field is at 33 to 36 and is overwritten here.
  ASSERT_EQ(lying.compare(37, 4, "IDAT"), 0);
  lying.replace(33, 4, std::string("\x3f\xff\xff\xff", 4));
  writefile("lying.png", lying);
  const char *refused[] = {"odd.png", "tall.png", "huge.png", "broken.png", "empty.png",
                           "lying.png", "missing.png"};
  for (const char *file : refused) {
    SCOPED_TRACE(file);
    EXPECT_EQ(loadtexture(102, file, 1, GL_CLAMP_TO_EDGE, GL_CLAMP_TO_EDGE, GL_NEAREST,
                          GL_NEAREST),
              0);
    EXPECT_EQ(loadtexturealpha(102, file, 0, GL_CLAMP_TO_EDGE, GL_CLAMP_TO_EDGE, GL_NEAREST,
                               GL_NEAREST, 0),
              0);
    // Checked after each file under both load calls, so no refusal leaves a partly changed slot.
    EXPECT_EQ(memcmp(&textures[102], &before, sizeof before), 0);
  }
  // The 8192-wide picture is refused by loadimage itself too, not only by the slot loaders.
  EXPECT_EQ(loadimage("huge.png"), 0);
  // The GL copy still holds good.png: 8 x 8 x 4 = 256 bytes, starting with pixel 9, 8, 7, 6.
  std::vector<unsigned char> back = readtexture(102, 0);
  ASSERT_EQ(back.size(), 256u);
  EXPECT_EQ(back[0], 9);
  EXPECT_EQ(back[3], 6);
  // Slots outside the table are refused without touching anything.
  EXPECT_EQ(loadtexture(-1, "good.png", 0, GL_REPEAT, GL_REPEAT, GL_LINEAR, GL_LINEAR), 0);
  EXPECT_EQ(loadtexture(maxtextures, "good.png", 0, GL_REPEAT, GL_REPEAT, GL_LINEAR, GL_LINEAR), 0);
  EXPECT_EQ(uploadtexture(maxtextures), 0);
}

// Levels equal log2 of the larger side plus one, and the smaller side stays at 1 once it gets
// there. Example: 64 x 4 runs 64x4, 32x2, 16x1, 8x1, 4x1, 2x1, 1x1, which is 7 levels.
TEST_F(texturetest, MipLevelsCountFromTheLargerSideDownToOneByOne) {
  struct {
    int width, height, levels;
  } cases[] = {{128, 128, 8}, {256, 128, 9}, {128, 256, 9}, {64, 4, 7}, {1, 32, 6}, {1, 1, 1}};
  for (const auto &c : cases) {
    SCOPED_TRACE(std::to_string(c.width) + " x " + std::to_string(c.height));
    // setworkimage fills the work image with one colour, so every level must keep that colour,
    // since averaging equal texels changes nothing.
    ASSERT_EQ(setworkimage(c.width, c.height, 40, 80, 120, 160), 1);
    // storeworkimage moves the work image into slot 103, and with the second argument 1 it builds
    // mip levels.
    storeworkimage(103, 1, GL_REPEAT, GL_REPEAT, GL_LINEAR, GL_LINEAR_MIPMAP_LINEAR);
    EXPECT_EQ(textures[103].levels, c.levels);
    for (int j = 0; j < c.levels; j++) {
      int w = 0, h = 0;
      std::vector<unsigned char> level = readtexture(103, j, &w, &h);
      EXPECT_EQ(w, std::max(1, c.width >> j)) << "level " << j;
      EXPECT_EQ(h, std::max(1, c.height >> j)) << "level " << j;
      ASSERT_FALSE(level.empty());
      EXPECT_EQ(level[0], 40);
      EXPECT_EQ(level[3], 160);
    }
  }
}

TEST_F(texturetest, MipLevelsAreTruncatingTwoByTwoBoxFilters) {
  // 4 x 2: columns alternate 0 and 3 in red, rows alternate 0 and 255 in alpha.
  ASSERT_EQ(setworkimage(4, 2, 0, 0, 0, 0), 1);
  for (int row = 0; row < 2; row++)
    for (int col = 0; col < 4; col++)
      setworkpixel(col, row, col % 2 ? 3 : 0, col * 60, 255, row ? 255 : 0);
  storeworkimage(104, 1, GL_REPEAT, GL_REPEAT, GL_NEAREST, GL_NEAREST_MIPMAP_NEAREST);
  ASSERT_EQ(textures[104].levels, 3);
  const uint8_t *l1 = textures[104].pixels[1];
  ASSERT_NE(l1, nullptr);
  // (0 + 3 + 0 + 3) >> 2 = 1; green (0 + 60) * 2 >> 2 = 30 and (120 + 180) * 2 >> 2 = 150.
  const uint8_t expect1[8] = {1, 30, 255, 127, 1, 150, 255, 127};
  EXPECT_EQ(memcmp(l1, expect1, 8), 0);
  const uint8_t *l2 = textures[104].pixels[2];
  ASSERT_NE(l2, nullptr);
  // Level 2 is 1 x 1: the 2 x 1 level 1 sampled with its last row repeated.
  const uint8_t expect2[4] = {1, 90, 255, 127};
  EXPECT_EQ(memcmp(l2, expect2, 4), 0);
}

TEST_F(texturetest, MinifiedNonSquareTextureDrawsItsColourNotWhite) {
  for (auto size : {std::pair<int, int>{64, 16}, std::pair<int, int>{16, 64}}) {
    SCOPED_TRACE(std::to_string(size.first) + " x " + std::to_string(size.second));
    // The same file and slot are reused for a wide and then a tall picture, so the second load
    // must replace every level of the first.
    writepng("red.png", size.first, size.second, 3, solid(size.first, size.second, 3, {255, 0, 0}));
    ASSERT_EQ(loadtexture(105, "red.png", 1, GL_REPEAT, GL_REPEAT, GL_LINEAR,
                          GL_LINEAR_MIPMAP_LINEAR),
              1);
    // A 2 x 2 pixel quad minifies far below level 0.
    drawtexture(105, 300, 300, 2, 2);
    // The quad's top-left pixel; with GL_LINEAR_MIPMAP_LINEAR its colour comes from the smallest
    // levels, down to 1 x 1.
    qvtest::rgba p = qvtest::readpixel(300, 300);
    EXPECT_EQ(p.r, 255);
    EXPECT_EQ(p.g, 0);
    EXPECT_EQ(p.b, 0);
  }
}

TEST_F(texturetest, MakerLinkPictureIsTheLogoTopRowFirst) {
  makemakertexture(106);
  const texture &t = textures[106];
  EXPECT_EQ(t.width, 32);
  EXPECT_EQ(t.height, 16);
  EXPECT_EQ(t.levels, 1);
  EXPECT_EQ(t.minfilter, GL_NEAREST);
  // Every texel must be either opaque white or fully clear. More than 20 white texels shows that
  // the logo was actually drawn in.
  int white = 0;
  for (int i = 0; i < 32 * 16; i++) {
    const uint8_t *p = t.pixels[0] + i * 4;
    bool on = p[0] == 255 && p[1] == 255 && p[2] == 255 && p[3] == 255;
    bool off = p[0] == 0 && p[1] == 0 && p[2] == 0 && p[3] == 0;
    EXPECT_TRUE(on || off) << "pixel " << i;
    white += on;
  }
  EXPECT_GT(white, 20);
  // The logo's first and last table rows are empty: picture rows 15 and 0.
  for (int col = 0; col < 32; col++) {
    // Only alpha is checked. Row 15 in memory is the picture's top row, because rows are stored
    // bottom first.
    EXPECT_EQ(t.pixels[0][(15 * 32 + col) * 4 + 3], 0);
    EXPECT_EQ(t.pixels[0][col * 4 + 3], 0);
  }
}

// ---------------------------------------------------------------------------
// Numbering.

class numberingtest : public ::testing::Test {
 protected:
  qvtest::scratchfolder folder;
  std::string cwd() {
    char buffer[4096];
    // An empty string stands for a failed getcwd, so the folder comparisons still run.
    return getcwd(buffer, sizeof buffer) ? buffer : "";
  }
};

TEST_F(numberingtest, CountersAndNumbersFollowTheTables) {
  assignresourceids();
  // Each counter is one past the last number in its table: rotor model 484 gives 485 model slots,
  // burger texture 849 gives 850 texture slots, and whistle 43 leaves 44 to 47 numbered without a
  // file, giving 48 sound slots.
  EXPECT_EQ(nummodelslots, 485);
  EXPECT_EQ(numtextureslots, 850);
  EXPECT_EQ(nummaterials, 44);
  EXPECT_EQ(numsoundslots, 48);
  struct {
    const char *what;
    int got, expect;
  } numbers[] = {
      {"vehicle", vehiclemodels, 0},       {"item", itemmodels, 32},
      {"wheel", wheelmodels, 64},          {"human", humanmodels, 96},
      {"bullet", bulletmodels, 352},       {"prop", propmodels, 416},
      {"sunglasses", sunglassesmodel, 448}, {"face", facemodel, 449},
      {"offset box", offsetboxmodel, 450}, {"head", headmodel, 451},
      {"sprite", spritemodels, 452},       {"rotor", rotormodel, 484},
      {"materials", materialtextures, 0},  {"render", rendertextures, 256},
      {"disc", disctexture, 261},          {"sprite", spritetexture, 262},
      {"dark", darktexture, 263},          {"person", persontextures, 264},
      {"paint", painttextures, 268},       {"humans", humantextures, 276},
      {"wheel", wheeltexture, 788},        {"cash", cashtextures, 789},
      {"spare", sparetexture, 796},        {"fittings", fittingtextures, 797},
      {"sign", signtexture, 801},          {"lamps", lamptextures, 802},
      {"disks", disktextures, 829},        {"phone", phonetexture, 835},
      {"item", itemtexture, 836},          {"bullets", bullettexture, 837},
      {"city map", citymaptexture, 838},   {"mic", mictexture, 839},
      {"link", linktexture, 840},          {"maker", makertexture, 841},
      {"test", testtexture, 842},          {"random", randomvectexture, 843},
      {"normal", landscapenormaltexture, 844}, {"colour", landscapecolourtexture, 845},
      {"detail", landscapedetailtexture, 846}, {"newspaper", newspapertexture, 847},
      {"placeholder", placeholdertexture, 848}, {"burger", burgertexture, 849},
      {"guns", gunsounds, 0},
      {"engine", enginesound, 8},          {"squeal", tiresquealsound, 10},
      {"ricochet", ricochetsounds, 11},    {"crash", crashsounds, 19},
      {"body", bodyhitsounds, 21},         {"metal", metalhitsounds, 23},
      {"glass", glassbreaksound, 25},      {"ring", phoneringsound, 27},
      {"dial", dialtonesounds, 28},        {"reload", reloadsound, 38},
      {"shell", shellhitsound, 39},        {"gear", gearshiftsound, 40},
      {"helicopter", helicoptersound, 41}, {"sawtooth", sawtoothsound, 42},
      {"whistle", whistlesound, 43},
  };
  // Block starts show the block sizes: materials 0 to 255 use 256 texture slots, and humans 276 to
  // 787 use 512.
  for (const auto &n : numbers) EXPECT_EQ(n.got, n.expect) << n.what;
}

TEST_F(numberingtest, SoundFilesCarryTheirNumbersAndDistances) {
  assignresourceids();
  struct {
    int number;
    const char *file;
    float distance;
  } expect[] = {{0, "44magnum.wav", 10},        {2, "rifle01.wav", 10},
                {8, "4cylinder.wav", 10},       {10, "tiresqueal.wav", 10},
                {11, "ricochet01.wav", 10},     {18, "ricochet08.wav", 10},
                {20, "carcrash02.wav", 32},     {25, "glassbreak01.wav", 10},
                {27, "phonering01.wav", 1},     {38, "reload01.wav", 1},
                {39, "shell_hit_cement.wav", 2}, {41, "helicopter02.wav", 32},
                {43, "factorywhistle.wav", 128}};
  // Numbers are looked up rather than taken by position, and the loop does not stop at the first
  // match, so a repeated number must match the same file and distance every time.
  EXPECT_EQ(numsoundfiles, 26);
  for (const auto &e : expect) {
    bool found = false;
    for (int i = 0; i < numsoundfiles; i++) {
      if (soundfiles[i].number != e.number) continue;
      found = true;
      EXPECT_STREQ(soundfiles[i].file, e.file);
      EXPECT_EQ(soundfiles[i].referencedistance, e.distance);
    }
    EXPECT_TRUE(found) << e.file;
  }
  // Numbered but never loaded from a file: 3-7, 9, 26, the synthesised 28-37 and 42, 44-47.
  for (int i = 0; i < numsoundfiles; i++) {
    int n = soundfiles[i].number;
    EXPECT_FALSE((n >= 3 && n <= 7) || n == 9 || n == 26 || (n >= 28 && n <= 37) || n == 42 ||
                 n >= 44)
        << n;
  }
}

TEST_F(numberingtest, FixedMaterialsNamesAndDefaults) {
  assignresourceids();
  struct {
    int m;
    const char *name;
  } names[] = {{0, "concrete"}, {23, "brick"}, {25, "cinder"}, {30, "grass"}, {35, "carpet"},
               {39, "ceiling0"}, {42, "marble"}, {43, "sign"}, {1, ""}, {29, ""}};
  // Materials 1 and 29 have empty names, so name lookups cannot find them.
  for (const auto &n : names) EXPECT_STREQ(materials[n.m].name, n.name) << n.m;
  const int windows[] = {17, 20, 22, 24, 26, 28, 29, 36};
  // Every material, not only the named ones, gets the same defaults: window flag only for the
  // listed numbers, friction 0.9 only for grass (30), 0.25 texture scales, and a texture slot
  // equal to its own number.
  for (int m = 0; m < maxmaterials; m++) {
    bool window = std::find(std::begin(windows), std::end(windows), m) != std::end(windows);
    EXPECT_EQ(materials[m].window, window ? 1 : 0) << m;
    EXPECT_EQ(materials[m].friction, m == 30 ? 0.9f : 1.2f) << m;
    EXPECT_EQ(materials[m].scales, 0.25f);
    EXPECT_EQ(materials[m].scalet, 0.25f);
    EXPECT_EQ(materials[m].texture, m);
  }
  // Group g pairs wall material 21 + 2g with window material 22 + 2g, and both map back to g.
  // Materials 20 and 29 belong to no group.
  for (int g = 0; g < numwallgroups; g++) {
    EXPECT_EQ(wallgroups[g].wall, 21 + 2 * g);
    EXPECT_EQ(wallgroups[g].windowcount, 1);
    EXPECT_EQ(wallgroups[g].windows[0], 22 + 2 * g);
    EXPECT_EQ(wallgroupofmaterial(21 + 2 * g), g);
    EXPECT_EQ(wallgroupofmaterial(22 + 2 * g), g);
  }
  EXPECT_EQ(wallgroupofmaterial(20), -1);
  EXPECT_EQ(wallgroupofmaterial(29), -1);
  EXPECT_EQ(signmaterial, 43);
  EXPECT_EQ(facadematerial, 29);
  EXPECT_EQ(windowmaterial, 36);
  EXPECT_EQ(billboardmaterial, -1);
  // Without PNG files in the scratch folder, no PNG material exists and no billboard is found.
  EXPECT_EQ(numpngmaterials, 0);
  EXPECT_EQ(pngmaterials[0], -1);
}

TEST_F(numberingtest, BuildingMaterialNamesMapToTheLoadedMaterials) {
  assignresourceids();
  // The building material names are set directly, without a building file.
  nummaterialnames = 3;
  snprintf(materialnames[0], sizeof materialnames[0], "%s", "grass");
  snprintf(materialnames[1], sizeof materialnames[1], "%s", "marble");
  snprintf(materialnames[2], sizeof materialnames[2], "%s", "nosuchmaterial");
  mapbuildingmaterials();
  EXPECT_EQ(buildingmaterialmap[0], 30);
  EXPECT_EQ(buildingmaterialmap[1], 42);
  // An unknown name keeps material 0 instead of failing the mapping.
  EXPECT_EQ(buildingmaterialmap[2], 0) << "an unknown name keeps material 0";
}

TEST_F(numberingtest, PngMaterialsInNameOrderAtMost128) {
  std::string start = cwd();
  mkdir("data", 0700);
  mkdir("data/texture", 0700);
  char name[64];
  // Creating the files in descending order means the resulting numbers can only come out ascending
  // if the listing is sorted.
  for (int i = 129; i >= 0; i--) {  // 130 files, created out of order
    snprintf(name, sizeof name, "data/texture/wall%03d.png", i);
    writefile(name, "x");
  }
  writefile("data/texture/billboard01.png", "x");
  writefile("data/texture/notes.txt", "x");
  // The listing takes only .png names, without the extension, and stops at 128. billboard01 sorts
  // first because 'b' < 'w', so wall000 to wall126 fill the rest and wall127 to wall129 are
  // dropped.
  assignresourceids();
  // assignresourceids changes folder while listing and has to return to the starting folder.
  EXPECT_EQ(cwd(), start);
  EXPECT_EQ(numpngmaterials, 128);
  EXPECT_EQ(nummaterials, 44 + 128);
  // "billboard01" sorts first; then wall000.. wall126.
  EXPECT_EQ(billboardmaterial, 44);
  EXPECT_STREQ(materials[44].name, "billboard01");
  EXPECT_STREQ(materials[45].name, "wall000");
  // 44 + 127 = 171, the last of the 128 PNG materials.
  EXPECT_STREQ(materials[171].name, "wall126");
  EXPECT_EQ(findmaterial("wall127"), -1);
  for (int i = 0; i < 128; i++) EXPECT_EQ(pngmaterials[i], 44 + i);
  // The other counters do not move with the PNG files.
  EXPECT_EQ(nummodelslots, 485);
  EXPECT_EQ(numtextureslots, 850);
  EXPECT_EQ(numsoundslots, 48);
  // Numbering again with the same files gives the same numbers.
  assignresourceids();
  EXPECT_EQ(billboardmaterial, 44);
  EXPECT_EQ(nummaterials, 172);
}

TEST_F(numberingtest, FailedFolderChangesListWhereTheyStoppedAndReturn) {
  std::string start = cwd();
  // Without a data folder, the 44 fixed materials are the only ones.
  assignresourceids();  // no "data" at all
  EXPECT_EQ(nummaterials, 44);
  EXPECT_EQ(cwd(), start);
  mkdir("data", 0700);
  writefile("data/zebra.png", "x");
  // When the texture folder is missing, the listing runs in data itself, so zebra.png becomes
  // material 44. No billboard name is present, so billboardmaterial stays -1.
  assignresourceids();  // "data" without "texture": the listing is taken in "data"
  EXPECT_EQ(cwd(), start);
  EXPECT_EQ(nummaterials, 45);
  EXPECT_STREQ(materials[44].name, "zebra");
  EXPECT_EQ(billboardmaterial, -1);
}

TEST_F(numberingtest, AssetLoadFillsTheLoadedAndGeneratedSlots) {
  if (textures[0].glname == 0) gentexturenames();
  mkdir("texture", 0700);
  mkdir("data", 0700);
  mkdir("data/texture", 0700);
  writepng("texture/mic.png", 16, 16, 4, solid(16, 16, 4, {1, 2, 3, 4}));
  writepng("texture/cash_ten.png", 32, 16, 3, solid(32, 16, 3, {0, 200, 0}));
  writepng("data/texture/billboard01.png", 8, 8, 4, solid(8, 8, 4, {50, 60, 70, 255}));
  writepng("data/texture/brokenpicture.png", 6, 8, 4, solid(6, 8, 4, {50, 60, 70, 255}));
  // The slot pictures come from texture/ and the PNG materials come from data/texture/.
  // billboard01 sorts before brokenpicture ('i' < 'r'), so they get materials 44 and 45.
  loadresources();
  EXPECT_EQ(nummaterials, 46);
  EXPECT_EQ(billboardmaterial, 44);
  // Microphone: loaded as it stands; banknote: alpha 0.
  EXPECT_EQ(textures[839].width, 16);
  // The microphone keeps its own alpha of 4, while the banknote in slot 791 (inside the cash block
  // starting at 789) has alpha 0.
  EXPECT_EQ(textures[839].pixels[0][3], 4);
  EXPECT_EQ(textures[839].minfilter, GL_LINEAR);
  EXPECT_EQ(textures[791].width, 32);
  EXPECT_EQ(textures[791].pixels[0][1], 200);
  EXPECT_EQ(textures[791].pixels[0][3], 0);
  // The PNG material is its picture with alpha 0 and mip maps; the refused one keeps
  // its generated magenta.
  EXPECT_EQ(textures[44].width, 8);
  // An 8 x 8 picture gives levels 8, 4, 2 and 1, which is 4.
  EXPECT_EQ(textures[44].levels, 4);
  EXPECT_EQ(textures[44].pixels[0][0], 50);
  EXPECT_EQ(textures[44].pixels[0][3], 0);
  // brokenpicture is 6 wide, so its load is refused and the slot keeps the 128-wide generated
  // fill.
  EXPECT_EQ(textures[45].width, 128);
  const uint8_t magenta[4] = {255, 0, 255, 32};
  EXPECT_EQ(memcmp(textures[45].pixels[0], magenta, 4), 0);
  // Generated slots are filled: materials, icons, placeholder, random vectors, maker.
  EXPECT_EQ(textures[0].width, 128);
  EXPECT_EQ(textures[0].levels, 8);
  EXPECT_EQ(textures[788].width, 128);
  EXPECT_EQ(textures[788].wraps, GL_CLAMP_TO_EDGE);
  EXPECT_EQ(textures[848].levels, 1);
  EXPECT_EQ(textures[843].width, 64);
  EXPECT_EQ(textures[841].width, 32);
  // The vertex pools exist afterwards.
  EXPECT_EQ(vertexpools[0].created, 1);
  // A pool that exists but holds no ranges yet answers -1.
  EXPECT_EQ(vertexrangeoffset(0, 0), -1);
}

}  // namespace
