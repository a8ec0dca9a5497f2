// The pilot's control words of a player, through the vehicles' pilot controls.
#include <cstring>

#include "gameplay/gameplay.h"
#include "gameplay/players.h"
#include "vehicles/pilotcontrols.h"

namespace qv {

// Passes the player's control words and the shared pilot input through updatepilotcontrols, then
// writes the results back. lastcontrolkind is only an input and is not copied back.
void updateplayerview(int p) {
  if (p < 0 || p >= maxplayers) return;
  player &pl = players[p];
  pilotcontrolrecord c;
  memcpy(c.controls, pl.controls, sizeof c.controls);
  c.inputbits = pl.inputbits;
  c.gait = pl.gait;
  c.zoomtarget = pl.zoomtarget;
  c.zoom = pl.zoom;
  c.lastcontrolkind = pl.lastcontrolkind;
  pilotinputrecord in = pilotinput;
  // An open menu marks the interface as taken for this update only.
  if (menuopen) in.interfacetaken = 1;
  updatepilotcontrols(c, in);
  memcpy(pl.controls, c.controls, sizeof pl.controls);
  pl.inputbits = c.inputbits;
  pl.gait = c.gait;
  pl.zoomtarget = c.zoomtarget;
  pl.zoom = c.zoom;
}

}  // namespace qv
