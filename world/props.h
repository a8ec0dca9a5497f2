// Props (free-standing collision-model instances) and the piece part lists.
#pragma once
#include <cstddef>
#include <cstdint>

namespace qv {

constexpr int maxprops = 1024;
struct prop {
  int32_t active;   // 0 free, 1 in use
  int32_t model;    // collision model number
  float position[3];
  float velocity[3];
  float rotation[9];  // three rows
  int32_t site;      // the site that owns it
  int32_t target;   // level it is sent to (the hands code writes it)
  int32_t levels;   // how many levels it can be sent to
  float state;      // a value in [-1, 1] for the world-state and render code
};
extern prop props[maxprops];

// What a prop needs of a site; the site record carries one. initsiteprop fills it when the
// site is made: no prop yet, the prop's cell and its level count.
struct sitepropfields {
  float boxmin[3], boxmax[3];
  int32_t prop;  // -1 none
  int32_t propcell[3];
  int32_t levels;
};
void initsiteprop(sitepropfields *f, const float *boxmin, const float *boxmax, int cellx, int celly,
                 int cellz, int levels);

int findfreeprop();
int createprop(int model, const float *position, float angle);
// The prop of the last site whose box holds the point (made on first use), or -1. The sites
// are count records stride bytes apart, first pointing at the first site's fields.
int getsiteprop(const float *point, sitepropfields *first, size_t stride, int count);
// A site's prop is its lift car (collision model 2), made at the prop cell's floor; each
// tick it goes toward the floor its target names (clamped to its levels), liftcarspeed
// units a tick, and its velocity says how far it went. The sites as for getsiteprop.
constexpr int liftcarmodel = 2;
constexpr float liftcarspeed = 1.0f / 30;
void moveliftcars(const sitepropfields *first, size_t stride, int count);
// Frees every prop.
void clearprops();

constexpr int maxpiecepartlists = 16;
constexpr int maxpieceparts = 17;
struct piecepart {
  int32_t itemtype;
  float offset[3];    // world units from the cell's floor centre
  float rotation[9];
};
struct piecepartlist {
  int32_t count;
  piecepart parts[maxpieceparts];
};
extern piecepartlist piecepartlists[maxpiecepartlists];  // entry 0 is empty
extern int numofpiecepartlists;
void initpiecepartlists();

}  // namespace qv
