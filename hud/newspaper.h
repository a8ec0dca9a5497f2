// The newspaper's text on the host: "readme.txt" and the top-10 list of the richest
// accounts, sent to the clients line by line; and the top list's lines as announcements.
#pragma once

namespace qv {

constexpr int newspapercolumns = 124;  // characters a line holds, with its terminator

// The lines of "readme.txt" in the current folder (empty lines dropped, long lines
// wrapped at 123 characters), then "Top 10 list" and the ten richest accounts.
void buildreadmetext();
// The ranking entry of rank row + 1 (row -1: the heading) as a server announcement;
// nothing for a row at or past the account count.
void announcetoplist(int row);
// One message event for each half of every newspaper line.
void sendnewspaper();
// A client's lines before the host's events refill them.
void clearnewspaper();

}  // namespace qv
