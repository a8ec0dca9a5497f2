// The server browser's and the connecting screen's datagram handling from any bytes: the
// first byte picks the sender (a queried host, a host of the LAN row's network, the master
// server, the chosen host, or a stranger), the rest is the datagram after the magic. The
// rows stay within their cap with terminated names, the address list within its table with
// its LAN row and typed address kept, and the query cursor within the list and its quiet
// ticks; the next list request is put off no further than the longest wait; a list
// answers the list request that waits for it; the host a join's login names is the row
// itself or one of the master's rows.
#include <cstdint>
#include <cstring>

#include "fuzz/fuzzsupport.h"
#include "frame/platform.h"
#include "frame/state.h"
#include "net/bitstream.h"
#include "net/browser.h"
#include "net/net.h"
#include "net/screens.h"
#include "net/sockets.h"

using namespace qv;

namespace {

constexpr uint32_t typedhost = 0x0A010203u, lanhost = 0xC0A80A07u, masterip = 0x0A090909u;

void setbrowser() {
  browser = {};
  browser.selected = -1;
  masterlistarrived = 0;
  numaddressrows = 0;
  addresslist[numaddressrows++] = {0xC0A80AFFu, 27500};
  numlanrows = 1;
  addresslist[numaddressrows++] = {typedhost, 27500};
  numtypedrows = 1;
  browser.queried[0] = browser.queried[1] = 1;
  browser.cursor = 2;
  browser.listinterval = listrefreshms;
  browser.listasked = browser.listwaiting = 1;
  browser.lastlistrequest = browser.nextlistrequest = getticks();
  masteraddress.address = masterip;
  masteraddress.port = 27591;
  masterlistrequest = {1, 0x4c4c4c4c4c4c4c4cull};  // the list request waits for its answer
  masterlistfrom = {0, 0};
  hostaddress = typedhost;
  hostport = 27500;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  fuzzsupport::quietlogs();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size < 1 || size > 4096) return 0;
  setbrowser();
  switch (data[0] % 4) {
    case 0: senderaddress = typedhost; senderport = 27500; break;
    case 1: senderaddress = lanhost; senderport = 27500; break;
    case 2: senderaddress = masterip; senderport = 27591; break;
    default: senderaddress = 0x0B000001u; senderport = 9; break;
  }
  fuzzsupport::takedatagram(data + 1, size - 1);
  browserdatagram();

  fuzzsupport::expect(browser.numrows >= 0 && browser.numrows <= maxserverrows, "row count out of range");
  for (int r = 0; r < browser.numrows; r++)
    fuzzsupport::expect(memchr(browser.rows[r].name, 0, sizeof browser.rows[r].name) != nullptr,
                        "row name not terminated");
  fuzzsupport::expect(numaddressrows >= numlanrows + numtypedrows && numaddressrows <= maxaddressrows,
                      "address rows out of range");
  fuzzsupport::expect(addresslist[0].address == 0xC0A80AFFu && addresslist[1].address == typedhost,
                      "a LAN row or a typed address was lost");
  // (At most the longest interval after a list, or the longest "later" and its spread.)
  const uint32_t furthest = uint32_t(listlatermostms) + listspreadms > listintervalmostms
                                ? uint32_t(listlatermostms) + listspreadms
                                : listintervalmostms;
  fuzzsupport::expect(browser.nextlistrequest - getticks() <= furthest ||
                          getticks() - browser.nextlistrequest < 0x80000000u,
                      "the next list request put off beyond the longest wait");
  fuzzsupport::expect(browser.listinterval >= listrefreshms && browser.listinterval <= listintervalmostms,
                      "the list interval out of range");
  fuzzsupport::expect(browser.cursor >= 0 && browser.cursor <= numaddressrows + 10, "query cursor out of range");
  fuzzsupport::expect(browser.unswept >= 0 && browser.unswept <= numaddressrows, "rows to query before a list out of range");
  fuzzsupport::expect(!masterlistarrived || !masterlistrequest.open, "a list taken without answering the request");
  fuzzsupport::expect(!rowjoinable(browser.numrows), "a missing row is joinable");
  // The login names the joined row itself or one the master listed, on the same port.
  for (int r = 0; r < browser.numrows; r++) {
    uint32_t address = 0;
    int port_ = 0;
    masternameofhost(browser.rows[r].address, browser.rows[r].port, &address, &port_);
    fuzzsupport::expect(port_ == browser.rows[r].port, "the login names another port");
    fuzzsupport::expect(address == browser.rows[r].address || masterlists(address, port_),
                        "the login names a host the master does not list");
  }
  return 0;
}
