// The lines about files the program could not read or did not understand, as the main
// menu and the host screen show them.
#include "device/text.h"
#include "frame/files.h"
#include "hud/hud.h"

namespace qv {

void drawfilenotices(float y) {
  for (int i = 0; i < numfilenotices(); i++)
    printtext(filenotice(i), 512, y + 20.0f * float(i), 14, text_centre | text_raw | text_shadow, 1, 0.3f, 0.3f, 1);
}

}  // namespace qv
