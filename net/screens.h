// What the main menu and the game loop need of the network side: the protocol version,
// the master server, the accounts and login keys, the running server settings, the
// host's own voice listener, the client's event counts and the leave packet.
#pragma once
#include <cstddef>
#include <cstdint>

#include "net/accounts.h"
#include "net/bitstream.h"
#include "net/sockets.h"

namespace qv {

constexpr int protocolversion = 25;

// The master server: its UDP address (IPv4 in host order, 0 while not known) and port.
// Where to find it are settings of config.txt: "masterhost=" (the web host whose page
// names the master), "masterwebport=" (that page's TCP port) and "masterfallback=" (the
// dotted address used when the page cannot be read); all point to this machine by
// default, where tools/qvmaster serves them.
constexpr int fallbackmasterport = 27590;
struct masteraddressrecord {
  uint32_t address;
  int port;
};
extern masteraddressrecord masteraddress;
// Reads the master's web page (one deadline of at most 5 seconds for the whole lookup).
// Returns 1 when the page was read and parsed: masteraddress is then the page's address
// and port + 1, or the fallback address with 27591 when the page's address is bad.
// Returns 0 with masteraddress 0 on any earlier failure; the caller then takes
// usefallbackmaster(). A web host given by name is resolved by masterresolver (IPv4 in
// host order, 0 when unknown) in a child process that is not waited for past the deadline.
int querymasterserver();
extern uint32_t (*masterresolver)(const char *name);
uint32_t resolvewithgetaddrinfo(const char *name);  // the default
// masteraddress := the "masterfallback=" address with fallbackmasterport.
void usefallbackmaster();
// Parses the master's web reply (the bytes after the first TAB are the fields); the same
// rules as querymasterserver. Returns 1 and sets masteraddress (fallback and 27591 for a
// bad address); the lookup calls it with the first piece it received.
int parsemasterreply(const char *reply, int length);

// Every request to the master carries, after its challenge, a nonce: 8 bytes from the
// kernel's random source, which the master's answer repeats right after its type byte.
// An answer (the challenge, a list, a "later", a login reply, a "not listed") is taken
// only from the master's address and port, only while the request it answers waits for
// it, and only with that request's nonce: a sender off the path between this game and the
// master cannot know the nonce, so a forged answer changes nothing, however many come. A
// list or login request takes a fresh nonce when none is open and keeps it for its
// retries until its answer is taken (a late answer to a retry still counts); each
// heartbeat takes a fresh one, and waits until its "not listed" is taken or the next
// heartbeat goes (a listed host's heartbeat is not answered). Without a random source
// nothing is asked of the master (logged once).
constexpr int masternoncesize = 8;
struct masterrequestrecord {
  int open;  // 1 while the request waits for its answer
  uint64_t nonce;
};
extern masterrequestrecord masterlistrequest, masterloginrequest, masterheartbeat;

// The browser's part of the master's list. requestserverlist sends the list request to
// the master from the current socket slot when its address is known (type 74: I
// challenge, 8 bytes nonce, I address and b16 port of the host the list is to go on from,
// masterlistfrom, 0 and 0 for the start; b16 the rows the browser keeps for the master's
// list, its address rows less the LAN and typed ones). The master answers (type 74: 8
// bytes nonce, I address and b16 port of the host the next list goes on from, 0 and 0
// when this one held all there is to take, I count n, then n times I address and a
// 2-byte little-endian port): when its hosts do not fit, a list carries the newest hosts
// and, in turn, the others, so every host comes within a few lists. The browser, on a
// datagram of type 74 (type byte already read), calls readserverlist: taken as above; it
// cuts `addresslist` back to its LAN rows and the typed addresses after them
// (numtypedrows), marks the list arrived, keeps where the next list goes on and appends
// the master's rows (address, port) up to the list's capacity; a count of 8192 or more
// adds nothing. Returns 1 when the reply was taken.
int requestserverlist();  // 1 when the request went
int readserverlist();
extern addressrow masterlistfrom;
// 1 when the datagram being read came from the master's address and port.
int frommaster();
// 1 when the master's last list holds the address and port.
int masterlists(uint32_t address, int port);
extern int masterlistarrived;  // 1 once a list reply was taken
extern int numofmasterrows;    // the rows the last list added
extern int numtypedrows;       // the typed addresses, the rows after the LAN rows
// The master's answer to an ask over this address's share of lists (type 78, 8 bytes the
// list request's nonce, b16 the milliseconds until the address's next list): on it the
// browser calls readlistlater (type byte read), taken as a list is; the wait (at most
// listlatermostms), -1 when not taken.
constexpr int listlaterpacket = 78;
constexpr int listlatermostms = 10000;
int readlistlater();

// Joining a host through the master. The connecting screen calls beginjoin with the
// chosen host and the host as the master knows it (its list's row for that host, which
// may differ from the address the host was found at on the LAN), then joinstep every
// 200 ms: while it has no login pair it asks the master for one, at most once a second
// (login request, type 75: I challenge, 8 bytes nonce, I host address, b16 host port, S32
// player name, 16 bytes player key, all 0 when there is none); the master announces the
// pair to that host (type 66) and answers the client (type 75: 8 bytes nonce, I identity
// number, I join token, I host address, b16 host port, the host repeated as the request
// named it; identity and token both 0 when it does not list the host). A host the master
// does not list may not
// have been heard yet (it beats every 17 seconds, the first on its first tick): the login
// is asked for again every notlistedretryms until notlistedpatiencems after the first
// such answer, and the answer after that ends the asking (notlisted). Once the pair is
// here joinstep sends the join request (type 2: b8 version, I identity number, I join
// token, S32 player name, then the 8-byte proof once the host sent one) to the host's own
// address. A host that joins come to from another address than the one the master saw
// ask for the login (behind a router, the master elsewhere) answers with a proof of that
// address (refusedproof, below; again, at most twice a second, while the joins come
// without it), which the joins then carry. A pair the host does not answer at all for
// hostquietms (the proofs lost, a host that takes no joins from there) is given up and a
// new login asked; each pair given up so in a row doubles the wait (up to 8 times), and
// the screen says the host does not answer.
// On a datagram of type 75 (type byte read) the screen calls readloginreply, which takes
// the first reply from the master with the open login request's nonce that repeats the
// host this join's request named, while the join is being made. beginjoin sets
// hostaddress and hostport, and closes the login request of an earlier join.
constexpr int loginrequestpacket = 75;
// The master's challenge (type 76: 8 bytes nonce, I challenge). Every request to the
// master (list, login, heartbeat) begins with the challenge it last gave this process (0
// before one came); the master answers a request whose challenge is not the sender's with
// this datagram only, repeating the request's nonce. On it the screen or the host calls
// readmasterchallenge (type byte read): taken only from the master and with the nonce of
// an open request (the list's, the login's or the last heartbeat's), it keeps the
// challenge and sends again, at once and once, each request that went since the last
// challenge came (the browser's list request, the join's login request, the host's
// heartbeat). Returns 1 when taken.
constexpr int masterchallengepacket = 76;
int readmasterchallenge();
// The challenge requests carry now (0: none yet); tests set it back with the rest.
extern uint32_t masterchallengevalue;
// The host's heartbeat to the master (type 64, I challenge, 8 bytes nonce, 16 bytes the
// host's announcement key), from the current socket slot when the master's address is
// known. The
// master signs the logins it announces to the host with the key of its last heartbeat
// (the pending login ends with 8 bytes, net/masterserver.h's announcementtag), so only a
// sender that read the host's heartbeats can announce one. A host sends it every
// heartbeatms on the program's clock, the first on its first tick.
constexpr int announcekeysize = 16;
constexpr uint32_t heartbeatms = 17000;
void sendheartbeat();
// The key, made once per process from the kernel's random source; nullptr (with a log
// line, once) when there is none: the host then sends no heartbeat and takes no login.
const unsigned char *hostannouncementkey();
// The master does not list this host (type 77: 8 bytes the nonce of the heartbeat it
// answers, b8 reason, b8 the hosts an address may list): an address already holds as many
// hosts as the master lists of one (hostnotlistedaddress), or its table has no place
// (hostnotlistedfull). The host calls readhostnotlisted (type byte read) on it: taken only
// from the master and with the nonce of the last heartbeat while it waits for its answer
// (once taken, the same answer again is not), so an answer captured and sent again later
// changes nothing; the log says so (when it starts and whenever the reason changes) and
// so does a line on the host's screen, kept while the master keeps answering the
// heartbeats so (hostnotlistedtext, nullptr once a heartbeat and some seconds passed
// without it). Returns 1 when taken.
constexpr int hostnotlistedpacket = 77;
enum hostnotlistedreason : int { hostnotlistedaddress = 1, hostnotlistedfull = 2 };
struct masterlistingrecord {
  int reason;     // the last "not listed" answer's, 0 none
  int limit;      // the hosts an address may list, as the master said
  uint32_t at;    // getticks of it
  int chatline;   // the host's screen's line of it in the chat ring, -1 none
};
extern masterlistingrecord masterlisting;
int readhostnotlisted();
const char *hostnotlistedtext();
struct joinrecord {
  uint32_t hostaddress;
  int hostport;
  uint32_t loginaddress;  // the host the login request names
  int loginport;
  int haslogin;   // 1 once the master answered with a pair
  int unlisted;   // 1 while the master answers that it does not list the host, and it is asked again
  uint32_t unlistedsince;  // getticks of the first such answer
  int notlisted;  // 1 once the master still did not list the host after notlistedpatiencems: no more asking
  int asking;     // 1 once a login request went
  uint32_t askedsince;  // getticks of the first login request
  uint32_t lastasked;   // getticks of the last login request
  int identity, jointoken;
  int refused;          // the host's last refusal of this join's pair (joinrefusal), 0 none
  uint32_t refusedat;   // getticks of it
  // The pair's joins: whether one went, and when the first went (the host's answers to
  // the pair are waited for from then); the host's last answer to the pair (or its first
  // join) and whether it answered other than "no such login".
  int joined;
  uint32_t firstjoin;
  uint32_t lastanswer;
  int answered;
  int hasproof;  // 1 once the host sent the proof of this address for the pair
  uint64_t proof;
  int unknownlogins;  // pairs in a row the host answered only "no such login"
  int quietlogins;    // pairs in a row the host did not answer at all
};
extern joinrecord joining;
// A pair the host has not answered for this long (doubled for each such pair before it,
// up to 8 times) is given up: a new login is asked.
constexpr uint32_t hostquietms = 2000;
// A new pair the host does not know is joined with this long before it is given up: the
// master's announcement of it may come after the first joins.
constexpr uint32_t loginracems = 1000;
// Pairs in a row the host did not know before the join stops (refusednologin).
constexpr int unknownloginlimit = 2;
// The master answers 8 login requests per address and minute: the retries of a join it
// does not list take 6 of them (the first request and five more within 20 seconds).
constexpr uint32_t notlistedretryms = 4000;
constexpr uint32_t notlistedpatiencems = 20000;
void beginjoin(uint32_t address, int port, uint32_t loginaddress, int loginport);
inline void beginjoin(uint32_t address, int port) { beginjoin(address, port, address, port); }
void joinstep();
// 1 when joinstep would send a login request now.
int loginrequestdue();
int readloginreply();
// A host that will not take a join answers it (type 3: b8 reason, then the join's I
// identity number and I join token), never with more bytes than the join. Full: b8 what
// the join waits for follows (joinwait: a free place, or its turn to make a new account;
// a host without it means a place), and the screen shows the second as refusedaccounts.
// Full or waiting for an account, or too many players from the sender's address: the join
// goes on being sent, and is let in once it is its turn. An unknown or expired login: a
// new pair is asked of the master; a new pair the host still does not know after
// loginracems counts, and after unknownloginlimit such pairs in a row the join stops
// (refusednologin, the screen's own conclusion: the master announced the logins
// elsewhere). Banned: nothing more is asked. Kicked: removed by an administrator
// ("/kick"), nothing more is asked either. Proof: the join came from another address than
// its login was asked from; 8 bytes follow, the proof the joins then carry. Another
// version: b8 the host's protocol version follows; nothing more is asked. On a datagram
// of type 3 (type byte read) the screen calls readjoinrefusal, which takes it only from
// the joined host and for the pair in hand; 1 when taken.
// A reason the screen does not know is not taken (as if the host had not answered), so
// what the host says more goes after a known reason's fields, as the full refusal's
// joinwait does, which a screen of before reads as full. refusednologin and
// refusedaccounts are the screen's own readings, never sent.
enum joinrefusal : int {
  refusedfull = 1, refusedlogin = 2, refusedbanned = 3, refusedaddress = 4, refusedkicked = 5,
  refusedproof = 6, refusedversion = 7, refusednologin = 8, refusedaccounts = 9,
};
enum joinwait : int { waitingforplace = 0, waitingforaccount = 1 };
// 1 for a refusal that holds for good (banned, kicked, another version, logins the host
// does not know): the join stops.
inline int refusedforgood(int refusal) {
  return refusal == refusedbanned || refusal == refusedkicked || refusal == refusedversion ||
         refusal == refusednologin;
}
// 1 once the join has stopped: the master did not list the host in time, or the host
// refused it for good.
inline int joinstopped() { return joining.notlisted || refusedforgood(joining.refused); }
int readjoinrefusal();
// The refusal the screen shows: the last one (full, waiting for an account, or too many
// from the address) while it is at most 3 seconds old (the host repeats it for every
// join), one for good; 0 none (an expired login is no news to the player: a new one is on
// its way).
int joinrefusalshown();
// 1 while the host has not answered the join: a pair was given up unanswered and the
// present one has had no answer either.
int hostunanswered();
// 1 while the master has not answered a login request for 10 seconds.
int masterunanswered();

// The player's key, kept in "identity.key" (16 bytes, mode 0600) in the settings folder:
// read once. It is the player's identity on every host (the master derives it from the
// key), so it is never thrown away: only a missing file makes a new key; a file of the
// wrong size is moved aside to "identity.key.bad" first; a file that cannot be opened or
// read is left alone and nullptr is returned (the logins go without a key, and the
// master gives a random identity for each join). nullptr too when playerkeyrandom fails
// (nothing is saved). forgetplayerkey makes the next use read the file again.
constexpr int playerkeysize = 16;
constexpr const char *playerkeyfile = "identity.key";
const unsigned char *loadplayerkey();
void forgetplayerkey();
extern int (*playerkeyrandom)(void *buffer, size_t size);  // securerandom; tests replace it

// Accounts and login keys are in net/accounts.h.

// The running server's settings, set by the practice game and the host screen.
extern int openport;         // 1: the game socket accepts clients
extern int announceserver;   // 1: the server announces itself to the master
extern char runningservername[50];
extern int runningmaxplayers;
extern int runningroundlength;  // ticks

// Connection slot 255 is the host's own listener: the human it spectates and the 8
// voices it hears.
constexpr int numconnectionslots = 256;
constexpr int hostlistenerslot = 255;
constexpr int numvoiceslots = 8;
struct voiceslot {
  int active;
  int player;  // the speaking player
  int human;   // the speaker's human, -1 none
  int phone;   // the phone item, -1 for direct speech
  float priority;  // the speaker's distance (over a phone: to the phone, times 4); smaller first
};
struct listenerrecord {
  int spectatedhuman;
  voiceslot voices[numvoiceslots];
};
extern listenerrecord listeners[numconnectionslots];
// Refreshes the listener slot's voices for the listening player (net/voicerelay.h).
void updatevoicerouting(int slot, int player);

// The client's count of events received in order and the count the host announced, both
// from where the client's ring started (counts, not ring numbers: they do not wrap).
extern int eventsreceived;
extern int eventsannounced;
// 1 while the client's synchronising screen stays: no world update yet, or events the host
// announced have not all arrived.
int synchronising();

// Why a client's game ended with its link lost (game state 3). The host says why it
// drops a client in its leave packet to it (type 7, b8 the reason); the client's own
// count of the host's silence gives the last.
enum leavereason : int {
  leavehostquit = 0,    // the host's game ended
  leaveremoved = 1,     // an administrator removed the player ("/kick")
  leavebanned = 2,      // the player's account is banned
  leavetimedout = 3,    // the host heard nothing from the client for 20 seconds
  leavehostsilent = 4,  // nothing from the host for 20 seconds
  leavefellbehind = 5,  // the client fell a whole event ring behind the host
};
extern int linklostreason;

// The host a client plays on.
extern uint32_t hostaddress;  // IPv4 in host order
extern int hostport;

}  // namespace qv
