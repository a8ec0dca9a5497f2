// The game's side of the master server: the web lookup of its address, the server list
// request and reply, and the login request that precedes a join.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "frame/config.h"
#include "frame/files.h"
#include "frame/platform.h"
#include "frame/state.h"
#include "net/bitstream.h"
#include "net/chatlines.h"
#include "net/masterserver.h"
#include "net/screens.h"
#include "net/sockets.h"

namespace qv {

masteraddressrecord masteraddress = {0, 0};

uint32_t resolvewithgetaddrinfo(const char *name) {
  addrinfo hints = {};
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo *list = nullptr;
  uint32_t found = 0;
  if (getaddrinfo(name, nullptr, &hints, &list) == 0 && list) {
    found = ntohl(reinterpret_cast<sockaddr_in *>(list->ai_addr)->sin_addr.s_addr);
    freeaddrinfo(list);
  }
  return found;
}
uint32_t (*masterresolver)(const char *name) = resolvewithgetaddrinfo;
int masterlistarrived = 0;
int numofmasterrows = 0;
int numtypedrows = 0;
joinrecord joining = {};

namespace {

// The whole lookup (name, connection, request and reply) ends within this.
constexpr int lookupdeadlinems = 5000;
constexpr int connectwaitms = 3000;
constexpr int replysize = 8192;
constexpr int addressfieldsize = 32;
// A list count at or above this carries no rows.
constexpr int listcountlimit = 8192;

int remainingms(int64_t deadline) {
  int64_t left = deadline - nowms();
  return left > 0 ? int(left) : 0;
}

// Waits until the socket is ready for the events or the deadline passes; a signal does
// not restart the wait with the full time again.
bool waitfor(int handle, short events, int64_t deadline) {
  pollfd p = {handle, events, 0};
  for (;;) {
    int r = poll(&p, 1, remainingms(deadline));
    if (r > 0) return true;
    if (r == 0 || errno != EINTR) return false;
  }
}

// The web host's IPv4 address: a dotted address is taken as it stands, a name is
// resolved (a resolver that needs longer than the lookup's deadline is not waited for).
bool resolvehost(const char *name, uint32_t *address, int64_t deadline) {
  uint32_t dotted = parseipv4(name);
  if (dotted) {
    *address = dotted;
    return true;
  }
  if (!name[0]) return false;
  // The resolver has no deadline of its own: it runs in a child process that is not
  // waited for beyond ours.
  int pipes[2];
  if (pipe2(pipes, O_CLOEXEC) != 0) return false;
  pid_t child = fork();
  if (child < 0) {
    close(pipes[0]);
    close(pipes[1]);
    return false;
  }
  if (child == 0) {
    close(pipes[0]);
    uint32_t found = masterresolver(name);
    ssize_t ignored = write(pipes[1], &found, sizeof found);
    (void)ignored;
    _exit(0);
  }
  close(pipes[1]);
  uint32_t found = 0;
  bool ok = waitfor(pipes[0], POLLIN, deadline) && read(pipes[0], &found, sizeof found) == sizeof found;
  close(pipes[0]);
  if (!ok) kill(child, SIGKILL);
  while (waitpid(child, nullptr, 0) < 0 && errno == EINTR) {
  }
  if (!ok || found == 0) return false;
  *address = found;
  return true;
}

// A decimal integer (optional minus sign) from text[*at] up to `end`; *at moves past it.
bool readdecimal(const char *text, int end, int *at, long *value) {
  int i = *at;
  bool negative = false;
  if (i < end && text[i] == '-') {
    negative = true;
    i++;
  }
  int digits = 0;
  long v = 0;
  while (i < end && text[i] >= '0' && text[i] <= '9') {
    if (v < 100000000) v = v * 10 + (text[i] - '0');
    i++;
    digits++;
  }
  if (digits == 0 || digits > 9) return false;
  *value = negative ? -v : v;
  *at = i;
  return true;
}

// Index just past the next TAB at or after `from`, or -1 when there is none.
int pasttab(const char *text, int length, int from) {
  for (int i = from; i < length; i++)
    if (text[i] == '\t') return i + 1;
  return -1;
}

int counttabs(const char *text, int length) {
  int n = 0;
  for (int i = 0; i < length; i++) n += text[i] == '\t';
  return n;
}

// The fields the reply must hold: everything before the first TAB, then field 1, the
// address and the port, each ended by a TAB.
constexpr int neededtabs = 4;

}  // namespace

void usefallbackmaster() {
  uint32_t fallback = parseipv4(masterfallback);
  if (!fallback) {
    fprintf(stderr, "config.txt: masterfallback=%s is not a dotted address, using 127.0.0.1\n", masterfallback);
    fallback = 0x7f000001u;
  }
  masteraddress = {fallback, fallbackmasterport};
}

int parsemasterreply(const char *reply, int length) {
  if (length > replysize) length = replysize;
  if (length < 0) length = 0;
  uint32_t address = 0;
  long port = -1;
  int at = pasttab(reply, length, 0);
  long field1 = 0;
  // Field 1, a decimal number up to its TAB (read and not used).
  if (at >= 0 && readdecimal(reply, length, &at, &field1) && at < length && reply[at] == '\t') {
    at++;
    int end = pasttab(reply, length, at);
    if (end >= 0 && end - 1 - at <= addressfieldsize) {
      char text[addressfieldsize + 1];
      memcpy(text, reply + at, size_t(end - 1 - at));
      text[end - 1 - at] = 0;
      address = parseipv4(text);
      at = end;
      if (!readdecimal(reply, length, &at, &port) || at >= length || reply[at] != '\t') port = -1;
    }
  }
  // The port + 1 must be a port.
  if (address == 0 || port < 0 || port > 65534) {
    fprintf(stderr, "net: the master server's web page does not name an address and port; using the fallback\n");
    usefallbackmaster();
    port = fallbackmasterport;
    address = masteraddress.address;
  }
  masteraddress = {address, int(port) + 1};
  return 1;
}

int querymasterserver() {
  masteraddress = {0, 0};
  const int64_t deadline = nowms() + lookupdeadlinems;
  int handle = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (handle < 0) return 0;
  uint32_t address = 0;
  if (!resolvehost(masterhost, &address, deadline)) {
    close(handle);
    fprintf(stderr, "net: the master server's web host \"%s\" cannot be resolved\n", masterhost);
    return 0;
  }
  char request[256];
  int requestlength = masterwebport == 80
                          ? snprintf(request, sizeof request, "GET /bexalune/serverinfo.php HTTP/1.1\r\nHost:%s\r\n\r\n", masterhost)
                          : snprintf(request, sizeof request, "GET /bexalune/serverinfo.php HTTP/1.1\r\nHost:%s:%d\r\n\r\n",
                                     masterhost, masterwebport);
  if (requestlength <= 0 || requestlength >= int(sizeof request)) {
    close(handle);
    return 0;
  }
  requestlength++;  // the terminating zero byte goes too

  int flags = fcntl(handle, F_GETFL, 0);
  sockaddr_in to = {};
  to.sin_family = AF_INET;
  to.sin_addr.s_addr = htonl(address);
  to.sin_port = htons(uint16_t(masterwebport));
  bool connected = false;
  if (flags >= 0 && fcntl(handle, F_SETFL, flags | O_NONBLOCK) == 0) {
    if (connect(handle, reinterpret_cast<sockaddr *>(&to), sizeof to) == 0) {
      connected = true;
    } else if (errno == EINPROGRESS) {
      int64_t wait = nowms() + connectwaitms;
      if (wait > deadline) wait = deadline;
      int error = 1;
      socklen_t size = sizeof error;
      connected = waitfor(handle, POLLIN | POLLOUT, wait) &&
                  getsockopt(handle, SOL_SOCKET, SO_ERROR, &error, &size) == 0 && error == 0;
    }
  }
  if (!connected) {
    close(handle);
    fprintf(stderr, "net: no connection to the master server's web host\n");
    return 0;
  }

  bool sent = false;
  while (!sent && remainingms(deadline) > 0) {
    ssize_t n = send(handle, request, size_t(requestlength), MSG_NOSIGNAL);
    if (n > 0) {
      sent = true;
    } else if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) {
      break;
    } else {
      waitfor(handle, POLLOUT, deadline);
    }
  }
  // The reply: pieces until it holds the fields, the peer closes, the buffer is full or
  // the deadline passes.
  static char reply[replysize];
  int length = 0;
  bool closed = false;
  while (sent && !closed && length < replysize && counttabs(reply, length) < neededtabs && remainingms(deadline) > 0) {
    if (!waitfor(handle, POLLIN, deadline)) break;
    ssize_t n = recv(handle, reply + length, size_t(replysize - length), 0);
    if (n > 0) {
      length += int(n);
    } else if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)) {
      closed = true;
    }
  }
  close(handle);
  if (length <= 0) {
    fprintf(stderr, "net: the master server's web host did not answer in time\n");
    return 0;
  }
  return parsemasterreply(reply, length);
}

