// The master server's own side: SipHash-2-4 and the identities derived under its secret,
// and the qvmaster program run as a child process over loopback (listing, the web page,
// logins, the secret file, the rate limits and caps).
#include <arpa/inet.h>
#include <dirent.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <limits>
#include <memory>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "frame/config.h"
#include "frame/files.h"
#include "net/bitstream.h"
#include "net/masterserver.h"
#include "net/screens.h"
#include "net/sockets.h"
#include "tests/net/masterudp.h"
#include "tests/net/rawudp.h"
#include "tests/net/slowweb.h"
#include "tests/support/childprocess.h"
#include "tests/support/qvmasterchild.h"
#include "tests/support/testsupport.h"

using namespace qv;
using namespace nettest;

namespace {

// ---- SipHash-2-4 and the identities ----

TEST(siphash, GivesThePublishedVectors) {
  // Key 00 .. 0f; messages 00 .. (n - 1).
  unsigned char message[64];
  for (int i = 0; i < 64; i++) message[i] = uint8_t(i);
  const uint64_t k0 = 0x0706050403020100ull, k1 = 0x0f0e0d0c0b0a0908ull;
  const std::pair<size_t, uint64_t> vectors[] = {
      {0, 0x726fdb47dd0e0e31ull},
      {1, 0x74f839c593dc67fdull},
      {8, 0x93f5f5799a932462ull},
      {15, 0xa129ca6149be45e5ull},
  };
  for (const auto &v : vectors) EXPECT_EQ(siphash24(k0, k1, message, v.first), v.second) << v.first << " bytes";
}

class masteridentity : public ::testing::Test {
 protected:
  void SetUp() override { memcpy(saved, mastersecret, sizeof saved); }
  void TearDown() override { memcpy(mastersecret, saved, sizeof saved); }
  unsigned char saved[mastersecretsize];
};

TEST_F(masteridentity, OneKeyOneIdentityPerSecret) {
  for (int i = 0; i < mastersecretsize; i++) mastersecret[i] = uint8_t(i);
  unsigned char key1[playerkeysize], key2[playerkeysize];
  for (int i = 0; i < playerkeysize; i++) {
    key1[i] = uint8_t(i);
    key2[i] = uint8_t(i);
  }
  key2[15] ^= 1;
  // The identity is the hash's low 31 bits, the 64-bit one the hash under the swapped halves.
  const uint64_t k0 = 0x0706050403020100ull, k1 = 0x0f0e0d0c0b0a0908ull;
  EXPECT_EQ(keyidentity(key1), int(siphash24(k0, k1, key1, 16) & 0x7fffffff));
  EXPECT_EQ(keyidentity64(key1), siphash24(k1, k0, key1, 16));
  EXPECT_EQ(keyidentity(key1), keyidentity(key1));
  EXPECT_NE(keyidentity(key1), keyidentity(key2));
  EXPECT_NE(keyidentity64(key1), keyidentity64(key2));
  const int before = keyidentity(key1);
  const uint64_t before64 = keyidentity64(key1);
  mastersecret[3] ^= 0x40;
  EXPECT_NE(keyidentity(key1), before);
  EXPECT_NE(keyidentity64(key1), before64);
}

// ---- qvmaster as a child process ----

int udpsocket(uint32_t address = thismachine) { return udpsocketat(address); }

// The ports of the listed hosts, all of them on 127.0.0.1.
std::vector<int> listedports(int s, int masterport) {
  std::vector<listedhost> hosts;
  listedhosts(s, masterport, &hosts);
  std::vector<int> ports;
  for (const listedhost &h : hosts) {
    EXPECT_EQ(h.address, thismachine);
    ports.push_back(h.port);
  }
  return ports;
}

bool contains(const std::vector<int> &v, int x) {
  for (int e : v)
    if (e == x) return true;
  return false;
}

// A login request with the challenge in the send buffer naming the host (its socket) with
// the key, or none (16 zero bytes, as the game sends it).
void writeloginrequest(uint32_t challenge, int host, const unsigned char *key) {
  static const unsigned char nokey[playerkeysize] = {};
  beginrequest(loginrequestpacket, challenge);
  uint32_t address = thismachine;
  char name[32] = "Tester";
  writebytes(&address, 4, 1);
  writebits(uint32_t(localport(host)), 16);
  writebytes(name, 1, 32);
  writebytes(key ? key : nokey, 1, playerkeysize);
}

// A login request from a raw socket naming the host with the key, or none.
void loginfrom(int s, int masterport, int host, const unsigned char *key) {
  writeloginrequest(challengefor(s, masterport), host, key);
  sendfrom(s, thismachine, masterport);
}

// The master's login reply: no answer, "not listed" (identity and token 0) or a pair, with
// the host it repeats.
struct loginpair {
  enum kinds { noanswer, notlisted, pair } kind = noanswer;
  int identity = 0, token = 0;
  uint32_t hostaddress = 0;
  int hostport = 0;
  bool answered() const { return kind != noanswer; }
  bool ispair() const { return kind == pair; }
};

std::ostream &operator<<(std::ostream &out, const loginpair &p) {
  if (p.kind == loginpair::noanswer) return out << "no answer";
  out << (p.kind == loginpair::notlisted ? "not listed" : "a pair") << " (identity " << p.identity << ", token "
      << p.token << ") for host " << (p.hostaddress >> 24) << "." << ((p.hostaddress >> 16) & 255) << "."
      << ((p.hostaddress >> 8) & 255) << "." << (p.hostaddress & 255) << ":" << p.hostport;
  return out;
}

loginpair loginreplyto(int s, int waitms = 2000) {
  std::vector<unsigned char> d = receivefrom(s, waitms);
  loginpair p;
  constexpr size_t at = answerbodyat;
  if (d.size() != at + 8 + 6 || d[4] != loginrequestpacket || answernonce(d) != testnonce) return p;
  memcpy(&p.identity, &d[at], 4);
  memcpy(&p.token, &d[at + 4], 4);
  memcpy(&p.hostaddress, &d[at + 8], 4);
  p.hostport = d[at + 12] | (d[at + 13] << 8);
  p.kind = p.identity == 0 && p.token == 0 ? loginpair::notlisted : loginpair::pair;
  return p;
}

// A pending login as the master announces it: the type, identity, 64-bit identity, token,
// name, the address it was asked from and the tag.
constexpr size_t announcementsize = 5 + 4 + 8 + 4 + 32 + 4 + 8;

struct announcement {
  bool arrived = false;
  bool signedwithkey = false;  // the tag is the one the test hosts' key gives
  int identity = 0, token = 0;
  uint64_t identity64 = 0;
  uint32_t from = 0;
};

announcement announcementto(int host, int waitms = 2000) {
  std::vector<unsigned char> d = receivefrom(host, waitms);
  announcement a;
  if (d.size() != announcementsize || d[4] != pendingloginpacket) return a;
  a.arrived = true;
  memcpy(&a.identity, &d[5], 4);
  memcpy(&a.identity64, &d[9], 8);
  memcpy(&a.token, &d[17], 4);
  memcpy(&a.from, &d[53], 4);
  uint64_t tag;
  memcpy(&tag, &d[57], 8);
  a.signedwithkey = tag == announcementtag(testhostkey, &d[5], 52);
  return a;
}

// A folder of the test's own for secret files.
struct secretfolder : qvtest::scratchfolder {
  std::string file(const char *name) const { return path() + "/" + name; }
};

bool exitedcleanly(int status) { return WIFEXITED(status) && WEXITSTATUS(status) == 0; }

// qvmaster with a forget time far longer than any case (a loaded machine does not drop a
// host mid-case); the forgetting case sets a short one.
class qvmasterprogram : public ::testing::Test {
 protected:
  virtual const char *forgetseconds() const { return "30"; }
  void SetUp() override {
    master = std::make_unique<qvtest::qvmasterchild>(qvtest::masterprogram(), forgetseconds());
    udpport = master->udpport();
    httpport = master->httpport();
    ASSERT_NE(udpport, 0);
  }
  void TearDown() override { EXPECT_TRUE(exitedcleanly(master->stop())); }
  std::unique_ptr<qvtest::qvmasterchild> master;
  int udpport = 0, httpport = 0;
};

class qvmasterforgetting : public qvmasterprogram {
 protected:
  const char *forgetseconds() const override { return "1"; }
};

TEST_F(qvmasterforgetting, ListsAHostOnlyWhileItSendsHeartbeats) {
  int host1 = udpsocket(), host2 = udpsocket(), browser = udpsocket();
  EXPECT_TRUE(listedports(browser, udpport).empty());
  heartbeatfrom(host1, udpport);
  heartbeatfrom(host2, udpport);
  std::vector<int> listed = listedports(browser, udpport);
  EXPECT_EQ(listed.size(), 2u);
  EXPECT_TRUE(contains(listed, localport(host1)));
  EXPECT_TRUE(contains(listed, localport(host2)));
  // Host 1 falls silent for four times the forget time (1 s); host 2 beats again just
  // before the list is asked for.
  usleep(4000000);
  heartbeatfrom(host2, udpport);
  listed = listedports(browser, udpport);
  EXPECT_EQ(listed.size(), 1u);
  EXPECT_TRUE(contains(listed, localport(host2)));
  EXPECT_FALSE(contains(listed, localport(host1)));
  close(host1);
  close(host2);
  close(browser);
}
TEST_F(qvmasterprogram, ServesItsAddressAndAnnouncesALoginOnlyToTheNamedHost) {
  // The game's lookup reads the master's page.
  char savedhost[masterhostsize];
  memcpy(savedhost, masterhost, sizeof savedhost);
  int savedwebport = masterwebport;
  snprintf(masterhost, sizeof masterhost, "%s", "127.0.0.1");
  masterwebport = httpport;
  EXPECT_EQ(querymasterserver(), 1);
  EXPECT_EQ(masteraddress.address, thismachine);
  EXPECT_EQ(masteraddress.port, udpport);
  memcpy(masterhost, savedhost, sizeof savedhost);
  masterwebport = savedwebport;

  int host1 = udpsocket(), host2 = udpsocket(), stranger = udpsocket();
  heartbeatfrom(host1, udpport);
  heartbeatfrom(host2, udpport);
  ASSERT_EQ(listedports(host1, udpport).size(), 2u);  // both are listed before the login

  // The client's routines ask the master naming host 1, then join it. The first request
  // draws the master's challenge, which the client takes and asks again with.
  ASSERT_EQ(openclientsocket(0), 1);
  masterchallengevalue = 0;
  snprintf(playername, sizeof playername, "%s", "Tester");
  beginjoin(thismachine, localport(host1));
  joinstep();
  pollfd p = {socketslots[0].handle, POLLIN, 0};
  ASSERT_EQ(poll(&p, 1, 2000), 1);
  ASSERT_GT(receivepacket(), 0);
  unsigned char type = 0;
  ASSERT_EQ(readbytes(&type, 1, 1), 1);
  ASSERT_EQ(type, masterchallengepacket);
  EXPECT_TRUE(receivefrom(host1, 300).empty()) << "a login was announced for a request that proved nothing";
  ASSERT_EQ(readmasterchallenge(), 1);
  EXPECT_NE(masterchallengevalue, 0u);
  int from = 0;
  std::vector<unsigned char> announced = receivefrom(host1, 2000, &from);
  ASSERT_EQ(announced.size(), announcementsize);
  EXPECT_EQ(announced[4], pendingloginpacket);
  EXPECT_EQ(from, udpport);  // from the master's port, as the host requires
  uint32_t askedfrom;
  memcpy(&askedfrom, &announced[53], 4);
  EXPECT_EQ(askedfrom, thismachine) << "the address the login was asked from";
  uint64_t tag;
  memcpy(&tag, &announced[57], 8);
  EXPECT_EQ(tag, announcementtag(testhostkey, &announced[5], 52)) << "signed with the key of the host's heartbeat";
  int identity, token;
  memcpy(&identity, &announced[5], 4);
  memcpy(&token, &announced[17], 4);
  EXPECT_STREQ(reinterpret_cast<const char *>(&announced[21]), "Tester");
  EXPECT_TRUE(receivefrom(host2, 300).empty());

  ASSERT_EQ(poll(&p, 1, 2000), 1);
  ASSERT_GT(receivepacket(), 0);
  ASSERT_EQ(readbytes(&type, 1, 1), 1);
  EXPECT_EQ(type, loginrequestpacket);
  ASSERT_EQ(readloginreply(), 1);
  EXPECT_EQ(joining.identity, identity);
  EXPECT_EQ(joining.jointoken, token);
  joinstep();
  std::vector<unsigned char> join = receivefrom(host1, 2000);
  ASSERT_GE(join.size(), 5u + 1 + 8);
  EXPECT_EQ(join[4], joinpacket);
  EXPECT_EQ(join[5], protocolversion);
  int joinidentity, jointoken;
  memcpy(&joinidentity, &join[6], 4);
  memcpy(&jointoken, &join[10], 4);
  EXPECT_EQ(joinidentity, identity);
  EXPECT_EQ(jointoken, token);

  // A second login gets a fresh pair.
  beginjoin(thismachine, localport(host1));
  joinstep();
  std::vector<unsigned char> second = receivefrom(host1, 2000);
  ASSERT_EQ(second.size(), announced.size());
  EXPECT_NE(memcmp(&second[5], &announced[5], 16), 0);

  // A login naming a host that is not listed reaches nobody.
  beginjoin(thismachine, localport(stranger));
  joinstep();
  EXPECT_TRUE(receivefrom(stranger, 300).empty());
  EXPECT_TRUE(receivefrom(host2, 10).empty());
  closegamesocket(0);
  masteraddress = {0, 0};
  masterchallengevalue = 0;
  joining = {};
  close(host1);
  close(host2);
  close(stranger);
}

// --address naming an address this machine does not have (one a router forwards to it):
// qvmaster says so, takes any address, answers each datagram from the address it came to,
// and its page names the address given.
TEST(qvmasteraddress, AnAddressNotOfThisMachineIsSaidAndAnsweredFromWhereEachCame) {
  testing::internal::CaptureStderr();  // (the child's lines too)
  int udpport = 0, httpport = 0;
  std::vector<listedhost> hosts;
  bool listed = false;
  {
    qvtest::qvmasterchild master(qvtest::masterprogram(), nullptr, nullptr, 0, "192.0.2.7");
    udpport = master.udpport();
    httpport = master.httpport();
    const int host = udpsocket(0x7f000015u), browser = udpsocket(0x7f000016u);
    if (udpport > 0) {
      heartbeatfrom(host, udpport);
      listed = listedhosts(browser, udpport, &hosts);
    }
    char savedhost[masterhostsize];
    memcpy(savedhost, masterhost, sizeof savedhost);
    const int savedwebport = masterwebport;
    snprintf(masterhost, sizeof masterhost, "%s", "127.0.0.1");
    masterwebport = httpport;
    const int read = udpport > 0 ? querymasterserver() : 0;
    EXPECT_EQ(read, 1) << "the page was not read";
    memcpy(masterhost, savedhost, sizeof savedhost);
    masterwebport = savedwebport;
    close(host);
    close(browser);
    EXPECT_TRUE(exitedcleanly(master.stop()));
  }
  const std::string log = testing::internal::GetCapturedStderr();
  ASSERT_GT(udpport, 0) << "qvmaster did not start";
  EXPECT_NE(log.find("192.0.2.7 is not an address of this machine"), std::string::npos) << log;
  EXPECT_NE(log.find("answered from the address each came to"), std::string::npos) << log;
  ASSERT_TRUE(listed) << "no list came (from 127.0.0.1, where it was asked)";
  ASSERT_EQ(hosts.size(), 1u);
  EXPECT_EQ(hosts[0].address, 0x7f000015u);
  EXPECT_EQ(masteraddress.address, 0xc0000207u) << "the page names the address given";
  EXPECT_EQ(masteraddress.port, udpport);
  masteraddress = {0, 0};
}

// The game's lookups of the master's page (at most `count`) that read it and name the
// master.
int lookupsthatreadthepage(int webport, int udpport, int count) {
  char savedhost[masterhostsize];
  memcpy(savedhost, masterhost, sizeof savedhost);
  const int savedwebport = masterwebport;
  snprintf(masterhost, sizeof masterhost, "%s", "127.0.0.1");
  masterwebport = webport;
  int read = 0;
  for (int i = 0; i < count; i++) {
    masteraddress = {0, 0};
    if (querymasterserver() == 1 && masteraddress.address == thismachine && masteraddress.port == udpport) read++;
  }
  memcpy(masterhost, savedhost, sizeof savedhost);
  masterwebport = savedwebport;
  masteraddress = {0, 0};
  return read;
}

// The lookups that read the page among slow web clients from `addresses` addresses,
// `each` requests each, kept up in a process of their own from 2.5 seconds before (every
// place taken, the first ones closed and opened again).
int lookupsamongslowclients(int webport, int udpport, int addresses, int each, int lookups) {
  fflush(nullptr);
  pid_t slow = fork();
  if (slow < 0) return -1;
  if (slow == 0) runslowwebclients(webport, addresses, each);
  usleep(2500000);
  const int read = lookupsthatreadthepage(webport, udpport, lookups);
  kill(slow, SIGKILL);
  waitpid(slow, nullptr, 0);
  return read;
}

// Slow web clients cannot shut the page for others: a request whose first line has not
// come within a short time is closed, one address holds at most four requests, and with
// 360 slow requests from 60 addresses kept up against it, the game's lookup still reads
// the page, every time.
TEST_F(qvmasterprogram, SlowWebClientsDoNotKeepTheLookupFromThePage) {
  // One address, six connections: four are held, the others closed at once.
  std::vector<int> mine;
  for (int i = 0; i < 6; i++) mine.push_back(webconnection(0x7f330001u, httpport));
  int closednow = 0;
  for (int s : mine) closednow += closedwithin(s, 300);
  EXPECT_EQ(closednow, 2) << "an address holds at most four requests";
  // A request that has not finished its line within the short time is closed.
  const int silent = webconnection(0x7f330002u, httpport);
  ASSERT_GE(silent, 0);
  EXPECT_FALSE(closedwithin(silent, 1000)) << "closed before its time";
  EXPECT_TRUE(closedwithin(silent, 3000)) << "still open 4 seconds on";
  close(silent);
  for (int s : mine) close(s);
  // A line sent in two pieces, well within the time, is answered.
  const int pieces = webconnection(0x7f330003u, httpport);
  ASSERT_GE(pieces, 0);
  send(pieces, "GET /bexalune/serverinfo.php", 28, MSG_NOSIGNAL);
  usleep(300000);
  const char rest[] = " HTTP/1.1\r\nHost:127.0.0.1\r\n\r\n";
  send(pieces, rest, sizeof rest - 1, MSG_NOSIGNAL);
  pollfd p = {pieces, POLLIN, 0};
  ASSERT_EQ(poll(&p, 1, 3000), 1);
  char reply[512] = {};
  EXPECT_GT(recv(pieces, reply, sizeof reply - 1, 0), 0);
  EXPECT_EQ(strncmp(reply, "HTTP/1.1 200", 12), 0) << reply;
  close(pieces);

  EXPECT_EQ(lookupsamongslowclients(httpport, udpport, 60, 6, 5), 5) << "lookups that read the page among the slow clients";
}

// 200 addresses each holding one request that never finishes its line, more than the
// master's places: a newcomer takes the place of the oldest request (every address holds
// as many as any other), so every lookup reads the page.
TEST_F(qvmasterprogram, ANewcomerTakesTheOldestPlaceWhenEveryAddressHoldsOne) {
  EXPECT_EQ(lookupsamongslowclients(httpport, udpport, 200, 1, 10), 10) << "lookups that read the page among the slow clients";
}

TEST(qvmastersecret, KeyedLoginsKeepTheirIdentityAcrossLoginsAndRestarts) {
  secretfolder folder;
  const std::string secret = folder.file("a.secret"), other = folder.file("b.secret");
  unsigned char key1[playerkeysize], key2[playerkeysize];
  for (int i = 0; i < playerkeysize; i++) {
    key1[i] = uint8_t(0xa0 + i);
    key2[i] = uint8_t(0x30 + i);
  }
  int host = udpsocket(), client = udpsocket(0x7f000002u);
  // Logs in with the key; the identities as the host and the client got them.
  auto login = [&](int masterport, const unsigned char *key, announcement *a, loginpair *p) {
    loginfrom(client, masterport, host, key);
    *a = announcementto(host);
    *p = loginreplyto(client);
    ASSERT_TRUE(a->arrived) << *p;
    EXPECT_TRUE(a->signedwithkey);
    EXPECT_EQ(a->from, 0x7f000002u);
    ASSERT_TRUE(p->ispair()) << *p;
    EXPECT_EQ(p->hostaddress, thismachine);
    EXPECT_EQ(p->hostport, localport(host));
    EXPECT_EQ(p->identity, a->identity);
    EXPECT_EQ(p->token, a->token);
    EXPECT_GT(p->identity, 0);
    EXPECT_NE(p->token, 0);
  };
  announcement first, again, otherkey, restarted, othersecret;
  loginpair pfirst, pagain, potherkey, prestarted, pothersecret;
  {
    qvtest::qvmasterchild master(qvtest::masterprogram(), nullptr, secret.c_str());
    ASSERT_NE(master.udpport(), 0);
    struct stat st;
    ASSERT_EQ(stat(secret.c_str(), &st), 0);  // made when missing
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(st.st_size, mastersecretsize);
    heartbeatfrom(host, master.udpport());
    ASSERT_EQ(listedports(host, master.udpport()).size(), 1u);
    login(master.udpport(), key1, &first, &pfirst);
    login(master.udpport(), key1, &again, &pagain);
    login(master.udpport(), key2, &otherkey, &potherkey);
    EXPECT_TRUE(exitedcleanly(master.stop()));
  }
  EXPECT_EQ(again.identity, first.identity);
  EXPECT_EQ(again.identity64, first.identity64);
  EXPECT_NE(again.token, first.token);  // the token is fresh every time
  EXPECT_NE(otherkey.identity, first.identity);
  EXPECT_NE(otherkey.identity64, first.identity64);

  // They are the identities the secret in the file gives.
  unsigned char saved[mastersecretsize];
  memcpy(saved, mastersecret, sizeof saved);
  ASSERT_EQ(loadmastersecret(secret.c_str()), 1);
  EXPECT_EQ(keyidentity(key1), first.identity);
  EXPECT_EQ(keyidentity64(key1), first.identity64);
  memcpy(mastersecret, saved, sizeof saved);

  // A master started anew with a secret file: key 1's login there.
  auto loginafterstart = [&](const std::string &file, announcement *a, loginpair *p) {
    qvtest::qvmasterchild master(qvtest::masterprogram(), nullptr, file.c_str());
    ASSERT_NE(master.udpport(), 0);
    heartbeatfrom(host, master.udpport());
    ASSERT_EQ(listedports(host, master.udpport()).size(), 1u);
    login(master.udpport(), key1, a, p);
  };
  loginafterstart(secret, &restarted, &prestarted);
  EXPECT_EQ(restarted.identity, first.identity);
  EXPECT_EQ(restarted.identity64, first.identity64);
  loginafterstart(other, &othersecret, &pothersecret);
  EXPECT_NE(othersecret.identity, first.identity);
  EXPECT_NE(othersecret.identity64, first.identity64);
  close(host);
  close(client);
}

TEST(qvmastersecret, AWrongSizedOrUnreadableSecretIsRefusedAndKept) {
  secretfolder folder;
  const std::string secret = folder.file("short.secret");
  FILE *f = fopen(secret.c_str(), "wb");
  ASSERT_TRUE(f);
  fputs("short", f);
  fclose(f);
  {
    qvtest::qvmasterchild master(qvtest::masterprogram(), nullptr, secret.c_str());
    EXPECT_EQ(master.udpport(), 0);
    int status = master.stop();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) != 0) << status;
  }
  struct stat st;
  ASSERT_EQ(stat(secret.c_str(), &st), 0);
  EXPECT_EQ(st.st_size, 5);  // left as it was, not replaced by a new secret
  // A folder where the file should be.
  {
    qvtest::qvmasterchild master(qvtest::masterprogram(), nullptr, "/tmp");
    EXPECT_EQ(master.udpport(), 0);
    int status = master.stop();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) != 0) << status;
  }
}

