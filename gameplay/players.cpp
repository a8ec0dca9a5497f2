#include "gameplay/players.h"

#include <cstring>

namespace qv {

playerprofile playerprofiles[maxplayers];
int menuopen = 0;

int createplayer() {
  for (int p = 0; p < maxplayers; p++) {
    if (players[p].active) continue;
    memset(&players[p], 0, sizeof players[p]);
    memset(&playerprofiles[p], 0, sizeof playerprofiles[p]);
    players[p].active = 1;
    players[p].human = -1;
    playerprofiles[p].account = -1;
    playerprofiles[p].team = 7;
    playerprofiles[p].money = 50000;
    return p;
  }
  return -1;
}

void fixplayername(int player) {
  if (player < 0 || player >= maxplayers) return;
  char *name = playerprofiles[player].name;
  // The stored name may fill the whole field without a terminator. The name is cut at
  // 31 characters first; the blanks are trimmed from what is left.
  size_t length = strnlen(name, playernamelength - 1);
  char cleaned[playernamelength];
  memcpy(cleaned, name, length);
  cleaned[length] = 0;
  for (size_t i = 0; i < length; i++)
    if (cleaned[i] == '/') cleaned[i] = ' ';
  size_t start = 0;
  while (start < length && cleaned[start] == ' ') start++;
  size_t end = length;
  while (end > start && cleaned[end - 1] == ' ') end--;
  if (end == start) {
    strcpy(name, "Noname");
    return;
  }
  memmove(name, cleaned + start, end - start);
  memset(name + (end - start), 0, playernamelength - (end - start));
}

// Shares, accounts and manager posts arrive with the game rules.
void removeplayer(int) {}

}  // namespace qv
