// The browser's, the connecting screen's and the host's readers of the master's datagrams,
// and of the joined host's refusals, from any bytes: the first byte picks the sender (the
// master, or for a refusal the host, or a stranger) and the reader (the list reply, the
// login reply, the master's challenge, the refusal, the master's "later" or its "not
// listed" to a host), the rest is the body after the type byte. For the master's answers
// to requests it also picks whether the request waits (128) and whether the body begins
// with the request's nonce (64, written over its first 8 bytes; for a "not listed", the
// heartbeat's). The address list keeps
// its LAN rows and typed addresses and stays within its capacity; only the master is
// heard, only an answer with the nonce of a request that waits is taken (and answers it),
// only a login reply that repeats the host the join named is taken, and only the master's
// challenge is kept; only the host's refusal of the pair in hand is taken, with a reason
// the screen knows, and the proof of the address only from the proof's answer; a "later"
// is held to its most; a "not listed" is taken only with the nonce of the heartbeat that
// waits (and answers it) and a reason the host has a line for.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "fuzz/fuzzsupport.h"
#include "frame/platform.h"
#include "net/bitstream.h"
#include "net/screens.h"
#include "net/sockets.h"

using namespace qv;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  fuzzsupport::quietlogs();
  // (The body is copied into a buffer of 4096 bytes.)
  if (size < 1 || size > 4096) return 0;
  masteraddress = {0x0a0000feu, 27591};
  const bool master = (data[0] & 1) != 0;
  senderaddress = master ? masteraddress.address : 0x0a000002u;
  senderport = masteraddress.port;
  numaddressrows = 0;
  addresslist[numaddressrows++] = {0xc0a801ffu, 27584};
  numlanrows = numaddressrows;
  addresslist[numaddressrows++] = {0x01020304u, 27584};  // a typed address
  numtypedrows = 1;
  masterlistarrived = 0;
  masterlistfrom = {0, 0};
  beginjoin(0x0a000003u, 27584);
  setreceivebuffer(data + 1, int(size - 1));
  // The requests an answer may answer, each with a nonce of its own.
  const uint64_t listnonce = 0x1111111111111111ull, loginnonce = 0x2222222222222222ull,
                 beatnonce = 0x3333333333333333ull;
  const int open = (data[0] & 128) != 0;
  masterlistrequest = {open, listnonce};
  masterloginrequest = {open, loginnonce};
  masterheartbeat = {open, beatnonce};
  static uint8_t answer[4096];
  memcpy(answer, data + 1, size - 1);
  if ((data[0] & 64) && size - 1 >= 8) {
    const uint64_t right = data[0] & 32 ? beatnonce : data[0] & 2 ? loginnonce : listnonce;
    memcpy(answer, &right, 8);
  }
  uint64_t carried = 0;
  if (size - 1 >= 8) memcpy(&carried, answer, 8);
  // Whether the answer is one the game may take: from the master, for a request that waits.
  const auto answers = [&](uint64_t nonce) { return master && open && size - 1 >= 8 && carried == nonce; };
  if (data[0] & 32) {
    setreceivebuffer(answer, int(size - 1));
    masterlisting = {0, 0, 0, -1};
    const int taken = readhostnotlisted();
    fuzzsupport::expect(master || !taken, "a \"not listed\" from a stranger was taken");
    fuzzsupport::expect(!taken || answers(beatnonce), "a \"not listed\" without the heartbeat's nonce was taken");
    fuzzsupport::expect(masterheartbeat.open == (open && !taken), "a \"not listed\" taken without answering the heartbeat");
    fuzzsupport::expect(!taken || (hostnotlistedtext() && (masterlisting.reason == hostnotlistedaddress ||
                                                           masterlisting.reason == hostnotlistedfull)),
                        "a \"not listed\" taken without a line for it");
    fuzzsupport::expect(taken || !hostnotlistedtext(), "a line shown for a refused \"not listed\"");
  } else if (data[0] & 16) {
    setreceivebuffer(answer, int(size - 1));
    const int wait = readlistlater();
    fuzzsupport::expect(master || wait == -1, "a \"later\" from a stranger was taken");
    fuzzsupport::expect(wait == -1 || answers(listnonce), "a \"later\" without the list request's nonce was taken");
    fuzzsupport::expect(masterlistrequest.open == (open && wait == -1), "a \"later\" taken without answering the request");
    fuzzsupport::expect(wait >= -1 && wait <= listlatermostms, "a \"later\" beyond its most");
  } else if (data[0] & 8 && !(data[0] & 4)) {
    setreceivebuffer(answer, int(size - 1));
    masterchallengevalue = 7;
    int taken = readmasterchallenge();
    uint32_t sent = 0;
    if (size - 1 >= 12) memcpy(&sent, answer + 8, 4);
    fuzzsupport::expect(master || (!taken && masterchallengevalue == 7), "a stranger's challenge was kept");
    fuzzsupport::expect(!taken || answers(listnonce) || answers(loginnonce) || answers(beatnonce),
                        "a challenge without the nonce of a request that waits was taken");
    fuzzsupport::expect(!taken || (sent != 0 && masterchallengevalue == sent), "a challenge kept wrongly");
    fuzzsupport::expect(taken || masterchallengevalue == 7, "a refused challenge changed the kept one");
  } else if (data[0] & 4) {
    // The pair is in hand and joins go to the host.
    joining.haslogin = 1;
    joining.identity = 100;
    joining.jointoken = 55;
    senderaddress = master ? joining.hostaddress : 0x0a000002u;
    senderport = joining.hostport;
    // Half the time the pair was joined with a second ago.
    if (data[0] & 8) {
      joining.joined = 1;
      joining.firstjoin = joining.lastanswer = getticks() - 1000;
    }
    const int reason = size >= 2 ? data[1] : -1, wasjoined = joining.joined;
    int taken = readjoinrefusal();
    fuzzsupport::expect(master || (!taken && joining.refused == 0 && !joining.hasproof),
                        "a refusal from a stranger was taken");
    fuzzsupport::expect(!taken || joining.refused == 0 || joining.refused == refusedlogin ||
                            (joining.refused == reason && reason >= refusedfull && reason <= refusedversion &&
                             reason != refusedproof) ||
                            joining.refused == refusednologin ||
                            // a full refusal whose next byte says the join waits for its
                            // turn to make a new account
                            (joining.refused == refusedaccounts && reason == refusedfull && size >= 11 &&
                             data[10] == waitingforaccount),
                        "a refusal of an unknown kind taken");
    int pair[2] = {100, 55};
    fuzzsupport::expect(!taken || (size >= 10 && memcmp(data + 2, pair, 8) == 0), "a refusal of another pair taken");
    fuzzsupport::expect(joining.haslogin == !(taken && reason == refusedlogin && wasjoined),
                        "the pair kept after its login was refused, or dropped for another refusal");
    fuzzsupport::expect(joining.hasproof == (taken && reason == refusedproof), "a proof kept wrongly");
    fuzzsupport::expect(!joining.hasproof || (size >= 18 && memcmp(&joining.proof, data + 10, 8) == 0),
                        "a proof other than the answer's");
    int shown = joinrefusalshown();
    fuzzsupport::expect(shown == 0 || shown == refusedfull || shown == refusedbanned || shown == refusedaddress ||
                            shown == refusedkicked || shown == refusedversion || shown == refusednologin ||
                            shown == refusedaccounts,
                        "a refusal shown that the screen has no line for");
  } else if (data[0] & 2) {
    setreceivebuffer(answer, int(size - 1));
    int taken = readloginreply();
    fuzzsupport::expect(master || (!taken && !joining.haslogin && !joining.notlisted),
                        "a login reply from a stranger was taken");
    fuzzsupport::expect(!taken || answers(loginnonce), "a login reply without the login request's nonce was taken");
    fuzzsupport::expect(masterloginrequest.open == (open && !taken), "a login reply taken without answering the request");
    fuzzsupport::expect(!(joining.haslogin && joining.notlisted), "a reply both a pair and not listed");
    fuzzsupport::expect(!joining.haslogin || joining.identity != 0 || joining.jointoken != 0,
                        "a not-listed reply taken as a pair");
    // The reply repeats the host the request named (I address, b16 port after the nonce
    // and the pair).
    fuzzsupport::expect(!taken || (size - 1 >= 22 && memcmp(answer + 16, &joining.loginaddress, 4) == 0 &&
                                   (answer[20] | (answer[21] << 8)) == joining.loginport),
                        "a reply for another host taken");
  } else {
    setreceivebuffer(answer, int(size - 1));
    int taken = readserverlist();
    fuzzsupport::expect(master || (!taken && numaddressrows == 2), "a list from a stranger was taken");
    fuzzsupport::expect(!taken || answers(listnonce), "a list without the list request's nonce was taken");
    fuzzsupport::expect(masterlistrequest.open == (open && !taken), "a list taken without answering the request");
    fuzzsupport::expect(taken || (masterlistfrom.address == 0 && masterlistfrom.port == 0),
                        "where the next list goes on changed by a list not taken");
    fuzzsupport::expect(numaddressrows >= numlanrows + numtypedrows && numaddressrows <= maxaddressrows,
                        "address list out of range");
    fuzzsupport::expect(addresslist[0].address == 0xc0a801ffu, "a LAN row was lost");
    fuzzsupport::expect(addresslist[1].address == 0x01020304u, "a typed address was lost");
    fuzzsupport::expect(!taken || numaddressrows == numlanrows + numtypedrows + numofmasterrows,
                        "the master's rows miscounted");
    for (int i = numlanrows; i < numaddressrows; i++)
      fuzzsupport::expect(addresslist[i].port > 0 && addresslist[i].port <= 65535, "a row without a port");
    for (int i = numlanrows + numtypedrows; taken && i < numaddressrows; i++)
      fuzzsupport::expect(masterlists(addresslist[i].address, addresslist[i].port) == 1, "a listed row not found");
  }
  return 0;
}
