// The host's accounts: "server.qvk" byte for byte, refused and damaged files, joins and
// bans, the host player's account and unique names, the tax, the statistics file and
// the host's own login pairs.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <sys/stat.h>

#include "frame/files.h"
#include "gameplay/players.h"
#include "humans/items.h"
#include "net/accounts.h"
#include "tests/support/testsupport.h"

using namespace qv;
using qvtest::readfile;
using qvtest::writefile;

namespace {

int32_t int32at(const std::string &bytes, size_t offset) {
  uint32_t v = 0;
  for (int i = 3; i >= 0; i--) v = v << 8 | uint8_t(bytes[offset + size_t(i)]);
  return int32_t(v);
}
std::string le32(int32_t v) {
  std::string s(4, 0);
  for (int i = 0; i < 4; i++) s[size_t(i)] = char(uint32_t(v) >> (8 * i));
  return s;
}

class accounts_ : public ::testing::Test {
 protected:
  void SetUp() override {
    numofaccounts = 0;
    numofpendinglogins = 0;
    for (player &p : players) p = {};
  }
  void TearDown() override {
    numofaccounts = 0;
    numofpendinglogins = 0;
    for (player &p : players) p = {};
  }
  account &add(const char *name, int identity) {
    account &a = accounts[numofaccounts++];
    a = {};
    snprintf(a.name, sizeof a.name, "%s", name);
    a.identity = identity;
    a.money = 1000;
    return a;
  }
  void pend(int identity, int token, const char *name) {
    pendinglogin &l = pendinglogins[numofpendinglogins++];
    l = {};
    l.identity = identity;
    l.jointoken = token;
    for (int i = 0; i < 8; i++) l.identity64[i] = uint8_t(identity + i);
    snprintf(l.name, sizeof l.name, "%s", name);
  }
  qvtest::scratchfolder scratch;
};

}  // namespace

TEST_F(accounts_, TheFileHoldsEveryFieldAtItsOffsetAndReadsBack) {
  serverid = 0xC0FFEE01u;
  account &a = add("Alice", 77);
  a.loginid = 0x11223344;
  a.loginkey = -5;
  for (int i = 0; i < 8; i++) a.identity64[i] = uint8_t(0xA0 + i);
  a.money = 123456;
  a.timeplayed = 600;
  a.eyecolour = 2;
  a.skin = 7;
  a.hair = 3;
  a.ban = 9;       // not stored
  a.namelock = 5;  // not stored
  a.played = 1;
  add("Bob", 78).money = -20;
  saveaccounts();

  const std::string bytes = readfile("server.qvk");
  ASSERT_EQ(bytes.size(), 12u + 2 * 76u);
  EXPECT_EQ(int32at(bytes, 0), 5);
  EXPECT_EQ(uint32_t(int32at(bytes, 4)), 0xC0FFEE01u);
  EXPECT_EQ(int32at(bytes, 8), 2);
  EXPECT_EQ(int32at(bytes, 12 + 0), 77);
  EXPECT_EQ(uint8_t(bytes[12 + 4]), 0xA0);
  EXPECT_EQ(uint8_t(bytes[12 + 11]), 0xA7);
  EXPECT_EQ(int32at(bytes, 12 + 12), 0x11223344);
  EXPECT_EQ(int32at(bytes, 12 + 16), -5);
  EXPECT_EQ(bytes.substr(12 + 20, 6), std::string("Alice\0", 6));
  EXPECT_EQ(int32at(bytes, 12 + 52), 123456);
  EXPECT_EQ(int32at(bytes, 12 + 56), 600);
  EXPECT_EQ(int32at(bytes, 12 + 60), 2);
  EXPECT_EQ(int32at(bytes, 12 + 64), 7);
  EXPECT_EQ(int32at(bytes, 12 + 68), 3);
  EXPECT_EQ(int32at(bytes, 12 + 72), 1) << "the flags: played";
  EXPECT_EQ(int32at(bytes, 88 + 52), -20);
  EXPECT_EQ(int32at(bytes, 88 + 72), 0) << "never played";

  numofaccounts = 0;
  serverid = 0;
  loadaccounts();
  EXPECT_EQ(serverid, 0xC0FFEE01u);
  ASSERT_EQ(numofaccounts, 2);
  EXPECT_STREQ(accounts[0].name, "Alice");
  EXPECT_EQ(accounts[0].loginid, 0x11223344);
  EXPECT_EQ(accounts[0].loginkey, -5);
  EXPECT_EQ(accounts[0].identity64[7], 0xA7);
  EXPECT_EQ(accounts[0].money, 123456);
  EXPECT_EQ(accounts[0].ban, 0) << "a restarted host has no bans";
  EXPECT_EQ(accounts[0].namelock, 0);
  EXPECT_EQ(accounts[0].played, 1);
  EXPECT_EQ(accounts[1].money, -20);
  EXPECT_EQ(accounts[1].played, 0);
  // The save replaced the file without leaving its temporary behind.
  EXPECT_EQ(removestaletemporaries("server.qvk"), 0);
}

