// The README's picture of the demo city: drawn from a practice game's city as the program
// qvcitymap draws it, every site of the city's tables has its label (the shops by what
// they sell), every base its garage door and headquarters, every building of several
// floors its stairwell, the office its lift, and every mark lies on the map. The picture is
// kept as "citymap.png" in the test's working folder.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <set>
#include <string>

#include "gameplay/corporations.h"
#include "program/citymappicture.h"
#include "program/gameloop.h"
#include "tests/render/scenestart.h"
#include "tests/support/glsupport.h"
#include "tests/support/testsupport.h"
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
    char here[4096];
    ASSERT_NE(getcwd(here, sizeof here), nullptr);
    workdir = here;
    ASSERT_EQ("", qvtest::startscenerenderer(folder.path()));
    qvtest::loadgamefonts();
    ASSERT_TRUE(qvtest::startpracticegame());
  }
  void TearDown() override {
    endgame();
    localplayer = -1;
    EXPECT_EQ(0, chdir(workdir.c_str()));
  }
  std::string workdir;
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
