// The game's own pictures: the three bitmap fonts, the mouse cursor, the microphone and
// web-link icons, the seven banknotes and the billboard material. Fonts are rasterised
// from the DejaVu fonts with stb_truetype into the 16 x 16 cell layout that loadfont reads.
#pragma once

namespace qv {

// The DejaVu folder the fonts are read from.
extern const char *dejavufolder;

// One generated picture: its path below the start folder and its size in pixels.
struct picturefile {
  const char *path;
  int width, height;
};
constexpr int numpicturefiles = 15;
extern const picturefile picturefiles[numpicturefiles];

// Writes every picture into <startfolder>/texture/, <startfolder>/data/texture/ and
// <startfolder>/test/, creating the folders as needed; each file replaces the old one
// only when it was written whole. Returns 1 when every picture was written, 0 when any
// failed (the others are still written).
int writepictures(const char *startfolder);

// Writes RGBA pixels (top row first) as a PNG file, replacing the old file only when it
// was written whole. 1 on success.
int writepng(const char *path, int width, int height, const unsigned char *rgba);

// The font pictures' cell layout: 16 x 16 cells of picture width / 16 pixels; a
// glyph's ink starts at column 2 of its cell and lies in the top glyphsize - 1 rows.
struct fontpicture {
  const char *path;
  const char *ttf;   // file name in dejavufolder
  int side;          // picture width and height
  int glyphsize;     // the size loadfont is given for it
  int dotmatrix;     // 1: glyphs drawn as a grid of dots
};
constexpr int numfontpictures = 3;
extern const fontpicture fontpictures[numfontpictures];

}  // namespace qv
