#include <epoxy/gl.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "device/buttons.h"
#include "device/draw2d.h"
#include "device/input.h"
#include "device/text.h"
#include "device/textures.h"
#include "tests/support/glsupport.h"
#include "tests/support/testsupport.h"

using namespace qv;

namespace {

// A frame of input: the mouse at (x, y) with the left button held or not.
void setmouse(int x, int y, int left) {
  oldmouse = mouse;
  mouse.x = x;
  mouse.y = y;
  mouse.left = left;
}
void setkey(int scancode, int down) {
  memcpy(oldkeystate, keystate, sizeof keystate);
  keystate[scancode] = uint8_t(down);
}

class buttonstest : public ::testing::Test {
 protected:
  void SetUp() override {
    qvtest::loadgamefonts();
    numbuttons = 0;
    clearbuttonclicks();
    for (buttonrecord &b : button) b.glow = 0;
    memset(keystate, 0, sizeof keystate);
    memset(oldkeystate, 0, sizeof oldkeystate);
    mouse = mousestate{};
    oldmouse = mousestate{};
    textfocus = 0;
    keyqueue.count = keyqueue.position = 0;
  }
  void TearDown() override {
    numbuttons = 0;
    clearbuttonclicks();
    memset(keystate, 0, sizeof keystate);
    memset(oldkeystate, 0, sizeof oldkeystate);
  }
};

TEST_F(buttonstest, AddingAlignsTheBox) {
  struct testcase {
    int flags;
    float x, y;
  } cases[] = {{0, 100, 50}, {1, 50, 50}, {2, 0, 50}, {3, 50, 50}, {4, 100, 30}, {8, 100, 10}, {12, 100, 30}, {5, 50, 30}};
  for (const testcase &t : cases) {
    SCOPED_TRACE(t.flags);
    numbuttons = 0;
    ASSERT_EQ(addbutton("Go", 100, 50, 100, 40, 20, t.flags, 1, 1, 1, 1), 0);
    EXPECT_FLOAT_EQ(button[0].x, t.x);
    EXPECT_FLOAT_EQ(button[0].y, t.y);
    EXPECT_FLOAT_EQ(button[0].labelx, t.x + 50);
    EXPECT_FLOAT_EQ(button[0].labely, t.y + 20);
    EXPECT_EQ(button[0].labelflags, 5);
    EXPECT_EQ(button[0].pictures[2], -1);
  }
  numbuttons = 0;
  std::string longlabel(100, 'x');
  addtextbutton(longlabel.c_str(), 10, 20, 30, 0, 1, 1, 1, 1);
  EXPECT_EQ(strlen(button[0].label), 63u);
  EXPECT_FLOAT_EQ(button[0].width, textwidth(std::string(63, 'x').c_str(), 30));
  EXPECT_FLOAT_EQ(button[0].height, 30);
  EXPECT_EQ(button[0].flags, 0);
  EXPECT_EQ(button[0].labelflags, 0);
}

// After the list is full a refused add must not let the options act on button 255.
TEST_F(buttonstest, OptionsAfterARefusedAddAreIgnored) {
  for (int i = 0; i < maxbuttons; i++) ASSERT_EQ(addbutton("b", 0, 0, 10, 10, 10, 0, 1, 1, 1, 1), i);
  int target = 0;
  EXPECT_EQ(addbutton("257th", 0, 0, 10, 10, 10, 0, 1, 1, 1, 1), -1);
  buttonoption(option_key, 30);
  buttonoption(option_toggle, &target, 4);
  buttonoption(option_disabled);
  EXPECT_EQ(numbuttons, maxbuttons);
  EXPECT_EQ(button[255].key, 0);
  EXPECT_EQ(button[255].kind, button_plain);
  EXPECT_EQ(button[255].disabled, 0);
  EXPECT_FLOAT_EQ(button[255].r, 1);
  // The same holds for an empty add and a text add; the next successful add takes
  // options again.
  EXPECT_EQ(addemptybutton(), -1);
  buttonoption(option_key, 31);
  EXPECT_EQ(addtextbutton("t", 0, 0, 10, 0, 1, 1, 1, 1), -1);
  addbuttonlabel("extra", 0, 0, 10, 0, 1, 1, 1, 1);
  EXPECT_EQ(button[255].key, 0);
  EXPECT_EQ(button[255].numlabels, 0);
  numbuttons = 0;
  ASSERT_EQ(addbutton("b", 0, 0, 10, 10, 10, 0, 1, 1, 1, 1), 0);
  buttonoption(option_key, 30);
  EXPECT_EQ(button[0].key, 30);
}

TEST_F(buttonstest, OptionsWithAnEmptyListDoNothing) {
  button[0].key = 0;
  buttonoption(option_key, 30);
  EXPECT_EQ(button[0].key, 0);
}

TEST_F(buttonstest, OverlappingButtonsBothTakeTheClick) {
  auto frame = [](int x, int y, int left) {
    numbuttons = 0;
    addbutton("a", 100, 100, 100, 50, 20, 0, 1, 1, 1, 1);
    addbutton("b", 150, 120, 100, 50, 20, 0, 1, 1, 1, 1);
    setmouse(x, y, left);
    updatebuttons();
  };
  frame(160, 130, 0);
  EXPECT_EQ(button[0].hover, 1);
  EXPECT_EQ(button[1].hover, 1);
  EXPECT_EQ(button[0].clicked, 0);
  frame(160, 130, 1);
  EXPECT_EQ(button[0].clicked, 1);
  EXPECT_EQ(button[1].clicked, 1);
  // The flag stays until the next press anywhere.
  frame(160, 130, 1);
  EXPECT_EQ(button[0].clicked, 1);
  frame(500, 500, 0);
  EXPECT_EQ(button[0].clicked, 1);
  frame(500, 500, 1);
  EXPECT_EQ(button[0].clicked, 0);
  EXPECT_EQ(button[1].clicked, 0);
  // The right and bottom edges are outside.
  frame(200, 149, 0);
  frame(200, 149, 1);
  EXPECT_EQ(button[0].clicked, 0);
  EXPECT_EQ(button[1].clicked, 1);
}

TEST_F(buttonstest, ShortcutKeys) {
  auto frame = [](int repeat) {
    numbuttons = 0;
    addbutton("k", 0, 0, 10, 10, 10, 0, 1, 1, 1, 1);
    buttonoption(option_key, 20);
    if (repeat) buttonoption(option_repeat);
    updatebuttons();
    int c = button[0].clicked;
    button[0].clicked = 0;  // the screen handles the click
    return c;
  };
  setkey(20, 1);
  EXPECT_EQ(frame(0), 1);
  setkey(20, 1);
  EXPECT_EQ(frame(0), 0);  // held: once only
  setkey(20, 1);
  EXPECT_EQ(frame(1), 1);  // with repeat: every frame
  setkey(20, 1);
  EXPECT_EQ(frame(1), 1);
  // While a text field has the focus, shortcuts are off.
  setkey(20, 0);
  setkey(20, 1);
  textfocus = 1;
  EXPECT_EQ(frame(0), 0);
  EXPECT_EQ(textfocus, 0);  // cleared by the update
  // A modifier must be held with the key.
  numbuttons = 0;
  setkey(20, 0);
  setkey(20, 1);
  addbutton("m", 0, 0, 10, 10, 10, 0, 1, 1, 1, 1);
  buttonoption(option_key, 20);
  buttonoption(option_modifier, key_leftctrl);
  updatebuttons();
  EXPECT_EQ(button[0].clicked, 0);
}

TEST_F(buttonstest, DisabledButtonNeverClicks) {
  numbuttons = 0;
  addbutton("d", 0, 0, 100, 100, 10, 0, 1, 0.5f, 1, 1);
  buttonoption(option_key, 20);
  buttonoption(option_disabled);
  EXPECT_FLOAT_EQ(button[0].r, 0.5f);
  EXPECT_FLOAT_EQ(button[0].g, 0.25f);
  setkey(20, 1);
  setmouse(50, 50, 1);
  updatebuttons();
  EXPECT_EQ(button[0].clicked, 0);
  EXPECT_EQ(button[0].hover, 0);
}

TEST_F(buttonstest, ToggleAndSetValue) {
  int bits = 2, choice = 0;
  auto frame = [&](int left) {
    numbuttons = 0;
    addbutton("toggle", 0, 0, 100, 20, 10, 0, 1, 1, 1, 1);
    buttonoption(option_toggle, &bits, 6);
    addbutton("choice", 0, 100, 100, 20, 10, 0, 1, 1, 1, 1);
    buttonoption(option_setvalue, &choice, 3);
    setmouse(50, 10, left);
    updatebuttons();
  };
  frame(0);
  EXPECT_EQ(button[0].lit, 0);  // only bit 2 of 6 set
  EXPECT_EQ(button[1].lit, 0);
  bits = 6;
  choice = 3;
  frame(0);
  EXPECT_EQ(button[0].lit, 1);
  EXPECT_EQ(button[1].lit, 1);
  frame(1);  // a click flips the bits
  EXPECT_EQ(bits, 0);
  EXPECT_EQ(button[0].clicked, 0);
  choice = 0;
  numbuttons = 0;
  addbutton("toggle", 0, 0, 100, 20, 10, 0, 1, 1, 1, 1);
  buttonoption(option_toggle, &bits, 6);
  addbutton("choice", 0, 100, 100, 20, 10, 0, 1, 1, 1, 1);
  buttonoption(option_setvalue, &choice, 3);
  setmouse(50, 110, 0);
  updatebuttons();
  setmouse(50, 110, 1);
  numbuttons = 0;
  addbutton("toggle", 0, 0, 100, 20, 10, 0, 1, 1, 1, 1);
  buttonoption(option_toggle, &bits, 6);
  addbutton("choice", 0, 100, 100, 20, 10, 0, 1, 1, 1, 1);
  buttonoption(option_setvalue, &choice, 3);
  updatebuttons();
  EXPECT_EQ(choice, 3);
}

TEST_F(buttonstest, GlowEasesTowardLit) {
  int bits = 1;
  for (int i = 0; i < 8; i++) {
    numbuttons = 0;
    addbutton("t", 0, 0, 10, 10, 10, 0, 1, 1, 1, 1);
    buttonoption(option_toggle, &bits, 1);
    updatebuttons();
  }
  EXPECT_NEAR(button[0].glow, -1 + std::pow(0.875, 8), 1e-5);
}

TEST_F(buttonstest, SliderDrag) {
  int value = 0;
  auto frame = [&](int x, int left) {
    numbuttons = 0;
    addbutton("volume", 100, 100, 408, 20, 10, 0, 1, 1, 1, 1);
    buttonoption(option_slider, &value, 0, 100, 10);
    setmouse(x, 110, left);
    updatebuttons();
  };
  frame(104, 0);
  frame(104, 1);  // press on the track's start
  EXPECT_EQ(value, 0);
  EXPECT_EQ(button[0].clicked, 1);
  frame(104 + 100, 1);  // a quarter of the 400-unit track
  EXPECT_EQ(value, 25);
  setkey(key_leftctrl, 1);
  frame(104 + 100, 1);
  EXPECT_EQ(value, 30);  // 25 + 5, down to a multiple of 10
  setkey(key_leftctrl, 0);
  frame(900, 1);  // dragged past the end, outside the box
  EXPECT_EQ(value, 100);
  EXPECT_EQ(button[0].hover, 1);
  frame(900, 0);  // released
  EXPECT_EQ(button[0].clicked, 0);
  frame(104 + 200, 0);
  EXPECT_EQ(value, 100);  // no longer dragged
}

// Tab moves the focus to the next single-line field, wrapping; multi-line fields are
// passed over. Going backward keeps the fields' texts.
TEST_F(buttonstest, TabMovesTheFocus) {
  char first[32] = "one", second[32] = "two", third[32] = "three";
  auto frame = [&]() {
    numbuttons = 0;
    addbutton("", 0, 0, 200, 20, 20, 0, 1, 1, 1, 1);
    buttonoption(option_textfield, first, 31);
    addbutton("", 0, 40, 200, 60, 20, 0, 1, 1, 1, 1);
    buttonoption(option_multiline, second, 31);
    addbutton("", 0, 120, 200, 20, 20, 0, 1, 1, 1, 1);
    buttonoption(option_textfield, third, 31);
    setmouse(600, 600, 0);
    updatebuttons();
  };
  button[2].clicked = 1;  // the last field has the focus
  frame();
  EXPECT_EQ(textfocus, 1);
  keyqueue.count = 1;
  keyqueue.position = 0;
  keyqueue.keys[0] = {43, 9, 0};  // Tab
  frame();
  EXPECT_EQ(button[2].clicked, 0);
  EXPECT_EQ(button[0].clicked, 1);
  frame();  // the first field's callback runs from the next frame
  EXPECT_STREQ(third, "three");
  EXPECT_STREQ(first, "one");
  // Focused by Tab: the whole text is selected.
  EXPECT_EQ(editbuffer.anchor, 0);
  EXPECT_EQ(editbuffer.cursor, 3);
  // Shift+Tab goes back past the multi-line field to the last field.
  keyqueue.count = 1;
  keyqueue.position = 0;
  keyqueue.keys[0] = {43, 9, 1};
  frame();
  keyqueue.count = 0;
  frame();
  EXPECT_EQ(button[0].clicked, 0);
  EXPECT_EQ(button[1].clicked, 0);
  EXPECT_EQ(button[2].clicked, 1);
  frame();
  EXPECT_STREQ(first, "one");
  EXPECT_STREQ(third, "three");
  EXPECT_STREQ(editbuffer.text, "three");
}

// ---------------------------------------------------------------------------
// Drawing.

TEST_F(buttonstest, LabelInkInsideTheBox) {
  glClearColor(0, 0, 0, 1);
  glClear(GL_COLOR_BUFFER_BIT);
  begin2d();
  numbuttons = 0;
  addbutton("Start", 300, 200, 240, 80, 40, 0, 0, 0, 1, 1);  // blue: red comes only from the label
  updatebuttons();
  drawbuttons();
  std::vector<unsigned char> pixels = qvtest::readwindow();
  int inside = 0, outside = 0;
  double sumx = 0, sumy = 0;
  for (int row = 0; row < videoheight; row++)
    for (int x = 0; x < videowidth; x++) {
      if (pixels[(size_t(row) * videowidth + x) * 4] < 100) continue;
      int y = videoheight - 1 - row;
      if (x >= 300 && x < 540 && y >= 200 && y < 280) {
        inside++;
        sumx += x;
        sumy += y;
      } else {
        outside++;
      }
    }
  EXPECT_GT(inside, 100);
  EXPECT_EQ(outside, 0);
  // Centred in the box.
  EXPECT_NEAR(sumx / inside, 420, 12);
  EXPECT_NEAR(sumy / inside, 240, 8);
}

// A hidden button (the in-game Escape button behind the money at the top left) shows
// nothing, not even its hover highlight, yet still takes the click and its key.
TEST_F(buttonstest, HiddenButtonDrawsNoHoverHighlightButStillClicks) {
  struct testcase {
    const char *name;
    bool hidden;
    bool drawn;
  } cases[] = {{"shown", false, true}, {"hidden", true, false}};
  for (const testcase &c : cases) {
    SCOPED_TRACE(c.name);
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    begin2d();
    clearbuttonclicks();
    numbuttons = 0;
    addbutton("", 0, 0, 96, 24, 16, 0, 1, 1, 1, 1);
    buttonoption(option_key, key_escape);
    if (c.hidden) buttonoption(option_hidden);
    setmouse(10, 10, 0);
    updatebuttons();
    drawbuttons();
    EXPECT_EQ(button[0].hover, 1);
    int lit = 0;
    for (int y = 2; y < 22; y += 4)
      for (int x = 4; x < 92; x += 8) lit += qvtest::readpixel(x, y).r > 40;
    EXPECT_EQ(lit > 0, c.drawn) << lit;
    setmouse(10, 10, 1);
    updatebuttons();
    EXPECT_EQ(button[0].clicked, 1);
    clearbuttonclicks();
    setmouse(10, 10, 0);
    setkey(key_escape, 1);
    updatebuttons();
    EXPECT_EQ(button[0].clicked, 1);
    setkey(key_escape, 0);
  }
}

TEST_F(buttonstest, FieldShowsItsValueAndSlidersTheirKnob) {
  glClearColor(0, 0, 0, 1);
  glClear(GL_COLOR_BUFFER_BIT);
  begin2d();
  int value = 50;
  char name[16] = "Agent";
  numbuttons = 0;
  addbutton("", 100, 100, 300, 40, 30, 0, 1, 1, 1, 1);
  buttonoption(option_textfield, name, 15);
  addbutton("", 100, 300, 408, 40, 20, 0, 1, 1, 1, 1);
  buttonoption(option_slider, &value, 0, 100, 1);
  setmouse(900, 600, 0);
  updatebuttons();
  drawbuttons();
  // The field's text in white inside its box.
  int ink = 0;
  for (int y = 100; y < 140; y++)
    for (int x = 100; x < 400; x++) ink += qvtest::readpixel(x, y).r > 200;
  EXPECT_GT(ink, 50);
  // The white knob at x + 400 * 50 / 100.
  EXPECT_GT(qvtest::readpixel(304, 320).r, 200);
  EXPECT_LT(qvtest::readpixel(250, 320).r, 100);
  // A password field shows stars.
  glClear(GL_COLOR_BUFFER_BIT);
  numbuttons = 0;
  addbutton("", 100, 100, 300, 40, 30, 0, 1, 1, 1, 1);
  buttonoption(option_textfield, name, 15);
  buttonoption(option_password);
  updatebuttons();
  drawbuttons();
  int starink = 0;
  for (int y = 100; y < 140; y++)
    for (int x = 100; x < 400; x++) starink += qvtest::readpixel(x, y).r > 200;
  EXPECT_GT(starink, 0);
  EXPECT_NE(starink, ink);
}

}  // namespace
