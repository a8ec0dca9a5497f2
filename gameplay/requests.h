// Player requests: the menu choices, chat lines, keys at a held phone or Cash bundle and
// administrators' bans queued in each player's request ring, drained once per tick.
#pragma once

namespace qv {

enum requestkind : int {
  requestmenu = 0,
  requestchat = 1,
  requestkey = 2,
  requestban = 3,
};

// What the requests need of the network side (accounts and chat commands); an empty
// entry does nothing (no accounts: every ban is refused).
struct requesthookrecord {
  int (*chatcommand)(int player, const char *line);  // 1 when the command took the line
  int (*accountcount)();
  const char *(*accountname)(int account);
  void (*setban)(int account, int time);
};
extern requesthookrecord requesthooks;

// The sound number of the dialling tone of digit 0 (digit d is dialtone + d; -1 none).
extern int dialtonesound;

// Appends a request to the player's ring (a full ring drops the oldest unread entry).
void queuerequest(int player, int kind, int value1, int value2, const char *text);
void processplayerrequests(int player);
// 1 when a chat command took the line.
int chatcommand(int player, const char *line);

}  // namespace qv
