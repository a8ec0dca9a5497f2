#include <epoxy/gl.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "device/draw2d.h"
#include "device/text.h"
#include "device/textures.h"
#include "tests/support/glsupport.h"
#include "tests/support/testsupport.h"
#include "tools/pictures.h"

using namespace qv;

namespace {

// The bounding box of the pixels whose channel (red by default) is above the threshold.
using inkbox = qvtest::litbox;
inkbox findink(int threshold = 100, int channel = 0) { return qvtest::findlit(channel, threshold); }

void clearwindow() {
  glClearColor(0, 0, 0, 1);
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
}

class texttest : public ::testing::Test {
 protected:
  void SetUp() override {
    qvtest::loadgamefonts();
    font = 0;
    clearwindow();
    begin2d();
  }
  void TearDown() override { font = 0; }
};

// ---------------------------------------------------------------------------
// Metrics of the generated fonts.

TEST_F(texttest, GeneratedFontMetrics) {
  static const int cells[3] = {32, 64, 64};
  static const int sizes[3] = {30, 60, 60};
  for (int i = 0; i < numfonts; i++) {
    SCOPED_TRACE(fontpictures[i].path);
    const fontrecord &f = fonts[i];
    const float c = float(cells[i]), size = float(sizes[i]);
    EXPECT_EQ(f.texture, fonttexture + i);
    EXPECT_FLOAT_EQ(f.advance[' '], 0.375f * c / size);
    for (int d = '0'; d <= '9'; d++) EXPECT_FLOAT_EQ(f.advance[d], 0.35f * c / size) << char(d);
    // Whole glyphs are measured: strokes with gaps between them ("\"", "=", "%")
    // count as one glyph, and wide letters are wider than narrow ones.
    for (int ch = 33; ch < 127; ch++) {
      if (ch >= '0' && ch <= '9') continue;
      EXPECT_GT(f.advance[ch] * size, 3.0f) << char(ch);
      EXPECT_LE(f.advance[ch] * size, c - 1) << char(ch);
    }
    EXPECT_GT(f.advance['W'], f.advance['i']);
    // The dot-matrix face is monospaced; the others are not.
    if (!fontpictures[i].dotmatrix) {
      EXPECT_GT(f.advance['m'], f.advance['l']);
    }
    EXPECT_GT(f.advance['"'] * size, 5.0f);
    EXPECT_GT(f.advance['%'], f.advance['i']);
    // Character 0 samples the centre of the white cell.
    for (int k = 0; k < 4; k++) {
      EXPECT_FLOAT_EQ(f.corners[0][k][0], (c / 2) / (16 * c));
      EXPECT_FLOAT_EQ(f.corners[0][k][1], (16 * c - c / 2) / (16 * c));
    }
    // 'A' (65: cell column 1, row 4 from the top) samples the top rows of its cell.
    const float e = 1.0f / 32, w = 16 * c;
    const float row0 = (15 - 4) * c, col0 = 1 * c;
    EXPECT_FLOAT_EQ(f.corners['A'][0][0], (col0 + 1 + e) / w);
    EXPECT_FLOAT_EQ(f.corners['A'][0][1], (row0 + 1 + c - e) / w);
    EXPECT_FLOAT_EQ(f.corners['A'][2][0], (col0 + 1 + f.advance['A'] * size - e) / w);
    EXPECT_FLOAT_EQ(f.corners['A'][2][1], (row0 + 1 + c - size + e) / w);
  }
}

TEST_F(texttest, MissingFontLeavesTheMetrics) {
  fontrecord saved = fonts[2];
  font = 2;
  EXPECT_EQ(loadfont(1003, "no/such/font.png", 60), 0);
  EXPECT_EQ(fonts[2].texture, 1003);  // the slot is set even so
  EXPECT_EQ(0, memcmp(fonts[2].advance, saved.advance, sizeof saved.advance));
  fonts[2] = saved;
}

// The width scan reads the column to the right of the one it tests; for the last cell
// column that lies past the picture's edge and must count as empty.
TEST_F(texttest, WidthScanStopsAtThePictureEdge) {
  const int side = 256, c = 16;
  std::vector<unsigned char> pixels(side * side * 4, 0);
  // Character 15: top cell row, last cell column; ink in columns 4..14 of the cell,
  // none in its last column.
  for (int y = 2; y < 12; y++)
    for (int x = 15 * c + 4; x <= 15 * c + 14; x++) pixels[(size_t(y) * side + x) * 4 + 3] = 255;
  qvtest::scratchfolder folder;
  ASSERT_EQ(writepng("edge.png", side, side, pixels.data()), 1);
  fontrecord saved = fonts[2];
  font = 2;
  ASSERT_EQ(loadfont(1003, "edge.png", 40), 1);
  EXPECT_FLOAT_EQ(fonts[2].advance[15] * 40, 13.0f);
  fonts[2] = saved;
}

TEST_F(texttest, PictureThatIsNotAPowerOfTwoIsRefused) {
  std::vector<unsigned char> pixels(100 * 64 * 4, 255);
  qvtest::scratchfolder folder;
  ASSERT_EQ(writepng("odd.png", 100, 64, pixels.data()), 1);
  fontrecord saved = fonts[2];
  font = 2;
  EXPECT_EQ(loadfont(1003, "odd.png", 30), 0);
  EXPECT_EQ(0, memcmp(fonts[2].corners, saved.corners, sizeof saved.corners));
  fonts[2] = saved;
}

// ---------------------------------------------------------------------------
// "/" codes.

TEST(textexpansion, Codes) {
  struct testcase {
    const char *text;
    std::vector<textvalue> values;
    const char *expected;
  };
  const testcase cases[] = {
      {"/I", {1234567}, "1,234,567"},
      {"/I", {1005}, "1,005"},
      {"/I", {1000000}, "1,000,000"},
      {"/I", {-1234}, "-1234"},
      {"/I", {999}, "999"},
      {"/I", {1000}, "1,000"},
      {"/I", {2147483647}, "2,147,483,647"},
      {"/b", {5}, "00000000,00000000,00000000,00000101"},
      {"/b", {-1}, "11111111,11111111,11111111,11111111"},
      {"a/cb", {0}, "ab"},
      {"/c/c", {72, 105}, "Hi"},
      {"/q", {}, "q"},
      {"//i", {7}, "/i"},
      {"/i and /s", {-12, "text"}, "-12 and text"},
      {"/u", {-1}, "4294967295"},
      {"/x", {255}, "FF"},
      {"/f", {1.5}, "1.500"},
      {"/f", {2}, "2.000"},
      {"/f", {0.5f}, "0.500"},
      {"/i", {2.7}, "2"},
      {"/i", {1e20}, "2147483647"},
      {"end/", {}, "end"},
      // Missing values and values of the wrong kind print nothing.
      {"[/i]", {}, "[]"},
      {"[/s]", {5}, "[]"},
      {"[/i]", {"text"}, "[]"},
      {"[/s]", {static_cast<const char *>(nullptr)}, "[]"},
      {"/i /i /i", {1, 2}, "1 2 "},
  };
  for (const testcase &t : cases) {
    SCOPED_TRACE(t.text);
    EXPECT_STREQ(expandtext(t.text, 0, t.values.data(), int(t.values.size())), t.expected);
  }
}

TEST(textexpansion, RawTextIsCopiedUnchanged) {
  textvalue v(5);
  EXPECT_STREQ(expandtext("/i/s//%s%n", text_raw, &v, 1), "/i/s//%s%n");
  EXPECT_STREQ(expandtext("%s%n%x", 0, nullptr, 0), "%s%n%x");
}

TEST(textexpansion, CutAtTheLimit) {
  std::string longtext(1500, 'x');
  EXPECT_EQ(strlen(expandtext(longtext.c_str(), text_raw, nullptr, 0)), size_t(maxtextlength));
  EXPECT_EQ(strlen(expandtext(longtext.c_str(), 0, nullptr, 0)), size_t(maxtextlength));
  // A long value near the end is cut, not written past the buffer.
  std::string nearend(990, 'y');
  nearend += "/b";
  textvalue bits(-1);
  const char *out = expandtext(nearend.c_str(), 0, &bits, 1);
  EXPECT_EQ(strlen(out), size_t(maxtextlength));
  EXPECT_EQ(std::string(out + 990), "11111111,1");
  textvalue big(longtext.c_str());
  EXPECT_EQ(strlen(expandtext("ab/s", 0, &big, 1)), size_t(maxtextlength));
}

TEST_F(texttest, WidthSumsAdvances) {
  const fontrecord &f = fonts[0];
  EXPECT_FLOAT_EQ(textwidth("AB", 20), 20 * (f.advance['A'] + f.advance['B']));
  // As written: codes are not expanded.
  EXPECT_FLOAT_EQ(textwidth("/i", 10), 10 * (f.advance['/'] + f.advance['i']));
  std::string longtext(1200, 'A');
  EXPECT_NEAR(textwidth(longtext.c_str(), 1), 1000 * f.advance['A'], 1e-2);
  font = 1;
  EXPECT_FLOAT_EQ(textwidth("1", 60), 0.35f * 64);
}

// ---------------------------------------------------------------------------
// Drawing.

TEST_F(texttest, PrintedTextLandsWhereItsFlagsSay) {
  printtext("HELLO", 100, 100, 40, 0, 1, 1, 1, 1);
  inkbox plain = findink();
  ASSERT_GT(plain.count, 50);
  float width = textwidth("HELLO", 40);
  EXPECT_GE(plain.left, 100);
  EXPECT_LE(plain.right, 100 + width + 1);
  EXPECT_GE(plain.top, 100);
  EXPECT_LE(plain.bottom, 140);

  struct testcase {
    int flags;
    float dx, dy;
  } cases[] = {
      {text_centre, -width / 2, 0}, {text_right, -width, 0}, {text_centre | text_right, -width / 2, 0},
      {text_middle, 0, -20},        {text_bottom, 0, -40},   {text_middle | text_bottom, 0, -20},
  };
  for (const testcase &t : cases) {
    SCOPED_TRACE(t.flags);
    clearwindow();
    printtext("HELLO", 500, 300, 40, t.flags, 1, 1, 1, 1);
    inkbox box = findink();
    EXPECT_NEAR(box.left, plain.left + 400 + t.dx, 1.5);
    EXPECT_NEAR(box.top, plain.top + 200 + t.dy, 1.5);
  }
}

TEST_F(texttest, ShadowIsBlackAndOffsetByOne) {
  // White text on white: only the shadow shows, one unit right of and below the glyph.
  auto darkbox = [](int shadow) {
    glClearColor(1, 1, 1, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    printtext("I", 200, 200, 60, shadow, 1, 1, 1, 1);
    return qvtest::findlit(0, 128, true);
  };
  EXPECT_EQ(darkbox(0).count, 0);
  inkbox dark = darkbox(text_shadow);
  ASSERT_GT(dark.count, 0);
  clearwindow();
  printtext("I", 200, 200, 60, 0, 1, 1, 1, 1);
  inkbox glyph = findink(128);
  EXPECT_NEAR(dark.right, glyph.right + 1, 1);
  EXPECT_NEAR(dark.bottom, glyph.bottom + 1, 1);
  EXPECT_GE(dark.left, glyph.left);
}

TEST_F(texttest, VerticalTextRunsDown) {
  printtext("HELLO", 300, 100, 40, text_vertical, 1, 1, 1, 1);
  inkbox box = findink();
  ASSERT_GT(box.count, 50);
  EXPECT_GT(box.bottom - box.top, 3 * (box.right - box.left));
  EXPECT_GE(box.left, 300);
  EXPECT_LE(box.right, 341);
  EXPECT_LE(box.bottom, 100 + textwidth("HELLO", 40) + 1);
}

TEST_F(texttest, MaskDrawsSolidBoxes) {
  printtext("ii", 100, 100, 40, text_mask, 1, 1, 1, 1);
  inkbox box = findink(200);
  float width = textwidth("ii", 40);
  EXPECT_NEAR(box.right - box.left + 1, width, 1.5);
  EXPECT_NEAR(box.bottom - box.top + 1, 40, 1.5);
  EXPECT_NEAR(box.count, width * 40, width * 3);
}

TEST_F(texttest, FlipMirrorsVertically) {
  // An underscore sits at the bottom of its line; flipped it sits at the top.
  printtext("_", 100, 100, 60, 0, 1, 1, 1, 1);
  inkbox upright = findink();
  clearwindow();
  printtext("_", 100, 100, 60, text_flip, 1, 1, 1, 1);
  inkbox flipped = findink();
  ASSERT_GT(upright.count, 0);
  ASSERT_GT(flipped.count, 0);
  EXPECT_GT(upright.centrey(), 130);
  EXPECT_LT(flipped.centrey(), 130);
}

TEST_F(texttest, CodeExpansionIsDrawn) {
  textvalue v(1234567);
  printtext("/I", 100, 100, 40, 0, 1, 1, 1, 1, &v, 1);
  inkbox coded = findink();
  clearwindow();
  printtext("1,234,567", 100, 100, 40, text_raw, 1, 1, 1, 1);
  inkbox literal = findink();
  EXPECT_EQ(coded.count, literal.count);
  EXPECT_EQ(coded.right, literal.right);
}

// ---------------------------------------------------------------------------
// Wrapping.

TEST_F(texttest, WrapBreaksAtTheSpace) {
  const fontrecord &f = fonts[0];
  const float size = 20;
  // Room for "abc", the space and one more letter.
  float width = textwidth("abc d", size) + 0.5f;
  wraptext("abc def", width, 100, size, 0);
  ASSERT_EQ(wraplist.count, 2);
  EXPECT_EQ(wraplist.breaks[0], 3);
  EXPECT_EQ(wraplist.breaks[1], 7);
  (void)f;
}

TEST_F(texttest, WrapBreaksAWordWiderThanTheBox) {
  const float size = 20;
  float width = textwidth("abcd", size) + 0.5f;
  wraptext("abcdefghij", width, 100, size, 0);
  ASSERT_GE(wraplist.count, 2);
  EXPECT_EQ(wraplist.breaks[0], 3);  // "abcd" fits; 'e' starts the next line
  EXPECT_EQ(wraplist.breaks[wraplist.count - 1], 10);
}

TEST_F(texttest, WrapStartsANewLineAfterANewline) {
  wraptext("ab\ncd", 1000, 100, 20, 0);
  ASSERT_EQ(wraplist.count, 2);
  EXPECT_EQ(wraplist.breaks[0], 2);
  EXPECT_EQ(wraplist.breaks[1], 5);
}

TEST_F(texttest, WrapInABoxNarrowerThanACharacter) {
  wraptext("abc", 1, 100, 20, 0);
  ASSERT_EQ(wraplist.count, 4);
  EXPECT_EQ(wraplist.breaks[0], 0);
  EXPECT_EQ(wraplist.breaks[1], 1);
  EXPECT_EQ(wraplist.breaks[2], 2);
  EXPECT_EQ(wraplist.breaks[3], 3);
  std::string longtext(5000, 'w');
  wraptext(longtext.c_str(), 1, 100, 20, 0);
  EXPECT_EQ(wraplist.count, maxwrapentries);
  EXPECT_EQ(wraplist.breaks[maxwrapentries - 1], 5000);
}

TEST_F(texttest, WrappedTextStopsAtTheBoxBottom) {
  // Three lines of 30 in a box 70 high: only two are drawn.
  float width = textwidth("HHH", 30) + 1;
  drawwrappedtext("HHH HHH HHH", 100, 100, width, 70, 30, 0, 1, 1, 1, 1);
  inkbox box = findink();
  ASSERT_GT(box.count, 0);
  EXPECT_GE(box.top, 100);
  EXPECT_LT(box.bottom, 160);
  EXPECT_GT(box.bottom, 130);  // the second line is there
  EXPECT_LE(box.right, 100 + width + 1);
}

// ---------------------------------------------------------------------------
// Newspaper.

TEST(newspaper, PiecesMakeALine) {
  char piece0[64], piece1[64];
  memset(piece0, 'a', sizeof piece0);
  memset(piece1, 'b', sizeof piece1);
  newspaperlines.uptodate = 1;
  int before = newspaperlines.count;
  setnewspaperline(piece0, 5, 0);
  setnewspaperline(piece1, 5, 1);
  const char *line = newspaperlines.lines[5];
  EXPECT_EQ(std::string(line), std::string(63, 'a') + std::string(61, 'b'));
  EXPECT_EQ(line[124], 0);
  EXPECT_EQ(newspaperlines.count, before > 6 ? before : 6);
  EXPECT_EQ(newspaperlines.uptodate, 0);

  newspaperlines.uptodate = 1;
  setnewspaperline(piece0, 1024, 0);
  setnewspaperline(piece0, -1, 0);
  setnewspaperline(piece0, 7, 2);
  EXPECT_EQ(newspaperlines.uptodate, 1);
  EXPECT_EQ(newspaperlines.count, before > 6 ? before : 6);
}

}  // namespace

// ---------------------------------------------------------------------------
// Digits share one advance, so their glyphs must fit it: in every font and at every size
// the game prints them, two neighbouring digits stay apart: between the ink of one and
// the ink of the next lies a column at most half as bright as the dimmer of the two, so
// they never run into one blob.

TEST_F(texttest, NeighbouringDigitsNeverRunTogether) {
  // Print sizes in window pixels: the menu's 12-unit lines in windows from 800 to 1600
  // pixels wide, up to the largest print of the game.
  for (int f = 0; f < numfonts; f++) {
    for (int size = 9; size <= 30; size++) {
      SCOPED_TRACE(std::string(fontpictures[f].path) + " at size " + std::to_string(size));
      font = f;
      clearwindow();
      begin2d();
      const float advance = fonts[f].advance['0'] * float(size);
      // Pair (a, b) of a printed "ab": a at x on one line and b at x + advance on the line
      // below, so each glyph's pixels are exactly those of the pair, yet apart.
      for (int k = 0; k < 100; k++) {
        const float x = float(20 + 95 * (k % 10)), y = float(10 + 62 * (k / 10));
        const char a[2] = {char('0' + k / 10), 0}, b[2] = {char('0' + k % 10), 0};
        printtext(a, x, y, float(size), 0, 1, 1, 1, 1);
        printtext(b, x + advance, y + 31, float(size), 0, 1, 1, 1, 1);
      }
      const std::vector<unsigned char> pixels = qvtest::readwindow();
      // The brightest red of each window column from x0 - 8 on, over a line's 31 rows.
      auto columns = [&](int x0, int y0) {
        std::vector<int> bright(96, 0);
        for (int i = 0; i < 96; i++)
          for (int y = y0; y < y0 + 31; y++)
            bright[i] = std::max(bright[i], int(pixels[(size_t(videoheight - 1 - y) * videowidth + x0 - 8 + i) * 4]));
        return bright;
      };
      for (int k = 0; k < 100; k++) {
        const int x = 20 + 95 * (k % 10), y = 10 + 62 * (k / 10);
        const std::vector<int> a = columns(x, y), b = columns(x, y + 31);
        const int apeak = int(std::max_element(a.begin(), a.end()) - a.begin());
        const int bpeak = int(std::max_element(b.begin(), b.end()) - b.begin());
        if (a[apeak] <= 40 || b[bpeak] <= 40) continue;  // dots too faint to show at this size
        // The pair as printed: the brighter of the two in each column.
        const int darkest = std::min(a[apeak], b[bpeak]);
        int lastink = -1, firstink = -1;
        for (int i = 0; i < 96; i++) {
          if (a[i] > darkest / 2) lastink = i;
          if (firstink < 0 && b[i] > darkest / 2) firstink = i;
        }
        int valley = 0;
        for (int i = 0; i < 96 && !valley; i++)
          valley = std::max(a[i], b[i]) <= darkest / 2 && i > apeak && i < bpeak;
        EXPECT_TRUE(valley) << "digits " << k / 10 << k % 10 << " run together (ink to column " << lastink
                            << ", next from " << firstink << ")";
      }
    }
  }
  font = 0;
}

// Digits are printed in the face and at the size of the letters beside them: in every
// font a zero's ink is as tall as a capital letter's, and its proportions stand to an
// upper-case O's as the face's own do (a zero is narrower than an O, but not by half).
TEST_F(texttest, DigitsShareTheLettersFace) {
  const int size = 60;
  for (int f = 0; f < numfonts; f++) {
    SCOPED_TRACE(fontpictures[f].path);
    font = f;
    clearwindow();
    begin2d();
    printtext("0", 100, 100, float(size), 0, 1, 1, 1, 1);
    printtext("H", 300, 100, float(size), 0, 1, 1, 1, 1);
    printtext("O", 500, 100, float(size), 0, 1, 1, 1, 1);
    const std::vector<unsigned char> pixels = qvtest::readwindow();
    auto inkbox = [&](int x0, int *width, int *height) {
      int left = 1 << 30, right = -1, top = 1 << 30, bottom = -1;
      for (int y = 90; y < 90 + size + 20; y++)
        for (int x = x0 - 10; x < x0 + size + 20; x++)
          if (pixels[(size_t(videoheight - 1 - y) * videowidth + x) * 4] > 100) {
            left = std::min(left, x), right = std::max(right, x);
            top = std::min(top, y), bottom = std::max(bottom, y);
          }
      *width = right - left + 1;
      *height = bottom - top + 1;
    };
    int dw, dh, hw, hh, ow, oh;
    inkbox(100, &dw, &dh);
    inkbox(300, &hw, &hh);
    inkbox(500, &ow, &oh);
    ASSERT_GT(hh, 10);
    ASSERT_GT(dw, 0);
    EXPECT_NEAR(dh, hh, 0.1 * hh) << "a digit as tall as a capital";
    const double digitshape = double(dh) / dw, letter = double(oh) / ow;
    EXPECT_LT(digitshape, 1.6 * letter) << "a zero of the letters' face, not one squeezed into a narrow column";
  }
  font = 0;
}
