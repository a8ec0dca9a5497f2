// The master server's own records and datagram handler (the program tools/qvmaster runs
// them): the hosts that send heartbeats, the list it answers with, and the login pairs it
// hands clients and announces to the host they named.
//
// Every request begins with I challenge: the value the master's last challenge reply gave
// the sender, 0 before it has one; then, from the games that speak it, 8 bytes nonce, a
// random value the answer repeats right after its type byte (net/screens.h), so a sender
// off the path cannot forge an answer the game takes. A request is told to carry the
// nonce by its length (the nonced form of each type is longer than the older form the
// games before it send, which is still answered as it was, without a nonce). A request
// whose challenge is not the sender's (its address and port, this period or the one
// before: 5 to 10 minutes) proves nothing: the master answers it only with its challenge
// (76: 8 bytes nonce when the request had one, I challenge), 17 bytes (9 without the
// nonce), which is never more than the request; a request too short to hold a challenge
// gets nothing. Only a sender that proved its address is listed, gets a list or a login,
// or has its requests counted. Datagrams it takes (the game's framing, "7DFP" and the type
// byte; "nonce" below is there only when the request had one):
//   64 heartbeat, I challenge, nonce, 16 bytes the host's announcement key: the sender is
//      a host;
//      it is listed until it falls silent, and its logins are announced signed with the
//      key of its last heartbeat (one without a key is not taken). An address holds at
//      most maxhostsperaddress (other ports): a heartbeat of one more is answered 77 (not
//      listed) with reason hostnotlistedaddress. The table holds maxmasterhosts: while
//      fewer addresses beat, however often, every host that beats is listed at its first
//      heartbeat and stays listed while it beats. A host beats at
//      the game's pace (every 17 seconds); one whose heartbeat comes sooner than
//      hurriedbeatms after its last is hurried until one comes at the pace. When the table
//      is full a newcomer takes the place of a host of an address holding more than its
//      own: a hurried one if there is one (of the addresses holding the most), else one of
//      the addresses holding the most, of those the one last in the list's order (see the
//      list below); with none, it is answered 77 with reason hostnotlistedfull. So a host
//      alone at its address that beats at the pace gives its place only to a newcomer when
//      no host beats faster, every address holds one (more addresses than the table has
//      rows, all beating at the pace) and it is the last in that order.
//   77 not listed (to the host): nonce, b8 reason (hostnotlistedaddress, hostnotlistedfull),
//      b8 the hosts an address may list: 15 bytes, fewer than the heartbeat's. To a
//      heartbeat of the older form (no nonce) the two bytes are followed by 8 bytes, the
//      announcementtag of them under the key of the heartbeat it answers (15 bytes too),
//      as the games before the nonce take it.
//   74 list request, I challenge, nonce, then I address and b16 port of the host to go on
//      from (0 and 0: the start) and b16 the rows the asker keeps: answered with 74: nonce,
//      I address and b16 port of the host the next list goes on from (0 and 0: this list
//      held all it could take), I count, then count times I address and a 2-byte port
//      (little-endian), the listed hosts. The hosts are in groups: first those that beat at
//      the pace, then the hurried; each by how many hosts their address holds, fewest
//      first; each group in the order its hosts were first heard (a host keeps its place
//      while it stays listed, whatever moves it from group to group: its pace, its
//      address's count), except that a host of an address the master heard before (one
//      that holds hosts, or whose last host it forgot less than rememberedms ago) is
//      placed before every other. A list carries at most the rows the asker keeps
//      (maxlistedhosts at most; the older form carries maxlistedhosts): whole groups as
//      long as they fit; of the first group that does not fit, half its room goes to the
//      hosts last in that order, the newest first, and the rest to the others in turn,
//      from the host the request names on (from the group's first when that host is not
//      in the group), so a host of a new address is in the next list of every asker,
//      however the others beat, come and go, and every host of that group reaches an
//      asker that keeps asking within a few lists; the groups after it are not carried.
//      (The older form carries the groups' first hosts, in order.) At most
//      listrepliesperwindow replies go to one address per listwindowms; every address has
//      its own count, so no other sender can use it up. A request beyond it is answered 78
//      (list later): nonce, b16 the milliseconds until the address's next list, 15 bytes
//      (7 without the nonce), fewer than the request's.
//   75 login request: I challenge, nonce, I host address, b16 host port, S32 player name,
//      then 16 bytes, the player's key (all 0 for none; the older form may end after the
//      name). At most loginsperwindow requests of one address per loginwindowms are taken
//      (again each address its own); the rest get nothing and announce nothing. When the
//      named host is listed, the master hands the host a pending login (66: I identity, 8
//      bytes 64-bit identity, I join token, S32 name, I the address the request came from,
//      then 8 bytes, the announcementtag of those bytes under the host's key) and the
//      client the pair (75: nonce, I identity, I join token, I host address, b16 host port:
//      the host the request named, as it wrote it). With a key the identities come from
//      SipHash-2-4 of the key under the master's secret, so a player keeps them across
//      joins and restarts; without one they are fresh random numbers. The token is fresh
//      from the kernel's random source for every login. When the host is not listed
//      nothing is announced and the client gets 75 with identity 0 and token 0 and the
//      named host.
// Every answer goes from the address of this machine the request came to (masterdatagram's
// `via`), and a host's announcements from the one its heartbeats came to: a game takes
// the master's datagrams only from the address its page names.
// The counts of a sender are kept while they count: a row goes to a newcomer once all its
// counts have run out, and only when both buckets of the newcomer hold nothing else
// (more than ratebuckets x ratebucketrows senders counting at once) the row of the sender
// heard longest ago: a new sender always gets its first answers, and the one that gives
// its row up has only counts of requests already answered forgotten (to start afresh
// that way a sender needs others to crowd its buckets, and each of those has a share of
// its own).
#pragma once
#include <cstddef>
#include <cstdint>