// ---- The master's challenge and the requests' nonces ----

uint32_t masterchallengevalue = 0;
masterrequestrecord masterlistrequest = {0, 0}, masterloginrequest = {0, 0}, masterheartbeat = {0, 0};
addressrow masterlistfrom = {0, 0};

namespace {

// The requests sent since the last challenge came: a challenge sends each of them again,
// once.
enum : int { waitinglist = 1, waitinglogin = 2, waitingheartbeat = 4 };
int waitingrequests = 0;
int norandomlogged = 0;

// The request's nonce: the one still open, else (and for every heartbeat, fresh) new
// bytes from the kernel. false when there are none: the request does not go.
bool opennonce(masterrequestrecord *request, bool fresh) {
  if (request->open && !fresh) return true;
  uint64_t nonce = 0;
  if (!securerandom(&nonce, sizeof nonce)) {
    if (!norandomlogged) fprintf(stderr, "net: no random source for the requests to the master; it is not asked\n");
    norandomlogged = 1;
    request->open = 0;
    return false;
  }
  request->nonce = nonce;
  request->open = 1;
  return true;
}

// The send buffer begins a request of the type: the challenge, then the request's nonce.
void beginrequest(int type, const masterrequestrecord &request) {
  packetbegin(type);
  writebytes(&masterchallengevalue, 4, 1);
  writebytes(&request.nonce, masternoncesize, 1);
}

// Reads the nonce an answer of the master begins with: 1 when it is the open request's.
int answers(const masterrequestrecord &request, uint64_t nonce) { return request.open && request.nonce == nonce; }
int readnonce(uint64_t *nonce) { return readbytes(nonce, masternoncesize, 1); }

void sendlistrequest() {
  beginrequest(serverlistpacket, masterlistrequest);
  writebytes(&masterlistfrom.address, 4, 1);
  writebits(uint32_t(masterlistfrom.port) & 0xffffu, 16);
  int rows = maxaddressrows - numlanrows - numtypedrows;
  if (rows < 0) rows = 0;
  writebits(uint32_t(rows), 16);
  sendpacket(masteraddress.address, masteraddress.port);
}

void sendheartbeatonce() {
  const unsigned char *key = hostannouncementkey();
  if (!key) return;
  beginrequest(heartbeatpacket, masterheartbeat);
  writebytes(key, 1, announcekeysize);
  sendpacket(masteraddress.address, masteraddress.port);
}

unsigned char announcekey[announcekeysize];
int announcekeystate = 0;  // 1 made, -1 no random source, 0 not yet asked

void sendloginrequest();

}  // namespace

