#include "net/accounts.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <sys/stat.h>

#include "frame/files.h"
#include "frame/logs.h"
#include "frame/mathlib.h"
#include "gameplay/corporations.h"
#include "gameplay/players.h"
#include "humans/humans.h"
#include "humans/items.h"
#include "net/connections.h"

namespace qv {

account accounts[maxaccounts];
int numofaccounts = 0;
static uint32_t accountsmade = 0;  // the made number of the newest account
uint32_t serverid = 0;
pendinglogin pendinglogins[maxpendinglogins];
int numofpendinglogins = 0;

static const char accountfile[] = "server.qvk";
static const char statsfile[] = "stats.txt";
static const char loginfile[] = "logins.qvk";
int accountfileunreadable = 0;
int loginfileunreadable = 0;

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

// ---------------------------------------------------------------------------
// The accounts by identity: an open-addressed table (linear probing) of every identity the
// accounts hold, with the last account that holds it and how many do, so that a join finds
// its account in a few probes however full the table is. It follows every change this file
// makes; it is made again from the table when the count changed elsewhere (a test's
// table, a file read), and when an entry names an account that no longer holds it.

namespace {

constexpr int identitybits = 17;  // twice the accounts' room: the probes stay short
struct identityentry {
  uint32_t made;  // in use while it equals the index's making: a new making empties it at once
  int identity;
  int account;  // the last account that holds it
  int count;    // how many do
};
struct identityindex {
  identityentry entries[1 << identitybits];
  uint32_t making;  // 0: not made yet
  int indexed;      // the account count it follows
};
identityindex byidentity;

uint32_t identityslot(int identity) { return (uint32_t(identity) * 2654435761u) >> (32 - identitybits); }
bool inuse(const identityentry &e) { return e.made == byidentity.making; }

// The entry of an identity, or the free entry where it would go.
identityentry &identityentryof(int identity) {
  uint32_t slot = identityslot(identity);
  while (inuse(byidentity.entries[slot]) && byidentity.entries[slot].identity != identity)
    slot = (slot + 1) & ((1u << identitybits) - 1);
  return byidentity.entries[slot];
}

void indexaccount(int a) {
  identityentry &e = identityentryof(accounts[a].identity);
  if (!inuse(e)) {
    e = {byidentity.making, accounts[a].identity, a, 1};
    return;
  }
  e.count++;
  if (a > e.account) e.account = a;
}

// Takes the account's identity out (before the account changes it); the entries after a
// freed one move up so that every probe still finds its identity.
void unindexaccount(int a) {
  const int identity = accounts[a].identity;
  identityentry &e = identityentryof(identity);
  if (!inuse(e)) return;
  if (--e.count > 0) {
    if (e.account == a) {
      e.account = -1;
      for (int b = numofaccounts - 1; b >= 0 && e.account < 0; b--)
        if (b != a && accounts[b].identity == identity) e.account = b;
    }
    return;
  }
  const uint32_t mask = (1u << identitybits) - 1;
  uint32_t hole = uint32_t(&e - byidentity.entries);
  byidentity.entries[hole].made = 0;
  for (uint32_t next = (hole + 1) & mask; inuse(byidentity.entries[next]); next = (next + 1) & mask) {
    const uint32_t home = identityslot(byidentity.entries[next].identity);
    // The entry may fill the hole when its home is not between the hole and it.
    if (((next - home) & mask) >= ((next - hole) & mask)) {
      byidentity.entries[hole] = byidentity.entries[next];
      byidentity.entries[next].made = 0;
      hole = next;
    }
  }
}

void buildidentityindex() {
  if (++byidentity.making == 0) {  // every making's number used: the entries start again
    memset(byidentity.entries, 0, sizeof byidentity.entries);
    byidentity.making = 1;
  }
  const int n = std::min(std::max(numofaccounts, 0), maxaccounts);
  for (int a = 0; a < n; a++) indexaccount(a);
  byidentity.indexed = numofaccounts;
}

void followtable() {
  if (byidentity.making == 0 || byidentity.indexed != numofaccounts) buildidentityindex();
}

}  // namespace

int accountwithidentity(int identity) {
  followtable();
  for (int attempt = 0; attempt < 2; attempt++) {
    const identityentry &e = identityentryof(identity);
    if (!inuse(e)) return -1;
    if (e.account >= 0 && e.account < numofaccounts && accounts[e.account].identity == identity) return e.account;
    buildidentityindex();  // the table changed behind it
  }
  return -1;
}

void markaccountplayed(int a) {
  if (a >= 0 && a < numofaccounts) accounts[a].played = 1;
}

// Where the next search for an account that gives way begins: in a full table the
// accounts that never played give way in the order they were made, which is the table's
// order from here (the table fills in order, a file is read oldest first, and each
// account made in a place that gave way is the newest).
static int reusecursor = 0;

// Whether an account's stored fields keep anything of a game or a player: the host's own
// player's (a login id), money other than a new account's, time played.
static bool keptanything(const account &acc) {
  return acc.loginid != 0 || acc.money != newaccountmoney || acc.timeplayed != 0;
}

// Whether account a may give way to a new one (`bound`: the accounts players and humans
// in the game hold).
static bool givesway(int a, const uint8_t *bound) {
  const account &acc = accounts[a];
  if (bound[a] || acc.played || keptanything(acc) || acc.ban > 0) return false;
  return !iskickedplayer(a, acc.identity);  // a kick names its account
}

// The place of a new account, cleared and not yet indexed by its identity: the end of the
// table, or in a full one the next account in turn that never played; -1 when none may
// give way.
static int accountplace() {
  followtable();
  int place = -1;
  if (numofaccounts < maxaccounts) {
    place = numofaccounts++;
    byidentity.indexed = numofaccounts;
  } else {
    // The players and humans bound to accounts, marked once for the whole table.
    static uint8_t bound[maxaccounts];
    memset(bound, 0, sizeof bound);
    for (const player &p : players)
      if (p.active && p.account >= 0 && p.account < maxaccounts) bound[p.account] = 1;
    for (const human &h : humans)
      if (h.active && h.account >= 0 && h.account < maxaccounts) bound[h.account] = 1;
    if (reusecursor < 0 || reusecursor >= numofaccounts) reusecursor = 0;
    for (int step = 0; step < numofaccounts && place < 0; step++) {
      const int a = (reusecursor + step) % numofaccounts;
      if (givesway(a, bound)) place = a;
    }
    if (place < 0) return -1;
    reusecursor = (place + 1) % numofaccounts;
    unindexaccount(place);
  }
  accounts[place] = {};
  accounts[place].made = ++accountsmade;
  return place;
}

int claimaccount(int identity, int jointoken) {
  int login = -1;
  for (int i = 0; i < numofpendinglogins && i < maxpendinglogins; i++)
    if (pendinglogins[i].identity == identity && pendinglogins[i].jointoken == jointoken) login = i;
  if (login < 0) return -1;
  const pendinglogin &pl = pendinglogins[login];
  int found = accountwithidentity(pl.identity);
  if (found < 0) {
    found = accountplace();
    if (found >= 0) {
      accounts[found].identity = pl.identity;
      indexaccount(found);
      accounts[found].money = newaccountmoney;
      newlook(accounts[found]);
    }
  }
  int result = -1;
  if (found >= 0) {
    account &a = accounts[found];
    if (a.ban <= 0) {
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
    acc.played = 1;  // the host's own player is in the game it sets up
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
  int a = accountplace();
  if (a < 0) return -1;
  indexaccount(a);  // identity 0, as the table has always held it
  accounts[a].played = 1;
  accounts[a].loginid = pl.loginid;
  accounts[a].loginkey = pl.loginkey;
  memcpy(accounts[a].name, name, sizeof name);
  accounts[a].money = newaccountmoney;
  newlook(accounts[a]);
  return a;
}

int writeaccounts(FILE *f) {
  int ok = writeint32(f, accountfileversion) && writeint32(f, int(serverid)) && writeint32(f, numofaccounts);
  // Oldest first: an account made in the place of one that gave way goes after the others.
  static int order[maxaccounts];
  const int n = std::min(std::max(numofaccounts, 0), maxaccounts);
  for (int i = 0; i < n; i++) order[i] = i;
  std::stable_sort(order, order + n, [](int x, int y) { return int32_t(accounts[x].made - accounts[y].made) < 0; });
  for (int i = 0; ok && i < n; i++) {
    const account &a = accounts[order[i]];
    ok = writeint32(f, a.identity) && writebytes(f, a.identity64, 8) && writeint32(f, a.loginid) &&
         writeint32(f, a.loginkey) && writebytes(f, a.name, accountnamesize) && writeint32(f, a.money) &&
         writeint32(f, a.timeplayed) && writeint32(f, a.eyecolour) && writeint32(f, a.skin) &&
         writeint32(f, a.hair) && writeint32(f, a.played ? accountplayedflag : 0);
  }
  return ok;
}

void saveaccounts() {
  if (accountfileunreadable) {
    fprintf(stderr, "%s is not written: it could not be read and is left as it is\n", accountfile);
    return;
  }
  atomicfile file;
  FILE *f = beginatomicwrite(&file, accountfile, 0600);
  if (!f) {
    fprintf(stderr, "%s could not be written (%s); the old file is kept\n", accountfile, strerror(errno));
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
  byidentity.indexed = -1;  // made again from what is read
  reusecursor = 0;
  int version = 0, id = 0, count = 0;
  if (!readint32(f, &version)) return refuse("too short for its version");
  if (version != accountfileversion && version != oldaccountfileversion) {
    fprintf(stderr, "%s refused: version %d, not %d or %d\n", accountfile, version, accountfileversion,
            oldaccountfileversion);
    return 0;
  }
  const bool old = version == oldaccountfileversion;
  const long recordsize = old ? oldaccountrecordsize : accountrecordsize;
  if (!readint32(f, &id) || !readint32(f, &count)) return refuse("too short for its header");
  if (count < 0) return refuse("a negative account count");
  if (count > maxaccounts) return refuse("more accounts than the table holds");
  // The file holds exactly the records it announces: one cut short or with more behind
  // them is not an account file this program wrote.
  if (filesize != accountheadersize + long(count) * recordsize) {
    fprintf(stderr, "%s refused: %d accounts of version %d announced in %ld bytes\n", accountfile, count, version,
            filesize);
    return 0;
  }
  int oldplayed = 0;
  for (int i = 0; i < count; i++) {
    account a = {};
    int flags = 0;
    int ok = readint32(f, &a.identity) && readbytes(f, a.identity64, 8) && readint32(f, &a.loginid) &&
             readint32(f, &a.loginkey) && readbytes(f, a.name, accountnamesize) && readint32(f, &a.money) &&
             readint32(f, &a.timeplayed) && readint32(f, &a.eyecolour) && readint32(f, &a.skin) &&
             readint32(f, &a.hair) && (old || readint32(f, &flags));
    if (!ok) return refuse("an account record cut short");
    if (flags & ~accountplayedflag) return refuse("an account with flags this program does not know");
    // Version 4 kept no mark: an account counts as played by the rule that version went by,
    // anything of a game kept (money moved, time played) or the host's own (a login id).
    if (old) {
      flags = keptanything(a) ? accountplayedflag : 0;
      oldplayed += flags;
    }
    a.played = flags & accountplayedflag;
    a.name[accountnamesize - 1] = 0;
    a.made = uint32_t(i) + 1;
    accounts[i] = a;
  }
  serverid = uint32_t(id);
  numofaccounts = count;
  accountsmade = uint32_t(count);
  if (old && count > 0)
    fprintf(stderr, "%s of version %d: %d of its %d accounts kept something of a game and are kept for their players\n",
            accountfile, version, oldplayed, count);
  return 1;
}

// A host file that cannot be read is left alone, not written and hosts nothing; the
// screens say so until it reads again.
static void markunreadable(int *flag, const char *file, int error) {
  *flag = 1;
  reportfile(file, "%s cannot be read (%s): no game is hosted until it can", file, strerror(error));
}
static void markreadable(int *flag, const char *file) {
  if (*flag) clearfilenotice(file);
  *flag = 0;
}
// A host file that is not understood is kept aside; one that cannot even be moved is
// treated as unreadable.
static void keepfileaside(int *flag, const char *file, const char *started) {
  char aside[64];
  if (!keepaside(file, aside, sizeof aside)) {
    markunreadable(flag, file, errno);
    return;
  }
  markreadable(flag, file);
  reportfile(file, "%s was not understood: it is kept as %s and %s", file, aside, started);
}

void loadaccounts() {
  serverid = securenumber();
  numofaccounts = 0;
  FILE *f = nullptr;
  int opened = openinput(accountfile, &f);
  if (opened <= 0) {
    if (opened == 0)
      markreadable(&accountfileunreadable, accountfile);
    else
      markunreadable(&accountfileunreadable, accountfile, errno);
    return;
  }
  struct stat info;
  long size = fstat(fileno(f), &info) == 0 ? long(info.st_size) : 0;
  uint32_t fresh = serverid;
  int read = readaccounts(f, size);
  int failed = ferror(f);
  fclose(f);
  if (read) {
    markreadable(&accountfileunreadable, accountfile);
    return;
  }
  serverid = fresh;
  numofaccounts = 0;
  if (failed)
    markunreadable(&accountfileunreadable, accountfile, EIO);
  else
    keepfileaside(&accountfileunreadable, accountfile, "a new account file is started");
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

// The pairs "logins.qvk" holds: 1 when they can be used (read, or none: no file, or one
// that was not understood and is now kept aside), 0 when the file cannot be read.
static int loadloginpairs(loginpair *pairs, int *count) {
  *count = 0;
  FILE *f = nullptr;
  int opened = openinput(loginfile, &f);
  if (opened <= 0) {
    if (opened == 0) {
      markreadable(&loginfileunreadable, loginfile);
      return 1;
    }
    markunreadable(&loginfileunreadable, loginfile, errno);
    return 0;
  }
  struct stat info;
  const long size = fstat(fileno(f), &info) == 0 ? long(info.st_size) : -1;
  int version = 0, n = 0;
  int ok = readint32(f, &version) && version == 1 && readint32(f, &n) && n >= 0 && n <= maxloginpairs &&
           size == 8 + 12 * long(n);
  for (int i = 0; ok && i < n; i++) {
    int server = 0;
    ok = readint32(f, &server) && readint32(f, &pairs[i].id) && readint32(f, &pairs[i].key);
    pairs[i].server = uint32_t(server);
  }
  const int failed = ferror(f);
  fclose(f);
  if (ok) {
    *count = n;
    markreadable(&loginfileunreadable, loginfile);
    return 1;
  }
  if (failed) {
    markunreadable(&loginfileunreadable, loginfile, EIO);
    return 0;
  }
  fprintf(stderr, "%s refused: not a login file\n", loginfile);
  keepfileaside(&loginfileunreadable, loginfile, "new login pairs are made");
  return !loginfileunreadable;
}

void issueclientkey(int *identity, int *key, uint32_t serveridentity) {
  loginpair pairs[maxloginpairs];
  int count = 0;
  const int usable = loadloginpairs(pairs, &count);
  for (int i = 0; i < count; i++) {
    if (pairs[i].server != serveridentity) continue;
    if (identity) *identity = pairs[i].id;
    if (key) *key = pairs[i].key;
    return;
  }
  loginpair made = {serveridentity, int(securenumber()), int(securenumber())};
  if (identity) *identity = made.id;
  if (key) *key = made.key;
  if (!usable) {
    fprintf(stderr, "%s is not written: it could not be read; this game's login pair is not kept\n", loginfile);
    return;
  }
  // The oldest pair makes room for the new one.
  if (count == maxloginpairs) {
    memmove(pairs, pairs + 1, sizeof pairs[0] * (maxloginpairs - 1));
    count--;
  }
  pairs[count++] = made;
  atomicfile file;
  FILE *out = beginatomicwrite(&file, loginfile, 0600);
  int ok = out != nullptr;
  const int error = errno;
  if (ok) {
    ok = writeint32(out, 1) && writeint32(out, count);
    for (int i = 0; ok && i < count; i++)
      ok = writeint32(out, int(pairs[i].server)) && writeint32(out, pairs[i].id) && writeint32(out, pairs[i].key);
    if (!ok)
      cancelatomicwrite(&file);
    else
      ok = endatomicwrite(&file);
  }
  if (!ok)
    fprintf(stderr, "%s could not be written (%s); this game's login pair is not kept\n", loginfile,
            out ? "the write failed" : strerror(error));
}

// 1 when the account file can be saved where it lives: a save's temporary file is made
// there and removed again. A folder that takes no new file (read-only, full) would lose
// every joined player's account, so the log and the screens say so until it takes one.
static int accountfileunwritable = 0;
static int accountfilewritable() {
  atomicfile file;
  if (!beginatomicwrite(&file, accountfile, 0600)) {
    const int error = errno;
    accountfileunwritable = 1;
    reportfile(accountfile, "%s cannot be written (%s): no game is hosted until it can", accountfile,
               strerror(error));
    return 0;
  }
  cancelatomicwrite(&file);
  if (accountfileunwritable) clearfilenotice(accountfile);
  accountfileunwritable = 0;
  return 1;
}

int loadhostfiles() {
  loadaccounts();
  loginpair pairs[maxloginpairs];
  int count = 0;
  loadloginpairs(pairs, &count);
  if (accountfileunreadable || loginfileunreadable) return 0;
  return accountfilewritable();
}

static void setaccountmoney(int a, int money) {
  if (a >= 0 && a < numofaccounts) accounts[a].money = money;
}

void registeraccounthooks() {
  playerhooks.setaccountmoney = setaccountmoney;
  humanhooks.taxaccount = taxaccount;
}

}  // namespace qv