TEST_F(qvmasterprogram, AnUnlistedHostsLoginGetsTheNotListedReplyAndNoAnnouncement) {
  int listed = udpsocket(), stranger = udpsocket(), client = udpsocket(0x7f000002u);
  heartbeatfrom(listed, udpport);
  ASSERT_EQ(listedports(listed, udpport).size(), 1u);
  unsigned char key[playerkeysize] = {1, 2, 3};
  const unsigned char *keys[] = {key, nullptr};
  for (const unsigned char *k : keys) {
    loginfrom(client, udpport, stranger, k);
    loginpair p = loginreplyto(client);
    EXPECT_EQ(p.kind, loginpair::notlisted) << p;
    EXPECT_EQ(p.hostaddress, thismachine) << p;  // the named host, repeated
    EXPECT_EQ(p.hostport, localport(stranger)) << p;
    EXPECT_TRUE(receivefrom(stranger, 200).empty());
    EXPECT_TRUE(receivefrom(listed, 10).empty());
  }
  // A keyless login naming the listed host still gets a pair.
  loginfrom(client, udpport, listed, nullptr);
  announcement a = announcementto(listed);
  loginpair p = loginreplyto(client);
  EXPECT_TRUE(a.arrived);
  EXPECT_TRUE(p.ispair()) << p;
  EXPECT_EQ(p.hostport, localport(listed)) << p;
  EXPECT_GT(p.identity, 0);
  EXPECT_EQ(p.identity, a.identity);
  close(listed);
  close(stranger);
  close(client);
}

