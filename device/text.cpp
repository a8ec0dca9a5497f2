// Bitmap fonts and text printing.
#include "device/text.h"

#include <epoxy/gl.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "frame/config.h"
#include "device/textures.h"

namespace qv {

// Three font records, each tied to its own texture slot counted from fonttexture; loadfont fills
// the glyph tables of whichever record is current when it runs.
fontrecord fonts[numfonts] = {
    {1024, 640, fonttexture + 0, 0, {}, {}},
    {1024, 640, fonttexture + 1, 0, {}, {}},
    {1024, 640, fonttexture + 2, 0, {}, {}},
};
// Picks the record that every routine here reads; currentfontrecord turns any value outside
// 0..numfonts-1 into font 0.
int font = 0;
wraplistrecord wraplist;
newspaperrecord newspaperlines;
textboxrecord textboxes;

static fontrecord &currentfontrecord() { return fonts[font >= 0 && font < numfonts ? font : 0]; }

// Alpha of a picture pixel; everything outside the picture is empty.
static int workalpha(int col, int row) {
  if (col < 0 || row < 0 || col >= workimage.width || row >= workimage.height) return 0;
  return workpixel(col, row)[3];
}

// The smaller levels of the dot-matrix font, whose 60-pixel glyphs the info page prints at
// 16: with the picture alone every screen pixel samples one spot of it, and a mark one dot
// wide (the dot of an "i", a full stop, the thin stroke of a letter) fell between two
// samples and was lost. Each texel of a smaller level keeps the strongest of the four it
// stands for, so the one-texel gaps between the dots close and whatever ink a glyph has
// reaches the pixels it covers; the picture itself is drawn as it is wherever a glyph is
// printed at its own size or larger. (The other fonts' glyphs are solid: kept so, their
// strokes would thicken and their digits run together.)
static void buildfontlevels(int slot) {
  texture &t = textures[slot];
  // Only an RGBA texture with a base picture of at least 2x2 gets levels; anything else keeps the
  // filtering it was stored with.
  if (t.format != GL_RGBA || !t.pixels[0] || t.width < 2 || t.height < 2) return;
  // Each level halves a side but never below 1; for a 1024x640 font, level 7 is 8x5 and level 10
  // is 1x1, with the height already 1 from level 9 on.
  auto side = [](int full, int level) { return full >> level > 0 ? full >> level : 1; };
  int levels = 1;
  // Levels are added until the previous one is 1x1 or maxtexturelevels is reached, so a 1024x640
  // picture ends with 11 levels when the limit allows.
  while (levels < maxtexturelevels && (side(t.width, levels - 1) > 1 || side(t.height, levels - 1) > 1)) {
    const int sw = side(t.width, levels - 1), sh = side(t.height, levels - 1);
    const int dw = side(t.width, levels), dh = side(t.height, levels);
    uint8_t *dst = static_cast<uint8_t *>(malloc(size_t(dw) * size_t(dh) * 4));
    // A failed allocation keeps the levels already built, and t.levels counts only those.
    if (!dst) break;
    const uint8_t *src = t.pixels[levels - 1];
    for (int y = 0; y < dh; y++)
      for (int x = 0; x < dw; x++)
        for (int k = 0; k < 4; k++) {
          int strongest = 0;
          for (int dy = 0; dy < 2; dy++)
            for (int dx = 0; dx < 2; dx++) {
              // The clamp matters once one side is already 1, e.g. building 1x1 from 2x1: the
              // second row read is row 0 again.
              const int sx = 2 * x + dx < sw ? 2 * x + dx : sw - 1, sy = 2 * y + dy < sh ? 2 * y + dy : sh - 1;
              const int v = src[(size_t(sy) * sw + sx) * 4 + k];
              if (v > strongest) strongest = v;
            }
          dst[(size_t(y) * dw + x) * 4 + k] = uint8_t(strongest);
        }
    // Frees whatever that level held before, so rebuilding the font does not leak the older level.
    free(t.pixels[levels]);
    t.pixels[levels] = dst;
    levels++;
  }
  t.levels = levels;
  t.minfilter = GL_LINEAR_MIPMAP_LINEAR;
  uploadtexture(slot);
}

// The record takes the slot before the picture is read, so a failed load still leaves the font
// pointing at that slot.
int loadfont(int slot, const char *file, int glyphsize) {
  fontrecord &f = currentfontrecord();
  f.texture = slot;
  if (!loadimage(file)) return 0;
  const int width = workimage.width, height = workimage.height;
  // Both sides must be powers of two; a 1024x640 picture is refused here.
  if ((width & (width - 1)) || (height & (height - 1))) return 0;
  if (glyphsize <= 0) return 0;

  // The picture is a 16x16 grid of cells, so a 1024-wide picture has 64-pixel cells; rows count
  // upward, which is why character n's cell starts at row (15 - n/16)*c.
  const int c = width / 16;
  // Character 0 samples the top-left cell, made opaque white.
  for (int row = height - c; row < height; row++)
    for (int col = 0; col < c; col++)
      if (row >= 0 && col < width) setworkpixel(col, row, 255, 255, 255, 255);

  // Each glyph's corners are pulled 1/32 pixel inside its rectangle.
  const float e = 1.0f / 32;
  for (int n = 0; n < 256; n++) {
    const int col0 = (n % 16) * c;
    const int row0 = (15 - n / 16) * c;
    // The advance is found by walking columns from 2 (or 4 for glyphs taller than 32) pixels into
    // the cell, counting one per column where that column or the next has ink, stopping at the
    // first empty pair or at c-1.
    int advance = 2;
    int x = col0 + (glyphsize > 32 ? 4 : 2);
    while (advance < c - 1) {
      int ink = 0;
      for (int row = row0; row < row0 + c && !ink; row++) ink = workalpha(x, row) || workalpha(x + 1, row);
      if (!ink) break;
      advance++;
      x++;
    }
    float pixels = float(advance);
    // Space and the digits get fixed widths: with c = 64 that is 24 and 22.4 pixels, so all digits
    // line up in columns.
    if (n == 32) pixels = 0.375f * c;
    if (n >= 48 && n <= 57) pixels = 0.35f * c;
    float corners[4][2];
    // All four corners of character 0 sit in the middle of its opaque white cell, so it draws a
    // solid block of the print colour.
    if (n == 0) {
      for (auto &corner : corners) {
        corner[0] = c / 2.0f;
        corner[1] = height - c / 2.0f;
      }
    } else {
      const float x1 = float(col0 + 1), y1 = float(row0 + 1);
      // The glyph spans glyphsize rows down from the top of its cell, so top and bottom are
      // glyphsize - 2e apart.
      const float top = y1 + c - e, bottom = y1 + c - glyphsize + e;
      corners[0][0] = x1 + e, corners[0][1] = top;
      corners[1][0] = x1 + pixels - e, corners[1][1] = top;
      corners[2][0] = x1 + pixels - e, corners[2][1] = bottom;
      corners[3][0] = x1 + e, corners[3][1] = bottom;
    }
    for (int k = 0; k < 4; k++) {
      f.corners[n][k][0] = corners[k][0] / width;
      f.corners[n][k][1] = corners[k][1] / height;
    }
    // Stored in units of the print size: a glyph measured 32 pixels wide in a 64-pixel glyphsize
    // prints 0.5*size wide.
    f.advance[n] = pixels / glyphsize;
  }
  storeworkimage(slot, 0, GL_CLAMP_TO_EDGE, GL_CLAMP_TO_EDGE, GL_LINEAR, GL_LINEAR);
  // Only the dot-matrix font, when it is the current font, gets its own levels; the others keep
  // the single linear level.
  if (font == dotmatrixfont) buildfontlevels(slot);
  return 1;
}

// ---------------------------------------------------------------------------
// Expansion.

static char expanded[maxtextlength + 1];

namespace {
// Writes stop silently at maxtextlength, which leaves room for the terminator the callers add.
struct expander {
  int length = 0;
  void put(char ch) {
    if (length < maxtextlength) expanded[length++] = ch;
  }
  void put(const char *text) {
    while (*text && length < maxtextlength) expanded[length++] = *text++;
  }
};
}  // namespace

// Returns the one static buffer, which the next call overwrites; "/" codes pull values in order,
// "//" prints a slash.
const char *expandtext(const char *text, int flags, const textvalue *values, int count) {
  expander out;
  if (!text) text = "";
  // A null list or negative count is treated as no values, so every value code prints nothing.
  if (!values || count < 0) count = 0;
  if (flags & text_raw) {
    out.put(text);
    expanded[out.length] = 0;
    return expanded;
  }
  int next = 0;
  char scratch[64];
  for (const char *t = text; *t && out.length < maxtextlength; t++) {
    if (*t != '/') {
      out.put(*t);
      continue;
    }
    char code = t[1];
    if (code == 0) break;  // a slash at the end is dropped
    t++;
    const textvalue *v = nullptr;
    switch (code) {
      case '/':
        out.put('/');
        continue;
      // Every value code consumes a place even when the list is short, so with one value "/i/s"
      // prints the number and nothing for /s.
      case 'i': case 'u': case 'x': case 'f': case 's': case 'c': case 'b': case 'I':
        if (next < count) v = &values[next];
        next++;
        break;
      default:
        out.put(code);  // an unknown code: the slash is dropped
        continue;
    }
    if (!v) continue;
    if (code == 's') {
      if (v->kind == textvalue::string && v->s) out.put(v->s);
      continue;
    }
    // A string value under a numeric code prints nothing, and a non-string value under /s prints
    // nothing too.
    if (v->kind == textvalue::string) continue;
    scratch[0] = 0;
    switch (code) {
      case 'i':
        snprintf(scratch, sizeof scratch, "%d", v->i);
        break;
      case 'u':
        snprintf(scratch, sizeof scratch, "%u", unsigned(v->i));
        break;
      case 'x':
        snprintf(scratch, sizeof scratch, "%X", unsigned(v->i));
        break;
      case 'f':
        snprintf(scratch, sizeof scratch, "%.3f", v->f);
        break;
      case 'c':
        scratch[0] = char(v->i & 255);
        scratch[1] = 0;
        break;
      case 'b': {
        int k = 0;
        // All 32 bits, most significant first, with a comma every 8: 5 gives
        // 00000000,00000000,00000000,00000101, which fits the 64-byte scratch.
        for (int bit = 31; bit >= 0; bit--) {
          scratch[k++] = (unsigned(v->i) >> bit) & 1 ? '1' : '0';
          if (bit % 8 == 0 && bit > 0) scratch[k++] = ',';
        }
        scratch[k] = 0;
        break;
      }
      case 'I':
        formatthousands(scratch, v->i);  // groups of three from 1000 up, as money is written
        break;
    }
    out.put(scratch);
  }
  expanded[out.length] = 0;
  return expanded;
}

// ---------------------------------------------------------------------------
// Drawing.

static void bindfonttexture() {
  const fontrecord &f = currentfontrecord();
  if (f.texture >= 0 && f.texture < maxtextures) glBindTexture(GL_TEXTURE_2D, textures[f.texture].glname);
}

// Emits one quad per character, corner k of the quad matching corner k of the glyph's texture
// corners, each quad starting where the previous one's advance ended.
static void quadbatch(const fontrecord &f, const char *text, float x, float y, float size, int flags,
                      float offset) {
  const int vertical = flags & text_vertical;
  const int flip = !vertical && (flags & text_flip);
  float p = 0;
  x += offset;
  y += offset;
  for (const unsigned char *t = (const unsigned char *)text; *t; t++) {
    float w = size * f.advance[*t];
    int glyph = *t;
    // In mask mode every character draws the solid glyph 0 on the main pass, while the offset
    // shadow pass uses glyph 127.
    if (flags & text_mask) glyph = offset != 0 ? 127 : 0;
    const float(*uv)[2] = f.corners[glyph];
    float vx[4], vy[4];
    // Vertical text runs down the y axis, the glyph's top corners on the right edge x + size, so
    // it reads rotated.
    if (vertical) {
      vx[0] = x + size, vy[0] = y + p;
      vx[1] = x + size, vy[1] = y + p + w;
      vx[2] = x, vy[2] = y + p + w;
      vx[3] = x, vy[3] = y + p;
    } else {
      // Flip swaps the texture's top and bottom rows; vertical text ignores it.
      float top = flip ? y + size : y, bottom = flip ? y : y + size;
      vx[0] = x + p, vy[0] = top;
      vx[1] = x + p + w, vy[1] = top;
      vx[2] = x + p + w, vy[2] = bottom;
      vx[3] = x + p, vy[3] = bottom;
    }
    for (int k = 0; k < 4; k++) {
      glTexCoord2f(uv[k][0], uv[k][1]);
      glVertex2f(vx[k], vy[k]);
    }
    p += w;
  }
}

void printtext(const char *text, float x, float y, float size, int flags, float r, float g, float b, float a,
               const textvalue *values, int count) {
  const char *line = expandtext(text, flags, values, count);
  const fontrecord &f = currentfontrecord();
  float width = 0;
  // The width is measured on the expanded text, so the alignment below uses what is actually
  // drawn.
  for (const unsigned char *t = (const unsigned char *)line; *t; t++) width += size * f.advance[*t];
  float along = 0, across = 0;
  // Along moves the text along its direction (centre or right end at the given point), across
  // moves it sideways by half or all of size; for vertical text the two are applied to y and x.
  if (flags & text_centre)
    along = -width / 2;
  else if (flags & text_right)
    along = -width;
  if (flags & text_middle)
    across = -size / 2;
  else if (flags & text_bottom)
    across = -size;
  if (flags & text_vertical) {
    y += along;
    x += across;
  } else {
    x += along;
    y += across;
  }
  // While recording, each printed line leaves its screen rectangle and text for later lookup;
  // lines past maxtextboxes are drawn but not recorded.
  if (textboxes.recording && textboxes.count >= 0 && textboxes.count < maxtextboxes) {
    textbox &box = textboxes.boxes[textboxes.count++];
    const int vertical = flags & text_vertical;
    box = {x, y, x + (vertical ? size : width), y + (vertical ? width : size), font, vertical ? 1 : 0, {}};
    snprintf(box.text, sizeof box.text, "%s", line);
  }
  bindfonttexture();
  // The shadow is drawn first, black with the text's alpha and one unit down and right, so the
  // coloured pass lies over it.
  if (flags & text_shadow) {
    glBegin(GL_QUADS);
    glColor4f(0, 0, 0, a);
    quadbatch(f, line, x, y, size, flags, 1);
    glEnd();
  }
  glBegin(GL_QUADS);
  glColor4f(r, g, b, a);
  quadbatch(f, line, x, y, size, flags, 0);
  glEnd();
}

float textwidth(const char *text, float size) {
  if (!text) return 0;
  const fontrecord &f = currentfontrecord();
  float width = 0;
  // Measures the raw text, not its expansion, and at most maxtextlength characters.
  for (int i = 0; text[i] && i < maxtextlength; i++) width += size * f.advance[(unsigned char)text[i]];
  return width;
}

float fittedtextsize(const char *text, float size, float room) {
  const float width = textwidth(text, size);
  // Only ever shrinks: width 200 in room 150 at size 20 gives 15; text that fits, or any zero
  // width or room, keeps the size.
  return width > room && width > 0 && room > 0 ? size * room / width : size;
}

// ---------------------------------------------------------------------------
// Wrapping.

static void addbreak(int index, int final) {
  // The last place is kept for the text's end.
  if (wraplist.count < maxwrapentries - 1 || (final && wraplist.count < maxwrapentries))
    wraplist.breaks[wraplist.count++] = index;
}

// Fills wraplist with the index of the last character of each line, which drawwrappedtext follows;
// the final entry is the text's end.
void wraptext(const char *text, float width, float height, float size, int flags) {
  wraplist.count = 0;
  if (!text) text = "";
  const fontrecord &f = currentfontrecord();
  auto advance = [&](char ch) { return size * f.advance[(unsigned char)ch]; };
  int s = 0, i = 0, linestart = 0;
  float finished = 0;
  while (text[s]) {
    float w = 0;
    // A word grows while the finished part of the line plus the word plus the next character stays
    // under width.
    while (text[i] && text[i] != '\n' && text[i] != ' ' && finished + w + advance(text[i]) < width) {
      w += advance(text[i]);
      i++;
    }
    if (!text[i]) {
      s = i;
    } else if (text[i] == '\n') {
      addbreak(i, 0);
      s = i + 1;
      i = s;
      linestart = s;
      finished = 0;
    } else if (text[i] == ' ') {
      finished += advance(' ') + w;
      s = i;
      i++;
    } else {
      if (finished > 0) {
        addbreak(s, 0);  // the last space ends the line; the word moves down
        s = s + 1;
        i = s;
      } else if (i > linestart) {
        addbreak(i - 1, 0);  // a word wider than the box breaks after what fitted
        s = i;
      } else {
        // Not even one character fits: it gets a line of its own, so the walk moves on.
        addbreak(i, 0);
        i++;
        s = i;
      }
      linestart = s;
      finished = 0;
    }
  }
  // The closing entry is the index of the terminator, using the place addbreak keeps back.
  addbreak(s, 1);
}

void drawwrappedtext(const char *text, float x, float y, float width, float height, float size, int flags,
                     float r, float g, float b, float a) {
  if (!text) return;
  wraptext(text, width, height, size, flags);
  const fontrecord &f = currentfontrecord();
  bindfonttexture();
  glBegin(GL_QUADS);
  glColor4f(r, g, b, a);
  float p = 0, l = 0;
  int k = 0;
  // Every character is drawn, spaces and newlines included; after the one at the next break index,
  // drawing moves to the start of the next line.
  for (int i = 0; text[i] && i < maxtextlength; i++) {
    // Stops at the first line whose bottom would pass height.
    if (l + size > height) break;
    unsigned char ch = (unsigned char)text[i];
    float w = size * f.advance[ch];
    const float(*uv)[2] = f.corners[ch];
    const float vx[4] = {x + p, x + p + w, x + p + w, x + p};
    const float vy[4] = {y + l, y + l, y + l + size, y + l + size};
    for (int q = 0; q < 4; q++) {
      glTexCoord2f(uv[q][0], uv[q][1]);
      glVertex2f(vx[q], vy[q]);
    }
    p += w;
    if (k < wraplist.count && i == wraplist.breaks[k]) {
      p = 0;
      l += size;
      k++;
    }
  }
  glEnd();
}

// ---------------------------------------------------------------------------
// Newspaper.

void setnewspaperline(const char *piece, int line, int piecenumber) {
  if (!piece || line < 0 || line >= maxnewspaperlines) return;
  if (piecenumber != 0 && piecenumber != 1) return;
  char *dest = newspaperlines.lines[line];
  // Piece 0 fills bytes 0..63 and piece 1 is written from byte 63, over piece 0's last byte, and
  // cut at 124, so a line holds at most 124 characters.
  if (piecenumber == 0) {
    memcpy(dest, piece, 64);
  } else {
    memcpy(dest + 63, piece, 64);
    dest[124] = 0;
  }
  // Count covers the highest line set so far, and clearing uptodate marks the lines as changed.
  if (newspaperlines.count < line + 1) newspaperlines.count = line + 1;
  newspaperlines.uptodate = 0;
}

}  // namespace qv
