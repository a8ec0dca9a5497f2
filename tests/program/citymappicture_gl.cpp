// The README's picture of the demo city: drawn from a practice game's city as the program
// qvcitymap draws it, every site of the city's tables has its label (the shops by what
// they sell), every base its garage door and headquarters, every building of several
// floors its stairwell, the office its lift, and every mark lies on the map, whole, clear
// of the other marks and of the street names, with nothing drawn over it. The picture is
// kept as "citymap.png" in the test's working folder.
#include <epoxy/gl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "device/text.h"
#include "device/window.h"
#include "gameplay/corporations.h"
#include "hud/playerhud.h"
#include "program/citymappicture.h"
#include "program/gameloop.h"
#include "tests/render/scenestart.h"
#include "tests/support/glsupport.h"
#include "tests/support/screenlayout.h"
#include "tests/support/testsupport.h"
#include "world/city.h"
#include "world/buildingfile.h"
#include "world/buildings.h"
#include "world/citydesc.h"
#include "world/cityrecords.h"
#include "world/itemtypes.h"

using namespace qv;

namespace {

class citymappicture : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(workdir.empty());
    ASSERT_EQ("", qvtest::startscenerenderer(folder.path()));
    qvtest::loadgamefonts();
    ASSERT_TRUE(qvtest::startpracticegame());
  }
  void TearDown() override {
    endgame();
    localplayer = -1;
    EXPECT_EQ(0, chdir(workdir.c_str()));
  }
  // The working folder, taken before the scratch folder becomes the current one.
  static std::string currentfolder() {
    char here[4096];
    return getcwd(here, sizeof here) ? here : "";
  }
  std::string workdir = currentfolder();
  qvtest::scratchfolder folder;
};

const citymaplabel *labelkeyed(const citymaplabel *labels, int count, const std::string &key) {
  for (int i = 0; i < count; i++)
    if (key == labels[i].key) return &labels[i];
  return nullptr;
}

}  // namespace

TEST_F(citymappicture, EverySiteOfTheDemoCityIsLabelledOnTheMap) {
  static citymaplabel labels[maxcitymaplabels];
  const int count = citymaplabels(labels, maxcitymaplabels);
  ASSERT_GT(count, 0);
  ASSERT_LT(count, maxcitymaplabels) << "room for every label";
  const std::string picture = workdir + "/citymap.png";
  EXPECT_EQ(writecitymappicture(picture.c_str(), labels, count), count) << "every mark on the map";
  std::ifstream png(picture, std::ios::binary);
  char signature[8] = {};
  png.read(signature, 8);
  EXPECT_EQ(std::string(signature + 1, 3), "PNG");

  // Every site, named by its kind; a shop by what it sells.
  const struct {
    int kind;
    const char *word;
  } kinds[] = {{sitedealership, "Car dealership"}, {siteoffice, "Office"},     {siteconveniencestore, "Convenience store"},
               {sitebank, "Bank"},                 {sitehospital, "Hospital"}, {sitegunshop, "Gun shop"},
               {siteburgershop, "Burger shop"}};
  ASSERT_GT(numofsites, 0);
  std::set<int> kindsseen;
  for (int s = 0; s < numofsites; s++) {
    SCOPED_TRACE(s);
    const citymaplabel *l = labelkeyed(labels, count, "site" + std::to_string(s));
    ASSERT_NE(l, nullptr) << "site " << s << " has no label";
    const char *word = nullptr;
    for (const auto &k : kinds)
      if (k.kind == sites[s].kind) word = k.word;
    ASSERT_NE(word, nullptr) << "a site of kind " << sites[s].kind << " the legend has no name for";
    EXPECT_NE(strstr(l->text, word), nullptr) << l->text;
    kindsseen.insert(sites[s].kind);
    if (sites[s].kind == sitegunshop) {
      ASSERT_GT(sites[s].offercount, 0) << "stocked at the start";
      for (int k = 0; k < sites[s].offercount; k += 2)
        EXPECT_NE(strstr(l->text, itemtypes[sites[s].offers[k].type].name), nullptr) << l->text;
    }
    if (sites[s].kind == siteoffice) {
      EXPECT_NE(labelkeyed(labels, count, "lift" + std::to_string(s)), nullptr) << "its lift";
    }
  }
  EXPECT_EQ(kindsseen.size(), std::size(kinds)) << "the demo city has a site of every kind";

  // Each base, with its garage door and headquarters.
  for (int c = 0; c < 5; c++) {
    SCOPED_TRACE(teamnames[c]);
    for (const char *part : {"base", "garage", "hq"}) {
      const citymaplabel *l = labelkeyed(labels, count, part + std::to_string(c));
      ASSERT_NE(l, nullptr) << part;
      EXPECT_NE(strstr(l->text, teamnames[c]), nullptr) << l->text;
    }
  }

  // One stairwell for every building of several floors.
  int several = 0;
  for (int b = 0; b < numofcitybuildings; b++) {
    ASSERT_EQ(loadbuilding(citybuildings[b].name, 1), 1) << citybuildings[b].name;
    several += editedbuilding.floors > 1;
  }
  int stairwells = 0;
  for (int i = 0; i < count; i++) stairwells += strncmp(labels[i].key, "stairs", 6) == 0;
  EXPECT_GT(several, 0);
  EXPECT_EQ(stairwells, several);

  // The practice game's start and its helicopter.
  EXPECT_NE(labelkeyed(labels, count, "start"), nullptr);
  int helicopters = 0;
  for (int i = 0; i < count; i++) helicopters += strncmp(labels[i].key, "helicopter", 10) == 0;
  EXPECT_EQ(helicopters, 1);
}

