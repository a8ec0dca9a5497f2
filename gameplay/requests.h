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
  // 1 when the command took the line; the line (room for 64 bytes) may be rewritten.
  int (*chatcommand)(int player, char *line);
  int (*accountcount)();
  const char *(*accountname)(int account);
  void (*setban)(int account, int time);
};
extern requesthookrecord requesthooks;

// The sound number of the dialling tone of digit 0 (digit d is dialtone + d; -1 none).
extern int dialtonesound;

// Appends a request to the player's ring (a full ring refuses it).
void queuerequest(int player, int kind, int value1, int value2, const char *text);
// Takes the player's requests at the pace a person types: a burst of four chat lines,
// then one a second; a burst of ten other requests, then ten a second. What must wait
// stays in the ring for a later tick.
constexpr int chatlinecost = 60, chatburst = 180;
constexpr int requestcost = 6, requestburst = 54;
void processplayerrequests(int player);
// A key at a held Cell Phone or Cash bundle, queued by the local controls.
void queuephonerequest(int player, int item, int key);
// A menu choice: the menu id and the choice, with the player's billboard text (at most
// 16 bytes, cut at its terminator).
void queuemenurequest(int player, int menu, int choice);
// A chat line: its length AND 63, its bytes, and the chat volume (0 whisper, 1 say,
// 2 yell).
void queuechatrequest(int player, const char *text, int volume);
// An administrator's ban of an account for the given value.
void queuebanrequest(int player, int account, int value);
// The local controls' readers while the player holds a dialling Cell Phone: each digit
// pressed this tick (keypad 0..9, then the top row 0..9) queues that digit.
void phonekeys(int player, int item);
// While it holds a Cash bundle: every pending wheel step up queues 0 and down 1 (the
// steps are used up), and R queues the selected bill + 2 (take that bill out).
void phonewheel(int player, int item);
// 1 when a chat command took the line; the line (room for 64 bytes) may be rewritten.
int chatcommand(int player, char *line);

}  // namespace qv
