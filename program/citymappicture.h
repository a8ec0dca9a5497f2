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
  // Set by layoutcitymappicture, in the picture's units (the 1024 x 640 virtual screen):
  float anchor[2];  // the point the mark stands for
  float box[4];     // the mark's dark box (x0, y0, x1, y1), the mark written in its middle
};
constexpr int maxcitymaplabels = 128;

// The labels of the built city: every site, the bases of corporations 0..4 with their
// garage doors and headquarters, the stairwells (a stairs-floor piece on the ground, one
// label per building) and each site's lift. Returns the count.
int citymaplabels(citymaplabel *out, int max);

// Where the picture puts the map and its writing, in the picture's units.
constexpr int maxcitymapstreets = 512;
struct citymaplayout {
  float centre[2];  // the map point at the middle of the map's square
  float scale;      // picture units per map unit
  float map[4];     // the part of the map's square below the picture's title
  int streets;
  float streetboxes[maxcitymapstreets][4];  // each street name's box, as the map writes it
  int streetroads[maxcitymapstreets];       // the road each is the name of
  int placed;  // labels given a box clear of the others, the street names and the edge
};

// Lays the picture out: the view the info page shows around everything labelled and the
// streets, each street name's box, and each label's box: on its point (a base's at the top
// of its circle; a point on a street name moved to the nearest place off it) when that
// place is free, else the nearest place clear of the street names, of the labels laid out
// before it and of the map's edge (a line then joins the box to its point, clear of the
// street names where there is room). Fills each label's anchor and box; returns the
// layout's `placed`.
int layoutcitymappicture(citymaplabel *labels, int count, citymaplayout *layout);

// Draws the laid-out picture into the window (1024 x 640): the map from the game's
// city-map drawing, the title, the labels' lines, boxes and marks as the layout places
// them, and the legend at the right.
void drawcitymappicture(const citymaplabel *labels, int count, const citymaplayout &layout);

// Lays the picture out, draws it and writes it as a PNG. Needs the city built with its
// map texture, the programs and the fonts. Returns the number of labels placed clear of
// the others (every label when the picture is whole), -1 when the file could not be
// written.
int writecitymappicture(const char *path, citymaplabel *labels, int count);

}  // namespace qv
