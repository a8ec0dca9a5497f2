// The button list: adding, options, update and drawing.
#include "device/buttons.h"

#include <epoxy/gl.h>

#include <cstdio>
#include <cstring>

#include "device/draw2d.h"
#include "device/input.h"
#include "device/text.h"
#include "device/textures.h"
#include "frame/frame.h"

namespace qv {

// Every button of the current screen lives in this fixed table; newbutton fills it in order from
// numbuttons, and update and drawing walk the first numbuttons entries.
buttonrecord button[maxbuttons];
// The count of slots in use; updatebuttons and drawbuttons both clamp it to maxbuttons before
// walking the table.
int numbuttons = 0;
// The index whose callback is running; the callbacks find their button through it rather than
// taking an argument, and after updatebuttons it is left equal to numbuttons.
int currentbutton = 0;

// Set when the latest add was refused: options then have no button to act on.
static int lastaddrefused = 0;

// An out-of-range font number falls back to font 0 rather than indexing past the font table.
static fontrecord &currentfontrecord() { return fonts[font >= 0 && font < numfonts ? font : 0]; }

// Null becomes an empty label; at most buttonlabelsize - 1 bytes are copied and a terminator is
// always written, so dest must hold buttonlabelsize bytes.
static void copylabel(char *dest, const char *text) {
  if (!text) text = "";
  size_t n = strnlen(text, buttonlabelsize - 1);
  memcpy(dest, text, n);
  dest[n] = 0;
}

// A fresh record in the next slot; click, previous click and glow survive, because a
// screen adds the same button into the same slot every frame.
static buttonrecord *newbutton() {
  // With the table full nothing is added, and the refusal is remembered so that the options which
  // follow are dropped instead of landing on the previous button.
  if (numbuttons >= maxbuttons) {
    lastaddrefused = 1;
    return nullptr;
  }
  lastaddrefused = 0;
  buttonrecord &bt = button[numbuttons++];
  int clicked = bt.clicked, oldclicked = bt.oldclicked;
  float glow = bt.glow;
  // Everything else is zeroed, so kind is 0, callback is null and numlabels is 0 until options set
  // them.
  memset(&bt, 0, sizeof bt);
  bt.clicked = clicked;
  bt.oldclicked = oldclicked;
  bt.glow = glow;
  // -1 in a picture slot means no picture; drawbuttons only draws the image path when pictures[0]
  // is not -1.
  for (int &p : bt.pictures) p = -1;
  return &bt;
}

// Bit 0x1 centres the box on x and 0x2 puts its right edge there (0x1 wins if both are set); 0x4
// and 0x8 do the same for y. For example x = 100, width = 40, flags = 0x1 gives x = 80.
static void alignbox(float *x, float *y, float width, float height, int flags) {
  if (flags & 0x1)
    *x -= width / 2;
  else if (flags & 0x2)
    *x -= width;
  if (flags & 0x4)
    *y -= height / 2;
  else if (flags & 0x8)
    *y -= height;
}

// The box, text size and colour of a newly added button whose label is in place; the
// box is aligned by flags. The caller places the label.
static void placebutton(buttonrecord *bt, float x, float y, float width, float height, float size, int flags,
                        float r, float g, float b, float a) {
  alignbox(&x, &y, width, height, flags);
  bt->x = x;
  bt->y = y;
  bt->width = width;
  bt->height = height;
  bt->size = size;
  bt->r = r, bt->g = g, bt->b = b, bt->a = a;
  // The label starts at the button's text size, and maxlength at the label's length; makefield
  // replaces maxlength for editable fields.
  bt->labelsize = size;
  bt->maxlength = int(strlen(bt->label));
}

// Returns the new index, or -1 when the table is full. The label is anchored at the box's centre
// with labelflags 5, and the flags are kept for drawing as well as for alignment.
int addbutton(const char *label, float x, float y, float width, float height, float size, int flags, float r,
              float g, float b, float a) {
  buttonrecord *bt = newbutton();
  if (!bt) return -1;
  copylabel(bt->label, label);
  placebutton(bt, x, y, width, height, size, flags, r, g, b, a);
  bt->flags = flags;
  bt->labelx = bt->x + width / 2;
  bt->labely = bt->y + height / 2;
  bt->labelflags = 5;
  return numbuttons - 1;
}

// The box is sized to the label itself: its width is the text width at size and its height is
// size. The flags only align the box; the stored flags are 0 and the label sits at the box's
// corner.
int addtextbutton(const char *label, float x, float y, float size, int flags, float r, float g, float b, float a) {
  buttonrecord *bt = newbutton();
  if (!bt) return -1;
  copylabel(bt->label, label);
  placebutton(bt, x, y, textwidth(bt->label, size), size, size, flags, r, g, b, a);
  bt->flags = 0;
  bt->labelx = bt->x;
  bt->labely = bt->y;
  bt->labelflags = 0;
  return numbuttons - 1;
}

// A slot with zeroed geometry and no label; only the kept click and glow state carry over.
int addemptybutton() {
  if (!newbutton()) return -1;
  return numbuttons - 1;
}

// The button the options act on, or null.
static buttonrecord *lastbutton() {
  // Null after a refused add, so every option called after a failed add does nothing.
  if (lastaddrefused || numbuttons <= 0) return nullptr;
  return &button[numbuttons - 1];
}

// Extra labels go on the latest button and are drawn only for plain buttons, in drawbuttons'
// default branch; labels past maxbuttonlabels are dropped silently.
void addbuttonlabel(const char *text, float x, float y, float size, int flags, float r, float g, float b, float a) {
  buttonrecord *bt = lastbutton();
  if (!bt || bt->numlabels >= maxbuttonlabels) return;
  buttonlabel &l = bt->labels[bt->numlabels++];
  copylabel(l.text, text);
  l.x = x, l.y = y, l.size = size, l.flags = flags;
  l.r = r, l.g = g, l.b = b, l.a = a;
}

// ---------------------------------------------------------------------------
// Options.

static void makefield(buttonrecord *bt, int kind, int fieldtype, void *target, int maxlength) {
  // Fieldtype selects how fieldtext shows the target: 0 a char buffer, 1 int, 2 unsigned, 3 float.
  // The label moves to (x, y - size) with flags 0, the default place that fieldlabel recognises
  // and may shrink.
  bt->kind = kind;
  bt->fieldtype = fieldtype;
  bt->target = target;
  bt->maxlength = maxlength < 0 ? 0 : maxlength;
  bt->callback = edittextfield;
  bt->labelx = bt->x;
  bt->labely = bt->y - bt->size;
  bt->labelflags = 0;
}

void buttonoption(int option) {
  buttonrecord *bt = lastbutton();
  if (!bt) return;
  switch (option) {
    case option_repeat:
      bt->repeat = 1;
      break;
    case option_password:
      bt->password = 1;
      break;
    case option_disabled:
      bt->disabled = 1;
      // Each call halves the colour again, so the option should be given once per add.
      bt->r /= 2, bt->g /= 2, bt->b /= 2;
      break;
    case option_hidden:
      bt->hidden = 1;
      break;
    default:
      break;
  }
}

// Each entry pairs an option with the int32_t member it writes; an option not in the table leaves
// the button unchanged. A lit set here holds only until updatebuttons recomputes it.
void buttonoption(int option, int value) {
  // The options that store their one int into a field.
  static const struct {
    int option;
    int32_t buttonrecord::*field;
  } fields[] = {
      {option_key, &buttonrecord::key},
      {option_modifier, &buttonrecord::modifierkey},
      {option_lit, &buttonrecord::lit},
      {option_cursor, &buttonrecord::cursoricon},
      {option_userint, &buttonrecord::userint},
  };
  buttonrecord *bt = lastbutton();
  if (!bt) return;
  for (const auto &f : fields)
    if (f.option == option) bt->*f.field = value;
}

// Index 0 sets all four picture slots at once, while 1 to 3 set one slot; any other index is
// ignored.
void buttonoption(int option, int index, int slot) {
  buttonrecord *bt = lastbutton();
  if (!bt || option != option_picture || index < 0 || index > 3) return;
  if (index == 0)
    for (int &p : bt->pictures) p = slot;
  else
    bt->pictures[index] = slot;
}

void buttonoption(int option, char *text, int maxlength) {
  buttonrecord *bt = lastbutton();
  if (!bt) return;
  // The char buffer is the field's target; maxlength bounds how much of it fieldtext shows.
  if (option == option_textfield) makefield(bt, button_textfield, 0, text, maxlength);
  if (option == option_multiline) makefield(bt, button_multiline, 0, text, maxlength);
}

// The int means different things here: the length limit of an int field, the bit mask of a toggle,
// or the value a set-value button stores.
void buttonoption(int option, int *target, int value) {
  buttonrecord *bt = lastbutton();
  if (!bt) return;
  switch (option) {
    case option_intfield:
      makefield(bt, button_textfield, 1, target, value);
      break;
    case option_toggle:
      bt->kind = button_toggle;
      bt->target = target;
      bt->value = value;
      bt->callback = buttontogglebits;
      bt->labelflags = 4;
      // The toggle's label is drawn from 8 units inside the box's left edge, leaving the right end
      // for the check box.
      bt->labelx = bt->x + 8;
      break;
    case option_setvalue:
      bt->kind = button_setvalue;
      bt->target = target;
      bt->value = value;
      bt->callback = buttonsetvalue;
      break;
    default:
      break;
  }
}

void buttonoption(int option, unsigned *target, int maxlength) {
  buttonrecord *bt = lastbutton();
  if (bt && option == option_unsignedfield) makefield(bt, button_textfield, 2, target, maxlength);
}

void buttonoption(int option, float *target, int maxlength) {
  buttonrecord *bt = lastbutton();
  if (bt && option == option_floatfield) makefield(bt, button_textfield, 3, target, maxlength);
}

void buttonoption(int option, void (*callback)()) {
  buttonrecord *bt = lastbutton();
  if (bt && option == option_callback) bt->callback = callback;
}

void buttonoption(int option, int *target, int min, int max, int step) {
  buttonrecord *bt = lastbutton();
  if (!bt || option != option_slider) return;
  bt->kind = button_slider;
  bt->fieldtype = 1;
  bt->target = target;
  bt->min = min;
  bt->max = max;
  bt->step = step;
  bt->callback = buttonslider;
  bt->labelx = bt->x;
  bt->labely = bt->y - bt->size;
  bt->labelflags = 0;
}

// After this the label no longer sits at the default place, so fieldlabel leaves it exactly where
// it is put (unless it happens to match that place).
void buttonoption(int option, double x, double y, double size) {
  buttonrecord *bt = lastbutton();
  if (!bt || option != option_labelplace) return;
  bt->labelx = float(x);
  bt->labely = float(y);
  bt->labelsize = float(size);
  bt->labelflags = 0;
}

void buttonoption(int option, const void *data32) {
  buttonrecord *bt = lastbutton();
  if (!bt || option != option_userdata || !data32) return;
  // Exactly sizeof userdata bytes are copied, so data32 must point to at least that many.
  memcpy(bt->userdata, data32, sizeof bt->userdata);
}

// ---------------------------------------------------------------------------
// Callbacks.

static int validcurrent() { return currentbutton >= 0 && currentbutton < numbuttons && currentbutton < maxbuttons; }

// XOR flips just the mask's bits, and clearing clicked makes a toggle flip once per click.
void buttontogglebits() {
  if (!validcurrent()) return;
  buttonrecord &bt = button[currentbutton];
  if (bt.target) *static_cast<int *>(bt.target) ^= bt.value;
  bt.clicked = 0;
}

void buttonsetvalue() {
  if (!validcurrent()) return;
  buttonrecord &bt = button[currentbutton];
  if (bt.target) *static_cast<int *>(bt.target) = bt.value;
  bt.clicked = 0;
}

// The knob is 8 wide and the track is the box minus 8, starting 4 in so the mouse tracks the
// knob's centre. For example, x = 100, width = 208, min 0, max 100 and mouse.x = 154 give t = 50 /
// 200 = 0.25 and value 25.
void buttonslider() {
  if (!validcurrent()) return;
  buttonrecord &bt = button[currentbutton];
  if (bt.target) {
    float track = bt.width - 8;
    float t = track > 0 ? (float(mouse.x) - (bt.x + 4)) / track : 0;
    if (t < 0) t = 0;
    if (t > 1) t = 1;
    int value = bt.min + int(float(bt.max - bt.min) * t);
    // Ctrl snaps to the nearest step: with step 10, a value of 27 becomes 32 and then 30. The cap
    // below keeps the rounding from passing max.
    if (keystate[key_leftctrl] && bt.step > 0 && value < bt.max) {
      value += bt.step / 2;
      value = value / bt.step * bt.step;
    }
    if (value > bt.max) value = bt.max;
    *static_cast<int *>(bt.target) = value;
  }
  bt.hover = 1;
  // Clicked stays set while the left button is held, so the slider keeps following the mouse over
  // later updates until release.
  if (!mouse.left) bt.clicked = 0;
}

// ---------------------------------------------------------------------------
// Update.

static int keydown(int scancode) { return scancode > 0 && scancode < numscancodes && keystate[scancode]; }
// Scancode 0 and out-of-range codes read as up, so a button with key 0 never fires from the
// keyboard.
static int keywasdown(int scancode) { return scancode > 0 && scancode < numscancodes && oldkeystate[scancode]; }

void updatebuttons() {
  // Only the frame on which the left button goes down counts as a press.
  const int pressed = mouse.left && !oldmouse.left;
  if (numbuttons > maxbuttons) numbuttons = maxbuttons;
  // Clicks are cleared only on a new press or for repeat buttons; otherwise clicked persists
  // across frames, which keeps a focused text field or dragged slider active.
  for (int i = 0; i < numbuttons; i++)
    if (pressed || button[i].repeat) button[i].clicked = 0;
  fontrecord &f = currentfontrecord();
  // The cursor is reset and then taken from the last hovered button in table order.
  f.cursoricon = 0;
  for (int i = 0; i < numbuttons; i++) {
    buttonrecord &bt = button[i];
    bt.hover = 0;
    bt.lit = 0;
    if (!bt.disabled && bt.x <= mouse.x && mouse.x < bt.x + bt.width && bt.y <= mouse.y &&
        mouse.y < bt.y + bt.height) {
      bt.hover = 1;
      f.cursoricon = bt.cursoricon;
      if (pressed) bt.clicked = 1;
    }
    if (!bt.disabled) {
      // Keys are ignored while a text field has focus; a held key fires once unless the button
      // repeats, and the modifier is required only when set.
      if (!textfocus && bt.key && keydown(bt.key) && (!bt.modifierkey || keydown(bt.modifierkey)) &&
          (!keywasdown(bt.key) || bt.repeat))
        bt.clicked = 1;
      if (bt.clicked) bt.lit = 1;
    }
    // A toggle shows lit only when every bit of its mask is set in the target.
    if (bt.target && bt.kind == button_toggle) {
      int v = *static_cast<int *>(bt.target);
      if ((v & bt.value) == bt.value) bt.lit = 1;
    }
    if (bt.target && bt.kind == button_setvalue && *static_cast<int *>(bt.target) == bt.value) bt.lit = 1;
    // Glow moves an eighth of the way towards -1 when lit and +1 otherwise: from 1, one lit frame
    // gives 1 + (-2) * 0.125 = 0.75.
    bt.glow += ((bt.lit ? -1.0f : 1.0f) - bt.glow) * 0.125f;
  }
  // Focus is cleared before the callbacks, so it stays set for the next frame only if a callback
  // this frame sets it again.
  textfocus = 0;
  for (currentbutton = 0; currentbutton < numbuttons; currentbutton++) {
    buttonrecord &bt = button[currentbutton];
    if (bt.clicked && bt.callback) {
      bt.callback();
      // Only plain buttons lose their click after the callback; the other kinds keep it so that
      // their callback runs again on the next update.
      if (bt.kind == button_plain) bt.clicked = 0;
    }
    bt.oldclicked = bt.clicked;
  }
}

// All maxbuttons slots are cleared, not just those in use, so stale clicks in unused slots cannot
// come back when newbutton reuses them.
void clearbuttonclicks() {
  for (buttonrecord &bt : button) {
    bt.clicked = 0;
    bt.oldclicked = 0;
  }
}

// ---------------------------------------------------------------------------
// Drawing.

void drawpanel(float x, float y, float width, float height, int lit, int flags, float r, float g, float b,
               float a) {
  // The panel is nine quads: four 2 x 2 corner squares textured from the corner texture, flipped
  // per corner, and five quads joining them into edges and centre. Alignment comes before the size
  // check.
  alignbox(&x, &y, width, height, flags);
  if (width <= 0 || height <= 0) return;
  static const float squareuv[4][4][2] = {
      {{1, 1}, {0, 1}, {0, 0}, {1, 0}},
      {{0, 1}, {1, 1}, {1, 0}, {0, 0}},
      {{0, 0}, {1, 0}, {1, 1}, {0, 1}},
      {{1, 0}, {0, 0}, {0, 1}, {1, 1}},
  };
  const float origins[4][2] = {{x, y}, {x + width - 2, y}, {x + width - 2, y + height - 2}, {x, y + height - 2}};
  static const float offsets[4][2] = {{0, 0}, {2, 0}, {2, 2}, {0, 2}};
  float vx[16], vy[16], vu[16], vv[16];
  for (int s = 0; s < 4; s++)
    for (int k = 0; k < 4; k++) {
      vx[s * 4 + k] = origins[s][0] + offsets[k][0];
      vy[s * 4 + k] = origins[s][1] + offsets[k][1];
      vu[s * 4 + k] = squareuv[s][k][0];
      vv[s * 4 + k] = squareuv[s][k][1];
    }
  static const int quads[9][4] = {
      {0, 1, 2, 3}, {4, 5, 6, 7}, {8, 9, 10, 11}, {12, 13, 14, 15},
      {1, 4, 7, 2}, {7, 6, 9, 8}, {13, 8, 11, 14}, {3, 2, 13, 12}, {2, 7, 8, 13},
  };
  // An unlit panel is drawn at half alpha.
  float alpha = lit ? a : a / 2;
  glBindTexture(GL_TEXTURE_2D, textures[cornertexture].glname);
  glBegin(GL_QUADS);
  for (const auto &quad : quads)
    for (int v : quad) {
      // The alpha fades from full at the top edge to a quarter at the bottom.
      float shade = 0.25f + 0.75f * (1 - (vy[v] - y) / height);
      glColor4f(r, g, b, alpha * shade);
      glTexCoord2f(vu[v], vv[v]);
      glVertex2f(vx[v], vy[v]);
    }
  glEnd();
}

// The text a field shows when it does not have the focus.
static const char *fieldtext(const buttonrecord &bt) {
  // One static buffer serves every call, so the returned text is valid only until the next call.
  static char text[maxedittext + 1];
  text[0] = 0;
  if (bt.target) {
    switch (bt.fieldtype) {
      case 1:
        snprintf(text, sizeof text, "%d", *static_cast<const int *>(bt.target));
        break;
      case 2:
        snprintf(text, sizeof text, "%u", *static_cast<const unsigned *>(bt.target));
        break;
      case 3:
        snprintf(text, sizeof text, "%g", double(*static_cast<const float *>(bt.target)));
        break;
      default: {
        // A text field shows at most the smaller of its maxlength and maxedittext, even when the
        // buffer is longer.
        int limit = bt.maxlength < maxedittext ? bt.maxlength : maxedittext;
        if (limit < 0) limit = 0;
        size_t n = strnlen(static_cast<const char *>(bt.target), size_t(limit));
        memcpy(text, bt.target, n);
        text[n] = 0;
        break;
      }
    }
  }
  if (bt.password)
    for (char *t = text; *t; t++) *t = '*';
  return text;
}

float fieldtextsize(const buttonrecord &bt, const char *text, float extra) {
  // Only single-line text fields are fitted; multiline fields and other kinds keep their size.
  if (bt.kind != button_textfield || !text) return bt.size;
  // The caret's room is kept at the size the text is fitted to.
  return fittedtextsize(text, bt.size, bt.width - extra * bt.size);
}

// The label of a field or slider at its own place, (x, y - size), stands on the box's top
// edge; where another button's box lies less than its size above, it is printed smaller,
// so that it fits the room between. A box at the screen's top leaves no room above: the
// label then stands left of it, right-aligned and centred on its height. A label placed
// by the screen (option 21) stays as placed. Writes the label's place, size and flags.
static void fieldlabel(int index, float *x, float *y, float *size, int *flags) {
  const buttonrecord &bt = button[index];
  *x = bt.labelx;
  *y = bt.labely;
  *size = bt.labelsize;
  *flags = bt.labelflags;
  // Any label not at the default place that makefield sets is returned untouched.
  if (bt.labelx != bt.x || bt.labely != bt.y - bt.size || bt.labelflags != 0) return;
  if (bt.y < bt.labelsize / 2) {
    *x = bt.x - 4;
    *y = bt.y + bt.height / 2;
    *flags = text_right | text_middle;
    return;
  }
  float room = bt.labelsize;
  const float x0 = bt.labelx, x1 = x0 + textwidth(bt.label, bt.labelsize);
  for (int j = 0; j < numbuttons && j < maxbuttons; j++) {
    const buttonrecord &o = button[j];
    if (j == index || o.hidden || o.width <= 0 || o.height <= 0) continue;
    const float bottom = o.y + o.height;
    // Another box limits the room only when its bottom lies at or above this box's top, closer
    // than the room so far, and overlaps the label horizontally. For example, top 100, label size
    // 20 and an overlapping box ending at 88 give a label of size 12 at y 88.
    if (bottom > bt.y || bt.y - bottom >= room || o.x >= x1 || o.x + o.width <= x0) continue;
    room = bt.y - bottom;
  }
  // The label never shrinks below size 1.
  if (room < 1) room = 1;
  *size = room;
  *y = bt.y - room;
}

static void drawfield(int index) {
  buttonrecord &bt = button[index];
  // The background is a sixteenth of the colour when unlit and an eighth when lit.
  float k = (bt.lit + 1) / 16.0f;
  drawimage(-1, bt.x, bt.y, bt.width, bt.height, bt.flags, bt.r * k, bt.g * k, bt.b * k, bt.a);
  // While clicked the field has the focus and shows the live edit buffer, with a caret, instead of
  // its target; a password is masked in the scratch buffer so the edit text stays intact.
  if (bt.clicked) {
    const char *text = editbuffer.text;
    if (bt.password) {
      size_t n = strnlen(editbuffer.text, maxedittext);
      memset(editbuffer.scratch, '*', n);
      editbuffer.scratch[n] = 0;
      text = editbuffer.scratch;
    }
    drawtextfield(index, text, bt.x, bt.y, bt.width, bt.height, fieldtextsize(bt, text, fieldcaretroom), bt.flags,
                  bt.r, bt.g, bt.b, bt.a);
  } else if (bt.kind == button_multiline) {
    drawwrappedtext(fieldtext(bt), bt.x, bt.y, bt.width, bt.height, bt.size, bt.flags, bt.r, bt.g, bt.b, bt.a);
  } else {
    const char *text = fieldtext(bt);
    printtext(text, bt.x, bt.y, fieldtextsize(bt, text, 0), bt.flags | text_raw, bt.r, bt.g, bt.b, bt.a);
  }
  float x, y, size;
  int flags;
  fieldlabel(index, &x, &y, &size, &flags);
  printtext(bt.label, x, y, size, flags | text_raw, bt.r, bt.g, bt.b, bt.a);
}

static void drawslider(int index) {
  const buttonrecord &bt = button[index];
  float k = (bt.lit + 1) / 16.0f;
  drawimage(-1, bt.x, bt.y, bt.width, bt.height, 0, bt.r * k, bt.g * k, bt.b * k, bt.a);
  int value = bt.target ? *static_cast<const int *>(bt.target) : bt.min;
  float knob = 0;
  // The knob's offset is truncated to a whole unit, and an empty range (max equals min) leaves it
  // at the left edge.
  if (bt.max != bt.min) knob = float(int((bt.width - 8) * float(value - bt.min) / float(bt.max - bt.min)));
  drawimage(-1, bt.x + knob, bt.y, 8, bt.height, 0, 1, 1, 1, bt.a);
  float x, y, size;
  int flags;
  fieldlabel(index, &x, &y, &size, &flags);
  printtext(bt.label, x, y, size, flags | text_raw, bt.r, bt.g, bt.b, bt.a);
  // The current value is printed right-aligned at the box's right edge, on the label's line.
  printtext("/i", bt.x + bt.width, y, size, text_right | (flags & text_middle), bt.r, bt.g, bt.b, bt.a, {value});
}

// Glow runs from -1 to 1, so an enabled label's grey runs from 0.75 to 1.0, brightest when lit; a
// disabled one is always 0.25.
static float labelgrey(const buttonrecord &bt) { return bt.disabled ? 0.25f : 0.875f - 0.125f * bt.glow; }

void drawbuttons() {
  if (numbuttons > maxbuttons) numbuttons = maxbuttons;
  for (int i = 0; i < numbuttons; i++) {
    buttonrecord &bt = button[i];
    if (bt.hidden) continue;
    // A button with a picture draws only the picture, at half brightness unless hovered; its label
    // and panel are skipped.
    if (bt.pictures[0] != -1) {
      float m = bt.hover ? 1.0f : 0.5f;
      drawimage(bt.pictures[0], bt.x, bt.y, bt.width, bt.height, 0, bt.r * m, bt.g * m, bt.b * m, bt.a);
      continue;
    }
    float c = labelgrey(bt);
    switch (bt.kind) {
      case button_textfield:
      case button_multiline:
        drawfield(i);
        break;
      case button_slider:
        drawslider(i);
        break;
      case button_toggle:
        printtext(bt.label, bt.labelx, bt.labely, bt.size, bt.labelflags | 0x60, c, c, c, bt.a);
        drawpanel(bt.x, bt.y, bt.width, bt.height, bt.lit, 0, bt.r, bt.g, bt.b, bt.a);
        drawrectoutline(bt.x + bt.width - 16, bt.labely, bt.size, bt.size, 5, bt.r / 2, bt.g / 2, bt.b / 2, bt.a);
        // The X shows whenever the target is non-zero.
        if (bt.target && *static_cast<const int *>(bt.target))
          printtext("X", bt.x + bt.width - 16, bt.labely, bt.size, 0x65, bt.r, bt.g, bt.b, bt.a);
        break;
      default:
        printtext(bt.label, bt.labelx, bt.labely, bt.size, bt.labelflags | 0x60, c, c, c, bt.a);
        for (int l = 0; l < bt.numlabels && l < maxbuttonlabels; l++) {
          const buttonlabel &label = bt.labels[l];
          printtext(label.text, label.x, label.y, label.size, label.flags | 0x60, label.r, label.g, label.b,
                    label.a);
        }
        drawpanel(bt.x, bt.y, bt.width, bt.height, bt.lit, 0, bt.r, bt.g, bt.b, bt.a);
        break;
    }
  }
  // Hover highlights are drawn in a second pass, so that they lie over every button drawn in the
  // first.
  for (int i = 0; i < numbuttons; i++) {
    const buttonrecord &bt = button[i];
    if (bt.hover && bt.pictures[0] == -1 && !bt.hidden)
      drawpanel(bt.x, bt.y, bt.width, bt.height, 1, 0, bt.r, bt.g, bt.b, bt.a / 2);
  }
}

}  // namespace qv
