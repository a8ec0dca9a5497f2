// The helicopter's rotor blades as the host draws them and as a client draws them from
// the host's world updates and events: at rest on the ground and in flight, from the same
// camera under Xvfb. At rest the blades stand still; in flight two frames a few ticks
// apart differ at the blades, on the host and on the client, because the client receives
// the rotor's angle with the helicopter's state. The pictures are kept in the test's
// working folder (build/<build>/tests) as helicopter_<side>_<phase>.png.
#include <epoxy/gl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "device/assetnumbers.h"
#include "frame/camera.h"
#include "frame/mathlib.h"
#include "frame/state.h"
#include "gameplay/players.h"
#include "gameplay/rounds.h"
#include "humans/humans.h"
#include "humans/items.h"
#include "net/bitstream.h"
#include "net/connections.h"
#include "net/events.h"
#include "net/hostlocal.h"
#include "net/net.h"
#include "net/screens.h"
#include "physics/bodies.h"
#include "program/gameloop.h"
#include "program/tick.h"
#include "render/scene.h"
#include "render/targets.h"
#include "tests/net/netpicture.h"
#include "tests/render/scenestart.h"
#include "tests/support/glsupport.h"
#include "tests/support/testsupport.h"
#include "tools/pictures.h"
#include "vehicles/vehicles.h"
#include "world/city.h"
#include "world/props.h"

using namespace qv;
using namespace qvtest;

