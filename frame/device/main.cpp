// Program entry. The window and the main menu are brought up by the device layer.
#include <cstdio>

#include "frame/frame.h"

int main(int, char **) {
  qv::openlog();
  qv::inittimer();
  qv::detectsse41();
  qv::numbertimers();
  qv::setendianness();
  qv::setupsavefolder();
  qv::configfile(0);
  fprintf(stderr, "Quorvane: the window layer is not part of this build yet\n");
  qv::configfile(1);
  return 0;
}
