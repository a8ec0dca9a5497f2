#include "tools/netcorpus.h"

#include <cstdio>
#include <string>

#include "frame/eventwriters.h"
#include "frame/state.h"
#include "gameplay/players.h"
#include "net/bitstream.h"
#include "net/connections.h"
#include "net/events.h"
#include "net/voicerelay.h"
#include "gameplay/corporations.h"
#include "humans/items.h"
#include "gameplay/rounds.h"
#include "net/hostlocal.h"
#include "net/screens.h"
#include "net/sockets.h"
#include "frame/voicerecords.h"
#include "world/props.h"

namespace qv {

// The fuzz target reads its first byte as the path: odd, a run of events; even, a run of
// coder fields, each after a byte that names its coder.
static bool writesample(const std::string &folder, const char *name, unsigned char path) {
  std::string file = folder + "/" + name;
  FILE *f = fopen(file.c_str(), "wb");
  if (!f) return false;
  int length = sendbuffer.length + (sendbuffer.bit > 0 ? 1 : 0);
  bool ok = fputc(path, f) != EOF && fwrite(sendbuffer.bytes, 1, size_t(length), f) == size_t(length);
  return fclose(f) == 0 && ok;
}

void fillsamplehost() {
  isserver = 1;
  tickcount = 12345;
  resetevents();
  clearitems();
  for (player &p : players) p = {};
  for (int h = 0; h < 64; h++) {
    humans[h].active = 0;
    humans[h].player = -1;
  }

  players[9].active = 1;
  players[9].human = 40;
  players[9].team = 2;
  players[9].money = 123456;
  snprintf(players[9].name, sizeof players[9].name, "%s", "Agent Orange");
  players[9].eyecolour = 2;
  players[9].skin = 3;
  players[9].hair = 1;
  players[9].fancysuit = 1;
  players[9].sunglasses = 1;
  players[9].shares = 250;
  players[9].typedlineevent = -1;
  humans[40].active = 1;
  humans[40].player = 9;
  objects[5].type = 11;
  objects[5].colour = 3;
  items[77] = {};
  items[77].active = 1;
  items[77].type = 23;
  items[77].holder = 40;
  items[77].container = -1;
  items[77].slot = 6;
  items[77].phonestate = 3;
  items[77].shownnumber = 6666;
  items[77].phoneline = 2;
  items[77].keyobject = -1;
  corporations[2].missions[5] = {1, 4, 19, 1, 3, 5000, 36000, 12, 20000, 0, 0, 0, 0.0f, 0.0f};
  const float prices[numofstocks] = {12.7f, 40.2f, 7.9f, 100.5f, 55.0f};
  for (int s = 0; s < numofstocks; s++) stocks[s].price = prices[s];
  carlist.count = 3;
  carlist.entries[1] = {4, 7, 25000};
}

static void everykind() {
  const float p[3] = {120.5f, 4.0f, -33.25f}, v[3] = {0, -1, 0.25f};
  eventbullet(2, p, v, 77);
  eventbullethit(0, 2, p, v);
  eventmessage(humanmessage, "anyone selling disks?", 40, 1);
  eventcreateobject(5);
  eventupdateobject(5, 1, 3, p, nullptr);
  eventitem(77);
  eventiteminfo(77);
  eventplayer(9);
  eventplayerfinance(9);
  eventsound(17, p, 0.75f, 1.0f);
  eventdoor(1, 1);
  eventmission(2, 5);
  eventstocks();
  eventcaroffer(1);
  eventblockquad(0, 321, 6, 654, int(0xA0000042u), 4, p, v);
  eventhuman(40);
  eventmessage(newspapermessage, "SHARES OF THE FIVE CORPORATIONS", 12, 1);
  eventmessage(announcementmessage, "Agent Orange Joined", -1, 0);
}

bool writenetcorpus(const char *folderpath) {
  const std::string folder = folderpath;
  eventwriterrecord saved = eventwriters;
  registereventwriters();
  fillsamplehost();
  everykind();
  bool ok = true;

  clearsendbuffer();
  for (int i = 0; i < nextevent; i++) writeevent(i, -1);
  ok = ok && writesample(folder, "everykind.bin", 1);

  // As an admin gets them, and as a connection far from the speaker gets them 700 ticks
  // later.
  int far = addconnection(0x7f000001, 4000), admin = addconnection(0x7f000001, 4001);
  connections[far].player = 9;
  connections[far].view[0] = 500;
  connections[admin].admin = 1;
  clearsendbuffer();
  for (int i = 0; i < nextevent; i++) writeevent(i, admin);
  ok = ok && writesample(folder, "admin.bin", 1);
  tickcount += 700;
  clearsendbuffer();
  for (int i = 0; i < nextevent; i++) writeevent(i, far);
  ok = ok && writesample(folder, "filtered.bin", 1);

  // One field of each coder, each after its selector byte.
  clearsendbuffer();
  const float up[3] = {0.6f, 0.8f, 0}, raw[3] = {1.5f, -2, 1e6f};
  writebits(8 * 9 + 0, 8), writebits(0x155, 10);
  writebits(8 * 9 + 1, 8), writebitsigned(-1, 10);
  writebits(8 + 2, 8), writeangle(-1.5707964f, 16);
  writebits(2, 8), writeangle(7.0f, 8);
  writebits(8 + 3, 8), writefloatrange(-0.5f, 1, 8);
  writebits(3, 8), writefloatrange(2.0f, 1, 6);
  writebits(8 + 4, 8), writeunitvector(up, 31);
  writebits(4, 8), writeunitvector(up, 21);
  writebits(5, 8), writevec3raw(raw);
  writebits(8 * 3 + 6, 8), writebytes("7DFP", 1, 4);
  writebits(7, 8), writebits(1, 1);
  ok = ok && writesample(folder, "coders.bin", 0);

  numofconnections = 0;
  isserver = 0;
  tickcount = 0;
  resetevents();
  clearitems();
  eventwriters = saved;
  return ok;
}

}  // namespace qv

