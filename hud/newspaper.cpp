/*
 * Fills the host's newspaper lines with the lines of "readme.txt" followed by a top-ten ranking of
 * accounts by money, and sends each line to the clients as two message events. The ranking also
 * feeds single announcements. rankaccounts fills the shared sortkeys and sortcount and reads the
 * order back from sortorder, so callers use sortorder straight after it, before any other sort
 * runs. setline keeps newspaperlines.count at the highest line written plus one.
 */
#include "hud/newspaper.h"

#include <cstdio>
#include <cstring>

#include "frame/config.h"
#include "device/text.h"
#include "frame/eventwriters.h"
#include "frame/mathlib.h"
#include "net/accounts.h"
#include "net/events.h"

namespace qv {

// The accounts ordered by money, richest first, equal money in table order; returns the
// count ranked.
static int rankaccounts() {
  // A negative count ranks nothing, and a count past maxaccounts is cut to the table's size, so
  // the key loop never reads past accounts.
  int count = numofaccounts < 0 ? 0 : numofaccounts > maxaccounts ? maxaccounts : numofaccounts;
  sortcount = count;
  // Subtracting money from a fixed constant inverts the order: more money gives a smaller key, so
  // the sort puts the richest first.
  for (int a = 0; a < count; a++) sortkeys[a] = 0x8FFFFFFFu - uint32_t(accounts[a].money);
  radixsort();
  return count;
}

static void rankingentry(char *line, int size, int rank, int account) {
  char money[16];
  formatthousands(money, accounts[account].money);
  // snprintf cuts the entry to size, so a long name can shorten or drop the money.
  snprintf(line, size, "%d. %s   $%s", rank, accounts[account].name, money);
}

static void setline(int line, const char *text) {
  // A line outside the table is dropped without a word; this is what stops the heading and entries
  // once the table is full.
  if (line < 0 || line >= maxnewspaperlines) return;
  snprintf(newspaperlines.lines[line], newspapercolumns, "%s", text);
  if (newspaperlines.count < line + 1) newspaperlines.count = line + 1;
}

void buildreadmetext() {
  memset(newspaperlines.lines, 0, sizeof newspaperlines.lines);
  newspaperlines.count = 0;
  newspaperlines.uptodate = 0;
  // The reader takes at most its buffer less one byte of the file.
  loadparsefile("readme.txt");
  int count = 0;
  char line[newspapercolumns];
  // The readme stops two lines short of the table, so at least the heading and one entry still
  // fit.
  while (count < maxnewspaperlines - 2 && !parseatend()) {
    parseline(line, newspapercolumns);
    setline(count++, line);
  }
  // The count holds only the readme lines here; setline raises it for the heading and each entry.
  newspaperlines.count = count;
  setline(count++, "Top 10 list");
  int ranked = rankaccounts();
  for (int r = 0; r < 10 && r < ranked; r++) {
    char entry[newspapercolumns];
    rankingentry(entry, sizeof entry, r + 1, sortorder[r]);
    setline(count++, entry);
  }
}

void announcetoplist(int row) {
  if (row == -1) {
    eventmessage(announcementmessage, "Top 10 list", -1, 0);
    return;
  }
  int ranked = rankaccounts();
  if (row < 0 || row >= ranked) return;
  char entry[eventtextsize];
  rankingentry(entry, sizeof entry, row + 1, sortorder[row]);
  eventmessage(announcementmessage, entry, -1, 0);
}

void sendnewspaper() {
  int count = newspaperlines.count < maxnewspaperlines ? newspaperlines.count : maxnewspaperlines;
  for (int l = 0; l < count; l++) {
    const char *line = newspaperlines.lines[l];
    char piece[eventtextsize];
    // The first part holds at most 63 characters. For example, a 100-character line sends
    // characters 0..62 as part 0 and 63..99 as part 1, while a 40-character line sends an empty
    // part 1.
    snprintf(piece, sizeof piece, "%.63s", line);
    eventmessage(newspapermessage, piece, l, 0);
    size_t length = strnlen(line, newspapercolumns);
    snprintf(piece, sizeof piece, "%s", length > 63 ? line + 63 : "");
    eventmessage(newspapermessage, piece, l, 1);
  }
}

void clearnewspaper() {
  // This is the same reset buildreadmetext starts with, including clearing uptodate.
  memset(newspaperlines.lines, 0, sizeof newspaperlines.lines);
  newspaperlines.count = 0;
  newspaperlines.uptodate = 0;
}

}  // namespace qv
