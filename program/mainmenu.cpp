// The main menu.
#include "program/mainmenu.h"

#include <AL/al.h>
#include <SDL2/SDL.h>
#include <epoxy/gl.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "editor/editors.h"
#include "program/debugaids.h"
#include "device/device.h"
#include "device/draw2d.h"
#include "program/gameloop.h"
#include "device/sound.h"
#include "device/voice.h"
#include "gameplay/players.h"
#include "hud/hud.h"
#include "hud/optionsmenu.h"
#include "net/screens.h"
#include "render/frame.h"
#include "render/programs.h"
#include "world/citydesc.h"
#include "program/assets.h"

namespace qv {

const char *const socialpageurl = "https://twitter.com/quorvane";
const char *const makerpageurl = "https://marrowlake.net/";
// Stays null unless other code sets it; when set, it is called on each pass of the menu loop with
// the pass count, which starts at 0.
void (*mainmenuhook)(int pass) = nullptr;
uint64_t steamuserid = 0;

// ---------------------------------------------------------------------------

void loadfontsandcursor() {
  // Each font slot gets its file and the size passed to loadfont. The slots are filled in the
  // order the table lists them.
  static const struct {
    const char *file;
    int size;
  } fontfiles[numfonts] = {
      {"texture/font01.png", 30}, {"texture/dotmatrixfont.png", 60}, {"texture/times.png", 60}};
  for (int i = 0; i < numfonts; i++) {
    // The current font index follows each slot while it loads, and is set back to 0 after the
    // loop.
    font = i;
    fonts[i].virtualwidth = 1024;
    fonts[i].virtualheight = 640;
    fonts[i].cursoricon = 0;
    loadfont(fonttexture + i, fontfiles[i].file, fontfiles[i].size);
  }
  font = 0;
  loadtexture(cursortexture, "texture/mouse01.png", 0, GL_CLAMP_TO_EDGE, GL_CLAMP_TO_EDGE, GL_LINEAR,
              GL_LINEAR);
}

// Draws a one-line notice over the menu background and swaps at once, so it stays on screen during
// the long start-up steps that follow.
static void messagescreen(const char *text) {
  glClearColor(menubackground[0], menubackground[1], menubackground[2], 0);
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  begin2d();
  printtext(text, 512, 160, 20, text_centre, 1, 1, 1, 1);
  swapwindow();
}

// Creates one vertex buffer name and one index buffer name for each buffer pair, and only when
// vertex buffers are supported.
static void makebuffernames() {
  if (!hasvbo) return;
  for (bufferpair &pair : buffers) {
    glGenBuffers(1, &pair.vertices);
    glGenBuffers(1, &pair.indices);
  }
}

// The list is rebuilt from index 0 on every pass, so each button's place must match the menu enum.
// Exit is 0 and Start is 4. The unlabeled entry is 5, Practice is 6, Editor or an empty entry is
// 7, and the two picture links are 8 and 9.
static void buildmenubuttons() {
  numbuttons = 0;
  struct entry {
    const char *label;
    int key;
    float y;
  };
  static const entry entries[5] = {{"Exit", key_escape, 480},
                                   {"Options", SDL_SCANCODE_O, 448},
                                   {"Voice Options", SDL_SCANCODE_V, 416},
                                   {"Join", SDL_SCANCODE_J, 384},
                                   {"Start", key_s, 352}};
  for (const entry &e : entries) {
    addbutton(e.label, 512, e.y, 192, 32, 16, text_centre, 1, 1, 1, 1);
    buttonoption(option_key, e.key);
  }
  addemptybutton();  // the practice variant has no label, key or area
  addbutton("Practice", 512, 320, 192, 32, 16, text_centre, 1, 1, 1, 1);
  buttonoption(option_key, key_d);
  if (debugswitch) {
    addbutton("Editor", 512, 288, 192, 32, 16, text_centre, 1, 1, 1, 1);
    buttonoption(option_key, SDL_SCANCODE_E);
  } else {
    // Without the debug switch this empty entry keeps the picture links at indices 8 and 9.
    addemptybutton();
  }
  addbutton("Twitter", 1020, 636, 96, 96, 16, text_right | text_bottom, 1, 1, 1, 1);
  buttonoption(option_picture, 0, linktexture);
  addbutton("Marrowlake", 4, 636, 192, 96, 16, text_bottom, 1, 1, 1, 1);
  buttonoption(option_picture, 0, makertexture);
}

// Runs a one-player hosted game. The round lasts 25200 ticks, the port is not opened and the
// server is not announced. The server name is copied and cut to fit the running buffer.
static void practicegame(int mode) {
  gamemode = mode;
  runningroundlength = practiceroundlength;
  snprintf(runningservername, sizeof runningservername, "%s", servername);
  runningmaxplayers = 1;
  isserver = 1;
  openport = 0;
  announceserver = 0;
  gameloop();
}

// n is 0 to 3, from the keys 1 to 4. The sound plays at the camera, and at a quarter of its pitch
// while left shift is held.
static void testsound(int n) {
  const int slots[4] = {gunsounds, glassbreaksound, phoneringsound, whistlesound};
  int slot = slots[n];
  float pitch = keystate[key_leftshift] ? 0.25f : 1.0f;
  playsound(slot, camera.position, camera.velocity, 1, pitch);
}

// Returns 0 once the OpenGL-required screen has been shown; mainmenu then returns and the program
// goes on to shut down. The extension check comes before any GL object is created.
static int setupbeforeloop() {
  srand(uint32_t(time(nullptr)));
  rendertargetswitch = 1;
  checkglextensions();
  if (!hasmultitexture || !hasvbo || !hasshaderobjects) {
    openglrequiredmenu();
    return 0;
  }
  if (hasshaderprograms) createprograms();
  makebuffernames();
  createframebuffers();
  createaudiosources();
  initvoice();
  seedrandom(uint32_t(time(nullptr)));

  messagescreen("generating");
  buildprograms();
  numberbuffers();
  loadresources();
  initbuildingeditorview();
  initcityeditorview();
  loadcity();

  messagescreen("connecting");
  // If the master server query fails, the fallback master is used.
  if (!querymasterserver()) usefallbackmaster();
  loadaccounts();
  if (capturedevice) startvoicecapture();

  char persona[64];
  if (steampersonaname(persona)) {
    // Cut at 31 characters, and to what the "name=" setting holds.
    size_t length = strnlen(persona, 31);
    if (length > sizeof playername - 1) length = sizeof playername - 1;
    memcpy(playername, persona, length);
    playername[length] = 0;
  }
  steamid(&steamuserid);
  // Clears any click left from start-up so that the first pass acts on none.
  clearbuttonclicks();
  return 1;
}

void mainmenu() {
  if (!setupbeforeloop()) return;

  int pass = 0;
  // The loop ends on an Exit click, when quit is set (for example by the termination signal
  // handler), or after a web link is opened.
  while (!button[menuexit].clicked && !quit) {
    buildmenubuttons();
    pollevents();
    updatekeyboard();
    updatemouse();
    updatebuttons();

    begin3d(menubackground[0], menubackground[1], menubackground[2]);

    updatesound(camera.position, camera.rows, camera.velocity);
    capturevoice(0, chatmode);

    begin2d();
    printtext("Quorvane", 512, 160, 20, text_centre, 1, 1, 1, 1);
    printtext("ALPHA /i", 512, 184, 12, text_centre, 1, 1, 1, 1, {protocolversion});
    if (debugswitch) {
      printtext("DEBUG", 512, 200, 12, text_centre, 1, 1, 1, 1);
      // The 64-bit ID is printed as two unsigned 32-bit halves, the high half first.
      printtext("STEAM /u /u", 512, 216, 12, text_centre, 1, 1, 1, 1,
                {unsigned(steamuserid >> 32), unsigned(steamuserid & 0xffffffffu)});
    }
    drawbuttons();
    drawfilenotices(520);
    drawcursor(float(mouse.x), float(mouse.y), 24, 1, 1, 1, 1);
    if (mainmenuhook) mainmenuhook(pass);
    pass++;
    swapwindow();

    // Keeps the voice threshold in 0 to 32768 after the voice options dialog may have changed it.
    if (voicemin < 0) voicemin = 0;
    if (voicemin > 32768) voicemin = 32768;

    // The editor runs with gamemode 1 and is given gameloop so that it can start a game itself.
    if (debugswitch && button[menueditor].clicked) {
      gamemode = 1;
      editorgameloop = gameloop;
      buildingmenu();
    }
    if (button[menupractice].clicked) practicegame(0);
    if (button[menupracticevariant].clicked && gamemode == 2) practicegame(2);
    // Hosting uses gamemode 3, opens the port and announces the server before the host screen
    // opens.
    if (button[menustart].clicked) {
      gamemode = 3;
      openport = 1;
      announceserver = 1;
      hostmenu();
    }
    if (button[menujoin].clicked) serverbrowser();
    if (button[menuvoiceoptions].clicked) voiceoptionsmenu();
    if (button[menuoptions].clicked) optionsmenu();
    // Opening a link also ends the program, through the Exit click.
    if (button[menusocial].clicked) {
      openurl(socialpageurl);
      button[menuexit].clicked = 1;
    }
    if (button[menumaker].clicked) {
      openurl(makerpageurl);
      button[menuexit].clicked = 1;
    }
    // Debug keys act only while no text field has focus, so typing a name does not open these
    // menus.
    if (debugswitch && !textfocus) {
      if (keystate[SDL_SCANCODE_A]) modeltestmenu();
      if (keystate[SDL_SCANCODE_U]) accountlistmenu();
      for (int n = 0; n < 4; n++)
        if (keypressed(SDL_SCANCODE_1 + n)) testsound(n);
    }
    // A game or a dialog may leave stale clicks on the rebuilt list.
    if (button[menupractice].clicked || button[menustart].clicked || button[menujoin].clicked ||
        button[menuoptions].clicked || button[menuvoiceoptions].clicked ||
        button[menueditor].clicked) {
      // The Exit click is kept across the clear, so a link opened in the same pass still ends the
      // loop.
      int exitclicked = button[menuexit].clicked;
      clearbuttonclicks();
      button[menuexit].clicked = exitclicked;
    }
    sleepms(1);
  }

  // After the loop the game socket is closed, the clicks are cleared, voice capture stops if there
  // is a capture device, and the voice layer closes.
  closegamesocket(1);
  clearbuttonclicks();
  if (capturedevice) stopvoicecapture();
  closevoice();
}

}  // namespace qv
