#include <SDL2/SDL.h>
#include <epoxy/gl.h>
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "device/buttons.h"
#include "device/draw2d.h"
#include "device/input.h"
#include "device/text.h"
#include "device/textures.h"
#include "device/window.h"
#include "tests/support/glsupport.h"
#include "tests/support/testsupport.h"

using namespace qv;

namespace {

using qvtest::pushkey;

void pushtext(const char *text) {
  for (const char *t = text; *t; t++) {
    char c = *t;
    if (c >= 'a' && c <= 'z')
      pushkey(SDL_Scancode(SDL_SCANCODE_A + (c - 'a')), c);
    else if (c >= 'A' && c <= 'Z')
      pushkey(SDL_Scancode(SDL_SCANCODE_A + (c - 'A')), c + 32, KMOD_LSHIFT);
    else if (c == ' ')
      pushkey(SDL_SCANCODE_SPACE, ' ');
  }
}

// Drops whatever the window system queued (focus, exposure) before a test's events.
void drainevents() {
  SDL_PumpEvents();
  SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
}

class inputtest : public ::testing::Test {
 protected:
  void SetUp() override {
    qvtest::loadgamefonts();
    drainevents();
    numbuttons = 0;
    clearbuttonclicks();
    mouse = mousestate{};
    oldmouse = mousestate{};
    memset(keystate, 0, sizeof keystate);
    memset(oldkeystate, 0, sizeof oldkeystate);
    memset(&editbuffer, 0, sizeof editbuffer);
    keyqueue.count = keyqueue.position = 0;
    textfocus = 0;
  }
  void TearDown() override {
    numbuttons = 0;
    clearbuttonclicks();
    quit = 0;
  }
};

// ---------------------------------------------------------------------------
// The event pump.

TEST_F(inputtest, PollQueuesKeysAndCountsWheelNotches) {
  int up = mouse.wheelup, down = mouse.wheeldown;
  SDL_Event wheel;
  memset(&wheel, 0, sizeof wheel);
  wheel.type = SDL_MOUSEWHEEL;
  wheel.wheel.y = 1;
  SDL_PushEvent(&wheel);
  SDL_PushEvent(&wheel);
  wheel.wheel.y = -1;
  SDL_PushEvent(&wheel);
  pushkey(SDL_SCANCODE_Q, 'q', KMOD_RSHIFT);
  pollevents();
  EXPECT_EQ(mouse.wheelup, up + 2);
  EXPECT_EQ(mouse.wheeldown, down + 1);
  ASSERT_EQ(keyqueue.count, 1);
  EXPECT_EQ(keyqueue.position, 0);
  EXPECT_EQ(keyqueue.keys[0].scancode, SDL_SCANCODE_Q);
  EXPECT_EQ(keyqueue.keys[0].keycode, 'q');
  EXPECT_EQ(keyqueue.keys[0].modifiers, KMOD_RSHIFT);
  // The next poll empties the queue but keeps the wheel counts.
  pollevents();
  EXPECT_EQ(keyqueue.count, 0);
  EXPECT_EQ(mouse.wheelup, up + 2);
  EXPECT_EQ(mouse.wheeldown, down + 1);
}

TEST_F(inputtest, KeyQueueHolds1024PressesAPoll) {
  for (int i = 0; i < 1030; i++) pushkey(SDL_SCANCODE_A, 'a');
  pollevents();
  EXPECT_EQ(keyqueue.count, maxkeyqueue);
  pollevents();
  EXPECT_EQ(keyqueue.count, 0);  // the rest were dropped
}

TEST_F(inputtest, QuitEventSetsQuit) {
  quit = 0;
  SDL_Event event;
  memset(&event, 0, sizeof event);
  event.type = SDL_QUIT;
  SDL_PushEvent(&event);
  pollevents();
  EXPECT_EQ(quit, 1);
}

// The pointer is shared by every window on the test's X server, so another test
// program may move it between the warp and the read: each point is tried a few times.
TEST_F(inputtest, MouseReadsInVirtualUnits) {
  SDL_Window *window = static_cast<SDL_Window *>(sdlwindow());
  ASSERT_NE(window, nullptr);
  auto readat = [&](int x, int y) {
    for (int attempt = 0; attempt < 20; attempt++) {
      SDL_WarpMouseInWindow(window, x, y);
      pollevents();
      updatemouse();
      if (mouse.x == x * 1024 / videowidth && mouse.y == y * 640 / videoheight) return 1;
    }
    return 0;
  };
  EXPECT_TRUE(readat(videowidth / 2, videoheight / 2)) << mouse.x << ", " << mouse.y;
  EXPECT_EQ(mouse.x, 512);
  EXPECT_EQ(mouse.y, 320);
  EXPECT_EQ(mouse.left, 0);
  EXPECT_TRUE(readat(videowidth / 4, videoheight - 1)) << mouse.x << ", " << mouse.y;
  EXPECT_EQ(mouse.y, 639);
  updatemouserelative();
  EXPECT_EQ(mouse.x, 512);
  EXPECT_EQ(mouse.y, 320);
  EXPECT_EQ(oldmouse.x, 256);
}

TEST_F(inputtest, KeyboardRefreshKeepsThePreviousState) {
  memset(keystate, 0, sizeof keystate);
  keystate[10] = 1;
  updatekeyboard();
  EXPECT_EQ(oldkeystate[10], 1);
  // No key is held under the test's X server.
  EXPECT_EQ(keystate[10], 0);
}

// A key pressed and let go again between two reads (a pushed key-down without the key held
// in the state) reads as held once, so the tap counts as a press; a key's repeats do not.
TEST_F(inputtest, AKeyTappedBetweenTwoReadsIsHeldForOneRead) {
  drainevents();
  updatekeyboard();
  pushkey(SDL_SCANCODE_C, 'c');
  pollevents();
  pollevents();  // a second poll before the read keeps the tap
  updatekeyboard();
  EXPECT_EQ(keystate[SDL_SCANCODE_C], 1);
  EXPECT_EQ(keypressed(SDL_SCANCODE_C), 1);
  EXPECT_EQ(keystate[SDL_SCANCODE_D], 0);
  updatekeyboard();
  EXPECT_EQ(keystate[SDL_SCANCODE_C], 0) << "released at the next read";
  updatekeyboard();
  EXPECT_EQ(keystate[SDL_SCANCODE_C], 0);

  SDL_Event repeat;
  memset(&repeat, 0, sizeof repeat);
  repeat.type = SDL_KEYDOWN;
  repeat.key.state = SDL_PRESSED;
  repeat.key.repeat = 1;
  repeat.key.keysym.scancode = SDL_SCANCODE_C;
  repeat.key.keysym.sym = 'c';
  ASSERT_EQ(SDL_PushEvent(&repeat), 1);
  pollevents();
  updatekeyboard();
  EXPECT_EQ(keystate[SDL_SCANCODE_C], 0) << "a repeat is no press";
  EXPECT_EQ(keyqueue.count, 1) << "but a text field still gets it";
}

TEST_F(inputtest, KeyNames) {
  initkeynames();
  struct {
    int scancode;
    const char *name;
  } cases[] = {{0, "None"},   {4, "A"},      {29, "Z"},      {30, "1"},    {38, "9"},    {39, "0"},
               {40, "Enter"}, {44, "Space"}, {54, "Comma"},  {55, "Period"}, {79, "Right"}, {82, "Up"},
               {86, "Minus"}, {87, "Plus"},  {89, "End"},    {93, "Center"}, {99, "Del"},  {224, "Ctrl"},
               {225, "Shift"}, {226, "Alt"}, {41, ""},       {511, ""}};
  for (const auto &c : cases) EXPECT_STREQ(keynames[c.scancode], c.name) << c.scancode;
}

// ---------------------------------------------------------------------------
// Reading the queue as edit actions.

TEST_F(inputtest, ShiftGivesTheUsLayout) {
  struct {
    SDL_Scancode scancode;
    SDL_Keycode keycode;
    int shift;
    int expected;
  } cases[] = {
      {SDL_SCANCODE_A, 'a', 0, 'a'},          {SDL_SCANCODE_A, 'a', 1, 'A'},
      {SDL_SCANCODE_2, '2', 1, '@'},          {SDL_SCANCODE_MINUS, '-', 1, '_'},
      {SDL_SCANCODE_APOSTROPHE, '\'', 1, '"'}, {SDL_SCANCODE_SEMICOLON, ';', 1, ':'},
      {SDL_SCANCODE_EQUALS, '=', 1, '+'},     {SDL_SCANCODE_9, '9', 1, '('},
      {SDL_SCANCODE_GRAVE, '`', 1, '`'},      {SDL_SCANCODE_LEFTBRACKET, '[', 1, '['},
      {SDL_SCANCODE_BACKSLASH, '\\', 1, '\\'}, {SDL_SCANCODE_DELETE, SDLK_DELETE, 0, edit_delete},
      {SDL_SCANCODE_BACKSPACE, '\b', 0, edit_backspace}, {SDL_SCANCODE_RETURN, '\r', 0, edit_leave},
      {SDL_SCANCODE_ESCAPE, 27, 0, edit_leave}, {SDL_SCANCODE_TAB, '\t', 0, edit_next},
      {SDL_SCANCODE_TAB, '\t', 1, edit_previous},
  };
  for (const auto &c : cases) {
    keyqueue.count = 1;
    keyqueue.position = 0;
    keyqueue.keys[0] = {c.scancode, c.keycode, c.shift ? KMOD_LSHIFT : 0};
    EXPECT_EQ(readtextinput(), c.expected) << c.scancode << " shift " << c.shift;
    EXPECT_EQ(readtextinput(), edit_none);
  }
  // Keys outside 32..122 and the left Shift key itself give nothing.
  keyqueue.count = 3;
  keyqueue.position = 0;
  keyqueue.keys[0] = {SDL_SCANCODE_F1, SDLK_F1, 0};
  keyqueue.keys[1] = {SDL_SCANCODE_LSHIFT, SDLK_LSHIFT, KMOD_LSHIFT};
  keyqueue.keys[2] = {SDL_SCANCODE_LEFTBRACKET, '{', 0};
  EXPECT_EQ(readtextinput(), edit_none);
}

TEST_F(inputtest, EditingKeys) {
  strcpy(editbuffer.text, "hello");
  editbuffer.cursor = editbuffer.anchor = 2;
  keyqueue.count = 0;
  keyqueue.position = 0;
  auto key = [](SDL_Scancode s, int shift) {
    keyqueue.keys[keyqueue.count++] = {s, 0, shift ? KMOD_LSHIFT : 0};
  };
  key(SDL_SCANCODE_HOME, 0);
  key(SDL_SCANCODE_END, 1);
  EXPECT_EQ(readtextinput(), edit_none);
  EXPECT_EQ(editbuffer.anchor, 0);
  EXPECT_EQ(editbuffer.cursor, 5);
  key(SDL_SCANCODE_LEFT, 0);
  EXPECT_EQ(readtextinput(), edit_none);
  EXPECT_EQ(editbuffer.cursor, 4);
  EXPECT_EQ(editbuffer.anchor, 4);
  key(SDL_SCANCODE_RIGHT, 0);
  key(SDL_SCANCODE_RIGHT, 0);
  EXPECT_EQ(readtextinput(), edit_none);
  EXPECT_EQ(editbuffer.cursor, 5);
  key(SDL_SCANCODE_INSERT, 0);
  EXPECT_EQ(readtextinput(), edit_none);
  EXPECT_EQ(editbuffer.overwrite, 1);
}

// ---------------------------------------------------------------------------
// The edit buffer.

TEST_F(inputtest, InsertAndOverwrite) {
  strcpy(editbuffer.text, "abc");
  editbuffer.cursor = editbuffer.anchor = 1;
  EXPECT_EQ(inserttextchar('X'), 2);
  EXPECT_STREQ(editbuffer.text, "aXbc");
  editbuffer.overwrite = 1;
  EXPECT_EQ(inserttextchar('Y'), 3);
  EXPECT_STREQ(editbuffer.text, "aXYc");
  editbuffer.cursor = 4;
  EXPECT_EQ(inserttextchar('Z'), 5);
  EXPECT_STREQ(editbuffer.text, "aXYcZ");
  EXPECT_EQ(editbuffer.anchor, 5);
  // Deleting a selection.
  editbuffer.anchor = 1;
  editbuffer.cursor = 3;
  EXPECT_EQ(deletetextselection(), 1);
  EXPECT_STREQ(editbuffer.text, "acZ");
  EXPECT_EQ(editbuffer.cursor, 1);
  EXPECT_EQ(editbuffer.anchor, 1);
  EXPECT_EQ(deletetextselection(), 0);
}

// The edit text holds 8192 characters and a terminator; a full text takes no more.
TEST_F(inputtest, FullEditBufferRefusesInsertion) {
  memset(editbuffer.text, 'a', maxedittext);
  editbuffer.text[maxedittext] = 0;
  memset(editbuffer.scratch, 'S', 4);
  editbuffer.cursor = editbuffer.anchor = 100;
  EXPECT_EQ(inserttextchar('b'), 0);
  EXPECT_EQ(editbuffer.text[maxedittext], 0);
  EXPECT_EQ(editbuffer.text[100], 'a');
  EXPECT_EQ(editbuffer.scratch[0], 'S');
  EXPECT_EQ(editbuffer.cursor, 100);
  // One character short of full: the insertion fits, and the terminator with it.
  editbuffer.text[maxedittext - 1] = 0;
  EXPECT_EQ(inserttextchar('b'), 101);
  EXPECT_EQ(strlen(editbuffer.text), size_t(maxedittext));
  EXPECT_EQ(editbuffer.scratch[0], 'S');
  // Overwriting at the end: at 8191 it appends the last character; past it, refused.
  editbuffer.text[maxedittext - 1] = 0;
  editbuffer.overwrite = 1;
  editbuffer.cursor = maxedittext - 1;
  EXPECT_EQ(inserttextchar('c'), maxedittext);
  EXPECT_EQ(editbuffer.text[maxedittext - 1], 'c');
  EXPECT_EQ(editbuffer.text[maxedittext], 0);
  EXPECT_EQ(inserttextchar('d'), 0);
  EXPECT_EQ(editbuffer.scratch[0], 'S');
}

TEST_F(inputtest, HitInAMultiLineField) {
  numbuttons = 1;
  currentbutton = 0;
  buttonrecord &bt = button[0];
  memset(&bt, 0, sizeof bt);
  bt.kind = button_multiline;
  bt.x = 100;
  bt.y = 100;
  bt.size = 20;
  bt.width = textwidth("abc d", 20) + 0.5f;  // "def" goes to the second line
  bt.height = 100;
  bt.maxlength = 100;
  strcpy(editbuffer.text, "abc def");
  struct {
    int x, y, expected;
  } cases[] = {{101, 105, 0}, {101, 125, 4}, {500, 105, 3}, {500, 125, 7}, {101, 190, 7}};
  for (const auto &c : cases) {
    mouse.x = c.x;
    mouse.y = c.y;
    EXPECT_EQ(textfieldhit(), c.expected) << c.x << ", " << c.y;
  }
  numbuttons = 0;
}

TEST_F(inputtest, DrawnFieldShowsCaretAndSelection) {
  glClearColor(0, 0, 0, 1);
  numbuttons = 1;
  memset(&button[0], 0, sizeof button[0]);
  button[0].kind = button_textfield;
  strcpy(editbuffer.text, "--");
  const float size = 60, width = textwidth("--", size);
  auto drawn = [&](int anchor, int cursor) {
    glClear(GL_COLOR_BUFFER_BIT);
    begin2d();
    editbuffer.anchor = anchor;
    editbuffer.cursor = cursor;
    drawtextfield(0, editbuffer.text, 100, 100, 400, size, size, 0, 1, 1, 1, 1);
  };
  // The caret at the end: an underscore right of the text, near the line's bottom.
  drawn(2, 2);
  int caret = 0, selected = 0;
  for (int y = 100; y < 160; y++)
    for (int x = int(100 + width) + 1; x < int(100 + width + size * fonts[0].advance['_']); x++)
      caret += qvtest::readpixel(x, y).r > 100;
  EXPECT_GT(caret, 0);
  // Nothing selected: the rows above the dashes stay dark.
  EXPECT_LT(qvtest::readpixel(int(100 + width / 2), 104).r, 20);
  // Both selected: a half-bright box over each character's whole height.
  drawn(0, 2);
  selected = qvtest::readpixel(int(100 + width / 2), 104).r;
  EXPECT_GT(selected, 90);
  EXPECT_LT(selected, 170);
  numbuttons = 0;
}

// ---------------------------------------------------------------------------
// Text fields driven by key events.

class textfieldtest : public inputtest {
 protected:
  char name[32] = "Bo";
  int number = 7;
  // One frame of a screen with a text field and a number field.
  void frame(int mousex, int mousey, int left) {
    pollevents();
    oldmouse = mouse;
    mouse.x = mousex;
    mouse.y = mousey;
    mouse.left = left;
    numbuttons = 0;
    addbutton("Name", 100, 100, 400, 30, 30, 0, 1, 1, 1, 1);
    buttonoption(option_textfield, name, 12);
    addbutton("Number", 100, 200, 400, 30, 30, 0, 1, 1, 1, 1);
    buttonoption(option_intfield, &number, 6);
    updatebuttons();
  }
};

TEST_F(textfieldtest, FocusedFieldTakesTypedText) {
  frame(700, 500, 0);
  frame(490, 110, 1);  // click right of the text: caret at its end
  EXPECT_EQ(button[0].clicked, 1);
  EXPECT_EQ(textfocus, 1);
  EXPECT_EQ(editbuffer.cursor, 2);
  EXPECT_EQ(editbuffer.anchor, 2);
  pushtext("nd Jim");
  frame(490, 110, 0);
  EXPECT_STREQ(name, "Bond Jim");
  // Backspace and Delete.
  pushkey(SDL_SCANCODE_BACKSPACE, SDLK_BACKSPACE);
  pushkey(SDL_SCANCODE_HOME, SDLK_HOME);
  pushkey(SDL_SCANCODE_DELETE, SDLK_DELETE);
  frame(490, 110, 0);
  EXPECT_STREQ(name, "ond Ji");
  // The field's max length holds.
  pushtext("abcdefghijkl");
  frame(490, 110, 0);
  EXPECT_EQ(strlen(name), 12u);
  // Enter leaves the field; the text stays.
  pushkey(SDL_SCANCODE_RETURN, SDLK_RETURN);
  frame(490, 110, 0);
  EXPECT_EQ(button[0].clicked, 0);
  EXPECT_EQ(strlen(name), 12u);
  frame(490, 110, 0);
  EXPECT_EQ(textfocus, 0);
}

// A held Return or Escape: the window repeats it. Only the press leaves the field, so a
// field that a press of Return focused (the chat line) keeps the keyboard through the
// repeats of that press; held letters type on.
TEST_F(textfieldtest, OnlyAPressOfReturnOrEscapeLeavesTheField) {
  for (int key : {SDL_SCANCODE_RETURN, SDL_SCANCODE_ESCAPE}) {
    SCOPED_TRACE(key);
    strcpy(name, "");
    frame(700, 500, 0);
    frame(490, 110, 1);
    ASSERT_EQ(button[0].clicked, 1);
    pushkey(key, key == SDL_SCANCODE_RETURN ? SDLK_RETURN : SDLK_ESCAPE, 0, 1);
    pushkey(SDL_SCANCODE_A, 'a');
    pushkey(SDL_SCANCODE_A, 'a', 0, 1);
    pushkey(key, key == SDL_SCANCODE_RETURN ? SDLK_RETURN : SDLK_ESCAPE, KMOD_LSHIFT, 1);
    frame(490, 110, 0);
    EXPECT_EQ(button[0].clicked, 1) << "a repeat let the field go";
    EXPECT_STREQ(name, "aa");
    pushkey(key, key == SDL_SCANCODE_RETURN ? SDLK_RETURN : SDLK_ESCAPE);
    frame(490, 110, 0);
    EXPECT_EQ(button[0].clicked, 0) << "the press did not let the field go";
  }
}

TEST_F(textfieldtest, SelectAllAndReplace) {
  frame(700, 500, 0);
  frame(110, 110, 1);
  pushkey(SDL_SCANCODE_HOME, SDLK_HOME);
  pushkey(SDL_SCANCODE_END, SDLK_END, KMOD_LSHIFT);
  pushkey(SDL_SCANCODE_X, 'x', KMOD_LSHIFT);
  frame(110, 110, 0);
  EXPECT_STREQ(name, "X");
}

TEST_F(textfieldtest, ClickElsewhereTakesTheFocus) {
  frame(700, 500, 0);
  frame(110, 110, 1);
  EXPECT_EQ(button[0].clicked, 1);
  frame(700, 500, 0);
  frame(700, 500, 1);
  EXPECT_EQ(button[0].clicked, 0);
  frame(700, 500, 0);
  EXPECT_EQ(textfocus, 0);
}

TEST_F(textfieldtest, NumberFieldParsesOrKeepsItsValue) {
  frame(700, 500, 0);
  frame(490, 210, 1);
  EXPECT_EQ(button[1].clicked, 1);
  pushkey(SDL_SCANCODE_4, '4');
  pushkey(SDL_SCANCODE_2, '2');
  frame(490, 210, 0);
  EXPECT_EQ(number, 742);
  // A text that does not parse keeps the last value.
  pushkey(SDL_SCANCODE_HOME, SDLK_HOME);
  pushkey(SDL_SCANCODE_END, SDLK_END, KMOD_LSHIFT);
  pushkey(SDL_SCANCODE_Q, 'q');
  frame(490, 210, 0);
  EXPECT_STREQ(editbuffer.text, "q");
  EXPECT_EQ(number, 742);
}

TEST_F(textfieldtest, ClickPlacesTheCaretUnderTheMouse) {
  strcpy(name, "WWWW");
  frame(700, 500, 0);
  const fontrecord &f = fonts[0];
  float w = 30 * f.advance['W'];
  frame(100 + int(w * 2.5f), 110, 1);  // in the third W
  EXPECT_EQ(editbuffer.cursor, 2);
  EXPECT_EQ(editbuffer.anchor, 2);
  // Dragging selects.
  frame(100 + int(w * 0.5f), 110, 1);
  EXPECT_EQ(editbuffer.cursor, 0);
  EXPECT_EQ(editbuffer.anchor, 2);
}

}  // namespace