namespace {


struct picture {
  std::vector<unsigned char> pixels;
  int w = 0, h = 0;
  int blades = 0;  // rotor blade instances in the frame's render list
};

// The frames of a paused game: the tables stay as they are while what is in sight is
// built and drawn (a dozen frames for a new view, fewer for the same view again).
picture draw(int frames = 12) {
  tickstate.paused = 1;
  for (int frame = 0; frame < frames; frame++) gameframe();
  picture p;
  p.pixels = scenepicture(&p.w, &p.h);
  for (int i = 0; i < renderlist.count; i++) p.blades += renderlist.instances[i].model == rotormodel;
  return p;
}

// Pixels whose colour differs by more than 32 in a channel.
int differing(const picture &a, const picture &b) {
  if (a.pixels.size() != b.pixels.size()) return -1;
  int n = 0;
  for (size_t p = 0; p < a.pixels.size(); p += 4) {
    int most = 0;
    for (int k = 0; k < 3; k++) most = std::max(most, std::abs(int(a.pixels[p + k]) - int(b.pixels[p + k])));
    n += most > 32;
  }
  return n;
}

// The same frame with the main rotor's angle set to another value: differs only at the
// blades.
picture drawnwithangle(int heli, float angle) {
  float &main = objects[heli].wheels[0].angle;
  const float kept = main;
  main = angle;
  picture p = draw(2);
  main = kept;
  return p;
}

// The free camera at eye, looking at a point.
void lookat(const float *eye, const float *at) {
  float look[3];
  vectorsub(look, at, eye);
  normalize(look, look);
  flycameras[0] = flycamerarecord{{eye[0], eye[1], eye[2]}, atan2f(look[0], -look[2]), -asinf(look[1]), 0, 0};
  localplayer = -1;
}

// Two angles of a two-bladed rotor look alike when they differ by a multiple of pi.
float bladeturn(float a, float b) {
  float d = std::fmod(std::fabs(a - b), float(pi));
  return std::fmin(d, float(pi) - d);
}

// The client reads updates as its traffic does and applies their events.
void clientreceives(const std::vector<std::vector<unsigned char>> &updates) {
  readworldupdates(updates);
  applyevents();
  placeseatedhumans();
  updateattacheditems();
}

void keep(const std::string &folder, const char *name, const picture &p) {
  ASSERT_EQ(1, writepng((folder + "/helicopter_" + name + ".png").c_str(), p.w, p.h, p.pixels.data()));
}

TEST(helicopterpicture, TheBladesAreDrawnAndTurnOnTheHostAndOnAClient) {
  // Nothing the blades are drawn or sent by reads the debug switch: the build with it off
  // shows them, and the build with it on leaves the picture's cost out.
  if (qvtest::debugon()) GTEST_SKIP() << "drawn and sent alike with the debug switch on";

  char here[4096];
  ASSERT_NE(getcwd(here, sizeof here), nullptr);
  const std::string kept(here);
  scratchfolder folder;
  ASSERT_FALSE(folder.path().empty());
  // The host: a practice game's city, emptied, and a helicopter on the open ground of an
  // intersection near the middle of the city, settled by the world step.
  ASSERT_EQ("", startemptycity(folder.path()));
  ASSERT_GT(numofintersections, 0);
  const intersection &at = intersections[numofintersections / 2];
  const float identity[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
  const float dropped[3] = {at.position[0], at.position[1] + 2, at.position[2]};
  const int heli = createobject(helicopter, dropped, nullptr, identity, 0);
  ASSERT_GE(heli, 0);
  const object &ob = objects[heli];
  for (int step = 0; step < 120; step++) {
    worldsim();
    tickcount++;
  }
  ASSERT_EQ(ob.rpm, 0);
  const float ground = ob.position[1];

  // At rest, seen from above one side: the two blades are drawn, and stand still.
  float eye[3] = {ob.position[0] + 7, ob.position[1] + 6, ob.position[2] + 7};
  float hub[3] = {ob.position[0], ob.position[1] + 1.5f, ob.position[2]};
  lookat(eye, hub);
  ASSERT_TRUE(usesfreecamera());
  picture hostrest = draw();
  EXPECT_EQ(hostrest.blades, 2) << "two blades in the host's render list at rest";
  const float restangle = ob.wheels[0].angle;
  const int restblades = differing(hostrest, drawnwithangle(heli, restangle + float(pi) / 2));
  EXPECT_GT(restblades, 200) << "the blades are in the host's picture at rest";

  // The client standing at the eye: its connection, and the updates that bring it the
  // helicopter at rest.
  resethost();
  int c = addconnection(0x7F000001u, 1);
  connections[c].round = roundnumber;
  memcpy(connections[c].eye, eye, sizeof eye);
  servermaxbytespersecond = 4000000;
  std::vector<std::vector<unsigned char>> atrest = worldupdatesfor(c);
  ASSERT_EQ(connections[c].firstunacked, nextevent);

  // In flight: a pilot in seat 0 with full collective until the helicopter hangs a few
  // units above the ground, the rotor at full speed. The pilot is a player's body: one
  // nobody plays leaves the helicopter to fly itself down.
  const float standing[3] = {ob.position[0] + 3, ground + 1, ob.position[2]};
  const int flier = createplayer();
  ASSERT_GE(flier, 0);
  const int pilot = createhuman(standing, identity, flier);
  ASSERT_GE(pilot, 0);
  players[flier].human = pilot;
  ASSERT_GE(seathuman(pilot, heli, 0), 0);
  int t = 0;
  for (; t < 3000 && !(ob.rpm == 2000 && ob.position[1] > ground + 3); t++) {
    humans[pilot].controls[3] = 1;
    worldsim();
    tickcount++;
  }
  ASSERT_EQ(ob.rpm, 2000);
  ASSERT_GT(ob.position[1], ground + 3) << "flying";
  ASSERT_EQ(humans[pilot].object, heli);
  // Hovering: the collective eased so that it climbs slowly, watched from level with the hub.
  for (int k = 0; k < 3; k++) eye[k] = ob.position[k] + ob.rows[3 + k] * 4.5f + (k == 0 ? 8.0f : k == 2 ? 8.0f : 0.0f);
  for (int k = 0; k < 3; k++) hub[k] = ob.position[k] + ob.rows[3 + k] * 1.5f;
  lookat(eye, hub);
  memcpy(connections[c].eye, eye, sizeof eye);
  std::vector<std::vector<unsigned char>> flying = worldupdatesfor(c);
  const float firstangle = ob.wheels[0].angle;
  picture hostfirst = draw();
  EXPECT_EQ(hostfirst.blades, 2);
  for (int k = 0; k < 3; k++) {
    humans[pilot].controls[3] = 1;
    worldsim();
    tickcount++;
  }
  const float secondangle = ob.wheels[0].angle;
  ASSERT_GT(bladeturn(firstangle, secondangle), 0.3f) << "the rotor turned between the two frames";
  std::vector<std::vector<unsigned char>> later = worldupdatesfor(c);
  picture hostsecond = draw(2);
  EXPECT_EQ(hostsecond.blades, 2);
  // The second frame with the blades where they were in the first: what differs is the
  // blades alone.
  const int hostturn = differing(hostsecond, drawnwithangle(heli, firstangle));
  EXPECT_GT(hostturn, 200) << "the host's blades turned between two frames three ticks apart";
  const int hosttick = tickcount;
  resethost();

  // This process becomes the client, its tables emptied as a client's round start
  // empties them.
  becomeclient();

  clientreceives(atrest);
  ASSERT_TRUE(ob.active);
  ASSERT_EQ(ob.type, int(helicopter));
  float resteye[3] = {ob.position[0] + 7, ob.position[1] + 6, ob.position[2] + 7};
  float resthub[3] = {ob.position[0], ob.position[1] + 1.5f, ob.position[2]};
  lookat(resteye, resthub);
  picture clientrest = draw();
  EXPECT_EQ(clientrest.blades, 2) << "two blades in the client's render list at rest";
  EXPECT_GT(differing(clientrest, drawnwithangle(heli, restangle + float(pi) / 2)), 200)
      << "the blades are in the client's picture at rest";
  EXPECT_LT(double(differing(clientrest, hostrest)) / double(hostrest.w * hostrest.h), 0.01)
      << "the client's helicopter at rest as the host's";

  clientreceives(flying);
  ASSERT_EQ(humans[pilot].object, heli);
  lookat(eye, hub);
  const float clientfirst = ob.wheels[0].angle;
  EXPECT_LT(bladeturn(clientfirst, firstangle), 0.05f) << "the rotor's angle as the host has it";
  clientreceives(later);
  EXPECT_EQ(tickcount, hosttick) << "the client follows the host's tick";
  EXPECT_LT(bladeturn(ob.wheels[0].angle, secondangle), 0.05f) << "the rotor's angle as the host has it";
  picture clientsecond = draw();
  EXPECT_EQ(clientsecond.blades, 2);
  const int clientturn = differing(clientsecond, drawnwithangle(heli, clientfirst));
  EXPECT_GT(clientturn, 200) << "the client's blades turned between two frames three ticks apart";
  const double share = double(differing(clientsecond, hostsecond)) / double(hostsecond.w * hostsecond.h);
  fprintf(stderr, "helicopterpicture: blades at rest %d pixels, turned on the host %d, on the client %d; "
          "client and host differ in %.4f%% in flight\n", restblades, hostturn, clientturn, share * 100);
  EXPECT_LT(share, 0.01) << "the client's helicopter in flight as the host's";

  keep(kept, "host_rest", hostrest);
  keep(kept, "host_flight", hostsecond);
  keep(kept, "client_rest", clientrest);
  keep(kept, "client_flight", clientsecond);
  isserver = 0;
  tickstate.paused = 0;
  endgame();
}

}  // namespace
