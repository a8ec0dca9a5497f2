// The in-game interface of a tick: the chat field, the Escape menu and the admin ban
// panel, the server menu's opening and closing, the input reads, chat and menu requests,
// the spectator keys, then the local player's controls.
#include <SDL2/SDL.h>

#include <cstdio>
#include <cstring>

#include "device/buttons.h"
#include "device/input.h"
#include "frame/inputstate.h"
#include "frame/state.h"
#include "gameplay/gameplay.h"
#include "gameplay/players.h"
#include "gameplay/requests.h"
#include "hud/controls.h"
#include "hud/hud.h"
#include "hud/playermenu.h"
#include "net/connections.h"
#include "physics/bodies.h"

namespace qv {

int chatopen = 0;
int chatmode = 1;
char chattext[chattextlength + 1];
int optionsrequested = 0;
int voiceoptionsrequested = 0;
int adminpanel = 0;
int adminrow = -1;
int bantime = 0;
int menuwasopen = 0;
int fireblock = 0;
int infopage = 0;

static void capturewindowmouse(int on) {
  if (hasglcontext) SDL_SetRelativeMouseMode(on ? SDL_TRUE : SDL_FALSE);
}

ingamereaderrecord windowreaders() {
  return {pollevents, updatekeyboard, updatemouse, updatemouserelative, capturewindowmouse};
}
ingamereaderrecord ingamereaders = windowreaders();

int &pendingchoice(int p) {
  static int nochoice;
  nochoice = 0;
  return p >= 0 && p < maxplayers ? players[p].menufields[0] : nochoice;
}

// The state of one tick that lives only within it.
static int lastmenuid = 0;  // the local player's menu id at the previous tick
static int banclicked = 0;

// ---------------------------------------------------------------------------
// The chat line.
//
// The line follows the tick's key-downs in the order they were typed, so that a slow
// frame, whose read brings many presses and releases at once, types what a fast one
// does. While the line is shut a press of Return opens it: every press, the key-down
// event, though Return may read as down at the last read as well (held, or a tap that
// read as held once). While it is open every key-down goes into it up to the Return or
// Escape its field lets go on. A line let go on Return goes once Return is up, or as
// soon as another Return goes down after it (which it cannot without going up), and that
// press opens the next line at once; one let go on Escape is dropped. A key whose last
// press went into a line reads as up for every control and shortcut until it is let go.
// The window's repeats of a held key go with its press: they neither open, end nor drop
// a line, and a key whose press went into a line stays the line's while they come, so a
// Return held past the repeat delay opens one line, or ends one, and no control or
// shortcut sees it, however late its release comes and however the reads fall in the
// frames. (The field takes the repeats of a letter held in an open line as more of it.)

static uint8_t chatkeys[numscancodes];  // keys whose last press went into a line
static int chatending = 0;   // the field let go: the line goes once Return is up
static int chatdropped = 0;  // the field let go on Escape: the line is dropped
// Return and Escape as this tick's read found them, before the line's keys are taken out.
static int returnheld = 0, escapeheld = 0;

static void addchatfield() {
  addbutton("", 60, 580, 512, 20, 16, 0, 1, 1, 1, 1);
  buttonoption(option_multiline, chattext, chattextlength);
}

// Another text field of the tick's buttons has the keyboard: Return and the keys are its.
static int otherfieldfocused() {
  for (int i = 1; i < numbuttons && i < maxbuttons; i++)
    if (button[i].clicked && button[i].callback == edittextfield) return 1;
  return 0;
}

static int returnpress(const keyevent &k) { return k.scancode == key_return && !k.repeat; }

// The queue's next press of Return from `from` on, -1 when none.
static int nextreturnpress(int from) {
  for (int i = from < 0 ? 0 : from; i < keyqueue.count && i < maxkeyqueue; i++)
    if (returnpress(keyqueue.keys[i])) return i;
  return -1;
}

// After the read, before any button or control looks at the keys: which key-downs of the
// queue go into a line (walked as the line will take them), and those keys, and the keys
// of earlier lines still down, read as up.
static void separatechattyping() {
  returnheld = keystate[key_return];
  escapeheld = keystate[key_escape];
  for (int k = 0; k < numscancodes; k++)
    if (chatkeys[k] && !keystate[k]) chatkeys[k] = 0;
  enum { shut, open, ending } line = !chatopen ? shut : button[0].clicked ? open : ending;
  const int other = otherfieldfocused();
  for (int i = 0; i < keyqueue.count && i < maxkeyqueue; i++) {
    const keyevent &e = keyqueue.keys[i];
    if (e.repeat) continue;
    int typed = 0;
    if (line == open) {
      typed = 1;
      if (e.scancode == key_return) line = ending;
      if (e.scancode == key_escape) line = shut;
    } else if (returnpress(e) && !other) {
      typed = 1;
      line = open;
    }
    if (e.scancode >= 0 && e.scancode < numscancodes) chatkeys[e.scancode] = uint8_t(typed);
  }
  for (int k = 0; k < numscancodes; k++)
    if (chatkeys[k]) keystate[k] = 0;
}

static void finishchatline(int p) {
  if (chattext[0] && !chatdropped && !escapeheld) queuechatrequest(p, chattext, chatmode);
  chatopen = chatending = chatdropped = 0;
}

// Opens a new line whose field reads the queue from `from` on, in this tick.
static void openchatline(int from) {
  chattext[0] = 0;
  chatopen = 1;
  chatending = chatdropped = 0;
  // Slot 0 becomes the field now; the buttons after it stay where they are.
  const int count = numbuttons;
  numbuttons = 0;
  addchatfield();
  if (count > numbuttons) numbuttons = count;
  // The field starts empty with the keyboard, as from a tick before.
  button[0].clicked = button[0].oldclicked = 1;
  editbuffer.text[0] = 0;
  editbuffer.cursor = editbuffer.anchor = 0;
  keyqueue.position = from;
  const int keep = currentbutton;
  currentbutton = 0;
  edittextfield();
  button[0].oldclicked = button[0].clicked;
  currentbutton = keep;
}

// After the buttons: the line as the field left it, then the rest of the queue. `focused`:
// the field had the keyboard as the buttons ran.
static void followchatline(int p, int focused) {
  const int queuedreturn = nextreturnpress(0) >= 0;
  // A press of Return the queue lost (full) shows in the state only: it opens a line
  // after the queue's keys.
  int statepress = !queuedreturn && keypressed(key_return);
  for (int lines = 0; lines <= maxkeyqueue; lines++) {
    if (focused && chatopen && !button[0].clicked && !chatending) {
      const int at = keyqueue.position - 1;
      chatdropped = at >= 0 && at < keyqueue.count && at < maxkeyqueue && keyqueue.keys[at].scancode == key_escape;
      chatending = 1;
    }
    if (chatopen && !chatending) return;  // the field has read the whole queue
    int next = nextreturnpress(keyqueue.position);
    if (chatopen) {
      if (next < 0 && returnheld) return;  // Return still down: the line waits
      finishchatline(p);
    }
    if (otherfieldfocused()) return;
    int from = next + 1;
    if (next < 0) {
      if (!statepress) return;
      from = keyqueue.count;
      statepress = 0;
    }
    openchatline(from);
    focused = 1;
  }
}

void startingamemenu() {
  chatopen = 0;
  chatmode = 1;
  chattext[0] = 0;
  optionsrequested = voiceoptionsrequested = 0;
  adminpanel = 0;
  adminrow = -1;
  menuwasopen = fireblock = infopage = 0;
  spectatedhuman = -1;
  deathcamtimer = deathcamframes;
  lastmenuid = 0;
  banclicked = 0;
  memset(chatkeys, 0, sizeof chatkeys);
  chatending = chatdropped = 0;
}

static void openescapemenu() { gamestate = 1; }
static void returntogame() { gamestate = 0; }
static void requestoptions() { optionsrequested = 1; }
static void requestvoiceoptions() { voiceoptionsrequested = 1; }
static void openadminpanel() { adminpanel = 1; }
static void closeadminpanel() { adminpanel = 0; }
static void leavegame() { gamestate = 2; }
static void ban() { banclicked = 1; }

static void adminbuttons() {
  addbutton("Return to Game", 4, 4, 192, 32, 12, 0, 1, 1, 1, 1);
  buttonoption(option_key, key_escape);
  buttonoption(option_callback, closeadminpanel);
  int count = adminlist.count < 0 ? 0 : adminlist.count > maxadminlist ? maxadminlist : adminlist.count;
  if (adminrow >= count) adminrow = -1;
  char name[sizeof adminlist.entries[0].name + 1];
  if (adminrow == -1) {
    for (int i = 0; i < count; i++) {
      // The names come from the host: cut at their field's end.
      const char *given = adminlist.entries[i].name;
      size_t n = strnlen(given, sizeof adminlist.entries[i].name);
      memcpy(name, given, n);
      name[n] = 0;
      if (addbutton(name, 128 + 192 * float(i % 4), 64 + 28 * float(i / 4), 192, 28, 16, 0, 1, 1, 1, 1) < 0) break;
      buttonoption(option_setvalue, &adminrow, i);
    }
    return;
  }
  addbutton("Time", 32, 128, 192, 32, 16, 0, 1, 1, 1, 1);
  buttonoption(option_intfield, &bantime, 7);
  char label[buttonlabelsize];
  snprintf(label, sizeof label, "Ban %.*s", int(sizeof adminlist.entries[0].name),
           adminlist.entries[adminrow].name);
  addbutton(label, 320, 128, 192, 32, 16, 0, 1, 1, 1, 1);
  buttonoption(option_callback, ban);
}

static void escapemenubuttons(int p) {
  struct entry {
    const char *label;
    int key;
    void (*callback)();
  };
  const entry entries[] = {
      {"Return to Game", key_escape, returntogame},
      {"Options", 0, requestoptions},
      {"Voice Options", 0, requestvoiceoptions},
      {"Admin", key_a, openadminpanel},
      {"Press E to exit", scan_e, leavegame},
  };
  int admin = p >= 0 && p < maxplayers && players[p].admin;
  float y = 200;
  for (const entry &e : entries) {
    if (e.callback == openadminpanel && !admin) continue;
    addbutton(e.label, 512, y, 192, 32, 12, 1, 1, 1, 1, 1);
    if (e.key) buttonoption(option_key, e.key);
    buttonoption(option_callback, e.callback);
    y += 32;
  }
  adminrow = -1;
}

// Opens or closes the server menu when the host changes the player's menu id.
static void followmenuid(const player &pl) {
  int id = pl.menuid;
  int nohuman = pl.human < 0;
  if (gamemode == 4) {
    if (nohuman && id == 1) menuopen = 1;
    if (lastmenuid == 1 && id == 0) menuopen = 0;
  }
  if (gamemode == 3) {
    if (lastmenuid == 2 && id != 2) menuopen = 0;
    if (roundstate == 3) menuopen = 0;
  }
  if (gamemode != 4 && roundstate == 1 && nohuman) menuopen = 1;
  lastmenuid = id;
}

// Space moves the spectator camera to the next human of corporation 0, 1 or 2 after the
// current one, wrapping, never back to the current one itself.
static void nextspectated() {
  for (int k = 1; k < maxhumans; k++) {
    int h = (spectatedhuman + k) % maxhumans;
    if (h < 0) h += maxhumans;
    const human &hu = humans[h];
    if (hu.active && hu.corporation >= 0 && hu.corporation <= 2) {
      spectatedhuman = h;
      return;
    }
  }
}

void ingamemenu(int p) {
  int local = p >= 0 && p < maxplayers;
  numbuttons = 0;
  if (chatopen)
    addchatfield();
  else
    addemptybutton();

  if (gamestate == 0) {
    // In the building editor's game Escape leaves for the building list at once; in every
    // other game it opens the Escape menu.
    addbutton("Exit", 0, 0, 96, 24, 16, 0, 1, 1, 1, 1);
    buttonoption(option_key, key_escape);
    buttonoption(option_hidden);
    buttonoption(option_callback, gamemode == 1 ? leavegame : openescapemenu);
  } else if (!adminpanel) {
    escapemenubuttons(p);
  } else {
    adminbuttons();
  }

  if (local && !textfocus) {
    if (keypressed(scan_c)) infopage = !infopage;
    if (keypressed(key_tab)) menuopen = menuopen || players[p].menuid == 0 ? 0 : 1;
  }
  if (local) followmenuid(players[p]);

  int escapemenu = gamestate == 1;
  if (escapemenu) menuopen = 1;
  int capture = escapemenu ? 0 : 1;
  if (capture != mousecaptured && ingamereaders.capturemouse) ingamereaders.capturemouse(capture);
  mousecaptured = capture;

  if (gamestate == 0 && local && menuopen) playermenu(p);

  if (ingamereaders.pollevents) ingamereaders.pollevents();
  if (ingamereaders.updatekeyboard) ingamereaders.updatekeyboard();
  void (*readmouse)() = menuopen ? ingamereaders.updatemouse : ingamereaders.updatemouserelative;
  if (readmouse) readmouse();
  separatechattyping();
  const int chatfocused = chatopen && button[0].clicked;
  updatebuttons();

  if (escapemenu && gamestate == 0) menuopen = 0;
  if (menuopen)
    fireblock = 1;
  else if (!mouse.left)
    fireblock = 0;
  if (!menuopen && menuwasopen && ingamereaders.updatemouserelative) {
    // The cursor's moves in the menu must not turn the view.
    ingamereaders.updatemouserelative();
    ingamereaders.updatemouserelative();
    mouse.dx = mouse.dy = 0;
  }
  menuwasopen = menuopen;

  if (banclicked && adminrow >= 0 && adminrow < adminlist.count && adminrow < maxadminlist) {
    queuebanrequest(p, adminlist.entries[adminrow].account, bantime);
    adminpanel = 0;
  }
  banclicked = 0;

  // The volume keys count while the line is shut and no field has the keyboard; then the
  // line follows the keys.
  if (!chatopen && !textfocus) {
    if (keystate[scan_t]) chatmode = 1;
    if (keystate[scan_y]) chatmode = 2;
    if (keystate[scan_u]) chatmode = 0;
  }
  followchatline(p, chatfocused);
  // A chat field that let go in this tick has the keyboard no more: the keys that came
  // after its Return or Escape are the controls' from this tick on, though the read that
  // brought them (a slow frame's) brought the line's keys as well.
  if (!(chatopen && button[0].clicked) && !otherfieldfocused()) textfocus = 0;

  if (!local) return;
  player &pl = players[p];
  int &choice = pendingchoice(p);
  if (choice != 0) {
    queuemenurequest(p, pl.menuid, choice);
    choice = 0;
    pl.billboardtext[0] = 0;
  }

  if (gamemode == 3 && deathcamtimer == 0 && !textfocus) {
    if (keystate[scan_1]) spectatedhuman = -1;
    if (keypressed(key_space)) nextspectated();
  }

  controlstep(p);
}

}  // namespace qv
