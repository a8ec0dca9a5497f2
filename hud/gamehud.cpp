// The game HUD's text layer, built from the current tables every frame and then printed.
// Every index read from the tables (teams, sites, roads, item types, chat sources,
// humans) is checked before use: a client's tables come from the host.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <initializer_list>

#include "device/draw2d.h"
#include "device/input.h"
#include "device/text.h"
#include "frame/inputstate.h"
#include "frame/state.h"
#include "gameplay/corporations.h"
#include "gameplay/players.h"
#include "gameplay/rounds.h"
#include "hud/gamehud.h"
#include "hud/hud.h"
#include "hud/moneyboard.h"
#include "physics/bodies.h"
#include "world/city.h"
#include "world/cityrecords.h"
#include "world/itemtypes.h"

namespace qv {


namespace {

constexpr int scancode_h = 11;
constexpr int lunchstart = 2592000;  // 12:00
constexpr int lunchend = 2808000;    // 13:00

// A table text (a name, or a chat line of up to 127 characters) copied with its
// terminator guaranteed.
struct name {
  char text[128];
  name(const char *source, size_t size) {
    // A null source gives an empty text, and at most 127 characters are read even when size is
    // larger. For example, with size 64 a 100-character name keeps its first 64.
    size_t n = source ? strnlen(source, size < sizeof text ? size : sizeof text - 1) : 0;
    if (n > sizeof text - 1) n = sizeof text - 1;
    if (n) memcpy(text, source, n);
    text[n] = 0;
  }
};

// The name is read for at most 64 characters, and any team outside 0 to numofteams-1 gives an
// empty name, so a host's bad index prints nothing.
name teamname(int team) { return team >= 0 && team < numofteams ? name(teamnames[team], 64) : name("", 0); }
name itemname(int type) {
  return type >= 0 && type < numofitemtypes ? name(itemtypes[type].name, sizeof itemtypes[0].name) : name("", 0);
}
// The road must be below both maxroads and numofroads; -1 for a site's missing road also falls
// through to the empty name.
name roadname(int road) {
  return road >= 0 && road < maxroads && road < numofroads ? name(roads[road].name, sizeof roads[0].name)
                                                           : name("", 0);
}

// Lines of the mission page, expanded as printtext would.
struct linelist {
  char (*lines)[hudtextsize];
  int max, count;
  void add(const char *text, std::initializer_list<textvalue> values = {}) {
    // Lines past max are dropped silently, so the caller's buffer is never overrun; count then
    // stays at max.
    if (count >= max) return;
    const char *expanded = expandtext(text, 0, values.begin(), int(values.size()));
    size_t n = strnlen(expanded, hudtextsize - 1);
    memcpy(lines[count], expanded, n);
    lines[count][n] = 0;
    count++;
  }
};

// Each mission becomes a heading, two report lines, a location or terms block, the value line, the
// stock estimate, the deadline and a blank separator line.
void addmission(linelist &out, const mission &m) {
  const char *reports = "We have received reports that Megacorp has disks containing";
  const char *beneficial = "information that will be beneficial to one of our subsidiaries.";
  const char *holderreport = "We have received reports that /s has acquired a disk";
  const char *ofours = "containing information that will be beneficial to one of our";
  const char *anymeans = "subsidiaries.  Acquire the disk by any means neccessary.";
  const name disk = itemname(m.disktype), holder = teamname(m.firstcorporation);
  int estimate = stockestimate(m.value);
  switch (m.kind) {
    case 0:
    case 1:
      out.add("Acquisition:");
      out.add(reports);
      out.add(beneficial);
      if (m.kind == 1) {
        out.add("The /s is in a limo driving around randomly.", {disk.text});
      } else if (m.site != -1) {
        out.add("The /s is in a building near the", {disk.text});
        int s = m.site;
        // The site index is checked here before its roads are read; roadname then checks each road
        // index on its own.
        int a = s >= 0 && s < maxsites ? sites[s].roads[0] : -1, b = s >= 0 && s < maxsites ? sites[s].roads[1] : -1;
        name first = roadname(a), second = roadname(b);
        // When either road name is empty, the blank line below takes the intersection line's
        // place, so the block keeps its length.
        if (first.text[0] && second.text[0])
          out.add("/s and /s intersection", {first.text, second.text});
        else
          out.add("");
      } else {
        out.add("We do not know where the disk is located.");
        out.add("");
      }
      out.add("Value:               $/i Bonus", {m.value});
      break;
    case 2:
      out.add("Transaction:");
      out.add("We have acquired a disk that has information that can be");
      out.add("traded for money with another corporation.");
      out.add("Negotiate the best terms and execute the deal.");
      out.add("/s value:               $/i Bonus", {disk.text, m.value});
      break;
    case 3:
    case 4:
      out.add("Transaction:");
      out.add(holderreport, {holder.text});
      out.add(ofours);
      if (m.kind == 3) {
        out.add("subsidiaries.  Negotiate the best terms and execute the deal.");
        out.add("You have been provided with $/i.", {m.cash});
      } else {
        out.add(anymeans);
      }
      out.add("/s value:               $/i Bonus", {disk.text, m.value});
      break;
    case 5:
    case 6:
      out.add("Three-way Deal:");
      out.add(holderreport, {holder.text});
      out.add(ofours);
      if (m.kind == 5) {
        out.add("subsidiaries.  We have a disk to trade with another");
        out.add("corporation.  Execute the deal.");
      } else {
        out.add(anymeans);
      }
      out.add("/s value:               $/i Bonus", {disk.text, m.value});
      break;
    default:
      // Returns without the estimate and deadline lines; missionlines filters kinds to 0..6, so
      // this branch is not reached from there.
      return;
  }
  out.add("Estimated stock increase:         /i%", {estimate});
  clockdigits deadline = worldclockdigits(m.deadline);
  // The deadline is shown on the 12-hour dial, as hours, then the tens and units of the minutes.
  out.add("This mission expires at /i:/i/i", {deadline.a, deadline.tens, deadline.units});
  out.add("");
}

struct pagewriter {
  gamehudpage &page;
  int font = 0;
  void add(const char *text, float x, float y, float size, int flags, float r, float g, float b, float a) {
    // Texts past maxhudtexts are dropped, and each text is cut to 191 characters plus the
    // terminator.
    if (page.count >= maxhudtexts) return;
    hudtext &t = page.texts[page.count++];
    size_t n = strnlen(text, hudtextsize - 1);
    memcpy(t.text, text, n);
    t.text[n] = 0;
    t.x = x, t.y = y, t.size = size, t.flags = flags, t.font = font;
    t.r = r, t.g = g, t.b = b, t.a = a;
  }
  void addexpanded(const char *text, float x, float y, float size, int flags, float r, float g, float b, float a,
                   std::initializer_list<textvalue> values) {
    add(expandtext(text, 0, values.begin(), int(values.size())), x, y, size, flags, r, g, b, a);
  }
  // A left-aligned line that must end by x `right`: printed smaller where it is wider.
  void addwithin(const char *text, float x, float right, float y, float size, float r, float g, float b, float a) {
    // fittedtextsize measures in the global font, so that font is set to this writer's font for
    // the measurement and then put back.
    const int kept = qv::font;
    qv::font = font;
    const float fitted = fittedtextsize(text, size, right - x);
    qv::font = kept;
    add(text, x, y, fitted, 0, r, g, b, a);
  }
};

int clampint(int64_t v) {
  // Saturates to the 32-bit range. For example, 100000 shares at a price of 50000 give 5000000000,
  // which shows as 2147483647.
  if (v > INT32_MAX) return INT32_MAX;
  if (v < INT32_MIN) return INT32_MIN;
  return int(v);
}

// Whether a player-sourced announcement may be listed: in the intermission, or while
// the local player is not alive in the city.
int showsplayerlines(int local) {
  // Lines are shown in the intermission, with no valid local player, or with no valid human;
  // otherwise only while the human's health is below 1.
  if (roundstate == 3 || local < 0 || local >= maxplayers) return 1;
  int h = players[local].human;
  if (h < 0 || h >= maxhumans) return 1;
  return humans[h].health < 1;
}

}  // namespace

clockdigits worldclockdigits(int time) {
  // One hour is 216000 ticks and one minute is 3600 ticks. For example, 2592000 gives 12 % 12 = 0,
  // shown as 12, and 720 % 60 = 0, giving the digits 12, 0, 0.
  int hours = (time / 216000) % 12;
  if (hours == 0) hours = 12;
  int minutes = (time / 3600) % 60;
  return {hours, minutes / 10, minutes % 10};
}

// Here 3600 ticks make a minute and 60 make a second. For example, 5000 ticks give 1 minute,
// 5000/600 = 8 % 6 = 2 and 5000/60 = 83 % 10 = 3, which reads 1:23.
clockdigits roundtimerdigits(int ticks) { return {ticks / 3600, (ticks / 600) % 6, (ticks / 60) % 10}; }

int stockestimate(int value) {
  // The single-precision value nearest 0.0025, multiplied in double precision.
  double estimate = (double(value) + 1) * double(0.0025f);
  return textvalue::toint(estimate);
}

int missionlines(int team, char (*lines)[hudtextsize], int maxlines) {
  linelist out{lines, maxlines, 0};
  if (team < 0 || team >= maxcorporations) return 0;
  int shown = 0;
  for (const mission &m : corporations[team].missions) {
    // Inactive missions, and kinds outside 0 to 6, add no lines and do not count as shown.
    if (!m.active || m.kind < 0 || m.kind > 6) continue;
    addmission(out, m);
    shown++;
  }
  // The lunch window is half-open: from 12:00 up to, but not including, 13:00.
  if (!shown) out.add(worldclock >= lunchstart && worldclock < lunchend ? "Lunch break" : "No current missions");
  return out.count;
}

void buildgamehud(gamehudpage &page) {
  page.infosquare = 0;
  page.moneyboard = -1;
  page.count = 0;
  const int local = localplayer;
  if (local < 0 || local >= maxplayers) return;
  const player &pl = players[local];
  pagewriter w{page};

  // The info page's lines keep to its square (512 to 1024 across) and each price line to
  // its column: a line too long for its room is printed smaller.
  if (infopage) {
    page.infosquare = 1;
    w.font = dotmatrixfont;
    // The five price slots sit as three across the top row and two on the row below. Each slot's
    // right edge bounds the width that fittedtextsize may use.
    static const float x[5] = {520, 696, 872, 520, 696}, y[5] = {32, 32, 32, 48, 48};
    static const float right[5] = {688, 864, 1020, 688, 864};
    for (int c = 0; c < numofstocks; c++) {
      const auto team = teamname(c);
      const textvalue values[2] = {team.text, stocks[c].shownprice};
      w.addwithin(expandtext("/s: $/i", 0, values, 2), x[c], right[c], y[c], 16, 0, 0, 0, 1);
    }
    w.font = 0;
  }

  if ((gamemode == 3 || gamemode == 4) && infopage && pl.team >= 0 && pl.team <= 6) {
    w.add("Press C to toggle info", 512, 0, 20, text_centre, 1, 1, 1, 1);
    w.font = dotmatrixfont;
    w.addwithin(teamname(pl.team).text, 520, 1020, 96, 16, 0, 0, 0, 1);
    w.add("Missions:", 520, 128, 16, 0, 0, 0, 0, 1);
    static char lines[maxhudtexts][hudtextsize];
    int count = missionlines(pl.team, lines, maxhudtexts);
    for (int i = 0; i < count; i++) w.addwithin(lines[i], 520, 1020, 160 + 16.0f * float(i), 16, 0, 0, 0, 1);
    w.font = 0;
  }

  if (gamemode == 4) {
    clockdigits c = worldclockdigits(worldclock);
    w.addexpanded("/i:/i/i", 1020, 4, 24, text_right, 1, 1, 1, 1, {c.a, c.tens, c.units});
  } else if (gamemode == 3) {
    clockdigits c = roundtimerdigits(roundtimer);
    const char *format = roundstate == 2 ? "/i:/i/i" : roundstate == 3 ? "Restart: /i:/i/i" : "Start: /i:/i/i";
    w.addexpanded(format, 1020, 4, 24, text_right, 1, 1, 1, 1, {c.a, c.tens, c.units});
  }

  // The money board's place is the current text count, so it is drawn after every text added so
  // far and before the cash, shares and chat lines.
  if ((roundstate == 1 && pl.menuid == 2) || roundstate == 3 || (gamemode == 3 && keystate[scancode_h] && !textfocus))
    page.moneyboard = page.count;

  w.addexpanded("$/I", 4, 4, 24, 0, 1, 1, 1, 1, {pl.money});
  if (pl.team >= 0 && pl.team <= 4)
    w.addexpanded("$/I", 192, 4, 24, 0, 1, 1, 1, 1, {clampint(int64_t(pl.shares) * stocks[pl.team].shownprice)});

  int listplayerlines = showsplayerlines(local);
  float y = 400;
  // The modulo is taken twice so that a negative chatlinenext still lands in 0 to numchatlines-1.
  // For example, with 8 lines, -3 becomes 5.
  const int next = (chatlinenext % numchatlines + numchatlines) % numchatlines;
  // The walk starts one slot past next and goes round the ring, stopping before next, so slot next
  // itself is never listed.
  for (int i = (next + 1) % numchatlines; i != next; i = (i + 1) % numchatlines) {
    const chatline &line = chatlines[i];
    if (line.kind != 0 && line.kind != 4) continue;
    if (line.timetolive < 1 || line.length < 1) continue;
    int source = line.source;
    // Lines with source -1 are always listed; lines from a player appear only when
    // showsplayerlines allows them.
    if (source != -1 && !listplayerlines) continue;
    name text(line.text, sizeof line.text);
    // The buffer has room for two texts of 127 characters each, the ": " separator and the
    // terminator.
    char shown[2 * sizeof text.text + 4];
    if (source >= 0 && source < maxplayers) {
      name who(players[source].name, sizeof players[source].name);
      snprintf(shown, sizeof shown, "%s: %s", who.text, text.text);
    } else {
      snprintf(shown, sizeof shown, "%s", text.text);
    }
    // The line fades over its last 200 ticks of timetolive. For example, 100 gives an alpha of
    // 0.5, and anything at 200 or above is fully opaque.
    float alpha = float(line.timetolive) / 200;
    w.add(shown, 4, y, 20, text_shadow | text_raw, 1, 1, 1, alpha > 1 ? 1 : alpha);
    y += 20;
  }
}

void drawgamehud() {
  // The page is static: 640 texts of 228 bytes each come to about 146 KB, which is kept out of the
  // stack frame.
  static gamehudpage page;
  buildgamehud(page);
  if (page.infosquare) drawimage(-1, 512, 32, 512, 512, 0, 0.75f, 0.75f, 0.75f, 1);
  // The loop runs one step past the last text so that a money board placed at count is still
  // drawn; a moneyboard of -1 never matches any index.
  for (int i = 0; i <= page.count; i++) {
    if (i == page.moneyboard) drawmoneyboard();
    if (i == page.count) break;
    const hudtext &t = page.texts[i];
    // Each text sets the global font itself, and the font is reset to 0 afterwards so that later
    // drawing does not inherit the dot-matrix face.
    font = t.font;
    printtext(t.text, t.x, t.y, t.size, t.flags | text_raw, t.r, t.g, t.b, t.a);
  }
  font = 0;
}

}  // namespace qv
