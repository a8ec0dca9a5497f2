// Applying the event ring on every peer: a client writes the state changes into its own
// tables (every index checked against its table first), and every peer, the simulating
// one included, makes the effects: sounds, sprites, glass shards, chat lines, the
// newspaper and the billboard.
#pragma once
#include "net/events.h"

namespace qv {

// The sound slots the applier plays (the asset load gives them; -1 none).
struct eventsoundrecord {
  int magnum, submachinegun, rifle;  // "44magnum.wav", "submachinegun01.wav", "rifle01.wav"
  int ricochet[8];                   // "ricochet01.wav" .. "ricochet08.wav"
  int bodyhit[2];                    // "bullethitbody01.wav", "bullethitbody02.wav"
  int metalhit[2];                   // "bullethitmetal01.wav", "bullethitmetal02.wav"
  int glassbreak;                    // "glassbreak01.wav"
};
extern eventsoundrecord eventsounds;

// The window-side tables the applier reaches through the layers above it; an empty entry
// does nothing. (Sprites, sprite models and glass shards it makes itself.)
struct effecthookrecord {
  // A half line (column 0 or 1) of the newspaper text.
  void (*setnewspaperline)(const char *text, int line, int column);
  // The billboard's text changed: its texture is to be drawn again.
  void (*billboardchanged)();
};
extern effecthookrecord effecthooks;

// An event counts as fresh (its sound and chat line are made) while it is younger than
// this many ticks.
constexpr unsigned freshticks = 100;

// Applies the ring from appliedevent up to nextevent, in order.
void applyevents();
// Applies one event as the applier does (tests, and the ring loop above).
void applyevent(const event &e);

}  // namespace qv
