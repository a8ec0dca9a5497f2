// The event pump, keyboard and mouse state, key names and the text fields.
#include "device/input.h"

#include <SDL2/SDL.h>
#include <epoxy/gl.h>

#include <cstdio>
#include <cstring>

#include "device/buttons.h"
#include "device/steam.h"
#include "device/text.h"
#include "device/textures.h"
#include "device/window.h"
#include "frame/frame.h"

namespace qv {

// Filled by notekeydown during pollevents and emptied at the start of each pollevents;
// readtextinput consumes it through position, so keys not read before the next poll are lost.
keyqueuerecord keyqueue;
// Indexed by SDL scancode; initkeynames zeroes the whole table, so scancodes it does not name keep
// a zeroed entry.
char keynames[numkeynames][keynamesize];
// Shared by every text-field function below: the selection runs between anchor and cursor,
// whichever is lower, up to the other, exclusive.
editbufferrecord editbuffer;
int textfocus = 0;
int mousecaptured = 0;

// ---------------------------------------------------------------------------
// Events and state.

// Left presses seen as events since the mouse state was last read: a press and release
// that both fall between two reads still count as a click.
static int leftpressevents = 0;
// Likewise for the keys: the scancodes pressed (not repeats) since the keyboard state was
// last read.
static uint8_t keypressevents[numscancodes];

// Both counters go back to zero, so readtextinput's position never points past a fresh queue.
void emptykeyqueue() {
  keyqueue.count = 0;
  keyqueue.position = 0;
}

// The press is marked even when the queue is full; only the queued copy is dropped once
// maxkeyqueue entries are held.
void notekeydown(int scancode, int keycode, int modifiers, int repeat) {
  if (!repeat && scancode >= 0 && scancode < numscancodes) keypressevents[scancode] = 1;
  if (keyqueue.count < maxkeyqueue) {
    keyevent &k = keyqueue.keys[keyqueue.count++];
    k.scancode = scancode;
    k.keycode = keycode;
    k.modifiers = modifiers;
    k.repeat = repeat ? 1 : 0;
  }
}

// Wheel notches accumulate across polls: a wheel.y of -2 adds 2 to wheeldown. Nothing here resets
// the wheel counts.
void pollevents() {
  emptykeyqueue();
  SDL_Event event;
  while (SDL_PollEvent(&event)) {
    switch (event.type) {
      case SDL_MOUSEWHEEL:
        if (event.wheel.y > 0) mouse.wheelup += event.wheel.y;
        if (event.wheel.y < 0) mouse.wheeldown -= event.wheel.y;
        break;
      case SDL_KEYDOWN:
        notekeydown(event.key.keysym.scancode, event.key.keysym.sym, event.key.keysym.mod, event.key.repeat);
        break;
      case SDL_MOUSEBUTTONDOWN:
        if (event.button.button == SDL_BUTTON_LEFT) leftpressevents++;
        break;
      case SDL_QUIT:
        quit = 1;
        break;
      default:
        break;
    }
  }
  // Steam callbacks run once per poll, after SDL's queue is drained.
  runsteamcallbacks();
}

// oldkeystate takes the previous read before keystate is overwritten. count is clamped to
// 0..numscancodes, and a null state leaves every key up except the taps added below.
void takekeyboardstate(const uint8_t *state, int count) {
  memcpy(oldkeystate, keystate, sizeof keystate);
  if (count > numscancodes) count = numscancodes;
  if (count < 0) count = 0;
  memset(keystate, 0, sizeof keystate);
  if (state) memcpy(keystate, state, size_t(count));
  // Pressed and released since the last read: held for this one read, released at the next,
  // so a tap shorter than a frame still counts once.
  for (int k = 0; k < numscancodes; k++)
    if (keypressevents[k] && !keystate[k] && !oldkeystate[k]) keystate[k] = 1;
  // Cleared after use, so a press event adds at most one synthesised held read.
  memset(keypressevents, 0, sizeof keypressevents);
  // Right shift is folded into left shift, so code testing only key_leftshift sees either key.
  if (keystate[key_rightshift]) keystate[key_leftshift] = 1;
}

void updatekeyboard() {
  int count = 0;
  const Uint8 *state = SDL_GetKeyboardState(&count);
  takekeyboardstate(state, count);
}

// A tap between two reads: leftpressevents is 1 while the mask and oldmouse show the button up, so
// left is 1 for this read. On the next read, left is 0 and oldmouse.left is 1, so leftreleased
// fires once.
static void readbuttons(Uint32 mask) {
  mouse.left = (mask & SDL_BUTTON_LMASK) ? 1 : 0;
  // Pressed and released since the last read: held for this one read, released at the next.
  if (!mouse.left && !oldmouse.left && leftpressevents > 0) mouse.left = 1;
  leftpressevents = 0;
  mouse.right = (mask & SDL_BUTTON_RMASK) ? 1 : 0;
  mouse.leftreleased = !mouse.left && oldmouse.left;
  mouse.rightreleased = !mouse.right && oldmouse.right;
  mouse.buttons = int(mask);
}

// oldmouse is copied first so readbuttons compares against the previous read. Window pixels are
// scaled to a 1024 x 640 space: a 1920-wide window with x = 960 gives 512. The 64-bit product
// keeps x * 1024 from overflowing, and a zero size counts as 1.
void updatemouse() {
  oldmouse = mouse;
  // SDL's mouse state is refreshed before it is read.
  SDL_PumpEvents();
  int x = 0, y = 0;
  Uint32 mask = SDL_GetMouseState(&x, &y);
  int w = videowidth > 0 ? videowidth : 1, h = videoheight > 0 ? videoheight : 1;
  mouse.x = int((long long)x * 1024 / w);
  mouse.y = int((long long)y * 640 / h);
  readbuttons(mask);
}

// dx and dy carry the motion since the last read. The position stays pinned at 512, 320, the
// centre of the 1024 x 640 space.
void updatemouserelative() {
  oldmouse = mouse;
  SDL_PumpEvents();
  int dx = 0, dy = 0;
  Uint32 mask = SDL_GetRelativeMouseState(&dx, &dy);
  // The captured cursor is held at the window's centre: a menu read over the captured
  // mouse (the player menu) then starts its cursor there, not at the window's edge where
  // the turning view pushed it. In relative mode the warp moves only the position read
  // here, never the pointer of the window system.
  SDL_Window *window = static_cast<SDL_Window *>(sdlwindow());
  if (window && SDL_GetRelativeMouseMode()) {
    int w = 0, h = 0;
    SDL_GetWindowSize(window, &w, &h);
    SDL_WarpMouseInWindow(window, w / 2, h / 2);
  }
  mouse.dx = dx;
  mouse.dy = dy;
  mouse.x = 512;
  mouse.y = 320;
  readbuttons(mask);
}

// Names longer than keynamesize - 1 characters are cut short.
static void setkeyname(int scancode, const char *name) {
  snprintf(keynames[scancode], keynamesize, "%s", name);
}

// The numbers are SDL scancodes: 4..29 are A..Z, 30..38 are 1..9 and 39 is 0. 79..82 are the
// arrows, and 86..99 are keypad keys named by their navigation labels (89 is keypad 1, End).
// 224..226 are the left Ctrl, Shift and Alt.
void initkeynames() {
  memset(keynames, 0, sizeof keynames);
  setkeyname(0, "None");
  for (int i = 0; i < 26; i++) {
    char name[2] = {char('A' + i), 0};
    setkeyname(4 + i, name);
  }
  for (int i = 0; i < 9; i++) {
    char name[2] = {char('1' + i), 0};
    setkeyname(30 + i, name);
  }
  setkeyname(39, "0");
  setkeyname(40, "Enter");
  setkeyname(44, "Space");
  setkeyname(54, "Comma");
  setkeyname(55, "Period");
  setkeyname(79, "Right");
  setkeyname(80, "Left");
  setkeyname(81, "Down");
  setkeyname(82, "Up");
  setkeyname(86, "Minus");
  setkeyname(87, "Plus");
  setkeyname(89, "End");
  setkeyname(91, "PgDn");
  setkeyname(93, "Center");
  setkeyname(95, "Home");
  setkeyname(97, "PgUp");
  setkeyname(98, "Ins");
  setkeyname(99, "Del");
  setkeyname(224, "Ctrl");
  setkeyname(225, "Shift");
  setkeyname(226, "Alt");
}

// ---------------------------------------------------------------------------
// The edit buffer.

static int editlength() { return int(strnlen(editbuffer.text, maxedittext)); }

// The text can change under the edit buffer, so cursor and anchor are clamped to 0..length before
// use.
static void limitcursor() {
  int length = editlength();
  if (editbuffer.cursor < 0) editbuffer.cursor = 0;
  if (editbuffer.cursor > length) editbuffer.cursor = length;
  if (editbuffer.anchor < 0) editbuffer.anchor = 0;
  if (editbuffer.anchor > length) editbuffer.anchor = length;
}

// Maps an unshifted character to the one shift gives on a US layout: 'a' gives 'A', '1' gives '!'.
// Anything unlisted comes back unchanged.
static int shifted(int c) {
  if (c >= 'a' && c <= 'z') return c - 32;
  switch (c) {
    case '\'': return '"';
    case ',': return '<';
    case '-': return '_';
    case '.': return '>';
    case '/': return '?';
    case '0': return ')';
    case '1': return '!';
    case '2': return '@';
    case '3': return '#';
    case '4': return '$';
    case '5': return '%';
    case '6': return '^';
    case '7': return '&';
    case '8': return '*';
    case '9': return '(';
    case ';': return ':';
    case '=': return '+';
    default: return c;
  }
}

// Consumes queued keys until one yields an action. Insert, Home, End and the arrows are applied
// here and the loop goes on; with shift held, the anchor stays put, so the selection grows.
// edit_none means the queue is used up.
int readtextinput() {
  for (;;) {
    limitcursor();
    if (keyqueue.position >= keyqueue.count || keyqueue.position >= maxkeyqueue) return edit_none;
    const keyevent &k = keyqueue.keys[keyqueue.position++];
    // Shift comes from the modifiers recorded with each event, not from the current keyboard
    // state.
    int shift = (k.modifiers & (KMOD_LSHIFT | KMOD_RSHIFT)) != 0;
    switch (k.scancode) {
      case SDL_SCANCODE_DELETE:
        return edit_delete;
      case SDL_SCANCODE_BACKSPACE:
        return edit_backspace;
      case SDL_SCANCODE_LSHIFT:
        continue;
      case SDL_SCANCODE_RETURN:
      case SDL_SCANCODE_ESCAPE:
        // Only a press lets the field go: the window's repeats of a held Return or Escape
        // belong to the press that went before them, which may have given this very field
        // the keyboard.
        if (k.repeat) continue;
        return edit_leave;
      case SDL_SCANCODE_TAB:
        return shift ? edit_previous : edit_next;
      case SDL_SCANCODE_INSERT:
        editbuffer.overwrite = !editbuffer.overwrite;
        continue;
      case SDL_SCANCODE_HOME:
        editbuffer.cursor = 0;
        if (!shift) editbuffer.anchor = 0;
        continue;
      case SDL_SCANCODE_END:
        editbuffer.cursor = editlength();
        if (!shift) editbuffer.anchor = editbuffer.cursor;
        continue;
      case SDL_SCANCODE_LEFT:
        if (editbuffer.cursor > 0) editbuffer.cursor--;
        if (!shift) editbuffer.anchor = editbuffer.cursor;
        continue;
      case SDL_SCANCODE_RIGHT:
        if (editbuffer.cursor < editlength()) editbuffer.cursor++;
        if (!shift) editbuffer.anchor = editbuffer.cursor;
        continue;
      default:
        break;
    }
    int c = k.keycode;
    // Only keycodes 32..122 (space to 'z') are typed; SDL's keycodes for keys without a character
    // lie far above 122 and are skipped.
    if (c < 32 || c > 122) continue;
    return shift ? shifted(c) : c;
  }
}

// Returns the new cursor, or 0 when nothing is written. Insert: "ab" with cursor 1 and 'x' moves
// "b" and its terminator up one byte, giving "axb" with cursor 2. Overwrite replaces in place and
// adds a terminator only when writing at the end.
int inserttextchar(int character) {
  int length = editlength();
  int cursor = editbuffer.cursor;
  if (cursor > maxedittext - 1 || cursor < 0 || cursor > length) return 0;
  char *text = editbuffer.text;
  if (!editbuffer.overwrite) {
    // The text and its terminator must still fit: a full buffer takes nothing more.
    if (length >= maxedittext) return 0;
    memmove(text + cursor + 1, text + cursor, size_t(length - cursor + 1));
    text[cursor] = char(character);
  } else {
    text[cursor] = char(character);
    if (cursor == length) text[cursor + 1] = 0;
  }
  editbuffer.cursor = cursor + 1;
  editbuffer.anchor = editbuffer.cursor;
  return editbuffer.cursor;
}

// Removes the characters from lo up to hi by moving the tail, terminator included, down. "hello"
// with anchor 1 and cursor 3 becomes "hlo" with the cursor at 1. Returns 0 when the selection is
// empty.
int deletetextselection() {
  limitcursor();
  int lo = editbuffer.anchor < editbuffer.cursor ? editbuffer.anchor : editbuffer.cursor;
  int hi = editbuffer.anchor < editbuffer.cursor ? editbuffer.cursor : editbuffer.anchor;
  if (lo == hi) return 0;
  int length = editlength();
  memmove(editbuffer.text + lo, editbuffer.text + hi, size_t(length - hi + 1));
  editbuffer.cursor = lo;
  limitcursor();
  editbuffer.anchor = editbuffer.cursor;
  return 1;
}

// length - index bytes move: the characters after index plus the terminator. "abc" with index 1
// becomes "ac".
static void removeat(int index) {
  int length = editlength();
  if (index < 0 || index >= length) return;
  memmove(editbuffer.text + index, editbuffer.text + index + 1, size_t(length - index));
}

static int validbutton(int index) { return index >= 0 && index < numbuttons && index < maxbuttons; }

// Applies one readtextinput action to the current field and returns whether it still holds the
// focus. A typed character first replaces the selection, then is inserted only while the text is
// shorter than bt.maxlength.
int textfieldkey(int action) {
  if (!validbutton(currentbutton)) return 0;
  buttonrecord &bt = button[currentbutton];
  if (action >= 32) {
    deletetextselection();
    if (editlength() < bt.maxlength) inserttextchar(action);
  } else if (action == edit_delete) {
    // Delete removes the selection, or else the character at the cursor.
    if (!deletetextselection()) removeat(editbuffer.cursor);
  } else if (action == edit_backspace) {
    if (!deletetextselection() && editbuffer.cursor > 0) {
      removeat(editbuffer.cursor - 1);
      editbuffer.cursor--;
      editbuffer.anchor = editbuffer.cursor;
    }
  } else if (action == edit_next || action == edit_previous) {
    // numbuttons - 1 steps backwards modulo numbuttons: with 5 buttons and current 0,
    // edit_previous tries 4, then 3, 2, 1.
    int step = action == edit_next ? 1 : numbuttons - 1;
    int j = currentbutton;
    // Every other button once; a lone field keeps the focus.
    for (int n = 1; n < numbuttons; n++) {
      j = (j + step) % numbuttons;
      if (button[j].kind == button_textfield) {
        // The focus passes by setting the other field's clicked flag; this field's flag is cleared
        // only when another text field is found.
        button[j].clicked = 1;
        bt.clicked = 0;
        break;
      }
    }
  } else if (action == edit_leave) {
    bt.clicked = 0;
  }
  return bt.clicked ? 1 : 0;
}

// Maps the mouse to a character index by adding glyph advances at the drawn size. The first
// character whose right edge passes the mouse x, on a row whose bottom is below the mouse, is
// chosen. Past every character, the text's length (capped by maxlength) comes back.
int textfieldhit() {
  if (!validbutton(currentbutton)) return 0;
  const buttonrecord &bt = button[currentbutton];
  const fontrecord &f = fonts[font >= 0 && font < numfonts ? font : 0];
  float dx = float(mouse.x) - bt.x, dy = float(mouse.y) - bt.y;
  int multi = bt.kind == button_multiline;
  if (multi) wraptext(editbuffer.text, bt.width, bt.height, bt.size, bt.flags);
  // The text as the field draws it: a long single line smaller, to fit.
  const float size = fieldtextsize(bt, editbuffer.text, fieldcaretroom);
  // bottom starts as the first row's lower edge relative to bt.y; each wrap adds one row of
  // bt.size.
  float p = 0, bottom = bt.size;
  int k = 0, j = 0;
  for (; editbuffer.text[j] && j < bt.maxlength && j < maxedittext; j++) {
    p += size * f.advance[(unsigned char)editbuffer.text[j]];
    if (dy < bottom && p > dx) return j;
    if (multi && k < wraplist.count && j == wraplist.breaks[k]) {
      if (dy < bottom) return j;
      p = 0;
      bottom += bt.size;
      k++;
    }
  }
  return j;
}

// Emits one textured quad from the font's corner table; it must be called between
// glBegin(GL_QUADS) and glEnd.
static void glyphquad(const fontrecord &f, int glyph, float x, float y, float width, float size) {
  const float(*uv)[2] = f.corners[glyph];
  const float vx[4] = {x, x + width, x + width, x};
  const float vy[4] = {y, y, y + size, y + size};
  for (int k = 0; k < 4; k++) {
    glTexCoord2f(uv[k][0], uv[k][1]);
    glVertex2f(vx[k], vy[k]);
  }
}

// Draws each character, an '_' glyph over the character at the cursor, and glyph 0 at half alpha
// over selected characters. A row that would pass height ends the drawing.
void drawtextfield(int buttonindex, const char *text, float x, float y, float width, float height, float size,
                   int flags, float r, float g, float b, float a) {
  if (!text || buttonindex < 0 || buttonindex >= maxbuttons) return;
  const fontrecord &f = fonts[font >= 0 && font < numfonts ? font : 0];
  int multi = button[buttonindex].kind == button_multiline;
  if (multi) wraptext(text, width, height, size, flags);
  if (f.texture >= 0 && f.texture < maxtextures) glBindTexture(GL_TEXTURE_2D, textures[f.texture].glname);
  int lo = editbuffer.anchor < editbuffer.cursor ? editbuffer.anchor : editbuffer.cursor;
  int hi = editbuffer.anchor < editbuffer.cursor ? editbuffer.cursor : editbuffer.anchor;
  glBegin(GL_QUADS);
  float p = 0, l = 0;
  int k = 0, i = 0, stopped = 0;
  for (; text[i] && i < maxtextlength; i++) {
    if (l + size > height) {
      stopped = 1;
      break;
    }
    unsigned char ch = (unsigned char)text[i];
    float w = size * f.advance[ch];
    glColor4f(r, g, b, a);
    glyphquad(f, ch, x + p, y + l, w, size);
    if (i == editbuffer.cursor) glyphquad(f, '_', x + p, y + l, size * f.advance[int('_')], size);
    if (i >= lo && i < hi) {
      glColor4f(r, g, b, a / 2);
      glyphquad(f, 0, x + p, y + l, w, size);
    }
    p += w;
    // A wrap break falls after character i, so that character stays on the row that is ending.
    if (multi && k < wraplist.count && i == wraplist.breaks[k]) {
      p = 0;
      l += size;
      k++;
    }
  }
  // A cursor at the end of the text draws its '_' after the last character, but only if drawing
  // was not cut off and a row still fits.
  if (!stopped && i == editbuffer.cursor && l + size <= height) {
    glColor4f(r, g, b, a);
    glyphquad(f, '_', x + p, y + l, size * f.advance[int('_')], size);
  }
  glEnd();
}

// Loads the field's value into the edit text.
static void loadfield(const buttonrecord &bt) {
  // Field type 1 is int, 2 unsigned and 3 float; any other type copies a string of at most the
  // smaller of maxlength and maxedittext characters.
  char *text = editbuffer.text;
  text[0] = 0;
  if (!bt.target) return;
  switch (bt.fieldtype) {
    case 1:
      snprintf(text, maxedittext + 1, "%d", *static_cast<const int *>(bt.target));
      break;
    case 2:
      snprintf(text, maxedittext + 1, "%u", *static_cast<const unsigned *>(bt.target));
      break;
    case 3:
      snprintf(text, maxedittext + 1, "%g", double(*static_cast<const float *>(bt.target)));
      break;
    default: {
      int limit = bt.maxlength < maxedittext ? bt.maxlength : maxedittext;
      if (limit < 0) limit = 0;
      int n = int(strnlen(static_cast<const char *>(bt.target), size_t(limit)));
      memcpy(text, bt.target, size_t(n));
      text[n] = 0;
      break;
    }
  }
}

// Writes the edit text back into the field's target.
static void storefield(const buttonrecord &bt) {
  // A failed parse leaves the target as it was: "abc" in an int field keeps the old value. sscanf
  // takes a leading number, so "12x" stores 12. A string target needs room for n + 1 bytes.
  if (!bt.target) return;
  const char *text = editbuffer.text;
  switch (bt.fieldtype) {
    case 1: {
      int v;
      if (sscanf(text, "%d", &v) == 1) *static_cast<int *>(bt.target) = v;
      break;
    }
    case 2: {
      unsigned v;
      if (sscanf(text, "%u", &v) == 1) *static_cast<unsigned *>(bt.target) = v;
      break;
    }
    case 3: {
      float v;
      if (sscanf(text, "%g", &v) == 1) *static_cast<float *>(bt.target) = v;
      break;
    }
    default: {
      int limit = bt.maxlength < maxedittext ? bt.maxlength : maxedittext;
      if (limit < 0) limit = 0;
      int n = int(strnlen(text, size_t(limit)));
      memcpy(bt.target, text, size_t(n));
      static_cast<char *>(bt.target)[n] = 0;
      break;
    }
  }
}

// Runs for the current field. On its first frame (oldclicked clear), the value is loaded and the
// cursor is set at the click, or the whole text is selected. Later, a held button moves the
// cursor; a fresh press also moves the anchor, so dragging selects. Queued keys are then applied
// while the field keeps the focus.
void edittextfield() {
  if (!validbutton(currentbutton)) return;
  buttonrecord &bt = button[currentbutton];
  textfocus = 1;
  int pressed = mouse.left && !oldmouse.left;
  if (bt.oldclicked) {
    if (mouse.left) {
      editbuffer.cursor = textfieldhit();
      if (pressed) editbuffer.anchor = editbuffer.cursor;
    }
    limitcursor();
    while (bt.clicked) {
      int action = readtextinput();
      if (action == edit_none) break;
      textfieldkey(action);
    }
  } else {
    loadfield(bt);
    if (pressed) {
      editbuffer.cursor = editbuffer.anchor = textfieldhit();
    } else {
      editbuffer.anchor = 0;
      editbuffer.cursor = editlength();
    }
    limitcursor();
  }
  // The text is written back every frame, so the target follows each keystroke.
  storefield(bt);
  // Once the field loses the focus, the first 256 bytes of the edit text are cleared, so the next
  // field starts empty.
  if (!bt.clicked) memset(editbuffer.text, 0, 256);
}

}  // namespace qv
