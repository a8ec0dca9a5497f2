// Pictures from any bytes: loadimage must refuse what it cannot decode or what does not
// fit the work image, and whatever it accepts must lie whole inside the work image.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "device/textures.h"
#include "fuzz/fuzzsupport.h"

using namespace qv;

namespace {

std::string picturepath;

void removepicture() {
  if (!picturepath.empty()) unlink(picturepath.c_str());
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  fuzzsupport::quietlogs();
  char path[] = "/tmp/qvfuzz-png-XXXXXX";
  int fd = mkstemp(path);
  if (fd < 0) abort();
  close(fd);
  picturepath = path;
  atexit(removepicture);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  FILE *f = fopen(picturepath.c_str(), "wb");
  if (!f) abort();
  if (size && fwrite(data, 1, size, f) != size) abort();
  fclose(f);

  workimage.width = workimage.height = -1;
  if (!loadimage(picturepath.c_str())) return 0;
  if (workimage.width < 1 || workimage.height < 1 || workimage.width > maxworkimageside ||
      workimage.height > maxworkimageside)
    abort();
  // Every pixel of the accepted picture is readable; the last one lies inside the buffer.
  volatile unsigned sum = 0;
  for (int row = 0; row < workimage.height; row++)
    for (int col = 0; col < workimage.width; col++) sum = sum + workpixel(col, row)[3];
  if (workpixel(workimage.width - 1, workimage.height - 1) + 4 >
      workimage.pixels + sizeof workimage.pixels)
    abort();
  return 0;
}
