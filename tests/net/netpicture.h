// The host's and the client's side of the tests that compare what a host and a client
// draw, in one process: the host's world updates for a connection, the process turned into
// that connection's client, the updates read as the client's traffic reads them, and the
// scene texture of the last frame as a picture.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "gameplay/players.h"
#include "humans/humans.h"
#include "humans/items.h"
#include "net/bitstream.h"
#include "net/connections.h"
#include "net/events.h"
#include "net/hostlocal.h"
#include "net/net.h"
#include "physics/bodies.h"
#include "render/targets.h"
#include "tests/render/scenestart.h"
#include "tests/support/glsupport.h"
#include "vehicles/vehicles.h"
#include "world/props.h"

namespace qvtest {

// The scene texture as an opaque picture, top row first.
inline std::vector<unsigned char> scenepicture(int *width, int *height) {
  std::vector<unsigned char> texels = readtexture(qv::rendertextureslot(qv::target_scene), 0, width, height);
  return uprightpicture(texels, *width, *height);
}

// The host: the renderer started in the folder and a practice game's city, emptied of its
// bodies, vehicles, players, items, props and events. "" when ready, else what failed.
inline std::string startemptycity(const std::string &folder) {
  using namespace qv;
  std::string failed = startscenerenderer(folder);
  if (!failed.empty()) return failed;
  if (!startpracticegame()) return "the practice game built no city";
  for (int h = 0; h < maxhumans; h++)
    if (humans[h].active) deletehuman(h);
  for (int o = 0; o < maxobjects; o++)
    if (objects[o].active) deleteobject(o);
  for (player &pl : players) pl = {};
  clearitems();
  clearprops();
  resetevents();
  sunangles[0] = 1.15f;
  return "";
}

// The host's world updates for connection c, each acknowledged at once, until every event
// has gone (at least one).
inline std::vector<std::vector<unsigned char>> worldupdatesfor(int c) {
  using namespace qv;
  std::vector<std::vector<unsigned char>> updates;
  for (int n = 0; n < 1000 && (updates.empty() || connections[c].firstunacked != nextevent); n++) {
    clearsendbuffer();
    int sent = buildworldupdate(c);
    updates.emplace_back(sendbuffer.bytes, sendbuffer.bytes + sentbytes());
    connections[c].firstunacked = (connections[c].firstunacked + sent) & (numofevents - 1);
    connections[c].ackserial += uint32_t(sent);
  }
  return updates;
}

// This process becomes the client of the host at 127.0.0.1, its tables emptied as a
// client's round start empties them.
inline void becomeclient() {
  using namespace qv;
  isserver = 0;
  for (human &hu : humans) {
    hu = {};
    hu.object = hu.player = -1;
  }
  for (object &o : objects) o = {};
  for (player &pl : players) pl = {};
  clearitems();
  clearprops();
  resetevents();
  resetclient();
  hostaddress = 0x7F000001u;
  hostport = 1;
  tickcount = 0;
}

// The client reads the host's updates as its traffic does.
inline void readworldupdates(const std::vector<std::vector<unsigned char>> &updates) {
  using namespace qv;
  for (const std::vector<unsigned char> &u : updates) {
    setreceivebuffer(u.data(), int(u.size()));
    senderaddress = hostaddress;
    senderport = hostport;
    receivebuffer.position = 4;
    handleclientdatagram();
  }
}

}  // namespace qvtest
