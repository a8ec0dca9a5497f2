// The three bitmap fonts, text printing with its "/" codes, measuring, word wrapping and
// the newspaper lines.
#pragma once
#include <cstdint>
#include <initializer_list>

namespace qv {

// One font: its virtual screen (the 2D units begin2d uses while it is current), its
// texture slot, the cursor icon drawcursor adds to slot 1008, and per character code
// the advance (in units of the text size) and the texture corners (u, v) in the order
// top-left, top-right, bottom-right, bottom-left.
constexpr int numfonts = 3;
// Font 1 draws its glyphs as a grid of dots (the info page's font).
constexpr int dotmatrixfont = 1;
struct fontrecord {
  int32_t virtualwidth, virtualheight;
  int32_t texture;
  int32_t cursoricon;
  float advance[256];
  float corners[256][4][2];
};
extern fontrecord fonts[numfonts];
extern int font;  // the current font; callers that switch it set it back to 0

// Loads the current font's picture into the slot and measures its glyphs. The slot is
// set first, even when loading fails; a missing picture or one whose sides are not
// powers of two leaves the metrics as they were. 1 when the font was loaded.
int loadfont(int slot, const char *file, int glyphsize);

// printtext flags.
enum : int {
  text_centre = 0x1,
  text_right = 0x2,
  text_middle = 0x4,
  text_bottom = 0x8,
  text_mask = 0x10,
  text_shadow = 0x20,
  text_raw = 0x40,  // no "/" codes: untrusted text (player names, chat) is printed with it
  text_flip = 0x80,
  text_vertical = 0x100,
};

// A value for the "/" codes: an int, a double or a text.
struct textvalue {
  enum : int { integer, real, string } kind;
  int i;
  double f;
  const char *s;
  textvalue(int v) : kind(integer), i(v), f(v), s(nullptr) {}
  textvalue(unsigned v) : kind(integer), i(int(v)), f(v), s(nullptr) {}
  textvalue(double v) : kind(real), i(toint(v)), f(v), s(nullptr) {}
  textvalue(const char *v) : kind(string), i(0), f(0), s(v) {}
  // A real given to an integer code: truncated, held to the int range, NaN as 0.
  static int toint(double v) {
    if (!(v == v)) return 0;
    if (v >= 2147483647.0) return 2147483647;
    if (v <= -2147483648.0) return -2147483647 - 1;
    return int(v);
  }
};

// The expansion buffer: at most 1000 characters and a terminator.
constexpr int maxtextlength = 1000;
// Expands the "/" codes of text into the shared buffer and returns it. Values are taken
// in order; a code whose value is missing, or is of the wrong kind ("/s" given a
// number, a number code given a text), prints nothing. With text_raw the text is
// copied unchanged. The result is cut at 1000 characters.
const char *expandtext(const char *text, int flags, const textvalue *values, int count);

// Draws text at (x, y) in virtual-screen units, size the height of a character. Needs
// the 2D state of begin2d; binds the current font's texture.
void printtext(const char *text, float x, float y, float size, int flags, float r, float g, float b, float a,
               const textvalue *values = nullptr, int count = 0);
inline void printtext(const char *text, float x, float y, float size, int flags, float r, float g, float b,
                      float a, std::initializer_list<textvalue> values) {
  printtext(text, x, y, size, flags, r, g, b, a, values.begin(), int(values.size()));
}

// While `recording` is set, printtext notes the box each text takes on the virtual screen
// (its quads, after alignment) and the text itself, up to the table's size: the layout
// checks read back where a screen's texts went.
constexpr int maxtextboxes = 512;
constexpr int textboxtextsize = 128;
struct textbox {
  float x0, y0, x1, y1;
  int font;
  int vertical;                // the text runs downwards
  char text[textboxtextsize];  // the expanded text, cut
};
struct textboxrecord {
  int recording;
  int count;
  textbox boxes[maxtextboxes];
};
extern textboxrecord textboxes;

// The sum of the advances of the text as written (no "/" expansion), at most 1000
// characters, in the current font.
float textwidth(const char *text, float size);

// The size at which text fits a room of the given width: the size itself when it fits,
// else the size scaled down to the room.
float fittedtextsize(const char *text, float size, float room);

// Line breaks of the latest wraptext: each entry is the index of the last character of
// a line; the last entry is the text's end.
constexpr int maxwrapentries = 1024;
struct wraplistrecord {
  int count;
  int breaks[maxwrapentries];
};
extern wraplistrecord wraplist;
void wraptext(const char *text, float width, float height, float size, int flags);
void drawwrappedtext(const char *text, float x, float y, float width, float height, float size, int flags,
                     float r, float g, float b, float a);

// The newspaper: lines of up to 124 characters, each arriving in two 64-byte pieces.
constexpr int maxnewspaperlines = 1024;
constexpr int newspaperlinesize = 256;
struct newspaperrecord {
  char lines[maxnewspaperlines][newspaperlinesize];
  int count;     // highest line set + 1
  int uptodate;  // 0: the newspaper texture needs rebuilding
};
extern newspaperrecord newspaperlines;
// Stores a 64-byte piece (0 or 1) of a line; lines outside 0..1023 are ignored.
void setnewspaperline(const char *piece, int line, int piecenumber);

}  // namespace qv
