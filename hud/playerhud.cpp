// The local player's HUD: laid out into a list of primitives, then drawn.
#include "hud/playerhud.h"

#include <epoxy/gl.h>

#include <cmath>
#include <cstdio>
#include <cstring>

#include "frame/camera.h"
#include "frame/config.h"
#include "device/draw2d.h"
#include "device/text.h"
#include "frame/inputstate.h"
#include "frame/state.h"
#include "gameplay/corporations.h"
#include "gameplay/players.h"
#include "hud/hud.h"
#include "humans/humans.h"
#include "physics/bodies.h"
#include "world/itemtypes.h"

namespace qv {

// Lays out the local player's HUD from the player, human, item and vehicle tables, plus the key,
// chat, round and camera state, into a playerhudlayout of text, box, line and dial primitives, and
// then draws that record. The small helpers each append one primitive through add. Once the record
// holds maxhudprimitives entries, add drops every later primitive. drawplayerhud rebuilds the
// record on every call: it draws the city map first, when the layout asks for it, and then the
// primitives in order with immediate-mode OpenGL. The circle, disc and dial routines share a
// 64-step angle that runs clockwise from straight up on the y-down screen.
playerhudhookrecord playerhudhooks;

// Each row is one team's red, green and blue, each in 0..1.
const float teamcolour[8][3] = {{0.75f, 0.5625f, 0.1875f}, {0.1875f, 0.375f, 0.5625f}, {0.25f, 0.25f, 0.25f},
                                {0.5625f, 0.1875f, 0.1875f}, {0.875f, 0.875f, 0.875f}, {0, 0.5f, 0.5f},
                                {0.75f, 0.75f, 0.75f},      {0.25f, 0.25f, 0.25f}};

static constexpr float pi = 3.14159265358979f;

// ---------------------------------------------------------------------------
// Layout.

static hudprimitive *add(playerhudlayout &out, int kind, float x, float y) {
  // Returning null instead of overwriting keeps the earliest primitives once the record is full.
  // Every caller checks the result and skips its entry.
  if (out.count >= maxhudprimitives) return nullptr;
  hudprimitive &e = out.entries[out.count++];
  // Clears a, b, size, flags and text left in this slot by the previous layout. The colour then
  // starts as opaque white.
  e = {};
  e.kind = kind;
  e.x = x;
  e.y = y;
  e.r = e.g = e.bl = e.alpha = 1;
  return &e;
}

static void text(playerhudlayout &out, const char *s, float x, float y, float size, int flags, float r = 1,
                 float g = 1, float b = 1) {
  hudprimitive *e = add(out, hudtextkind, x, y);
  if (!e) return;
  // The "%s" format truncates the text to the 63 characters that fit the field. It also keeps any
  // '%' in the string from being read as a format.
  snprintf(e->text, sizeof e->text, "%s", s);
  e->size = size;
  e->flags = flags;
  e->r = r;
  e->g = g;
  e->bl = b;
}

static void box(playerhudlayout &out, float x, float y, float w, float h, float shade, float alpha) {
  hudprimitive *e = add(out, hudbox, x, y);
  if (!e) return;
  e->a = w;
  e->b = h;
  // With centre and middle alignment, (x, y) is the box's centre and not its corner.
  e->flags = text_centre | text_middle;
  e->r = e->g = e->bl = shade;
  e->alpha = alpha;
}

static void line(playerhudlayout &out, float x0, float y0, float x1, float y1) {
  hudprimitive *e = add(out, hudline, x0, y0);
  if (!e) return;
  e->a = x1;
  e->b = y1;
  // The line keeps add's white colour at half alpha.
  e->alpha = 0.5f;
}

static void dial(playerhudlayout &out, float x, float y, float radius, float angle) {
  hudprimitive *e = add(out, huddial, x, y);
  if (!e) return;
  e->a = radius;
  e->b = angle;
}

static int validtype(int t) { return t >= 0 && t < numofitemtypes; }

// Only the low 8 bits are the type; for example, code 0x1E05 is type 5 with 30 (0x1E) in the bits
// above.
int itemtypeofcode(int code) { return code & 0xff; }

int heldcode(int p, int place) {
  if (p < 0 || p >= maxplayers || place < 0 || place >= numofhandslots) return -1;
  const handslot &s = players[p].handslots[place];
  if (s.count <= 0) return -1;
  const int code = s.entry[0];
  // Returns the whole code, with its upper bits, so that callers can read the magazine state or
  // rounds as well as the type.
  return validtype(itemtypeofcode(code)) ? code : -1;
}

// The code >= 0 test comes first, so heldcode's -1 reads as not a gun.
int codeisgun(int code) { return code >= 0 && validtype(itemtypeofcode(code)) && itemtypes[itemtypeofcode(code)].gun; }

static const char *phonelines[5] = {"1111 - Goldmen", "2222 - Monsota", "3333 - OXS", "4444 - ", "5555 - "};

static void layoutphone(playerhudlayout &out, const item &phone) {
  const int flags = text_centre;
  char buffer[64];
  switch (phone.phonestate) {
    case 0:
      text(out, "Left-click to dial", 512, 400, 16, flags);
      break;
    case 1:
      text(out, "Use Numpad or number keys", 512, 400, 16, flags);
      for (int i = 0; i < 5; i++) {
        // Entries 3 and 4 end in "- " and get the name in teamnames at their own index appended.
        snprintf(buffer, sizeof buffer, "%s%s", phonelines[i], i >= 3 ? teamnames[i] : "");
        text(out, buffer, 512, 416.0f + 16.0f * float(i), 16, flags);
      }
      break;
    case 2:
      text(out, phone.shownnumber > 0 ? "Left-click to answer" : "Left-click to hang up", 512, 400, 16, flags);
      break;
    case 3:
      text(out, "In Use", 640, 320, 24, flags, 0, 1, 0);
      break;
    default:
      break;
  }
  // In state 1 the number sits below the five list lines (416 to 480). In state 2 it sits above
  // the hint at 400.
  if ((phone.phonestate == 1 || phone.phonestate == 2) && phone.shownnumber > 0) {
    snprintf(buffer, sizeof buffer, "Number:%d", phone.shownnumber);
    text(out, buffer, 640, phone.phonestate == 1 ? 520.0f : 344.0f, 24, flags);
  }
}

// The hands' lines stand centred on their points; while the car's dials stand between
// them (dialsshown), the right hand's lines start at its point and the left hand's end at
// its, so that both read outward of the dials. The line under a name is 0.65 of the name's
// size, so that its top clears the name's descenders.
static void layouthands(playerhudlayout &out, const player &pl, int dialsshown) {
  // The left hand (1) is the active one while left shift is held, and the right hand (0)
  // otherwise. The active hand is drawn at full brightness and size 18, the other at half
  // brightness and size 16.
  const int active = keystate[key_leftshift] ? 1 : 0;
  for (int hand = 0; hand < 2; hand++) {
    const float x = hand == 0 ? 576 : 448;
    const int across = !dialsshown ? text_centre : hand == 0 ? 0 : text_right;
    const int flags = across | text_bottom | text_shadow;
    const float level = hand == active ? 1.0f : 0.5f;
    const float size = hand == active ? 18.0f : 16.0f;
    const handslot &s = pl.handslots[hand];
    // Clamped to 0..8, so a negative or oversized count can't read past the slot's entries.
    const int count = s.count < 0 ? 0 : s.count > 8 ? 8 : s.count;
    for (int i = 0; i < count; i++) {
      // For a type with a capacity, extra is the rounds shown under the name. For any other type,
      // 1 shows "+magazine" and values above 1 show "+empty magazine".
      const int code = s.entry[i], t = itemtypeofcode(code), extra = code >> 8;
      if (!validtype(t)) continue;
      text(out, itemtypes[t].name, x + 8, 588, size, flags, level, level, level);
      // For example, with the active hand at size 18, below is 597 and the count's size is 11.7.
      const float below = 588 + size / 2, small = 0.65f * size;
      char buffer[16];
      if (itemtypes[t].capacity > 0) {
        snprintf(buffer, sizeof buffer, "%d", extra);
        // An empty count is drawn in the red channel only.
        if (extra == 0)
          text(out, buffer, x + 8, below, small, flags, level, 0, 0);
        else
          text(out, buffer, x + 8, below, small, flags, level, level, level);
      } else if (extra > 0) {
        text(out, extra == 1 ? "+magazine" : "+empty magazine", x + 8, below, small, flags, level, level, level);
      }
    }
  }
}

static void layoutbelt(playerhudlayout &out, const player &pl) {
  // Belt slots 1..5 are the player's places 2..6, in columns 128 apart: x 212, 340, 468, 596 and
  // 724.
  for (int slot = 1; slot <= 5; slot++) {
    const float x = 212.0f + 128.0f * float(slot - 1);
    char number[12];
    snprintf(number, sizeof number, "%d", slot);
    text(out, number, x, 596, 12, text_shadow);
    const handslot &s = pl.handslots[slot + 1];
    const int count = s.count < 0 ? 0 : s.count > 8 ? 8 : s.count;
    // row advances only for valid types, so a skipped entry leaves no gap in the column.
    for (int i = 0, row = 0; i < count; i++) {
      const int t = itemtypeofcode(s.entry[i]);
      if (!validtype(t)) continue;
      text(out, itemtypes[t].name, x + 8, 612.0f + 16.0f * float(row++), 16, text_bottom | text_shadow);
    }
  }
}

float speedometerangle(float unitspertick) {
  // The speed is scaled by 216000 (60 x 60 x 60) and by 0.6213712 / 1000. For example, 1 unit per
  // tick gives about 134.2 mph, which gives a needle angle of about 2.33 rad. fabs makes motion
  // backwards read the same as forwards.
  const float mph = std::fabs(unitspertick) * 60 * 60 * 60 * 0.6213712f / 1000;
  return mph / 180 * 2 * pi - 3 * pi / 4;
}

// 0 gives -3/4 pi and 5000 gives pi/4.
float revcounterangle(float revolutions) { return revolutions / 5000 * pi - 3 * pi / 4; }

// The vehicle a driver's or pilot's instruments belong to, or null.
static const object *drivenobject(const human &hu) {
  // The object index is range-checked before the objects table is read, and seat 0 alone gets the
  // instruments.
  if (hu.object < 0 || hu.object >= maxobjects || hu.seat != 0) return nullptr;
  return objects[hu.object].active ? &objects[hu.object] : nullptr;
}

static void layoutvehicle(playerhudlayout &out, const player &pl, const human &hu) {
  const object *driven = drivenobject(hu);
  if (!driven) return;
  const object &ob = *driven;
  // controlkind 3 shows a single dark track with a white marker that moves 32 units per unit of
  // controls[3]; for example, 1 puts it at y 480.
  if (pl.controlkind == 3) {
    box(out, 818, 512, 16, 80, 0, 0.5f);
    box(out, 818, 512 - 32 * pl.controls[3], 16, 16, 1, 0.5f);
  } else if (pl.controlkind == 2) {
    const float *v = ob.velocity;
    dial(out, 548, 544, 36, speedometerangle(std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2])));
    // For example, an engine speed of 1 gives about 573 revolutions, which turns the needle about
    // 0.36 rad past its zero.
    dial(out, 480, 544, 32, revcounterangle(ob.enginespeed * 3600 / (2 * pi)));
    box(out, 818, 512, 16, 80, 0, 0.5f);
    box(out, 850, 512, 16, 80, 0, 0.5f);
    box(out, 850, 512, 80, 16, 0, 0.5f);
    box(out, 882, 528, 16, 48, 0, 0.5f);
    // The white marker moves 32 units per unit of controls[0] across and of controls[2] down, over
    // the four dark tracks.
    box(out, 818 + 32 * pl.controls[0], 512 + 32 * pl.controls[2], 16, 16, 1, 0.5f);
  }
}