TEST_F(qvmasterprogram, RateLimitsAndCapsPerAddress) {
  // Four list replies to one address within 10 s, not a fifth; another address is answered.
  int browser = udpsocket(0x7f000002u), browser2 = udpsocket(0x7f000002u), elsewhere = udpsocket(0x7f000003u);
  std::vector<listedhost> hosts;
  for (int i = 0; i < listrepliesperwindow; i++) EXPECT_TRUE(listedhosts(i % 2 ? browser : browser2, udpport, &hosts)) << i;
  EXPECT_FALSE(listedhosts(browser, udpport, &hosts, 300));
  EXPECT_TRUE(listedhosts(elsewhere, udpport, &hosts));

  // Eight login requests of one address within 60 s, not a ninth.
  int host = udpsocket(), client = udpsocket(0x7f000004u);
  heartbeatfrom(host, udpport);
  ASSERT_TRUE(listedhosts(elsewhere, udpport, &hosts));
  ASSERT_EQ(hosts.size(), 1u);
  unsigned char key[playerkeysize] = {9};
  for (int i = 0; i < loginsperwindow; i++) {
    loginfrom(client, udpport, host, key);
    EXPECT_TRUE(announcementto(host).arrived) << i;
    loginpair p = loginreplyto(client);
    EXPECT_TRUE(p.ispair()) << i << ": " << p;
  }
  loginfrom(client, udpport, host, key);
  loginpair refused = loginreplyto(client, 300);
  EXPECT_FALSE(refused.answered()) << refused;
  EXPECT_FALSE(announcementto(host, 10).arrived);

  // maxhostsperaddress host ports of one address are listed, not one more.
  const uint32_t crowded = 0x7f000005u;
  std::vector<int> many;
  for (int i = 0; i < maxhostsperaddress + 1; i++) {
    many.push_back(udpsocket(crowded));
    heartbeatfrom(many.back(), udpport);
    usleep(2000);  // in order
  }
  ASSERT_TRUE(listedhosts(elsewhere, udpport, &hosts));
  int fromcrowded = 0;
  bool lastlisted = false;
  for (const listedhost &h : hosts) {
    if (h.address != crowded) continue;
    fromcrowded++;
    lastlisted = lastlisted || h.port == localport(many.back());
  }
  EXPECT_EQ(fromcrowded, maxhostsperaddress);
  EXPECT_FALSE(lastlisted);
  for (int s : many) close(s);
  close(browser);
  close(browser2);
  close(elsewhere);
  close(host);
  close(client);
}

// ---- A host that starts during a flood of the master's table ----

// The flooding hosts: `count` addresses from 127.80.0.1 on, one host each, every one beating
// every half second with the challenge the master gave it (a master started again with the
// same secret takes it); the beats are spread over the half second. Each whole round (every
// host has sent a beat with its challenge since the last round was reported) is reported
// with a byte on `rounds`. Runs until a byte (or the end) comes down `stop`.
[[noreturn]] void runbeatflood(int masterport, int count, int stop, int rounds) {
  signal(SIGPIPE, SIG_IGN);  // (a round reported as the test closes the pipe)
  struct beater {
    int handle;
    uint32_t challenge;
    double due;
    bool inround;  // beat with its challenge in this round
  };
  std::vector<beater> beaters;
  const double begun = qvtest::realseconds();
  for (int a = 0; a < count; a++)
    beaters.push_back({udpsocketat(0x7F500001u + uint32_t(a)), 0, begun + 0.5 * a / count, false});
  int roundleft = count;  // the hosts that have not beaten in this round
  unsigned char bytes[64];
  pollfd p = {stop, POLLIN, 0};
  for (int turn = 0; poll(&p, 1, 0) == 0 && qvtest::realseconds() - begun < 300; turn++) {
    const double now = qvtest::realseconds();
    for (beater &b : beaters) {
      // The challenge comes back at once; a beater that has none asks with its beat.
      for (ssize_t n; (n = recv(b.handle, bytes, sizeof bytes, MSG_DONTWAIT)) > 0;)
        if (n == challengereplysize && bytes[4] == masterchallengepacket) {
          memcpy(&b.challenge, &bytes[answerbodyat], 4);
          b.due = now;
        }
      if (b.due > now) continue;
      b.due += 0.5;
      if (b.due < now) b.due = now + 0.5;
      heartbeatwith(b.handle, b.challenge, masterport);
      if (b.challenge != 0 && !b.inround) {
        b.inround = true;
        roundleft--;
      }
    }
    if (roundleft == 0) {
      if (write(rounds, "r", 1) != 1) break;
      for (beater &b : beaters) b.inround = false;
      roundleft = count;
    }
    usleep(2000);
  }
  _exit(0);
}

// The datagrams the system dropped for want of room on the sockets bound to the port on
// every address (the master's); -1 when it does not say.
long droppedatport(int port_) {
  FILE *f = fopen("/proc/net/udp", "r");
  if (!f) return -1;
  char want[16];
  snprintf(want, sizeof want, "00000000:%04X", unsigned(port_));
  long drops = -1;
  char line[512];
  while (fgets(line, sizeof line, f)) {
    // sl, local address, remote address, state, queues, timer, retransmits, uid, timeout,
    // inode, references, pointer, drops.
    char *fields[14];
    int n = 0;
    char *rest = nullptr;
    for (char *t = strtok_r(line, " \n", &rest); t && n < 14; t = strtok_r(nullptr, " \n", &rest)) fields[n++] = t;
    if (n != 13 || strcmp(fields[1], want) != 0) continue;
    drops = (drops < 0 ? 0 : drops) + strtol(fields[12], nullptr, 10);
  }
  fclose(f);
  return drops;
}