const unsigned char *hostannouncementkey() {
  if (announcekeystate == 0) {
    announcekeystate = securerandom(announcekey, sizeof announcekey) ? 1 : -1;
    if (announcekeystate < 0)
      fprintf(stderr, "net: no random source for the host's announcement key; the master is not told of this host\n");
  }
  return announcekeystate > 0 ? announcekey : nullptr;
}

int requestserverlist() {
  if (masteraddress.address == 0 || !opennonce(&masterlistrequest, false)) return 0;
  sendlistrequest();
  waitingrequests |= waitinglist;
  return 1;
}

void sendheartbeat() {
  if (masteraddress.address == 0 || masteraddress.port <= 0) return;
  if (!hostannouncementkey() || !opennonce(&masterheartbeat, true)) return;
  sendheartbeatonce();
  waitingrequests |= waitingheartbeat;
}

int readmasterchallenge() {
  if (!frommaster()) return 0;
  uint64_t nonce = 0;
  uint32_t challenge = 0;
  if (!readnonce(&nonce) || !readbytes(&challenge, 4, 1) || challenge == 0) return 0;
  // Only the answer to a request that waits for one: a forged challenge could otherwise
  // make every later request prove nothing.
  if (!answers(masterlistrequest, nonce) && !answers(masterloginrequest, nonce) && !answers(masterheartbeat, nonce))
    return 0;
  // Only a new challenge sends anything again: a repeated one cannot make this process
  // send request after request.
  if (challenge == masterchallengevalue) return 1;
  masterchallengevalue = challenge;
  const int again = waitingrequests;
  waitingrequests = 0;
  const bool joiningnow = joining.hostaddress != 0 && joining.asking && !joining.haslogin && !joinstopped();
  if ((again & waitinglogin) && joiningnow && masterloginrequest.open) sendloginrequest();
  if ((again & waitinglist) && masterlistrequest.open) sendlistrequest();
  if ((again & waitingheartbeat) && isserver && openport && announceserver && masterheartbeat.open)
    sendheartbeatonce();
  return 1;
}