static int mapshown() { return infopage && !menuopen; }

static int spectated() {
  // The hook may be unset. Its answer is range-checked and must name an active human, or the
  // result is -1.
  int h = playerhudhooks.spectatedhuman ? playerhudhooks.spectatedhuman() : -1;
  return h >= 0 && h < maxhumans && humans[h].active ? h : -1;
}

int citymaponscreen() {
  const int p = localplayer;
  // This adds two checks that layoutplayerhud doesn't make: the HUD-hiding effect and round state
  // 0.
  return !hudeffects.hidehud && roundstate != 0 && roundstate != 3 && p >= 0 && p < maxplayers &&
         players[p].active && mapshown();
}

void layoutplayerhud(int p, playerhudlayout &out) {
  out.count = 0;
  out.mapshown = 0;
  out.maphuman = -1;
  // The record is cleared before any early return, so an invalid player or round state 3 draws
  // nothing, not even the map.
  if (p < 0 || p >= maxplayers || !players[p].active || roundstate == 3) return;
  const player &pl = players[p];
  const int h = pl.human;
  // Without a live human, the map alone may be shown, centred on the spectated human.
  if (h < 0 || h >= maxhumans || !humans[h].active) {
    if (mapshown()) {
      out.mapshown = 1;
      out.maphuman = spectated();
    }
    return;
  }
  const human &hu = humans[h];
  if (mapshown()) {
    out.mapshown = 1;
    out.maphuman = h;
  }

  // The phone in the right hand.
  const slotlist &right = hu.slotlists[0];
  if (right.count > 0) {
    const int i = right.items[0];
    // The phone hints appear only when the first item in the right hand is an active cellphone.
    if (i >= 0 && i < maxitems && items[i].active && items[i].type == itemcellphone) layoutphone(out, items[i]);
  }

  // Status lines.
  const int status = text_bottom;
  char buffer[32];
  if (pl.crouchtoggle) text(out, "Crouch", 4, 612, 24, status);
  snprintf(buffer, sizeof buffer, "%d", pl.health);
  // Health is drawn dark red while the human is bleeding.
  if (hu.bleeding)
    text(out, buffer, 4, 636, 24, status, 0.75f, 0, 0);
  else
    text(out, buffer, 4, 636, 24, status);
  static const char *const gaits[3] = {"Run", "Walk", "Aim"};
  if (pl.speedmode >= 0 && pl.speedmode < 3) text(out, gaits[pl.speedmode], 64, 636, 24, status);
  // Chat mode 0 shows Whisper and 2 shows Yell; any other mode shows no line.
  if (chatmode == 0) text(out, "Whisper", 4, 588, 24, status);
  if (chatmode == 2) text(out, "Yell", 4, 588, 24, status);
  if (pl.menuid != 0 && !mapshown()) text(out, "Press Tab for Menu", 4, 24, 24, 0);

  // The enter key held in a seat that the body cannot leave yet: why it waits.
  if (hu.object != -1 && hu.exitwaiting == exitwaitsteady)
    text(out, "Wait until the vehicle steadies to get out", 512, 448, 24, text_centre | text_shadow);
  if (hu.object != -1 && hu.exitwaiting == exitwaitroom)
    text(out, "No room to get out on either side", 512, 448, 24, text_centre | text_shadow);

  // The dials are drawn only for a driver with controlkind 2, the same case in which layoutvehicle
  // draws them, so the hand lines move outward only when there are dials to clear.
  layouthands(out, pl, drivenobject(hu) && pl.controlkind == 2);
  layoutbelt(out, pl);
  layoutvehicle(out, pl, hu);

  const int held = heldcode(p, 0);
  // A held door shows a 64-unit line from (512, 400) at the angle controls[0] minus controls[4].
  if (held >= 0 && itemtypeofcode(held) == itemdoor) {
    const float d = pl.controls[0] - pl.controls[4];
    line(out, 512, 400, 512 + 64 * std::cos(d), 400 + 64 * std::sin(d));
  }
  // Bit 0x10 of the input bits hides the crosshair. Its four ticks are l long and start l from the
  // centre, with l = 8 / zoom; for example, zoom 2 gives ticks from 4 to 8 out. A zoom of zero or
  // less counts as 1.
  if (!(pl.inputbits & 0x10) && codeisgun(held)) {
    const float l = 8 / (camera.zoom > 0 ? camera.zoom : 1);
    line(out, 512, 320 - 2 * l, 512, 320 - l);
    line(out, 512, 320 + l, 512, 320 + 2 * l);
    line(out, 512 - 2 * l, 320, 512 - l, 320);
    line(out, 512 + l, 320, 512 + 2 * l, 320);
  }
}

