// A demo building as the city placed it, for the tests that walk or drive the demo city:
// its corner cell and turns from the city description, its sizes from its building file
// (read from the current folder, the start folder the city was written to).
#pragma once
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "world/buildingfile.h"
#include "world/buildings.h"
#include "world/citydesc.h"

namespace qvtest {

struct placed {
  std::string name;
  int x = 0, z = 0, turns = 0, sizex = 0, sizez = 0, floors = 0;
};

inline placed findbuilding(const char *name) {
  placed b;
  b.name = name;
  for (int i = 0; i < qv::numofcitybuildings; i++) {
    if (strcmp(qv::citybuildings[i].name, name) != 0) continue;
    b.x = qv::citybuildings[i].x;
    b.z = qv::citybuildings[i].z;
    b.turns = qv::citybuildings[i].turns & 3;
    EXPECT_EQ(qv::loadbuilding(name, 1), 1) << name;
    b.sizex = qv::editedbuilding.sizex;
    b.sizez = qv::editedbuilding.sizez;
    b.floors = qv::editedbuilding.floors;
    return b;
  }
  ADD_FAILURE() << name << " is not in the city";
  return b;
}

}  // namespace qvtest
