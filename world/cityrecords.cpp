// The game records that the city build fills.
#include "world/cityrecords.h"

#include <cstring>

namespace qv {

site sites[maxsites];
int numofsites = 0;
corporation corporations[maxcorporations];
factorypointlist factorypoints;
billboardrecord billboard;

int createsite() {
  // A negative count is refused as well as a full table.
  if (numofsites < 0 || numofsites >= maxsites) return -1;
  int n = numofsites++;
  site &l = sites[n];
  memset(&l, 0, sizeof l);
  // The zeroed record gets -1 in its roads and prop, since 0 would name the first road or prop.
  l.roads[0] = l.roads[1] = -1;
  l.propfields.prop = -1;
  return n;
}

int addvehicleslot(int corp, const float *position, const float *rows) {
  if (corp < 0 || corp >= maxcorporations) return -1;
  corporation &c = corporations[corp];
  if (c.numofvehicleslots < 0 || c.numofvehicleslots >= maxvehicleslots) return -1;
  int n = c.numofvehicleslots++;
  vehicleslot &s = c.vehicleslots[n];
  // position copies 3 floats and rows 9 floats from the caller's arrays.
  s.used = 0;
  memcpy(s.position, position, sizeof s.position);
  memcpy(s.rows, rows, sizeof s.rows);
  return n;
}

}  // namespace qv
