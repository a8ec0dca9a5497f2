// The options dialog, the voice options dialog and the "OpenGL 2.0 required" screen.
#include "hud/optionsmenu.h"

#include <AL/al.h>
#include <SDL2/SDL.h>
#include <epoxy/gl.h>

#include "frame/config.h"
#include "device/buttons.h"
#include "device/draw2d.h"
#include "device/input.h"
#include "device/sound.h"
#include "device/text.h"
#include "device/voice.h"
#include "device/window.h"
#include "frame/platform.h"
#include "frame/frame.h"
#include "render/frame.h"

namespace qv {

// readdialoginput calls this after the keyboard and mouse are read but before updatebuttons, so it
// sees, and can change, the pass's input before the buttons act on it.
void (*dialogpasshook)(int pass) = nullptr;
// enddialogframe calls this after the cursor is drawn and before the swap, so its drawing lands on
// top of the dialog.
void (*dialogframehook)(int pass) = nullptr;
// This runs only while insession, after the frame is shown, always with 0; its result is ignored.
int (*dialogtick)(int withinput) = nullptr;

const char *const vendorpages[numvendorpages] = {
    "https://www.nvidia.com/Download/index.aspx",
    "https://www.amd.com/en/support",
    "https://www.intel.com/content/www/us/en/download-center/home.html",
};

// A driver string, or an empty text when the driver gives none.
static const char *glstring(GLenum name) {
  // glGetString can return null; the empty text gives printtext's "/s" a valid string.
  const GLubyte *s = glGetString(name);
  return s ? reinterpret_cast<const char *>(s) : "";
}
static const char *alstring(ALenum name) {
  // With audio off no AL call is made at all.
  if (!audioon) return "";
  const ALchar *s = alGetString(name);
  return s ? s : "";
}

// The input part every dialog pass shares: read the devices, let the hook see the
// input, then update the buttons.
void readdialoginput(int pass) {
  pollevents();
  updatekeyboard();
  updatemouse();
  if (dialogpasshook) dialogpasshook(pass);
  // Buttons are updated last, so clicks and fields reflect this pass's input and whatever the hook
  // changed.
  updatebuttons();
}

void begindialogframe() {
  glClearColor(0, 0, 0, 1);
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  begin2d();
}

void enddialogframe(int pass) {
  // The cursor is drawn after everything else, so it stays on top.
  drawcursor(float(mouse.x), float(mouse.y), 16, 1, 1, 1, 1);
  if (dialogframehook) dialogframehook(pass);
  swapwindow();
  if (insession && dialogtick) dialogtick(0);
}

// Handles a plain button's click once: its flag stays set until the next mouse press.
int takeclick(int index) {
  // An index of -1, as used for a button not added this pass, simply returns 0, so callers need no
  // check of their own.
  if (index < 0 || index >= numbuttons || !button[index].clicked) return 0;
  button[index].clicked = 0;
  return 1;
}

int currentdisplaymode() {
  // A mode matches only on width, height and depth together; -1 means the current video mode is
  // not in the list.
  for (int i = 0; i < numdisplaymodes && i < maxdisplaymodes; i++)
    if (displaymodes[i].width == videowidth && displaymodes[i].height == videoheight &&
        displaymodes[i].colordepth == videocolordepth)
      return i;
  return -1;
}

// ---------------------------------------------------------------------------
// The options dialog.

constexpr int modesperpage = 8;

static void applydisplaymode(const displaymode &mode) {
  screenwidth = mode.width;
  screenheight = mode.height;
  videowidth = mode.width;
  videoheight = mode.height;
  videofullscreen = fullscreen;
  videocolordepth = mode.colordepth;
  // Aspect is height over width; for example, 1280x720 gives 0.5625.
  aspect = float(mode.height) / float(mode.width);
  // A 16-bit mode asks for 5/6/5 colour bits and 1 alpha bit; any other depth asks for 8 bits per
  // channel.
  if (mode.colordepth == 16) {
    SDL_GL_SetAttribute(SDL_GL_RED_SIZE, 5);
    SDL_GL_SetAttribute(SDL_GL_GREEN_SIZE, 6);
    SDL_GL_SetAttribute(SDL_GL_BLUE_SIZE, 5);
    SDL_GL_SetAttribute(SDL_GL_ALPHA_SIZE, 1);
  } else {
    SDL_GL_SetAttribute(SDL_GL_RED_SIZE, 8);
    SDL_GL_SetAttribute(SDL_GL_GREEN_SIZE, 8);
    SDL_GL_SetAttribute(SDL_GL_BLUE_SIZE, 8);
    SDL_GL_SetAttribute(SDL_GL_ALPHA_SIZE, 8);
  }
  // Without a window, only the variables and GL attributes change.
  SDL_Window *window = static_cast<SDL_Window *>(sdlwindow());
  if (window) {
    SDL_SetWindowSize(window, mode.width, mode.height);
    // Only the value 1 selects fullscreen; any other value means windowed.
    SDL_SetWindowFullscreen(window, videofullscreen == 1 ? SDL_WINDOW_FULLSCREEN : 0);
  }
  int red = 0;
  // Reading the red size back records the depth actually set: a failed read, or anything but 8
  // bits, is stored as 16-bit.
  if (SDL_GL_GetAttribute(SDL_GL_RED_SIZE, &red) != 0 || red != 8) videocolordepth = 16;
  resumevideo();
}

void optionsmenu() {
  // The driver strings are read once, before the loop, and reused on every pass.
  const char *glversion = glstring(GL_VERSION);
  const char *glvendor = glstring(GL_VENDOR);
  const char *glrenderer = glstring(GL_RENDERER);
  const char *alversion = alstring(AL_VERSION);
  const char *alvendor = alstring(AL_VENDOR);
  const char *alrenderer = alstring(AL_RENDERER);
  int selected = currentdisplaymode();
  // Fullscreen is edited on a copy and written back only when the dialog is left with "Apply".
  int fullscreencopy = fullscreen;
  int page = 0;
  // This clamps the global count itself, so every later use of numdisplaymodes stays inside
  // displaymodes.
  if (numdisplaymodes > maxdisplaymodes) numdisplaymodes = maxdisplaymodes;

  // Slots 0 and 1 are "Back" and "Apply"; the mode list, whose length changes with the
  // page, comes last so that a focused field keeps its slot.
  constexpr int backslot = 0, applyslot = 1;
  clearbuttonclicks();
  numbuttons = 0;
  for (int pass = 0; !quit; pass++) {
    // On the first pass no buttons exist yet, and the numbuttons check keeps the loop from reading
    // clicks left over from before it.
    if (numbuttons > applyslot && (button[backslot].clicked || button[applyslot].clicked)) break;
    numbuttons = 0;
    addbutton("Back", 4, 4, 160, 20, 16, 0, 1, 1, 1, 1);
    buttonoption(option_key, key_escape);
    addbutton("Apply", 640, 4, 160, 20, 16, text_right, 1, 1, 1, 1);
    buttonoption(option_key, key_a);
    addbutton("Fullscreen", 4, 64, 160, 20, 16, 0, 1, 1, 1, 1);
    buttonoption(option_toggle, &fullscreencopy, 1);

    addbutton("Port", 512, 240, 160, 20, 16, 0, 1, 1, 1, 1);
    buttonoption(option_intfield, &port, 8);
    addbutton("Bandwidth", 512, 280, 160, 20, 16, 0, 1, 1, 1, 1);
    buttonoption(option_intfield, &servermaxbytespersecond, 8);
    addbutton("Server Name", 512, 320, 160, 20, 16, 0, 1, 1, 1, 1);
    buttonoption(option_textfield, servername, 40);
    addbutton("Invert Mouse", 512, 360, 160, 20, 16, 0, 1, 1, 1, 1);
    buttonoption(option_toggle, &invertmouse, 1);

    addbutton("Sound Volume", 320, 240, 160, 20, 16, 0, 1, 1, 1, 1);
    buttonoption(option_slider, &soundvolume, 0, 100, 10);
    addbutton("Music Volume", 320, 280, 160, 20, 16, 0, 1, 1, 1, 1);
    buttonoption(option_slider, &musicvolume, 0, 100, 10);
    addbutton("Set CPU affinity", 320, 340, 160, 20, 16, 0, 1, 1, 1, 1);
    buttonoption(option_toggle, &setcpuaffinity, 1);
    addbutton("Ambient Occlusion", 320, 360, 160, 20, 16, 0, 1, 1, 1, 1);
    buttonoption(option_toggle, &occlusion, 1);

    // Each stays -1 when its button is not offered, and takeclick(-1) is then harmless.
    int upslot = -1, downslot = -1;
    if (page > 0) {
      upslot = addbutton("Up", 164, 124, 80, 20, 16, 0, 1, 1, 1, 1);
    }
    // "Down" appears while modes remain past this page. For example, with 20 modes, page 1 covers
    // 8..15 and shows "Down" (16 < 20), while page 2 covers 16..19 and does not (24 is not below
    // 20).
    if (modesperpage * page + modesperpage < numdisplaymodes) {
      downslot = addbutton("Down", 164, 264, 80, 20, 16, 0, 1, 1, 1, 1);
    }
    int modeslots[modesperpage], modeindices[modesperpage], shown = 0;
    float y = 124;
    for (int i = modesperpage * page; i < modesperpage * page + modesperpage && i < numdisplaymodes; i++) {
      const displaymode &mode = displaymodes[i];
      // Modes narrower than 640 or not 32-bit are skipped but still use up a place in the page of
      // eight, so a page can show fewer than eight buttons.
      if (mode.width < 640 || mode.colordepth != 32) continue;
      char label[32];
      snprintf(label, sizeof label, "%dx%d", mode.width, mode.height);
      modeslots[shown] = addbutton(label, 4, y, 160, 20, 16, 0, 1, 1, 1, 1);
      modeindices[shown++] = i;
      y += 20;
    }

    readdialoginput(pass);
    if (takeclick(upslot) && page > 0) page--;
    // The conditions are checked again here, so the page never moves past either end.
    if (takeclick(downslot) && modesperpage * page + modesperpage < numdisplaymodes) page++;
    for (int k = 0; k < shown; k++)
      if (takeclick(modeslots[k])) selected = modeindices[k];

    begindialogframe();
    drawbuttons();
    printtext("Resolution", 16, 96, 12, text_shadow, 0.75f, 0.75f, 0.75f, 1);
    printtext("GL_VERSION: /s", 320, 32, 16, 0, 1, 1, 1, 1, {glversion});
    printtext("GL_VENDOR: /s", 320, 48, 16, 0, 1, 1, 1, 1, {glvendor});
    printtext("GL_RENDERER: /s", 320, 64, 16, 0, 1, 1, 1, 1, {glrenderer});
    printtext("AL_VERSION: /s", 320, 96, 16, 0, 1, 1, 1, 1, {alversion});
    printtext("AL_VENDOR: /s", 320, 112, 16, 0, 1, 1, 1, 1, {alvendor});
    printtext("AL_RENDERER: /s", 320, 128, 16, 0, 1, 1, 1, 1, {alrenderer});
    printtext("OpenAL sources: /i", 320, 144, 16, 0, 1, 1, 1, 1, {availablesources});
    enddialogframe(pass);
  }
  // A pass in which both "Back" and "Apply" are clicked counts as "Back".
  const int applied = numbuttons > applyslot && button[applyslot].clicked && !button[backslot].clicked;
  clearbuttonclicks();

  // Affinity is set on every way out of the dialog, "Back" included, whenever the toggle is on.
  if (setcpuaffinity == 1) setaffinity();
  if (!applied) return;
  // applydisplaymode reads fullscreen, so the copy is stored first.
  fullscreen = fullscreencopy;
  if (selected >= 0 && selected < numdisplaymodes) applydisplaymode(displaymodes[selected]);
}

// ---------------------------------------------------------------------------
// The voice options dialog.

constexpr int waveformsamples = 1024;
// This is the screen row the waveform is centred on.
constexpr float waveformy = 192;

static void drawwaveform() {
  const int16_t *samples = &voicerecords[0].pcm[0][0];
  // Texturing is turned off for the plain lines, then back on for the 2D drawing that follows.
  glDisable(GL_TEXTURE_2D);
  glColor4f(1, 1, 1, 1);
  glBegin(GL_LINE_STRIP);
  // Dividing by 256 maps the full 16-bit range to about ±128 pixels around row 192, one pixel per
  // sample across x 0..1023.
  for (int i = 0; i < waveformsamples; i++) glVertex2f(float(i), waveformy + float(samples[i]) / 256);
  glEnd();
  // The threshold lines sit at ±voicemin/256 between x 112 and 912, and only in voice-activation
  // mode. For example, a voicemin of 8192 puts them 32 pixels above and below the centre row.
  if (!voiceholdtotalk) {
    float d = float(voicemin) / 256;
    glBegin(GL_LINES);
    glVertex2f(112, waveformy - d);
    glVertex2f(912, waveformy - d);
    glVertex2f(112, waveformy + d);
    glVertex2f(912, waveformy + d);
    glEnd();
  }
  glEnable(GL_TEXTURE_2D);
}

// After a shown frame while listening: binds the first key or extra mouse button that
// came; 1 when listening goes on.
static int listenforbinding() {
  int listening = 1;
  // Only scancodes with a name can be bound; if several keys come at once, the last in scan order
  // wins.
  for (int scancode = 1; scancode < numscancodes; scancode++)
    if (keynames[scancode][0] && keypressed(scancode)) {
      voicekey = scancode;
      listening = 0;
    }
  // Mouse bits 0..2 are skipped, and of bits 3..15 the highest set bit wins.
  for (int bit = 3; bit <= 15; bit++)
    if (mouse.buttons & (1 << bit)) {
      voicemb = 1 << bit;
      listening = 0;
    }
  // Escape also ends listening.
  if (keypressed(key_escape)) listening = 0;
  return listening;
}

void voiceoptionsmenu() {
  constexpr int backslot = 0, bindslot = 1;
  int waslistening = 0;
  clearbuttonclicks();
  numbuttons = 0;
  for (int pass = 0; !quit; pass++) {
    if (numbuttons > backslot && button[backslot].clicked) break;
    numbuttons = 0;
    addbutton("Back", 4, 4, 160, 20, 16, 0, 1, 1, 1, 1);
    // While listening, "Back" loses its Escape key, so the Escape that cancels a binding does not
    // also close the dialog.
    if (!waslistening) buttonoption(option_key, key_escape);
    const int pushtotalk = voicechat && voiceholdtotalk;
    if (pushtotalk) {
      // The bind button has no label; the bound key's name is printed over it further down.
      addbutton("", 112, 400, 256, 24, 16, 0, 1, 1, 1, 1);
    } else {
      // Slot 1 is always filled, so the slots after it keep their indices whatever the mode.
      addemptybutton();
      // Clearing the bind click here ends any listening once push-to-talk is off.
      button[bindslot].clicked = 0;
    }
    if (voicechat && !voiceholdtotalk) {
      addbutton("Voice Minimum", 112, 400, 256, 24, 16, 0, 1, 1, 1, 1);
      buttonoption(option_slider, &voicemin, 0, 32768, 256);
    }
    if (voicechat) {
      addbutton("Use push to talk", 512, 400, 256, 24, 16, 0, 1, 1, 1, 1);
      buttonoption(option_toggle, &voiceholdtotalk, 1);
    }
    addbutton("Voice Chat", 112, 512, 256, 24, 16, 0, 1, 1, 1, 1);
    buttonoption(option_toggle, &voicechat, 1);

    readdialoginput(pass);
    updatesound(camera.position, camera.rows, camera.velocity);
    capturevoice(0, 1);
    // Listening is the bind button's click flag itself: it stays set from pass to pass until a
    // binding or Escape clears it.
    const int listening = pushtotalk && numbuttons > bindslot && button[bindslot].clicked;

    begindialogframe();
    if (voicechat) drawwaveform();
    drawbuttons();
    if (voicechat && !voicerecords[0].silent) {
      drawimage(-1, 112, waveformy, 32, 32, text_centre | text_middle, 0.5f, 0.5f, 0.5f, 0.5f);
      printtext("O", 112, 188, 16, text_centre | text_middle, 1, 1, 1, 0.5f);
      printtext("V", 112, 196, 14, text_centre | text_middle, 1, 1, 1, 0.5f);
    }
    if (pushtotalk) {
      // An out-of-range voicekey shows an empty name rather than reading outside keynames.
      const char *name = voicekey >= 0 && voicekey < numscancodes ? keynames[voicekey] : "";
      printtext(name, 240, 412, 24, text_centre | text_middle | text_raw, 1, 1, 1, 1);
    }
    if (listening)
      printtext("Press key or mouse button for voice push to talk", 112, 432, 24, 0, 1, 1, 1, 1);
    enddialogframe(pass);

    // The check runs after the frame is shown, so the prompt appears before any key is taken;
    // clearing the click ends listening from the next pass.
    if (listening && !listenforbinding()) button[bindslot].clicked = 0;
    waslistening = listening;
  }
  clearbuttonclicks();
}

// ---------------------------------------------------------------------------
// The "OpenGL 2.0 required" screen.

void openglrequiredmenu() {
  const char *glversion = glstring(GL_VERSION);
  const char *glvendor = glstring(GL_VENDOR);
  const char *glrenderer = glstring(GL_RENDERER);
  // These labels line up one for one with vendorpages.
  static const char *const vendorlabels[numvendorpages] = {"NVidia webpage", "ATI/AMD webpage", "Intel webpage"};
  constexpr int exitslot = 0;
  clearbuttonclicks();
  numbuttons = 0;
  for (int pass = 0; !quit; pass++) {
    if (numbuttons > exitslot && button[exitslot].clicked) break;
    numbuttons = 0;
    addbutton("Exit", 0, 0, 128, 20, 12, 0, 1, 1, 1, 1);
    buttonoption(option_key, key_escape);
    int vendorslots[numvendorpages];
    for (int v = 0; v < numvendorpages; v++)
      vendorslots[v] = addbutton(vendorlabels[v], 512, float(192 + 24 * v), 128, 24, 16, text_centre, 1, 1, 1, 1);

    readdialoginput(pass);
    for (int v = 0; v < numvendorpages; v++)
      if (takeclick(vendorslots[v])) {
        openurl(vendorpages[v]);
        // Opening a page marks "Exit" clicked, so the loop ends on the next pass; the break opens
        // only one page.
        button[exitslot].clicked = 1;
        break;
      }

    begindialogframe();
    drawbuttons();
    printtext("OpenGL 2.0 required", 512, 128, 16, text_centre, 1, 1, 1, 1);
    printtext("Make sure you have the latest drivers for your video card", 512, 144, 16, text_centre, 1, 1, 1, 1);
    printtext("GL_VERSION: /s", 4, 320, 16, 0, 1, 1, 1, 1, {glversion});
    printtext("GL_VENDOR: /s", 4, 336, 16, 0, 1, 1, 1, 1, {glvendor});
    printtext("GL_RENDERER: /s", 4, 352, 16, 0, 1, 1, 1, 1, {glrenderer});
    enddialogframe(pass);
  }
  clearbuttonclicks();
}

}  // namespace qv
