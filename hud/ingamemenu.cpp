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
// Keys typed into the chat line that its field has not read yet: those after the Return
// that opened it in the same read (a slow frame brings a whole burst at once), and those
// of the field's first tick, which only loads the text. They go to the front of the next
// tick's queue.
static keyevent chatcarry[maxkeyqueue];
static int chatcarrycount = 0;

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
  chatcarrycount = 0;
}

// The queue's index just after the first Return, or -1 when it holds none.
static int afterfirstreturn() {
  for (int i = 0; i < keyqueue.count && i < maxkeyqueue; i++)
    if (keyqueue.keys[i].scancode == key_return) return i + 1;
  return -1;
}

// A Return that opens the chat line in this read: every key first pressed after it in the
// queue is the line's text, not a control, so it does not count as held in this tick (the
// menus' shortcut keys, T, Y and U, the controls); from the next tick on the field has
// the keyboard. Else, while the line is open, the keys it has not read yet go first.
static void separatechattyping() {
  if (!chatopen && !textfocus && keypressed(key_return)) {
    const int from = afterfirstreturn();
    for (int i = from < 0 ? keyqueue.count : from; i < keyqueue.count && i < maxkeyqueue; i++) {
      const int k = keyqueue.keys[i].scancode;
      if (k >= 0 && k < numscancodes && k != key_return && !oldkeystate[k]) keystate[k] = 0;
    }
  } else if (chatopen && chatcarrycount > 0) {
    int kept = keyqueue.count;
    if (kept > maxkeyqueue - chatcarrycount) kept = maxkeyqueue - chatcarrycount;
    if (kept < 0) kept = 0;
    memmove(&keyqueue.keys[chatcarrycount], &keyqueue.keys[0], size_t(kept) * sizeof(keyevent));
    memcpy(&keyqueue.keys[0], chatcarry, size_t(chatcarrycount) * sizeof(keyevent));
    keyqueue.count = chatcarrycount + kept;
    keyqueue.position = 0;
  }
  chatcarrycount = 0;
}

// After the chat keys: what the open field has not read of this tick's queue waits for it.
static void keepchattyping(int openedthistick) {
  if (!chatopen || !button[0].clicked) return;
  int from = keyqueue.position;
  if (openedthistick) {
    const int after = afterfirstreturn();
    from = after < 0 ? keyqueue.count : after;
  }
  if (from < 0) from = 0;
  for (int i = from; i < keyqueue.count && i < maxkeyqueue && chatcarrycount < maxkeyqueue; i++)
    chatcarry[chatcarrycount++] = keyqueue.keys[i];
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
  if (chatopen) {
    addbutton("", 60, 580, 512, 20, 16, 0, 1, 1, 1, 1);
    buttonoption(option_multiline, chattext, chattextlength);
  } else {
    addemptybutton();
  }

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

  int chatopening = 0;
  if (!chatopen && !textfocus) {
    if (keypressed(key_return)) {
      chattext[0] = 0;
      button[0].clicked = 1;
      chatopening = 1;
    }
    if (keystate[scan_t]) chatmode = 1;
    if (keystate[scan_y]) chatmode = 2;
    if (keystate[scan_u]) chatmode = 0;
  }
  if (button[0].clicked) {
    chatopen = 1;
  } else if (!keystate[key_return]) {
    // The field gives up the keyboard on Return; the line goes when Return is let go,
    // unless Escape is held then.
    if (chatopen && chattext[0] && !keystate[key_escape]) queuechatrequest(p, chattext, chatmode);
    chatopen = 0;
  }
  keepchattyping(chatopening);
  // No key of this tick acts as a control once the line is open, though its field has the
  // keyboard only from the next tick on.
  if (chatopening) textfocus = 1;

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