int frommaster() {
  return masteraddress.address != 0 && senderaddress == masteraddress.address && senderport == masteraddress.port;
}

int readserverlist() {
  if (!frommaster()) return 0;
  uint64_t nonce = 0;
  uint32_t fromaddress = 0, fromport = 0;
  int count = 0;
  if (!readnonce(&nonce) || !answers(masterlistrequest, nonce)) return 0;
  if (!readbytes(&fromaddress, 4, 1) || !readbits(&fromport, 16) || !readbytes(&count, 4, 1)) return 0;
  masterlistrequest.open = 0;
  masterlistfrom = {fromaddress, int(fromport)};
  // The typed addresses stay queried while the browser is open: only the master's rows go.
  const int kept = numlanrows + numtypedrows;
  if (numaddressrows > kept) numaddressrows = kept;
  masterlistarrived = 1;
  waitingrequests &= ~waitinglist;  // a challenge now has no list request to send again
  numofmasterrows = 0;
  if (count < 0 || count >= listcountlimit) return 1;
  for (int i = 0; i < count && numaddressrows < maxaddressrows; i++) {
    uint32_t address = 0;
    unsigned char port[2];
    if (!readbytes(&address, 4, 1) || !readbytes(port, 1, 2)) break;
    int p = port[0] | (port[1] << 8);
    if (address == 0 || p == 0) continue;
    addresslist[numaddressrows++] = {address, p};
    numofmasterrows++;
  }
  return 1;
}

int masterlists(uint32_t address, int port_) {
  if (!masterlistarrived) return 0;
  const int first = numlanrows + numtypedrows;
  for (int r = first; r < first + numofmasterrows && r < numaddressrows; r++)
    if (addresslist[r].address == address && addresslist[r].port == port_) return 1;
  return 0;
}

int readlistlater() {
  if (!frommaster()) return -1;
  uint64_t nonce = 0;
  uint32_t wait = 0;
  if (!readnonce(&nonce) || !answers(masterlistrequest, nonce) || !readbits(&wait, 16)) return -1;
  masterlistrequest.open = 0;
  waitingrequests &= ~waitinglist;  // answered: a challenge has no list request to send again
  return wait > uint32_t(listlatermostms) ? listlatermostms : int(wait);
}

// ---- The master's word on this host ----

masterlistingrecord masterlisting = {0, 0, 0, -1};

namespace {

// The host's screen shows the line this long after the master's last answer: until the
// next heartbeat's answer would have come, and a few seconds more.
constexpr uint32_t notlistedshownms = heartbeatms + 5000;
constexpr int notlistedshownticks = int(notlistedshownms / 16);  // (a tick is 16 ms)

// Whether the host's screen shows the master's last "not listed" still.
bool notlistedshown() { return masterlisting.reason != 0 && getticks() - masterlisting.at <= notlistedshownms; }

// The line of the chat ring the host's screen shows (kind 0, an announcement of nobody):
// the same line is kept alive while the master keeps saying so.
void shownotlisted(const char *text) {
  const int slot = masterlisting.chatline;
  if (slot < 0 || slot >= numchatlines || chatlines[slot].kind != 0 || chatlines[slot].source != -1 ||
      chatlines[slot].length <= 0 || strcmp(chatlines[slot].text, text) != 0) {
    masterlisting.chatline = chatlinenext;
    addchatline(0, text, -1, 1);
  }
  chatlines[masterlisting.chatline].timetolive = notlistedshownticks;
}

}  // namespace