namespace {

int overlaps(const float *a, const float *b) { return a[0] < b[2] && b[0] < a[2] && a[1] < b[3] && b[1] < a[3]; }

std::string boxtext(const float *b) {
  char text[96];
  snprintf(text, sizeof text, "(%.1f, %.1f)-(%.1f, %.1f)", b[0], b[1], b[2], b[3]);
  return text;
}

// The window's pixels (bottom row first) in a box of the virtual screen that differ between
// two pictures by more than a shade.
int differingpixels(const std::vector<unsigned char> &a, const std::vector<unsigned char> &b, const float *box) {
  const float sx = float(videowidth) / 1024, sy = float(videoheight) / 640;
  int count = 0;
  for (int y = int(std::floor(box[1] * sy)); y < int(std::ceil(box[3] * sy)); y++)
    for (int x = int(std::floor(box[0] * sx)); x < int(std::ceil(box[2] * sx)); x++) {
      if (x < 0 || y < 0 || x >= videowidth || y >= videoheight) continue;
      const size_t i = (size_t(videoheight - 1 - y) * size_t(videowidth) + size_t(x)) * 4;
      int d = 0;
      for (int k = 0; k < 3; k++) d = std::max(d, std::abs(int(a[i + k]) - int(b[i + k])));
      count += d > 8;
    }
  return count;
}

}  // namespace