// One record named Carol: of version 4 (72 bytes), or of version 5 with its flags after.
std::string carolrecord() {
  std::string record(72, 0);
  memcpy(&record[20], "Carol", 5);
  return record;
}
std::string carolrecord5(int flags) { return carolrecord() + le32(flags); }

// A file of either version is read: version 5 says which accounts played; version 4 did
// not, and Carol's, whose money is not a new account's $1,000, counts as played.
TEST_F(accounts_, AGoodFileIsReadAndNamesAreTerminated) {
  const struct {
    const char *what;
    std::string bytes;
    int played;
  } cases[] = {
      {"version 4", le32(4) + le32(0x1234) + le32(1) + carolrecord(), 1},
      {"version 5, never played", le32(5) + le32(0x1234) + le32(1) + carolrecord5(0), 0},
      {"version 5, played", le32(5) + le32(0x1234) + le32(1) + carolrecord5(1), 1},
  };
  for (const auto &c : cases) {
    std::string unterminated = c.bytes;
    memset(&unterminated[12 + 20], 'x', 32);
    for (const std::string &bytes : {c.bytes, unterminated}) {
      SCOPED_TRACE(c.what);
      writefile("server.qvk", bytes);
      numofaccounts = 5;
      loadaccounts();
      ASSERT_EQ(numofaccounts, 1);
      EXPECT_EQ(serverid, 0x1234u);
      EXPECT_LT(strlen(accounts[0].name), 32u);
      EXPECT_EQ(accounts[0].played, c.played);
      EXPECT_EQ(readfile("server.qvk"), bytes) << "a good file stays where it is";
    }
    EXPECT_EQ(std::string(accounts[0].name), std::string(31, 'x'));
  }
  // An old file is written again in the version of now, its accounts still played.
  saveaccounts();
  EXPECT_EQ(readfile("server.qvk").size(), 12u + 76u);
  loadaccounts();
  ASSERT_EQ(numofaccounts, 1);
  EXPECT_EQ(accounts[0].played, 1);

  // Without a file every start shows another identity.
  remove("server.qvk");
  loadaccounts();
  uint32_t first = serverid;
  loadaccounts();
  EXPECT_NE(serverid, first);
  EXPECT_EQ(numofaccounts, 0);
}

// A record of version 4 (72 bytes).
std::string version4record(int identity, int loginid, int money, int timeplayed, const char *name) {
  std::string record = le32(identity) + std::string(8, char(identity)) + le32(loginid) + le32(loginid ^ 0x55) +
                       std::string(accountnamesize, 0) + le32(money) + le32(timeplayed) + le32(1) + le32(2) +
                       le32(3);
  memcpy(&record[20], name, std::min(strlen(name), size_t(accountnamesize - 1)));
  return record;
}