int readhostnotlisted() {
  if (!frommaster()) return 0;
  uint64_t nonce = 0;
  uint32_t reason = 0, limit = 0;
  // Only the answer to the heartbeat that waits: one captured before, sent again, is not.
  if (!readnonce(&nonce) || !answers(masterheartbeat, nonce)) return 0;
  if (!readbits(&reason, 8) || !readbits(&limit, 8)) return 0;
  if (reason != hostnotlistedaddress && reason != hostnotlistedfull) return 0;
  masterheartbeat.open = 0;
  waitingrequests &= ~waitingheartbeat;  // answered: a challenge has no heartbeat to send again
  const int changed = masterlisting.reason != int(reason) || masterlisting.limit != int(limit) || !notlistedshown();
  masterlisting.reason = int(reason);
  masterlisting.limit = int(limit);
  masterlisting.at = getticks();
  const char *text = hostnotlistedtext();
  if (changed) fprintf(stderr, "net: %s\n", text);
  shownotlisted(text);
  return 1;
}

const char *hostnotlistedtext() {
  if (!notlistedshown()) return nullptr;
  static char text[120];
  if (masterlisting.reason == hostnotlistedfull)
    snprintf(text, sizeof text, "The master server does not list this game: its list is full");
  else
    snprintf(text, sizeof text,
             "The master server does not list this game: %d games are hosted from this address already",
             masterlisting.limit);
  return text;
}

// ---- The player's key ----

