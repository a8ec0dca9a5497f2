// The cursor of a menu read over the captured mouse, through the readers the game gives the
// in-game interface at start-up: the player menu (Tab) keeps the mouse captured and reads
// the cursor's position, so the position the captured frames leave is where its cursor
// starts. While the mouse turns the view that position is held at the screen's centre; a
// cursor left at the window's edge (where turning the view pushes it) starts the menu with
// its arrow off the screen.
#include <SDL2/SDL.h>
#include <gtest/gtest.h>

#include "device/input.h"
#include "device/window.h"
#include "frame/inputstate.h"
#include "hud/hud.h"
#include "tests/support/glsupport.h"

using namespace qv;

namespace {

// Puts the pointer at a window pixel with the mouse free and reads it back. The pointer is
// shared by every window on the test's X server, so the warp is tried a few times.
int pointerat(const ingamereaderrecord &readers, SDL_Window *window, int x, int y) {
  for (int attempt = 0; attempt < 20; attempt++) {
    SDL_WarpMouseInWindow(window, x, y);
    readers.pollevents();
    readers.updatemouse();
    if (mouse.x == x * 1024 / videowidth && mouse.y == y * 640 / videoheight) return 1;
  }
  return 0;
}

// Captured frames, then one frame of a menu over the captured mouse: 1 when that frame
// reads the cursor at the screen's centre. Another program's pointer motion can land
// between two reads, so the pair is tried a few times.
int menureadsthecentre(const ingamereaderrecord &readers) {
  for (int attempt = 0; attempt < 20; attempt++) {
    for (int frame = 0; frame < 3; frame++) {
      readers.pollevents();
      readers.updatemouserelative();
    }
    readers.pollevents();
    readers.updatemouse();
    if (mouse.x == 512 && mouse.y == 320) return 1;
  }
  return 0;
}

TEST(menucursor, AMenuOverTheCapturedMouseStartsItsCursorAtTheCentre) {
  SDL_Window *window = static_cast<SDL_Window *>(sdlwindow());
  ASSERT_NE(window, nullptr);
  const ingamereaderrecord readers = windowreaders();
  ASSERT_NE(readers.capturemouse, nullptr);
  // Each corner and edge where a view turned far enough leaves the cursor.
  const struct {
    int x, y;
  } edges[] = {{videowidth - 1, videoheight - 1}, {0, 0}, {videowidth - 1, videoheight / 2}, {videowidth / 2, 0}};
  for (const auto &e : edges) {
    readers.capturemouse(0);
    ASSERT_TRUE(pointerat(readers, window, e.x, e.y)) << e.x << ", " << e.y;
    readers.capturemouse(1);
    EXPECT_TRUE(menureadsthecentre(readers))
        << "from " << e.x << ", " << e.y << " the menu's cursor is at " << mouse.x << ", " << mouse.y;
    // The captured frame itself holds the centre, as before.
    readers.updatemouserelative();
    EXPECT_EQ(mouse.x, 512);
    EXPECT_EQ(mouse.y, 320);
  }
  readers.capturemouse(0);
}

}  // namespace