// A full file of version 4, which did not mark the accounts that played: one that kept
// nothing of a game (a join's $1,000, no time played, no login id: the accounts that
// version let give way) is read as never played and gives way to a new player; one that
// kept anything stays its player's, also after the file is saved (as version 5) and read
// again and the whole table has given way to new players once more.
TEST_F(accounts_, AFullFileOfVersion4GivesItsNeverPlayedAccountsToNewPlayersAndKeepsThoseThatPlayed) {
  const struct {
    const char *what;
    int loginid, money, timeplayed;
    bool played;
  } cases[] = {
      {"a join's $1,000, no time played", 0, 1000, 0, false},
      {"money won", 0, 1500, 0, true},
      {"money spent", 0, 999, 0, true},
      {"money spent to nothing", 0, 0, 0, true},
      {"in debt", 0, -20, 0, true},
      {"time played", 0, 1000, 600, true},
      {"time played under what stats.txt shows", 0, 1000, 1, true},
      {"the host's own (a login id)", 77, 1000, 0, true},
      {"the host's own, with money and time", 78, 4000, 300, true},
  };
  const int ncases = int(sizeof cases / sizeof cases[0]);
  // The cases are the oldest accounts, the first to give way; the rest of the table is
  // joins that never played.
  constexpr int caseidentity = 1000, filleridentity = 100000;
  std::string file = le32(4) + le32(0x4444) + le32(maxaccounts);
  auto nameof = [](int i) { return "Case " + std::to_string(i); };
  for (int i = 0; i < ncases; i++)
    file += version4record(caseidentity + i, cases[i].loginid, cases[i].money, cases[i].timeplayed, nameof(i).c_str());
  for (int i = ncases; i < maxaccounts; i++) file += version4record(filleridentity + i, 0, 1000, 0, "Passer-by");
  writefile("server.qvk", file);
  loadaccounts();
  ASSERT_EQ(numofaccounts, maxaccounts);
  ASSERT_EQ(serverid, 0x4444u);
  for (int i = 0; i < ncases; i++) {
    SCOPED_TRACE(cases[i].what);
    EXPECT_EQ(accounts[i].played, cases[i].played ? 1 : 0);
  }

  // The cases hold what the file gave them, and are there only when they played.
  auto expectcases = [&](const char *when) {
    for (int i = 0; i < ncases; i++) {
      SCOPED_TRACE(std::string(cases[i].what) + ", " + when);
      const int a = accountwithidentity(caseidentity + i);
      EXPECT_EQ(a >= 0, cases[i].played) << (cases[i].played ? "given away" : "kept");
      if (a < 0) continue;
      EXPECT_EQ(std::string(accounts[a].name), nameof(i));
      EXPECT_EQ(accounts[a].loginid, cases[i].loginid);
      EXPECT_EQ(accounts[a].money, cases[i].money);
      EXPECT_EQ(accounts[a].timeplayed, cases[i].timeplayed);
      EXPECT_EQ(accounts[a].played, 1);
    }
  };
  // New players after the upgrade: every one gets an account.
  int identity = 9000000;
  auto newplayers = [&](int n) {
    int made = 0;
    for (int k = 0; k < n; k++, identity++) {
      pend(identity, 1, "Newcomer");
      made += claimaccount(identity, 1) >= 0;
    }
    return made;
  };
  EXPECT_EQ(newplayers(100), 100) << "new players let in after the upgrade";
  EXPECT_EQ(numofaccounts, maxaccounts);
  expectcases("after 100 new players");

  // Saved in the version of now and read again: the marks hold, and the whole table gives
  // way to new players once more without taking an account that played.
  saveaccounts();
  const std::string saved = readfile("server.qvk");
  ASSERT_EQ(saved.size(), size_t(accountheadersize) + size_t(maxaccounts) * accountrecordsize);
  EXPECT_EQ(int32at(saved, 0), accountfileversion);
  numofaccounts = 0;
  loadaccounts();
  ASSERT_EQ(numofaccounts, maxaccounts);
  expectcases("saved and read again");
  int played = 0;
  for (const auto &c : cases) played += c.played;
  EXPECT_EQ(newplayers(maxaccounts - played), maxaccounts - played);
  expectcases("after a table of new players");
}

std::string noticeabout(const char *file) {
  for (int i = 0; i < numfilenotices(); i++)
    if (strstr(filenotice(i), file) == filenotice(i)) return filenotice(i);
  return "";
}

