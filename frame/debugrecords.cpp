// The developer's records: watches, debug lines and points, the hot-key flags.
#include "frame/debugrecords.h"

#include <cstring>

namespace qv {

watchrecord watches[maxwatches];
int numwatches = 0;
debugline debuglines[maxdebuglines];
debugpoint debugpoints[maxdebugpoints];
int numofdebuglines = 0;
int numofdebugpoints = 0;
int debugpage = 0, debugdraw = 0, renderdebug = 0, debugtoggle1 = 0, debugtoggle2 = 0,
    debugtoggle3 = 0, cheat = 0;
int debugints[numdebugints];
debugnetcounters netcounters;

// ---------------------------------------------------------------------------
// Recording.

static watchrecord *findwatch(const char *name) {
  if (!name) return nullptr;
  for (int i = 0; i < numwatches; i++)
    if (strncmp(watches[i].name, name, watchnamesize) == 0) return &watches[i];
  if (numwatches >= maxwatches) return nullptr;
  watchrecord &w = watches[numwatches++];
  memset(&w, 0, sizeof w);
  strncpy(w.name, name, watchnamesize - 1);
  return &w;
}

void debugvalue(const char *name, int value) {
  if (!debugswitch) return;
  watchrecord *w = findwatch(name);
  if (!w) return;
  w->kind = 0;
  w->value = value;
}

void debugfloat(const char *name, float value) {
  if (!debugswitch) return;
  watchrecord *w = findwatch(name);
  if (!w) return;
  w->kind = 1;
  w->fvalue = value;
}

void debugbox(const float *point, float size) {
  if (!debugswitch || numofdebuglines >= maxdebuglines - 3) return;
  for (int axis = 0; axis < 3; axis++) {
    debugline &l = debuglines[numofdebuglines++];
    memcpy(l.from, point, sizeof l.from);
    memcpy(l.to, point, sizeof l.to);
    l.from[axis] -= size;
    l.to[axis] += size;
  }
}

void emptystub(const float *point, float radius, int colour) {
  if (!debugswitch || numofdebugpoints >= maxdebugpoints) return;
  debugpoint &p = debugpoints[numofdebugpoints++];
  memcpy(p.position, point, sizeof p.position);
  p.r = float((colour >> 16) & 255) / 255;
  p.g = float((colour >> 8) & 255) / 255;
  p.b = float(colour & 255) / 255;
  p.radius = radius;
}

}  // namespace qv
