// The host's chat filter and commands: every chat line a player sends passes here before
// the game rules say it. Lines are cut to 63 characters, a line with the offensive word
// is replaced, and lines beginning with "/" are commands (never said): "/admin " with the
// host's password, then the administrators' commands. Replies are admin-only messages.
#pragma once
#include <cstdint>

namespace qv {

// "/admin" failures are counted for the player's account and for its connection's
// address, each in a window of ten minutes from its first failure; a right password
// clears both. Once an account has 4 failures in its window, or an address 16 (the
// players behind one address share those), the password is not compared. A player with
// neither account nor connection counts on its own record until it gets it right.
constexpr int maxadminfailures = 4;
constexpr int maxaddressadminfailures = 16;
constexpr uint32_t adminfailurewindowms = 600000;
constexpr int maxadminaddresses = 256;
constexpr int chatlinelength = 63;
extern const char *const replacedchatline;  // "i'm an idiot"

// The account the next "/bany " bans, -1 none.
extern int pendingban;

// 1 when the line was a command (it begins with "/"), 0 when the game rules should say it;
// text (room for 64 bytes) may be rewritten. Player -1: 0, nothing done.
int hostchatcommand(int player, char *text);
// No pending ban and no admin failures counted (a new host process, tests).
void resetchatcommands();
// Makes the game rules' chat requests pass through hostchatcommand.
void registerchatcommands();

}  // namespace qv