bool exists(const char *path) {
  struct stat st;
  return stat(path, &st) == 0;
}

// A file this program did not write (another version, a count its bytes do not hold, a
// cut one) is never written over: it is kept whole as "server.qvk.bad" (an older one of
// that name stays and this one becomes ".bad2"), the log and the screens say so, and the
// host goes on with a new file and a fresh identity.
TEST_F(accounts_, ADamagedAccountFileIsKeptAsideWholeAndANewOneStarted) {
  const std::string record = carolrecord();
  const struct {
    const char *what;
    std::string bytes;
  } cases[] = {
      {"version 3", le32(3) + le32(0x1234) + le32(1) + record},
      {"version 6", le32(6) + le32(0x1234) + le32(1) + carolrecord5(0)},
      {"version 5 with a record of version 4", le32(5) + le32(0x1234) + le32(1) + record},
      {"version 4 with a record of version 5", le32(4) + le32(0x1234) + le32(1) + carolrecord5(0)},
      {"a flag this program does not know", le32(5) + le32(0x1234) + le32(1) + carolrecord5(3)},
      {"version 5 cut in its flags", le32(5) + le32(0x1234) + le32(1) + carolrecord5(1).substr(0, 74)},
      {"empty", ""},
      {"cut in the version", std::string("\4\0", 2)},
      {"cut in the header", le32(4) + le32(0x1234)},
      {"a negative count", le32(4) + le32(0x1234) + le32(-1) + record},
      {"65535 accounts announced, one there", le32(4) + le32(0x1234) + le32(65535) + record},
      {"a count beyond the table", le32(4) + le32(0x1234) + le32(70000)},
      {"a record cut short", le32(4) + le32(0x1234) + le32(2) + record + record.substr(0, 40)},
      {"bytes after the records", le32(4) + le32(0x1234) + le32(1) + record + "more"},
  };
  int n = 0;
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    remove("server.qvk.bad");
    remove("server.qvk.bad2");
    const bool older = n++ % 2 == 1;
    if (older) writefile("server.qvk.bad", "an older one");
    const char *aside = older ? "server.qvk.bad2" : "server.qvk.bad";
    writefile("server.qvk", c.bytes);
    numofaccounts = 5;
    ::testing::internal::CaptureStderr();
    loadaccounts();
    const std::string log = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(numofaccounts, 0);
    EXPECT_NE(serverid, 0x1234u);
    EXPECT_FALSE(exists("server.qvk"));
    EXPECT_EQ(readfile(aside), c.bytes);
    if (older) {
      EXPECT_EQ(readfile("server.qvk.bad"), "an older one");
    }
    EXPECT_NE(log.find(std::string("kept as ") + aside), std::string::npos) << log;
    EXPECT_NE(noticeabout("server.qvk").find(aside), std::string::npos) << noticeabout("server.qvk");
    EXPECT_EQ(accountfileunreadable, 0);

    // The host may go on: the round start's save makes the new file beside the kept one.
    EXPECT_EQ(loadhostfiles(), 1);
    add("Dana", 1);
    saveaccounts();
    EXPECT_EQ(readfile("server.qvk").size(), 12u + 76u);
    EXPECT_EQ(readfile(aside), c.bytes);
  }
}

