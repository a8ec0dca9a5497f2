// The client's reading of the host's packets from any bytes (world updates with their
// world state and events, settings, relayed voice, admin lists), as they come from the
// host's address. Every record they name stays inside its table and every read stays
// inside the datagram.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "fuzz/fuzzsupport.h"
#include "frame/state.h"
#include "gameplay/gameplay.h"
#include "humans/humans.h"
#include "net/bitstream.h"
#include "net/connections.h"
#include "net/events.h"
#include "net/hostlocal.h"
#include "net/net.h"
#include "net/screens.h"
#include "net/sockets.h"
#include "physics/bodies.h"
#include "world/cityrecords.h"
#include "world/props.h"

using namespace qv;

namespace {

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  fuzzsupport::quietlogs();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size > 8192) return 0;
  isserver = 0;
  roundnumber = 3;
  tickcount = 100;
  localplayer = 4;
  nextevent = 0;
  hostaddress = 0x0A000001u;
  hostport = 27584;
  senderaddress = hostaddress;
  senderport = hostport;
  static unsigned char datagram[4 + 8192];
  memcpy(datagram, "7DFP", 4);
  memcpy(datagram + 4, data, size);
  setreceivebuffer(datagram, int(size + 4));
  receivebuffer.position = 4;
  handleclientdatagram();

  const receivebufferrecord &r = receivebuffer;
  fuzzsupport::expect(r.position >= 0 && r.position <= r.length, "read position outside the datagram");
  fuzzsupport::expect(localplayer >= -1 && localplayer < maxplayers, "local player out of range");
  fuzzsupport::expect(nextevent >= 0 && nextevent < numofevents, "next event out of range");
  for (const player &pl : players) {
    fuzzsupport::expect(pl.human >= -1 && pl.human < maxhumans, "player human out of range");
    fuzzsupport::expect(pl.requests.read >= 0 && pl.requests.read < numofrequests, "request read index out of range");
    for (const handslot &s : pl.handslots) fuzzsupport::expect(s.count >= 0 && s.count <= 8, "hand list count out of range");
  }
  for (const human &hu : humans)
    if (hu.active) fuzzsupport::expect(hu.object >= -1 && hu.object < maxobjects, "human's vehicle out of range");
  for (int s = 0; s < maxsites; s++) fuzzsupport::expect(sites[s].offercount >= 0 && sites[s].offercount <= maxsiteoffers, "offers out of range");
  fuzzsupport::expect(adminlist.count >= 0 && adminlist.count <= maxadminlist, "admin list out of range");
  return 0;
}