namespace {

unsigned char playerkey[playerkeysize];
int playerkeyloaded = 0;
int playerkeypresent = 0;  // 0: this run's logins go without a key

// The key file in the settings folder; 0 when there is no settings folder.
int playerkeypath(char *path, size_t size) {
  if (!savefolder[0]) return 0;
  int n = snprintf(path, size, "%s/%s", savefolder, playerkeyfile);
  return n > 0 && size_t(n) < size;
}

// Fresh random bytes for the key; 0 (and a log line) when the random source fails.
int makeplayerkey() {
  if (playerkeyrandom(playerkey, sizeof playerkey)) return 1;
  memset(playerkey, 0, sizeof playerkey);
  fprintf(stderr, "net: no random bytes for the player key; logins go without a key\n");
  return 0;
}

// Saves the key as the file; on any failure the old file (if any) stays as it was.
void saveplayerkey(const char *path) {
  atomicfile file;
  FILE *out = beginatomicwrite(&file, path, 0600);
  int ok = 0;
  if (out) {
    if (writehook(playerkey, 1, sizeof playerkey, out) == sizeof playerkey)
      ok = endatomicwrite(&file);
    else
      cancelatomicwrite(&file);
  }
  if (!ok) fprintf(stderr, "net: %s could not be written; this run's player key is not kept\n", path);
}

// The key as the file holds it: 1 read, 0 no file (ENOENT), -1 a file of the wrong size,
// -2 a file that cannot be opened or read (errno kept for the log line).
int readplayerkey(const char *path) {
  int handle = open(path, O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (handle < 0) return errno == ENOENT ? 0 : -2;
  unsigned char bytes[playerkeysize + 1];
  ssize_t n;
  do {
    n = read(handle, bytes, sizeof bytes);
  } while (n < 0 && errno == EINTR);
  int error = errno;
  close(handle);
  if (n < 0) {
    errno = error;
    return -2;
  }
  if (n != playerkeysize) return -1;
  memcpy(playerkey, bytes, sizeof playerkey);
  return 1;
}

}  // namespace

int (*playerkeyrandom)(void *buffer, size_t size) = securerandom;

const unsigned char *loadplayerkey() {
  if (playerkeyloaded) return playerkeypresent ? playerkey : nullptr;
  playerkeyloaded = 1;
  playerkeypresent = 0;
  char path[pathsize + 32];
  if (!playerkeypath(path, sizeof path)) {
    if (!makeplayerkey()) return nullptr;
    fprintf(stderr, "net: no settings folder for %s; this run's player key is not kept\n", playerkeyfile);
    playerkeypresent = 1;
    return playerkey;
  }
  int state = readplayerkey(path);
  if (state == 1) {
    playerkeypresent = 1;
    return playerkey;
  }
  if (state == -2) {
    // The player's identity on every host: a file that cannot be read now is never
    // replaced; this run's logins go without a key.
    fprintf(stderr, "net: %s cannot be read (%s); it is left alone and logins go without a key\n", path,
            strerror(errno));
    return nullptr;
  }
  if (state == -1) {
    char aside[sizeof path + 8];
    // An earlier key kept aside stays: this one takes the next free ".bad" name.
    if (!keepaside(path, aside, sizeof aside)) {
      fprintf(stderr, "net: %s is not %d bytes and cannot be moved aside (%s); logins go without a key\n", path,
              playerkeysize, strerror(errno));
      return nullptr;
    }
    fprintf(stderr, "net: %s is not %d bytes; it is kept as %s and a new player key is made\n", path,
            playerkeysize, aside);
  } else {
    fprintf(stderr, "net: no %s yet; a new player key is made\n", path);
  }
  if (!makeplayerkey()) return nullptr;
  saveplayerkey(path);
  playerkeypresent = 1;
  return playerkey;
}

void forgetplayerkey() { playerkeyloaded = 0; }

// ---- Joining through the master ----

namespace {

constexpr uint32_t masterquietms = 10000;
// The master answers few login requests per address and minute: one a second at most.
constexpr uint32_t loginrequestms = 1000;
// A host refuses every join it is sent: its refusal stays on screen this long after the last.
constexpr uint32_t refusalshownms = 3000;

void writeplayername() {
  char name[32] = {};
  snprintf(name, sizeof name, "%s", playername);
  writebytes(name, 1, 32);
}

void sendloginrequest() {
  const unsigned char *key = loadplayerkey();
  static const unsigned char nokey[playerkeysize] = {};
  beginrequest(loginrequestpacket, masterloginrequest);
  writebytes(&joining.loginaddress, 4, 1);
  writebits(uint32_t(joining.loginport), 16);
  writeplayername();
  writebytes(key ? key : nokey, 1, playerkeysize);
  sendpacket(masteraddress.address, masteraddress.port);
}

}  // namespace

void beginjoin(uint32_t address, int port_, uint32_t loginaddress, int loginport) {
  joining = {};
  masterloginrequest.open = 0;  // an earlier join's answer is not this one's
  joining.hostaddress = address;
  joining.hostport = port_;
  joining.loginaddress = loginaddress;
  joining.loginport = loginport;
  hostaddress = address;
  hostport = port_;
}

int loginrequestdue() {
  if (joinstopped() || joining.haslogin || masteraddress.address == 0) return 0;
  return !joining.asking || getticks() - joining.lastasked >= (joining.unlisted ? notlistedretryms : loginrequestms);
}

namespace {

// The pair in hand is dropped, and what held of it (its joins, the host's answer, the
// proof): the next step asks the master for a new one. (Those are set only while there is
// a pair, and the pair goes only here and in beginjoin: without one they are 0.)
void droppair(uint32_t now) {
  joining.haslogin = 0;
  joining.unlisted = 0;
  joining.askedsince = now;
  joining.joined = 0;
  joining.answered = 0;
  joining.hasproof = 0;
}

// The host answered the pair in hand.
void hostanswered(uint32_t now) {
  joining.lastanswer = now;
  joining.answered = 1;
  joining.quietlogins = 0;
  joining.unknownlogins = 0;
}

}  // namespace

void joinstep() {
  if (joinstopped()) return;
  const uint32_t now = getticks();
  if (joining.haslogin && joining.joined &&
      now - joining.lastanswer >= hostquietms << (joining.quietlogins < 3 ? joining.quietlogins : 3)) {
    // Nothing from the host for the pair (its proof lost on the way, or a host that takes
    // no joins from here): a new login, and the next pair is waited for longer.
    joining.quietlogins++;
    droppair(now);
  }
  if (!joining.haslogin) {
    if (!loginrequestdue() || !opennonce(&masterloginrequest, false)) return;
    if (!joining.asking) {
      joining.asking = 1;
      joining.askedsince = now;
    }
    joining.lastasked = now;
    sendloginrequest();
    waitingrequests |= waitinglogin;
    return;
  }
  if (!joining.joined) {
    joining.joined = 1;
    joining.firstjoin = joining.lastanswer = now;
  }
  packetbegin(joinpacket);
  writebits(uint32_t(protocolversion), 8);
  writebytes(&joining.identity, 4, 1);
  writebytes(&joining.jointoken, 4, 1);
  writeplayername();
  if (joining.hasproof) writebytes(&joining.proof, 8, 1);
  sendpacket(joining.hostaddress, joining.hostport);
}

int readloginreply() {
  if (joining.hostaddress == 0 || joining.haslogin || joinstopped()) return 0;
  if (!frommaster()) return 0;
  uint64_t nonce = 0;
  int identity = 0, token = 0, port_ = 0;
  uint32_t address = 0;
  if (!readnonce(&nonce) || !answers(masterloginrequest, nonce)) return 0;
  if (!readbytes(&identity, 4, 1) || !readbytes(&token, 4, 1) || !readbytes(&address, 4, 1) || !readbits(&port_, 16))
    return 0;
  // The reply repeats the host its request named: one for another (an earlier) join is
  // not this join's answer.
  if (address != joining.loginaddress || port_ != joining.loginport) return 0;
  masterloginrequest.open = 0;
  if (identity == 0 && token == 0) {
    // The host may not have beaten yet (just started, or its heartbeat lost): asked again
    // until notlistedpatiencems after the first such answer.
    const uint32_t now = getticks();
    if (!joining.unlisted) {
      joining.unlisted = 1;
      joining.unlistedsince = now;
    } else if (now - joining.unlistedsince >= notlistedpatiencems) {
      joining.notlisted = 1;
    }
    joining.askedsince = now;  // the master answered: its silence counts from here
    return 1;
  }
  joining.identity = identity;
  joining.jointoken = token;
  joining.haslogin = 1;  // (joined, answered and hasproof are 0 without a pair)
  joining.unlisted = 0;
  return 1;
}

int readjoinrefusal() {
  if (joining.hostaddress == 0 || !joining.haslogin || joinstopped()) return 0;
  if (senderaddress != joining.hostaddress || senderport != joining.hostport) return 0;
  int reason = 0, identity = 0, token = 0;
  if (!readbits(&reason, 8) || !readbytes(&identity, 4, 1) || !readbytes(&token, 4, 1)) return 0;
  // A late answer to a join with an earlier pair says nothing about this one.
  if (identity != joining.identity || token != joining.jointoken) return 0;
  if (reason < refusedfull || reason > refusedversion) return 0;
  const uint32_t now = getticks();
  if (reason == refusedproof) {
    uint64_t proof = 0;
    if (!readbytes(&proof, 8, 1)) return 0;
    joining.proof = proof;
    joining.hasproof = 1;
    hostanswered(now);
    return 1;
  }
  if (reason == refusedversion) {
    int version = 0;
    if (!readbits(&version, 8) || version == protocolversion) return 0;
  }
  if (reason == refusedlogin) {
    if (joining.answered) {
      // The host knew the login (it expired while the host was full): a new one. (Its
      // answer cleared the count of unknown logins.)
      joining.refused = refusedlogin;
      joining.refusedat = now;
      droppair(now);
      return 1;
    }
    // A new pair the host does not know: the master's announcement may still be on its
    // way. Past that, the host was not told of it.
    if (!joining.joined || now - joining.firstjoin < loginracems) return 1;
    joining.lastanswer = now;
    joining.quietlogins = 0;
    droppair(now);
    if (++joining.unknownlogins >= unknownloginlimit) {
      joining.refused = refusednologin;
      joining.refusedat = now;
    }
    return 1;
  }
  if (reason == refusedfull) {
    // What the join waits for (a host of before says nothing: a place).
    int waitingfor = waitingforplace;
    if (readbits(&waitingfor, 8) && waitingfor == waitingforaccount) reason = refusedaccounts;
  }
  hostanswered(now);
  joining.refused = reason;
  joining.refusedat = now;
  return 1;
}

int joinrefusalshown() {
  if (refusedforgood(joining.refused)) return joining.refused;
  if (joining.refused == 0 || joining.refused == refusedlogin || getticks() - joining.refusedat > refusalshownms)
    return 0;
  return joining.refused;
}

int hostunanswered() {
  return joining.quietlogins > 0 && !joining.answered && !joinstopped();
}

int masterunanswered() {
  return joining.asking && !joining.haslogin && !joinstopped() && getticks() - joining.askedsince >= masterquietms;
}

}  // namespace qv
