// The city editor: a flat top view of the city description with its street, sidewalk
// and building states; on leaving it writes the city file and rebuilds the city.
#include <SDL2/SDL.h>
#include <epoxy/gl.h>

#include <cstring>

#include "editor/cityedit.h"
#include "editor/editors.h"
#include "device/buttons.h"
#include "device/draw2d.h"
#include "device/input.h"
#include "device/text.h"
#include "device/window.h"
#include "frame/inputstate.h"
#include "frame/platform.h"
#include "frame/state.h"
#include "render/scene.h"
#include "render/shadowfins.h"
#include "world/city.h"

namespace qv {

// Runs the city editor screen. Each frame, cityeditor rebuilds the buttons, reads events, calls
// editorscreenhook with the frame number and handles Exit. cityeditorinput then turns the mouse
// into city units and calls the edit operations; the frame is drawn and the camera pans from held
// keys. Drawing is an orthographic GL top view of the grid, tiles, streets, nodes, selection and
// footprints, then 2D text cut to the view. Leaving writes the city file and rebuilds the city,
// its map texture and its shadow fins.
void (*editorscreenhook)(int pass) = nullptr;

// Indexed by cityedit.shape. Shape s paints high nibble s + 7, which drawtiles draws to match the
// name: shape 1, "Wall Up", gives 8, a strip along the low z edge at the top of the view.
static const char *const shapenames[9] = {"Normal",         "Wall Up",         "Wall Right",
                                          "Wall Down",      "Wall Left",       "Corner Up Left",
                                          "Corner Up Right", "Corner Down Right", "Corner Down Left"};

// Without force, a failed save returns 0 and the editor stays open. With force, the city is
// rebuilt from the edited tables whether or not the file was written.
int leavecityeditor(int force) {
  if (!savecityedits() && !force) return 0;
  buildcity();
  rendercitymaptexture();
  sectorshadowbuilt = 0;  // the fins of the old city must not stay
  buildsectorshadow();
  clearbuttonclicks();
  return 1;
}

// ---------------------------------------------------------------------------
// Input

static int firstpieceheld() {
  // Keys are tested in the order 1, 2, 3, 4, 7, so when several are held the first wins.
  static const int keys[5] = {SDL_SCANCODE_1, SDL_SCANCODE_2, SDL_SCANCODE_3, SDL_SCANCODE_4, SDL_SCANCODE_7};
  static const int pieces[5] = {1, 2, 3, 4, 7};
  for (int i = 0; i < 5; i++)
    if (keystate[keys[i]]) return pieces[i];
  return 0;
}

static int leftpressed() { return mouse.left && !oldmouse.left; }
static int rightpressed() { return mouse.right && !oldmouse.right; }

static void sidewalkinput(float x, float z) {
  int tx = int(x), tz = int(z);  // truncated toward zero
  // A cursor off the map ends the call before any painting or selection change, including the
  // right-button release below.
  if (tx < 0 || tz < 0 || tx >= citymapsize || tz >= citymapsize) return;
  int surface = sidewalksurface(keystate[SDL_SCANCODE_5], keystate[SDL_SCANCODE_6]);
  if (cityedit.selectionactive) {
    if (keystate[SDL_SCANCODE_E]) paintselection(surface);
    if (keystate[key_delete]) clearselectiontiles();
  }
  int shift = keystate[key_leftshift] || keystate[key_rightshift];
  uint8_t &tile = citymap[tz * citymapsize + tx];
  // Shift with the left button drags a selection: the first corner is set on the press or whenever
  // no selection exists, and the second corner follows the cursor. Without shift, the left button
  // paints only when no selection is active.
  if (mouse.left && shift) {
    if (leftpressed() || !cityedit.selectionactive) {
      cityedit.selection[0][0] = tx;
      cityedit.selection[0][1] = tz;
    }
    cityedit.selectionactive = 1;
    cityedit.selection[1][0] = tx;
    cityedit.selection[1][1] = tz;
  } else if (mouse.left && !cityedit.selectionactive) {
    tile = uint8_t(sidewalktile(firstpieceheld(), cityedit.shape, surface));
  }
  // The right button clears a tile only when there is no selection; releasing it ends any
  // selection.
  if (mouse.right && !cityedit.selectionactive) tile = 0;
  if (!mouse.right && oldmouse.right) cityedit.selectionactive = 0;
}

void cityeditorinput() {
  // State, type and turn keys are ignored while a text field has focus, so typing a street name
  // changes nothing else.
  if (!textfocus) {
    if (keypressed(key_f1)) cityedit.state = citystatestreet;
    if (keypressed(SDL_SCANCODE_F2)) cityedit.state = citystatesidewalk;
    if (keypressed(SDL_SCANCODE_F3)) cityedit.state = citystatebuilding;
    if (cityedit.state == citystatebuilding) {
      if (keypressed(SDL_SCANCODE_R)) stepbuildingtype(1);
      if (keypressed(SDL_SCANCODE_F)) stepbuildingtype(-1);
      if (keypressed(SDL_SCANCODE_T)) stepbuildingturn(1);
      if (keypressed(SDL_SCANCODE_G)) stepbuildingturn(-1);
    }
  }
  // Outside the building state the preview is dropped, so neither drawing nor placepreviewbuilding
  // sees a stale record.
  if (cityedit.state != citystatebuilding) cityedit.previewshown = 0;
  if (mouseincityview(mouse.x, mouse.y)) {
    float x, z;
    cityviewcursor(mouse.x, mouse.y, &x, &z);
    if (cityedit.state == citystatestreet) {
      // The added 0.5 makes truncation round to the nearest cell: 10.6 becomes 11.1, so the node
      // goes to cell 11. Sidewalk and building cursors take the cell they lie in.
      x += cityedit.centre[0] + 0.5f;
      z += cityedit.centre[2] + 0.5f;
      streethover(x, z);
      if (leftpressed()) streetleftpress(x, z, keystate[SDL_SCANCODE_PERIOD]);
      if (rightpressed()) streetrightpress(x, z);
    } else if (cityedit.state == citystatesidewalk) {
      sidewalkinput(x + cityedit.centre[0], z + cityedit.centre[2]);
    } else {
      x += cityedit.centre[0];
      z += cityedit.centre[2];
      setbuildingpreview(x, z);
      // Placing needs E held and a fresh left press; a click alone only previews.
      if (!textfocus && keystate[SDL_SCANCODE_E] && leftpressed()) placepreviewbuilding();
      if (rightpressed()) removebuildingsat(x, z);
    }
    zoomcityview(mouse.wheelup, mouse.wheeldown);
  } else {
    cityedit.previewshown = 0;
  }
  // Wheel notches are zeroed every frame, even outside the view, so notches turned elsewhere never
  // reach the zoom later.
  mouse.wheelup = 0;
  mouse.wheeldown = 0;
}

// ---------------------------------------------------------------------------
// Drawing: the view is an orthographic top view, x to the right and z down the screen.

static void viewpoint(float x, float z, float *sx, float *sy) {
  const int *v = cityedit.view;
  float scale = float(v[2]) / 2 / cityedit.zoom;
  *sx = float(v[0]) + float(v[2]) / 2 + (x - cityedit.centre[0]) * scale;
  *sy = float(v[1]) + float(v[3]) / 2 + (z - cityedit.centre[2]) * scale;
}

static void quad(float x0, float z0, float x1, float z1) {
  glVertex3f(x0, z0, 0);
  glVertex3f(x1, z0, 0);
  glVertex3f(x1, z1, 0);
  glVertex3f(x0, z1, 0);
}

// The low nibble picks the ground colour and the high nibble an overlay: 2..5 are trapezoids for
// pieces 1..4, 6 is an inner square for piece 7, 8..15 are shape strips and corners, and 1 has no
// overlay. All of it goes into one GL_QUADS batch, so each case must emit exactly four vertices,
// or every later quad is misread.
static void drawtiles() {
  glBegin(GL_QUADS);
  for (int z = 0; z < 512; z++)
    for (int x = 0; x < 512; x++) {
      int t = citymap[z * citymapsize + x];
      if (!t) continue;
      int low = t & 15, high = t >> 4;
      if (low == 0)
        glColor4f(0.75f, 0.75f, 0.75f, 1);
      else if (low == 1)
        glColor4f(0.25f, 0.25f, 0.25f, 1);
      else
        glColor4f(0, 0.25f, 0, 1);
      float fx = float(x), fz = float(z);
      quad(fx, fz, fx + 1, fz + 1);
      if (high >= 2 && high <= 5)
        glColor4f(0.375f, 0.375f, 0, 1);
      else
        glColor4f(0.375f, 0.375f, 0.375f, 1);
      const float q = 0.25f;
      switch (high) {
        case 2:  // narrowing toward low z
          glVertex3f(fx + q, fz, 0), glVertex3f(fx + 1 - q, fz, 0), glVertex3f(fx + 1, fz + 1, 0),
              glVertex3f(fx, fz + 1, 0);
          break;
        case 3:  // toward high x
          glVertex3f(fx, fz, 0), glVertex3f(fx + 1, fz + q, 0), glVertex3f(fx + 1, fz + 1 - q, 0),
              glVertex3f(fx, fz + 1, 0);
          break;
        case 4:  // toward high z
          glVertex3f(fx, fz, 0), glVertex3f(fx + 1, fz, 0), glVertex3f(fx + 1 - q, fz + 1, 0),
              glVertex3f(fx + q, fz + 1, 0);
          break;
        case 5:  // toward low x
          glVertex3f(fx, fz + q, 0), glVertex3f(fx + 1, fz, 0), glVertex3f(fx + 1, fz + 1, 0),
              glVertex3f(fx, fz + 1 - q, 0);
          break;
        case 6: quad(fx + q, fz + q, fx + 1 - q, fz + 1 - q); break;
        case 8: quad(fx, fz, fx + 1, fz + q); break;
        case 9: quad(fx + 1 - q, fz, fx + 1, fz + 1); break;
        case 10: quad(fx, fz + 1 - q, fx + 1, fz + 1); break;
        case 11: quad(fx, fz, fx + q, fz + 1); break;
        case 12: quad(fx, fz, fx + q, fz + q); break;
        case 13: quad(fx + 1 - q, fz, fx + 1, fz + q); break;
        case 14: quad(fx + 1 - q, fz + 1 - q, fx + 1, fz + 1); break;
        case 15: quad(fx, fz + 1 - q, fx + q, fz + 1); break;
        default: break;
      }
    }
  glEnd();
}

static void drawfootprint(const citybuilding &b, float alpha) {
  int sx, sz;
  placementsize(b, &sx, &sz);
  glColor4f(0.5f, 0.5f, 0.5f, alpha);
  glBegin(GL_QUADS);
  quad(float(b.x), float(b.z), float(b.x + sx), float(b.z + sz));
  glEnd();
}

static void footprintcentre(const citybuilding &b, float *sx, float *sy) {
  int w, d;
  placementsize(b, &w, &d);
  viewpoint(float(b.x) + float(w) / 2, float(b.z) + float(d) / 2, sx, sy);
}

static void drawcityview() {
  const int *v = cityedit.view;
  float zoom = cityedit.zoom;
  glDisable(GL_TEXTURE_2D);
  glDisable(GL_CULL_FACE);
  glDisable(GL_DEPTH_TEST);
  glEnable(GL_BLEND);
  glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
  // The half height is zoom times 0.75, which matches the 576 / 768 view, so cells stay square.
  // The scale by -1 makes z run down the screen, as viewpoint assumes.
  setortho(v[0], v[1], v[2], v[3], zoom, zoom * cityedit.aspect, 2 * zoom);
  glMatrixMode(GL_MODELVIEW);
  glLoadIdentity();
  glScalef(1, -1, 1);
  glTranslatef(-cityedit.centre[0], -cityedit.centre[2], 0);

  glLineWidth(1);
  glBegin(GL_LINES);
  for (int i = 0; i < 512; i++) {
    float c = i % 16 == 0 ? 0.75f : 0.375f;
    glColor4f(c, c, c, 0.5f);
    glVertex3f(float(i), 0, 0);
    glVertex3f(float(i), 512, 0);
    glVertex3f(0, float(i), 0);
    glVertex3f(512, float(i), 0);
  }
  glEnd();

  drawtiles();

  glEnable(GL_LINE_SMOOTH);
  // Widths and point sizes are in pixels and shrink as zoom grows: at zoom 64, street lines are 2
  // pixels and nodes 8.
  glLineWidth(128 / zoom);
  glColor4f(0.5f, 0.5f, 0.5f, 1);
  glBegin(GL_LINES);
  for (int s = 0; s < numofstreets; s++) {
    const street &st = streets[s];
    const streetnode &a = streetnodes[st.a], &b = streetnodes[st.b];
    glVertex3f(float(a.x), float(a.z), 0);
    glVertex3f(float(b.x), float(b.z), 0);
    // Each street draws its centre line and two edge lines, offset by its widths in z for axis 0
    // and in x otherwise.
    if (st.axis == 0) {
      glVertex3f(float(a.x), float(a.z - st.widthleft), 0);
      glVertex3f(float(b.x), float(b.z - st.widthleft), 0);
      glVertex3f(float(a.x), float(a.z + st.widthright), 0);
      glVertex3f(float(b.x), float(b.z + st.widthright), 0);
    } else {
      glVertex3f(float(a.x - st.widthleft), float(a.z), 0);
      glVertex3f(float(b.x - st.widthleft), float(b.z), 0);
      glVertex3f(float(a.x + st.widthright), float(a.z), 0);
      glVertex3f(float(b.x + st.widthright), float(b.z), 0);
    }
  }
  glEnd();
  glDisable(GL_LINE_SMOOTH);
  glLineWidth(1);

  glEnable(GL_POINT_SMOOTH);
  glPointSize(512 / zoom);
  glBegin(GL_POINTS);
  for (int n = 0; n < numofstreetnodes; n++) {
    if (n == cityedit.hovernode)
      glColor4f(0.75f, 0.75f, 0, 1);
    else if (n == cityedit.firstnode)
      glColor4f(0.75f, 0.75f, 0.75f, 1);
    else
      glColor4f(0, 0.75f, 0, 1);
    glVertex3f(float(streetnodes[n].x), float(streetnodes[n].z), 0);
  }
  glEnd();
  glDisable(GL_POINT_SMOOTH);
  glPointSize(1);

  int x0, z0, x1, z1;
  if (cityedit.state == citystatesidewalk && selectionbounds(&x0, &z0, &x1, &z1)) {
    glColor4f(0.5f, 0.5f, 0.5f, 0.5f);
    glBegin(GL_QUADS);
    quad(float(x0), float(z0), float(x1), float(z1));
    glEnd();
  }
  for (int b = 0; b < numofcitybuildings; b++) drawfootprint(citybuildings[b], 0.5f);
  if (cityedit.state == citystatebuilding && cityedit.previewshown)
    drawfootprint(citybuildings[numofcitybuildings], keystate[SDL_SCANCODE_E] ? 0.25f : 0.125f);
}

static void drawviewtexts() {
  // The text size is two city units in pixels: 768 / 64 = 12 at the start view.
  float size = 2 * float(cityedit.view[2]) / 2 / cityedit.zoom;
  for (int s = 0; s < numofstreets; s++) {
    const streetnode &a = streetnodes[streets[s].a], &b = streetnodes[streets[s].b];
    float from[2], to[2], at[2];
    viewpoint(float(a.x), float(a.z), &from[0], &from[1]);
    viewpoint(float(b.x), float(b.z), &to[0], &to[1]);
    if (!streetlabelplace(from, to, textwidth(streets[s].name, size), size, cityedit.view, at)) continue;
    printtext(streets[s].name, at[0], at[1], size, text_centre | text_middle | text_raw, 1, 1, 1, 1);
  }
  if (cityedit.state != citystatebuilding) return;
  int count = numofcitybuildings + (cityedit.previewshown ? 1 : 0);
  for (int b = 0; b < count; b++) {
    float sx, sy;
    footprintcentre(citybuildings[b], &sx, &sy);
    printtext(citybuildings[b].name, sx, sy, size, text_centre | text_middle | text_raw, 1, 1, 0, 1);
  }
}

void drawcityeditor() {
  glClearColor(0, 0, 0, 0);
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  drawcityview();
  begin2d();
  const int *v = cityedit.view;
  int box[4];
  // The view rectangle is converted from virtual units into pixels for the scissor, so labels are
  // cut at the view edge.
  virtualrecttopixels(v[0], v[1], v[2], v[3], box);
  glEnable(GL_SCISSOR_TEST);
  glScissor(box[0], box[1], box[2], box[3]);
  drawviewtexts();
  glDisable(GL_SCISSOR_TEST);
  static const char *const titles[3] = {"Street", "Sidewalk", "Building"};
  printtext(titles[cityedit.state], 512, 4, 20, text_centre, 1, 1, 1, 1);
  if (cityedit.message[0]) printtext(cityedit.message, 512, 28, 12, text_centre | text_raw, 1, 0.5f, 0.5f, 1);
  if (cityedit.state == citystatebuilding) {
    printtext("B:/i", 4, 64, 20, 0, 1, 1, 1, 1, {cityedit.buildingtype});
    printtext("R:/i", 4, 84, 20, 0, 1, 1, 1, 1, {cityedit.buildingturns});
  }
  drawbuttons();
  drawcursor(float(mouse.x), float(mouse.y), 16, 1, 1, 1, 1);
}

// ---------------------------------------------------------------------------
// The screen

static int addcitybuttons() {
  // The button set is rebuilt every frame because it depends on the state and the selected street;
  // Exit comes first and also answers Escape.
  numbuttons = 0;
  int exitbutton = addbutton("Exit", 0, 0, 128, 20, 12, 0, 1, 1, 1, 1);
  buttonoption(option_key, key_escape);
  if (cityedit.state == citystatebuilding) {
    for (int t = 0; t < numofbuildingtypes; t++) {
      addbutton(buildingtypes[t].name, 816, float(64 + 24 * t), 192, 24, 16, 0, 1, 1, 1, 1);
      buttonoption(option_setvalue, &cityedit.buildingtype, t);
    }
  }
  if (cityedit.state == citystatestreet && cityedit.selectedstreet >= 0 && cityedit.selectedstreet < numofstreets) {
    addbutton("Name", 800, 400, 192, 16, 12, 0, 1, 1, 1, 1);
    buttonoption(option_textfield, streets[cityedit.selectedstreet].name, 24);
    buttonoption(option_key, key_return);
  }
  if (cityedit.state == citystatesidewalk) {
    for (int s = 0; s < 9; s++) {
      addbutton(shapenames[s], 832, float(64 + 16 * s), 128, 16, 12, 0, 1, 1, 1, 1);
      buttonoption(option_setvalue, &cityedit.shape, s);
    }
  }
  return exitbutton;
}

void cityeditor() {
  if (!cityeditorallowed(gamemode)) return;
  // Indices and messages from an earlier visit are cleared, and the type list is re-read on each
  // entry.
  cityedit.firstnode = -1;
  cityedit.hovernode = -1;
  cityedit.selectedstreet = -1;
  cityedit.message[0] = 0;
  cityedit.savefailed = 0;
  loadbuildingtypes();
  uint32_t stepclock = getticks();
  clearbuttonclicks();
  int pass = 0;
  while (!quit) {
    // Buttons are added before events are read, so updatebuttons judges this frame's clicks
    // against this frame's set.
    int exitbutton = addcitybuttons();
    pollevents();
    updatekeyboard();
    updatemouse();
    if (editorscreenhook) editorscreenhook(pass);
    pass++;
    updatebuttons();
    if (exitbutton >= 0 && button[exitbutton].clicked) {
      button[exitbutton].clicked = 0;
      // savefailed acts as force: the first Exit whose save fails stays and shows the message, and
      // the next one leaves without a written file.
      if (leavecityeditor(cityedit.savefailed)) return;
      continue;
    }
    cityeditorinput();
    drawcityeditor();
    swapwindow();

    // Panning in 16 ms steps, at most four a frame.
    uint32_t now = getticks();
    // Panning runs in fixed 16 ms steps. After two steps the clock jumps to now, so a long stall
    // does not replay its backlog. The shifted speed is four times the plain one, which is about
    // 8.3 units a second.
    for (int step = 0; step < 4 && int32_t(now - stepclock) >= 16; step++) {
      if (step < 2)
        stepclock += 16;
      else
        stepclock = now;
      if (textfocus) continue;
      float speed = keystate[key_leftshift] || keystate[key_rightshift] ? 0.53333336f : 0.13333334f;
      if (keystate[key_a]) cityedit.centre[0] -= speed;
      if (keystate[key_d]) cityedit.centre[0] += speed;
      if (keystate[key_w]) cityedit.centre[2] -= speed;
      if (keystate[key_s]) cityedit.centre[2] += speed;
    }
  }
  // Quitting leaves with force, so the city is rebuilt even when the save fails.
  leavecityeditor(1);
}

}  // namespace qv
