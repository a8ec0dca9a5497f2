// The master server: the web lookup against a local HTTP double and the list reply.
#include <arpa/inet.h>
#include <dirent.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "frame/config.h"
#include "frame/files.h"
#include "frame/platform.h"
#include "net/bitstream.h"
#include "frame/state.h"
#include "net/net.h"
#include "net/hostlocal.h"
#include "net/browser.h"
#include "net/chatlines.h"
#include "net/masterserver.h"
#include "net/screens.h"
#include "net/sockets.h"
#include "tests/net/masterudp.h"
#include "tests/net/nettest.h"
#include "tests/net/rawudp.h"
#include "tests/support/testsupport.h"

using namespace qv;
using namespace nettest;

namespace {

constexpr uint32_t loopbackaddress = 0x7f000001u;
// A failed lookup gives up at its 5-second deadline. The tests bound it at three times
// that: a machine busy with other work delays the wake-ups around the waits, and what the
// bound must catch is a wait that never ends (a signal restarting it in full, a resolver
// that is waited for).
constexpr std::chrono::milliseconds lookupbound(15000);

int tcplistener() {
  int s = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in local = {};
  local.sin_family = AF_INET;
  local.sin_addr.s_addr = htonl(loopbackaddress);
  bind(s, reinterpret_cast<sockaddr *>(&local), sizeof local);
  listen(s, 4);
  return s;
}

struct lookupsettings {
  char host[masterhostsize];
  int webport;
  char fallback[masterfallbacksize];
};

class masterlookup : public ::testing::Test {
 protected:
  void SetUp() override {
    memcpy(saved.host, masterhost, sizeof saved.host);
    memcpy(saved.fallback, masterfallback, sizeof saved.fallback);
    saved.webport = masterwebport;
    snprintf(masterhost, sizeof masterhost, "%s", "127.0.0.1");
    snprintf(masterfallback, sizeof masterfallback, "%s", "10.9.8.7");
  }
  void TearDown() override {
    memcpy(masterhost, saved.host, sizeof saved.host);
    memcpy(masterfallback, saved.fallback, sizeof saved.fallback);
    masterwebport = saved.webport;
    masteraddress = {0, 0};
  }
  // A web double in a child process: accepts one connection, writes the request it read
  // to the pipe and answers with the reply.
  std::string lookupwith(const std::string &reply, int *result) {
    int listener = tcplistener();
    masterwebport = localport(listener);
    int pipes[2];
    EXPECT_EQ(pipe(pipes), 0);
    pid_t child = fork();
    if (child == 0) {
      close(pipes[0]);
      int c = accept(listener, nullptr, nullptr);
      char request[1024];
      ssize_t n = recv(c, request, sizeof request, 0);
      if (n > 0 && write(pipes[1], request, size_t(n)) < 0) _exit(1);
      if (send(c, reply.data(), reply.size(), MSG_NOSIGNAL) < 0) _exit(1);
      close(c);
      _exit(0);
    }
    close(pipes[1]);
    close(listener);
    *result = querymasterserver();
    char request[1024];
    ssize_t n = read(pipes[0], request, sizeof request);
    close(pipes[0]);
    waitpid(child, nullptr, 0);
    return std::string(request, n > 0 ? size_t(n) : 0);
  }
  lookupsettings saved;
};

const char *const httphead = "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nConnection: close\r\n\r\n";

TEST_F(masterlookup, ThePageNamesTheMasterOrTheFallbackWithPort27591) {
  struct pagecase {
    const char *body;
    uint32_t address;
    int port;
  } cases[] = {
      {"\t1\t10.0.0.5\t27590\tA\tB\t\t\t\t\t\t\t\n", 0x0a000005u, 27591},
      {"\t1\t10.0.0.5\t27590\t", 0x0a000005u, 27591},
      {"\t1\tnot.an.address\t27590\t", 0x0a090807u, 27591},
      {"\t1\t10.0.0.256\t27590\t", 0x0a090807u, 27591},
      {"\t1\t10.0.0.5\tport\t", 0x0a090807u, 27591},
      {"\t1\t10.0.0.5\t65535\t", 0x0a090807u, 27591},
      {"\tone\t10.0.0.5\t27590\t", 0x0a090807u, 27591},
      {"no tab at all", 0x0a090807u, 27591},
  };
  for (const pagecase &c : cases) {
    int result = -1;
    std::string request = lookupwith(std::string(httphead) + c.body, &result);
    EXPECT_EQ(result, 1) << c.body;
    EXPECT_EQ(masteraddress.address, c.address) << c.body;
    EXPECT_EQ(masteraddress.port, c.port) << c.body;
    std::string expected = "GET /bexalune/serverinfo.php HTTP/1.1\r\nHost:127.0.0.1:" + std::to_string(masterwebport) +
                           "\r\n\r\n" + std::string(1, '\0');
    EXPECT_EQ(request, expected);
  }
}

TEST_F(masterlookup, ParsingReadsNoFurtherThanTheReply) {
  // A long address field and a reply cut inside the fields fall back.
  std::string longaddress = "\t1\t" + std::string(40, '1') + "\t27590\t";
  EXPECT_EQ(parsemasterreply(longaddress.data(), int(longaddress.size())), 1);
  EXPECT_EQ(masteraddress.address, 0x0a090807u);
  const char cut[] = "\t1\t10.0.0.5\t2759";
  EXPECT_EQ(parsemasterreply(cut, int(sizeof cut - 1)), 1);
  EXPECT_EQ(masteraddress.address, 0x0a090807u);
  EXPECT_EQ(masteraddress.port, 27591);
}

TEST_F(masterlookup, FailuresReturnWithinTheDeadlineAndLeaveTheFallbackTo27590) {
  // No listener: the port of a closed socket.
  int closed = tcplistener();
  masterwebport = localport(closed);
  close(closed);
  auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(querymasterserver(), 0);
  EXPECT_EQ(masteraddress.address, 0u);
  EXPECT_LT(std::chrono::steady_clock::now() - start, lookupbound);
  usefallbackmaster();
  EXPECT_EQ(masteraddress.address, 0x0a090807u);
  EXPECT_EQ(masteraddress.port, 27590);

  // A peer that accepts (the kernel completes the connection) and never answers.
  int silent = tcplistener();
  masterwebport = localport(silent);
  start = std::chrono::steady_clock::now();
  EXPECT_EQ(querymasterserver(), 0);
  EXPECT_EQ(masteraddress.address, 0u);
  EXPECT_LT(std::chrono::steady_clock::now() - start, lookupbound);
  close(silent);

  // A fallback setting that is not an address gives this machine.
  snprintf(masterfallback, sizeof masterfallback, "%s", "nowhere");
  usefallbackmaster();
  EXPECT_EQ(masteraddress.address, loopbackaddress);
  EXPECT_EQ(masteraddress.port, 27590);
}

// ---- The list reply ----

class masterlist : public ::testing::Test {
 protected:
  static constexpr uint64_t asked = 0x0123456789abcdefull;  // the nonce the list request carried
  void SetUp() override {
    masterlistrequest = {1, asked};
    masteraddress = {0x0a000001u, 27591};
    senderaddress = masteraddress.address;
    senderport = masteraddress.port;
    numaddressrows = 0;
    addresslist[numaddressrows++] = {0xc0a801ffu, 27584};  // a LAN row
    numlanrows = numaddressrows;
    addresslist[numaddressrows++] = {0x01020304u, 27584};  // a typed address
    numtypedrows = 1;
    masterlistarrived = 0;
  }
  void TearDown() override {
    masteraddress = {0, 0};
    numaddressrows = numlanrows = numtypedrows = 0;
    masterlistarrived = 0;
    masterlistrequest = {0, 0};
    masterlistfrom = {0, 0};
  }
  // A list reply body (after the type byte) of count rows, `present` of them present,
  // answering the request (open again) with its nonce unless another is given; the next
  // list is to go on from 10.0.0.9:27600.
  void reply(int count, int present, uint64_t nonce = asked) {
    masterlistrequest = {1, asked};
    clearsendbuffer();
    writebytes(&nonce, 8, 1);
    const uint32_t next = 0x0a000009u;
    writebytes(&next, 4, 1);
    writebits(27600, 16);
    writebytes(&count, 4, 1);
    for (int i = 0; i < present; i++) {
      unsigned char row[6] = {5, 0, 0, 10, uint8_t((27590 + i) & 255), uint8_t((27590 + i) >> 8)};
      writebytes(row, 1, 6);
    }
    setreceivebuffer(sendbuffer.bytes, sendbuffer.length);
  }
};

TEST_F(masterlist, RowsComeOnlyFromTheMasterAndWithinTheCaps) {
  reply(2, 2);
  ASSERT_EQ(readserverlist(), 1);
  EXPECT_EQ(masterlistarrived, 1);
  ASSERT_EQ(numaddressrows, 4);  // the LAN row and the typed address stayed
  EXPECT_EQ(addresslist[0].address, 0xc0a801ffu);
  EXPECT_EQ(addresslist[1].address, 0x01020304u);
  EXPECT_EQ(addresslist[2].address, 0x0a000005u);
  EXPECT_EQ(addresslist[2].port, 27590);
  EXPECT_EQ(addresslist[3].port, 27591);
  EXPECT_EQ(numofmasterrows, 2);
  EXPECT_EQ(masterlists(0x0a000005u, 27591), 1);
  EXPECT_EQ(masterlists(0x01020304u, 27584), 0);

  // Count 8192 empties the master's part and adds nothing, whatever follows.
  reply(8192, 3);
  ASSERT_EQ(readserverlist(), 1);
  EXPECT_EQ(numaddressrows, 2);
  EXPECT_EQ(numofmasterrows, 0);

  // More rows than the list holds: it fills up and no further.
  reply(8000, 8000);
  ASSERT_EQ(readserverlist(), 1);
  EXPECT_EQ(numaddressrows, maxaddressrows);

  // A count larger than the rows present takes the rows present.
  reply(5, 2);
  ASSERT_EQ(readserverlist(), 1);
  EXPECT_EQ(numaddressrows, 4);

  EXPECT_EQ(masterlistfrom.address, 0x0a000009u) << "where the next list goes on";
  EXPECT_EQ(masterlistfrom.port, 27600);
  EXPECT_EQ(masterlistrequest.open, 0) << "the request is answered";

  // Another sender, the master's address from another port, another nonce than the
  // request's, or a request already answered: nothing changes.
  masterlistarrived = 0;
  masterlistfrom = {0, 0};
  senderport = 27590;
  reply(2, 2);
  EXPECT_EQ(readserverlist(), 0);
  senderport = masteraddress.port;
  senderaddress = 0x0a000002u;
  EXPECT_EQ(readserverlist(), 0);
  senderaddress = masteraddress.address;
  reply(2, 2, asked ^ 1);
  EXPECT_EQ(readserverlist(), 0);
  reply(2, 2);
  masterlistrequest.open = 0;
  EXPECT_EQ(readserverlist(), 0);
  EXPECT_EQ(masterlistarrived, 0);
  EXPECT_EQ(numaddressrows, 4);
  EXPECT_EQ(masterlistfrom.address, 0u);
}

// The master's "later" (its list share for this address is used up for a while): taken
// only from the master and with the nonce of the list request waiting for it, which it
// answers; its wait held to at most listlatermostms, a cut one refused.
TEST_F(masterlist, ALaterIsTakenOnlyFromTheMasterAnsweringTheWaitingRequestWithItsWaitHeld) {
  const struct {
    const char *what;
    uint32_t from;
    int fromport;
    uint64_t nonce;
    int open;   // the list request waits for its answer
    int bytes;  // of the body after the nonce
    uint32_t wait;
    int taken;
  } cases[] = {
      {"the master's", 0x0a000001u, 27591, asked, 1, 2, 2500, 2500},
      {"a longer wait", 0x0a000001u, 27591, asked, 1, 2, 60000, listlatermostms},
      {"none", 0x0a000001u, 27591, asked, 1, 2, 0, 0},
      {"a stranger's", 0x0a000002u, 27591, asked, 1, 2, 2500, -1},
      {"from another port of the master's address", 0x0a000001u, 27590, asked, 1, 2, 2500, -1},
      {"another nonce", 0x0a000001u, 27591, asked ^ 0x100, 1, 2, 2500, -1},
      {"no request waiting", 0x0a000001u, 27591, asked, 0, 2, 2500, -1},
      {"cut short", 0x0a000001u, 27591, asked, 1, 1, 2500, -1},
  };
  for (const auto &c : cases) {
    masterlistrequest = {c.open, asked};
    clearsendbuffer();
    writebytes(&c.nonce, 8, 1);
    writebits(c.wait, 16);
    setreceivebuffer(sendbuffer.bytes, 8 + c.bytes);
    senderaddress = c.from;
    senderport = c.fromport;
    EXPECT_EQ(readlistlater(), c.taken) << c.what;
    EXPECT_EQ(masterlistrequest.open, c.taken >= 0 ? 0 : c.open) << c.what << ": answered only when taken";
  }
}

// ---- The name lookup, signals and the resolver child ----

volatile sig_atomic_t alarms = 0;
void countalarm(int) { alarms = alarms + 1; }

uint32_t hungresolver(const char *) {
  for (;;) pause();
}

// Runs the lookup in a child process (so that a lookup that never returns fails the test
// instead of hanging it) with SIGALRM every 20 ms interrupting its waits. The child's
// exit status: 0 when the lookup failed within the deadline and left no child process.
int lookupinterrupted() {
  pid_t child = fork();
  if (child == 0) {
    setpgid(0, 0);  // a group of its own: a failed run is ended with its resolver
    struct sigaction action = {};
    action.sa_handler = countalarm;  // no SA_RESTART: every wait sees EINTR
    sigaction(SIGALRM, &action, nullptr);
    itimerval every = {{0, 20000}, {0, 20000}};
    setitimer(ITIMER_REAL, &every, nullptr);
    auto start = std::chrono::steady_clock::now();
    int result = querymasterserver();
    auto took = std::chrono::steady_clock::now() - start;
    itimerval off = {};
    setitimer(ITIMER_REAL, &off, nullptr);
    errno = 0;
    pid_t left = waitpid(-1, nullptr, WNOHANG);
    int code = 0;
    if (result != 0) code |= 1;
    if (took > lookupbound) code |= 2;
    if (!(left == -1 && errno == ECHILD)) code |= 4;
    if (alarms < 10) code |= 8;
    _exit(code);
  }
  int status = -1;
  const auto start = std::chrono::steady_clock::now();
  while (std::chrono::steady_clock::now() - start < 4 * lookupbound) {
    pid_t done = waitpid(child, &status, WNOHANG);
    if (done == child) return WIFEXITED(status) ? WEXITSTATUS(status) : 100;
    usleep(10000);
  }
  kill(-child, SIGKILL);
  waitpid(child, nullptr, 0);
  return 200;  // still waiting, long after the deadline
}

TEST_F(masterlookup, ANameIsResolvedThroughTheChildProcess) {
  snprintf(masterhost, sizeof masterhost, "%s", "localhost");
  int result = -1;
  std::string request = lookupwith(std::string(httphead) + "\t1\t10.0.0.5\t27590\t", &result);
  EXPECT_EQ(result, 1);
  EXPECT_EQ(masteraddress.address, 0x0a000005u);
  EXPECT_EQ(masteraddress.port, 27591);
  EXPECT_EQ(request, "GET /bexalune/serverinfo.php HTTP/1.1\r\nHost:localhost:" + std::to_string(masterwebport) +
                         "\r\n\r\n" + std::string(1, '\0'));
  errno = 0;
  EXPECT_EQ(waitpid(-1, nullptr, WNOHANG), -1) << "the resolver child was not reaped";
  EXPECT_EQ(errno, ECHILD);
}

TEST_F(masterlookup, SignalsKeepTheDeadlineAndAHungResolverIsEndedAndReaped) {
  // A resolver that never answers: 0 within the deadline, no child left behind.
  snprintf(masterhost, sizeof masterhost, "%s", "resolver.never.answers");
  masterresolver = hungresolver;
  EXPECT_EQ(lookupinterrupted(), 0) << "1 lookup succeeded, 2 past the deadline, 4 a child left, 8 no signals";
  masterresolver = resolvewithgetaddrinfo;

  // A web host that accepts and never answers, under the same signals.
  snprintf(masterhost, sizeof masterhost, "%s", "127.0.0.1");
  int silent = tcplistener();
  masterwebport = localport(silent);
  EXPECT_EQ(lookupinterrupted(), 0) << "1 lookup succeeded, 2 past the deadline, 4 a child left, 8 no signals";
  close(silent);
}

// ---- The login exchange ----

class masterlogin : public ::testing::Test {
 protected:
  qvtest::fakeclock clock;
  void SetUp() override {
    qvtest::fakeclock::setms(100000);
    closegamesocket(0);  // the packets stay in the send buffer to be read back
    memcpy(savedfolder, savefolder, sizeof savedfolder);
    snprintf(savefolder, sizeof savefolder, "%s", folder.path().c_str());
    forgetplayerkey();
    masteraddress = {0x7f000009u, 27591};
    snprintf(playername, sizeof playername, "%s", "Vesna");
  }
  void TearDown() override {
    memcpy(savefolder, savedfolder, sizeof savedfolder);
    writehook = savedwritehook;
    playerkeyrandom = securerandom;
    forgetplayerkey();
    masteraddress = {0, 0};
    masterchallengevalue = 0;
    joining = {};
    masterloginrequest = {0, 0};
  }
  // The login request joinstep just wrote: challenge, nonce, host address, port, name, key
  // (16 zero bytes: none).
  struct loginrequest {
    int type = -1;
    uint32_t challenge = 1;
    uint64_t nonce = 0;
    uint32_t address = 0;
    int port = 0;
    char name[32] = {};
    unsigned char key[playerkeysize] = {};
    int keyread = 0;  // a key other than none
    int atend = 0;
  };
  loginrequest sentrequest() {
    loginrequest r;
    nettest::loopback();
    receivebuffer.position = 4;
    readbits(&r.type, 8);
    readbytes(&r.challenge, 4, 1);
    readbytes(&r.nonce, 8, 1);
    readbytes(&r.address, 4, 1);
    readbits(&r.port, 16);
    readbytes(r.name, 1, 32);
    static const unsigned char none[playerkeysize] = {};
    r.keyread = readbytes(r.key, 1, playerkeysize) && memcmp(r.key, none, playerkeysize) != 0;
    r.atend = receivebuffer.position == receivebuffer.length;
    return r;
  }
  // A login reply from the master (or another sender) as the receive buffer, type read,
  // with the nonce of the login request waiting for it (or the one given): it repeats the
  // host this join's request named unless another is given; `withhost` 0 leaves the host
  // out (as an older master did).
  void replyfrom(uint32_t address, int port_, int identity, int token, uint32_t named = 0, int namedport = -1,
                 int withhost = 1, const uint64_t *nonce = nullptr) {
    if (namedport < 0) {
      named = joining.loginaddress;
      namedport = joining.loginport;
    }
    clearsendbuffer();
    writebytes(nonce ? nonce : &masterloginrequest.nonce, 8, 1);
    writebytes(&identity, 4, 1);
    writebytes(&token, 4, 1);
    if (withhost) {
      writebytes(&named, 4, 1);
      writebits(uint32_t(namedport), 16);
    }
    setreceivebuffer(sendbuffer.bytes, sendbuffer.length);
    senderaddress = address;
    senderport = port_;
  }
  std::string keypath() const { return folder.path() + "/identity.key"; }
  std::string readkeyfile() const { return readfile(keypath()); }
  static std::string readfile(const std::string &path) {
    FILE *f = fopen(path.c_str(), "rb");
    if (!f) return "";
    char bytes[64];
    size_t n = fread(bytes, 1, sizeof bytes, f);
    fclose(f);
    return std::string(bytes, n);
  }
  // The names in the settings folder, sorted.
  std::vector<std::string> foldernames() const {
    std::vector<std::string> names;
    if (DIR *d = opendir(folder.path().c_str())) {
      while (dirent *e = readdir(d))
        if (strcmp(e->d_name, ".") != 0 && strcmp(e->d_name, "..") != 0) names.push_back(e->d_name);
      closedir(d);
    }
    std::sort(names.begin(), names.end());
    return names;
  }
  void writefile(const std::string &path, const std::string &contents) {
    FILE *f = fopen(path.c_str(), "wb");
    ASSERT_TRUE(f);
    fwrite(contents.data(), 1, contents.size(), f);
    fclose(f);
  }
  qvtest::scratchfolder folder;
  char savedfolder[pathsize];
  filewritehook savedwritehook = writehook;
};

TEST_F(masterlogin, TheRequestNamesTheLoginHostAndCarriesTheKeptKey) {
  beginjoin(0x7f000002u, 27500, 0x7f000003u, 27501);
  EXPECT_EQ(hostaddress, 0x7f000002u);
  EXPECT_EQ(hostport, 27500);
  joinstep();
  loginrequest r = sentrequest();
  EXPECT_EQ(r.type, loginrequestpacket);
  EXPECT_EQ(r.address, 0x7f000003u);
  EXPECT_EQ(r.port, 27501);
  EXPECT_STREQ(r.name, "Vesna");
  ASSERT_TRUE(r.keyread);
  EXPECT_TRUE(r.atend);
  // The key was made and kept: 16 bytes, for this user only.
  std::string kept = readkeyfile();
  ASSERT_EQ(kept.size(), size_t(playerkeysize));
  EXPECT_EQ(memcmp(kept.data(), r.key, playerkeysize), 0);
  struct stat info = {};
  ASSERT_EQ(stat(keypath().c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);

  // The next run reads the same key back.
  forgetplayerkey();
  beginjoin(0x7f000002u, 27500);
  joinstep();
  loginrequest again = sentrequest();
  EXPECT_EQ(again.address, 0x7f000002u);
  EXPECT_EQ(memcmp(again.key, r.key, playerkeysize), 0);
}

// The key is the player's identity everywhere: a file of the wrong size is kept aside
// under the next free name (".bad", then ".bad2", ...: an older one stays) before a new
// key is made; a file that cannot be read is left as it is and the login goes without a
// key.
TEST_F(masterlogin, AKeyFileIsNeverThrownAway) {
  const std::string bad[] = {"", "short", std::string(17, 'x')};
  writefile(keypath() + ".bad", "an older bad file");
  std::vector<std::string> names = {"identity.key", "identity.key.bad"};
  for (size_t i = 0; i < 3; i++) {
    const std::string &contents = bad[i];
    writefile(keypath(), contents);
    forgetplayerkey();
    beginjoin(0x7f000002u, 27500);
    joinstep();
    loginrequest r = sentrequest();
    ASSERT_TRUE(r.keyread) << contents.size();
    std::string kept = readkeyfile();
    ASSERT_EQ(kept.size(), size_t(playerkeysize)) << contents.size();
    EXPECT_EQ(memcmp(kept.data(), r.key, playerkeysize), 0) << contents.size();
    const std::string aside = "identity.key.bad" + std::to_string(i + 2);
    EXPECT_EQ(readfile(folder.path() + "/" + aside), contents) << "the wrong-sized file is kept aside as " << aside;
    EXPECT_EQ(readfile(keypath() + ".bad"), "an older bad file") << "an earlier key kept aside was written over";
    names.push_back(aside);
    EXPECT_EQ(foldernames(), names);
  }
  for (const char *name : {"identity.key.bad2", "identity.key.bad3", "identity.key.bad4"})
    unlink((folder.path() + "/" + name).c_str());

  // Unreadable: a folder in its place, a symbolic link (never followed). Each stays as it
  // is and the request carries no key.
  const std::string realkey(playerkeysize, 'k');
  writefile(folder.path() + "/elsewhere", realkey);
  const struct {
    const char *what;
    int (*make)(const char *path, const char *target);
  } unreadable[] = {
      {"a folder", [](const char *path, const char *) { return mkdir(path, 0700); }},
      {"a symbolic link", [](const char *path, const char *target) { return symlink(target, path); }},
  };
  for (const auto &u : unreadable) {
    unlink(keypath().c_str());
    rmdir(keypath().c_str());
    ASSERT_EQ(u.make(keypath().c_str(), (folder.path() + "/elsewhere").c_str()), 0) << u.what;
    forgetplayerkey();
    beginjoin(0x7f000002u, 27500);
    clearsendbuffer();
    joinstep();
    loginrequest r = sentrequest();
    EXPECT_EQ(r.type, loginrequestpacket) << u.what;
    EXPECT_FALSE(r.keyread) << u.what << ": the keyless request";
    EXPECT_TRUE(r.atend) << u.what;
    struct stat info = {};
    ASSERT_EQ(lstat(keypath().c_str(), &info), 0) << u.what;
    EXPECT_TRUE(S_ISDIR(info.st_mode) || S_ISLNK(info.st_mode)) << u.what << " was replaced";
    EXPECT_EQ(foldernames(), (std::vector<std::string>{"elsewhere", "identity.key", "identity.key.bad"})) << u.what;
  }
  EXPECT_EQ(readfile(folder.path() + "/elsewhere"), realkey) << "the link's target was written";
}

// A key that cannot be saved is not committed (the half-written file is dropped); a
// random source that fails gives no key at all: nothing is saved and nothing sent.
TEST_F(masterlogin, AFailedWriteOrRandomSourceSavesNoKey) {
  writehook = [](const void *, size_t, size_t, FILE *) -> size_t { return 0; };
  beginjoin(0x7f000002u, 27500);
  joinstep();
  loginrequest r = sentrequest();
  EXPECT_TRUE(r.keyread) << "this run's key is still used";
  EXPECT_TRUE(foldernames().empty()) << "a failed write left " << (foldernames().empty() ? "" : foldernames()[0]);
  writehook = savedwritehook;

  forgetplayerkey();
  playerkeyrandom = [](void *, size_t) { return 0; };
  beginjoin(0x7f000002u, 27500);
  clearsendbuffer();
  joinstep();
  r = sentrequest();
  EXPECT_EQ(r.type, loginrequestpacket);
  EXPECT_FALSE(r.keyread) << "no key without random bytes";
  EXPECT_TRUE(r.atend);
  EXPECT_TRUE(foldernames().empty());
  // The wrong-sized file is still kept aside, and no key replaces it.
  writefile(keypath(), "short");
  forgetplayerkey();
  joining.lastasked -= 1000;
  clearsendbuffer();
  joinstep();
  r = sentrequest();
  EXPECT_FALSE(r.keyread);
  EXPECT_EQ(foldernames(), (std::vector<std::string>{"identity.key.bad"}));
}

// The master answers few login requests a minute: the screen's step every 200 ms asks at
// most once a second.
TEST_F(masterlogin, TheLoginIsAskedForAtMostOnceASecond) {
  beginjoin(0x7f000002u, 27500);
  int requests = 0;
  for (int step = 0; step < 25; step++) {  // 0 .. 4.8 s
    clearsendbuffer();
    joinstep();
    requests += sentbytes() > 0 && sentrequest().type == loginrequestpacket;
    qvtest::fakeclock::advancems(200);
  }
  EXPECT_EQ(requests, 5);
}

// A reply counts only when it repeats the host this join's request named: a late one for
// an earlier join gives the next join neither a pair nor "not listed".
TEST_F(masterlogin, AReplyForAnEarlierJoinIsIgnored) {
  const uint32_t a = 0x7f000002u, b = 0x7f000005u;
  beginjoin(a, 27500);
  joinstep();
  const uint64_t earlier = masterloginrequest.nonce;
  beginjoin(b, 27502);
  joinstep();
  EXPECT_EQ(sentrequest().address, b);
  EXPECT_NE(sentrequest().nonce, earlier) << "a new join's request carries a nonce of its own";
  replyfrom(0x7f000009u, 27591, 11, 22, b, 27502, 1, &earlier);  // the earlier request's answer
  EXPECT_EQ(readloginreply(), 0);
  replyfrom(0x7f000009u, 27591, 11, 22, a, 27500);
  EXPECT_EQ(readloginreply(), 0);
  replyfrom(0x7f000009u, 27591, 0, 0, a, 27500);
  EXPECT_EQ(readloginreply(), 0);
  replyfrom(0x7f000009u, 27591, 11, 22, b, 27500);  // B's address, A's port
  EXPECT_EQ(readloginreply(), 0);
  replyfrom(0x7f000009u, 27591, 11, 22, 0, 0, 0);  // no host (an older master)
  EXPECT_EQ(readloginreply(), 0);
  EXPECT_FALSE(joining.haslogin);
  EXPECT_FALSE(joining.notlisted);
  replyfrom(0x7f000009u, 27591, 33, 44, b, 27502);
  EXPECT_EQ(readloginreply(), 1);
  EXPECT_TRUE(joining.haslogin);
  EXPECT_EQ(joining.identity, 33);
  EXPECT_EQ(joining.jointoken, 44);
}

TEST_F(masterlogin, TheFirstReplyIsUsedOnceAndOnlyFromTheMaster) {
  beginjoin(0x7f000002u, 27500);
  joinstep();
  EXPECT_EQ(sentrequest().nonce, masterloginrequest.nonce);
  replyfrom(0x7f000009u, 27590, 11, 22);  // the master's address, another port
  EXPECT_EQ(readloginreply(), 0);
  replyfrom(0x7f000008u, 27591, 11, 22);  // another address
  EXPECT_EQ(readloginreply(), 0);
  // The master's address and port with other nonces (a sender off the path guesses), and
  // "not listed" so: nothing.
  for (uint64_t guess : {uint64_t(0), masterloginrequest.nonce ^ 1, masterloginrequest.nonce ^ (uint64_t(1) << 63)}) {
    replyfrom(0x7f000009u, 27591, 11, 22, 0, -1, 1, &guess);
    EXPECT_EQ(readloginreply(), 0);
    replyfrom(0x7f000009u, 27591, 0, 0, 0, -1, 1, &guess);
    EXPECT_EQ(readloginreply(), 0);
  }
  EXPECT_FALSE(joining.haslogin);
  EXPECT_FALSE(joining.unlisted);
  replyfrom(0x7f000009u, 27591, 11, 22);
  EXPECT_EQ(readloginreply(), 1);
  ASSERT_TRUE(joining.haslogin);
  // An answer to an earlier request that comes late does not replace the pair.
  replyfrom(0x7f000009u, 27591, 33, 44);
  EXPECT_EQ(readloginreply(), 0);
  EXPECT_EQ(joining.identity, 11);
  EXPECT_EQ(joining.jointoken, 22);
  // The join goes to the host with the pair and the name packed once.
  joinstep();
  nettest::loopback();
  receivebuffer.position = 4;
  int type = 0, version = 0, identity = 0, token = 0;
  char name[32] = {};
  readbits(&type, 8);
  readbits(&version, 8);
  readbytes(&identity, 4, 1);
  readbytes(&token, 4, 1);
  readbytes(name, 1, 32);
  EXPECT_EQ(type, joinpacket);
  EXPECT_EQ(identity, 11);
  EXPECT_EQ(token, 22);
  EXPECT_STREQ(name, "Vesna");
  EXPECT_EQ(receivebuffer.position, receivebuffer.length);
}

// A host the master does not list may not have beaten yet: the login is asked for again
// every 4 seconds, and the answer to the request 20 seconds after the first "not listed"
// ends the asking. The master's silence is reported after 10 seconds without an answer.
TEST_F(masterlogin, NotListedIsAskedAgainForAWhileAndSilenceIsReportedWhileAsking) {
  beginjoin(0x7f000002u, 27500);
  EXPECT_FALSE(masterunanswered()) << "nothing asked yet";
  joinstep();
  for (int step = 0; step < 49; step++) {
    qvtest::fakeclock::advancems(200);
    joinstep();
  }
  EXPECT_FALSE(masterunanswered()) << "9.8 s without an answer";
  qvtest::fakeclock::advancems(200);
  joinstep();
  EXPECT_TRUE(masterunanswered()) << "10 s without an answer";
  EXPECT_EQ(sentrequest().type, loginrequestpacket) << "it keeps asking";

  // Every request answered "not listed" at once, the screen's step every 200 ms.
  replyfrom(0x7f000009u, 27591, 0, 0);
  EXPECT_EQ(readloginreply(), 1);
  const uint32_t first = getticks();
  EXPECT_TRUE(joining.unlisted);
  EXPECT_FALSE(joining.notlisted);
  EXPECT_FALSE(joining.haslogin);
  EXPECT_FALSE(masterunanswered());
  std::vector<uint32_t> asked;  // ms after the first answer
  for (int step = 0; step < 200; step++) {  // 40 s
    qvtest::fakeclock::advancems(200);
    clearsendbuffer();
    joinstep();
    if (sentbytes() == 0 || sentrequest().type != loginrequestpacket) continue;
    asked.push_back(getticks() - first);
    EXPECT_FALSE(masterunanswered());
    replyfrom(0x7f000009u, 27591, 0, 0);
    EXPECT_EQ(readloginreply(), 1);
  }
  EXPECT_EQ(asked, (std::vector<uint32_t>{4000, 8000, 12000, 16000, 20000}));
  EXPECT_TRUE(joining.notlisted);
  EXPECT_FALSE(masterunanswered());
  // A later pair does not revive a host the master does not list.
  replyfrom(0x7f000009u, 27591, 11, 22);
  EXPECT_EQ(readloginreply(), 0);
  EXPECT_FALSE(joining.haslogin);

  // Listed meanwhile: the pair of a request asked again is taken and the join goes on.
  beginjoin(0x7f000002u, 27500);
  joinstep();
  replyfrom(0x7f000009u, 27591, 0, 0);
  EXPECT_EQ(readloginreply(), 1);
  qvtest::fakeclock::advancems(4000);
  clearsendbuffer();
  joinstep();
  EXPECT_EQ(sentrequest().type, loginrequestpacket);
  replyfrom(0x7f000009u, 27591, 11, 22);
  EXPECT_EQ(readloginreply(), 1);
  EXPECT_TRUE(joining.haslogin);
  EXPECT_FALSE(joining.unlisted);
  EXPECT_FALSE(joining.notlisted);
  clearsendbuffer();
  joinstep();
  EXPECT_EQ(sentrequest().type, joinpacket);
}

// ---- The master's challenge, as the game speaks it ----

// Every request to the master carries the challenge the master last gave this process
// (0 before one came). The master's challenge reply makes the screen or the host that is
// still waiting send its request again at once, once, with the new challenge; a
// challenge from anyone else, a repeated one, or one that comes when nothing waits sends
// nothing. Each request goes through the receive path of its screen or of the host.
class masterchallenges : public ::testing::Test {
 protected:
  qvtest::fakeclock clock;
  void SetUp() override {
    qvtest::fakeclock::setms(500000);
    memcpy(savedfolder, savefolder, sizeof savedfolder);
    snprintf(savefolder, sizeof savefolder, "%s", folder.path().c_str());
    forgetplayerkey();
    master = udpsocketat(loopbackaddress);
    stranger = udpsocketat(0x7f000002u);
    masteraddress = {loopbackaddress, localport(master)};
    masterchallengevalue = 0;
    joining = {};
    port = 0;
    currentsocketslot = 0;
  }
  void TearDown() override {
    closegamesocket(0);
    close(master);
    close(stranger);
    memcpy(savefolder, savedfolder, sizeof savedfolder);
    forgetplayerkey();
    masteraddress = {0, 0};
    masterchallengevalue = 0;
    joining = {};
    isserver = 0;
    openport = 0;
    announceserver = 0;
    resethost();
    masterlistrequest = masterloginrequest = masterheartbeat = {0, 0};
  }
  // A challenge reply to this process's socket from the socket, with the nonce.
  void challengefrom(int s, uint32_t value, uint64_t nonce) {
    packetbegin(masterchallengepacket);
    writebytes(&nonce, 8, 1);
    writebytes(&value, 4, 1);
    sendfrom(s, loopbackaddress, socketport(0));
  }
  // The requests the master got since the last look: type and challenge of each; the
  // nonce of the last in *nonce.
  std::vector<std::pair<int, uint32_t>> requests(uint64_t *nonce = nullptr) {
    std::vector<std::pair<int, uint32_t>> got;
    for (std::vector<unsigned char> d = receivefrom(master, 100); !d.empty(); d = receivefrom(master, 20)) {
      uint32_t challenge = 0xffffffffu;
      if (d.size() >= 9) memcpy(&challenge, &d[5], 4);
      if (nonce) *nonce = nettest::nonceof(d);
      got.push_back({d[4], challenge});
    }
    return got;
  }
  qvtest::scratchfolder folder;
  char savedfolder[pathsize];
  int master = -1, stranger = -1;
};

TEST_F(masterchallenges, EachRequestCarriesTheChallengeAndAChallengeSendsItAgainOnce) {
  const uint32_t host = 0x7f000007u;
  const struct kind {
    const char *what;
    int type;
    void (*start)();     // opens the socket and sends the first request
    void (*again)();     // the next request, when its pacing allows
    void (*receive)();   // the receive path of the screen or the host
    void (*answered)();  // the request is no longer wanted
  } kinds[] = {
      {"the browser's list request", serverlistpacket,
       [] {
         openclientsocket(0);
         resetbrowser();
         numaddressrows = numlanrows = 0;
         browsertick();
       },
       [] {
         qvtest::fakeclock::advancems(1000);
         browsertick();
       },
       browserreceive, nettest::browsertakesemptylist},
      {"the join's login request", loginrequestpacket,
       [] {
         openclientsocket(0);
         beginjoin(host, 27500);
         joinstep();
       },
       [] {
         qvtest::fakeclock::advancems(1000);
         joinstep();
       },
       [] { connectreceive(); }, [] { joining.haslogin = 1; }},
      {"the host's heartbeat", heartbeatpacket,
       [] {
         isserver = 1;
         openport = 1;
         announceserver = 1;
         resethost();
         openserversocket(0);
         tickcount = 0;
         serverbandwidthtick();
       },
       [] {
         qvtest::fakeclock::advancems(heartbeatms);
         serverbandwidthtick();
       },
       serverreceive, [] { announceserver = 0; }},
  };
  for (const kind &k : kinds) {
    SCOPED_TRACE(k.what);
    masterchallengevalue = 0;
    using requestlist = std::vector<std::pair<int, uint32_t>>;
    k.start();
    uint64_t nonce = 0, again = 0;
    EXPECT_EQ(requests(&nonce), (requestlist{{k.type, 0u}})) << "no challenge yet";
    challengefrom(stranger, 111, nonce);
    k.receive();
    EXPECT_EQ(requests(), requestlist{}) << "a stranger's challenge";
    challengefrom(master, 111, nonce ^ 0x8000);
    challengefrom(master, 112, 0);
    k.receive();
    EXPECT_EQ(requests(), requestlist{}) << "a challenge from the master's address without the request's nonce";
    EXPECT_EQ(masterchallengevalue, 0u);
    challengefrom(master, 222, nonce);
    k.receive();
    EXPECT_EQ(requests(&again), (requestlist{{k.type, 222u}})) << "at once with the master's challenge";
    EXPECT_EQ(again, nonce) << "the same request, with its nonce";
    challengefrom(master, 222, nonce);
    challengefrom(master, 333, nonce);
    k.receive();
    EXPECT_EQ(requests(), requestlist{}) << "once: nothing was asked since";
    k.again();
    EXPECT_EQ(requests(&again), (requestlist{{k.type, 333u}})) << "the next request carries the last challenge";
    // A list or login request still waiting keeps its nonce; every heartbeat has a new one.
    if (k.type == heartbeatpacket) {
      EXPECT_NE(again, nonce);
    } else {
      EXPECT_EQ(again, nonce);
    }
    k.answered();
    challengefrom(master, 444, again);
    k.receive();
    EXPECT_EQ(requests(), requestlist{}) << "a challenge when the answer came";
    closegamesocket(0);
  }
}

// The heartbeat goes on the program's clock: every 17 seconds whatever the tick rate, so
// a host ticking slowly on a loaded machine beats well within the master's forget time.
// Each carries the host's announcement key.
TEST_F(masterchallenges, TheHeartbeatGoesEvery17SecondsWhateverTheTickRate) {
  isserver = 1;
  openport = 1;
  announceserver = 1;
  ASSERT_EQ(openserversocket(0), 1);
  const struct rate {
    const char *what;
    int tickms;
  } rates[] = {{"60 ticks a second", 16}, {"10 ticks a second", 100}, {"2 ticks a second", 500}};
  const unsigned char *key = hostannouncementkey();
  ASSERT_NE(key, nullptr);
  for (const rate &r : rates) {
    SCOPED_TRACE(r.what);
    resethost();
    masterchallengevalue = 0;
    tickcount = 1;
    const uint32_t begun = getticks();
    std::vector<uint32_t> beats;  // ms after the first tick
    while (getticks() - begun < 60000) {
      serverbandwidthtick();
      for (std::vector<unsigned char> d = receivefrom(master, 0); !d.empty(); d = receivefrom(master, 0)) {
        ASSERT_EQ(d.size(), size_t(5 + 4 + masternoncesize + announcekeysize));
        EXPECT_EQ(d[4], heartbeatpacket);
        EXPECT_EQ(memcmp(&d[nettest::requestbodyat], key, announcekeysize), 0) << "the host's key";
        beats.push_back(getticks() - begun);
      }
      qvtest::fakeclock::advancems(uint32_t(r.tickms));
      tickcount++;
    }
    // At 0, 17, 34 and 51 seconds (to the next tick).
    ASSERT_EQ(beats.size(), 4u);
    for (size_t b = 0; b < beats.size(); b++) {
      EXPECT_GE(beats[b], b * heartbeatms);
      EXPECT_LT(beats[b], b * heartbeatms + uint32_t(r.tickms) * (b + 1));
    }
  }
}

// The master's "not listed" answers the heartbeat it refuses: it repeats that heartbeat's
// nonce, and the host takes it only from the master's address and port while that
// heartbeat waits for its answer. A captured answer sent again (at once, after the next
// heartbeat, once the line has gone) changes nothing: not the host's log, not the line its
// screen shows, not when it last heard so; nor does one from a stranger, one with another
// nonce, or one of the form before the nonce (the reason, the count and the tag under the
// host's key). The real answer to the next heartbeat is taken.
TEST_F(masterchallenges, ANotListedIsTakenOnlyAsTheAnswerToTheWaitingHeartbeat) {
  isserver = 1;
  openport = 1;
  announceserver = 1;
  resethost();
  ASSERT_EQ(openserversocket(0), 1);
  masterlisting = {0, 0, 0, -1};
  clearchatlines();
  const unsigned char *key = hostannouncementkey();
  ASSERT_NE(key, nullptr);
  const char *fifth = "The master server does not list this game: 4 games are hosted from this address already";
  const char *full = "The master server does not list this game: its list is full";
  const auto notlisted = [](int from, uint64_t nonce, int reason) {
    packetbegin(hostnotlistedpacket);
    writebytes(&nonce, masternoncesize, 1);
    writebits(uint32_t(reason), 8);
    writebits(uint32_t(maxhostsperaddress), 8);
    sendfrom(from, loopbackaddress, socketport(0));
  };
  const auto older = [&](int from) {
    packetbegin(hostnotlistedpacket);
    const int body = sendbuffer.length;
    writebits(uint32_t(hostnotlistedaddress), 8);
    writebits(uint32_t(maxhostsperaddress), 8);
    const uint64_t tag = announcementtag(key, sendbuffer.bytes + body, 2);
    writebytes(&tag, 8, 1);
    sendfrom(from, loopbackaddress, socketport(0));
  };
  // A tick later the host reads what came: whether it took a "not listed".
  const auto taken = [] {
    qvtest::fakeclock::advancems(16);
    const uint32_t before = masterlisting.at;
    serverreceive();
    return masterlisting.at != before;
  };
  // The line the host's screen shows of it, as the chat ring holds it.
  const auto shown = [](const char *text) {
    for (const chatline &c : chatlines)
      if (c.timetolive > 0 && c.kind == 0 && strcmp(c.text, text) == 0) return true;
    return false;
  };
  ::testing::internal::CaptureStderr();
  tickcount = 0;
  serverbandwidthtick();
  uint64_t first = 0;
  ASSERT_EQ(requests(&first).size(), 1u);
  const struct refused {
    const char *what;
    int from;  // the socket it comes from
    uint64_t nonce;
    bool olderform;
  } refusals[] = {
      {"from a stranger", stranger, first, false},
      {"with another nonce", master, first ^ 1, false},
      {"of the form before the nonce", master, 0, true},
  };
  for (const refused &r : refusals) {
    SCOPED_TRACE(r.what);
    if (r.olderform) {
      older(r.from);
    } else {
      notlisted(r.from, r.nonce, hostnotlistedaddress);
    }
    EXPECT_FALSE(taken());
    EXPECT_EQ(hostnotlistedtext(), nullptr);
  }
  // The master's answer to the heartbeat that waits.
  notlisted(master, first, hostnotlistedaddress);
  ASSERT_TRUE(taken());
  EXPECT_STREQ(hostnotlistedtext(), fifth);
  EXPECT_TRUE(shown(fifth));
  const uint32_t heardat = masterlisting.at;
  // Captured and sent again: at once, and after the next heartbeat.
  notlisted(master, first, hostnotlistedaddress);
  EXPECT_FALSE(taken()) << "the same answer again";
  qvtest::fakeclock::advancems(heartbeatms);
  serverbandwidthtick();
  uint64_t second = 0;
  ASSERT_EQ(requests(&second).size(), 1u);
  ASSERT_NE(second, first);
  notlisted(master, first, hostnotlistedfull);
  EXPECT_FALSE(taken()) << "the last heartbeat's answer, after the next heartbeat";
  EXPECT_EQ(masterlisting.at, heardat);
  // The master lists the host (it answers nothing): the line goes, and the captured answer
  // does not bring it back.
  for (int t = 0; t < int(heartbeatms / 16) + 400; t++) {
    qvtest::fakeclock::advancems(16);
    agechatlines();
  }
  EXPECT_EQ(hostnotlistedtext(), nullptr);
  EXPECT_FALSE(shown(fifth));
  notlisted(master, first, hostnotlistedaddress);
  EXPECT_FALSE(taken()) << "a captured answer once the line has gone";
  EXPECT_EQ(hostnotlistedtext(), nullptr);
  EXPECT_FALSE(shown(fifth));
  // The master's answer to the heartbeat that waits still is taken.
  notlisted(master, second, hostnotlistedfull);
  EXPECT_TRUE(taken());
  EXPECT_STREQ(hostnotlistedtext(), full);
  EXPECT_TRUE(shown(full));
  const std::string log = ::testing::internal::GetCapturedStderr();
  size_t lines = 0;
  for (size_t at = log.find("does not list this game"); at != std::string::npos;
       at = log.find("does not list this game", at + 1))
    lines++;
  EXPECT_EQ(lines, 2u) << "the log: " << log;
  masterlisting = {0, 0, 0, -1};
  clearchatlines();
}

}  // namespace
