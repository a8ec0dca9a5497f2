// Chat bubbles over the speakers of recent lines, and the help hints for what the local
// player holds.
#include <cmath>

#include "device/buttons.h"
#include "device/draw2d.h"
#include "frame/camera.h"
#include "device/text.h"
#include "frame/state.h"
#include "gameplay/players.h"
#include "hud/hud.h"
#include "hud/playerhud.h"
#include "humans/humans.h"
#include "net/chatlines.h"
#include "physics/bodies.h"
#include "world/itemtypes.h"

namespace qv {

// ---------------------------------------------------------------------------
// Chat bubbles.

// Bubbles drawn so far over each speaker in this pass, so that one speaker's lines stack.
static struct {
  int humans[maxhumans];
  int items[maxitems];
} bubblecounts;

// The speaker's point (lifted above it), its colour and its counter; 0 when the line's
// source is not a speaker that exists.
static int speakerof(const chatline &l, float point[3], float *shade, int **counter) {
  // Kind 1 is a human, lifted to its head bone, with a black shade. Kind 2 is an item at its
  // position, with a grey shade of 0.5.
  if (l.kind == 1) {
    if (l.source < 0 || l.source >= maxhumans || !humans[l.source].active) return 0;
    const float *head = humans[l.source].bones[headbone].position;
    for (int k = 0; k < 3; k++) point[k] = head[k];
    *shade = 0;
    *counter = &bubblecounts.humans[l.source];
    return 1;
  }
  if (l.kind == 2) {
    if (l.source < 0 || l.source >= maxitems || !items[l.source].active) return 0;
    for (int k = 0; k < 3; k++) point[k] = items[l.source].position[k];
    *shade = 0.5f;
    *counter = &bubblecounts.items[l.source];
    return 1;
  }
  return 0;
}

static float dot(const float *a, const float *b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

// Walks the chat ring from the newest line back and fills out with at most max bubbles; counts are
// cleared on each pass. Lines that have expired, are empty, have no source or have no living
// speaker are skipped.
int layoutchatbubbles(chatbubble *out, int max) {
  bubblecounts = {};
  int count = 0;
  // The double modulo keeps the index in range when chatlinenext is 0. With 16 lines, (0 − 1) % 16
  // is -1, and (-1 + 16) % 16 gives 15.
  const int newest = ((chatlinenext - 1) % numchatlines + numchatlines) % numchatlines;
  const float zoom = camera.zoom > 0 ? camera.zoom : 1;
  for (int n = 0; n < numchatlines && count < max; n++) {
    const int slot = (newest - n + numchatlines) % numchatlines;
    const chatline &l = chatlines[slot];
    if (l.timetolive <= 0 || l.length <= 0 || l.source == -1) continue;
    float point[3], shade = 0;
    int *counter = nullptr;
    if (!speakerof(l, point, &shade, &counter)) continue;
    // The alpha fades over the last 200 of the line's time to live and is not capped here, so a
    // longer-lived line gives a value above 1.
    float alpha = float(l.timetolive) / 200;
    // The point is lifted half a unit along the camera's up row, so the bubble sits above the
    // speaker.
    for (int k = 0; k < 3; k++) point[k] += 0.5f * camera.rows[3 + k];

    float v[3];
    for (int k = 0; k < 3; k++) v[k] = point[k] - camera.position[k];
    // x and y are the offsets along the camera's right and up rows. z is the depth, positive in
    // front of the camera.
    const float x = dot(v, camera.rows), y = dot(v, camera.rows + 3), z = -dot(v, camera.rows + 6);
    const float d = std::sqrt(dot(v, v));

    // The size falls with distance and is capped at 32. At d = 16 the size is 16; volume 2 doubles
    // that to 32, and an item quarters it to 8.
    float size = d > 0 ? 256 / d : 32;
    float r = shade, g = shade, b = shade;
    if (l.volume == 0) {
      size *= 0.25f;
      b += 0.5f;
    } else if (l.volume == 2) {
      size *= 2;
      r += 0.5f;
    }
    if (l.kind == 2) size *= 0.25f;
    if (size > 32) size = 32;
    // Sizes of 4 or less, and a NaN size, are dropped. From 4 to 8 the alpha fades in linearly, so
    // a size of 6 keeps half its alpha.
    if (!(size > 4)) continue;
    if (size < 8) alpha *= (size - 4) / 4;

    const float width = textwidth(l.text, size);
    const float angle = std::atan2(y, x);
    // The screen direction comes from the angle, and the distance from the centre (512, 320)
    // shrinks by depth when |z| > 1. The cap keeps the text's half width inside the 1024-wide
    // screen, so a speaker out of view is pinned at the edge in its direction.
    float radius = std::sqrt(x * x + y * y) * 512;
    if (z > 1)
      radius /= z * zoom;
    else if (z < -1)
      radius /= -z * zoom;
    if (radius > 512 - width / 2) radius = 512 - width / 2;
    float sy = 320 - std::sin(angle) * radius;
    sy = sy < 24 ? 24 : sy > 616 ? 616 : sy;

    chatbubble &e = out[count++];
    e.line = slot;
    e.x = 512 + std::cos(angle) * radius;
    // Each earlier bubble of the same speaker lifts this one by a whole size, so the newest line
    // sits lowest.
    e.y = sy - float(*counter) * size;
    e.size = size;
    e.width = width;
    e.r = r;
    e.g = g;
    e.b = b;
    e.a = alpha;
    // The box is darker when the speaker is behind the camera.
    e.boxshade = z > -0.125f ? 1.0f : 0.75f;
    e.boxalpha = 0.75f * alpha;
    ++*counter;
  }
  return count;
}

void drawchatbubbles() {
  // Static so that the bubble array is not kept on the stack on every frame.
  static chatbubble bubbles[maxchatbubbles];
  const int count = layoutchatbubbles(bubbles, maxchatbubbles);
  for (int i = 0; i < count; i++) {
    const chatbubble &e = bubbles[i];
    drawimage(-1, e.x, e.y, e.width + 4, 0.875f * e.size, text_centre | text_middle, e.boxshade, e.boxshade,
              e.boxshade, e.boxalpha);
    printtext(chatlines[e.line].text, e.x, e.y, e.size, text_centre | text_middle | text_raw, e.r, e.g, e.b, e.a);
  }
}

// ---------------------------------------------------------------------------
// Help hints.

int helphintlines(helpline *out, int max) {
  // The first line sits at y 64 and later lines at 112 + 24 × (n − 1), so the second line is at
  // 112. Lines beyond max are dropped without notice.
  int count = 0;
  auto add = [&](const char *text) {
    if (count >= max) return;
    out[count].text = text;
    out[count].x = 16;
    out[count].y = count == 0 ? 64 : 112 + 24 * float(count - 1);
    count++;
  };
  // No local player gives no lines, and a player without a living body gets only the toggle line.
  if (localplayer < 0 || localplayer >= maxplayers) return 0;
  add("Press F1 to toggle help");
  const player &pl = players[localplayer];
  if (pl.human < 0 || pl.human >= maxhumans || !humans[pl.human].active) return count;
  const int right = heldcode(localplayer, 0), left = heldcode(localplayer, 1);
  if (codeisgun(left)) add("Press F to swap your weapon to your right hand");
  if (right < 0) return count;
  if (codeisgun(right)) {
    // loaded is whether the right-hand code has any value above its low 8 bits.
    const int loaded = (right >> 8) > 0;
    // A left-hand item whose type is the gun's type plus one is its magazine. The four cases pick
    // the hint from whether the gun and that magazine each have a nonzero upper value.
    if (left >= 0 && itemtypeofcode(left) == itemtypeofcode(right) + 1) {
      const int rounds = (left >> 8) > 0;
      if (loaded && rounds) {
        add("The gun already has a magazine loaded");
        add("Press Shift+2-5 to put away this magazine");
      } else if (loaded) {
        add("Press Shift+Tilde to drop magazine");
      } else if (rounds) {
        add("Press Shift+R to load magazine");
      } else {
        add("Press Shift+Tilde to drop empty magazine");
      }
    } else if (left < 0) {
      // With the left hand empty, an upper value of 3 offers unloading and 0 offers putting a
      // magazine in the left hand. Other values give no hint.
      if ((right >> 8) == 3) add("Press Shift+R to unload magazine");
      if ((right >> 8) == 0) add("Press Shift+2-5 to put a magazine in your left hand");
    }
  }
  if (itemtypeofcode(right) == itembriefcase) add("Left-click to open briefcase");
  if (itemtypeofcode(right) == itemopenbriefcase) {
    add("Left-click to close briefcase");
    add(left >= 0 ? "Press Shift+R to load item into briefcase" : "Press Shift+R to unload item from briefcase");
  }
  return count;
}

// The room kept between a help line and a button's box.
static constexpr float helpgap = 8;

// The right edge of the buttons on the screen that a column of lines (their widths given)
// starting at x meets (with the gap kept), 0 when it meets none.
static float buttonsmet(const helpline *lines, const float *widths, int count, float x) {
  float right = 0;
  for (int b = 0; b < numbuttons && b < maxbuttons; b++) {
    const buttonrecord &k = button[b];
    if (k.hidden || k.width <= 0 || k.height <= 0) continue;
    for (int i = 0; i < count; i++) {
      const float x1 = x + widths[i], y0 = lines[i].y, y1 = y0 + helplinesize;
      // A line meets a button when their boxes overlap after the button is grown by helpgap on
      // every side. The rightmost right edge of the buttons met is kept.
      if (x < k.x + k.width + helpgap && k.x - helpgap < x1 && y0 < k.y + k.height + helpgap && k.y - helpgap < y1 &&
          k.x + k.width > right)
        right = k.x + k.width;
    }
  }
  return right;
}

int layouthelphints(helpline *out, int max) {
  if (citymaponscreen()) return 0;
  const int count = helphintlines(out, max < maxhelplines ? max : maxhelplines);
  if (count <= 0) return 0;
  // Past the buttons the column meets (the server menu's entries from y 128 at the left),
  // while it still fits the screen there.
  float x = out[0].x, widest = 0, widths[maxhelplines];
  for (int i = 0; i < count; i++) {
    widths[i] = textwidth(out[i].text, helplinesize);
    widest = std::fmax(widest, widths[i]);
  }
  // The column is pushed right past each button it meets in turn, for at most maxbuttons steps. If
  // the next place would run past x 1024, it falls back to its first x and overlaps.
  for (int step = 0; step < maxbuttons; step++) {
    const float right = buttonsmet(out, widths, count, x);
    if (right <= 0) break;
    if (right + helpgap + widest > 1024) {
      x = out[0].x;
      break;
    }
    x = right + helpgap;
  }
  // All lines share one x, so the column stays aligned.
  for (int i = 0; i < count; i++) out[i].x = x;
  return count;
}

void drawhelphints() {
  helpline lines[maxhelplines];
  const int count = layouthelphints(lines, maxhelplines);
  for (int i = 0; i < count; i++) printtext(lines[i].text, lines[i].x, lines[i].y, helplinesize, text_shadow, 1, 1, 1, 1);
}

}  // namespace qv
