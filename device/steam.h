// The Steam client glue: the persona name and the 64-bit ID of the local user.
#pragma once
#include <cstdint>

namespace qv {

extern int steamon;
int startsteam();
void stopsteam();
void runsteamcallbacks();
int steampersonaname(char *buffer);  // 64-byte buffer; 1 when a name was copied
void steamid(uint64_t *out);         // untouched while Steam is off

}  // namespace qv
