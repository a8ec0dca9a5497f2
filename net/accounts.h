// Accounts and the host's files: every player who joined this host, kept in
// "server.qvk" in the current folder with the host's identity, the statistics file
// "stats.txt", and the login pairs the host's own player uses ("logins.qvk").
#pragma once
#include <cstdint>
#include <cstdio>

namespace qv {

constexpr int maxaccounts = 65535;
constexpr int accountnamesize = 32;
// The file: a header (version, identity, count) and a record per account. Version 5 adds
// the account's flags after the fields of version 4, which is still read: an account of it
// counts as played when it kept anything of a game or was the host's own (the rule by
// which version 4 let an account give way), the others as never played.
constexpr int accountfileversion = 5;
constexpr int accountrecordsize = 76;
constexpr int oldaccountfileversion = 4;
constexpr int oldaccountrecordsize = 72;
constexpr int accountheadersize = 12;
constexpr int accountplayedflag = 1;  // the only flag a record may hold

struct account {
  int loginid, loginkey;  // the host's own player's login pair (0 for joins)
  int identity;           // the identity number the master server announced
  unsigned char identity64[8];
  char name[accountnamesize];  // zero-terminated
  int namelock;  // above 0: the host's own player takes the account's name
  int money;     // carried between rounds and games, 1000 for a new account
  int timeplayed;
  int eyecolour, skin, hair;
  int ban;  // above 0: banned (not stored)
  // 1 once the account joined a round (its client built the round, or it is the host's
  // own player's): it is never given to another player. Stored.
  int played;
  // When it was made, in the order accounts are made (not stored: the file keeps the
  // accounts in this order, so a loaded table's order is their age).
  uint32_t made;
};
extern account accounts[maxaccounts];
extern int numofaccounts;
constexpr int newaccountmoney = 1000;
extern uint32_t serverid;

// A login the master server announced, waiting for its join.
constexpr int maxpendinglogins = 1024;
struct pendinglogin {
  int identity;
  unsigned char identity64[8];
  int jointoken;
  char name[accountnamesize];
  int age;  // ticks
  uint32_t address;  // where the login was asked from, as the master saw it
  uint32_t serial;   // the order the host took the announcements in
  int proofsent;     // 1 once a join from another address was sent the proof of its own
  uint32_t proofat;  // getticks when the last proof went
  int waiter;        // its place in the host's line of waiting joins + 1, -1 none, 0 not looked for
};
extern pendinglogin pendinglogins[maxpendinglogins];
extern int numofpendinglogins;

// The account of a join that matches a pending login (made when new), or -1 for no
// matching login, a full table or a banned account; the login is used up either way. A
// full table makes room in place of an account that never played, the oldest in its
// turn: one that never joined a round and keeps nothing of a game (the money a new one
// has, no time played, no player or human of it in the game), is not the host's own
// player's and is not banned or kicked (one that is, at its turn, waits for the next
// round of turns).
int claimaccount(int identity, int jointoken);
// The account claimaccount takes for an identity (the last with it), -1 none: a keyed
// lookup, whatever the table holds.
int accountwithidentity(int identity);
// The account joined a round: it is kept for its player from now on.
void markaccountplayed(int account);
// 1 when an account's name equals name over its first min(length, 24) characters, the
// account's name ending there too when name is shorter: names are the same when they
// agree in their first 24 characters ("Rob" is not "Robert").
int accountnameexists(const char *name);
// The account of the player's login pair (made when new, with a unique name), or -1 when
// the key does not match or the table is full of accounts that played.
int registerplayeraccount(int player);
// "server.qvk": written atomically (a failed write keeps the old file, with a log line),
// the accounts in the order they were made.
// Read with a fresh identity first; a file of another version, with a count beyond the
// table or a size other than its count's records is not understood: it is kept aside
// ("server.qvk.bad", never replacing one) and a new file is started, said in the log and
// on the screens. A file that cannot be read is left as it is: accountfileunreadable is
// then 1, nothing is written over it and no game is hosted until it reads again.
void saveaccounts();
void loadaccounts();
int writeaccounts(FILE *f);
// 1 when the stream held a usable account file (accounts and identity replaced), else
// 0 with the fresh identity and no accounts.
int readaccounts(FILE *f, long filesize);
extern int accountfileunreadable;
// The same for "logins.qvk": 1 while it cannot be read.
extern int loginfileunreadable;
// What the host screen does before a hosted game: loads the accounts and looks at the
// login file (each kept aside when not understood). 1 when a game may be hosted, 0 when
// one of them cannot be read or the account file cannot be written in its folder (the
// log and the screens say which).
int loadhostfiles();
void savestats();
// Money above 10000 loses 5 % of the excess.
void taxaccount(int account);
// The host's own login pair for a server identity: found in "logins.qvk" or made from
// the secure generator and stored there (a failed save logs; a file that cannot be read
// gets a pair for this game only and is not written).
void issueclientkey(int *identity, int *key, uint32_t serveridentity);
// A number from the generator seeded from the kernel's random source.
uint32_t securenumber();
// Fills the player rules' account hook and the human step's death tax.
void registeraccounthooks();

}  // namespace qv
