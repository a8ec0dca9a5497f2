// The button list every screen rebuilds each frame: plain buttons, text fields, check
// boxes, radio choices and sliders, with their update (hover, clicks, shortcuts,
// callbacks) and drawing. A button's index is its identity; click, focus and glow state
// live in the record and survive the rebuild.
#pragma once
#include <cstdint>

namespace qv {

enum buttonkind : int32_t {
  button_plain = 0,
  button_textfield = 1,
  button_multiline = 2,
  button_toggle = 3,
  button_setvalue = 4,
  button_slider = 5,
};

constexpr int maxbuttons = 256;
constexpr int buttonlabelsize = 64;  // 63 characters and a terminator
constexpr int maxbuttonlabels = 4;

struct buttonlabel {
  char text[buttonlabelsize];
  float x, y, size;
  int32_t flags;
  float r, g, b, a;
};

struct buttonrecord {
  int32_t kind;
  char label[buttonlabelsize];
  float labelx, labely, labelsize;
  int32_t labelflags;
  int32_t numlabels;
  buttonlabel labels[maxbuttonlabels];
  float x, y;  // top-left corner after alignment
  float size;  // text size
  int32_t flags;
  float r, g, b, a;
  float width, height;
  int32_t key;          // shortcut scancode, 0 none
  int32_t modifierkey;  // scancode that must be held with it, 0 none
  int32_t repeat;
  int32_t disabled;
  int32_t hover;
  int32_t hidden;  // not drawn, hover highlight included; still takes clicks and its key
  int32_t lit;
  float glow;  // -1..1
  int32_t clicked;     // for a text field: the focus; for a slider: being dragged
  int32_t oldclicked;  // as at the end of the previous update
  int32_t value;       // toggle bits or set value
  int32_t fieldtype;   // text fields: 0 text, 1 "%d", 2 "%u", 3 "%g"; sliders 1
  int32_t maxlength;
  int32_t password;
  int32_t min, max, step;
  int32_t pictures[4];  // texture slots, -1 none
  int32_t cursoricon;
  void *target;
  void (*callback)();
  int32_t userint;        // option 16, stored only
  uint8_t userdata[32];   // option 18, stored only
};
extern buttonrecord button[maxbuttons];
extern int numbuttons;
extern int currentbutton;  // the button whose callback runs

// The size a single-line text field prints the text at: its own size, or smaller so that
// the text (and `extra` characters' room of the size, the caret's) fits the box's width.
// Other kinds of button keep their size.
float fieldtextsize(const buttonrecord &bt, const char *text, float extra);
constexpr float fieldcaretroom = 0.5f;  // about an underscore's width, in sizes

// Options of buttonoption.
enum buttonoptionkind : int {
  option_key = 1,
  option_modifier = 2,
  option_lit = 3,
  option_textfield = 4,
  option_multiline = 5,
  option_intfield = 6,
  option_unsignedfield = 7,
  option_floatfield = 8,
  option_callback = 9,
  option_toggle = 10,
  option_setvalue = 11,
  option_repeat = 12,
  option_picture = 13,
  option_cursor = 15,
  option_userint = 16,
  option_password = 17,
  option_userdata = 18,
  option_slider = 19,
  option_disabled = 20,
  option_labelplace = 21,
  option_hidden = 23,
};

// The adding routines return the new index, or -1 when the list is full.
int addbutton(const char *label, float x, float y, float width, float height, float size, int flags, float r,
              float g, float b, float a);
int addtextbutton(const char *label, float x, float y, float size, int flags, float r, float g, float b, float a);
int addemptybutton();
void addbuttonlabel(const char *text, float x, float y, float size, int flags, float r, float g, float b, float a);

// Options on the last added button, typed by their arguments; an option given with the
// wrong arguments does nothing, and so does every option after a refused add.
void buttonoption(int option);                                  // 12, 14, 17, 20, 22, 23
void buttonoption(int option, int value);                       // 1, 2, 3, 15, 16
void buttonoption(int option, int index, int slot);             // 13
void buttonoption(int option, char *text, int maxlength);       // 4, 5
void buttonoption(int option, int *target, int value);          // 6 (max length), 10 (bits), 11 (value)
void buttonoption(int option, unsigned *target, int maxlength); // 7
void buttonoption(int option, float *target, int maxlength);    // 8
void buttonoption(int option, void (*callback)());              // 9
void buttonoption(int option, int *target, int min, int max, int step);  // 19
void buttonoption(int option, double x, double y, double size);          // 21
void buttonoption(int option, const void *data32);                       // 18

void updatebuttons();
void clearbuttonclicks();
void drawbuttons();
void drawpanel(float x, float y, float width, float height, int lit, int flags, float r, float g, float b, float a);

// The callbacks the options install.
void buttontogglebits();
void buttonsetvalue();
void buttonslider();

}  // namespace qv