// 4,200 addresses, more than the master's table once held, each beat one host every half
// second. A host that starts during the flood, beating at the game's pace, is in the list
// a fresh address gets from its first beat (within two), near its top where a browser
// takes it, stays in every list while the flood goes on, and a login naming it is
// announced to it. The master is stopped and started again (same port and secret) during
// the flood: the flood fills its table again at once, and the host is listed again within
// two of its beats. What is timed is counted, not waited for: the lists are asked once the
// flood has beaten whole rounds since (every flooding host has beaten again), and a beat
// of the host counts once it is known to have reached the master (its socket dropped
// nothing while the beat and an answered request after it went in; a flood the master
// reads behind may crowd one out, and the host beats again at its pace).
TEST(masterhosttable, AHostThatStartsDuringAFloodIsListedWithinTwoBeatsAlsoAfterTheMasterRestarts) {
  constexpr int flood = 4200;
  // Generous bounds on what a busy machine slows (never a verdict): the wait for the
  // flood's rounds, the host's beats sent to get two to the master, the fresh addresses
  // that ask for a list or a login the flood may crowd out.
  constexpr int roundwaitms = 60000, mostbeats = 8, crowdedtries = 10;
  secretfolder folder;
  const std::string secret = folder.file("qvmaster.secret");
  auto master = std::make_unique<qvtest::qvmasterchild>(qvtest::masterprogram(), "60", secret.c_str());
  const int masterport = master->udpport();
  ASSERT_GT(masterport, 0);
  // (Its pipes close on exec: the master started again does not hold them open.)
  qvtest::childprocess flooder;
  ASSERT_NO_FATAL_FAILURE(
      flooder.start([&](int stop, int rounds) { runbeatflood(masterport, flood, stop, rounds); }));
  // The flood's rounds reported by now; then whether it beat `more` whole rounds since.
  const auto roundsnow = [&]() {
    flooder.waitran(std::numeric_limits<long>::max(), 0);
    return flooder.ran;
  };
  const auto roundssince = [&](long since, int more) { return flooder.waitran(since + more, roundwaitms); };
  uint32_t fresh = 0x7F010001u;  // the addresses that ask for lists, each once
  // The flood's hosts fill the list a fresh address gets.
  const auto waitforflood = [&]() {
    listplace seen;
    for (double begun = qvtest::realseconds(); seen.count < maxlistedhosts && qvtest::realseconds() - begun < 60;) {
      usleep(200000);
      seen = placeinlist(&fresh, masterport, 0);
    }
    return seen.count;
  };
  const int host = udpsocket();
  const int hostport = localport(host);
  // The host's beats, at the game's pace, until a fresh address's list holds it, asked for
  // once the flood has beaten two whole rounds since the beat: at which of the beats that
  // reached the master (3: not within two), the beats sent, and when it was listed.
  struct beatcount {
    int listedat = 3, sent = 0, reached = 0;
    long listedround = 0;
  };
  const auto beatsuntillisted = [&](listplace *seen) {
    beatcount c;
    while (c.sent < mostbeats && c.reached < 2) {
      if (c.sent > 0) usleep(useconds_t(hurriedbeatms + 500) * 1000);
      // A heartbeat with the host's challenge (asked again when the flood crowded it out).
      uint32_t challenge = 0;
      for (int tries = 0; tries < crowdedtries && challenge == 0; tries++) challenge = challengefor(host, masterport);
      while (!receivefrom(host, 0).empty()) {
      }
      const long dropped = droppedatport(masterport);
      heartbeatwith(host, challenge, masterport);
      c.sent++;
      // It reached the master when the master answered a request sent after it and its
      // socket dropped nothing meanwhile.
      const bool answered = challengefor(host, masterport) != 0;
      if (challenge == 0 || !answered || (dropped >= 0 && droppedatport(masterport) != dropped)) continue;
      c.reached++;
      if (!roundssince(roundsnow(), 2)) break;
      *seen = placeinlist(&fresh, masterport, hostport, crowdedtries);
      if (seen->place >= 0) {
        c.listedat = c.reached;
        c.listedround = roundsnow();
        break;
      }
    }
    return c;
  };
  // Then it stays in every list while the flood goes on, among the first rows once the
  // flood has beaten two whole rounds since it was listed (every flooding host has beaten
  // again, faster than the game's pace), and its logins are announced.
  const auto staysandlogsin = [&](const char *when, long listedround) {
    SCOPED_TRACE(when);
    int kept = 0, ontop = 0;
    for (int k = 0; k < 5; k++) {
      usleep(400000);
      const bool beaten = k < 3 || roundssince(listedround, 2);
      EXPECT_TRUE(beaten) << "the flood stopped beating";
      const int place = placeinlist(&fresh, masterport, hostport, crowdedtries).place;
      kept += place >= 0;
      ontop += k >= 3 && beaten && place >= 0 && place < maxaddressrows / 2;
    }
    EXPECT_EQ(kept, 5) << "in " << kept << " of 5 lists after it was listed";
    EXPECT_EQ(ontop, 2) << "among the rows a browser takes in " << ontop << " of the last 2 lists";
    loginpair pair;
    bool announced = false;
    for (int tries = 0; tries < crowdedtries && !pair.answered(); tries++) {
      const int client = udpsocket(fresh++);
      unsigned char key[playerkeysize] = {4, 2};
      loginfrom(client, masterport, host, key);
      pair = loginreplyto(client);
      announced = announced || announcementto(host, pair.answered() ? 2000 : 10).arrived;
      close(client);
    }
    EXPECT_TRUE(pair.ispair()) << pair;
    EXPECT_TRUE(announced);
  };

  EXPECT_EQ(waitforflood(), maxlistedhosts) << "the flood's hosts did not fill the list";
  listplace seen;
  const beatcount first = beatsuntillisted(&seen);
  EXPECT_LE(first.listedat, 2) << "the host that started during the flood was not listed within two beats ("
                               << first.reached << " of its " << first.sent << " beats reached the master)";
  EXPECT_GE(seen.place, 0);
  staysandlogsin("started during the flood", first.listedround);

  // The master started again: its table is empty, the flood fills it at once.
  master->stop();
  master = std::make_unique<qvtest::qvmasterchild>(qvtest::masterprogram(), "60", secret.c_str(), masterport);
  ASSERT_EQ(master->udpport(), masterport) << "the master did not start again on its port";
  EXPECT_EQ(waitforflood(), maxlistedhosts) << "the flood did not fill the restarted master's list";
  // (The host's challenge holds: the secret is the same.)
  seen = {};
  const beatcount again = beatsuntillisted(&seen);
  EXPECT_LE(again.listedat, 2) << "the restarted master did not list the host within two beats (" << again.reached
                               << " of its " << again.sent << " beats reached the master)";
  staysandlogsin("after the master started again", again.listedround);

  flooder.closepipes();
  EXPECT_TRUE(exitedcleanly(flooder.reap()));
  close(host);
  printf("a host started during a flood of %d addresses: listed at beat %d (%d sent); after the master's restart at "
         "beat %d (%d sent); the master's socket dropped %ld datagrams since it started again\n",
         flood, first.listedat, first.sent, again.listedat, again.sent, droppedatport(masterport));
}

// ---- The secret file, made in this process ----

// What the sync routine saw while a secret file was made.
struct syncwatch {
  static std::string finalpath;
  static int calls;
  static bool finalexistedatfirstsync;
  static int failerror;             // the sync fails with this error when set
  static const char *appearbytes;   // another file of these 16 bytes appears at the first sync
  static int sync(int fd) {
    if (calls++ == 0) {
      struct stat st;
      finalexistedatfirstsync = stat(finalpath.c_str(), &st) == 0;
      if (appearbytes) qvtest::writefile(finalpath, std::string(appearbytes, mastersecretsize));
    }
    if (failerror) {
      errno = failerror;
      return -1;
    }
    return fsync(fd);
  }
};
std::string syncwatch::finalpath;
int syncwatch::calls = 0;
bool syncwatch::finalexistedatfirstsync = false;
int syncwatch::failerror = 0;
const char *syncwatch::appearbytes = nullptr;

// The number of names in the folder, "." and ".." not counted.
int entriesof(const std::string &folder) {
  int entries = 0;
  if (DIR *d = opendir(folder.c_str())) {
    while (dirent *e = readdir(d)) entries += strcmp(e->d_name, ".") != 0 && strcmp(e->d_name, "..") != 0;
    closedir(d);
  }
  return entries;
}

class mastersecretfile : public ::testing::Test {
 protected:
  void SetUp() override {
    memcpy(saved, mastersecret, sizeof saved);
    savedsync = synchook;
    synchook = syncwatch::sync;
    path = folder.file("master.secret");
    syncwatch::finalpath = path;
    syncwatch::calls = 0;
    syncwatch::finalexistedatfirstsync = false;
    syncwatch::failerror = 0;
    syncwatch::appearbytes = nullptr;
  }
  void TearDown() override {
    synchook = savedsync;
    memcpy(mastersecret, saved, sizeof saved);
  }
  secretfolder folder;
  std::string path;
  unsigned char saved[mastersecretsize];
  int (*savedsync)(int) = nullptr;
};

