// What a client draws of the host's world: a traffic car with its driver, seen by the
// host and, through the host's world updates and events (the first ones a client joining
// then receives), by a client, from the same camera under Xvfb. The two pictures may
// differ only in a small share of pixels; a driver whose legs stood through the car's
// floor would differ in far more. Both pictures are kept in the test's working folder
// (build/<build>/tests) as netpicture_host.png and netpicture_client.png.
#include <epoxy/gl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "frame/camera.h"
#include "frame/mathlib.h"
#include "frame/state.h"
#include "gameplay/bots.h"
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
#include "render/targets.h"
#include "tests/net/netpicture.h"
#include "tests/render/scenestart.h"
#include "tests/support/glsupport.h"
#include "tests/support/testsupport.h"
#include "tools/pictures.h"
#include "vehicles/vehicles.h"
#include "world/props.h"

using namespace qv;
using namespace qvtest;

namespace {

// The frames of a paused game: the tables stay as they are while chunks and interiors in
// sight are built and drawn.
std::vector<unsigned char> drawframes(int *width, int *height) {
  tickstate.paused = 1;
  for (int frame = 0; frame < 12; frame++) gameframe();
  return scenepicture(width, height);
}

TEST(netpicture, AClientDrawsTheHostsTrafficCarAndItsDriverAsTheHostDoes) {
  char here[4096];
  ASSERT_NE(getcwd(here, sizeof here), nullptr);
  const std::string kept(here);
  scratchfolder folder;
  ASSERT_FALSE(folder.path().empty());
  // The host: a practice game's city, emptied, and one traffic car with its bot driver,
  // settled by the world step.
  ASSERT_EQ("", startemptycity(folder.path()));
  qv::srand(7);
  spawntraffic(1);
  int car = -1, driver = -1;
  for (int h = 0; h < maxhumans; h++)
    if (humans[h].active && humans[h].object >= 0) driver = h, car = humans[h].object;
  ASSERT_GE(driver, 0) << "a driver in its seat";
  for (int step = 0; step < 30; step++) {
    worldsim();
    tickcount++;
  }
  ASSERT_EQ(humans[driver].object, car);
  const object &ob = objects[car];

  // The camera: above and beside the driver's door, looking down through the side window
  // at the driver's lap, where bent legs lie on the seat.
  float seat[3], eye[3], look[3];
  for (int k = 0; k < 3; k++)
    seat[k] = ob.position[k] + ob.rows[k] * ob.seats[0].x + ob.rows[3 + k] * ob.seats[0].y + ob.rows[6 + k] * ob.seats[0].z;
  const float side = ob.seats[0].x < 0 ? -1.0f : 1.0f;
  float lap[3];
  for (int k = 0; k < 3; k++) lap[k] = seat[k] + ob.rows[3 + k] * 0.25f - ob.rows[6 + k] * 0.3f;
  for (int k = 0; k < 3; k++) eye[k] = lap[k] + ob.rows[k] * side * 2.5f + ob.rows[3 + k] * 1.6f;
  vectorsub(look, lap, eye);
  normalize(look, look);
  flycameras[0] = flycamerarecord{{eye[0], eye[1], eye[2]}, atan2f(look[0], -look[2]), -asinf(look[1]), 0, 0};
  localplayer = -1;
  ASSERT_TRUE(usesfreecamera());

  int w = 0, h = 0;
  std::vector<unsigned char> host = drawframes(&w, &h);
  ASSERT_GT(w, 0);

  // The host's world updates for a client standing at the camera, until every event has
  // gone; then this process becomes that client, its tables emptied as a client's round
  // start empties them, and reads them as the client's traffic does.
  resethost();
  int c = addconnection(0x7F000001u, 1);
  connections[c].round = roundnumber;
  memcpy(connections[c].eye, eye, sizeof eye);
  servermaxbytespersecond = 4000000;
  std::vector<std::vector<unsigned char>> updates = worldupdatesfor(c);
  ASSERT_EQ(connections[c].firstunacked, nextevent);
  const int hosttick = tickcount;
  human hostdriver = humans[driver];
  resethost();

  becomeclient();
  readworldupdates(updates);
  EXPECT_EQ(tickcount, hosttick) << "the client follows the host's tick";
  applyevents();
  placeseatedhumans();
  updateattacheditems();
  ASSERT_TRUE(humans[driver].active);
  ASSERT_EQ(humans[driver].object, car);
  EXPECT_LT(distance(humans[driver].bones[leftfootbone].position, hostdriver.bones[leftfootbone].position), 0.05f)
      << "the driver's feet where the host has them";
  localplayer = -1;
  std::vector<unsigned char> client = drawframes(&w, &h);

  ASSERT_EQ(1, writepng((kept + "/netpicture_host.png").c_str(), w, h, host.data()));
  ASSERT_EQ(1, writepng((kept + "/netpicture_client.png").c_str(), w, h, client.data()));
  ASSERT_EQ(host.size(), client.size());
  int differing = 0;
  for (size_t p = 0; p < host.size(); p += 4) {
    int most = 0;
    for (int k = 0; k < 3; k++) most = std::max(most, std::abs(int(host[p + k]) - int(client[p + k])));
    differing += most > 32;
  }
  const double share = double(differing) / double(w * h);
  fprintf(stderr, "netpicture: %d of %d pixels differ (%.4f%%)\n", differing, w * h, share * 100);
  // What differs is the coders' quantisation: the wheels' roll, steering and suspension
  // in 8 and 6 bits, and the rows of the car and its driver (about 0.3% of the pixels).
  // A driver whose legs hang straight through the floor leaves the seat in front of it
  // empty: about 1.2%.
  EXPECT_LT(share, 0.006) << differing << " pixels differ";
  isserver = 0;
  tickstate.paused = 0;
  endgame();
}

}  // namespace
