/*
 * Writes the start folder's readme.txt from readmelines once, through an atomic write, and leaves
 * any readme.txt already there untouched.
 */
#include "tools/newspapertext.h"

#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "frame/files.h"

namespace qv {

const char *const readmelines[] = {
    "Agents wanted in the city",
    "Five corporations fight over the city's data.",
    "Your corporation hands you its missions:",
    "acquire a disk, trade a disk for money,",
    "or carry out a three-way deal.",
    "Gun shops sell guns, dealerships sell cars,",
    "the burger restaurant sells burgers (Tab).",
    "Bank your cash before someone takes it.",
    "Say, yell or whisper: T, Y or U, then Return.",
    "The richest agents of this host:",
};
// Counted from the array itself, so adding or removing a line needs no other change.
const int numreadmelines = int(sizeof readmelines / sizeof readmelines[0]);

int writereadme(const char *startfolder) {
  if (!startfolder) return 0;
  char path[1024];
  // snprintf returns the full length it needed, so a truncated path fails here.
  if (snprintf(path, sizeof path, "%s/readme.txt", startfolder) >= int(sizeof path)) return 0;
  // A file already present counts as success and is never rewritten.
  if (access(path, F_OK) == 0) return 1;
  atomicfile file;
  FILE *f = beginatomicwrite(&file, path, 0644);
  if (!f) return 0;
  for (int l = 0; l < numreadmelines; l++)
    if (fprintf(f, "%s\r\n", readmelines[l]) < 0) {
      // A failed print cancels the write, so no partial readme is left behind.
      cancelatomicwrite(&file);
      return 0;
    }
  return endatomicwrite(&file);
}

}  // namespace qv
