// The README's picture of the city: the info page's city map, drawn by the game's own
// city-map drawing over the whole city, with a label for every site of the city's tables
// (the shops by what they sell, the bank, hospital and office with its lift, each base
// with its garage door and headquarters, the stairwells) and a legend beside it.
#pragma once

namespace qv {

struct citymaplabel {
  char key[24];     // what it labels: "site3", "base1", "garage1", "hq1", "stairs2", "lift5"
  char mark[8];     // the mark on the map: "1", "B1", "G1", "H1", "S", "L"
  char text[160];   // the legend's line
  float point[2];   // map point
};
constexpr int maxcitymaplabels = 128;

// The labels of the built city: every site, the bases of corporations 0..4 with their
// garage doors and headquarters, the stairwells (a stairs-floor piece on the ground, one
// label per building) and each site's lift. Returns the count.
int citymaplabels(citymaplabel *out, int max);

// Draws the picture into the window (1024 x 640): the map of the whole city from the
// game's city-map drawing, the labels' marks on it and the legend at the right, and writes
// it as a PNG. Needs the city built with its map texture, the programs and the fonts.
// Returns the number of labels whose mark lies on the map, -1 when the file could not be
// written.
int writecitymappicture(const char *path, const citymaplabel *labels, int count);

}  // namespace qv
