// The host's record of each joined client, as far as the event ring and its filter use
// it: the client's address, its player, its admin flag, its acknowledged event number
// and the host's point of view for it. The host's traffic adds the rest of its fields.
#pragma once
#include <cstdint>

namespace qv {

// Record 255 is the host's own voice listener.
constexpr int maxconnections = 256;
struct connection {
  uint32_t address;  // IPv4, host order
  int port;
  int round;         // the round the client last reported, -1 after the join
  int admin;         // 1 once the player logged in as an administrator
  int player;        // -1 makes the connection drop
  int firstunacked;  // the first event the client has not acknowledged
  float eye[3];      // the eye position the client last reported
  float view[3];     // the host's point of view for the client
};
extern connection connections[maxconnections];
extern int numofconnections;

// A cleared record (player -1, round -1) at the end of the table: its index, or -1 when
// the table is full.
int addconnection(uint32_t address, int port);

// The players an administrator may ban: the host rebuilds it every tick from the
// connections that have a player (in connection order) and sends it to its
// administrators; a client keeps the last one received.
constexpr int maxadminlist = 256;
struct adminlistentry {
  int account;
  char name[32];
};
struct adminlistrecord {
  int count;
  adminlistentry entries[maxadminlist];
};
extern adminlistrecord adminlist;

}  // namespace qv
