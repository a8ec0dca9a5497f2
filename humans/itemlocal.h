// Internals shared by the item files of the humans folder.
#pragma once
#include "humans/humans.h"

namespace qv {

constexpr float itemgravity = 0.0027222224f;  // 9.8 / 3600 per tick

// 1 while a round runs (state 2).
inline bool roundrunning() { return itemhooks.roundstate && itemhooks.roundstate() == 2; }

// The segment a human reaches along: from its head, length units along the head's -z axis.
void reachsegment(int human, float length, float *from, float *to);

// One sweep of an item's step from oldposition to position against the level: it stops at
// the surface, keeps 0.125 of its normal speed backwards, loses tangential speed up to 0.7
// of the normal speed, and travels the rest of the step with what is left.
void sweepitem(int item);
// Places a content where it lies in its container: cash side by side along a briefcase's
// x axis, anything else (a magazine in a gun) 0.0625 below the centre.
void placecontent(int item);

}  // namespace qv