// A file that cannot be read (no permission, a folder in its place) is left as it is:
// nothing is written over it, no game is hosted, and the log and the screens say so
// until it reads again.
TEST_F(accounts_, AnUnreadableAccountFileIsLeftAloneAndNoGameIsHosted) {
  serverid = 0x4321;
  add("Erin", 5);
  add("Finn", 6);
  saveaccounts();
  const std::string bytes = readfile("server.qvk");
  ASSERT_EQ(bytes.size(), 12u + 2 * 76u);
  const struct {
    const char *what;
    bool folder;
  } cases[] = {{"no permission to read", false}, {"a folder", true}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    if (c.folder) {
      ASSERT_EQ(rename("server.qvk", "kept.qvk"), 0);
      ASSERT_EQ(mkdir("server.qvk", 0700), 0);
    } else {
      ASSERT_EQ(chmod("server.qvk", 0), 0);
    }
    {
      qvtest::noreadoverride unreadable;
      ASSERT_TRUE(unreadable.ready());
      numofaccounts = 5;
      ::testing::internal::CaptureStderr();
      loadaccounts();
      EXPECT_EQ(numofaccounts, 0);
      EXPECT_EQ(accountfileunreadable, 1);
      EXPECT_EQ(loadhostfiles(), 0) << "no game is hosted";
      // A game that made an account anyway (the host's own player) saves nothing.
      add("Gus", 7);
      saveaccounts();
      const std::string log = ::testing::internal::GetCapturedStderr();
      EXPECT_NE(log.find("server.qvk cannot be read"), std::string::npos) << log;
      EXPECT_NE(noticeabout("server.qvk").find("cannot be read"), std::string::npos);
    }
    if (c.folder) {
      EXPECT_EQ(rmdir("server.qvk"), 0) << "the folder was replaced";
      ASSERT_EQ(rename("kept.qvk", "server.qvk"), 0);
    } else {
      ASSERT_EQ(chmod("server.qvk", 0600), 0);
    }
    EXPECT_EQ(readfile("server.qvk"), bytes);
    EXPECT_FALSE(exists("server.qvk.bad"));
    // Readable again: the host loads it, may host, and the screens say nothing more.
    EXPECT_EQ(loadhostfiles(), 1);
    EXPECT_EQ(numofaccounts, 2);
    EXPECT_EQ(serverid, 0x4321u);
    EXPECT_EQ(noticeabout("server.qvk"), "");
  }
}

// A start folder that takes no new file (read-only) could not keep any save of the
// accounts: no game is hosted, and the log and the screens say so, whether or not the
// account file is there; the folder writable again, the host may go on and the line goes.
TEST_F(accounts_, AnAccountFileThatCannotBeWrittenHostsNoGame) {
  serverid = 0x5151;
  add("Hana", 8);
  saveaccounts();
  const std::string bytes = readfile("server.qvk");
  for (const bool withfile : {true, false}) {
    SCOPED_TRACE(withfile ? "a file there" : "no file yet");
    if (!withfile) {
      ASSERT_EQ(unlink("server.qvk"), 0);
    }
    ASSERT_EQ(chmod(scratch.path().c_str(), 0555), 0);
    {
      qvtest::noreadoverride nowrite;  // takes the override of write permissions too
      ASSERT_TRUE(nowrite.ready());
      ::testing::internal::CaptureStderr();
      EXPECT_EQ(loadhostfiles(), 0) << "a game was hosted";
      const std::string log = ::testing::internal::GetCapturedStderr();
      EXPECT_NE(log.find("server.qvk cannot be written"), std::string::npos) << log;
      EXPECT_NE(noticeabout("server.qvk").find("cannot be written"), std::string::npos);
      EXPECT_EQ(accountfileunreadable, 0);
    }
    ASSERT_EQ(chmod(scratch.path().c_str(), 0700), 0);
    EXPECT_EQ(readfile("server.qvk"), withfile ? bytes : "");
    EXPECT_EQ(removestaletemporaries("server.qvk"), 0);
    EXPECT_EQ(loadhostfiles(), 1);
    EXPECT_EQ(noticeabout("server.qvk"), "");
    EXPECT_EQ(numofaccounts, withfile ? 1 : 0);
  }
}

TEST_F(accounts_, AFailedSaveKeepsTheOldFile) {
  serverid = 42;
  add("Dana", 1);
  saveaccounts();
  const std::string before = readfile("server.qvk");
  add("Eve", 2);
  // A sync that fails stands for a crash or a full disk during the rewrite.
  int (*saved)(int) = synchook;
  synchook = [](int) { return -1; };
  saveaccounts();
  synchook = saved;
  EXPECT_EQ(readfile("server.qvk"), before);
  EXPECT_EQ(removestaletemporaries("server.qvk"), 0);
}