namespace qv {

// A datagram in the send buffer as a fuzz seed: an optional first byte, then everything
// after the magic.
static bool writedatagram(const std::string &folder, const char *name, int first) {
  std::string file = folder + "/" + name;
  FILE *f = fopen(file.c_str(), "wb");
  if (!f) return false;
  int length = sendbuffer.length + (sendbuffer.bit > 0 ? 1 : 0) - 4;
  bool ok = length >= 0 && (first < 0 || fputc(first, f) != EOF) &&
            fwrite(sendbuffer.bytes + 4, 1, size_t(length), f) == size_t(length);
  return fclose(f) == 0 && ok;
}

bool writehostcorpus(const char *folderpath) {
  std::string folder = folderpath;
  bool ok = true;
  packetbegin(infoquerypacket);
  writebits(25, 8);
  int clock = 1234;
  writebytes(&clock, 4, 1);
  ok = ok && writedatagram(folder, "query.bin", 3);
  packetbegin(joinpacket);
  writebits(25, 8);
  int identity = 100, token = 55;
  writebytes(&identity, 4, 1);
  writebytes(&token, 4, 1);
  char name[32] = "Joiner";
  writebytes(name, 1, 32);
  ok = ok && writedatagram(folder, "join.bin", 3);
  // The join again with the proof of its address, as a client behind a router sends it
  // (from a joined client's address: not where the login was asked, so the proof is
  // checked), and a join of another protocol version.
  const uint64_t proof = 0x0123456789ABCDEFull;
  writebytes(&proof, 8, 1);
  ok = ok && writedatagram(folder, "joinproof.bin", 0);
  packetbegin(joinpacket);
  writebits(24, 8);
  writebytes(&identity, 4, 1);
  writebytes(&token, 4, 1);
  writebytes(name, 1, 32);
  ok = ok && writedatagram(folder, "joinversion.bin", 3);
  // A client update with one request of each kind and six voice frames.
  packetbegin(clientupdatepacket);
  int round = 3;
  writebytes(&round, 4, 1);
  float words[8] = {0.5f, -1, 0, 1, 1.5f, -0.5f, 2, 0.25f};
  writebytes(words, 4, 8);
  int input = 0x801;
  writebytes(&input, 4, 1);
  writebits(1, 8);
  writebits(1, 4);
  writebits(0, 16);
  writevec3raw(words);
  writebits(4, 4);
  uint32_t firstrequest = 62;  // the serial of the first request
  writebytes(&firstrequest, 4, 1);
  writebits(0, 4);
  writebits(10, 8);
  writebytes(&input, 4, 1);
  writebytes("billboard text..", 1, 16);
  writebits(1, 4);
  writebits(5, 6);
  writebytes("hello", 1, 5);
  writebits(2, 4);
  writebits(2, 4);
  writebits(77, 16);
  writebits(3, 16);
  writebits(3, 4);
  writebytes(&identity, 4, 1);
  writebytes(&token, 4, 1);
  for (int f = 0; f < 6; f++) {
    writebits(uint32_t(20 + f), 8);
    writebits(4, 8);
    writebits(uint32_t(f % 3), 2);
    writebytes("spx!", 1, 4);
  }
  writebits(0, 1);
  writebitsigned(12, 8);
  ok = ok && writedatagram(folder, "update.bin", 0);
  packetbegin(leavepackettype);
  ok = ok && writedatagram(folder, "leave.bin", 1);
  packetbegin(pendingloginpacket);
  writebytes(&identity, 4, 1);
  writebytes("12345678", 1, 8);
  writebytes(&token, 4, 1);
  writebytes(name, 1, 32);
  const uint32_t from = 0x0A000003u;  // where the login was asked from
  writebytes(&from, 4, 1);
  writebytes("signatur", 1, 8);  // not this host's: the seed reaches the check
  ok = ok && writedatagram(folder, "login.bin", 2);
  packetbegin(hostnotlistedpacket);  // the master does not list a fifth host of the address
  writebytes("heartbt!", 1, 8);      // the nonce of the heartbeat the fuzz target's host waits with
  writebits(hostnotlistedaddress, 8);
  writebits(4, 8);
  ok = ok && writedatagram(folder, "notlisted.bin", 2);
  return ok;
}

bool writeclientcorpus(const char *folderpath) {
  std::string folder = folderpath;
  bool ok = true;
  fillsamplehost();
  everykind();
  roundnumber = 3;
  roundstate = 1;
  numofconnections = 0;
  int c = addconnection(0x0A000002u, 3000);
  connections[c].player = 9;
  connections[c].round = 3;
  players[9].menuid = 10;
  players[9].menusite = 0;
  humans[40].health = 80;
  humans[40].object = -1;
  for (humanbone &b : humans[40].bones) b.rows[0] = b.rows[4] = b.rows[8] = 1;
  objects[5].active = 1;
  objects[5].kind = 1;
  objects[5].rows[0] = objects[5].rows[4] = objects[5].rows[8] = 1;
  objects[5].numofwheels = 4;
  items[3] = {};
  items[3].active = 1;
  items[3].type = 16;
  items[3].holder = -1;
  items[3].container = -1;
  items[3].billcodes = 0x123;
  items[3].rows[0] = items[3].rows[4] = items[3].rows[8] = 1;
  props[0].active = 1;
  props[0].rotation[0] = props[0].rotation[4] = props[0].rotation[8] = 1;
  buildworldupdate(c);
  ok = ok && writedatagram(folder, "worldupdate.bin", -1);
  buildsettings();
  ok = ok && writedatagram(folder, "settings.bin", -1);
  rebuildadminlist();
  buildadminlist();
  ok = ok && writedatagram(folder, "adminlist.bin", -1);
  listeners[c].voices[0] = {1, 9, 40, -1, 0};
  voicerecords[9].lengths[3] = 4;
  voicerecords[9].writeposition = 4;
  packetbegin(voicepacket);  // the slot as set here, not as routing would keep it
  writevoicepacket(c);
  ok = ok && writedatagram(folder, "voice.bin", -1);
  packetbegin(leavepackettype);  // the host dropped the client and says why
  writebits(leaveremoved, 8);
  ok = ok && writedatagram(folder, "leave.bin", -1);
  numofconnections = 0;
  objects[5].active = 0;
  items[3].active = 0;
  props[0].active = 0;
  isserver = 0;
  return ok;
}

}  // namespace qv
