// The layout check of the window tests: where a screen's texts went, as printtext noted
// them while recording (qv::textboxes), held against the 1024 x 640 screen, one another,
// the boxes of the frame's buttons and any shapes the caller names (a dial), and the
// frame kept as a picture in the test's working folder.
#pragma once
#include <epoxy/gl.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "device/buttons.h"
#include "device/draw2d.h"
#include "device/text.h"
#include "device/window.h"
#include "tests/support/glsupport.h"
#include "tools/pictures.h"

namespace qvtest {

// A shape text must keep clear of: a box, or a disc when radius is above 0 (x0, y0 its
// centre).
struct keepclear {
  float x0, y0, x1, y1;
  float radius;
  std::string what;
};
inline keepclear clearbox(float x, float y, float w, float h, const std::string &what) {
  return {x, y, x + w, y + h, 0, what};
}
inline keepclear cleardisc(float x, float y, float radius, const std::string &what) {
  return {x, y, x, y, radius, what};
}

// Where a font's ink lies in a text's quad, as fractions of the text size from the top:
// the top of a capital, the baseline and the bottom of the descenders, measured once per
// font by printing them large.
struct inkband {
  float top, baseline, bottom;
};
inline inkband fontinkband(int f) {
  static inkband bands[qv::numfonts];
  static int measured[qv::numfonts];
  if (f < 0 || f >= qv::numfonts) f = 0;
  if (measured[f]) return bands[f];
  const int keep = qv::font;
  const float size = 200;
  auto inkrows = [&](const char *text, int *top, int *bottom) {
    qv::font = f;
    glDisable(GL_SCISSOR_TEST);
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    qv::begin2d();
    qv::printtext(text, 10, 10, size, qv::text_raw, 1, 1, 1, 1);
    qv::font = keep;
    glFinish();
    const std::vector<unsigned char> pixels = readwindow();
    *top = 1 << 30, *bottom = -1;
    for (int y = 0; y < qv::videoheight; y++)
      for (int x = 0; x < qv::videowidth; x++)
        if (pixels[(size_t(qv::videoheight - 1 - y) * qv::videowidth + x) * 4] > 64) {
          *top = std::min(*top, y);
          *bottom = std::max(*bottom, y);
        }
  };
  const float sy = float(qv::videoheight) / 640;
  auto fraction = [&](int row) { return (float(row) / sy - 10) / size; };
  int captop, capbottom, desctop, descbottom;
  inkrows("HAMIE", &captop, &capbottom);
  inkrows("gjpqy", &desctop, &descbottom);
  if (capbottom < 0 || descbottom < 0)
    bands[f] = {0, 1, 1};
  else
    bands[f] = {fraction(captop), fraction(capbottom + 1), fraction(descbottom + 1)};
  measured[f] = 1;
  return bands[f];
}

inline int descends(char c) { return strchr("gjpqy,;()[]{}|_@$Q", c) != nullptr; }

// Every font's band measured now, before a frame is drawn (measuring draws).
inline void measureinkbands() {
  for (int f = 0; f < qv::numfonts; f++) fontinkband(f);
}

// Texts start being noted (the table emptied) / stop.
inline void recordtexts() {
  qv::textboxes.count = 0;
  qv::textboxes.recording = 1;
}
inline void stoprecordingtexts() { qv::textboxes.recording = 0; }

// The recorded texts drawbuttons wrote (its buttons' labels), from `first` up to but not
// including `end`; unknown (-1) on a dialog, whose texts are the labels of its boxes.
struct buttonlabels {
  int first = -1, end = -1;
};

// What is wrong with the recorded texts, one line a fault: a text off the screen; two
// texts whose glyphs lie on one another; a text that reaches into a button's box without
// lying within it (a label over a field), or, where the button labels' place in the
// record is known, any text but a button's label whose glyphs meet a button's box (drawn
// before the buttons it lies under the box, drawn after it covers it); a glyph over a
// shape to keep clear. A glyph is
// its advance across and its ink's rows (down to the baseline, or to the descenders for
// the letters that have them). Overlaps of half a unit or less (neighbouring lines that
// touch) do not count, nor a text drawn twice in one place, nor single characters drawn
// over one another (the microphone's "O" over "V"). A font not measured yet is measured
// here, which draws into the window: measure them first (measureinkbands).
inline std::vector<std::string> layoutfaults(const std::vector<keepclear> &shapes = {},
                                             const buttonlabels &labels = {}) {
  const float slack = 0.5f;
  struct glyph {
    float x0, y0, x1, y1;
  };
  struct placed {
    qv::textbox box;  // across the quads, down the ink
    std::vector<glyph> glyphs;
    int order;  // its place in the record
  };
  std::vector<placed> texts;
  const int count = std::min(qv::textboxes.count, qv::maxtextboxes);
  for (int i = 0; i < count; i++) {
    const qv::textbox &t = qv::textboxes.boxes[i];
    placed p{t, {}, i};
    if (!t.text[0] || t.x1 - t.x0 <= 0 || t.y1 - t.y0 <= 0) continue;  // an empty label takes no room
    const inkband band = fontinkband(t.font);
    const qv::fontrecord &f = qv::fonts[t.font >= 0 && t.font < qv::numfonts ? t.font : 0];
    const float size = t.vertical ? t.x1 - t.x0 : t.y1 - t.y0;
    float pen = 0, low = 1 << 30, high = -(1 << 30);
    for (const char *c = t.text; *c; c++) {
      const float advance = size * f.advance[(unsigned char)*c];
      const float top = band.top * size, bottom = (descends(*c) ? band.bottom : band.baseline) * size;
      if (*c != ' ') {
        glyph g;
        if (t.vertical)  // turned a quarter clockwise: the glyph's top faces +x
          g = {t.x1 - bottom, t.y0 + pen, t.x1 - top, t.y0 + pen + advance};
        else
          g = {t.x0 + pen, t.y0 + top, t.x0 + pen + advance, t.y0 + bottom};
        p.glyphs.push_back(g);
        low = std::min(low, t.vertical ? g.x0 : g.y0);
        high = std::max(high, t.vertical ? g.x1 : g.y1);
      }
      pen += advance;
    }
    if (p.glyphs.empty()) continue;
    (t.vertical ? p.box.x0 : p.box.y0) = low;
    (t.vertical ? p.box.x1 : p.box.y1) = high;
    texts.push_back(p);
  }
  std::vector<std::string> faults;
  auto name = [](const qv::textbox &t) { return "\"" + std::string(t.text) + "\""; };
  auto overlap = [&](float a0, float a1, float b0, float b1) { return std::min(a1, b1) - std::max(a0, b0) > slack; };
  auto glyphsmeet = [&](const placed &a, const placed &b) {
    for (const glyph &g : a.glyphs)
      for (const glyph &h : b.glyphs)
        if (overlap(g.x0, g.x1, h.x0, h.x1) && overlap(g.y0, g.y1, h.y0, h.y1)) return true;
    return false;
  };
  for (size_t i = 0; i < texts.size(); i++) {
    const qv::textbox &t = texts[i].box;
    if (t.x0 < -slack || t.y0 < -slack || t.x1 > 1024 + slack || t.y1 > 640 + slack)
      faults.push_back(name(t) + " leaves the screen (" + std::to_string(int(std::floor(t.x0))) + ".." +
                       std::to_string(int(std::ceil(t.x1))) + " across)");
    for (size_t j = i + 1; j < texts.size(); j++) {
      const qv::textbox &u = texts[j].box;
      const int same = strcmp(t.text, u.text) == 0 && t.x0 == u.x0 && t.y0 == u.y0 && t.x1 == u.x1 && t.y1 == u.y1;
      const int glyphs = !t.text[1] && !u.text[1];
      if (same || glyphs) continue;
      if (glyphsmeet(texts[i], texts[j])) faults.push_back(name(t) + " overlaps " + name(u));
    }
    const int order = texts[i].order;
    const int known = labels.first >= 0, label = order >= labels.first && order < labels.end;
    for (int b = 0; b < qv::numbuttons && b < qv::maxbuttons; b++) {
      const qv::buttonrecord &k = qv::button[b];
      if (k.hidden || k.width <= 0 || k.height <= 0) continue;
      const float bx1 = k.x + k.width, by1 = k.y + k.height;
      if (known && !label) {
        int meets = 0;
        for (const glyph &g : texts[i].glyphs) meets |= overlap(g.x0, g.x1, k.x, bx1) && overlap(g.y0, g.y1, k.y, by1);
        if (meets)
          faults.push_back(name(t) + (order < labels.first ? " lies under" : " lies over") + " the box of button \"" +
                           std::string(k.label) + "\"");
        continue;
      }
      if (!overlap(t.x0, t.x1, k.x, bx1) || !overlap(t.y0, t.y1, k.y, by1)) continue;
      const int within = t.x0 >= k.x - slack && t.x1 <= bx1 + slack && t.y0 >= k.y - slack && t.y1 <= by1 + slack;
      if (!within) faults.push_back(name(t) + " reaches into the box of button \"" + std::string(k.label) + "\"");
    }
    for (const keepclear &s : shapes) {
      int hit = 0;
      for (const glyph &g : texts[i].glyphs) {
        if (s.radius > 0) {
          const float nx = std::clamp(s.x0, g.x0, g.x1), ny = std::clamp(s.y0, g.y0, g.y1);
          hit |= std::hypot(nx - s.x0, ny - s.y0) < s.radius - slack;
        } else {
          hit |= overlap(g.x0, g.x1, s.x0, s.x1) && overlap(g.y0, g.y1, s.y0, s.y1);
        }
      }
      if (hit) faults.push_back(name(t) + " covers " + s.what);
    }
  }
  return faults;
}

inline std::string joinlines(const std::vector<std::string> &lines) {
  std::string all;
  for (const std::string &l : lines) all += "\n  " + l;
  return all;
}

// The end of a recorded frame: recording stops, the window is kept as the picture and
// the layout must show no fault.
inline int savewindowpicture(const std::string &path);
inline void expectlayout(const std::string &picture, const std::vector<keepclear> &shapes = {},
                         const buttonlabels &labels = {}) {
  stoprecordingtexts();
  EXPECT_EQ(savewindowpicture(picture), 1) << picture;
  const std::vector<std::string> faults = layoutfaults(shapes, labels);
  EXPECT_TRUE(faults.empty()) << picture << ":" << joinlines(faults);
}

// The window as it is drawn now, written as a PNG picture (top row first) under the name.
inline int savewindowpicture(const std::string &path) {
  glFinish();
  std::vector<unsigned char> pixels = readwindow();
  std::vector<unsigned char> picture(pixels.size());
  const size_t row = size_t(qv::videowidth) * 4;
  for (int y = 0; y < qv::videoheight; y++)
    memcpy(&picture[size_t(qv::videoheight - 1 - y) * row], &pixels[size_t(y) * row], row);
  for (size_t i = 3; i < picture.size(); i += 4) picture[i] = 255;
  return qv::writepng(path.c_str(), qv::videowidth, qv::videoheight, picture.data());
}

}  // namespace qvtest
