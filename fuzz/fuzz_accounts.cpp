// "server.qvk" from any bytes (of the version written now or of the old one): the reader
// must not crash, must keep the count within the table and every name terminated, and what
// the writer makes of the result must read back as the same accounts, played or not.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "fuzz/fuzzsupport.h"
#include "net/accounts.h"

using namespace qv;

namespace {

void check(bool ok, const char *what) {
  if (!ok) {
    fprintf(fuzzsupport::findings(), "account file: %s\n", what);
    abort();
  }
}

// The stored fields of an account, as the file holds them.
bool samestored(const account &a, const account &b) {
  return a.identity == b.identity && memcmp(a.identity64, b.identity64, 8) == 0 && a.loginid == b.loginid &&
         a.loginkey == b.loginkey && strcmp(a.name, b.name) == 0 && a.money == b.money &&
         a.timeplayed == b.timeplayed && a.eyecolour == b.eyecolour && a.skin == b.skin && a.hair == b.hair &&
         a.played == b.played;
}

account first[maxaccounts];

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  fuzzsupport::quietlogs();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  FILE *f = fmemopen(const_cast<uint8_t *>(data), size ? size : 1, "rb");
  if (!f) return 0;
  if (size == 0) {
    fclose(f);
    f = fmemopen(const_cast<char *>(""), 1, "rb");
    if (!f) return 0;
    fgetc(f);
  }
  serverid = 7;
  int ok = readaccounts(f, long(size));
  fclose(f);
  check(numofaccounts >= 0 && numofaccounts <= maxaccounts, "count outside the table");
  check(ok || numofaccounts == 0, "a refused file left accounts");
  check(size_t(numofaccounts) * oldaccountrecordsize + accountheadersize <= size || numofaccounts == 0,
        "more accounts than the file holds");
  for (int a = 0; a < numofaccounts; a++) {
    check(memchr(accounts[a].name, 0, accountnamesize), "name not terminated");
    check(accounts[a].played == 0 || accounts[a].played == 1, "a played flag other than 0 or 1");
  }
  if (!ok) return 0;

  int count = numofaccounts;
  uint32_t id = serverid;
  memcpy(first, accounts, sizeof(account) * size_t(count));
  static char buffer[accountheadersize + accountrecordsize * 4096];
  if (count > 4096) return 0;
  FILE *out = fmemopen(buffer, sizeof buffer, "wb");
  if (!out) return 0;
  check(writeaccounts(out), "write failed");
  long written = ftell(out);
  fclose(out);
  FILE *in = fmemopen(buffer, size_t(written), "rb");
  if (!in) return 0;
  check(readaccounts(in, written), "written file refused");
  fclose(in);
  check(numofaccounts == count && serverid == id, "written file read back a different count");
  for (int a = 0; a < count; a++) check(samestored(first[a], accounts[a]), "written account read back differently");
  return 0;
}
