// The asset load: the model, texture, material and sound numbers are given here
// (assignresourceids, declared in device/assetnumbers.h for every reader), then the
// pools, models, textures, render targets and sounds are loaded in a fixed order.
#pragma once
#include "device/assetnumbers.h"

namespace qv {

// Hands out every number, names the fixed materials, lists the PNG materials of
// "data/texture", runs the start-up initialisers of the other subsystems and sets the
// material defaults.
void assignresourceids();
// The asset load: pools, numbering, models, textures, render targets and sounds.
void loadresources();
// The 32 x 16 maker-link picture (white logo on transparent black).
void makemakertexture(int slot);

}  // namespace qv
