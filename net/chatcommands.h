// The host's chat filter and commands: every chat line a player sends passes here before
// the game rules say it. Lines are cut to 63 characters, a line with the offensive word
// is replaced, and lines beginning with "/" are commands (never said): "/admin " with the
// host's password, then the administrators' commands. Replies are admin-only messages.
#pragma once
#include <cstdint>

namespace qv {

// "/admin" compares the password for the first four attempts only. The attempts are
// counted for the player's account and for its connection's address (a rejoin or a second
// account from the same address does not start again); a player with neither counts on
// its own record.
constexpr int maxadminattempts = 4;
constexpr int maxadminaddresses = 256;
constexpr int chatlinelength = 63;
extern const char *const replacedchatline;  // "i'm an idiot"

// What the commands need of the connection table: "/kick" hands over the connection to
// drop (its address joins the kick list, and it is dropped on the next tick), "/clearkick"
// empties the kick list. An empty entry does nothing.
struct chatcommandhookrecord {
  void (*kick)(int connection);
  void (*clearkick)();
};
extern chatcommandhookrecord chatcommandhooks;

// The account the next "/bany " bans, -1 none.
extern int pendingban;

// 1 when the line was a command (it begins with "/"), 0 when the game rules should say it;
// text (room for 64 bytes) may be rewritten. Player -1: 0, nothing done.
int hostchatcommand(int player, char *text);
// No pending ban and no admin attempts counted (a new host process, tests).
void resetchatcommands();
// Makes the game rules' chat requests pass through hostchatcommand.
void registerchatcommands();

}  // namespace qv
