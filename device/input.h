// The event pump, the keyboard and mouse refresh, key names, and the text fields of
// the button list: one shared edit buffer with cursor, selection anchor and
// insert/overwrite mode, fed by the key-down queue with a US keyboard layout.
#pragma once
#include <cstdint>

namespace qv {

// Key-down events of the latest poll, for the text fields.
constexpr int maxkeyqueue = 1024;
struct keyevent {
  int32_t scancode;
  int32_t keycode;    // the character the key gives without Shift
  int32_t modifiers;  // bit 1 left Shift, bit 2 right Shift (SDL's modifier state)
  int32_t repeat = 0;  // 1 for the window's repeat of a key held down, 0 for a press
};
struct keyqueuerecord {
  int count;
  int position;  // the next entry readtextinput takes
  keyevent keys[maxkeyqueue];
};
extern keyqueuerecord keyqueue;

// Drains the window's events: wheel notches add to mouse.wheelup / mouse.wheeldown
// (never cleared here), up to 1024 key-downs are queued (the queue is emptied first),
// a quit event sets `quit`. Then runs the Steam callbacks.
void pollevents();
// Previous state <- current, then the current keyboard state; a key pressed and released
// since the last read (seen as a key-down event by pollevents) reads as held this once;
// right Shift also marks left Shift.
void updatekeyboard();
// What pollevents and updatekeyboard do with what the window gives them, for a source of
// key events other than the window: the queue emptied as a poll starts; a key-down event
// queued (up to the queue's size) and, unless it is a repeat, noted as a press; and the
// keyboard state read from an array indexed by scancode (count entries).
void emptykeyqueue();
void notekeydown(int scancode, int keycode, int modifiers, int repeat);
void takekeyboardstate(const uint8_t *state, int count);
// Previous mouse <- current, then the position in 1024 x 640 units and the buttons.
void updatemouse();
// As updatemouse, with the relative motion in dx, dy and the position held at the
// screen centre (512, 320).
void updatemouserelative();

// A name for each scancode, empty for keys without one.
constexpr int numkeynames = 512;
constexpr int keynamesize = 16;
extern char keynames[numkeynames][keynamesize];
void initkeynames();

// The edit buffer of the focused text field.
constexpr int maxedittext = 8192;  // characters, plus a terminator
struct editbufferrecord {
  char text[maxedittext + 1];
  int32_t cursor;
  int32_t anchor;  // the selection runs from min(anchor, cursor) to max(anchor, cursor)
  int32_t overwrite;
  char scratch[maxedittext + 1];  // the masked copy of a password field
};
extern editbufferrecord editbuffer;
// Set by the focused field's callback each frame, cleared by updatebuttons; while set
// button shortcuts (and game and editor keys) are off.
extern int textfocus;

// 1 while relative mouse mode is on (a game captured the mouse).
extern int mousecaptured;

// Edit actions of readtextinput.
enum : int {
  edit_none = -1,
  edit_delete = 9,
  edit_backspace = 10,
  edit_leave = 11,  // a press of Return or Escape (their repeats are passed over)
  edit_next = 12,
  edit_previous = 13,
};
int readtextinput();
// Inserts (or overwrites) at the cursor; returns the new cursor, or 0 when refused:
// cursor past 8191, or in insert mode a text that already holds 8192 characters.
int inserttextchar(int character);
int deletetextselection();  // 1 when something was removed
// Applies one edit action to the focused field (the current button); returns 1 while
// the field keeps the focus.
int textfieldkey(int action);
int textfieldhit();  // the character index under the mouse in the focused field
void drawtextfield(int buttonindex, const char *text, float x, float y, float width, float height, float size,
                   int flags, float r, float g, float b, float a);
void edittextfield();  // the text fields' callback

}  // namespace qv
