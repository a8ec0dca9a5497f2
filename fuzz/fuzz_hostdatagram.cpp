// The host's datagram handler from any bytes: the first byte picks the sender (one of the
// joined clients, the master server, or a stranger), the rest is the datagram after the
// magic (its type byte and body). Whatever arrives, the connection table, the players'
// request rings, the voice records and the control words stay within their bounds, and
// what the host answers a join with is never larger than the join.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "fuzz/fuzzsupport.h"
#include "frame/state.h"
#include "frame/voicerecords.h"
#include "gameplay/players.h"
#include "gameplay/gameplay.h"
#include "net/accounts.h"
#include "net/bitstream.h"
#include "net/connections.h"
#include "net/events.h"
#include "net/hostlocal.h"
#include "net/net.h"
#include "net/screens.h"
#include "net/sockets.h"

using namespace qv;

namespace {

constexpr uint32_t clientaddress = 0x0A000002u;
constexpr uint32_t masterip = 0x0A0000FEu;

// Two joined clients (players 1 and 2 with accounts 0 and 1) and a login waiting.
void sethost() {
  isserver = 1;
  gamemode = 3;
  roundnumber = 3;
  tickcount = 5000;
  resethost();
  resetevents();
  for (int p = 0; p < 4; p++) players[p] = {};
  numofaccounts = 2;
  for (int a = 0; a < 2; a++) {
    accounts[a] = {};
    accounts[a].identity = 100 + a;
    snprintf(accounts[a].name, sizeof accounts[a].name, "Client %d", a);
  }
  for (int c = 0; c < 2; c++) {
    int p = createplayer();
    players[p].account = c;
    int k = addconnection(clientaddress, 3000 + c);
    connections[k].player = p;
    connections[k].round = roundnumber;
  }
  numofpendinglogins = 1;
  pendinglogins[0] = {};
  pendinglogins[0].identity = 100;
  pendinglogins[0].jointoken = 55;
  pendinglogins[0].address = 0x0B000001u;  // asked from the stranger's address: its join is taken
  masteraddress.address = 0x0a0000feu;
  masteraddress.port = 27590;
  masterheartbeat.open = 1;  // a heartbeat waits for its answer
  memcpy(&masterheartbeat.nonce, "heartbt!", masternoncesize);
  runningmaxplayers = 16;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  fuzzsupport::quietlogs();
  registereventwriters();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size < 1 || size > 4096) return 0;
  sethost();
  switch (data[0] % 4) {
    case 0: senderaddress = clientaddress; senderport = 3000; break;
    case 1: senderaddress = clientaddress; senderport = 3001; break;
    case 2: senderaddress = masterip; senderport = 27590; break;
    default: senderaddress = 0x0B000001u; senderport = 9; break;
  }
  fuzzsupport::takedatagram(data + 1, size - 1);
  clearsendbuffer();
  masterlisting = {0, 0, 0, -1};
  handlehostdatagram();
  // An answer to a join (its sender proved nothing) is the datagram the send buffer holds.
  if (size > 1 && data[1] == joinpacket && sentbytes() > 0)
    fuzzsupport::expect(sentbytes() <= 4 + int(size - 1), "a join answered with more bytes than it had");
  serverreceive();  // the next tick drops what the datagram asked to drop

  // The master's "not listed" is believed only from it and with the nonce of the heartbeat
  // that waits, which it answers.
  if (masterlisting.reason != 0) {
    fuzzsupport::expect(senderaddress == masterip && data[1] == hostnotlistedpacket && size >= 12 &&
                            memcmp(data + 2, "heartbt!", masternoncesize) == 0,
                        "a \"not listed\" believed without the heartbeat's nonce");
    fuzzsupport::expect(!masterheartbeat.open, "a \"not listed\" taken without answering the heartbeat");
  }

  fuzzsupport::expect(numofconnections >= 0 && numofconnections < maxconnections, "connection count out of range");
  fuzzsupport::expect(numofpendinglogins >= 0 && numofpendinglogins <= maxpendinglogins, "pending logins out of range");
  for (int c = 0; c < numofconnections; c++) {
    const connection &k = connections[c];
    fuzzsupport::expect(k.player >= -1 && k.player < maxplayers, "connection player out of range");
    fuzzsupport::expect(k.firstunacked >= 0 && k.firstunacked < numofevents, "acknowledgement out of range");
    fuzzsupport::expect(k.ackserial <= eventserial, "acknowledged more than was written");
    for (float e : k.eye) fuzzsupport::expect(std::isfinite(e), "eye position not finite");
  }
  for (int p = 0; p < maxplayers; p++) {
    const player &pl = players[p];
    if (!pl.active) continue;
    fuzzsupport::expect(pl.requests.write >= 0 && pl.requests.write < numofrequests, "request write index out of range");
    for (const playerrequest &r : pl.requests.entries)
      fuzzsupport::expect(memchr(r.text, 0, sizeof r.text) != nullptr, "request text not terminated");
    for (int w = 0; w < 8; w++) fuzzsupport::expect(std::isfinite(pl.controls[w]), "control word not finite");
    fuzzsupport::expect(pl.controlkind >= 0 && pl.controlkind <= 3, "control kind out of range");
    const voicerecord *v = getvoicerecord(p);
    fuzzsupport::expect(v->writeposition >= 0 && v->writeposition < voiceframes, "voice write position out of range");
    for (int f = 0; f < voiceframes; f++) {
      fuzzsupport::expect(v->lengths[f] >= 0 && v->lengths[f] <= voiceframebytes, "voice length out of range");
      fuzzsupport::expect(v->modes[f] >= 0 && v->modes[f] <= 2, "voice mode out of range");
    }
  }
  for (int c = 0; c < maxconnections; c++)
    fuzzsupport::expect(listeners[c].spectatedhuman >= -1 && listeners[c].spectatedhuman < 255, "spectated human out of range");
  return 0;
}
