// The game's own pictures, drawn here pixel by pixel and written as PNG files.
#include "tools/pictures.h"

#include <sys/stat.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

#include "frame/files.h"

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-function"
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#pragma GCC diagnostic ignored "-Wsign-compare"
#pragma GCC diagnostic ignored "-Wimplicit-fallthrough"
#define STB_IMAGE_WRITE_STATIC
#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb_image_write.h>
#define STBTT_STATIC
#define STB_TRUETYPE_IMPLEMENTATION
#include <stb_truetype.h>
#pragma GCC diagnostic pop

namespace qv {

const char *dejavufolder = "/usr/share/fonts/truetype/dejavu";

const picturefile picturefiles[numpicturefiles] = {
    {"texture/font01.png", 512, 512},
    {"texture/dotmatrixfont.png", 1024, 1024},
    {"texture/times.png", 1024, 1024},
    {"texture/mouse01.png", 64, 64},
    {"texture/mic.png", 64, 64},
    {"texture/twitter01.png", 128, 128},
    {"texture/cash_dollar.png", 256, 128},
    {"texture/cash_five.png", 256, 128},
    {"texture/cash_ten.png", 256, 128},
    {"texture/cash_twenty.png", 256, 128},
    {"texture/cash_fifty.png", 256, 128},
    {"texture/cash_hundred.png", 256, 128},
    {"texture/cash_thousand.png", 256, 128},
    {"data/texture/billboard01.png", 256, 256},
    {"test/m16.png", 256, 256},
};

const fontpicture fontpictures[numfontpictures] = {
    {"texture/font01.png", "DejaVuSansCondensed.ttf", 512, 30, 0},
    {"texture/dotmatrixfont.png", "DejaVuSansMono-Bold.ttf", 1024, 60, 1},
    {"texture/times.png", "DejaVuSerifCondensed.ttf", 1024, 60, 0},
};

namespace {

// An RGBA picture, top row first as in the file.
struct picture {
  int width = 0, height = 0;
  std::vector<unsigned char> pixels;
  picture(int w, int h) : width(w), height(h), pixels(size_t(w) * h * 4, 0) {}
  unsigned char *at(int x, int y) { return &pixels[(size_t(y) * width + x) * 4]; }
  void set(int x, int y, int r, int g, int b, int a) {
    if (x < 0 || y < 0 || x >= width || y >= height) return;
    unsigned char *p = at(x, y);
    p[0] = (unsigned char)r;
    p[1] = (unsigned char)g;
    p[2] = (unsigned char)b;
    p[3] = (unsigned char)a;
  }
  // Paints colour with coverage alpha (0..1) over what is there.
  void blend(int x, int y, int r, int g, int b, float alpha) {
    if (x < 0 || y < 0 || x >= width || y >= height || alpha <= 0) return;
    if (alpha > 1) alpha = 1;
    unsigned char *p = at(x, y);
    float da = p[3] / 255.0f;
    float oa = alpha + da * (1 - alpha);
    if (oa <= 0) return;
    const int src[3] = {r, g, b};
    for (int c = 0; c < 3; c++)
      p[c] = (unsigned char)std::lround((src[c] * alpha + p[c] * da * (1 - alpha)) / oa);
    p[3] = (unsigned char)std::lround(oa * 255);
  }
  void fill(int r, int g, int b, int a) {
    for (int y = 0; y < height; y++)
      for (int x = 0; x < width; x++) set(x, y, r, g, b, a);
  }
};

struct truetype {
  std::vector<unsigned char> data;
  stbtt_fontinfo info;
  int ok = 0;
};

int loadtruetype(truetype *font, const char *name) {
  char path[512];
  int n = snprintf(path, sizeof path, "%s/%s", dejavufolder, name);
  if (n < 0 || size_t(n) >= sizeof path) return 0;
  FILE *f = fopen(path, "rb");
  if (!f) {
    fprintf(stderr, "pictures: cannot open %s\n", path);
    return 0;
  }
  unsigned char buffer[65536];
  size_t got;
  while ((got = fread(buffer, 1, sizeof buffer, f)) > 0) font->data.insert(font->data.end(), buffer, buffer + got);
  fclose(f);
  if (font->data.empty() || !stbtt_InitFont(&font->info, font->data.data(), stbtt_GetFontOffsetForIndex(font->data.data(), 0))) {
    fprintf(stderr, "pictures: %s is not a font\n", path);
    return 0;
  }
  font->ok = 1;
  return 1;
}

// A glyph's coverage bitmap at the given scales.
struct glyphbitmap {
  int width = 0, height = 0, x0 = 0, y0 = 0;
  std::vector<unsigned char> coverage;
};

void renderglyph(truetype *font, int codepoint, float sx, float sy, glyphbitmap *out) {
  int x0, y0, x1, y1;
  stbtt_GetCodepointBitmapBox(&font->info, codepoint, sx, sy, &x0, &y0, &x1, &y1);
  out->width = x1 > x0 ? x1 - x0 : 0;
  out->height = y1 > y0 ? y1 - y0 : 0;
  out->x0 = x0;
  out->y0 = y0;
  out->coverage.assign(size_t(out->width) * out->height + 1, 0);
  if (out->width > 0 && out->height > 0)
    stbtt_MakeCodepointBitmap(&font->info, out->coverage.data(), out->width, out->height, out->width, sx, sy, codepoint);
}

// Turns a glyph into a grid of round dots, pitch pixels apart, the look of a
// dot-matrix display.
void dotify(glyphbitmap *glyph, int pitch) {
  std::vector<unsigned char> dots(glyph->coverage.size(), 0);
  for (int by = 0; by < glyph->height; by += pitch)
    for (int bx = 0; bx < glyph->width; bx += pitch) {
      int sum = 0, count = 0;
      for (int y = by; y < by + pitch && y < glyph->height; y++)
        for (int x = bx; x < bx + pitch && x < glyph->width; x++) {
          sum += glyph->coverage[size_t(y) * glyph->width + x];
          count++;
        }
      if (count == 0 || sum < count * 255 * 45 / 100) continue;
      for (int y = 0; y < pitch - 1; y++)
        for (int x = 0; x < pitch - 1; x++) {
          int px = bx + x, py = by + y;
          if (px >= glyph->width || py >= glyph->height) continue;
          int corner = (x == 0 || x == pitch - 2) && (y == 0 || y == pitch - 2);
          dots[size_t(py) * glyph->width + px] = corner ? 120 : 255;
        }
    }
  glyph->coverage.swap(dots);
}

// One font picture. Each cell holds its glyph in white with the coverage as alpha, ink
// from column 2 and in rows 0 .. glyphsize - 2. loadfont measures a glyph by scanning
// columns for alpha, so a faint row (alpha 1) below the glyph, in a row the quad never
// samples, joins its strokes and carries the scan to the glyph's advance width.
//
// loadfont gives every digit the fixed advance 0.35 c. The face fills the sampled rows in
// height, and where its digits would be wider than that advance the whole face, letters
// and digits alike, is drawn narrower by one factor, so that its own digits nearly fill
// their place: digits and letters come out in one face and one size, and a digit sits in
// its place as the font spaces it.
int drawfontpicture(const fontpicture &layout, picture *pic) {
  truetype font;
  if (!loadtruetype(&font, layout.ttf)) return 0;
  const int c = layout.side / 16;
  const int size = layout.glyphsize;
  const int scanstart = size > 32 ? 4 : 2;
  const int rows = size - 1;  // rows 0 .. size - 2 are sampled
  const float digitslot = 0.35f * float(c);
  int ascent, descent, linegap;
  stbtt_GetFontVMetrics(&font.info, &ascent, &descent, &linegap);
  int digitadvance = 0;
  for (int d = '0'; d <= '9'; d++) {
    int advance, lsb;
    stbtt_GetCodepointHMetrics(&font.info, d, &advance, &lsb);
    if (advance > digitadvance) digitadvance = advance;
  }
  const float scale = stbtt_ScaleForPixelHeight(&font.info, float(rows - 1));
  const int pitch = layout.dotmatrix ? 4 : 1;
  // Across: the digits' own advance fills 15/16 of their place, a little air for serifs,
  // less a dot's pitch where the glyphs are drawn as dots.
  const float digitfill = digitslot * 15 / 16 - float(pitch - 1);
  float across = scale;
  if (digitadvance > 0 && digitadvance * scale > digitfill) across = digitfill / float(digitadvance);
  int baseline = int(std::ceil(ascent * scale));
  const int bridgerow = size;  // below the sampled rows, above the cell's end

  for (int n = 1; n < 256; n++) {
    int cellx = (n % 16) * c, celly = (n / 16) * c;
    int advancepixels = 0;  // the advance the scan is to find
    if (n == 127) {
      // A solid block: the shadow of masked text samples it.
      for (int y = 0; y < rows; y++)
        for (int x = 2; x < c / 2; x++) pic->set(cellx + x, celly + y, 255, 255, 255, 255);
      advancepixels = c / 2;
    } else {
      if ((n < 32) || (n >= 128 && n < 160)) continue;  // control codes stay empty
      if (!stbtt_FindGlyphIndex(&font.info, n)) continue;
      int advance, lsb;
      stbtt_GetCodepointHMetrics(&font.info, n, &advance, &lsb);
      int isdigit = n >= '0' && n <= '9';
      // A glyph wider than its place is narrowed to fit; a digit keeps a clear pixel on
      // either side (only the widest digits of a face, such as a 4, lose a little width),
      // so that digits side by side stay apart.
      int maxwidth = isdigit ? int(digitslot) - 2 : c - 6;
      float sx = across;
      glyphbitmap glyph;
      renderglyph(&font, n, sx, scale, &glyph);
      if (glyph.width > maxwidth) {
        sx = across * float(maxwidth) / float(glyph.width + 1);
        renderglyph(&font, n, sx, scale, &glyph);
      }
      if (pitch > 1) dotify(&glyph, pitch);
      // A digit stands in the middle of its fixed place (the quad starts at column 1).
      int left = isdigit ? 1 + int(std::lround((digitslot - float(glyph.width)) / 2)) : 2;
      if (left < 1) left = 1;
      for (int y = 0; y < glyph.height; y++) {
        int row = baseline + glyph.y0 + y;
        if (row < 0 || row >= rows) continue;
        for (int x = 0; x < glyph.width && left + x < c - 3; x++) {
          unsigned char a = glyph.coverage[size_t(y) * glyph.width + x];
          if (a) pic->set(cellx + left + x, celly + row, 255, 255, 255, a);
        }
      }
      float rightbearing = advance * sx - float(glyph.x0 + glyph.width);
      if (glyph.width > 0) {
        int rb = int(std::lround(rightbearing));
        advancepixels = 1 + glyph.width + (rb < 1 ? 1 : rb);
      } else {
        advancepixels = int(std::lround(advance * sx));
      }
    }
    if (advancepixels < 3) advancepixels = 3;
    if (advancepixels > c - 3) advancepixels = c - 3;
    // The scan from column scanstart ends with advance = last bridged column -
    // scanstart + 3.
    int last = advancepixels - 3 + scanstart;
    for (int x = 2; x <= last && x < c - 1; x++) {
      unsigned char *p = pic->at(cellx + x, celly + bridgerow);
      if (p[3] == 0) pic->set(cellx + x, celly + bridgerow, 255, 255, 255, 1);
    }
  }
  return 1;
}

// Writes a line of text with its left end (or centre) at x and its baseline at y.
void stamptext(picture *pic, truetype *font, const char *text, float x, float y, float pixelheight, int r, int g,
               int b, int centred) {
  float scale = stbtt_ScaleForPixelHeight(&font->info, pixelheight);
  float width = 0;
  for (const char *t = text; *t; t++) {
    int advance, lsb;
    stbtt_GetCodepointHMetrics(&font->info, (unsigned char)*t, &advance, &lsb);
    width += advance * scale;
  }
  float pen = centred ? x - width / 2 : x;
  for (const char *t = text; *t; t++) {
    int cp = (unsigned char)*t;
    glyphbitmap glyph;
    renderglyph(font, cp, scale, scale, &glyph);
    int gx = int(std::lround(pen)) + glyph.x0, gy = int(std::lround(y)) + glyph.y0;
    for (int j = 0; j < glyph.height; j++)
      for (int i = 0; i < glyph.width; i++)
        pic->blend(gx + i, gy + j, r, g, b, glyph.coverage[size_t(j) * glyph.width + i] / 255.0f);
    int advance, lsb;
    stbtt_GetCodepointHMetrics(&font->info, cp, &advance, &lsb);
    pen += advance * scale;
  }
}

// Shapes by distance, sampled 4 x 4 times per pixel.
float segmentdistance(float px, float py, float ax, float ay, float bx, float by) {
  float dx = bx - ax, dy = by - ay;
  float l = dx * dx + dy * dy;
  float t = l > 0 ? ((px - ax) * dx + (py - ay) * dy) / l : 0;
  if (t < 0) t = 0;
  if (t > 1) t = 1;
  float ex = ax + t * dx - px, ey = ay + t * dy - py;
  return std::sqrt(ex * ex + ey * ey);
}

int insidepolygon(const float *points, int count, float x, float y) {
  int inside = 0;
  for (int i = 0, j = count - 1; i < count; j = i++) {
    float xi = points[2 * i], yi = points[2 * i + 1], xj = points[2 * j], yj = points[2 * j + 1];
    if ((yi > y) != (yj > y) && x < (xj - xi) * (y - yi) / (yj - yi) + xi) inside = !inside;
  }
  return inside;
}

float polygondistance(const float *points, int count, float x, float y) {
  float best = 1e9f;
  for (int i = 0, j = count - 1; i < count; j = i++) {
    float d = segmentdistance(x, y, points[2 * j], points[2 * j + 1], points[2 * i], points[2 * i + 1]);
    if (d < best) best = d;
  }
  return best;
}

// The arrow cursor, its tip at the picture's centre: drawcursor centres the picture on
// the mouse position.
void drawcursorpicture(picture *pic) {
  static const float arrow[] = {0, 0, 0, 17, 4, 13, 7, 20, 9.5f, 19, 6.5f, 12, 12, 12};
  const int count = 7;
  float points[14];
  for (int i = 0; i < count; i++) {
    points[2 * i] = 32 + arrow[2 * i] * 1.45f;
    points[2 * i + 1] = 32 + arrow[2 * i + 1] * 1.45f;
  }
  for (int y = 0; y < pic->height; y++)
    for (int x = 0; x < pic->width; x++) {
      float white = 0, black = 0;
      for (int sy = 0; sy < 4; sy++)
        for (int sx = 0; sx < 4; sx++) {
          float fx = x + (sx + 0.5f) / 4, fy = y + (sy + 0.5f) / 4;
          int in = insidepolygon(points, count, fx, fy);
          float d = polygondistance(points, count, fx, fy);
          if (in && d > 1.6f)
            white += 1;
          else if (in || d < 1.0f)
            black += 1;
        }
      float a = (white + black) / 16;
      if (a <= 0) continue;
      int v = int(std::lround(255 * white / (white + black)));
      pic->set(x, y, v, v, v, int(std::lround(a * 255)));
    }
}

// The model test screen's grid: 16 x 16 squares in two greys, red rising to the right and
// green downwards, so that a face's texture coordinates can be read off the model.
static void drawtestgrid(picture *pic) {
  for (int y = 0; y < pic->height; y++)
    for (int x = 0; x < pic->width; x++) {
      int cell = ((x * 16 / pic->width) + (y * 16 / pic->height)) & 1;
      int line = x % (pic->width / 16) == 0 || y % (pic->height / 16) == 0;
      int grey = line ? 32 : cell ? 160 : 96;
      int red = grey + (255 - grey) * x / pic->width / 2;
      int green = grey + (255 - grey) * y / pic->height / 2;
      pic->set(x, y, red, green, grey, 255);
    }
}

// A microphone in white: head, holder, stem and foot.
void drawmicpicture(picture *pic) {
  for (int y = 0; y < pic->height; y++)
    for (int x = 0; x < pic->width; x++) {
      float cover = 0;
      for (int sy = 0; sy < 4; sy++)
        for (int sx = 0; sx < 4; sx++) {
          float fx = x + (sx + 0.5f) / 4, fy = y + (sy + 0.5f) / 4;
          int in = segmentdistance(fx, fy, 32, 14, 32, 28) < 9;
          float ring = std::sqrt((fx - 32) * (fx - 32) + (fy - 28) * (fy - 28));
          if (fy > 28 && ring > 13 && ring < 16.5f) in = 1;
          if (fx > 30 && fx < 34 && fy > 43 && fy < 54) in = 1;
          if (fx > 21 && fx < 43 && fy > 52 && fy < 57) in = 1;
          cover += in;
        }
      if (cover > 0) pic->set(x, y, 255, 255, 255, int(std::lround(cover * 255 / 16)));
    }
}

// The web-link button: a blue rounded square with two white chain links.
void drawlinkpicture(picture *pic) {
  for (int y = 0; y < pic->height; y++)
    for (int x = 0; x < pic->width; x++) {
      float square = 0, link = 0;
      for (int sy = 0; sy < 4; sy++)
        for (int sx = 0; sx < 4; sx++) {
          float fx = x + (sx + 0.5f) / 4, fy = y + (sy + 0.5f) / 4;
          float qx = std::fabs(fx - 64) - 44, qy = std::fabs(fy - 64) - 44;
          float ox = qx > 0 ? qx : 0, oy = qy > 0 ? qy : 0;
          if (std::sqrt(ox * ox + oy * oy) < 16) square += 1;
          float d1 = segmentdistance(fx, fy, 38, 90, 58, 70);
          float d2 = segmentdistance(fx, fy, 70, 58, 90, 38);
          if (std::fabs(d1 - 14) < 4.5f || std::fabs(d2 - 14) < 4.5f) link += 1;
        }
      if (square == 0) continue;
      pic->set(x, y, 29, 120, 200, int(std::lround(square * 255 / 16)));
      pic->blend(x, y, 255, 255, 255, link / 16);
    }
}

// A banknote: pale paper, a green frame, the value large in the middle and small in
// the corners.
void drawbanknote(picture *pic, truetype *font, const char *value, int tint) {
  int pr = 206 - tint, pg = 224, pb = 196 - tint / 2;
  for (int y = 0; y < pic->height; y++)
    for (int x = 0; x < pic->width; x++) {
      int border = x < 6 || y < 6 || x >= pic->width - 6 || y >= pic->height - 6;
      int inner = x == 10 || y == 10 || x == pic->width - 11 || y == pic->height - 11;
      float wave = 6 * std::sin(x * 0.2f) * std::cos(y * 0.15f);
      if (border)
        pic->set(x, y, 40, 96, 52, 255);
      else if (inner)
        pic->set(x, y, 64, 120, 72, 255);
      else
        pic->set(x, y, pr + int(wave), pg + int(wave), pb + int(wave), 255);
    }
  // The portrait oval.
  for (int y = 20; y < 108; y++)
    for (int x = 88; x < 168; x++) {
      float dx = (x + 0.5f - 128) / 38, dy = (y + 0.5f - 64) / 42;
      float d = std::sqrt(dx * dx + dy * dy);
      if (d < 1) pic->blend(x, y, 150, 190, 150, d > 0.92f ? 1.0f : 0.6f);
    }
  if (font && font->ok) {
    stamptext(pic, font, value, 128, 80, 44, 24, 72, 32, 1);
    stamptext(pic, font, value, 18, 34, 20, 24, 72, 32, 0);
    stamptext(pic, font, value, pic->width - 18.0f, pic->height - 18.0f, 20, 24, 72, 32, 1);
  }
}

void drawbillboard(picture *pic) {
  pic->fill(250, 250, 246, 255);
  for (int y = 0; y < pic->height; y++)
    for (int x = 0; x < pic->width; x++)
      if (x < 4 || y < 4 || x >= pic->width - 4 || y >= pic->height - 4) pic->set(x, y, 96, 96, 96, 255);
}

void writetofile(void *context, void *data, int size) {
  FILE *f = static_cast<FILE *>(context);
  if (size > 0) fwrite(data, 1, size_t(size), f);
}

int savepng(const char *startfolder, const char *path, picture *pic) {
  char full[1024];
  int n = snprintf(full, sizeof full, "%s/%s", startfolder, path);
  if (n < 0 || size_t(n) >= sizeof full) return 0;
  return writepng(full, pic->width, pic->height, pic->pixels.data());
}

}  // namespace

int writepng(const char *full, int width, int height, const unsigned char *rgba) {
  if (!full || !rgba || width <= 0 || height <= 0) return 0;
  atomicfile file;
  FILE *f = beginatomicwrite(&file, full, 0644);
  if (!f) {
    fprintf(stderr, "pictures: cannot write %s\n", full);
    return 0;
  }
  if (!stbi_write_png_to_func(writetofile, f, width, height, 4, rgba, width * 4) ||
      ferror(f)) {
    cancelatomicwrite(&file);
    fprintf(stderr, "pictures: cannot write %s\n", full);
    return 0;
  }
  if (!endatomicwrite(&file)) {
    fprintf(stderr, "pictures: cannot write %s\n", full);
    return 0;
  }
  return 1;
}

namespace {

int makefolder(const char *startfolder, const char *sub) {
  char full[1024];
  int n = snprintf(full, sizeof full, "%s/%s", startfolder, sub);
  if (n < 0 || size_t(n) >= sizeof full) return 0;
  if (mkdir(full, 0755) != 0 && errno != EEXIST) return 0;
  return 1;
}

}  // namespace

int writepictures(const char *startfolder) {
  if (!startfolder || !*startfolder) return 0;
  int ok = makefolder(startfolder, "texture") & makefolder(startfolder, "data") &
           makefolder(startfolder, "data/texture") & makefolder(startfolder, "test");
  for (const fontpicture &layout : fontpictures) {
    picture pic(layout.side, layout.side);
    if (!drawfontpicture(layout, &pic) || !savepng(startfolder, layout.path, &pic)) ok = 0;
  }
  {
    picture pic(64, 64);
    drawcursorpicture(&pic);
    ok &= savepng(startfolder, "texture/mouse01.png", &pic);
  }
  {
    picture pic(64, 64);
    drawmicpicture(&pic);
    ok &= savepng(startfolder, "texture/mic.png", &pic);
  }
  {
    picture pic(128, 128);
    drawlinkpicture(&pic);
    ok &= savepng(startfolder, "texture/twitter01.png", &pic);
  }
  {
    static const char *const notes[7][2] = {
        {"texture/cash_dollar.png", "1"},   {"texture/cash_five.png", "5"},      {"texture/cash_ten.png", "10"},
        {"texture/cash_twenty.png", "20"},  {"texture/cash_fifty.png", "50"},    {"texture/cash_hundred.png", "100"},
        {"texture/cash_thousand.png", "1000"},
    };
    truetype font;
    if (!loadtruetype(&font, "DejaVuSans-Bold.ttf")) ok = 0;
    for (int i = 0; i < 7; i++) {
      picture pic(256, 128);
      drawbanknote(&pic, &font, notes[i][1], i * 6);
      ok &= savepng(startfolder, notes[i][0], &pic);
    }
  }
  {
    picture pic(256, 256);
    drawbillboard(&pic);
    ok &= savepng(startfolder, "data/texture/billboard01.png", &pic);
  }
  {
    picture pic(256, 256);
    drawtestgrid(&pic);
    ok &= savepng(startfolder, "test/m16.png", &pic);
  }
  return ok ? 1 : 0;
}

}  // namespace qv