// ---------------------------------------------------------------------------
// Drawing.

static float pointx(float x, float d, float a) { return x + d * std::sin(a); }
// Angle 0 is straight up (y falls) and grows clockwise, because the screen's y runs downward.
static float pointy(float y, float d, float a) { return y - d * std::cos(a); }

void circlesegment(float x, float y, float radius, int k, float out[4]) {
  // For example, segment 16 starts at pi/2, the point right of the centre.
  const float from = float(k) * 2 * pi / 64, to = float(k + 1) * 2 * pi / 64;
  out[0] = pointx(x, radius, from);
  out[1] = pointy(y, radius, from);
  out[2] = pointx(x, radius, to);
  out[3] = pointy(y, radius, to);
}

// Texturing is switched off for the untextured lines and switched back on afterwards, which leaves
// it enabled whatever it was before the call.
void drawsegments(const float (*segments)[4], int count, float r, float g, float b, float a) {
  glDisable(GL_TEXTURE_2D);
  glEnable(GL_LINE_SMOOTH);
  glColor4f(r, g, b, a);
  glBegin(GL_LINES);
  for (int i = 0; i < count; i++) {
    glVertex2f(segments[i][0], segments[i][1]);
    glVertex2f(segments[i][2], segments[i][3]);
  }
  glEnd();
  glDisable(GL_LINE_SMOOTH);
  glEnable(GL_TEXTURE_2D);
}