// Where the picture puts each mark, read from the picture's layout and checked against
// what is drawn: the street names' boxes hold the names the map writes, each mark is
// written within its box, the box lies on the map below the title, it meets no other
// mark's box and no street name, and drawn with all the others the box shows what it
// shows drawn alone (no line, mark or name of another drawn over it).
TEST_F(citymappicture, EveryLabelIsWholeAndClearOfTheOtherLabelsAndTheStreetNames) {
  static citymaplabel labels[maxcitymaplabels];
  const int count = citymaplabels(labels, maxcitymaplabels);
  ASSERT_GT(count, 0);
  static citymaplayout layout;
  const int placed = layoutcitymappicture(labels, count, &layout);
  ASSERT_GT(layout.scale, 0);
  ASSERT_GT(layout.streets, 0);

  qvtest::recordtexts();
  drawcitymappicture(labels, count, layout);
  qvtest::stoprecordingtexts();
  glFinish();
  const std::vector<unsigned char> all = qvtest::readwindow();
  qvtest::savewindowpicture(workdir + "/citymap-labels.png");

  // The texts as drawn: the street names first, in the map's units (until the map's own
  // "Press C" line), then the title and the marks in the picture's units.
  std::vector<std::string> faults;
  const int recorded = std::min(textboxes.count, maxtextboxes);
  int t = 0, names = 0;
  for (; t < recorded && strcmp(textboxes.boxes[t].text, "Press C to toggle info") != 0; t++) {
    const textbox &r = textboxes.boxes[t];
    const float onpicture[4] = {256 + (r.x0 - layout.centre[0]) * layout.scale,
                                256 + (r.y0 - layout.centre[1]) * layout.scale,
                                256 + (r.x1 - layout.centre[0]) * layout.scale,
                                256 + (r.y1 - layout.centre[1]) * layout.scale};
    int held = 0;
    for (int k = 0; k < layout.streets; k++) {
      const float *b = layout.streetboxes[k];
      held |= strcmp(roads[layout.streetroads[k]].name, r.text) == 0 && onpicture[0] >= b[0] - 0.5f &&
              onpicture[1] >= b[1] - 0.5f && onpicture[2] <= b[2] + 0.5f && onpicture[3] <= b[3] + 0.5f;
    }
    if (!held) faults.push_back("the street name \"" + std::string(r.text) + "\" lies outside the layout's boxes");
    names++;
  }
  EXPECT_EQ(names, layout.streets) << "every street name the map writes has its box";
  int next = 0;  // the marks follow in the labels' order
  for (; t < recorded && next < count; t++)
    if (strcmp(textboxes.boxes[t].text, labels[next].mark) == 0) {
      const textbox &r = textboxes.boxes[t];
      const float *b = labels[next].box;
      if (r.x0 < b[0] || r.y0 < b[1] || r.x1 > b[2] || r.y1 > b[3])
        faults.push_back(std::string(labels[next].key) + "'s mark is written outside its box " + boxtext(b));
      next++;
    }
  EXPECT_EQ(next, count) << "every mark is written";

  const float square[4] = {0, 0, 512, 512};
  EXPECT_TRUE(layout.map[0] >= square[0] && layout.map[1] >= square[1] && layout.map[2] <= square[2] &&
              layout.map[3] <= square[3])
      << "the map's part lies in the square the city map draws";
  for (int i = 0; i < count; i++) {
    const citymaplabel &l = labels[i];
    const std::string name = std::string(l.key) + " (" + l.mark + ")";
    const float *b = l.box;
    if (b[0] < layout.map[0] || b[1] < layout.map[1] || b[2] > layout.map[2] || b[3] > layout.map[3])
      faults.push_back(name + " is cut by the map's edge or the title: " + boxtext(b));
    for (int k = i + 1; k < count; k++)
      if (overlaps(b, labels[k].box))
        faults.push_back(name + " and " + labels[k].key + " (" + labels[k].mark + ") lie on one another");
    for (int k = 0; k < layout.streets; k++)
      if (overlaps(b, layout.streetboxes[k]))
        faults.push_back(name + " covers the street name \"" + roads[layout.streetroads[k]].name + "\"");
    // Alone over the same map: what its box shows must not change.
    drawcitymappicture(&l, 1, layout);
    glFinish();
    const int changed = differingpixels(all, qvtest::readwindow(), b);
    if (changed > 0) faults.push_back(name + " has " + std::to_string(changed) + " pixels drawn over it");
  }
  EXPECT_EQ(placed, count) << "every label found its room";
  EXPECT_TRUE(faults.empty()) << faults.size() << " faults:" << qvtest::joinlines(faults);
}

