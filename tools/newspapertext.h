// The start folder's "readme.txt": the text a host prints in its newspaper at every round
// start, above the top-10 list of its richest accounts.
#pragma once

namespace qv {

// The lines written, short enough for a newspaper line; a headline first.
extern const char *const readmelines[];
extern const int numreadmelines;

// Writes <startfolder>/readme.txt unless one is there already (a host's own text is
// kept); 1 when the folder holds one afterwards.
int writereadme(const char *startfolder);

}  // namespace qv
