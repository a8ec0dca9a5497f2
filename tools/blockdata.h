// The block files the game's buildings use, written into <startfolder>/data/block/.
#pragma once

namespace qv {

constexpr int numblockdatafiles = 6;
extern const char *const blockdatanames[numblockdatafiles];

// Writes every block file, creating the folders as needed; each file replaces the old
// one only when written whole. 1 when all were written, 0 when any failed.
int writeblockfiles(const char *startfolder);

}  // namespace qv
