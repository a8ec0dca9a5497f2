// qvmaster: the master server games find one another through. It serves the page that
// tells a game where the master is (HTTP), keeps the hosts that send heartbeats, answers
// list requests and hands out login pairs (UDP; net/masterserver.h has the datagrams).
//
//   qvmaster [--udp PORT] [--http PORT] [--address A.B.C.D] [--forget SECONDS]
//            [--secret FILE]
//
// --udp: the UDP port (default 27590, the port a game falls back to); --http: the web
// port (default 27590, the game's default; 0 lets the system choose); --address: the
// address the page names (default: the address the asking game reached this machine at),
// which the UDP socket is bound to, so every datagram goes from it (a game takes the
// master's datagrams only from the address the page names); an address this machine does
// not have (one a router forwards to it) is said so, and the socket takes any address as
// without the option. Without it the socket takes any address and answers each datagram
// from the address it came to (or says at start that the system cannot tell it);
// --forget: the silence after which a host is dropped from the list (default 60 seconds);
// --secret: the file of the 16-byte key the players' identities are derived under
// (default "qvmaster.secret" here; made when missing through a synced temporary file that
// never replaces one, and used with a warning when others may read it). Once both sockets
// are bound it prints one line "qvmaster udp PORT http PORT" and runs until it is stopped.
// A web request is answered once its first line is complete and closed when that line is
// not complete 2 seconds after it connected; an address holds at most 4 open requests, and
// a full server drops the oldest request of the address that holds the most for a
// newcomer from an address holding fewer.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "frame/config.h"
#include "frame/platform.h"
#include "net/screens.h"
#include "net/masterserver.h"
#include "net/sockets.h"

using namespace qv;

namespace {

// Datagrams handled in one pass before the web clients are served again.
constexpr int datagramsperpass = 256;
constexpr int defaultwebport = 27590;

// The web requests being read. A request is answered as soon as its first line (the
// method and the path) is complete; one whose line is not complete within webtimeoutms is
// closed. An address holds at most webclientsperaddress of the slots; when all are taken,
// a newcomer takes the place of the oldest request of the address that holds the most,
// unless its own address holds as many.
constexpr int maxwebclients = 128;
constexpr int webclientsperaddress = 4;
constexpr int webrequestsize = 2048;
constexpr int webtimeoutms = 2000;
struct webclient {
  int handle;  // -1 free
  uint32_t address;
  int64_t startms;
  int length;
  char request[webrequestsize];
};
webclient webclients[maxwebclients];

volatile sig_atomic_t stopping = 0;
void onsignal(int) { stopping = 1; }

bool readport(const char *text, int *port) {
  char *end = nullptr;
  long v = strtol(text, &end, 10);
  if (!text[0] || *end || v < 0 || v > 65535) return false;
  *port = int(v);
  return true;
}

void closeweb(webclient &w) {
  close(w.handle);
  w.handle = -1;
}

void answerweb(webclient &w, uint32_t fixedaddress, int udpport) {
  static const char path[] = "GET /bexalune/serverinfo.php ";
  char body[256], head[256], reply[512];
  int bodylength = 0;
  const char *status = "404 Not Found";
  if (w.length >= int(sizeof path) - 1 && memcmp(w.request, path, sizeof path - 1) == 0) {
    uint32_t address = fixedaddress;
    if (!address) {
      sockaddr_in local = {};
      socklen_t size = sizeof local;
      if (getsockname(w.handle, reinterpret_cast<sockaddr *>(&local), &size) == 0)
        address = ntohl(local.sin_addr.s_addr);
    }
    bodylength = masterwebpage(body, sizeof body, address, udpport);
    status = "200 OK";
  }
  int headlength = snprintf(head, sizeof head,
                            "HTTP/1.1 %s\r\nContent-Type: text/plain\r\nContent-Length: %d\r\nConnection: close\r\n\r\n",
                            status, bodylength);
  memcpy(reply, head, size_t(headlength));
  memcpy(reply + headlength, body, size_t(bodylength));
  // One send: the reply is small and the socket's buffer is empty.
  ssize_t sent = send(w.handle, reply, size_t(headlength + bodylength), MSG_NOSIGNAL | MSG_DONTWAIT);
  (void)sent;
  closeweb(w);
}

void readweb(webclient &w, uint32_t fixedaddress, int udpport) {
  ssize_t n = recv(w.handle, w.request + w.length, size_t(webrequestsize - 1 - w.length), MSG_DONTWAIT);
  if (n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)) {
    closeweb(w);
    return;
  }
  if (n < 0) return;
  w.length += int(n);
  w.request[w.length] = 0;
  if (memchr(w.request, '\n', size_t(w.length)) || w.length >= webrequestsize - 1) answerweb(w, fixedaddress, udpport);
}

int webclientsof(uint32_t address) {
  int n = 0;
  for (const webclient &w : webclients) n += w.handle >= 0 && w.address == address;
  return n;
}

// The slot for a new connection from the address, or nullptr when it is refused.
webclient *webslotfor(uint32_t address) {
  const int own = webclientsof(address);
  if (own >= webclientsperaddress) return nullptr;
  webclient *oldest = nullptr;
  int most = 0;
  for (webclient &w : webclients) {
    if (w.handle < 0) return &w;
    const int held = webclientsof(w.address);
    if (held > most || (held == most && oldest && w.startms < oldest->startms)) {
      most = held;
      oldest = &w;
    }
  }
  if (!oldest || most <= own) return nullptr;
  closeweb(*oldest);
  return oldest;
}

