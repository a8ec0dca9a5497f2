// qvmaster's datagram handler from any bytes: the first byte picks the clock step (with
// the input's length), the sender's address and port, and whether the request carries the
// sender's own challenge (written over its first four body bytes); the rest is the
// datagram after the magic. The host table stays within its bounds and its per-address
// cap, its indices find every row and its groups hold every row once, a new host is
// placed after every other when its address is new to the master and before every other
// when the master holds hosts of its address or forgot its last less than rememberedms
// ago (as the target itself saw its addresses come and go), and a login is announced only
// to a listed host: the announcement's address and port are a listed row's. A request
// without the sender's challenge gets nothing but the challenge reply, no larger than the
// request, and changes no table. Every answer to a request of the nonced form (by its
// length) repeats its nonce right after the type byte; one to the older form carries
// none. A login reply repeats the host the request named, byte for byte, and is a pair
// only when the login was announced. "Not listed" answers only a proven heartbeat whose
// host is not listed (to the older form with the tag of its two bytes under the
// heartbeat's key), "later" only a proven list request, each smaller than the request; a
// list carries no more hosts than the rows asked for.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "fuzz/fuzzsupport.h"
#include "net/bitstream.h"
#include "net/masterserver.h"

using namespace qv;

static bool islisted(uint32_t address, int port) {
  for (int i = 0; i < master.numofhosts; i++)
    if (master.hosts[i].address == address && master.hosts[i].port == port) return true;
  return false;
}

