/*
 * Writes the tool's pictures once per test suite into a scratch folder, then loads each one back
 * with stb_image and checks it. The suite's set-up creates the folder and records writepictures'
 * result in written; each test reads files under the folder's path; tear-down deletes the folder
 * together with its contents. loadedpicture always asks stb_image for four channels, so each pixel
 * is 4 bytes, while channels reports how many the file itself held.
 */
#include <gtest/gtest.h>

#include <string>

#include "tests/support/testsupport.h"
#include "tools/pictures.h"

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-function"
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#pragma GCC diagnostic ignored "-Wsign-compare"
#define STB_IMAGE_STATIC
#define STB_IMAGE_IMPLEMENTATION
#include <stb_image.h>
#pragma GCC diagnostic pop

using namespace qv;

namespace {

struct loadedpicture {
  int width = 0, height = 0, channels = 0;
  unsigned char *pixels = nullptr;
  explicit loadedpicture(const std::string &path) { pixels = stbi_load(path.c_str(), &width, &height, &channels, 4); }
  ~loadedpicture() { stbi_image_free(pixels); }
  // Alpha is the fourth byte of a row-major RGBA pixel; size_t keeps y * width from overflowing
  // int.
  int alpha(int x, int y) const { return pixels[(size_t(y) * width + x) * 4 + 3]; }
};

// A power of two has one bit set, and v & (v - 1) clears the lowest set bit. So 64 & 63 = 0, while
// 48 & 47 = 32. Zero and negative values are refused.
int poweroftwo(int v) { return v > 0 && (v & (v - 1)) == 0; }

class picturestest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // Created with new so that it lives across the whole suite; while it lives, the current folder
    // is the scratch folder.
    folder = new qvtest::scratchfolder;
    written = writepictures(folder->path().c_str());
  }
  static void TearDownTestSuite() {
    delete folder;
    folder = nullptr;
  }
  static std::string path(const char *name) { return folder->path() + "/" + name; }
  static qvtest::scratchfolder *folder;
  static int written;
};
qvtest::scratchfolder *picturestest::folder = nullptr;
int picturestest::written = 0;

TEST_F(picturestest, EveryPictureLoadsWithPowerOfTwoSides) {
  ASSERT_EQ(written, 1);
  for (const picturefile &file : picturefiles) {
    SCOPED_TRACE(file.path);
    loadedpicture pic(path(file.path));
    ASSERT_NE(pic.pixels, nullptr) << stbi_failure_reason();
    EXPECT_EQ(pic.width, file.width);
    EXPECT_EQ(pic.height, file.height);
    EXPECT_TRUE(poweroftwo(pic.width));
    EXPECT_TRUE(poweroftwo(pic.height));
    EXPECT_EQ(pic.channels, 4);
    int inked = 0;
    // Counts pixels with any alpha at all; a fully transparent picture fails.
    for (int i = 0; i < pic.width * pic.height; i++) inked += pic.pixels[i * 4 + 3] > 0;
    EXPECT_GT(inked, 0) << "blank picture";
  }
}

TEST_F(picturestest, TheNamesTheGameLoads) {
  const char *needed[] = {"texture/font01.png",       "texture/dotmatrixfont.png", "texture/times.png",
                          "texture/mouse01.png",      "texture/mic.png",           "texture/twitter01.png",
                          "texture/cash_dollar.png",  "texture/cash_five.png",     "texture/cash_ten.png",
                          "texture/cash_twenty.png",  "texture/cash_fifty.png",    "texture/cash_hundred.png",
                          "texture/cash_thousand.png", "data/texture/billboard01.png", "test/m16.png"};
  for (const char *name : needed) {
    FILE *f = fopen(path(name).c_str(), "rb");
    EXPECT_NE(f, nullptr) << name;
    if (f) fclose(f);
  }
}

// The font loader measures glyphs by scanning cell columns from column 2 (4 for large
// glyph sizes) for alpha; each glyph's ink must sit in its cell as the loader expects.
TEST_F(picturestest, FontGlyphsSitInTheirCells) {
  for (const fontpicture &font : fontpictures) {
    SCOPED_TRACE(font.path);
    loadedpicture pic(path(font.path));
    ASSERT_NE(pic.pixels, nullptr);
    ASSERT_EQ(pic.width, font.side);
    // The font sheet is a grid of 16 x 16 cells of side c, so a 256-pixel sheet gives 16-pixel
    // cells. Glyph n sits at column n % 16 and row n / 16.
    const int c = pic.width / 16;
    // Each cell must hold the glyph size plus at least one more row.
    ASSERT_GE(c, font.glyphsize + 1);
    for (int n = 0; n < 256; n++) {
      int cx = (n % 16) * c, cy = (n / 16) * c;
      int leftink = 0, lowink = 0, visible = 0;
      for (int y = 0; y < c; y++)
        for (int x = 0; x < c; x++) {
          int a = pic.alpha(cx + x, cy + y);
          if (!a) continue;
          // Any alpha at all in columns 0 and 1 fails, while the low-ink and visible counts ignore
          // pixels with alpha 1.
          if (x < 2) leftink++;
          // From row glyphsize - 1 down, alpha may be at most 1.
          if (y >= font.glyphsize - 1 && a > 1) lowink++;
          if (a > 1) visible++;
        }
      EXPECT_EQ(leftink, 0) << "ink left of column 2 in cell " << n;
      EXPECT_EQ(lowink, 0) << "visible ink below the sampled rows in cell " << n;
      // Each code from 33 to 127 must have visible ink.
      if ((n > 32 && n < 127) || n == 127) {
        EXPECT_GT(visible, 0) << "no glyph for " << n;
      }
    }
    // A space and the low control codes have no visible ink.
    for (int n : {0, 1, 31, 32}) {
      int cx = (n % 16) * c, cy = (n / 16) * c, visible = 0;
      for (int y = 0; y < c; y++)
        for (int x = 0; x < c; x++) visible += pic.alpha(cx + x, cy + y) > 1;
      EXPECT_EQ(visible, 0) << n;
    }
  }
}

// The cursor is drawn centred on the mouse, so the arrow's tip is the picture's centre.
TEST_F(picturestest, CursorTipAtTheCentre) {
  loadedpicture pic(path("texture/mouse01.png"));
  ASSERT_NE(pic.pixels, nullptr);
  // The pixel at (33, 34) near the centre must be inked; (20, 20) above and to the left, and (28,
  // 40) below, must be clear.
  EXPECT_GT(pic.alpha(33, 34), 0);
  EXPECT_EQ(pic.alpha(20, 20), 0);
  EXPECT_EQ(pic.alpha(28, 40), 0);
}

TEST(pictures, RefusesAnEmptyFolderName) {
  // An empty name and a null pointer both return 0.
  EXPECT_EQ(writepictures(""), 0);
  EXPECT_EQ(writepictures(nullptr), 0);
}

}  // namespace
