// The server browser's traffic and rows, and the host screen's settings.
#include "net/browser.h"

#include <cstdio>
#include <cstring>

#include "frame/config.h"
#include "frame/platform.h"
#include "frame/state.h"
#include "net/bitstream.h"
#include "net/events.h"
#include "net/hostlocal.h"
#include "net/net.h"
#include "net/screens.h"
#include "net/sockets.h"

namespace qv {

browserrecord browser;

namespace {

constexpr int browsertickms = 10;
// The info queries a list taken while joining sends at most.
constexpr int maxconnectqueries = 32;
constexpr int quietticks = 10;  // browser ticks without a query after each sweep

void setnotice(const char *text) { snprintf(browser.notice, sizeof browser.notice, "%s", text); }

int findrow(uint32_t address, int port) {
  for (int r = 0; r < browser.numrows; r++) {
    const serverlistentry &row = browser.rows[r];
    if (row.port == port && (row.address == address || (row.secondaddress && row.secondaddress == address))) return r;
  }
  return -1;
}

// The row of the host with this server identity and port that has not been heard at a
// second address yet; -1 none.
int hostrow(uint32_t id, int port) {
  if (id == 0) return -1;  // an older host sends no identity
  for (int r = 0; r < browser.numrows; r++) {
    const serverlistentry &row = browser.rows[r];
    if (row.serverid == id && row.port == port && row.secondaddress == 0) return r;
  }
  return -1;
}

// Info reply (type 1): the row of the sender is refreshed, or a new one made.
void inforeply() {
  if (queriedrowof(senderaddress, senderport) < 0) return;  // nobody asked this sender
  int version = 0, mode = 0, humans = 0, most = 0;
  uint32_t sent = 0;
  char name[32];
  if (!readbits(&version, 8) || !readbytes(&sent, 4, 1) || !readbits(&mode, 4) || !readbits(&humans, 8) ||
      !readbits(&most, 8) || !readbytes(name, 1, 32))
    return;
  name[31] = 0;
  uint32_t id = 0;
  if (!readbytes(&id, 4, 1)) id = 0;  // older hosts send no identity
  uint32_t elapsed = getticks() - sent;
  int ping = elapsed > 60000u ? 60000 : int(elapsed);
  int r = findrow(senderaddress, senderport);
  if (r < 0 && (r = hostrow(id, senderport)) >= 0) {
    browser.rows[r].secondaddress = senderaddress;
  }
  if (r < 0) {
    if (browser.numrows >= maxserverrows) return;
    r = browser.numrows++;
    serverlistentry &row = browser.rows[r];
    row = {};
    memcpy(row.name, name, sizeof row.name);
    row.serverid = id;
    row.address = senderaddress;
    row.port = senderport;
  }
  serverlistentry &row = browser.rows[r];
  row.version = version;
  row.ping = ping;
  row.gamemode = mode;
  row.players = humans;
  row.maxplayers = most;
}

// Whether the getticks time `a` is after `b`.
bool after(uint32_t a, uint32_t b) { return int32_t(a - b) > 0; }

// A list the master sent was taken (readserverlist).
void takenserverlist() {
  browser.listwaiting = 0;
  browser.listunanswered = 0;
  browser.listinterval = browser.listinterval > listrefreshms + listeasems ? browser.listinterval - listeasems
                                                                          : listrefreshms;
  browser.nextlistrequest = browser.lastlistrequest + browser.listinterval;
  // The master's old rows went: their places are new rows now, asked from the first (the
  // newest hosts come first in a list that cannot carry all). The typed ones stay.
  const int kept = numlanrows + numtypedrows;
  memset(browser.queried + kept, 0, sizeof browser.queried - size_t(kept));
  browser.cursor = kept;
  browser.unswept = numaddressrows;
}

// Up to `most` milliseconds, from the kernel's random source (so the browsers of one
// address spread apart), or the clock when there is none.
uint32_t spreadms(uint32_t most) {
  uint32_t x = 0;
  if (!securerandom(&x, sizeof x)) x = getticks();
  return x % (most + 1);
}

// The master said "later": its share for this address is used up for `wait` ms.
void takenlistlater(int wait) {
  const uint32_t now = getticks();
  browser.listwaiting = 0;
  browser.listunanswered = 0;
  browser.listlaterend = now + uint32_t(wait);
  const uint32_t longer = browser.listinterval + browser.listinterval / 2;
  browser.listinterval = longer < listintervalmostms ? longer : listintervalmostms;
  browser.nextlistrequest = browser.listlaterend + spreadms(listspreadms);
}

void sendinfoquery(const addressrow &row, uint32_t now) {
  packetbegin(infoquerypacket);
  writebits(uint32_t(protocolversion), 8);
  writebytes(&now, 4, 1);
  sendpacket(row.address, row.port);
}

}  // namespace

void resetbrowser() {
  browser = {};
  masterlistarrived = 0;
  masterlistfrom = {0, 0};
  masterlistrequest.open = 0;  // an answer to an earlier browser's request is not this one's
  numofmasterrows = 0;
  numtypedrows = 0;
  browser.selected = -1;
  browser.lastquery = getticks();
  browser.listinterval = listrefreshms;
  numaddressrows = 0;
  numlanrows = 0;
  findlocaladdresses();
}

int adddirectaddress(const char *text) {
  uint32_t address = parseipv4(text);
  if (address == 0 || address == 0xffffffffu) {
    char line[sizeof browser.notice];
    snprintf(line, sizeof line, "Not an address: %.40s", text ? text : "");
    setnotice(line);
    return 0;
  }
  const int at = numlanrows + numtypedrows;
  for (int r = numlanrows; r < at; r++)
    if (addresslist[r].address == address && addresslist[r].port == gameport) {
      browser.notice[0] = 0;
      return 1;
    }
  if (numaddressrows >= maxaddressrows) {
    if (numofmasterrows <= 0 || numaddressrows <= at) {
      setnotice("The address list is full");
      return 0;
    }
    numaddressrows--;  // the master's last row makes room
    numofmasterrows--;
  }
  // The master's rows move up one; the sweep goes on where it was.
  memmove(&addresslist[at + 1], &addresslist[at], sizeof addresslist[0] * size_t(numaddressrows - at));
  memmove(&browser.queried[at + 1], &browser.queried[at], size_t(numaddressrows - at));
  numaddressrows++;
  numtypedrows++;
  addresslist[at] = {address, gameport};
  browser.queried[at] = 0;
  if (browser.cursor > at && browser.cursor < numaddressrows) browser.cursor++;
  browser.notice[0] = 0;
  return 1;
}

static void askforlist(uint32_t now) {
  if (browser.listasked && after(browser.nextlistrequest, now)) return;
  // The last list's rows are each asked once before the next list takes their places.
  if (browser.unswept > 0) return;
  if (!requestserverlist()) return;
  if (browser.listwaiting) browser.listunanswered++;
  browser.listasked = 1;
  browser.listwaiting = 1;
  browser.lastlistrequest = now;
  const int doublings = browser.listunanswered < 3 ? browser.listunanswered : 3;
  const uint32_t retry = listretryms << doublings;
  browser.nextlistrequest = now + (retry < listretrymostms ? retry : listretrymostms);
}

void refreshserverlist() {
  const uint32_t now = getticks();
  uint32_t at = browser.listasked ? browser.lastlistrequest + listretryms : now;
  if (after(now, at)) at = now;
  // (A "later" of the last seconds: its end lies at most listlatermostms ahead.)
  if (after(browser.listlaterend, at) && browser.listlaterend - now <= uint32_t(listlatermostms))
    at = browser.listlaterend;
  browser.nextlistrequest = at;
  browser.unswept = 0;
  askforlist(now);
}

void browsertick() {
  uint32_t now = getticks();
  askforlist(now);
  if (now - browser.lastquery <= uint32_t(browsertickms)) return;
  browser.lastquery = now;
  if (numaddressrows > 0) {
    if (browser.cursor < numaddressrows) {
      sendinfoquery(addresslist[browser.cursor], now);
      browser.queried[browser.cursor] = 1;
      if (browser.unswept > 0) browser.unswept--;
    }
    browser.cursor++;
    if (browser.cursor >= numaddressrows + quietticks) browser.cursor = 0;
  }
}

void browserdatagram() {
  int type = 0;
  if (!readbits(&type, 8)) return;
  if (type == inforeplypacket)
    inforeply();
  else if (type == masterchallengepacket)
    readmasterchallenge();
  else if (type == serverlistpacket && readserverlist())
    takenserverlist();
  else if (type == listlaterpacket) {
    const int wait = readlistlater();
    if (wait >= 0) takenlistlater(wait);
  }
}

void browserreceive() {
  while (receivepacket() > 0) browserdatagram();
}

int rowjoinable(int row) {
  return row >= 0 && row < browser.numrows && browser.rows[row].version == protocolversion;
}

int queriedrowof(uint32_t address, int port) {
  for (int r = 0; r < numaddressrows; r++) {
    if (!browser.queried[r] || addresslist[r].port != port) continue;
    uint32_t row = addresslist[r].address;
    // A LAN row is its network's broadcast address: any host of that network answers.
    if (row == address || (r < numlanrows && (row & 0xffu) == 0xffu && (address | 0xffu) == row)) return r;
  }
  return -1;
}

void clamphostsettings() {
  if (roundtime < 1) roundtime = 1;
  if (roundtime > 30) roundtime = 30;
  if (maxnumofplayers < 2) maxnumofplayers = 2;
  if (maxnumofplayers > 32) maxnumofplayers = 32;
}

void applyhostsettings() {
  clamphostsettings();
  snprintf(runningservername, sizeof runningservername, "%.31s", servername);
  runningmaxplayers = maxnumofplayers;
  runningroundlength = roundtime * 3600;
}

void masternameofhost(uint32_t address, int port_, uint32_t *loginaddress, int *loginport) {
  *loginaddress = address;
  *loginport = port_;
  if (masterlists(address, port_)) return;
  int joined = findrow(address, port_);
  if (joined < 0) return;
  const serverlistentry &own = browser.rows[joined];
  if (own.secondaddress && masterlists(own.secondaddress, own.port)) {
    *loginaddress = own.secondaddress;
    return;
  }
  int found = -1;
  for (int r = 0; r < browser.numrows; r++) {
    const serverlistentry &row = browser.rows[r];
    if (r == joined || row.port != port_ || !masterlists(row.address, row.port)) continue;
    const serverlistentry &lan = browser.rows[joined];
    if (strncmp(row.name, lan.name, sizeof row.name) != 0 || row.version != lan.version ||
        row.gamemode != lan.gamemode || row.maxplayers != lan.maxplayers)
      continue;
    if (found >= 0) return;  // two candidates: neither is taken
    found = r;
  }
  if (found < 0) return;
  *loginaddress = browser.rows[found].address;
  *loginport = browser.rows[found].port;
}

void beginconnect(uint32_t address, int port_) {
  isserver = 0;
  gamestate = 0;  // a leave from the host while connecting ends the screen
  resetclient();
  resetevents();
  ClientRound = -1;
  uint32_t loginaddress = address;
  int loginport = port_;
  masternameofhost(address, port_, &loginaddress, &loginport);
  beginjoin(address, port_, loginaddress, loginport);
}

void connectstep() {
  if (joining.unlisted && loginrequestdue()) {
    // Asking again: the host's name as the master's last list and its rows' answers give it
    // now, and a fresh list for the next time.
    masternameofhost(joining.hostaddress, joining.hostport, &joining.loginaddress, &joining.loginport);
    joinstep();
    requestserverlist();
    return;
  }
  joinstep();
}

// The master's list during a join: its rows on the joined host's port that have no browser
// row yet are asked for their info, so masternameofhost can match them.
static void connectlist() {
  takenserverlist();
  const uint32_t now = getticks();
  int sent = 0;
  for (int r = numlanrows; r < numaddressrows && sent < maxconnectqueries; r++) {
    const addressrow &row = addresslist[r];
    if (row.port != joining.hostport || findrow(row.address, row.port) >= 0) continue;
    sent++;
    sendinfoquery(row, now);
    browser.queried[r] = 1;
  }
}

int connectreceive() {
  while (receivepacket() > 0) {
    int start = receivebuffer.position;
    int type = 0;
    if (!readbits(&type, 8)) continue;
    if (type == loginrequestpacket) {
      readloginreply();
      continue;
    }
    if (type == masterchallengepacket) {
      readmasterchallenge();
      continue;
    }
    if (type == serverlistpacket) {
      if (readserverlist()) connectlist();
      continue;
    }
    if (type == inforeplypacket) {
      inforeply();
      continue;
    }
    if (type == joinrefusedpacket) {
      readjoinrefusal();
      continue;
    }
    receivebuffer.position = start;
    receivebuffer.bit = 0;
    handleclientdatagram();
  }
  return ClientRound != -1;
}

}  // namespace qv
