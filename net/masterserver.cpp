#include "net/masterserver.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "frame/files.h"
#include "frame/platform.h"
#include "net/bitstream.h"
#include "net/screens.h"
#include "net/sockets.h"

namespace qv {

masterrecord master;
unsigned char mastersecret[mastersecretsize];

// ---- SipHash-2-4 ----

static uint64_t rotl(uint64_t x, int b) { return (x << b) | (x >> (64 - b)); }

static uint64_t readle64(const unsigned char *p) {
  uint64_t v = 0;
  for (int i = 7; i >= 0; i--) v = (v << 8) | p[i];
  return v;
}

static void sipround(uint64_t v[4]) {
  v[0] += v[1];
  v[1] = rotl(v[1], 13);
  v[1] ^= v[0];
  v[0] = rotl(v[0], 32);
  v[2] += v[3];
  v[3] = rotl(v[3], 16);
  v[3] ^= v[2];
  v[0] += v[3];
  v[3] = rotl(v[3], 21);
  v[3] ^= v[0];
  v[2] += v[1];
  v[1] = rotl(v[1], 17);
  v[1] ^= v[2];
  v[2] = rotl(v[2], 32);
}

static void sipabsorb(uint64_t v[4], uint64_t m) {
  v[3] ^= m;
  sipround(v);
  sipround(v);
  v[0] ^= m;
}

uint64_t siphash24(uint64_t k0, uint64_t k1, const void *data, size_t size) {
  const unsigned char *in = static_cast<const unsigned char *>(data);
  uint64_t v[4] = {k0 ^ 0x736f6d6570736575ull, k1 ^ 0x646f72616e646f6dull, k0 ^ 0x6c7967656e657261ull,
                   k1 ^ 0x7465646279746573ull};
  size_t whole = size - size % 8;
  for (size_t i = 0; i < whole; i += 8) sipabsorb(v, readle64(in + i));
  // The last block: the remaining bytes, then the length's low byte at the top.
  uint64_t last = uint64_t(size & 255) << 56;
  for (size_t i = whole; i < size; i++) last |= uint64_t(in[i]) << (8 * (i - whole));
  sipabsorb(v, last);
  v[2] ^= 0xff;
  for (int i = 0; i < 4; i++) sipround(v);
  return v[0] ^ v[1] ^ v[2] ^ v[3];
}

int keyidentity(const unsigned char key[playerkeysize]) {
  int identity = int(siphash24(readle64(mastersecret), readle64(mastersecret + 8), key, playerkeysize) & 0x7fffffff);
  return identity ? identity : 1;
}

uint64_t keyidentity64(const unsigned char key[playerkeysize]) {
  uint64_t identity = siphash24(readle64(mastersecret + 8), readle64(mastersecret), key, playerkeysize);
  return identity ? identity : 1;
}

uint64_t announcementtag(const unsigned char key[announcekeysize], const void *body, size_t size) {
  return siphash24(readle64(key), readle64(key + 8), body, size);
}

// Reads the existing secret file: 1 loaded, 0 refused (with a log line), -1 missing.
static int readmastersecret(const char *path) {
  int file = open(path, O_RDONLY | O_CLOEXEC);
  if (file < 0) {
    const int error = errno;
    if (error == ENOENT) return -1;
    fprintf(stderr, "qvmaster: the secret file \"%s\" cannot be read (%s)\n", path, strerror(error));
    return 0;
  }
  struct stat st;
  unsigned char bytes[mastersecretsize];
  bool ok = fstat(file, &st) == 0 && S_ISREG(st.st_mode) && st.st_size == mastersecretsize &&
            read(file, bytes, sizeof bytes) == ssize_t(sizeof bytes);
  close(file);
  if (!ok) {
    fprintf(stderr, "qvmaster: the secret file \"%s\" is not %d bytes or cannot be read; it is left as it is\n", path,
            mastersecretsize);
    return 0;
  }
  if (st.st_mode & 077)
    fprintf(stderr, "qvmaster: warning: the secret file \"%s\" can be read by others (mode %03o); make it 0600\n",
            path, unsigned(st.st_mode & 0777));
  memcpy(mastersecret, bytes, sizeof bytes);
  return 1;
}

// Writes fresh bytes to a temporary file, syncs it and links it in under the final name
// only when no file has that name (one that appeared meanwhile is kept), then syncs the
// folder. 1 when the final name holds a complete file (ours or the other), else 0 with
// a log line naming the failing call's error.
static int createmastersecret(const char *path, const unsigned char fresh[mastersecretsize], bool *existed) {
  *existed = false;
  atomicfile file;
  FILE *out = beginatomicwrite(&file, path, 0600);
  if (!out) {
    const int error = errno;
    fprintf(stderr, "qvmaster: the secret file \"%s\" cannot be created (%s)\n", path, strerror(error));
    return 0;
  }
  int error = 0;
  errno = 0;
  if (fwrite(fresh, 1, mastersecretsize, out) != size_t(mastersecretsize) || fflush(out) != 0)
    error = errno ? errno : EIO;
  else if (synchook(fileno(out)) != 0)
    error = errno ? errno : EIO;
  else if (link(file.temppath, path) != 0) {
    error = errno;
    if (error == EEXIST) {
      *existed = true;
      error = 0;
    }
  }
  cancelatomicwrite(&file);  // the temporary name goes; the final name keeps the file
  if (!error) {
    char folder[sizeof file.path];
    snprintf(folder, sizeof folder, "%s", path);
    char *slash = strrchr(folder, '/');
    if (!slash) snprintf(folder, sizeof folder, ".");
    else if (slash == folder) slash[1] = 0;
    else *slash = 0;
    errno = 0;
    int fd = open(folder, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0 || synchook(fd) != 0) error = errno ? errno : EIO;
    if (fd >= 0) close(fd);
    if (error && !*existed) unlink(path);  // a file that may not survive a crash is not used
  }
  if (error) {
    fprintf(stderr, "qvmaster: the secret file \"%s\" cannot be created (%s)\n", path, strerror(error));
    return 0;
  }
  return 1;
}

int loadmastersecret(const char *path) {
  int loaded = readmastersecret(path);
  if (loaded >= 0) return loaded;
  unsigned char fresh[mastersecretsize];
  if (!securerandom(fresh, sizeof fresh)) {
    fprintf(stderr, "qvmaster: no random source for a new secret in \"%s\"\n", path);
    return 0;
  }
  bool existed = false;
  if (!createmastersecret(path, fresh, &existed)) return 0;
  if (existed) {
    fprintf(stderr, "qvmaster: the secret file \"%s\" appeared meanwhile; it is used\n", path);
    return readmastersecret(path) == 1;
  }
  memcpy(mastersecret, fresh, sizeof fresh);
  fprintf(stderr, "qvmaster: made a new secret in \"%s\"\n", path);
  return 1;
}

// ---- Challenges ----

uint32_t masterchallenge(uint32_t address, int port, int64_t nowms) {
  // A message of its own length and first byte, so no key identity can equal it.
  unsigned char message[15];
  message[0] = 'C';
  for (int i = 0; i < 4; i++) message[1 + i] = uint8_t(address >> (8 * i));
  message[5] = uint8_t(port & 255);
  message[6] = uint8_t((port >> 8) & 255);
  const uint64_t period = uint64_t(nowms / challengeperiodms);
  for (int i = 0; i < 8; i++) message[7 + i] = uint8_t(period >> (8 * i));
  const uint32_t challenge =
      uint32_t(siphash24(readle64(mastersecret), readle64(mastersecret + 8), message, sizeof message));
  return challenge ? challenge : 1;
}

static bool provenchallenge(uint32_t challenge, uint32_t sender, int port, int64_t nowms) {
  return challenge != 0 && (challenge == masterchallenge(sender, port, nowms) ||
                            challenge == masterchallenge(sender, port, nowms - challengeperiodms));
}

// ---- The tables ----

void resetmaster(int64_t forgetms) {
  master.numofhosts = 0;
  master.numofsites = 0;
  memset(master.hostindex, 0, sizeof master.hostindex);
  memset(master.siteindex, 0, sizeof master.siteindex);
  memset(master.groups, 0, sizeof master.groups);
  memset(master.arrivalrow, 0xff, sizeof master.arrivalrow);  // -1: no row
  master.firstarrival = master.nextarrival = arrivalslots / 2;
  master.liststamp = 0;
  master.heardhead = master.heardtail = -1;
  master.numofpast = 0;
  memset(master.pastindex, 0, sizeof master.pastindex);
  master.pasthead = master.pasttail = -1;
  master.forgetms = forgetms;
  master.loginsissued = 0;
  for (auto &bucket : master.rates)
    for (masterraterow &r : bucket) r.used = 0;
  master.announcedaddress = 0;
  master.announcedport = 0;
  master.fulllogged = 0;
  master.crowdedlogged = 0;
  master.hostsreplaced = 0;
  master.ratesreused = 0;
}

// Once a minute at most: a flood is not a reason for a line per datagram.
static void logonceaminute(int *logged, int64_t *at, int64_t nowms, const char *line) {
  if (*logged && nowms - *at < 60000) return;
  fprintf(stderr, "qvmaster: %s\n", line);
  *logged = 1;
  *at = nowms;
}

// ---- The indices: a row by its address (and port) ----

// The keyed hashes: a sender cannot choose addresses or ports that crowd one stretch of
// an index.
static uint32_t hosthash(uint32_t address, int port) {
  const unsigned char message[7] = {'H', uint8_t(address), uint8_t(address >> 8), uint8_t(address >> 16),
                                    uint8_t(address >> 24), uint8_t(port), uint8_t(port >> 8)};
  return uint32_t(siphash24(readle64(mastersecret), readle64(mastersecret + 8), message, sizeof message));
}

static uint32_t sitehash(uint32_t address) {
  const unsigned char message[5] = {'A', uint8_t(address), uint8_t(address >> 8), uint8_t(address >> 16),
                                    uint8_t(address >> 24)};
  return uint32_t(siphash24(readle64(mastersecret), readle64(mastersecret + 8), message, sizeof message));
}

constexpr uint32_t indexmask = masterindexsize - 1;
static_assert((masterindexsize & indexmask) == 0, "an index is a power of two long");

// The slot of the index holding the row (index + 1), or the empty slot where it would go.
template <typename matches>
static uint32_t findslot(const int *index, uint32_t hash, matches same) {
  for (uint32_t slot = hash & indexmask;; slot = (slot + 1) & indexmask)
    if (index[slot] == 0 || same(index[slot] - 1)) return slot;
}

static uint32_t hostslot(uint32_t address, int port, uint32_t hash) {
  return findslot(master.hostindex, hash, [&](int row) {
    return master.hosts[row].address == address && master.hosts[row].port == port;
  });
}

static uint32_t siteslot(uint32_t address, uint32_t hash) {
  return findslot(master.siteindex, hash, [&](int row) { return master.sites[row].address == address; });
}

static uint32_t pastslot(uint32_t address, uint32_t hash) {
  return findslot(master.pastindex, hash, [&](int row) { return master.past[row].address == address; });
}

// Empties the slot, moving later rows of its run back so that every row stays reachable
// from its hash's slot.
template <typename hashof>
static void emptyslot(int *index, uint32_t slot, hashof hash) {
  index[slot] = 0;
  for (uint32_t next = (slot + 1) & indexmask; index[next] != 0; next = (next + 1) & indexmask) {
    const uint32_t home = hash(index[next] - 1) & indexmask;
    // The row at `next` may move to the hole unless its home lies cyclically in (slot, next].
    const bool stays = slot <= next ? (home > slot && home <= next) : (home > slot || home <= next);
    if (stays) continue;
    index[slot] = index[next];
    index[next] = 0;
    slot = next;
  }
}

// The row of the listed host at the address and port (hash: hosthash of them), -1 none.
static int findmasterhost(uint32_t address, int port, uint32_t hash) {
  return master.hostindex[hostslot(address, port, hash)] - 1;
}

// The row of the address (hash: sitehash of it), -1 none.
static int findsite(uint32_t address, uint32_t hash) { return master.siteindex[siteslot(address, hash)] - 1; }

// ---- Orders threaded through a table's rows (the links are row indices, -1 none) ----

template <typename row>
static void unlinkrow(row *rows, int i, int row::*prev, int row::*next, int *head, int *tail) {
  row &r = rows[i];
  if (r.*prev >= 0) rows[r.*prev].*next = r.*next;
  else *head = r.*next;
  if (r.*next >= 0) rows[r.*next].*prev = r.*prev;
  else *tail = r.*prev;
  r.*prev = r.*next = -1;
}

template <typename row>
static void appendrow(row *rows, int i, int row::*prev, int row::*next, int *head, int *tail) {
  row &r = rows[i];
  r.*next = -1;
  r.*prev = *tail;
  if (r.*prev >= 0) rows[r.*prev].*next = i;
  else *head = i;
  *tail = i;
}

// The row at `i` came from another: its neighbours follow it.
template <typename row>
static void relinkrow(row *rows, int i, int row::*prev, int row::*next, int *head, int *tail) {
  const row &r = rows[i];
  if (r.*prev >= 0) rows[r.*prev].*next = i;
  else *head = i;
  if (r.*next >= 0) rows[r.*next].*prev = i;
  else *tail = i;
}

// ---- The addresses remembered ----

static void droppast(int row) {
  const masterpastrow p = master.past[row];
  unlinkrow(master.past, row, &masterpastrow::prev, &masterpastrow::next, &master.pasthead, &master.pasttail);
  emptyslot(master.pastindex, pastslot(p.address, p.hash), [](int r) { return master.past[r].hash; });
  const int last = --master.numofpast;
  if (row == last) return;
  master.past[row] = master.past[last];
  relinkrow(master.past, row, &masterpastrow::prev, &masterpastrow::next, &master.pasthead, &master.pasttail);
  master.pastindex[pastslot(master.past[row].address, master.past[row].hash)] = row + 1;
}

// The address's last host was forgotten now (it is not remembered: it held one).
static void remember(uint32_t address, uint32_t hash, int64_t nowms) {
  if (master.numofpast >= maxrememberedaddresses) droppast(master.pasthead);
  const int row = master.numofpast++;
  master.past[row] = {address, hash, nowms, -1, -1};
  master.pastindex[pastslot(address, hash)] = row + 1;
  appendrow(master.past, row, &masterpastrow::prev, &masterpastrow::next, &master.pasthead, &master.pasttail);
}

// Whether the address (hash: sitehash of it) was remembered; it is not any more.
static bool recall(uint32_t address, uint32_t hash) {
  const int row = master.pastindex[pastslot(address, hash)] - 1;
  if (row >= 0) droppast(row);
  return row >= 0;
}

// ---- The lists a row is on: its group and the order of silence ----

// The row goes into the group, at its place in the order first heard.
static void groupinsert(int row, int group) {
  masterhostrow &h = master.hosts[row];
  mastergroup &g = master.groups[group];
  const int w = h.arrival >> 6;
  g.words[w] |= uint64_t(1) << (h.arrival & 63);
  g.summary[w >> 6] |= uint64_t(1) << (w & 63);
  g.count++;
  h.group = group;
}

static void groupremove(int row) {
  const masterhostrow &h = master.hosts[row];
  mastergroup &g = master.groups[h.group];
  const int w = h.arrival >> 6;
  g.words[w] &= ~(uint64_t(1) << (h.arrival & 63));
  if (g.words[w] == 0) g.summary[w >> 6] &= ~(uint64_t(1) << (w & 63));
  g.count--;
}

// The row of the group's first place after `place` (-1: from the first), -1 none.
static int groupafter(int group, int place) {
  const mastergroup &g = master.groups[group];
  const int from = place + 1;
  if (from >= arrivalslots) return -1;
  const int w = from >> 6;
  const uint64_t bits = g.words[w] & (~uint64_t(0) << (from & 63));
  if (bits) return master.arrivalrow[(w << 6) + __builtin_ctzll(bits)];
  // The next word that holds any.
  for (int s = (w + 1) >> 6, first = (w + 1) & 63; s < arrivalwords / 64; s++, first = 0) {
    const uint64_t words = g.summary[s] & (~uint64_t(0) << first);
    if (!words) continue;
    const int at = (s << 6) + __builtin_ctzll(words);
    return master.arrivalrow[(at << 6) + __builtin_ctzll(g.words[at])];
  }
  return -1;
}

// The row of the group's last place before `place` (arrivalslots: from the last), -1 none.
static int groupbefore(int group, int place) {
  const mastergroup &g = master.groups[group];
  const int from = place - 1;
  if (from < 0) return -1;
  const int w = from >> 6;
  const uint64_t bits = g.words[w] & (~uint64_t(0) >> (63 - (from & 63)));
  if (bits) return master.arrivalrow[(w << 6) + 63 - __builtin_clzll(bits)];
  if (w == 0) return -1;
  // The word before that holds any.
  for (int s = (w - 1) >> 6, last = (w - 1) & 63; s >= 0; s--, last = 63) {
    const uint64_t words = g.summary[s] & (~uint64_t(0) >> (63 - last));
    if (!words) continue;
    const int at = (s << 6) + 63 - __builtin_clzll(words);
    return master.arrivalrow[(at << 6) + 63 - __builtin_clzll(g.words[at])];
  }
  return -1;
}

static int groupfirst(int group) { return groupafter(group, -1); }
static int grouplast(int group) { return groupbefore(group, arrivalslots); }
// The row after / before the row in its group, -1 none.
static int groupnext(int row) { return groupafter(master.hosts[row].group, master.hosts[row].arrival); }
static int groupprev(int row) { return groupbefore(master.hosts[row].group, master.hosts[row].arrival); }

// The rows are placed afresh around the middle of the places, in the same order.
static void recentre() {
  int count = 0;
  for (int place = master.firstarrival; place < master.nextarrival; place++) {
    const int row = master.arrivalrow[place];
    if (row < 0) continue;
    master.arrivalrow[place] = -1;
    master.arrivalrow[count++] = row;
  }
  const int first = (arrivalslots - count) / 2;
  for (int k = count - 1; k >= 0; k--) {  // (from the last: a place is left before it is taken)
    const int row = master.arrivalrow[k];
    master.arrivalrow[k] = -1;
    master.arrivalrow[first + k] = row;
    master.hosts[row].arrival = first + k;
  }
  memset(master.groups, 0, sizeof master.groups);
  for (int row = 0; row < master.numofhosts; row++) groupinsert(row, master.hosts[row].group);
  master.firstarrival = first;
  master.nextarrival = first + count;
}

// The place of a host first heard now: after every other, or before every other when its
// address was heard before. At most maxmasterhosts rows hold places, so recentre leaves a
// quarter of the places free at either end and comes at most once in maxmasterhosts / 2
// hosts.
static int newarrival(bool heardbefore) {
  if (heardbefore ? master.firstarrival == 0 : master.nextarrival == arrivalslots) recentre();
  return heardbefore ? --master.firstarrival : master.nextarrival++;
}

static void unlinkheard(int row) {
  unlinkrow(master.hosts, row, &masterhostrow::heardprev, &masterhostrow::heardnext, &master.heardhead,
            &master.heardtail);
}

static void appendheard(int row) {
  appendrow(master.hosts, row, &masterhostrow::heardprev, &masterhostrow::heardnext, &master.heardhead,
            &master.heardtail);
}

static int groupof(int hurried, int count) { return hurried * maxhostsperaddress + count - 1; }

// The rows of the site go to the group of its count now (each at its place there); the
// first `grouped` of them are in a group (a new row, the last, is in none yet).
static void regroupsite(int site, int grouped) {
  const mastersiterow &s = master.sites[site];
  for (int k = 0; k < s.count; k++) {
    const int row = s.hosts[k];
    if (k < grouped) groupremove(row);
    groupinsert(row, groupof(master.hosts[row].hurried, s.count));
  }
}

// The row `from` (the last) moves to `to`, a row that went: whatever points at it follows.
static void moverow(int from, int to) {
  masterhostrow &h = master.hosts[to];
  h = master.hosts[from];
  master.arrivalrow[h.arrival] = to;
  relinkrow(master.hosts, to, &masterhostrow::heardprev, &masterhostrow::heardnext, &master.heardhead,
            &master.heardtail);
  master.hostindex[hostslot(h.address, h.port, h.hash)] = to + 1;
  mastersiterow &s = master.sites[h.site];
  for (int k = 0; k < s.count; k++)
    if (s.hosts[k] == from) s.hosts[k] = to;
}

static void movesite(int from, int to) {
  mastersiterow &s = master.sites[to];
  s = master.sites[from];
  for (int k = 0; k < s.count; k++) master.hosts[s.hosts[k]].site = to;
  master.siteindex[siteslot(s.address, s.hash)] = to + 1;
}

// The host goes (silent, or its place given to a newcomer now); an address left without
// one is remembered.
static void removehost(int row, int64_t nowms) {
  const masterhostrow h = master.hosts[row];
  groupremove(row);
  master.arrivalrow[h.arrival] = -1;
  unlinkheard(row);
  emptyslot(master.hostindex, hostslot(h.address, h.port, h.hash), [](int r) { return master.hosts[r].hash; });
  mastersiterow &s = master.sites[h.site];
  int k = 0;
  while (k < s.count && s.hosts[k] != row) k++;
  for (; k + 1 < s.count; k++) s.hosts[k] = s.hosts[k + 1];
  s.count--;
  const int last = --master.numofhosts;
  if (row != last) moverow(last, row);
  if (s.count > 0) {
    regroupsite(h.site, s.count);
    return;
  }
  remember(s.address, s.hash, nowms);
  emptyslot(master.siteindex, siteslot(s.address, s.hash), [](int r) { return master.sites[r].hash; });
  const int lastsite = --master.numofsites;
  if (h.site != lastsite) movesite(lastsite, h.site);
}

// A new row for the host (the table has room and its address room for it); hash and
// addresshash are the hosthash of its address and port and the sitehash of its address.
// Its place is before every other when the master holds hosts of its address or remembers
// it: an address already listed is not new, and one that holds a host could otherwise
// start host after host of its own, each starting before the last goes silent, without
// ever being forgotten.
static int addhost(uint32_t address, int port, uint32_t hash, uint32_t addresshash, int64_t nowms) {
  const uint32_t siteat = siteslot(address, addresshash);
  int site = master.siteindex[siteat] - 1;
  const bool heardbefore = site >= 0 || recall(address, addresshash);
  if (site < 0) {
    site = master.numofsites++;
    mastersiterow &s = master.sites[site];
    s = {};
    s.address = address;
    s.hash = addresshash;
    master.siteindex[siteat] = site + 1;
  }
  const int arrival = newarrival(heardbefore);  // (before the new row is counted)
  const int row = master.numofhosts++;
  masterhostrow &h = master.hosts[row];
  h = {};
  h.address = address;
  h.port = port;
  h.heardms = nowms;
  h.site = site;
  h.hash = hash;
  h.arrival = arrival;
  h.heardprev = h.heardnext = -1;
  master.arrivalrow[arrival] = row;
  master.hostindex[hostslot(address, port, hash)] = row + 1;
  mastersiterow &s = master.sites[site];
  s.hosts[s.count++] = row;
  regroupsite(site, s.count - 1);
  appendheard(row);
  return row;
}

// The hosts that stay keep their places.
void forgetsilenthosts(int64_t nowms) {
  while (master.heardhead >= 0 && nowms - master.hosts[master.heardhead].heardms > master.forgetms)
    removehost(master.heardhead, nowms);
  while (master.pasthead >= 0 && nowms - master.past[master.pasthead].forgotms > rememberedms)
    droppast(master.pasthead);
}

// The bits from `from` up to `to` (not included) of a word, each clamped to 0 .. 64.
static uint64_t bitsfromto(int from, int to) {
  from = from < 0 ? 0 : from;
  to = to > 64 ? 64 : to;
  if (from >= to) return 0;
  return (to == 64 ? ~uint64_t(0) : (uint64_t(1) << to) - 1) & ~((uint64_t(1) << from) - 1);
}

const char *mastertablefault() {
  if (master.firstarrival < 0 || master.firstarrival > master.nextarrival || master.nextarrival > arrivalslots)
    return "the places given are out of range";
  int placed = 0;
  for (int place = master.firstarrival; place < master.nextarrival; place++) {
    const int row = master.arrivalrow[place];
    if (row < 0) continue;
    if (row >= master.numofhosts || master.hosts[row].arrival != place) return "the order first heard is broken";
    placed++;
  }
  if (placed != master.numofhosts) return "the order first heard does not hold every row once";
  // (The words of the places not given are looked at through their summary bits only:
  // the words are never written but through groupinsert and groupremove, which keep
  // the two alike.)
  const int firstword = master.firstarrival >> 6, endword = (master.nextarrival + 63) >> 6;
  int grouped = 0;
  for (int g = 0; g < masterhostgroups; g++) {
    const mastergroup &group = master.groups[g];
    for (int s = 0; s < arrivalwords / 64; s++)
      if (group.summary[s] & ~bitsfromto(firstword - 64 * s, endword - 64 * s))
        return "a group holds a place not given";
    int held = 0;
    for (int w = firstword; w < endword; w++) {
      if (((group.summary[w >> 6] >> (w & 63)) & 1) != (group.words[w] != 0)) return "a group's summary is wrong";
      for (uint64_t bits = group.words[w]; bits; bits &= bits - 1) {
        const int place = (w << 6) + __builtin_ctzll(bits);
        const int row = place < master.firstarrival || place >= master.nextarrival ? -1 : master.arrivalrow[place];
        if (row < 0 || master.hosts[row].group != g) return "a group holds a place of no row of it";
        held++;
      }
    }
    if (held != group.count) return "a group's count is not its rows'";
    grouped += held;
  }
  if (grouped != master.numofhosts) return "the groups do not hold every row once";
  int heard = 0;
  for (int i = master.heardhead; i >= 0; i = master.hosts[i].heardnext)
    if (i >= master.numofhosts || ++heard > master.numofhosts) return "the order of silence is broken";
  if (heard != master.numofhosts) return "the order of silence does not hold every row once";
  for (int i = 0; i < master.numofhosts; i++) {
    const masterhostrow &h = master.hosts[i];
    if (findmasterhost(h.address, h.port, hosthash(h.address, h.port)) != i) return "a row the index does not find";
    if (h.site < 0 || h.site >= master.numofsites || master.sites[h.site].address != h.address)
      return "a row with another address's row";
    if (h.group != groupof(h.hurried, master.sites[h.site].count))
      return "a row in another group than its pace and count";
  }
  int counted = 0;
  for (int s = 0; s < master.numofsites; s++) {
    const mastersiterow &a = master.sites[s];
    if (a.count < 1 || a.count > maxhostsperaddress || findsite(a.address, sitehash(a.address)) != s)
      return "an address's row is wrong";
    for (int k = 0; k < a.count; k++)
      if (a.hosts[k] < 0 || a.hosts[k] >= master.numofhosts || master.hosts[a.hosts[k]].site != s)
        return "an address's row names another's host";
    counted += a.count;
  }
  if (counted != master.numofhosts) return "the addresses' counts do not add up to the rows";
  if (master.numofpast < 0 || master.numofpast > maxrememberedaddresses) return "the addresses remembered are too many";
  int remembered = 0, last = -1;
  for (int i = master.pasthead; i >= 0; last = i, i = master.past[i].next) {
    if (i >= master.numofpast || ++remembered > master.numofpast || master.past[i].prev != last)
      return "the order forgotten is broken";
    if (last >= 0 && master.past[last].forgotms > master.past[i].forgotms) return "the order forgotten is not by time";
  }
  if (remembered != master.numofpast || master.pasttail != last)
    return "the order forgotten does not hold every address remembered once";
  for (int i = 0; i < master.numofpast; i++) {
    const masterpastrow &p = master.past[i];
    if (p.hash != sitehash(p.address) || master.pastindex[pastslot(p.address, p.hash)] - 1 != i)
      return "an address remembered the index does not find";
    if (findsite(p.address, p.hash) >= 0) return "an address both held and remembered";
  }
  return nullptr;
}

// The host a newcomer from an address that holds `own` hosts replaces in a full table: a
// hurried host of an address holding more than `own`, of those holding the most; else a
// host of the addresses holding the most, when that is more than `own`. Of a group, the
// one last in the list's order. -1 none.
static int hosttoreplace(int own) {
  for (int hurried = 1; hurried >= 0; hurried--)
    for (int count = maxhostsperaddress; count > own; count--) {
      const int last = grouplast(groupof(hurried, count));
      if (last >= 0) return last;
    }
  return -1;
}

// ---- The senders' counts ----

// The two buckets of an address, by keyed hashes: a sender cannot choose addresses that
// crowd another's buckets.
static void ratebucketsof(uint32_t address, int *first, int *second) {
  unsigned char message[5] = {'R', uint8_t(address), uint8_t(address >> 8), uint8_t(address >> 16),
                              uint8_t(address >> 24)};
  const uint64_t h = siphash24(readle64(mastersecret), readle64(mastersecret + 8), message, sizeof message);
  *first = int(h % ratebuckets);
  *second = int((h >> 32) % ratebuckets);
}

// Whether every count of the row has run out: a fresh row would limit its sender alike.
static bool spentrow(const masterraterow &r, int64_t nowms) {
  for (int i = 0; i < r.numlists; i++)
    if (nowms - r.lists[i] < listwindowms) return false;
  for (int i = 0; i < r.numlogins; i++)
    if (nowms - r.logins[i] < loginwindowms) return false;
  return true;
}

// The sender's row: its own, else one never used or whose counts have all run out, else
// (every row of both buckets still counting) the row of the sender heard longest ago,
// made the newcomer's: a new sender is always served, and the sender that loses its row
// only has counts of requests already answered forgotten.
static masterraterow *raterow(uint32_t sender, int64_t nowms) {
  int buckets[2];
  ratebucketsof(sender, &buckets[0], &buckets[1]);
  masterraterow *spare = nullptr, *stalest = nullptr;
  for (int b : buckets)
    for (masterraterow &r : master.rates[b]) {
      if (r.used && r.address == sender) {
        r.lastms = nowms;
        return &r;
      }
      if (!spare && (!r.used || spentrow(r, nowms))) spare = &r;
      if (r.used && (!stalest || r.lastms < stalest->lastms)) stalest = &r;
    }
  if (!spare) {
    logonceaminute(&master.crowdedlogged, &master.crowdedloggedms, nowms,
                   "many senders at once; the rows of the senders heard longest ago are reused");
    spare = stalest;
    master.ratesreused++;
  }
  *spare = {};
  spare->used = 1;
  spare->address = sender;
  spare->lastms = nowms;
  return spare;
}

// Whether one more request fits the sender's ring within the window; counts it when it
// does.
static bool takebudget(int64_t *ring, int length, int *held, int *next, int64_t windowms, int64_t nowms) {
  if (*held < length) {
    ring[(*held)++] = nowms;
    return true;
  }
  if (nowms - ring[*next] < windowms) return false;
  ring[*next] = nowms;
  *next = (*next + 1) % length;
  return true;
}

// ---- The request being answered ----

// Its nonce, when it has one (its form says), and the address of this machine it came to.
struct requestrecord {
  int nonced;
  uint64_t nonce;
  uint32_t via;
};
static requestrecord request;

// The body's bytes (after the type byte) from which on a request of the type has its nonce.
static int noncedbodysize(int type) {
  switch (type) {
    case heartbeatpacket: return 4 + masternoncesize + announcekeysize;
    case serverlistpacket: return 4 + masternoncesize + 4 + 2 + 2;
    default: return 4 + masternoncesize + 4 + 2 + 32 + playerkeysize;  // the login
  }
}

// An answer of the type to the request: the type byte, then the request's nonce.
static void beginanswer(int type) {
  packetbegin(type);
  if (request.nonced) writebytes(&request.nonce, masternoncesize, 1);
}

// Sends it from the address the request came to.
static void answer(uint32_t sender, int port) { sendpacketfrom(request.via, sender, port); }

// "Not listed" to the heartbeat's host: it repeats the heartbeat's nonce, as every answer
// does. To a heartbeat of the older form, without one, the tag of the two bytes under the
// key the heartbeat gave follows them instead, as the games before the nonce take it.
static void refusehost(uint32_t sender, int port, const unsigned char key[announcekeysize], int reason) {
  beginanswer(hostnotlistedpacket);
  const int body = sendbuffer.length;
  writebits(uint32_t(reason), 8);
  writebits(uint32_t(maxhostsperaddress), 8);
  if (!request.nonced) {
    const uint64_t tag = announcementtag(key, sendbuffer.bytes + body, size_t(sendbuffer.length - body));
    writebytes(&tag, 8, 1);
  }
  answer(sender, port);
}

static void heartbeat(uint32_t sender, int port, int64_t nowms) {
  unsigned char key[announcekeysize];
  if (!readbytes(key, 1, announcekeysize)) return;  // no key: its logins could not be signed
  const uint32_t hash = hosthash(sender, port);
  int i = findmasterhost(sender, port, hash);
  if (i < 0) {
    // (The hashes hold across removehost; the rows it may move do not.)
    const uint32_t addresshash = sitehash(sender);
    const int site = findsite(sender, addresshash);
    const int own = site < 0 ? 0 : master.sites[site].count;
    if (own >= maxhostsperaddress) {
      refusehost(sender, port, key, hostnotlistedaddress);
      return;
    }
    if (master.numofhosts >= maxmasterhosts) {
      const int replaced = hosttoreplace(own);
      if (replaced < 0) {
        logonceaminute(&master.fulllogged, &master.fullloggedms, nowms,
                       "the host table is full; a new host is not listed");
        refusehost(sender, port, key, hostnotlistedfull);
        return;
      }
      removehost(replaced, nowms);
      master.hostsreplaced++;
    }
    i = addhost(sender, port, hash, addresshash, nowms);
  } else {
    masterhostrow &h = master.hosts[i];
    const int hurried = nowms - h.heardms < hurriedbeatms;
    if (hurried != h.hurried) {
      // To the group of its pace, at the place it was first heard.
      h.hurried = hurried;
      groupremove(i);
      groupinsert(i, groupof(hurried, master.sites[h.site].count));
    }
    unlinkheard(i);
    appendheard(i);
  }
  master.hosts[i].heardms = nowms;
  master.hosts[i].via = request.via;
  memcpy(master.hosts[i].key, key, sizeof key);
}

static void carry(int row, int *count) {
  masterhostrow &h = master.hosts[row];
  const unsigned char p[2] = {uint8_t(h.port & 255), uint8_t((h.port >> 8) & 255)};
  writebytes(&h.address, 4, 1);
  writebytes(p, 1, 2);
  h.liststamp = master.liststamp;
  (*count)++;
}

// The hosts of the list, up to `room`, as the header says; the row the next list goes on
// from, -1 none.
static int listhosts(int room, uint32_t fromaddress, int fromport, int *count) {
  if (++master.liststamp == 0) master.liststamp = 1;
  for (int g = 0; g < masterhostgroups && *count < room; g++) {
    const int left = room - *count;
    if (master.groups[g].count <= left || !request.nonced) {
      for (int i = groupfirst(g); i >= 0 && *count < room; i = groupnext(i)) carry(i, count);
      continue;
    }
    // The group does not fit: its newest first (those last in its order), then the others
    // in turn.
    int newest = left / 2;
    for (int i = grouplast(g); i >= 0 && newest > 0; i = groupprev(i), newest--) carry(i, count);
    int i = findmasterhost(fromaddress, fromport, hosthash(fromaddress, fromport));
    if (i < 0 || master.hosts[i].group != g) i = groupfirst(g);
    for (int steps = 0; steps < master.groups[g].count && *count < room; steps++) {
      if (master.hosts[i].liststamp != master.liststamp) carry(i, count);
      const int next = groupnext(i);
      i = next >= 0 ? next : groupfirst(g);
    }
    return i;
  }
  return -1;
}

static void sendlist(uint32_t sender, int port, int64_t nowms) {
  uint32_t fromaddress = 0, fromport = 0, rows = maxlistedhosts;
  if (request.nonced && (!readbytes(&fromaddress, 4, 1) || !readbits(&fromport, 16) || !readbits(&rows, 16))) return;
  masterraterow *r = raterow(sender, nowms);
  if (!takebudget(r->lists, listrepliesperwindow, &r->numlists, &r->nextlist, listwindowms, nowms)) {
    // Its share is used up: when the oldest of its lists leaves the window it has the next.
    int64_t wait = r->lists[r->nextlist] + listwindowms - nowms;
    if (wait < 1) wait = 1;
    if (wait > 65535) wait = 65535;
    beginanswer(listlaterpacket);
    writebits(uint32_t(wait), 16);
    answer(sender, port);
    return;
  }
  beginanswer(serverlistpacket);
  const int nextat = sendbuffer.length;
  if (request.nonced) {
    const uint32_t none = 0;
    writebytes(&none, 4, 1);
    writebits(0, 16);
  }
  const int countat = sendbuffer.length;
  int count = 0;
  writebytes(&count, 4, 1);
  const int next = listhosts(rows < uint32_t(maxlistedhosts) ? int(rows) : maxlistedhosts, fromaddress,
                             int(fromport), &count);
  if (request.nonced && next >= 0) {
    const masterhostrow &h = master.hosts[next];
    memcpy(sendbuffer.bytes + nextat, &h.address, 4);
    sendbuffer.bytes[nextat + 4] = uint8_t(h.port & 255);
    sendbuffer.bytes[nextat + 5] = uint8_t((h.port >> 8) & 255);
  }
  memcpy(sendbuffer.bytes + countat, &count, 4);
  answer(sender, port);
}

// The pair (0 and 0: not listed) with the host the request named, as it wrote it.
static void loginreply(uint32_t sender, int port, int identity, int token, uint32_t hostaddress_, uint32_t hostport_) {
  beginanswer(loginrequestpacket);
  writebytes(&identity, 4, 1);
  writebytes(&token, 4, 1);
  writebytes(&hostaddress_, 4, 1);
  writebits(hostport_, 16);
  answer(sender, port);
}

static void login(uint32_t sender, int port, int64_t nowms) {
  masterraterow *r = raterow(sender, nowms);
  if (!takebudget(r->logins, loginsperwindow, &r->numlogins, &r->nextlogin, loginwindowms, nowms)) return;
  uint32_t hostaddress_ = 0, hostport_ = 0;
  char name[32];
  if (!readbytes(&hostaddress_, 4, 1) || !readbits(&hostport_, 16) || !readbytes(name, 1, 32)) return;
  name[31] = 0;
  unsigned char key[playerkeysize];
  static const unsigned char nokey[playerkeysize] = {};
  const bool haskey = readbytes(key, 1, playerkeysize) == 1 && memcmp(key, nokey, playerkeysize) != 0;
  const int host = findmasterhost(hostaddress_, int(hostport_), hosthash(hostaddress_, int(hostport_)));
  if (host < 0) {
    loginreply(sender, port, 0, 0, hostaddress_, hostport_);  // not listed
    return;
  }
  int identity = 0, token = 0;
  uint64_t identity64 = 0;
  if (haskey) {
    identity = keyidentity(key);
    identity64 = keyidentity64(key);
  } else if (!securerandom(&identity, sizeof identity) || !securerandom(&identity64, sizeof identity64)) {
    fprintf(stderr, "qvmaster: no random source; the login request is not answered\n");
    return;
  }
  if (!securerandom(&token, sizeof token)) {
    fprintf(stderr, "qvmaster: no random source; the login request is not answered\n");
    return;
  }
  identity &= 0x7fffffff;
  if (identity == 0) identity = 1;
  if (identity64 == 0) identity64 = 1;
  if (token == 0) token = 1;
  packetbegin(pendingloginpacket);
  const int body = sendbuffer.length;
  writebytes(&identity, 4, 1);
  writebytes(&identity64, 1, 8);
  writebytes(&token, 4, 1);
  writebytes(name, 1, 32);
  writebytes(&sender, 4, 1);
  const uint64_t tag = announcementtag(master.hosts[host].key, sendbuffer.bytes + body, size_t(sendbuffer.length - body));
  writebytes(&tag, 8, 1);
  master.announcedaddress = hostaddress_;
  master.announcedport = int(hostport_);
  // From where the host's heartbeats go: the address its page names.
  sendpacketfrom(master.hosts[host].via, master.announcedaddress, master.announcedport);
  loginreply(sender, port, identity, token, hostaddress_, hostport_);
  master.loginsissued++;
}

void masterdatagram(uint32_t sender, int port, int64_t nowms, uint32_t via) {
  // The request's size as it came, magic included.
  const int requestsize = 4 + receivebuffer.length - receivebuffer.position;
  unsigned char type = 0;
  if (!readbytes(&type, 1, 1)) return;
  if (type != heartbeatpacket && type != serverlistpacket && type != loginrequestpacket) return;
  request = {};
  request.via = via;
  request.nonced = requestsize - 5 >= noncedbodysize(type);
  uint32_t challenge = 0;
  if (!readbytes(&challenge, 4, 1)) return;  // too short to hold one: any answer would be larger
  if (request.nonced && !readbytes(&request.nonce, masternoncesize, 1)) return;
  if (!provenchallenge(challenge, sender, port, nowms)) {
    if (requestsize < (request.nonced ? challengereplysize : oldchallengereplysize)) return;
    const uint32_t fresh = masterchallenge(sender, port, nowms);
    beginanswer(masterchallengepacket);
    writebytes(&fresh, 4, 1);
    answer(sender, port);
    return;
  }
  switch (type) {
    case heartbeatpacket: heartbeat(sender, port, nowms); break;
    case serverlistpacket: sendlist(sender, port, nowms); break;
    case loginrequestpacket: login(sender, port, nowms); break;
    default: break;
  }
}

int masterwebpage(char *page, int size, uint32_t address, int udpport) {
  int n = snprintf(page, size_t(size), "\t1\t%u.%u.%u.%u\t%d\tQuorvane\t\t\t\t\t\t\t\t\n", address >> 24,
                   (address >> 16) & 255, (address >> 8) & 255, address & 255, udpport - 1);
  return n < 0 || n >= size ? 0 : n;
}

}  // namespace qv
