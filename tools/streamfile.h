// Writing a data file whole through its stream writer.
#pragma once
#include <cstdio>

#include "frame/files.h"

namespace qv {

// Writes d to path with the stream writer, atomically (the old file stays when any field
// fails): 1 on success, else 0 and a line on stderr.
template <class D>
int writestreamfile(const char *path, int (*writer)(FILE *, const D *), const D *d) {
  atomicfile file;
  FILE *f = beginatomicwrite(&file, path, 0644);
  if (f && writer(f, d)) return endatomicwrite(&file);
  if (f) cancelatomicwrite(&file);
  fprintf(stderr, "cannot write %s\n", path);
  return 0;
}

}  // namespace qv