TEST_F(mastersecretfile, IsMadeWholeUnderATemporaryNameAndSyncedBeforeItAppears) {
  memset(mastersecret, 0, sizeof mastersecret);
  ::testing::internal::CaptureStderr();
  ASSERT_EQ(loadmastersecret(path.c_str()), 1);
  EXPECT_NE(::testing::internal::GetCapturedStderr().find("made a new secret"), std::string::npos);
  EXPECT_GE(syncwatch::calls, 2);  // the file, then the folder
  EXPECT_FALSE(syncwatch::finalexistedatfirstsync) << "the final name held the file before it was synced";
  struct stat st;
  ASSERT_EQ(stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(qvtest::readfile(path), std::string(reinterpret_cast<const char *>(mastersecret), mastersecretsize));
  EXPECT_EQ(qvtest::readfile(path).size(), size_t(mastersecretsize));
  // Nothing else is left in the folder.
  const int entries = entriesof(folder.path());
  EXPECT_EQ(entries, 1);
}

TEST_F(mastersecretfile, AFileThatAppearsMeanwhileIsKeptAndUsed) {
  static const char other[] = "0123456789abcdef";
  syncwatch::appearbytes = other;
  ::testing::internal::CaptureStderr();
  ASSERT_EQ(loadmastersecret(path.c_str()), 1);
  ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(qvtest::readfile(path), std::string(other, mastersecretsize));
  EXPECT_EQ(memcmp(mastersecret, other, mastersecretsize), 0);
}

TEST_F(mastersecretfile, AFailedCreationLeavesNoFileAndNamesTheFailingCallsError) {
  struct failure {
    const char *what;
    int syncerror;
    std::string file;
    int expectederror;
  };
  const failure failures[] = {
      {"the sync fails", EIO, path, EIO},
      {"the folder is missing", 0, folder.file("missing") + "/master.secret", ENOENT},
  };
  for (const failure &f : failures) {
    syncwatch::calls = 0;
    syncwatch::failerror = f.syncerror;
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(loadmastersecret(f.file.c_str()), 0) << f.what;
    const std::string log = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(log.find(strerror(f.expectederror)), std::string::npos) << f.what << ": " << log;
    struct stat st;
    EXPECT_NE(stat(f.file.c_str(), &st), 0) << f.what << ": a file was left under the final name";
  }
  const int entries = entriesof(folder.path());
  EXPECT_EQ(entries, 0) << "a temporary file was left";
}

TEST_F(mastersecretfile, ASecretReadableByOthersIsUsedWithAWarning) {
  static const char bytes[] = "fedcba9876543210";
  qvtest::writefile(path, std::string(bytes, mastersecretsize));
  ASSERT_EQ(chmod(path.c_str(), 0644), 0);
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(loadmastersecret(path.c_str()), 1);
  const std::string log = ::testing::internal::GetCapturedStderr();
  EXPECT_NE(log.find("warning"), std::string::npos) << log;
  EXPECT_NE(log.find("644"), std::string::npos) << log;
  EXPECT_EQ(memcmp(mastersecret, bytes, mastersecretsize), 0);
  // A private one says nothing.
  ASSERT_EQ(chmod(path.c_str(), 0600), 0);
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(loadmastersecret(path.c_str()), 1);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
}

// ---- Challenges and budgets, on the handler with the test's clock ----

class masterbudgets : public ::testing::Test {
 protected:
  void SetUp() override {
    memcpy(saved, mastersecret, sizeof saved);
    for (int i = 0; i < mastersecretsize; i++) mastersecret[i] = uint8_t(3 * i + 1);
    resetmaster(30000);
    ASSERT_EQ(openclientsocket(0), 1);
    currentsocketslot = 0;
    receiver = udpsocketat(0);  // every loopback address reaches it
    host = udpsocketat(0);
  }
  void TearDown() override {
    // Whatever the case did, the table's indices and lists agree with its rows.
    const char *fault = mastertablefault();
    EXPECT_TRUE(fault == nullptr) << fault;
    closegamesocket(0);
    close(receiver);
    close(host);
    resetmaster(60000);
    memcpy(mastersecret, saved, sizeof saved);
  }
  // The handler takes the datagram the send buffer holds from the sender.
  void handle(uint32_t sender, int senderport_, int64_t nowms) {
    std::vector<unsigned char> d(sendbuffer.bytes + 4, sendbuffer.bytes + sentbytes());
    setreceivebuffer(d.data(), int(d.size()));
    masterdatagram(sender, senderport_, nowms);
  }
  // A request of the type with the sender's own challenge (and the tests' nonce).
  void proved(int type, uint32_t sender, int64_t nowms) {
    beginrequest(type, masterchallenge(sender, localport(receiver), nowms));
  }
  // A list request keeping `rows` rows, going on from the host; `older`: the form of the
  // games before the nonce (the challenge alone).
  void list(uint32_t sender, int64_t nowms, int rows = maxlistedhosts, listedhost from = {0, 0}, bool older = false) {
    if (older) {
      packetbegin(serverlistpacket);
      const uint32_t challenge = masterchallenge(sender, localport(receiver), nowms);
      writebytes(&challenge, 4, 1);
    } else {
      proved(serverlistpacket, sender, nowms);
      writelistask(rows, from.address, from.port);
    }
    handle(sender, localport(receiver), nowms);
  }
  void login(uint32_t sender, int64_t nowms) {
    writeloginrequest(masterchallenge(sender, localport(receiver), nowms), host, nullptr);
    handle(sender, localport(receiver), nowms);
  }
  // A proven heartbeat of the host at the address and port.
  void beatfrom(uint32_t address, int port, int64_t nowms) {
    writeheartbeat(masterchallenge(address, port, nowms));
    handle(address, port, nowms);
  }
  void beat(int s, int64_t nowms) { beatfrom(thismachine, localport(s), nowms); }
  // The list the handler answers the sender with (it must have its share left), asked to
  // keep `rows` and to go on from the host; the host the next goes on from in *next.
  std::vector<listedhost> listof(uint32_t sender, int64_t nowms, int rows = maxlistedhosts,
                                 listedhost from = {0, 0}, listedhost *next = nullptr) {
    while (!receivefrom(receiver, 0).empty()) {
    }
    list(sender, nowms, rows, from);
    std::vector<listedhost> hosts;
    readlistreply(receivefrom(receiver, 2000), &hosts, next);
    return hosts;
  }
  // The list a game of the older form gets: no nonce, the count right after the type byte.
  std::vector<listedhost> olderlistof(uint32_t sender, int64_t nowms) {
    while (!receivefrom(receiver, 0).empty()) {
    }
    list(sender, nowms, 0, {0, 0}, true);
    const std::vector<unsigned char> d = receivefrom(receiver, 2000);
    std::vector<listedhost> hosts;
    if (d.size() < 9 || d[4] != serverlistpacket) return hosts;
    int count;
    memcpy(&count, &d[5], 4);
    for (int i = 0; i < count && 9 + 6 * size_t(i + 1) <= d.size(); i++) {
      uint32_t address;
      memcpy(&address, &d[9 + 6 * i], 4);
      hosts.push_back({address, d[13 + 6 * i] | (d[14 + 6 * i] << 8)});
    }
    return hosts;
  }
  // The list holds these hosts, in this order.
  static void expecthosts(const std::vector<listedhost> &got, const std::vector<listedhost> &want, const char *what) {
    ASSERT_EQ(got.size(), want.size()) << what;
    for (size_t i = 0; i < want.size(); i++)
      EXPECT_TRUE(got[i].address == want[i].address && got[i].port == want[i].port)
          << what << ": row " << i << " is " << std::hex << got[i].address << ":" << std::dec << got[i].port;
  }
  static bool listed(uint32_t address, int port) {
    for (int i = 0; i < master.numofhosts; i++)
      if (master.hosts[i].address == address && master.hosts[i].port == port) return true;
    return false;
  }
  // The datagrams of the type on the socket now (and of the login reply's type in
  // *logins); every datagram is taken.
  static int drained(int s, int type, int *logins = nullptr) {
    int count = 0;
    for (std::vector<unsigned char> d = receivefrom(s, 20); !d.empty(); d = receivefrom(s, 0)) {
      count += d.size() > 4 && d[4] == type;
      if (logins) *logins += d.size() > 4 && d[4] == loginrequestpacket;
    }
    return count;
  }
  // The datagrams of the type waiting on the socket.
  static int waiting(int s, int type) {
    int count = 0;
    for (std::vector<unsigned char> d = receivefrom(s, 300); !d.empty(); d = receivefrom(s, 50))
      count += d.size() > 4 && d[4] == type;
    return count;
  }
  unsigned char saved[mastersecretsize];
  int receiver = -1, host = -1;
};

// Every sender has its own share: two hundred senders each asking as fast as they can
// leave any other sender its four list replies per 10 seconds and its eight logins per
// minute, at the same moment; each flooder gets no more than its own share.
TEST_F(masterbudgets, AFloodFromOtherAddressesLeavesEverySenderItsOwnShare) {
  beat(host, 10000);
  ASSERT_EQ(master.numofhosts, 1);
  // Each flooder asks twenty times at once: the replies, drained as they come, are its
  // own share, no more.
  int lists = 0, pairs = 0, announced = 0;
  for (int i = 0; i < 200; i++) {
    for (int round = 0; round < 20; round++) {
      list(0x7f010000u + uint32_t(i), 10000 + i);
      login(0x7f010000u + uint32_t(i), 10000 + i);
    }
    lists += drained(receiver, serverlistpacket, &pairs);
    announced += drained(host, pendingloginpacket);
  }
  EXPECT_EQ(lists, 200 * listrepliesperwindow);
  EXPECT_EQ(pairs, 200 * loginsperwindow);
  EXPECT_EQ(announced, 200 * loginsperwindow);
  // A player asking at that moment gets its whole share.
  const uint32_t player = 0x7f020001u;
  for (int i = 0; i < listrepliesperwindow + 1; i++) list(player, 10200);
  for (int i = 0; i < loginsperwindow + 1; i++) login(player, 10200);
  pairs = 0;
  EXPECT_EQ(drained(receiver, serverlistpacket, &pairs), listrepliesperwindow) << "the player's own share, no more";
  EXPECT_EQ(pairs, loginsperwindow);
  EXPECT_EQ(drained(host, pendingloginpacket), loginsperwindow);
  // A share comes back when its window has passed.
  list(0x7f010000u, 10000 + listwindowms);
  EXPECT_EQ(drained(receiver, serverlistpacket), 1);
}

// A sender that has not proved its address (no challenge, another sender's, one of a
// period long past, a made-up one) gets the challenge reply and nothing else: no list, no
// login pair, no announcement, no place in the list, none of its share used. The reply
// repeats the request's nonce (17 bytes); a request of the older form, without a nonce,
// gets the older 9 bytes. A request too short to hold a challenge gets nothing. No reply
// is larger than its request.
TEST_F(masterbudgets, AnUnprovenSenderGetsOnlyAReplyNoLargerThanItsRequest) {
  const int64_t now = 12 * challengeperiodms + 5000;
  beat(host, now);
  ASSERT_EQ(master.numofhosts, 1);
  const uint32_t sender = 0x7f030001u;
  const int port = localport(receiver);
  const uint32_t own = masterchallenge(sender, port, now);
  const struct {
    const char *what;
    uint32_t challenge;
  } challenges[] = {
      {"none", 0},
      {"another address's", masterchallenge(sender + 1, port, now)},
      {"another port's", masterchallenge(sender, port + 1, now)},
      {"two periods old", masterchallenge(sender, port, now - 2 * challengeperiodms)},
      {"made up", own ^ 0x5a5a5a5au},
  };
  const int types[] = {serverlistpacket, loginrequestpacket, heartbeatpacket};
  for (const auto &c : challenges) {
    for (int type : types) {
      for (bool older : {false, true}) {
        SCOPED_TRACE(std::string(c.what) + ", type " + std::to_string(type) + (older ? ", older form" : ""));
        if (!older) {
          if (type == loginrequestpacket) {
            writeloginrequest(c.challenge, host, nullptr);
          } else if (type == serverlistpacket) {
            beginrequest(type, c.challenge);
            writelistask();
          } else {
            writeheartbeat(c.challenge);
          }
        } else {
          // The challenge and the body of the games before the nonce.
          packetbegin(type);
          writebytes(&c.challenge, 4, 1);
          if (type == heartbeatpacket) writebytes(testhostkey, 1, announcekeysize);
          if (type == loginrequestpacket) {
            const uint32_t address = thismachine;
            const char name[32] = "Older";
            writebytes(&address, 4, 1);
            writebits(uint32_t(localport(host)), 16);
            writebytes(name, 1, 32);
          }
        }
        const int requestsize = sentbytes();
        handle(sender, port, now);
        std::vector<unsigned char> reply = receivefrom(receiver, 300);
        ASSERT_EQ(reply.size(), size_t(older ? oldchallengereplysize : challengereplysize));
        EXPECT_LE(reply.size(), size_t(requestsize));
        EXPECT_EQ(reply[4], masterchallengepacket);
        if (!older) {
          EXPECT_EQ(answernonce(reply), testnonce) << "the request's nonce, repeated";
        }
        uint32_t given;
        memcpy(&given, &reply[older ? 5 : answerbodyat], 4);
        EXPECT_EQ(given, own) << "the sender's own challenge";
        EXPECT_TRUE(receivefrom(receiver, 50).empty());
        EXPECT_TRUE(receivefrom(host, 10).empty()) << "a login was announced";
      }
    }
  }
  EXPECT_EQ(master.numofhosts, 1) << "an unproven heartbeat was listed";
  EXPECT_EQ(master.loginsissued, 0);
  // Requests too short for a challenge: the old forms without a body, a cut challenge.
  for (int type : types) {
    packetbegin(type);
    handle(sender, port, now);
    packetbegin(type);
    writebytes(&own, 2, 1);
    handle(sender, port, now);
  }
  EXPECT_TRUE(receivefrom(receiver, 300).empty());
  // The challenge proves the sender for this period and the next, and its whole share
  // is still there.
  for (int64_t at : {now, now + challengeperiodms}) {
    for (int i = 0; i < listrepliesperwindow; i++) {
      beginrequest(serverlistpacket, own);
      writelistask();
      handle(sender, port, at + i);
    }
    EXPECT_EQ(waiting(receiver, serverlistpacket), listrepliesperwindow) << at;
  }
}

// Every sender keeps its count while it sends: thousands of addresses, more than any
// table of senders the master once wiped the oldest of, each use their whole login budget
// and ask again within the window: not one more login is announced. A sender silent for
// the whole window has its budget back.
TEST_F(masterbudgets, ThousandsOfSendersEachKeepTheirBudget) {
  beat(host, 5000);
  constexpr int senders = 3000;
  for (int i = 0; i < senders; i++)
    for (int k = 0; k < loginsperwindow; k++) login(0x7f400000u + uint32_t(i), 10000 + i);
  ASSERT_EQ(master.loginsissued, int64_t(senders) * loginsperwindow);
  for (int i = 0; i < senders; i++) login(0x7f400000u + uint32_t(i), 20000 + i);
  EXPECT_EQ(master.loginsissued, int64_t(senders) * loginsperwindow) << "budgets started afresh";
  beat(host, 60000);
  login(0x7f400000u, 10000 + loginwindowms + 10000);
  EXPECT_EQ(master.loginsissued, int64_t(senders) * loginsperwindow + 1);
}

// A list carries at most the rows its asker keeps. Groups that fit go whole, in order. Of
// the first group that does not fit, half the room left goes to the hosts first heard last
// (the newest first) and the rest to the others in turn, from the host the request
// names on (the one the last list said), wrapping round the group; the groups after it are
// not carried. So every host of that group reaches an asker within a few lists, and one
// that has just come at its next. A request naming a host not in the group starts at the
// group's first; the older form, without a nonce, gets the first hosts in order.
TEST_F(masterbudgets, AListThatCannotCarryAGroupCarriesItsNewestThenTheOthersInTurn) {
  constexpr int lone = 25;
  const auto a = [](int i) { return listedhost{0x7f200000u + uint32_t(i), 27584}; };
  // Two hosts of one address: the second is placed before the first (its address held one).
  const listedhost b1 = {0x7f300001u, 1}, b2 = {0x7f300001u, 2};
  for (int i = 0; i < lone; i++) beatfrom(a(i).address, a(i).port, 1000);
  beatfrom(b1.address, b1.port, 1000);
  beatfrom(b2.address, b2.port, 1000);
  uint32_t asker = 0x7f0e0001u;  // a fresh address for each list: the budgets stay whole
  const auto same = [](const listedhost &x, const listedhost &y) { return x.address == y.address && x.port == y.port; };
  const auto run = [&](int from, int to) {  // a(from) .. a(to - 1)
    std::vector<listedhost> v;
    for (int i = from; i < to; i++) v.push_back(a(i));
    return v;
  };
  const auto join = [](std::vector<listedhost> x, const std::vector<listedhost> &y) {
    x.insert(x.end(), y.begin(), y.end());
    return x;
  };
  const std::vector<listedhost> newest = {a(24), a(23), a(22), a(21), a(20)};

  // Rows for all: every group whole, in order, and nothing to go on from.
  listedhost next = {1, 1};
  expecthosts(listof(asker++, 2000, 30, {0, 0}, &next), join(run(0, lone), {b2, b1}), "room for all");
  EXPECT_EQ(next.address, 0u);
  // Ten rows: the five newest and five in turn; four lists hold every one of the 25.
  listedhost from = {0, 0};
  std::vector<int> seen(lone, 0);
  for (int k = 0; k < 4; k++) {
    const std::vector<listedhost> got = listof(asker++, 2000, 10, from, &next);
    expecthosts(got, join(newest, run(5 * k, 5 * k + 5)), ("list " + std::to_string(k + 1)).c_str());
    for (const listedhost &h : got) seen[h.address - 0x7f200000u]++;
    from = next;
  }
  for (int i = 0; i < lone; i++) EXPECT_GT(seen[i], 0) << "host " << i << " in none of four lists";
  EXPECT_TRUE(same(from, a(20)));
  // On from a host of the newest: they are not carried twice; the turn wraps to the first.
  expecthosts(listof(asker++, 2000, 10, from, &next), join(newest, run(0, 5)), "wrapped");
  EXPECT_TRUE(same(next, a(5)));
  // A newcomer comes in the next list, among the newest, whatever the turn.
  beatfrom(0x7f200000u + lone, 27584, 3000);
  expecthosts(listof(asker++, 3000, 10, a(10), &next), join({a(25), a(24), a(23), a(22), a(21)}, run(10, 15)),
              "with a newcomer");
  // On from a host of another group, or none that is listed: from the group's first.
  expecthosts(listof(asker++, 3000, 10, b1, &next), join({a(25), a(24), a(23), a(22), a(21)}, run(0, 5)),
              "from another group's host");
  expecthosts(listof(asker++, 3000, 10, {0x7f7f7f7fu, 9}, &next),
              join({a(25), a(24), a(23), a(22), a(21)}, run(0, 5)), "from a host not listed");
  // The first group fits and the next does not: one row left, no room for the newest.
  expecthosts(listof(asker++, 3000, lone + 2, {0, 0}, &next), join(run(0, lone + 1), {b2}), "the next group in turn");
  EXPECT_TRUE(same(next, b1));
  expecthosts(listof(asker++, 3000, lone + 2, next, &next), join(run(0, lone + 1), {b1}), "its other host");
  // The older form: the first hosts, in order.
  expecthosts(olderlistof(asker++, 3000), join(run(0, lone + 1), {b2, b1}), "the older form");
}

// A real host is listed whatever others send: an address lists at most a few hosts, and
// a full table (16,384 addresses each at the cap) gives a newcomer the place of a host of
// the addresses holding the most. Hosts alone at their address stay listed while the
// others churn, and come first in the list; a newcomer from an address that holds as many
// as any other takes no place.
TEST_F(masterbudgets, AFullTableListsANewcomerAndKeepsTheHostsAloneAtTheirAddress) {
  const uint32_t first = 0x7f200001u, late = 0x7f300001u;
  beatfrom(first, 5000, 1000);
  const auto fill = [&](int round, int64_t at) {
    for (uint32_t a = 0; a < maxmasterhosts / maxhostsperaddress; a++)
      for (int p = 0; p < maxhostsperaddress; p++) beatfrom(0x7f100000u + a, 20000 + 10 * round + p, at);
  };
  ::testing::internal::CaptureStderr();
  fill(0, 2000);
  ASSERT_EQ(master.numofhosts, maxmasterhosts);
  EXPECT_TRUE(listed(first, 5000));
  beatfrom(0x7f100001u, 20000 + maxhostsperaddress, 7000);  // (the first address gave a place to the last)
  EXPECT_FALSE(listed(0x7f100001u, 20000 + maxhostsperaddress)) << "an address beyond its cap";
  beatfrom(late, 6000, 7000);
  EXPECT_TRUE(listed(late, 6000)) << "a host first heard when the table was full";
  EXPECT_EQ(master.numofhosts, maxmasterhosts);
  // The filling addresses beat on from new ports, again and again: the lone hosts, beating
  // at the game's pace, stay.
  for (int round = 1; round <= 3; round++) {
    fill(round, 7000 + int64_t(heartbeatms) * round);
    beatfrom(first, 5000, 7000 + int64_t(heartbeatms) * round);
    beatfrom(late, 6000, 7000 + int64_t(heartbeatms) * round);
    EXPECT_TRUE(listed(first, 5000)) << round;
    EXPECT_TRUE(listed(late, 6000)) << round;
    EXPECT_EQ(master.numofhosts, maxmasterhosts) << round;
  }
  ::testing::internal::GetCapturedStderr();
  EXPECT_GT(master.hostsreplaced, 0);
  int fromfirst = 0;
  for (int i = 0; i < master.numofhosts; i++) fromfirst += master.hosts[i].address == 0x7f100000u;
  EXPECT_LE(fromfirst, maxhostsperaddress);
  const std::vector<listedhost> hosts = listof(0x7f0a0001u, 7000 + 3 * int64_t(heartbeatms));
  ASSERT_EQ(hosts.size(), size_t(maxlistedhosts));
  EXPECT_EQ(hosts[0].address, first) << "the hosts alone at their address first, in the order first heard";
  EXPECT_EQ(hosts[1].address, late);
}

// More addresses beating than the table has rows, each holding one host. While nobody
// beats faster than the game, a newcomer takes the place of the host last in the list's
// order, not of one listed longer; one from an address already holding one takes none.
// Hosts that beat faster than the game give their places first: a host alone at its
// address that beats at the pace keeps its place through a churn of newcomers that beat
// every half second, and one that starts during that churn is listed at each of its beats
// (between them, while it is the newest of the hosts at the pace, the churn may take its
// place; coming back, it is placed before the others).
TEST_F(masterbudgets, AFullTableOfLoneHostsGivesThePlacesOfThoseThatBeatTooFastFirst) {
  const uint32_t late = 0x7f300001u, steady = 0x7f600000u + 77, joiner = 0x7f310001u;
  ::testing::internal::CaptureStderr();
  for (uint32_t a = 0; a < uint32_t(maxmasterhosts); a++) beatfrom(0x7f600000u + a, 27584, a == 77 ? 1000 : 2000);
  ASSERT_EQ(master.numofhosts, maxmasterhosts);
  beatfrom(late, 6000, 3000);
  EXPECT_TRUE(listed(late, 6000));
  EXPECT_TRUE(listed(steady, 27584)) << "the host heard longest ago keeps its place";
  EXPECT_FALSE(listed(0x7f600000u + maxmasterhosts - 1, 27584)) << "the newest gave its place";
  beatfrom(late, 6001, 3000);
  EXPECT_FALSE(listed(late, 6001)) << "its address holds as many as any other";

  // The last thousand beat again at once: they are hurried, and the newcomers of a churn
  // (two thousand addresses more, every half second) take their places and each other's.
  const int64_t churnstart = 4000;
  for (uint32_t a = uint32_t(maxmasterhosts) - 1000; a < uint32_t(maxmasterhosts) - 1; a++)
    beatfrom(0x7f600000u + a, 27584, churnstart);
  int steadyheld = 0, joinerheld = 0, checks = 0;
  int64_t joinedat = -1;
  int joinerbeats = 0, joinerlisted = 0;
  bool joinerback = false;  // it came back at a beat: the churn had taken its place
  for (int64_t t = churnstart; t < churnstart + 40000; t += 500) {
    for (uint32_t a = 0; a < 2000; a++) beatfrom(0x7f700000u + a, 27584, t + a / 8);
    if ((t - 1000) % int64_t(heartbeatms) == 0) beatfrom(steady, 27584, t);  // its pace since its first beat
    if (t == churnstart + 5000 || (joinedat >= 0 && (t - joinedat) % int64_t(heartbeatms) == 0)) {
      if (joinedat < 0) joinedat = t;
      joinerback = joinerback || (joinedat != t && !listed(joiner, 27584));
      beatfrom(joiner, 27584, t);
      joinerbeats++;
      joinerlisted += listed(joiner, 27584);
    }
    checks++;
    steadyheld += listed(steady, 27584);
    joinerheld += joinedat >= 0 && listed(joiner, 27584);
  }
  ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(master.numofhosts, maxmasterhosts);
  // A count, on the master's clock the test passes in: the churn's first step alone
  // brings 2,000 newcomers to a full table, and each later step brings those it pushed out.
  EXPECT_GT(master.hostsreplaced, 2000) << "the churn took places";
  const char *fault = mastertablefault();
  EXPECT_TRUE(fault == nullptr) << fault;
  EXPECT_EQ(steadyheld, checks) << "the host beating at the pace was listed at " << steadyheld << " of " << checks
                                << " checks";
  EXPECT_EQ(joinerlisted, joinerbeats) << "the host started during the churn, at its beats";
  // The hosts at the pace fill the list: a game of the older form gets them from the
  // first, in the order first heard (the host beating at the pace after the 77 first heard
  // before it, and after the hosts at the pace that came back after the churn had taken
  // their places: a host of an address heard before is placed before every other); the
  // nonced form, with more of them than a list holds, first the half last in that order
  // and then the others in turn from the first.
  int cameback = joinerback && listed(joiner, 27584);
  for (int i = 0; i < master.numofhosts; i++)
    cameback += master.hosts[i].address - 0x7f700000u < 2000 && !master.hosts[i].hurried;
  const auto placeof = [&](const std::vector<listedhost> &hosts) {
    int at = -1;
    for (size_t i = 0; i < hosts.size(); i++)
      if (hosts[i].address == steady) at = int(i);
    return at;
  };
  const std::vector<listedhost> older = olderlistof(0x7f0a0002u, churnstart + 40000);
  ASSERT_EQ(older.size(), size_t(maxlistedhosts));
  EXPECT_EQ(placeof(older), cameback + 77)
      << "after the " << cameback << " that came back and the 77 first heard before it";
  const std::vector<listedhost> hosts = listof(0x7f0a0004u, churnstart + 40000);
  ASSERT_EQ(hosts.size(), size_t(maxlistedhosts));
  EXPECT_EQ(placeof(hosts), maxlistedhosts / 2 + cameback + 77);
  printf("a churn of 2,000 addresses on a full table: the host at the pace listed at %d of %d checks, the host started "
         "during it at %d of %d beats and %d of %d checks\n",
         steadyheld, checks, joinerlisted, joinerbeats, joinerheld, checks - 10);

  // A forgotten host leaves the others in their order.
  resetmaster(30000);
  beatfrom(0x7f600001u, 27584, 1000);
  beatfrom(late, 6000, 3000);
  beatfrom(0x7f600002u, 27584, 3000);
  forgetsilenthosts(2000 + master.forgetms + 1);
  ASSERT_EQ(master.numofhosts, 2);
  beatfrom(0x7f200001u, 5000, 40000);
  const std::vector<listedhost> left = listof(0x7f0a0003u, 40000);
  ASSERT_EQ(left.size(), 3u);
  EXPECT_EQ(left[0].address, late);
  EXPECT_EQ(left[1].address, 0x7f600002u);
  EXPECT_EQ(left[2].address, 0x7f200001u);
}

// A flood from 40,000 addresses, each beating one host every two seconds, fits the table
// whole: a host listed before it keeps its place, and one that starts during it is listed
// at its first beat, among the first rows of every list (a browser takes about a thousand)
// and gets its logins. A master restarted during the flood (its table empty, the flood
// beating into it at once) lists both again at their next beats.
TEST_F(masterbudgets, AFloodFromFortyThousandAddressesNeitherPushesOutNorKeepsOutARealHost) {
  resetmaster(60000);
  constexpr int flood = 40000;
  constexpr int64_t beatevery = 2000, stepms = 100, floodstart = 1000, restart = 25000, end = 44000;
  // The host listed before the flood, and the one started during it (the test's host
  // socket, which hears its announcements).
  const uint32_t addresses[2] = {0x7f0b0001u, thismachine};
  const int ports[2] = {27584, localport(host)};
  const int64_t startsat[2] = {0, 5000};
  int beats[2] = {0, 0}, listedatbeat[2] = {0, 0}, expected[2] = {0, 0}, ontop[2] = {0, 0};
  int logins = 0, pairs = 0, announced = 0;
  ::testing::internal::CaptureStderr();
  for (int64_t t = 0; t < end; t += stepms) {
    if (t == restart) resetmaster(60000);
    if (t >= floodstart) {
      const int64_t inbeat = t % beatevery;
      for (int64_t i = inbeat * flood / beatevery; i < (inbeat + stepms) * flood / beatevery; i++)
        beatfrom(0x7f400000u + uint32_t(i), 27584, t);
    }
    for (int k = 0; k < 2; k++) {
      if (t < startsat[k] || (t - startsat[k]) % int64_t(heartbeatms) != 0) continue;
      beatfrom(addresses[k], ports[k], t);
      beats[k]++;
      listedatbeat[k] += listed(addresses[k], ports[k]);
    }
    if (t % 3000 != 0 || t < startsat[1]) continue;
    // A fresh address's list: each host, unless the restarted master has not heard it yet,
    // among its first rows. And a login naming the host started during the flood.
    const std::vector<listedhost> hosts = listof(0x7f0c0000u + uint32_t(t / 1000), t);
    for (int k = 0; k < 2; k++) {
      const int64_t rebeat = startsat[k] + (restart - startsat[k] + int64_t(heartbeatms) - 1) / int64_t(heartbeatms) *
                                               int64_t(heartbeatms);
      if (t >= restart && t < rebeat) continue;
      expected[k]++;
      for (size_t i = 0; i < hosts.size() && i < size_t(maxaddressrows / 2); i++)
        ontop[k] += hosts[i].address == addresses[k] && hosts[i].port == ports[k];
      if (k == 1) {
        logins++;
        login(0x7f0d0000u + uint32_t(t / 1000), t);
        pairs += loginreplyto(receiver, 300).ispair();
        announced += announcementto(host, 300).arrived;
      }
    }
  }
  ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(master.numofhosts, flood + 2) << "the flood fits the table whole";
  for (int k = 0; k < 2; k++) {
    SCOPED_TRACE(k ? "the host started during the flood" : "the host listed before the flood");
    EXPECT_EQ(listedatbeat[k], beats[k]) << "listed at " << listedatbeat[k] << " of its " << beats[k] << " beats";
    EXPECT_EQ(ontop[k], expected[k]) << "among the first rows of " << ontop[k] << " of " << expected[k] << " lists";
  }
  EXPECT_GT(logins, 5);
  EXPECT_EQ(pairs, logins);
  EXPECT_EQ(announced, logins);
  printf("a flood of %d addresses: the host listed before it at %d of %d beats, among the first rows of %d of %d lists; "
         "the host started during it at %d of %d beats, %d of %d lists, %d of %d logins announced\n",
         flood, listedatbeat[0], beats[0], ontop[0], expected[0], listedatbeat[1], beats[1], ontop[1], expected[1],
         announced, logins);
}

// Floods of the size an attacker with many addresses sends, on the handler with the
// test's clock: 4,200 proven addresses, more than the table once held, each beating every
// half second from 20 seconds on, and 40,000 proven addresses, more than the senders'
// rows, each asking for a login once every 30 seconds (their counts run a whole minute).
// The real host, listed before the flood and beating every 17 seconds, is in every list a
// fresh address asks for, and every fresh address gets its challenge, its list and its
// login pair, announced to the host.
TEST_F(masterbudgets, FloodsOfBeatersAndAskersLeaveTheRealHostListedAndFreshAddressesAnswered) {
  resetmaster(60000);
  constexpr int beaters = 4200, askers = 40000;
  constexpr int64_t beatevery = 500, askevery = 30000, stepms = 10;
  constexpr int64_t floodstart = 20000, firstcheck = 31000, checkevery = 3000, end = 57000;
  constexpr int checks = 9;
  const int realport = localport(host);
  const int port = localport(receiver);
  // An asker's login names a host the master does not list: its answer is small.
  const auto ask = [&](uint32_t sender, int64_t now) {
    beginrequest(loginrequestpacket, masterchallenge(sender, port, now));
    const uint32_t nobody = 0x7f0000feu;
    writebytes(&nobody, 4, 1);
    writebits(1, 16);
    char name[32] = "Asker";
    writebytes(name, 1, 32);
    const unsigned char nokey[playerkeysize] = {};
    writebytes(nokey, 1, playerkeysize);
    handle(sender, port, now);
  };
  const auto drain = [](int s) {
    static unsigned char bytes[65536];
    while (recv(s, bytes, sizeof bytes, MSG_DONTWAIT) >= 0) {
    }
  };
  int listed = 0, lists = 0, challenges = 0, pairs = 0, announced = 0, fullchecks = 0;
  ::testing::internal::CaptureStderr();
  for (int64_t t = 0; t < end; t += stepms) {
    if (t % int64_t(heartbeatms) == 0) beatfrom(thismachine, realport, t);
    // The senders whose turn falls within this step, spread evenly over their period.
    const int64_t inask = t % askevery;
    for (int64_t i = inask * askers / askevery; i < (inask + stepms) * askers / askevery; i++)
      ask(0x7f500000u + uint32_t(i), t);
    if (t >= floodstart) {
      const int64_t inbeat = t % beatevery;
      for (int64_t i = inbeat * beaters / beatevery; i < (inbeat + stepms) * beaters / beatevery; i++)
        beatfrom(0x7f100000u + uint32_t(i), 27584, t);
    }
    if (t % 1000 == 0) {
      drain(receiver);
      drain(host);
    }
    if (t < firstcheck || (t - firstcheck) % checkevery != 0 || t >= firstcheck + checks * checkevery) continue;
    const int k = int((t - firstcheck) / checkevery);
    fullchecks += master.numofhosts == beaters + 1;
    drain(receiver);
    drain(host);
    // A fresh address asks for the list: first without its challenge, then with it.
    const uint32_t lister = 0x7f7f0100u + uint32_t(k);
    beginrequest(serverlistpacket, 0);
    writelistask();
    handle(lister, port, t);
    const std::vector<unsigned char> challenge = receivefrom(receiver, 300);
    challenges += challenge.size() == size_t(challengereplysize) && challenge[4] == masterchallengepacket;
    std::vector<listedhost> hosts;
    list(lister, t);
    if (readlistreply(receivefrom(receiver, 300), &hosts)) lists++;
    for (const listedhost &h : hosts) listed += h.address == thismachine && h.port == realport;
    // Another logs in to the real host.
    drain(receiver);
    login(0x7f7f0200u + uint32_t(k), t);
    pairs += loginreplyto(receiver, 300).ispair();
    announced += !receivefrom(host, 300).empty();
  }
  ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(fullchecks, checks) << "the beaters are listed with the real host";
  EXPECT_GT(master.ratesreused, 0) << "the askers hold every row";
  EXPECT_EQ(listed, checks) << "the real host listed in " << listed << " of " << checks << " lists";
  EXPECT_EQ(challenges, checks) << "fresh addresses challenged " << challenges << " of " << checks << " times";
  EXPECT_EQ(lists, checks) << "fresh addresses got a list " << lists << " of " << checks << " times";
  EXPECT_EQ(pairs, checks) << "fresh addresses got a login pair " << pairs << " of " << checks << " times";
  EXPECT_EQ(announced, checks) << "logins announced to the real host " << announced << " of " << checks << " times";
}

// A fifth host of one address is answered "not listed". To a heartbeat of the game's form
// the answer repeats the heartbeat's nonce right after its type byte, then the reason and
// the hosts an address may list; to one of the older form, without a nonce, the reason,
// the count and the tag of those two bytes under the heartbeat's key, as the games before
// the nonce read it. Either is 15 bytes, fewer than the heartbeat, and the host is not
// listed.
TEST_F(masterbudgets, ANotListedAnswersTheHeartbeatWithItsNonceAndTheOlderFormAsBefore) {
  const uint32_t crowded = 0x7f300001u;
  for (int p = 0; p < maxhostsperaddress; p++) beatfrom(crowded, 1000 + p, 1000);
  ASSERT_EQ(master.numofhosts, maxhostsperaddress);
  const int fifth = localport(receiver);  // its answers reach the test's socket
  for (bool older : {false, true}) {
    SCOPED_TRACE(older ? "the older form" : "the game's form");
    while (!receivefrom(receiver, 0).empty()) {
    }
    const uint32_t challenge = masterchallenge(crowded, fifth, 2000);
    if (older) {
      packetbegin(heartbeatpacket);
      writebytes(&challenge, 4, 1);
      writebytes(testhostkey, 1, announcekeysize);
    } else {
      writeheartbeat(challenge);
    }
    const int requestsize = sentbytes();
    handle(crowded, fifth, 2000);
    const std::vector<unsigned char> d = receivefrom(receiver, 2000);
    ASSERT_EQ(d.size(), 15u);
    EXPECT_LT(int(d.size()), requestsize);
    EXPECT_EQ(d[4], hostnotlistedpacket);
    const size_t body = older ? 5 : answerbodyat;
    if (!older) {
      EXPECT_EQ(answernonce(d), testnonce) << "the heartbeat's nonce, repeated";
    }
    EXPECT_EQ(d[body], hostnotlistedaddress);
    EXPECT_EQ(d[body + 1], maxhostsperaddress);
    if (older) {
      uint64_t tag;
      memcpy(&tag, &d[7], 8);
      EXPECT_EQ(tag, announcementtag(testhostkey, &d[5], 2)) << "signed with the heartbeat's key";
    }
    EXPECT_FALSE(listed(crowded, fifth));
  }
}

// A host of an address the master holds hosts of, or forgot lately, is placed before
// every other of its group: a list too short for the group carries it in the turn of the
// others, from the first, and not among the newest. A host of a new address is placed
// after every other, among the newest of the next list. The master remembers an address
// for an hour after it forgot its last host, and at most 65,536 addresses at once: the
// one forgotten longest ago gives way to the next.
TEST_F(masterbudgets, AHostOfAnAddressHeardLatelyIsListedInTurnAndOneOfANewAddressAmongTheNewest) {
  constexpr int lone = 25;
  const auto a = [](int i) { return listedhost{0x7f200000u + uint32_t(i), 27584}; };
  uint32_t asker = 0x7f0e0001u;  // a fresh address for each list: the budgets stay whole
  const auto expectlist = [&](int64_t nowms, int rows, const std::vector<listedhost> &want, const char *what) {
    expecthosts(listof(asker++, nowms, rows), want, what);
  };
  for (int i = 0; i < lone; i++) beatfrom(a(i).address, a(i).port, 1000);
  for (int i = 0; i < lone; i++)
    if (i != 3) beatfrom(a(i).address, a(i).port, 20000);
  forgetsilenthosts(32000);
  ASSERT_FALSE(listed(a(3).address, a(3).port));
  // It comes back from another port; a new address starts; an address that holds a host
  // starts another.
  const listedhost back = {a(3).address, 27585}, fresh = {0x7f210001u, 27584}, second = {a(5).address, 27585};
  beatfrom(back.address, back.port, 33000);
  beatfrom(fresh.address, fresh.port, 33000);
  beatfrom(second.address, second.port, 33000);
  std::vector<listedhost> all = {back, a(0), a(1), a(2), a(4)};
  for (int i = 6; i < lone; i++) all.push_back(a(i));
  all.push_back(fresh);
  all.push_back(second);  // the group of the addresses holding two, its second first
  all.push_back(a(5));
  expectlist(33000, 100, all, "room for all");
  expectlist(33000, 10, {fresh, a(24), a(23), a(22), a(21), back, a(0), a(1), a(2), a(4)}, "ten rows");

  // The master remembers an address for an hour after it forgot its last host (qvmaster
  // forgets between datagrams, as here before each beat).
  int64_t gone = 33000 + master.forgetms + 1;
  forgetsilenthosts(gone);
  ASSERT_EQ(master.numofhosts, 0);
  const listedhost later = {0x7f210002u, 27584}, latest = {0x7f210003u, 27584};
  int64_t t = gone + rememberedms;
  forgetsilenthosts(t);
  beatfrom(later.address, later.port, t);
  beatfrom(a(3).address, a(3).port, t);
  expectlist(t, 100, {a(3), later}, "an hour after");
  gone = t + master.forgetms + 1;
  forgetsilenthosts(gone);
  t = gone + rememberedms + 1;
  forgetsilenthosts(t);
  beatfrom(latest.address, latest.port, t);
  beatfrom(a(3).address, a(3).port, t);
  expectlist(t, 100, {latest, a(3)}, "longer than an hour after");

  // 65,536 addresses forgotten after it: the one forgotten first gives way.
  resetmaster(30000);
  beatfrom(a(3).address, a(3).port, 1000);
  forgetsilenthosts(32000);
  for (int i = 0; i < maxrememberedaddresses; i++) beatfrom(0x7f600000u + uint32_t(i), 27584, 40000);
  ASSERT_EQ(master.numofhosts, maxrememberedaddresses);
  forgetsilenthosts(71000);
  ASSERT_EQ(master.numofhosts, 0);
  beatfrom(fresh.address, fresh.port, 72000);
  beatfrom(a(3).address, a(3).port, 72000);
  beatfrom(0x7f600000u, 27584, 72000);
  expectlist(72000, 100, {{0x7f600000u, 27584}, fresh, a(3)}, "after 65,536 others");
}

// The places in the list's order are given from the middle outwards: to the hosts of new
// addresses upwards, to those of addresses heard before downwards. When either end has
// been reached the hosts are placed afresh around the middle, in the same order.
TEST_F(masterbudgets, TheListsOrderHoldsWhenThePlacesRunOutAtEitherEnd) {
  resetmaster(12000);
  const listedhost first = {0x7f200001u, 27584}, second = {0x7f200002u, 27584};
  const uint32_t cycler = 0x7f200003u;
  uint32_t asker = 0x7f0e0001u;  // a fresh address for each list: the budgets stay whole
  const auto expectlist = [&](int64_t nowms, const std::vector<listedhost> &want, const char *what) {
    expecthosts(listof(asker++, nowms, 100), want, what);
  };
  // Two hosts beat throughout, every 10 seconds. An address starts a host from a new port
  // every 5 seconds (its last ones stay listed until the next has come: each is heard
  // before), more of them than there are places below the middle.
  int64_t t = 1000;
  const auto step = [&](int i) {
    t += 5000;
    forgetsilenthosts(t);
    if (i % 2 == 0) {
      beatfrom(first.address, first.port, t);
      beatfrom(second.address, second.port, t);
    }
  };
  constexpr int beyond = arrivalslots / 2 + 100;
  int port = 0;
  for (int i = 0; i < beyond; i++) {
    step(i);
    port = 1000 + i % 60000;
    beatfrom(cycler, port, t);
  }
  const listedhost fresh = {0x7f210001u, 27584};
  beatfrom(fresh.address, fresh.port, t);
  expectlist(t, {first, second, fresh, {cycler, port}, {cycler, port - 1}, {cycler, port - 2}}, "below the middle");
  // New addresses, one every 5 seconds, more than there are places above it.
  const auto newaddress = [](int i) { return listedhost{0x7f800000u + uint32_t(i), 27584}; };
  for (int i = 0; i < beyond; i++) {
    step(i);
    beatfrom(newaddress(i).address, newaddress(i).port, t);
  }
  expectlist(t, {first, second, newaddress(beyond - 3), newaddress(beyond - 2), newaddress(beyond - 1)},
             "above the middle");
}

// Hosts that switch pace or go and come back, on the handler with the test's clock, which
// forgets the silent ones between datagrams as qvmaster does: thousands of addresses, one
// host each, their beats spread over each address's cycle. Some switch pace: they beat,
// beat again half a second later (too soon: hurried) and then 8.7 seconds later (at the
// pace again), three datagrams every 18.2 seconds each, so that about half of them beat
// at the pace at any moment. Others beat once a minute and a second, each time a second
// after the master forgot them: from the same port, or from a new one each time (a new
// host); or from a new port every 59 seconds, a second before the address's last host is
// forgotten, so the address always holds one. A real host starts among them and beats
// every 17 seconds. Three browsers keep the rows a browser keeps for the master's list
// and go on from where their last list ended; each asks for its next list once it has
// queried every row of the last, one a frame at 60 frames a second (about every 17
// seconds). A host's place in its group is where the master first heard it, and a host of
// an address the master holds or forgot lately is placed before every other: hosts whose
// addresses were heard before the real host stay before it however often their pace
// changes or they come back, so the real host is among the newest of every list a browser
// takes from its first beat on: in every browser's rows within two of its beats, and in
// each list after.
TEST_F(masterbudgets, HostsThatSwitchPaceOrComeBackDoNotKeepANewHostOutOfTheLists) {
  struct beatpattern {
    const char *what;
    int64_t cycle;                // each address's beats repeat this often
    std::vector<int64_t> beatsat;  // within its cycle
    bool newport;                 // each cycle from the next port
    bool forgotten;               // its hosts go silent long enough to be forgotten
  };
  const beatpattern patterns[] = {
      {"switching pace", 18200, {0, 500, 9200}, false, false},
      {"forgotten and back", 61000, {0}, false, true},
      {"forgotten and back from a new port", 61000, {0}, true, true},
      {"a new port before the last is forgotten", 59000, {0}, true, true},
  };
  constexpr int64_t stepms = 10;
  constexpr int browsers = 3;
  constexpr int rows = maxaddressrows - 2;  // a browser with two LAN rows
  constexpr int64_t listevery = (rows + 10) * 1000 / 60;  // its rows and ten quiet ticks, a frame each
  const listedhost real = {0x7f0b0001u, 27584};
  for (const beatpattern &pattern : patterns)
    for (int addresses : {16000, 4200}) {
      SCOPED_TRACE(std::to_string(addresses) + " addresses, " + pattern.what);
      resetmaster(60000);
      const int64_t cycle = pattern.cycle, hoststart = 2 * cycle, end = hoststart + 120000;
      listedhost from[browsers] = {};
      int64_t firstlist[browsers] = {-1, -1, -1}, firstheld[browsers] = {-1, -1, -1};
      int lists = 0, held = 0, hurried = 0, looked = 0, forgot = 0;
      for (int64_t t = 0; t < end; t += stepms) {
        const int before = master.numofhosts;
        forgetsilenthosts(t);
        forgot += before - master.numofhosts;
        for (int64_t at : pattern.beatsat) {
          if (t < at) continue;
          const int64_t in = (t - at) % cycle;
          const int port = 27584 + (pattern.newport ? int((t - at) / cycle) : 0);
          for (int64_t i = in * addresses / cycle; i < (in + stepms) * addresses / cycle; i++)
            beatfrom(0x7f400000u + uint32_t(i), port, t);
        }
        if (t >= hoststart && (t - hoststart) % int64_t(heartbeatms) == 0) beatfrom(real.address, real.port, t);
        for (int b = 0; b < browsers; b++) {
          if (t < cycle || (t - listevery / browsers / stepms * stepms * b) % listevery != 0) continue;
          listedhost next = {0, 0};
          const std::vector<listedhost> hosts = listof(0x7f0e0001u + uint32_t(b), t, rows, from[b], &next);
          from[b] = next;
          if (t < hoststart) continue;
          lists++;
          if (firstlist[b] < 0) firstlist[b] = t - hoststart;
          bool in = false;
          for (const listedhost &h : hosts) in = in || (h.address == real.address && h.port == real.port);
          held += in;
          if (in && firstheld[b] < 0) firstheld[b] = t - hoststart;
          // How many of the hosts beat too fast at this moment.
          looked++;
          for (int i = 0; i < master.numofhosts; i++) hurried += master.hosts[i].hurried;
        }
      }
      // The pattern is what it says: hosts switching pace stay, the others go and come.
      if (pattern.forgotten) {
        ASSERT_GE(forgot, 2 * addresses) << "each address's hosts forgotten at least twice";
      } else {
        ASSERT_EQ(master.numofhosts, addresses + 1);
        ASSERT_EQ(forgot, 0);
      }
      EXPECT_EQ(held, lists) << "the real host in " << held << " of " << lists << " lists";
      for (int b = 0; b < browsers; b++)
        EXPECT_EQ(firstheld[b], firstlist[b]) << "browser " << b << ": its first list after the real host's first beat";
      std::string after;
      for (int b = 0; b < browsers; b++)
        after += (b ? ", " : "") + (firstheld[b] < 0 ? std::string("never") : std::to_string(firstheld[b]) + " ms");
      printf("%d addresses, %s (%d hosts forgotten, %d hurried on average): the real host in %d of %d lists, first "
             "in the browsers' after %s\n",
             addresses, pattern.what, forgot, looked ? hurried / looked : 0, held, lists, after.c_str());
    }
}

}  // namespace