TEST_F(accounts_, JoinsClaimAccountsAndBannedOnesAreRefusedWithTheLoginUsedUp) {
  pend(500, 1, "Frank");
  pend(501, 2, "Gina");
  EXPECT_EQ(claimaccount(500, 9), -1) << "a wrong token matches no login";
  EXPECT_EQ(numofpendinglogins, 2);
  int frank = claimaccount(500, 1);
  ASSERT_EQ(frank, 0);
  EXPECT_EQ(numofpendinglogins, 1);
  EXPECT_STREQ(accounts[frank].name, "Frank");
  EXPECT_EQ(accounts[frank].money, 1000);
  EXPECT_EQ(accounts[frank].identity64[1], uint8_t(501));
  EXPECT_LE(accounts[frank].eyecolour, 2);

  // Returning under a new name: the same account takes it.
  pend(500, 3, "Franky");
  EXPECT_EQ(claimaccount(500, 3), frank);
  EXPECT_STREQ(accounts[frank].name, "Franky");

  accounts[frank].ban = 10;
  pend(500, 4, "Frank again");
  EXPECT_EQ(claimaccount(500, 4), -1);
  EXPECT_EQ(numofpendinglogins, 1) << "the banned join's login is consumed";
  EXPECT_STREQ(accounts[frank].name, "Franky");
  EXPECT_EQ(numofaccounts, 1);
}

TEST_F(accounts_, HostPlayersGetUniqueNumberedNames) {
  add("Bob", 1).loginid = 100;
  accounts[0].loginkey = 7;
  struct testcase {
    const char *name;
    int loginid;
    const char *accountname;
  } cases[] = {
      {"Bob", 200, "Bob(1)"},
      {"Bob", 201, "Bob(2)"},
      {"A 30-character name goes here", 202, "A 30-character name goes here"},
      {"A 30-character name goes here", 203, "A 30-character name goes(1)"},
      {"A 30-character name goes there", 204, "A 30-character name goes(2)"},
  };
  for (const testcase &c : cases) {
    snprintf(players[1].name, sizeof players[1].name, "%s", c.name);
    players[1].loginid = c.loginid;
    players[1].loginkey = 9;
    int a = registerplayeraccount(1);
    ASSERT_GE(a, 0) << c.name;
    EXPECT_STREQ(accounts[a].name, c.accountname);
    EXPECT_EQ(accounts[a].money, 1000);
    EXPECT_EQ(accounts[a].loginid, c.loginid);
  }
  // The same login again: the key must match, and the name lock decides the name.
  players[1].loginid = 100;
  players[1].loginkey = 8;
  EXPECT_EQ(registerplayeraccount(1), -1);
  players[1].loginkey = 7;
  snprintf(players[1].name, sizeof players[1].name, "Robert");
  EXPECT_EQ(registerplayeraccount(1), 0);
  EXPECT_STREQ(accounts[0].name, "Robert");
  EXPECT_EQ(accounts[0].namelock, 5);
  snprintf(players[1].name, sizeof players[1].name, "Rob");
  EXPECT_EQ(registerplayeraccount(1), 0);
  EXPECT_STREQ(players[1].name, "Robert");
  EXPECT_EQ(accountnameexists("Robert"), 1);
  EXPECT_EQ(accountnameexists("Rober"), 0);
}

TEST_F(accounts_, TaxAndStatistics) {
  struct testcase {
    int money, after;
  } taxes[] = {{30000, 29000}, {10000, 10000}, {10001, 10001}, {10020, 10019}, {-5, -5}};
  for (const testcase &c : taxes) {
    numofaccounts = 0;
    add("T", 1).money = c.money;
    taxaccount(0);
    EXPECT_EQ(accounts[0].money, c.after) << c.money;
  }
  taxaccount(1);
  taxaccount(-1);

  numofaccounts = 0;
  add("Ann", 11).timeplayed = 600;
  add("Ben\r\n3:Forged:1 (1)", 12).timeplayed = 90;
  accounts[1].ban = 3;
  FILE *f = fopen("stats.txt", "wb");
  fclose(f);
  savestats();
  EXPECT_EQ(readfile("stats.txt"),
            "numofmissions=0\r\nnumofbullets=0\r\nusers=2\r\ntotaltime=69\r\naveragetime=34\r\n\r\n"
            "0:Ann:60 (11)\r\n1:Ben:9 (12) BANNED 3\r\n");
}

