// The server browser in the real window with a host that answers at two addresses, as a
// host on this machine does: at its network address (found by the LAN broadcast) and at
// the address the master lists it at. The browser shows it once, says "1 server found",
// and a join of its row logs in under the address the master lists. The picture is kept
// as browser-onehost.png in the test's working folder.
#include <SDL2/SDL.h>
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "device/text.h"
#include "frame/config.h"
#include "frame/platform.h"
#include "frame/state.h"
#include "hud/hud.h"
#include "hud/optionsmenu.h"
#include "net/bitstream.h"
#include "net/browser.h"
#include "net/net.h"
#include "net/screens.h"
#include "net/sockets.h"
#include "tests/hud/dialogscript.h"
#include "tests/net/rawudp.h"
#include "tests/support/glsupport.h"
#include "tests/support/screenlayout.h"

using namespace qv;

namespace {

constexpr uint32_t lanaddress = 0x7F000002u, listedaddress = 0x7F000003u;

// A host process with a socket on each of its two addresses, both on one port, answering
// every info query with the same name, players and server identity.
[[noreturn]] void runtwoaddresshost(int lansocket, int listedsocket) {
  const int sockets[2] = {lansocket, listedsocket};
  for (int t = 0; t < 40000; t++) {
    for (int s : sockets) {
      int fromport = 0;
      std::vector<unsigned char> query = nettest::receivefrom(s, 0, &fromport);
      if (query.size() < 10 || memcmp(query.data(), "7DFP", 4) != 0 || query[4] != infoquerypacket) continue;
      uint32_t clock;
      memcpy(&clock, &query[6], 4);
      packetbegin(inforeplypacket);
      writebits(uint32_t(protocolversion), 8);
      writebytes(&clock, 4, 1);
      writebits(3, 4);
      writebits(2, 8);
      writebits(8, 8);
      char name[32] = "Two Address Host";
      writebytes(name, 1, 32);
      uint32_t id = 0x5eed1234u;
      writebytes(&id, 4, 1);
      nettest::sendfrom(s, 0x7F000001u, fromport);  // the browser is on this machine
    }
    usleep(250);
  }
  _exit(0);
}

// What the screens showed and sent, pass by pass.
int hostport, shownat, joined, mastersocket;
std::vector<std::string> statuslines;
int rowtexts;
uint32_t loginnamed;

TEST(browserrows, AHostAtTwoAddressesIsListedOnceAndLoggedInWhereTheMasterListsIt) {
  dialogscript::loadfontsonce();
  dialogscript::resetinput();
  // The host's two sockets: the listed address takes the port the LAN one was given.
  const int lan = nettest::udpsocketat(lanaddress);
  hostport = nettest::localport(lan);
  const int listed = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  sockaddr_in at = {};
  at.sin_family = AF_INET;
  at.sin_addr.s_addr = htonl(listedaddress);
  at.sin_port = htons(uint16_t(hostport));
  ASSERT_EQ(bind(listed, reinterpret_cast<sockaddr *>(&at), sizeof at), 0);
  fflush(nullptr);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) runtwoaddresshost(lan, listed);
  close(lan);
  close(listed);

  // A master that is a socket of this test: it hears the login request of the join.
  mastersocket = nettest::udpsocketat(0x7F000001u);
  masteraddress = {0x7F000001u, nettest::localport(mastersocket)};
  shownat = -1;
  joined = 0;
  loginnamed = 0;
  statuslines.clear();
  rowtexts = 0;
  dialogpasshook = [](int pass) {
    if (joined) {
      // The connecting screen: the master hears whom the login names, then Escape.
      std::vector<unsigned char> request = nettest::receivefrom(mastersocket, 0);
      // The request: the type, the master's challenge (4 bytes), the nonce (8), then the
      // named address.
      if (request.size() >= 21 && request[4] == loginrequestpacket) memcpy(&loginnamed, &request[17], 4);
      keystate[key_escape] = loginnamed != 0 || pass > 3000;
      return;
    }
    if (pass == 0) {
      // The LAN broadcast row and the master's list, as if both had come.
      numaddressrows = 0;
      addresslist[numaddressrows++] = {lanaddress, hostport};
      numlanrows = 1;
      addresslist[numaddressrows++] = {listedaddress, hostport};
      numofmasterrows = 1;
      masterlistarrived = 1;
    }
    const int both = browser.numrows >= 2 || (browser.numrows == 1 && browser.rows[0].secondaddress != 0);
    if (shownat < 0 && both) {
      shownat = pass;
      qvtest::recordtexts();
    }
    if (shownat >= 0 && pass == shownat + 2 && browser.selected >= 0) {
      keystate[SDL_SCANCODE_J] = 1;  // "Join"
      joined = 1;
    }
    if (pass > 3000) quit = 1;
  };
  dialogframehook = [](int pass) {
    if (joined || pass != shownat) return;
    qvtest::stoprecordingtexts();
    EXPECT_EQ(qvtest::savewindowpicture("browser-onehost.png"), 1);
    for (int i = 0; i < textboxes.count && i < maxtextboxes; i++) {
      const std::string text = textboxes.boxes[i].text;
      if (text.find(" found") != std::string::npos || text.find("listed by the master") != std::string::npos)
        statuslines.push_back(text);
      rowtexts += text == "Two Address Host";
    }
    browser.selected = 0;  // as a click on the first row
  };
  netscreenhooks.gameloop = nullptr;
  port = 0;
  serverbrowser();
  dialogpasshook = nullptr;
  dialogframehook = nullptr;
  kill(child, SIGKILL);
  waitpid(child, nullptr, 0);
  close(mastersocket);
  masteraddress = {0, 0};
  quit = 0;
  memset(keystate, 0, sizeof keystate);

  ASSERT_GE(shownat, 0) << "the host's answers did not come";
  EXPECT_EQ(browser.numrows, 1) << "one row for the one host";
  EXPECT_EQ(rowtexts, 1) << "its name shown once";
  EXPECT_EQ(statuslines, (std::vector<std::string>{"Connected: 1 server found", "1 listed by the master server"}))
      << "the status lines read as sentences";
  EXPECT_EQ(joined, 1);
  EXPECT_EQ(loginnamed, listedaddress) << "the login names the host where the master lists it";
}

}  // namespace