void drawcircle(float x, float y, float radius, float r, float g, float b, float a) {
  float segments[64][4];
  for (int k = 0; k < 64; k++) circlesegment(x, y, radius, k, segments[k]);
  drawsegments(segments, 64, r, g, b, a);
}

float discpointradius(int k) {
  // The distance to point 0 is taken both ways round, so the taper is symmetric: 0 and 64 give
  // 1.75, 1 and 63 give 1.5, 2 and 62 give 1.25, and 3 to 61 give 1.
  const int nearest = k < 64 - k ? k : 64 - k;
  const float d = 1.75f - 0.25f * float(nearest);
  return d > 1 ? d : 1;
}

void drawdisc(float x, float y, float radius, float r, float g, float b, float a, float start) {
  glDisable(GL_TEXTURE_2D);
  glColor4f(r, g, b, a);
  glBegin(GL_TRIANGLES);
  for (int k = 0; k < 64; k++) {
    // Each k emits one triangle: the centre (only on the first step), then points k and k + 1.
    for (int step = k; step <= k + 1; step++) {
      const float angle = start + float(step) * 2 * pi / 64, d = radius * discpointradius(step);
      if (step == k) glVertex2f(x, y);
      glVertex2f(pointx(x, d, angle), pointy(y, d, angle));
    }
  }
  glEnd();
  glEnable(GL_TEXTURE_2D);
}

