#include "net/accounts.h"

#include <cstring>
#include <sys/stat.h>

#include "frame/files.h"
#include "frame/logs.h"
#include "frame/mathlib.h"
#include "gameplay/corporations.h"
#include "gameplay/players.h"
#include "humans/humans.h"
#include "humans/items.h"

namespace qv {

account accounts[maxaccounts];
int numofaccounts = 0;
uint32_t serverid = 0;
pendinglogin pendinglogins[maxpendinglogins];
int numofpendinglogins = 0;

static const char accountfile[] = "server.qvk";
static const char statsfile[] = "stats.txt";
static const char loginfile[] = "logins.qvk";

uint32_t securenumber() {
  // The generator starts from the kernel's random source the first time a key is made:
  // a key from a known seed could be guessed.
  static int seeded = 0;
  if (!seeded) {
    seedrandomsecure();
    seeded = 1;
  }
  return uint32_t(randomint());
}

static void newlook(account &a) {
  a.eyecolour = rand() % 3;
  a.skin = rand() & 7;
  a.hair = rand() & 3;
}

int claimaccount(int identity, int jointoken) {
  int login = -1;
  for (int i = 0; i < numofpendinglogins && i < maxpendinglogins; i++)
    if (pendinglogins[i].identity == identity && pendinglogins[i].jointoken == jointoken) login = i;
  if (login < 0) return -1;
  const pendinglogin &pl = pendinglogins[login];
  int found = -1;
  for (int a = 0; a < numofaccounts; a++)
    if (accounts[a].identity == pl.identity) found = a;
  if (found < 0 && numofaccounts < maxaccounts) {
    found = numofaccounts++;
    accounts[found] = {};
    accounts[found].money = 1000;
    newlook(accounts[found]);
  }
  int result = -1;
  if (found >= 0) {
    account &a = accounts[found];
    if (a.ban <= 0) {
      a.identity = pl.identity;
      memcpy(a.identity64, pl.identity64, sizeof a.identity64);
      memcpy(a.name, pl.name, accountnamesize);
      a.name[accountnamesize - 1] = 0;
      result = found;
    }
  }
  // The login is used up whether or not the join was let in.
  pendinglogins[login] = pendinglogins[numofpendinglogins - 1];
  numofpendinglogins--;
  return result;
}

int accountnameexists(const char *name) {
  if (!name) return 0;
  size_t length = strnlen(name, accountnamesize);
  if (length > 24) length = 24;
  for (int a = 0; a < numofaccounts; a++)
    if (strncmp(accounts[a].name, name, length) == 0 && (length == 24 || accounts[a].name[length] == 0))
      return 1;
  return 0;
}

int registerplayeraccount(int p) {
  if (p < 0 || p >= maxplayers) return -1;
  player &pl = players[p];
  for (int a = 0; a < numofaccounts; a++) {
    account &acc = accounts[a];
    if (acc.loginid != pl.loginid) continue;
    if (acc.loginkey != pl.loginkey) return -1;
    if (acc.namelock != 0) {
      memcpy(pl.name, acc.name, playernamelength);
      pl.name[playernamelength - 1] = 0;
    } else {
      memcpy(acc.name, pl.name, accountnamesize);
      acc.name[accountnamesize - 1] = 0;
      acc.namelock = 5;
    }
    return a;
  }
  if (numofaccounts >= maxaccounts) return -1;
  // The new name is made unique before the account joins the table.
  char name[accountnamesize];
  memcpy(name, pl.name, sizeof name);
  name[accountnamesize - 1] = 0;
  char base[25];
  memcpy(base, pl.name, 24);
  base[24] = 0;
  // The name as given is compared over its first 24 characters; a numbered name in full,
  // since its first 24 characters are always those of the name it was made from.
  int taken = accountnameexists(name);
  for (int attempt = 1; attempt < 1000 && taken; attempt++) {
    char numbered[48];
    snprintf(numbered, sizeof numbered, "%s(%d)", base, attempt);
    memcpy(name, numbered, sizeof name - 1);
    name[sizeof name - 1] = 0;
    taken = 0;
    for (int b = 0; b < numofaccounts && !taken; b++) taken = strcmp(accounts[b].name, name) == 0;
  }
  int a = numofaccounts++;
  accounts[a] = {};
  accounts[a].loginid = pl.loginid;
  accounts[a].loginkey = pl.loginkey;
  memcpy(accounts[a].name, name, sizeof name);
  accounts[a].money = 1000;
  newlook(accounts[a]);
  return a;
}

int writeaccounts(FILE *f) {
  int ok = writeint32(f, accountfileversion) && writeint32(f, int(serverid)) && writeint32(f, numofaccounts);
  for (int i = 0; ok && i < numofaccounts; i++) {
    const account &a = accounts[i];
    ok = writeint32(f, a.identity) && writebytes(f, a.identity64, 8) && writeint32(f, a.loginid) &&
         writeint32(f, a.loginkey) && writebytes(f, a.name, accountnamesize) && writeint32(f, a.money) &&
         writeint32(f, a.timeplayed) && writeint32(f, a.eyecolour) && writeint32(f, a.skin) &&
         writeint32(f, a.hair);
  }
  return ok;
}

void saveaccounts() {
  atomicfile file;
  FILE *f = beginatomicwrite(&file, accountfile, 0600);
  if (!f) {
    fprintf(stderr, "%s could not be written\n", accountfile);
    return;
  }
  if (!writeaccounts(f)) {
    cancelatomicwrite(&file);
    fprintf(stderr, "%s could not be written; the old file is kept\n", accountfile);
    return;
  }
  if (!endatomicwrite(&file)) fprintf(stderr, "%s could not be written; the old file is kept\n", accountfile);
}

static int refuse(const char *why) {
  fprintf(stderr, "%s refused: %s\n", accountfile, why);
  numofaccounts = 0;
  return 0;
}

int readaccounts(FILE *f, long filesize) {
  numofaccounts = 0;
  int version = 0, id = 0, count = 0;
  if (!readint32(f, &version)) return refuse("too short for its version");
  if (version != accountfileversion) {
    fprintf(stderr, "%s of version %d ignored\n", accountfile, version);
    return 0;
  }
  if (!readint32(f, &id) || !readint32(f, &count)) return refuse("too short for its header");
  if (count < 0) return refuse("a negative account count");
  long held = filesize >= accountheadersize ? (filesize - accountheadersize) / accountrecordsize : 0;
  int wanted = count;
  if (count > maxaccounts) count = maxaccounts;
  if (count > held) count = int(held);
  if (count != wanted) fprintf(stderr, "%s: %d accounts announced, %d read\n", accountfile, wanted, count);
  for (int i = 0; i < count; i++) {
    account a = {};
    int ok = readint32(f, &a.identity) && readbytes(f, a.identity64, 8) && readint32(f, &a.loginid) &&
             readint32(f, &a.loginkey) && readbytes(f, a.name, accountnamesize) && readint32(f, &a.money) &&
             readint32(f, &a.timeplayed) && readint32(f, &a.eyecolour) && readint32(f, &a.skin) &&
             readint32(f, &a.hair);
    if (!ok) return refuse("an account record cut short");
    a.name[accountnamesize - 1] = 0;
    accounts[i] = a;
  }
  serverid = uint32_t(id);
  numofaccounts = count;
  return 1;
}

void loadaccounts() {
  serverid = securenumber();
  numofaccounts = 0;
  FILE *f = fopen(accountfile, "rb");
  if (!f) return;
  struct stat info;
  long size = fstat(fileno(f), &info) == 0 ? long(info.st_size) : 0;
  uint32_t fresh = serverid;
  if (!readaccounts(f, size)) serverid = fresh;
  fclose(f);
}

void savestats() {
  FILE *f = fopen(statsfile, "wb");
  if (!f) return;
  unsigned total = 0;
  for (int a = 0; a < numofaccounts; a++) total += unsigned(accounts[a].timeplayed) / 10u;
  fprintf(f, "numofmissions=%d\r\n", numofmissions);
  fprintf(f, "numofbullets=%d\r\n", numofbullets);
  fprintf(f, "users=%d\r\n", numofaccounts);
  fprintf(f, "totaltime=%d\r\n", int(total));
  fprintf(f, "averagetime=%d\r\n", numofaccounts > 0 ? int(total / unsigned(numofaccounts)) : 0);
  fputs("\r\n", f);
  for (int a = 0; a < numofaccounts; a++) {
    const account &acc = accounts[a];
    // A line break in a name would start a forged line.
    int namelength = int(linelength(acc.name));
    fprintf(f, "%d:%.*s:%d (%d)", a, namelength, acc.name, acc.timeplayed / 10, acc.identity);
    if (acc.ban > 0) fprintf(f, " BANNED %d", acc.ban);
    fputs("\r\n", f);
  }
  fclose(f);
}

void taxaccount(int a) {
  if (a < 0 || a >= numofaccounts) return;
  account &acc = accounts[a];
  if (acc.money > 10000) acc.money -= int((double(acc.money) - 10000) * 0.05);
}

// ---------------------------------------------------------------------------
// The host's own login pairs: one per server identity, kept in "logins.qvk" (version,
// count, then identity, login id and key per pair), readable by the user only.

constexpr int maxloginpairs = 64;
struct loginpair {
  uint32_t server;
  int id, key;
};

void issueclientkey(int *identity, int *key, uint32_t serveridentity) {
  loginpair pairs[maxloginpairs];
  int count = 0;
  FILE *f = fopen(loginfile, "rb");
  if (f) {
    int version = 0, n = 0;
    if (readint32(f, &version) && version == 1 && readint32(f, &n) && n >= 0 && n <= maxloginpairs) {
      for (int i = 0; i < n; i++) {
        int server = 0;
        if (!readint32(f, &server) || !readint32(f, &pairs[i].id) || !readint32(f, &pairs[i].key)) break;
        pairs[i].server = uint32_t(server);
        count = i + 1;
      }
    } else {
      fprintf(stderr, "%s refused: not a login file\n", loginfile);
    }
    fclose(f);
  }
  for (int i = 0; i < count; i++) {
    if (pairs[i].server != serveridentity) continue;
    if (identity) *identity = pairs[i].id;
    if (key) *key = pairs[i].key;
    return;
  }
  loginpair made = {serveridentity, int(securenumber()), int(securenumber())};
  // The oldest pair makes room for the new one.
  if (count == maxloginpairs) {
    memmove(pairs, pairs + 1, sizeof pairs[0] * (maxloginpairs - 1));
    count--;
  }
  pairs[count++] = made;
  if (identity) *identity = made.id;
  if (key) *key = made.key;
  atomicfile file;
  FILE *out = beginatomicwrite(&file, loginfile, 0600);
  if (!out) return;
  int ok = writeint32(out, 1) && writeint32(out, count);
  for (int i = 0; ok && i < count; i++)
    ok = writeint32(out, int(pairs[i].server)) && writeint32(out, pairs[i].id) && writeint32(out, pairs[i].key);
  if (!ok)
    cancelatomicwrite(&file);
  else
    endatomicwrite(&file);
}

static void setaccountmoney(int a, int money) {
  if (a >= 0 && a < numofaccounts) accounts[a].money = money;
}

void registeraccounthooks() {
  playerhooks.setaccountmoney = setaccountmoney;
  humanhooks.taxaccount = taxaccount;
}

}  // namespace qv