#include "net/screens.h"  // the login exchange's sizes

namespace qv {

// A host row is 72 bytes and an address's 28: the table of 65,536 hosts with its indices,
// the order first heard and the addresses remembered takes about 10 MiB. Filling it takes
// 16,384 addresses at their cap, and pushing out a host alone at its address that beats at
// the pace more than 65,536 addresses at the pace.
constexpr int maxmasterhosts = 65536;
constexpr int maxhostsperaddress = 4;
// The hosts a list carries at most (a browser keeps about a thousand, and says so).
constexpr int maxlistedhosts = 4096;
constexpr int64_t hurriedbeatms = heartbeatms / 2;
constexpr int listrepliesperwindow = 4;
constexpr int64_t listwindowms = 10000;
constexpr int loginsperwindow = 8;
constexpr int64_t loginwindowms = 60000;
// The senders (proven ones only) whose recent requests are counted: each address has two
// buckets (by keyed hashes of the address) and takes a row in either; a row is free once
// its counts have run out.
constexpr int ratebuckets = 4096;
constexpr int ratebucketrows = 8;
constexpr int mastersecretsize = 16;
// A challenge holds for the period it was made in and the next one.
constexpr int64_t challengeperiodms = 300000;
// The challenge reply: the magic, the type byte, the request's nonce and I challenge; to
// a request of the older form, without the nonce.
constexpr int challengereplysize = 9 + masternoncesize;
constexpr int oldchallengereplysize = 9;

// The host rows are master.hosts[0 .. numofhosts) (a row that goes takes the last row's
// place). Each is in one list group (by its pace and its address's count) and in the order
// of silence; the links are row indices, -1 none.
constexpr int masterhostgroups = 2 * maxhostsperaddress;
// Each row has a place in the order the hosts were first heard, one of arrivalslots (a
// host keeps it while it stays listed). The places are given from the middle outwards:
// to a host of a new address the one after every other, to one of an address heard
// before the one before every other; when either end has been reached the rows are
// placed afresh around the middle, in the same order (at most half the places hold a
// row, so a quarter of them are left at either end).
// A group is the set of its rows' places, a bit each, with a summary bit for each word
// that holds any: a row that changes group goes to its place in the new one in a few
// steps however many hosts the group holds, and a group is walked in the order first
// heard either way.
constexpr int arrivalslots = 2 * maxmasterhosts;
constexpr int arrivalwords = arrivalslots / 64;
struct mastergroup {
  uint64_t words[arrivalwords];
  uint64_t summary[arrivalwords / 64];
  int count;
};
struct masterhostrow {
  uint32_t address;
  int port;
  int64_t heardms;  // when its last heartbeat came
  unsigned char key[announcekeysize];
  int hurried;  // 1 when its last heartbeat came sooner than hurriedbeatms after the one before
  int group;    // the list's group: hurried * maxhostsperaddress + its address's count - 1
  int arrival;  // its place in the order first heard
  int heardprev, heardnext;  // every row, the one heard longest ago first
  int site;                  // its address's row in master.sites
  uint32_t hash;             // of its address and port, under the master's secret
  uint32_t via;              // the address of this machine its heartbeats come to, 0 unknown
  uint32_t liststamp;        // the list being written when it was carried in it
};
// An address that holds listed hosts: its rows in the order first heard.
struct mastersiterow {
  uint32_t address;
  int count;
  int hosts[maxhostsperaddress];
  uint32_t hash;  // of its address, under the master's secret
};
// The open tables that find a host's row by address and port, and an address's row by
// address (a held or a remembered one): linear probing from a keyed hash; a slot holds
// the row's index + 1, 0 empty.
constexpr int masterindexsize = 2 * maxmasterhosts;
// The addresses whose last host the master forgot (or gave to a newcomer), each for
// rememberedms, at most maxrememberedaddresses (the one forgotten longest ago gives way).
// A host of one of them is not new to the lists: hosts that go silent until they are
// forgotten and then beat again, from the same port or another, would otherwise take the
// newest half of every list each time. An hour: then 65,536 addresses, each coming back
// as soon as it is let go, make about 315 new hosts in the 17 seconds between a browser's
// lists, fewer than the newest half of the thousand rows a browser keeps, so a host of a
// new address is in its next list. An address is held or remembered, never both.
constexpr int64_t rememberedms = 3600000;
constexpr int maxrememberedaddresses = 65536;
static_assert(maxrememberedaddresses <= masterindexsize / 2, "the index of the addresses remembered stays half empty");
struct masterpastrow {
  uint32_t address;
  uint32_t hash;      // of the address, under the master's secret
  int64_t forgotms;   // when its last host was forgotten
  int prev, next;     // the one forgotten longest ago first
};
// One sender's recent list replies and login requests: the times of the last ones, each a
// ring as long as its limit.
struct masterraterow {
  int used;
  uint32_t address;
  int64_t lastms;  // when it was last heard
  int64_t lists[listrepliesperwindow];
  int64_t logins[loginsperwindow];
  int numlists, numlogins;  // the times held, up to each ring's length
  int nextlist, nextlogin;  // the oldest time once a ring is full
};
struct masterrecord {
  masterhostrow hosts[maxmasterhosts];
  int numofhosts;
  mastersiterow sites[maxmasterhosts];
  int numofsites;
  int hostindex[masterindexsize];
  int siteindex[masterindexsize];
  mastergroup groups[masterhostgroups];
  int arrivalrow[arrivalslots];  // the row at each place in the order first heard, -1 none
  int firstarrival;              // the first place given: the next host heard before takes the one before
  int nextarrival;               // the place the next host of a new address takes
  int heardhead, heardtail;
  masterpastrow past[maxrememberedaddresses];
  int numofpast;
  int pastindex[masterindexsize];
  int pasthead, pasttail;
  int64_t forgetms;  // a host silent this long is forgotten
  int64_t loginsissued;
  uint32_t liststamp;  // counts the lists written
  masterraterow rates[ratebuckets][ratebucketrows];
  // Where the last pending login went.
  uint32_t announcedaddress;
  int announcedport;
  int64_t fullloggedms;  // when the full host table was last logged
  int fulllogged;
  int64_t crowdedloggedms;  // likewise a row taken from a sender still counting
  int crowdedlogged;
  int64_t hostsreplaced;  // hosts that gave their place to a newcomer
  int64_t ratesreused;    // senders' rows given to a newcomer while still counting
};
extern masterrecord master;
// The master's secret key for the identities; qvmaster loads it from its file.
extern unsigned char mastersecret[mastersecretsize];

// SipHash-2-4 of the bytes under the 128-bit key (k0: its first 8 bytes, little-endian).
uint64_t siphash24(uint64_t k0, uint64_t k1, const void *data, size_t size);
// The identities a player's key gives under the master's secret: the 31-bit one of the
// login pair and the 64-bit one of the pending login, neither ever 0.
int keyidentity(const unsigned char key[playerkeysize]);
uint64_t keyidentity64(const unsigned char key[playerkeysize]);
// The tag of a login announcement: SipHash-2-4 of its body (the bytes after the type
// byte, up to the tag) under the host's announcement key.
uint64_t announcementtag(const unsigned char key[announcekeysize], const void *body, size_t size);
// Reads the 16-byte secret from the file into mastersecret; a missing file is created
// (mode 0600) with fresh random bytes. An unreadable or wrong-sized file is refused with
// a log line and 0, and left as it is.
int loadmastersecret(const char *path);

// An empty table; hosts are forgotten after forgetms of silence. (The tables' hashes are
// keyed with mastersecret: a new secret needs a new table.)
void resetmaster(int64_t forgetms);
// Drops the hosts whose last heartbeat is older than the forget time, remembering the
// addresses left without one, and the addresses remembered longer than rememberedms (the
// clock the datagrams are handled on never goes back).
void forgetsilenthosts(int64_t nowms);
// What is wrong with the host table's indices and lists, nullptr when nothing: every row
// is found through the index, is in the group of its pace and count once, at its place in
// the order first heard, and in the order of silence once, every address's row counts its
// hosts, and every address remembered is found through its index, holds no host and is
// in the order forgotten once, by time.
const char *mastertablefault();
// The challenge of the sender (address and port) in the period of nowms; never 0.
uint32_t masterchallenge(uint32_t address, int port, int64_t nowms);
// Handles the datagram in the receive buffer (read position after the magic) from the
// sender; answers through the current socket slot, from `via` (the address of this machine
// the datagram came to, 0 when unknown: then from the address the system picks).
void masterdatagram(uint32_t sender, int senderport_, int64_t nowms, uint32_t via = 0);
// The page the master's web host serves: the fields after a TAB, the master's UDP
// address and its port - 1, as the game's lookup reads them. Returns the length.
int masterwebpage(char *page, int size, uint32_t address, int udpport);

}  // namespace qv
