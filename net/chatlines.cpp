#include "net/chatlines.h"

#include <cstring>

namespace qv {

// The table a line's source indexes by kind: players for announcements and admin
// replies, humans for speech, items for a phone.
static int sourcecount(int kind) {
  switch (kind) {
    case 1: return 512;
    case 2: return 1024;
    default: return 256;
  }
}

chatline chatlines[numchatlines];
int chatlinenext = 0;

void addchatline(int kind, const char *text, int source, int volume) {
  chatline &line = chatlines[chatlinenext];
  line.kind = kind;
  size_t length = text ? strnlen(text, sizeof line.text - 1) : 0;
  if (length) memcpy(line.text, text, length);
  line.text[length] = 0;
  line.length = int(length);
  line.timetolive = (kind == 0 || kind == 4) ? 600 : 480;
  line.source = source >= 0 && source < sourcecount(kind) ? source : -1;
  line.volume = volume;
  chatlinenext = (chatlinenext + 1) % numchatlines;
}

void clearchatlines() {
  memset(chatlines, 0, sizeof chatlines);
  chatlinenext = 0;
}

void agechatlines() {
  for (chatline &line : chatlines)
    if (line.timetolive > 0) line.timetolive--;
}

void clearroundchatlines() {
  for (chatline &line : chatlines) {
    line.length = 0;
    line.timetolive = 0;
  }
}

}  // namespace qv
