// The master server: the web lookup against a local HTTP double and the list reply.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "frame/config.h"
#include "net/bitstream.h"
#include "net/masterserver.h"
#include "net/screens.h"
#include "net/sockets.h"

using namespace qv;

namespace {

constexpr uint32_t loopbackaddress = 0x7f000001u;

int localport(int handle) {
  sockaddr_in local = {};
  socklen_t size = sizeof local;
  getsockname(handle, reinterpret_cast<sockaddr *>(&local), &size);
  return ntohs(local.sin_port);
}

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
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(5500));
  usefallbackmaster();
  EXPECT_EQ(masteraddress.address, 0x0a090807u);
  EXPECT_EQ(masteraddress.port, 27590);

  // A peer that accepts (the kernel completes the connection) and never answers.
  int silent = tcplistener();
  masterwebport = localport(silent);
  start = std::chrono::steady_clock::now();
  EXPECT_EQ(querymasterserver(), 0);
  EXPECT_EQ(masteraddress.address, 0u);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(5500));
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
  void SetUp() override {
    masteraddress = {0x0a000001u, 27591};
    senderaddress = masteraddress.address;
    senderport = masteraddress.port;
    numaddressrows = 0;
    addresslist[numaddressrows++] = {0xc0a801ffu, 27584};  // a LAN row
    numlanrows = numaddressrows;
    addresslist[numaddressrows++] = {0x01020304u, 27584};  // a typed address
    masterlistarrived = 0;
  }
  void TearDown() override {
    masteraddress = {0, 0};
    numaddressrows = numlanrows = 0;
    masterlistarrived = 0;
  }
  // A list reply body (after the type byte) of count rows, `present` of them present.
  void reply(int count, int present) {
    clearsendbuffer();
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
  ASSERT_EQ(numaddressrows, 3);  // the typed address went, the LAN row stayed
  EXPECT_EQ(addresslist[0].address, 0xc0a801ffu);
  EXPECT_EQ(addresslist[1].address, 0x0a000005u);
  EXPECT_EQ(addresslist[1].port, 27590);
  EXPECT_EQ(addresslist[2].port, 27591);

  // Count 8192 empties the master's part and adds nothing, whatever follows.
  reply(8192, 3);
  ASSERT_EQ(readserverlist(), 1);
  EXPECT_EQ(numaddressrows, 1);
  EXPECT_EQ(numofmasterrows, 0);

  // More rows than the list holds: it fills up and no further.
  reply(8000, 8000);
  ASSERT_EQ(readserverlist(), 1);
  EXPECT_EQ(numaddressrows, maxaddressrows);

  // A count larger than the rows present takes the rows present.
  reply(5, 2);
  ASSERT_EQ(readserverlist(), 1);
  EXPECT_EQ(numaddressrows, 3);

  // Another sender, or the master's address from another port, changes nothing.
  masterlistarrived = 0;
  senderport = 27590;
  reply(2, 2);
  EXPECT_EQ(readserverlist(), 0);
  senderport = masteraddress.port;
  senderaddress = 0x0a000002u;
  EXPECT_EQ(readserverlist(), 0);
  EXPECT_EQ(masterlistarrived, 0);
  EXPECT_EQ(numaddressrows, 3);
}

}  // namespace