TEST_F(accounts_, TheHostsLoginPairIsKeptPerServerIdentity) {
  int id1 = 0, key1 = 0, id2 = 0, key2 = 0, again = 0, againkey = 0;
  issueclientkey(&id1, &key1, 1111);
  issueclientkey(&id2, &key2, 2222);
  issueclientkey(&again, &againkey, 1111);
  EXPECT_EQ(again, id1);
  EXPECT_EQ(againkey, key1);
  EXPECT_FALSE(id1 == id2 && key1 == key2);
  EXPECT_FALSE(id1 == 0 && key1 == 0);
  EXPECT_EQ(readfile("logins.qvk").size(), 8u + 2 * 12u);
}

// "logins.qvk" binds the host's own player to its account. One this program did not write
// is kept whole as "logins.qvk.bad" and a new pair is made and kept; one that cannot be
// read is left as it is (the game's pair is not kept) and no game is hosted; a save that
// fails says so.
TEST_F(accounts_, TheLoginFileIsKeptAsideLeftAloneOrSaidToFail) {
  int id = 0, key = 0;
  issueclientkey(&id, &key, 1111);
  const std::string good = readfile("logins.qvk");
  ASSERT_EQ(good.size(), 8u + 12u);
  const struct {
    const char *what;
    std::string bytes;
  } damaged[] = {
      {"not a login file", "junk"},
      {"version 2", le32(2) + good.substr(4)},
      {"65 pairs", le32(1) + le32(65) + good.substr(8)},
      {"a pair cut short", le32(1) + le32(2) + good.substr(8)},
      {"bytes after the pairs", good + "x"},
  };
  for (const auto &c : damaged) {
    SCOPED_TRACE(c.what);
    remove("logins.qvk.bad");
    writefile("logins.qvk", c.bytes);
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(loadhostfiles(), 1);
    const std::string log = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(readfile("logins.qvk.bad"), c.bytes);
    EXPECT_NE(log.find("kept as logins.qvk.bad"), std::string::npos) << log;
    EXPECT_NE(noticeabout("logins.qvk").find("logins.qvk.bad"), std::string::npos);
    int newid = 0, newkey = 0;
    issueclientkey(&newid, &newkey, 1111);
    EXPECT_EQ(readfile("logins.qvk").size(), 8u + 12u) << "a new pair is kept";
    EXPECT_EQ(readfile("logins.qvk.bad"), c.bytes);
  }

  // Unreadable: no game is hosted, and a pair issued anyway is not written over it.
  writefile("logins.qvk", good);
  ASSERT_EQ(chmod("logins.qvk", 0), 0);
  {
    qvtest::noreadoverride unreadable;
    ASSERT_TRUE(unreadable.ready());
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(loadhostfiles(), 0);
    int newid = 0, newkey = 0;
    issueclientkey(&newid, &newkey, 3333);
    const std::string log = ::testing::internal::GetCapturedStderr();
    EXPECT_FALSE(newid == 0 && newkey == 0) << "this game still gets a pair";
    EXPECT_NE(log.find("logins.qvk cannot be read"), std::string::npos) << log;
    EXPECT_NE(noticeabout("logins.qvk").find("cannot be read"), std::string::npos);
  }
  ASSERT_EQ(chmod("logins.qvk", 0600), 0);
  EXPECT_EQ(readfile("logins.qvk"), good);
  EXPECT_EQ(loadhostfiles(), 1);
  EXPECT_EQ(noticeabout("logins.qvk"), "");

  // A save that fails keeps the old file and is logged.
  int (*saved)(int) = synchook;
  synchook = [](int) { return -1; };
  ::testing::internal::CaptureStderr();
  int newid = 0, newkey = 0;
  issueclientkey(&newid, &newkey, 4444);
  const std::string log = ::testing::internal::GetCapturedStderr();
  synchook = saved;
  EXPECT_EQ(readfile("logins.qvk"), good);
  EXPECT_NE(log.find("logins.qvk could not be written"), std::string::npos) << log;
}