void acceptweb(int web, int64_t now, uint32_t fixedaddress, int udpport) {
  for (;;) {
    sockaddr_in from = {};
    socklen_t size = sizeof from;
    int c = accept4(web, reinterpret_cast<sockaddr *>(&from), &size, SOCK_CLOEXEC | SOCK_NONBLOCK);
    if (c < 0) break;
    const uint32_t address = ntohl(from.sin_addr.s_addr);
    webclient *slot = webslotfor(address);
    if (!slot) {
      close(c);
      continue;
    }
    *slot = {};
    slot->handle = c;
    slot->address = address;
    slot->startms = now;
    // A lookup sends its line as it connects: it is answered before later newcomers can
    // take its place.
    readweb(*slot, fixedaddress, udpport);
  }
}

}  // namespace

int main(int argc, char **argv) {
  int udpport = fallbackmasterport, httpport = defaultwebport, forgetseconds = 60;
  uint32_t fixedaddress = 0;
  const char *secretpath = "qvmaster.secret";
  for (int i = 1; i < argc; i++) {
    bool ok = i + 1 < argc;
    if (ok && strcmp(argv[i], "--udp") == 0) {
      ok = readport(argv[++i], &udpport);
    } else if (ok && strcmp(argv[i], "--http") == 0) {
      ok = readport(argv[++i], &httpport);
    } else if (ok && strcmp(argv[i], "--address") == 0) {
      fixedaddress = parseipv4(argv[++i]);
      ok = fixedaddress != 0;
    } else if (ok && strcmp(argv[i], "--forget") == 0) {
      ok = readport(argv[++i], &forgetseconds) && forgetseconds > 0;
    } else if (ok && strcmp(argv[i], "--secret") == 0) {
      secretpath = argv[++i];
      ok = secretpath[0] != 0;
    } else {
      ok = false;
    }
    if (!ok) {
      fprintf(stderr, "usage: qvmaster [--udp PORT] [--http PORT] [--address A.B.C.D] [--forget SECONDS] [--secret FILE]\n");
      return 2;
    }
  }
  if (!loadmastersecret(secretpath)) return 1;
  signal(SIGINT, onsignal);
  signal(SIGTERM, onsignal);
  signal(SIGPIPE, SIG_IGN);

  port = udpport;
  // The page names fixedaddress; the socket is bound to it when this machine has it.
  uint32_t bindaddress = fixedaddress;
  bool bound = openserversocketat(0, bindaddress);
  if (!bound && bindaddress && errno == EADDRNOTAVAIL) {
    fprintf(stderr, "qvmaster: %u.%u.%u.%u is not an address of this machine; the UDP socket takes any address\n",
            bindaddress >> 24, (bindaddress >> 16) & 255, (bindaddress >> 8) & 255, bindaddress & 255);
    bindaddress = 0;
    bound = openserversocket(0);
  }
  if (!bound) {
    fprintf(stderr, "qvmaster: UDP port %d cannot be bound (%s)\n", udpport, strerror(errno));
    return 1;
  }
  udpport = gameport;
  if (bindaddress)
    fprintf(stderr, "qvmaster: datagrams go from %u.%u.%u.%u\n", bindaddress >> 24, (bindaddress >> 16) & 255,
            (bindaddress >> 8) & 255, bindaddress & 255);
  else if (receivingaddresses(0))
    fprintf(stderr, "qvmaster: datagrams are answered from the address each came to\n");
  else
    fprintf(stderr, "qvmaster: this system does not tell which of its addresses a datagram came to: answers go from "
                    "the address it picks, and a game takes them only when that is the address the page names "
                    "(start with --address)\n");
  // (The game socket has room for a burst of datagrams between two passes of the loop.)
  int web = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  int yes = 1;
  sockaddr_in local = {};
  local.sin_family = AF_INET;
  local.sin_addr.s_addr = htonl(INADDR_ANY);
  local.sin_port = htons(uint16_t(httpport));
  socklen_t size = sizeof local;
  if (web < 0 || setsockopt(web, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes) != 0 ||
      bind(web, reinterpret_cast<sockaddr *>(&local), sizeof local) != 0 || listen(web, 128) != 0 ||
      getsockname(web, reinterpret_cast<sockaddr *>(&local), &size) != 0) {
    fprintf(stderr, "qvmaster: web port %d cannot be bound (%s); games fall back to this machine's UDP port %d\n",
            httpport, strerror(errno), udpport);
    if (web >= 0) close(web);
    web = -1;
    httpport = 0;
  } else {
    httpport = ntohs(local.sin_port);
  }
  for (webclient &w : webclients) w.handle = -1;
  resetmaster(int64_t(forgetseconds) * 1000);
  printf("qvmaster udp %d http %d\n", udpport, httpport);
  fflush(stdout);

  while (!stopping) {
    pollfd fds[2 + maxwebclients];
    int n = 0;
    fds[n++] = {socketslots[0].handle, POLLIN, 0};
    if (web >= 0) fds[n++] = {web, POLLIN, 0};
    for (webclient &w : webclients)
      if (w.handle >= 0) fds[n++] = {w.handle, POLLIN, 0};
    poll(fds, nfds_t(n), 100);
    const int64_t now = nowms();
    for (int i = 0; i < datagramsperpass && receivepacket() > 0; i++)
      masterdatagram(senderaddress, senderport, now, receiveraddress);
    forgetsilenthosts(now);
    // The requests already held are read before newcomers may take their places.
    for (webclient &w : webclients) {
      if (w.handle < 0) continue;
      readweb(w, fixedaddress, udpport);
      if (w.handle >= 0 && now - w.startms > webtimeoutms) closeweb(w);
    }
    if (web >= 0) acceptweb(web, now, fixedaddress, udpport);
  }
  for (webclient &w : webclients)
    if (w.handle >= 0) closeweb(w);
  if (web >= 0) close(web);
  closegamesocket(0);
  return 0;
}
