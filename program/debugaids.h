// Developer aids of the program: the hot keys and the overlay. Both do nothing with the
// debug switch off. The records they show are in frame/debugrecords.h.
#pragma once
#include "frame/debugrecords.h"

namespace qv {

// The hot keys (once per tick); the overlay (once per frame, with the vertex pools'
// view while Comma is held). Both do nothing with the debug switch off.
void debugkeys();
void drawdebugoverlay();

}  // namespace qv