// The rings of the bases and the marks' lines and dots leave every street name whole, as
// the picture's layout places them and as they are drawn: no segment of a ring the map
// draws and no dot of a mark moved off its point meets a street name's box as the map
// writes it (0 crossings); each ring is still drawn (most of its circle); and drawn
// without the rings (every base box moved off the map) and without the marks, no pixel of
// a street name's box changes. The picture is kept as "citymap-streets.png".
TEST_F(citymappicture, RingsAndLeaderDotsLeaveEveryStreetNameWhole) {
  static citymaplabel labels[maxcitymaplabels];
  const int count = citymaplabels(labels, maxcitymaplabels);
  ASSERT_GT(count, 0);
  static citymaplayout layout;
  layoutcitymappicture(labels, count, &layout);
  const float s = layout.scale;
  auto picture = [&](float x, float y, float *out) {
    out[0] = 256 + (x - layout.centre[0]) * s;
    out[1] = 256 + (y - layout.centre[1]) * s;
  };

  qvtest::recordtexts();
  drawcitymappicture(labels, count, layout);
  qvtest::stoprecordingtexts();
  glFinish();
  const std::vector<unsigned char> all = qvtest::readwindow();
  qvtest::savewindowpicture(workdir + "/citymap-streets.png");

  // The street names where the map wrote them, in the picture's units.
  struct name {
    std::string text;
    float box[4];
  };
  std::vector<name> streets;
  for (int t = 0; t < std::min(textboxes.count, maxtextboxes); t++) {
    const textbox &r = textboxes.boxes[t];
    if (strcmp(r.text, "Press C to toggle info") == 0) break;
    name n{r.text, {}};
    picture(r.x0, r.y0, n.box);
    picture(r.x1, r.y1, n.box + 2);
    streets.push_back(n);
  }
  ASSERT_GT(streets.size(), 8u);

  std::vector<std::string> faults;
  int ringcrossings = 0, dotcrossings = 0;
  citymapmembers();
  static citymapnamerecord names;
  citymapnames(names);
  for (int c = 0; c < 5; c++) {
    float middle[2];
    citymapbasepoint(c, middle);
    for (float radius : {citymapouterring, citymapinnerring}) {
      if (radius == citymapinnerring && corporations[c].membercount == 0) continue;
      float ring[64][4];
      const int segments = citymapring(middle, radius, names, ring);
      EXPECT_GE(segments, 48) << "base " << c + 1 << "'s ring of radius " << radius << " is mostly drawn";
      for (int k = 0; k < segments; k++) {
        float a[2], b[2];
        picture(ring[k][0], ring[k][1], a);
        picture(ring[k][2], ring[k][3], b);
        for (const name &n : streets)
          if (segmentmeetsbox(a, b, n.box, 0)) {
            ringcrossings++;
            faults.push_back("base " + std::to_string(c + 1) + "'s ring crosses \"" + n.text + "\"");
          }
      }
    }
  }
  for (int i = 0; i < count; i++) {
    const citymaplabel &l = labels[i];
    const float *a = l.anchor, *b = l.box;
    const int moved = a[0] < b[0] || a[0] > b[2] || a[1] < b[1] || a[1] > b[3];
    if (!moved) continue;  // no line and no dot
    const float dot[4] = {a[0] - 1.5f, a[1] - 1.5f, a[0] + 1.5f, a[1] + 1.5f};
    for (const name &n : streets)
      if (overlaps(dot, n.box)) {
        dotcrossings++;
        faults.push_back(std::string(l.key) + " (" + l.mark + ")'s dot lies on \"" + n.text + "\"");
      }
  }
  EXPECT_EQ(ringcrossings, 0) << "ring segments over street names";
  EXPECT_EQ(dotcrossings, 0) << "dots over street names";

  // Without the rings and the marks, every name's box shows what it shows with them.
  corporation kept[5];
  for (int c = 0; c < 5; c++) {
    kept[c] = corporations[c];
    for (int k : {0, 2}) corporations[c].baseboxmin[k] = corporations[c].baseboxmax[k] = -100000;
  }
  drawcitymappicture(labels, 0, layout);
  glFinish();
  for (int c = 0; c < 5; c++) corporations[c] = kept[c];
  const std::vector<unsigned char> bare = qvtest::readwindow();
  int drawnover = 0;
  for (const name &n : streets) {
    const int changed = differingpixels(all, bare, n.box);
    drawnover += changed;
    if (changed > 0) faults.push_back("\"" + n.text + "\" has " + std::to_string(changed) + " pixels drawn over it");
  }
  EXPECT_EQ(drawnover, 0) << "pixels of street names under a ring, a line, a dot or a mark";
  const float square[4] = {0, 20, 512, 512};
  EXPECT_GT(differingpixels(all, bare, square), 1000) << "the rings and marks are drawn";
  EXPECT_TRUE(faults.empty()) << faults.size() << " faults:" << qvtest::joinlines(faults);
}
