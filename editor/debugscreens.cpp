// The debug screens of the main menu: the model test (the face model, its vertices picked
// and dragged with the mouse) and the paged list of the host's accounts.
#include <SDL2/SDL.h>
#include <epoxy/gl.h>

#include "editor/accountlist.h"
#include "editor/editors.h"
#include "editor/modeltest.h"
#include "device/assetnumbers.h"
#include "device/buttons.h"
#include "device/draw2d.h"
#include "device/input.h"
#include "device/text.h"
#include "device/textures.h"
#include "device/window.h"
#include "frame/inputstate.h"
#include "frame/state.h"
#include "net/accounts.h"
#include "render/humanmodels.h"
#include "render/models.h"
#include "render/scene.h"

namespace qv {

// The hook runs after the keyboard and mouse are read and before the buttons update, so scripted
// input is seen by this pass's buttons; it gets the pass number before the increment, starting at
// 0.
static void readinput(int *pass) {
  pollevents();
  updatekeyboard();
  updatemouse();
  if (editorscreenhook) editorscreenhook(*pass);
  (*pass)++;
  updatebuttons();
}

void modeltestmenu() {
  // Corners are recovered right after the build so that the build triangles index the build
  // vertices the screen drags.
  buildfacemodel(facemodel);
  modeltestrecovercorners();
  if (testtexture > 0) loadtexture(testtexture, "test/m16.png", 0, GL_CLAMP_TO_EDGE, GL_CLAMP_TO_EDGE, GL_LINEAR, GL_LINEAR);
  // Clears the selection and the previous mouse position, so the first frame's drag starts from
  // zero.
  modeltest = modeltestrecord{};
  clearbuttonclicks();
  int pass = 0;
  while (!quit) {
    // Buttons are rebuilt every pass; Escape presses Exit, and a failed add (negative index)
    // leaves the screen.
    numbuttons = 0;
    int exitbutton = addbutton("Exit", 4, 4, 192, 32, 16, 0, 1, 1, 1, 1);
    buttonoption(option_key, key_escape);
    readinput(&pass);
    if (exitbutton < 0 || button[exitbutton].clicked) break;

    begin3d(0.25f, 0.25f, 0.25f);
    // Holding either Shift key switches to the side view for this frame.
    modeltestcamera(keystate[key_leftshift] || keystate[key_rightshift]);
    setperspective(0, 0, 1024, 640, 0.125f, 1024, 1);
    setcamera(modeltest.position, modeltest.rotation);
    const float lightposition[4] = {0, 0, 1, 0}, white[4] = {1, 1, 1, 1};
    glLightfv(GL_LIGHT0, GL_POSITION, lightposition);
    glLightfv(GL_LIGHT0, GL_AMBIENT, white);
    glLightfv(GL_LIGHT0, GL_DIFFUSE, white);

    const float origin[3] = {0, 0, 0}, axes[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    const int textures[2] = {testtexture, testtexture};
    // The model is drawn as wireframe so the vertex spheres stay visible; fill mode is restored
    // before anything else is drawn.
    glPolygonMode(GL_FRONT_AND_BACK, GL_LINE);
    drawmodel(facemodel, origin, axes, 2, textures, white);
    glPolygonMode(GL_FRONT_AND_BACK, GL_FILL);

    glDisable(GL_TEXTURE_2D);
    glDisable(GL_LIGHTING);
    // Clamped because `selected` holds only `maxmodelbuildvertices` entries.
    int count = modelbuildlists.vertexcount < maxmodelbuildvertices ? modelbuildlists.vertexcount : maxmodelbuildvertices;
    for (int n = 0; n < count; n++) {
      // Selected vertices are drawn white, the others grey.
      float c = modeltest.selected[n] ? 1 : 0.5f;
      glColor4f(c, c, c, 1);
      drawsphere(modelbuildlists.vertices[n].position, 1.0f / 64, 1);
    }

    begin2d();
    float y = 64;
    // The selected indices are listed from y = 64 down, 16 pixels apart.
    for (int n = 0; n < count; n++)
      if (modeltest.selected[n]) {
        printtext("/i", 4, y, 16, 0, 1, 1, 1, 1, {n});
        y += 16;
      }
    drawbuttons();
    drawcursor(float(mouse.x), float(mouse.y), 24, 1, 1, 1, 1);
    swapwindow();

    // Dragging runs after the swap, so its moves and the model rebuilt from them show on the next
    // frame.
    modeltestdragvertices();
    modeltestrebuild(facemodel);
  }
  clearbuttonclicks();
}

void modeltestdragvertices() {
  float u, v;
  modeltestscreen(mouse.x, mouse.y, &u, &v);
  modeltestdrag(u, v, mouse.left && !oldmouse.left, mouse.left);
}

void accountlistmenu() {
  int page = 0;
  clearbuttonclicks();
  int pass = 0;
  while (!quit) {
    // `shown` gives the first account, the row count and whether a page exists above or below.
    accountlistpage shown = accountpage(page, numofaccounts);
    glClearColor(0, 0, 0, 0);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    numbuttons = 0;
    int back = addbutton("Back", 4, 636, 192, 24, 12, text_bottom, 1, 1, 1, 1);
    buttonoption(option_key, key_escape);
    // Without a page above, an empty button takes the place of Page Up.
    int up = shown.pageup ? addbutton("Page Up", 664, 576, 160, 24, 12, 0, 1, 1, 1, 1) : addemptybutton();
    if (shown.pageup) buttonoption(option_key, key_pageup);
    int down = shown.pagedown ? addbutton("Page Down", 664, 600, 160, 24, 12, 0, 1, 1, 1, 1) : addemptybutton();
    if (shown.pagedown) buttonoption(option_key, key_pagedown);
    readinput(&pass);
    if (back < 0 || button[back].clicked) break;
    // A click by key stays set until the next mouse press: taken once here.
    if (shown.pageup && up >= 0 && button[up].clicked) page--;
    if (shown.pagedown && down >= 0 && button[down].clicked) page++;
    if (up >= 0) button[up].clicked = 0;
    if (down >= 0) button[down].clicked = 0;

    begin2d();
    printtext("User Name", 4, 16, 16, 0, 1, 1, 1, 1);
    printtext("Cash", 320, 16, 16, 0, 1, 1, 1, 1);
    for (int row = 0; row < shown.rows; row++) {
      // Rows index `accounts` from `shown.first`, so page changes only shift that start.
      const account &a = accounts[shown.first + row];
      float y = float(64 + 16 * row);
      printtext(a.name, 4, y, 16, text_raw, 1, 1, 1, 1);
      printtext("/i", 320, y, 16, text_right, 1, 1, 1, 1, {a.money});
    }
    // The total count of accounts, not the rows on this page.
    printtext("Clients:/i", 512, 16, 12, 0, 1, 1, 1, 1, {numofaccounts});
    drawbuttons();
    drawcursor(float(mouse.x), float(mouse.y), 24, 1, 1, 1, 1);
    swapwindow();
  }
  clearbuttonclicks();
}

}  // namespace qv