// The hosts the master holds of each of the two senders' addresses.
static void heldof(int held[2]) {
  held[0] = held[1] = 0;
  for (int i = 0; i < master.numofhosts; i++)
    if (master.hosts[i].address - 0x0a000002u < 2) held[master.hosts[i].address - 0x0a000002u]++;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  fuzzsupport::quietlogs();
  if (size < 1 || size > 4096) return 0;
  static int64_t now = 0;
  static int64_t gone[2];  // when each address's last host was forgotten, -1 never
  if (now == 0) {
    resetmaster(60000);
    for (int i = 0; i < mastersecretsize; i++) mastersecret[i] = uint8_t(i * 7);
    gone[0] = gone[1] = -1;
  }
  // Mostly a second on; now and then past the forget time or (from the heard, so a run
  // comes back as far as it went) past the time an address is remembered.
  now += data[0] & 3 ? 1000 : size & 1 ? 70000 : rememberedms / 2 + 1;
  int held[2];
  heldof(held);
  const int heldbefore[2] = {held[0], held[1]};
  forgetsilenthosts(now);
  heldof(held);
  for (int k = 0; k < 2; k++)
    if (heldbefore[k] > 0 && held[k] == 0) gone[k] = now;
  const uint32_t sender = 0x0a000002u + (data[0] & 4 ? 1 : 0);
  const int port = 27584 + (data[0] >> 4);
  static uint8_t datagram[4096];
  memcpy(datagram, data + 1, size - 1);
  if ((data[0] & 8) && size >= 6) {
    const uint32_t challenge = masterchallenge(sender, port, now);
    memcpy(datagram + 1, &challenge, 4);
  }
  uint32_t carried = 0;
  if (size >= 6) memcpy(&carried, datagram + 1, 4);
  const bool proven = size >= 6 && (carried == masterchallenge(sender, port, now) ||
                                    carried == masterchallenge(sender, port, now - challengeperiodms));
  const int64_t issued = master.loginsissued;
  const int hostsbefore = master.numofhosts;
  const bool waslisted = islisted(sender, port);
  master.announcedaddress = 0;
  master.announcedport = 0;
  setreceivebuffer(datagram, int(size - 1));
  clearsendbuffer();
  masterdatagram(sender, port, now);
  const int requestsize = 4 + int(size - 1);
  // The nonced form: the body after the type byte holds the challenge, the nonce and the
  // type's fields.
  const int body = int(size) - 2;
  const int type = size >= 2 ? data[1] : -1;
  const int noncedbody = type == heartbeatpacket ? 28 : type == serverlistpacket ? 20 : 66;
  const bool nonced = body >= noncedbody;
  const int at = nonced ? 5 + masternoncesize : 5;  // where an answer's body begins
  if (sentbytes() > 4)
    fuzzsupport::expect(!nonced || (sentbytes() >= at && memcmp(sendbuffer.bytes + 5, datagram + 5, masternoncesize) == 0),
                        "an answer that does not repeat the request's nonce");
  // The last datagram written stays in the send buffer (no socket is open here).
  if (!proven) {
    fuzzsupport::expect(sentbytes() == 0 || (sentbytes() == (nonced ? challengereplysize : oldchallengereplysize) &&
                                             sendbuffer.bytes[4] == masterchallengepacket),
                        "an unproven request got more than the challenge");
    fuzzsupport::expect(sentbytes() <= requestsize, "a reply to an unproven sender larger than its request");
    fuzzsupport::expect(master.numofhosts == hostsbefore && master.loginsissued == issued,
                        "an unproven request changed the tables");
  }
  if (sentbytes() > 4 && sendbuffer.bytes[4] == hostnotlistedpacket) {
    fuzzsupport::expect(proven && data[1] == heartbeatpacket && !waslisted && !islisted(sender, port),
                        "\"not listed\" to something else than a heartbeat of a host not listed");
    fuzzsupport::expect(sentbytes() == 15 && sentbytes() < requestsize, "a \"not listed\" of the wrong size");
    // The older form's key follows its challenge.
    uint64_t tag = 0;
    if (!nonced && sentbytes() == 15) memcpy(&tag, sendbuffer.bytes + 7, 8);
    fuzzsupport::expect(nonced || (sentbytes() == 15 && tag == announcementtag(datagram + 5, sendbuffer.bytes + 5, 2)),
                        "a \"not listed\" to the older form without the tag under the heartbeat's key");
  }
  if (sentbytes() > 4 && sendbuffer.bytes[4] == listlaterpacket) {
    fuzzsupport::expect(proven && data[1] == serverlistpacket, "\"later\" to something else than a list request");
    fuzzsupport::expect(sentbytes() == at + 2 && sentbytes() < requestsize, "a \"later\" of the wrong size");
  }
  if (sentbytes() > 4 && sendbuffer.bytes[4] == serverlistpacket) {
    // The nonced form: where the next list goes on (6 bytes) before the count; at most the
    // rows asked for (b16 after the 6 bytes of the host to go on from).
    const int countat = nonced ? at + 6 : at;
    int rows = maxlistedhosts;
    if (nonced) rows = datagram[5 + masternoncesize + 6] | (datagram[5 + masternoncesize + 7] << 8);
    int count = -1;
    if (sentbytes() >= countat + 4) memcpy(&count, sendbuffer.bytes + countat, 4);
    fuzzsupport::expect(count >= 0 && count <= maxlistedhosts && count <= rows && count <= master.numofhosts &&
                            sentbytes() == countat + 4 + 6 * count,
                        "a list of the wrong size");
  }
  if (sentbytes() > 4 && sendbuffer.bytes[4] == loginrequestpacket) {
    fuzzsupport::expect(proven && data[1] == loginrequestpacket, "a login reply to something else than a login request");
    fuzzsupport::expect(sentbytes() == at + 8 + 6, "a login reply of the wrong size");
    // (The named host follows the challenge and, in the nonced form, the nonce.)
    const int named = nonced ? 5 + masternoncesize : 5;
    if (sentbytes() == at + 8 + 6 && int(size) - 1 >= named + 6) {
      fuzzsupport::expect(memcmp(sendbuffer.bytes + at + 8, datagram + named, 6) == 0,
                          "the login reply does not repeat the named host");
      int identity, token;
      memcpy(&identity, sendbuffer.bytes + at, 4);
      memcpy(&token, sendbuffer.bytes + at + 4, 4);
      const bool pair = identity != 0 || token != 0;
      fuzzsupport::expect(pair == (master.loginsissued != issued),
                          "a login pair without an announcement or the reverse");
      fuzzsupport::expect(!pair || (identity > 0 && token != 0), "a login pair with a zero or negative part");
    }
  }
  fuzzsupport::expect(master.numofhosts >= 0 && master.numofhosts <= maxmasterhosts, "host table out of range");
  fuzzsupport::expect(master.loginsissued == issued || master.loginsissued == issued + 1, "more than one login issued");
  if (master.loginsissued != issued)
    fuzzsupport::expect(islisted(master.announcedaddress, master.announcedport),
                        "a login was announced to an address and port that is not listed");
  else
    fuzzsupport::expect(master.announcedaddress == 0 && master.announcedport == 0,
                        "a login was announced but not counted");
  for (int i = 0; i < master.numofhosts; i++)
    fuzzsupport::expect(now - master.hosts[i].heardms <= master.forgetms, "a silent host is still listed");
  int fromsender[2];
  heldof(fromsender);
  fuzzsupport::expect(fromsender[0] <= maxhostsperaddress && fromsender[1] <= maxhostsperaddress,
                      "more hosts listed from one address than the cap");
  // A new host's place: before every other when its address was heard before (held[]:
  // before the datagram).
  const int k = int(sender - 0x0a000002u);
  if (!waslisted && islisted(sender, port)) {
    const bool heardbefore = held[k] > 0 || (gone[k] >= 0 && now - gone[k] <= rememberedms);
    int arrival = 0, before = 0, after = 0;
    for (int i = 0; i < master.numofhosts; i++)
      if (master.hosts[i].address == sender && master.hosts[i].port == port) arrival = master.hosts[i].arrival;
    for (int i = 0; i < master.numofhosts; i++) {
      before += master.hosts[i].arrival < arrival;
      after += master.hosts[i].arrival > arrival;
    }
    fuzzsupport::expect(heardbefore ? before == 0 : after == 0,
                        heardbefore ? "a host of an address heard before is not placed before every other"
                                    : "a host of a new address is not placed after every other");
  }
  const char *fault = mastertablefault();
  fuzzsupport::expect(fault == nullptr, fault ? fault : "");
  return 0;
}
