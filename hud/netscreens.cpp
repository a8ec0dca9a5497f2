// The host and join screens of the main menu: the host screen, the server browser and
// the connecting screen. Each is a loop of its own built from the toolkit's buttons; the
// rules and the traffic behind them are in net/browser.*.
#include <SDL2/SDL.h>

#include <cerrno>
#include <cstdio>

#include "frame/config.h"
#include "frame/debugrecords.h"
#include "frame/files.h"
#include "device/buttons.h"
#include "device/draw2d.h"
#include "device/input.h"
#include "device/text.h"
#include "frame/frame.h"
#include "frame/platform.h"
#include "frame/state.h"
#include "hud/hud.h"
#include "hud/optionsmenu.h"
#include "net/accounts.h"
#include "net/browser.h"
#include "net/hostlocal.h"
#include "net/net.h"
#include "net/screens.h"
#include "net/sockets.h"

namespace qv {

netscreenhookrecord netscreenhooks;

static void rungameloop() {
  if (netscreenhooks.gameloop) netscreenhooks.gameloop();
}

// ---------------------------------------------------------------------------
// The host screen.

// Why the last "Start" could not open the game's port: the host screen shows it under its
// fields until the next "Start", until "Host" is turned off, or until the screen is left.
static char portfailure[96];

// Opens the game's UDP port when "Host" is on: 1 when it is open, or not wanted. A port
// the system will not give (another program holds it, a port the user may not take) would
// host a game nobody can join: none is hosted, and the screen and the log say which port
// and why.
static int openhostport() {
  currentsocketslot = 0;
  if (!openport || openserversocket(0)) return 1;
  snprintf(portfailure, sizeof portfailure, "Could not open UDP port %d: %s", gameport, socketerrortext(errno));
  fprintf(stderr, "%s\n", portfailure);
  return 0;
}

// The hosted game, its port already open when "Host" is on.
static void hostedgame() {
  applyhostsettings();
  const int hosting = openport;
  resethost();
  isserver = 1;
  rungameloop();
  saveaccounts();
  if (hosting) {
    endhosting();
    closegamesocket(0);
  }
}

void hostmenu() {
  constexpr int backslot = 0, startslot = 1;
  int start = 0;
  portfailure[0] = 0;
  clearbuttonclicks();
  numbuttons = 0;
  for (int pass = 0; !quit; pass++) {
    if (numbuttons > startslot && button[backslot].clicked) break;
    if (numbuttons > startslot && button[startslot].clicked) {
      // The accounts are read now; a game is hosted only when they are safe to write and
      // its port is open.
      portfailure[0] = 0;
      if (loadhostfiles() && openhostport()) {
        start = 1;
        break;
      }
      clearbuttonclicks();
    }
    numbuttons = 0;
    addbutton("Back", 4, 636, 160, 24, 20, text_bottom, 1, 1, 1, 1);
    buttonoption(option_key, key_escape);
    addbutton("Start", 1020, 636, 160, 24, 20, text_right | text_bottom, 1, 1, 1, 1);
    buttonoption(option_key, key_s);
    addbutton("Max Players", 4, 128, 128, 22, 20, 0, 1, 1, 1, 1);
    buttonoption(option_intfield, &maxnumofplayers, 3);
    addbutton("Round Length", 4, 164, 128, 22, 20, 0, 1, 1, 1, 1);
    buttonoption(option_intfield, &roundtime, 3);
    addbutton("Host", 4, 320, 128, 32, 20, 0, 1, 1, 1, 1);
    buttonoption(option_toggle, &openport, 1);
    if (openport) {
      addbutton("Broadcast", 4, 352, 128, 32, 20, 0, 1, 1, 1, 1);
      buttonoption(option_toggle, &announceserver, 1);
      addbutton("Server Name", 4, 404, 160, 24, 20, 0, 1, 1, 1, 1);
      buttonoption(option_textfield, servername, 24);
    }

    readdialoginput(pass);
    clamphostsettings();
    if (!openport) portfailure[0] = 0;

    begindialogframe();
    drawbuttons();
    drawfilenotices(470);
    if (portfailure[0])
      printtext(portfailure, 512, 470 + 20.0f * float(numfilenotices()), 14, text_centre | text_raw | text_shadow, 1,
                0.3f, 0.3f, 1);
    enddialogframe(pass);
  }
  clearbuttonclicks();
  // A pass ends the loop at "Start" only while the program is not quitting.
  if (start) hostedgame();
  clearbuttonclicks();
}

// ---------------------------------------------------------------------------
// The connecting screen.

// Why the host does not take the join yet, for the line under "Connecting...".
const char *joinrefusaltext(int refusal) {
  switch (refusal) {
    case refusedfull: return "The host is full: waiting for a free place";
    case refusedaccounts: return "Too many new players at once: waiting for a turn to make a new account";
    case refusedaddress: return "Too many players from your address: waiting for a free place";
    case refusedbanned: return "You are banned from this host";
    case refusedkicked: return linklosttext(leaveremoved);
    case refusedversion: return "The host runs another version of the game";
    case refusednologin: return "The host was not told of your login by the master server";
    default: return nullptr;
  }
}

const char *linklosttext(int reason) {
  switch (reason) {
    case leavehostquit: return "The host ended the game";
    case leaveremoved: return "An administrator removed you from the game";
    case leavebanned: return "You are banned from this host";
    case leavetimedout: return "The host heard nothing from you for 20 seconds";
    case leavefellbehind: return "Your game fell too far behind the host's";
    default: return "No word from the host for 20 seconds";
  }
}

// The game ended with its link lost: "Connection lost" and why, until "Back" or Escape.
static void linklostscreen() {
  constexpr int backslot = 0;
  clearbuttonclicks();
  numbuttons = 0;
  for (int pass = 0; !quit; pass++) {
    if (numbuttons > backslot && button[backslot].clicked) break;
    numbuttons = 0;
    addbutton("Back", 0, 636, 192, 24, 20, text_bottom, 1, 1, 1, 1);
    buttonoption(option_key, key_escape);
    readdialoginput(pass);

    begindialogframe();
    drawbuttons();
    printtext("Connection lost", 512, 24, 20, text_centre, 1, 1, 1, 1);
    printtext(linklosttext(linklostreason), 512, 48, 16, text_centre, 1, 0.25f, 0.25f, 1);
    enddialogframe(pass);
  }
  clearbuttonclicks();
}

void connectmenu() {
  constexpr int cancelslot = 0;
  beginconnect(hostaddress, hostport);
  uint32_t lastjoin = getticks() - 1000;
  int answered = 0;
  clearbuttonclicks();
  numbuttons = 0;
  for (int pass = 0; !quit && !answered && gamestate != 3; pass++) {
    if (numbuttons > cancelslot && button[cancelslot].clicked) break;
    numbuttons = 0;
    addbutton("Cancel", 0, 636, 192, 24, 20, text_bottom, 1, 1, 1, 1);
    buttonoption(option_key, key_escape);
    readdialoginput(pass);

    uint32_t now = getticks();
    if (now - lastjoin >= 200) {
      lastjoin = now;
      connectstep();
    }
    answered = connectreceive();

    begindialogframe();
    drawbuttons();
    // A join that can go no further says so, not "Connecting...".
    const int stopped = masteraddress.address == 0 || joinstopped();
    if (answered)
      printtext("Connected, Wait...", 512, 24, 20, text_centre, 1, 1, 1, 1);
    else if (stopped)
      printtext("Could not join", 512, 24, 20, text_centre, 1, 1, 1, 1);
    else
      printtext("Connecting...", 512, 24, 20, text_centre, 1, 1, 1, 1);
    const char *refused = answered ? nullptr : joinrefusaltext(joinrefusalshown());
    // A join needs the login the master hands out: without a master it cannot be made.
    if (!answered && masteraddress.address == 0)
      printtext("No master server to get a login from", 512, 48, 12, text_centre, 1, 0.25f, 0.25f, 1);
    else if (!answered && joining.notlisted)
      printtext("The master server does not list this host", 512, 48, 12, text_centre, 1, 0.25f, 0.25f, 1);
    else if (!answered && joining.unlisted)
      printtext("The master server does not list this host yet: asking again", 512, 48, 12, text_centre, 1, 1, 1, 1);
    else if (refused)
      printtext(refused, 512, 48, 12, text_centre, 1, 0.25f, 0.25f, 1);
    else if (!answered && hostunanswered())
      printtext("No answer from the host", 512, 48, 12, text_centre, 1, 0.25f, 0.25f, 1);
    else if (!answered && masterunanswered())
      printtext("No answer from the master server", 512, 48, 12, text_centre, 1, 0.25f, 0.25f, 1);
    enddialogframe(pass);
  }
  clearbuttonclicks();
  if (gamestate == 3 && !quit) linklostscreen();
  if (!answered || quit || gamestate == 3) return;
  // The host names the player record in its first world update; before it the client
  // sends from record 0, which the host reads only as its connection's player.
  if (localplayer < 0) localplayer = 0;
  rungameloop();
  clearbuttonclicks();
  if (gamestate == 3 && !quit) linklostscreen();
}

// ---------------------------------------------------------------------------
// The server browser.

static void drawbrowserrows() {
  drawimage(-1, 20, 48, 960, 512, 0, 0, 0, 0, 0.75f);
  static const struct {
    const char *title;
    float x;
  } columns[5] = {{"Server Name", 24}, {"Ping", 480}, {"Players", 560}, {"Game Type", 672}, {"Version", 784}};
  for (const auto &c : columns) printtext(c.title, c.x, 24, 20, 0, 1, 1, 1, 1);
  for (int k = 0; k < serverrowsperpage; k++) {
    int r = browser.page * serverrowsperpage + k;
    if (r >= browser.numrows) break;
    const serverlistentry &row = browser.rows[r];
    float y = 48 + 28 + 32 * float(k);
    printtext("/i", 480, y, 20, text_bottom, 1, 1, 1, 1, {row.ping});
    printtext("/i///i", 560, y, 20, text_bottom, 1, 1, 1, 1, {row.players, row.maxplayers});
    if (row.version == protocolversion) {
      if (row.gamemode == 3) printtext("Round", 672, y, 20, text_bottom, 1, 1, 1, 1);
      if (row.gamemode == 4) printtext("World", 672, y, 20, text_bottom, 1, 1, 1, 1);
    }
    float green = row.version == protocolversion ? 1.0f : 0.0f;
    printtext("Alpha /i", 784, y, 20, text_bottom, 1, green, green, 1, {row.version});
    if (debugswitch) {
      uint32_t a = row.address;
      printtext("/i./i./i./i:/i", 320, y, 20, text_bottom, 1, 1, 1, 1,
                {int(a >> 24), int((a >> 16) & 255), int((a >> 8) & 255), int(a & 255), row.port});
    }
  }
  if (masterlistarrived) {
    // Read as a sentence: one server is not "servers", and the master's count says what
    // it counts.
    printtext(browser.numrows == 1 ? "Connected: /i server found" : "Connected: /i servers found", 16, 560, 12, 0,
              1, 1, 1, 1, {browser.numrows});
    printtext("/i listed by the master server", 16, 576, 12, 0, 1, 1, 1, 1, {numofmasterrows});
  } else if (masteraddress.address != 0) {
    printtext("Server list...", 16, 560, 12, 0, 1, 1, 1, 1);
  } else {
    printtext("Unable to connect", 16, 560, 12, 0, 1, 1, 1, 1);
  }
  if (browser.notice[0]) printtext(browser.notice, 204, 512, 12, text_raw, 1, 0.25f, 0.25f, 1);
}

void serverbrowser() {
  // Fixed slots first, so the typed field keeps its focus while rows come and go.
  constexpr int backslot = 0, directslot = 1, joinslot = 2, upslot = 3, downslot = 4, refreshslot = 5,
                firstrowslot = 6;
  currentsocketslot = 0;
  openclientsocket(0);
  isserver = 0;
  ClientRound = 0;
  resethost();
  resetbrowser();
  int join = -1;
  clearbuttonclicks();
  numbuttons = 0;
  for (int pass = 0; !quit; pass++) {
    if (numbuttons > downslot && button[backslot].clicked) break;
    if (numbuttons > downslot && takeclick(joinslot) && rowjoinable(browser.selected)) {
      join = browser.selected;
      break;
    }
    numbuttons = 0;
    addbutton("Back", 4, 636, 192, 24, 12, text_bottom, 1, 1, 1, 1);
    buttonoption(option_key, key_escape);
    addbutton("Direct IP", 4, 512, 192, 16, 12, 0, 1, 1, 1, 1);
    buttonoption(option_textfield, browser.directip, directipsize - 1);
    if (browser.selected >= 0) {
      addbutton("Join", 1020, 636, 192, 24, 12, text_right | text_bottom, 1, 1, 1, 1);
      buttonoption(option_key, SDL_SCANCODE_J);
    } else {
      addemptybutton();
    }
    if (browser.page > 0)
      addbutton("Page Up", 664, 576, 160, 24, 12, 0, 1, 1, 1, 1);
    else
      addemptybutton();
    if ((browser.page + 1) * serverrowsperpage < browser.numrows)
      addbutton("Page Down", 664, 600, 160, 24, 12, 0, 1, 1, 1, 1);
    else
      addemptybutton();
    addbutton("Refresh", 844, 576, 160, 24, 12, 0, 1, 1, 1, 1);
    buttonoption(option_key, SDL_SCANCODE_F5);
    int shown = 0;
    for (int k = 0; k < serverrowsperpage; k++) {
      int r = browser.page * serverrowsperpage + k;
      if (r >= browser.numrows) break;
      const serverlistentry &row = browser.rows[r];
      addbutton(row.name, 20, 48 + 32 * float(k), 960, 32, 20, 0, 1, 1, 1, 1);
      buttonoption(option_labelplace, 24.0, 56.0 + 32.0 * k, 20.0);
      if (!rowjoinable(r)) buttonoption(option_disabled);
      shown++;
    }

    readdialoginput(pass);
    if (takeclick(upslot) && browser.page > 0) browser.page--;
    if (takeclick(downslot) && (browser.page + 1) * serverrowsperpage < browser.numrows) browser.page++;
    if (takeclick(refreshslot)) refreshserverlist();
    for (int k = 0; k < shown; k++)
      if (takeclick(firstrowslot + k) && rowjoinable(browser.page * serverrowsperpage + k))
        browser.selected = browser.page * serverrowsperpage + k;
    if (!button[directslot].clicked && browser.directip[0]) {
      adddirectaddress(browser.directip);
      browser.directip[0] = 0;
    }
    browsertick();
    browserreceive();

    begindialogframe();
    drawbrowserrows();
    drawbuttons();
    enddialogframe(pass);
  }
  clearbuttonclicks();
  if (join >= 0 && !quit) {
    hostaddress = browser.rows[join].address;
    hostport = browser.rows[join].port;
    connectmenu();
  }
  closegamesocket(0);
}

}  // namespace qv