// Draws a translucent black fill, an opaque 2-pixel rim and a grey needle. The line width is reset
// to 1 afterwards for the other line drawing.
void drawdial(float x, float y, float radius, float angle) {
  glDisable(GL_TEXTURE_2D);
  glColor4f(0, 0, 0, 0.25f);
  glBegin(GL_TRIANGLES);
  for (int k = 0; k < 64; k++) {
    const float a0 = float(k) * 2 * pi / 64, a1 = float(k + 1) * 2 * pi / 64;
    glVertex2f(x, y);
    glVertex2f(pointx(x, radius, a0), pointy(y, radius, a0));
    glVertex2f(pointx(x, radius, a1), pointy(y, radius, a1));
  }
  glEnd();
  glLineWidth(2);
  glColor4f(0, 0, 0, 1);
  glBegin(GL_LINE_LOOP);
  for (int k = 0; k < 64; k++) {
    const float a0 = float(k) * 2 * pi / 64;
    glVertex2f(pointx(x, radius, a0), pointy(y, radius, a0));
  }
  glEnd();
  glColor4f(0.75f, 0.75f, 0.75f, 1);
  glBegin(GL_LINES);
  glVertex2f(x, y);
  glVertex2f(pointx(x, radius, angle), pointy(y, radius, angle));
  glEnd();
  glLineWidth(1);
  glEnable(GL_TEXTURE_2D);
}

static void drawprimitive(const hudprimitive &e) {
  switch (e.kind) {
    case hudtextkind:
      printtext(e.text, e.x, e.y, e.size, e.flags | text_raw, e.r, e.g, e.bl, e.alpha);
      break;
    case hudbox:
      drawimage(-1, e.x, e.y, e.a, e.b, e.flags, e.r, e.g, e.bl, e.alpha);
      break;
    case hudline:
      glDisable(GL_TEXTURE_2D);
      glColor4f(e.r, e.g, e.bl, e.alpha);
      glBegin(GL_LINES);
      glVertex2f(e.x, e.y);
      glVertex2f(e.a, e.b);
      glEnd();
      glEnable(GL_TEXTURE_2D);
      break;
    case huddial:
      drawdial(e.x, e.y, e.a, e.b);
      break;
    default:
      break;
  }
}

void drawplayerhud(int p) {
  // Static, so the roughly 14 KB record stays off the stack. It is rebuilt in full on every call.
  static playerhudlayout layout;
  layoutplayerhud(p, layout);
  // The map is drawn first so that the HUD primitives land over it.
  if (layout.mapshown) drawcitymap(layout.maphuman);
  for (int i = 0; i < layout.count; i++) drawprimitive(layout.entries[i]);
}

}  // namespace qv
