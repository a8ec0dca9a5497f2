// A scripted practice game's frame, drawn for real under Xvfb and written as a picture:
// the sky, the lit and the shadowed ground, the buildings and a human each lie where the
// processor's projection and ray casts put them; the landscape laid with the depth gives the
// picture the opaque pass draws.
#include <epoxy/gl.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "frame/camera.h"
#include "frame/mathlib.h"
#include "humans/humans.h"
#include "humans/items.h"
#include "gameplay/players.h"
#include "physics/queries.h"
#include "program/gameloop.h"
#include "render/frame.h"
#include "render/scene.h"
#include "render/skylight.h"
#include "render/targets.h"
#include "tests/render/glrenderer.h"
#include "tests/render/scenestart.h"
#include "tests/support/glsupport.h"
#include "tests/support/testsupport.h"
#include "tools/pictures.h"
#include "vehicles/vehicles.h"
#include "world/city.h"
#include "world/citydesc.h"

using namespace qv;
using namespace qvtest;

namespace {

void pixelray(float *dir, float x, float y, int width, int height) {
  const float nx = (x + 0.5f) / float(width) * 2 - 1, ny = (y + 0.5f) / float(height) * 2 - 1;
  const float f = camera.fov, aspect = float(height) / float(width);
  for (int a = 0; a < 3; a++)
    dir[a] = camera.rows[a] * nx * f + camera.rows[3 + a] * ny * f * aspect - camera.rows[6 + a];
  normalize(dir, dir);
}

// The window texel (row 0 at the bottom) a world point projects to; false behind the eye.
bool project(const float *p, int width, int height, float *x, float *y) {
  float d[3];
  vectorsub(d, p, camera.position);
  const float cx = dotproduct(d, camera.rows), cy = dotproduct(d, camera.rows + 3), cz = -dotproduct(d, camera.rows + 6);
  if (cz <= 0.1f) return false;
  const float aspect = float(height) / float(width);
  *x = (cx / cz / camera.fov + 1) / 2 * float(width) - 0.5f;
  *y = (cy / cz / (camera.fov * aspect) + 1) / 2 * float(height) - 0.5f;
  return true;
}

float decodedistance(const unsigned char *texel) {
  return float(texel[0]) * 256 + float(texel[1]) + float(texel[2]) / 256;
}

float luminance(const unsigned char *t) { return 0.3f * t[0] + 0.59f * t[1] + 0.11f * t[2]; }

// What the processor finds along a pixel's ray: the hit distance (-1 none) and the point.
struct cpuhit {
  float distance;
  float point[3], normal[3];
  int structure;  // a structure cell or the landscape (not a piece, prop or model)
};
cpuhit castpixel(float x, float y, int w, int h, float reach = 1500) {
  float dir[3], to[3];
  pixelray(dir, x, y, w, h);
  vectormultiplyadd(to, camera.position, dir, reach);
  cpuhit hit = {-1, {0, 0, 0}, {0, 0, 0}, 0};
  if (!raycastworld(camera.position, to, 0)) return hit;
  hit.distance = distance(camera.position, hitrecord.point);
  memcpy(hit.point, hitrecord.point, sizeof hit.point);
  memcpy(hit.normal, hitrecord.normal, sizeof hit.normal);
  hit.structure = hitrecord.world < 0 || cellkind(hitrecord.cellvalue) == int(structurecell);
  return hit;
}

TEST(scenepicture, ScriptedPracticeFrameShowsSkyGroundBuildingsAndAHuman) {
  scratchfolder folder;
  ASSERT_FALSE(folder.path().empty());
  ASSERT_EQ("", startscenerenderer(folder.path()));

  // A practice game as the main menu starts one: the city is built at its start.
  ASSERT_TRUE(startpracticegame());
  ASSERT_GT(numofintersections, 0);
  ASSERT_GT(numofcitybuildings, 0);
  // The practice set-up puts its players' bodies, the Beamer and the helicopter in the
  // city; this scene is scripted alone and seen through the free camera, so they go.
  for (human &hu : humans) hu.active = 0;
  for (object &ob : objects) ob.active = 0;
  for (player &pl : players) pl.human = -1;
  clearitems();
  // A lower sun than the practice default, for longer shadows.
  sunangles[0] = 1.15f;

  // The scene: the intersection nearest the middle of the buildings, a human on it and a
  // car beside it, seen from down the street toward the middle.
  float middle[3] = {0, 0, 0};
  for (int b = 0; b < numofcitybuildings; b++) {
    middle[0] += float(citybuildings[b].x) * worlds[0].cellsize / float(numofcitybuildings);
    middle[2] += float(citybuildings[b].z) * worlds[0].cellsize / float(numofcitybuildings);
  }
  int nearest = 0;
  for (int i = 1; i < numofintersections; i++)
    if (distance(intersections[i].position, middle) < distance(intersections[nearest].position, middle)) nearest = i;
  const intersection &at = intersections[nearest];
  // Along the street axis that points most toward the middle (away from it when the
  // intersection is the middle itself).
  float toward[3] = {middle[0] - at.position[0], 0, middle[2] - at.position[2]};
  if (fabsf(toward[0]) >= fabsf(toward[2]))
    toward[0] = toward[0] < 0 ? -1.0f : 1.0f, toward[2] = 0;
  else
    toward[2] = toward[2] < 0 ? -1.0f : 1.0f, toward[0] = 0;
  const float identity[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
  float standing[3] = {at.position[0], at.position[1] + 1.0f, at.position[2]};
  const int h = createhuman(standing, identity, -1);
  ASSERT_GE(h, 0);
  float parked[3] = {at.position[0] + toward[2] * 4 - toward[0] * 3, at.position[1] + 1.0f,
                     at.position[2] - toward[0] * 4 - toward[2] * 3};
  const int car = createobject(0, parked, nullptr, identity, 1);
  ASSERT_GE(car, 0);
  const float eye[3] = {at.position[0] - toward[0] * 26 + toward[2] * 2, at.position[1] + 9,
                        at.position[2] - toward[2] * 26 - toward[0] * 2};
  const float target[3] = {at.position[0] + toward[0] * 10, at.position[1] + 6, at.position[2] + toward[2] * 10};

  // The player has no body yet: the frames are seen through the free camera.
  float look[3];
  vectorsub(look, target, eye);
  normalize(look, look);
  flycameras[0] = flycamerarecord{{eye[0], eye[1], eye[2]}, atan2f(look[0], -look[2]), -asinf(look[1]), 0, 0};
  // The chunk meshes and the interiors in sight are built over the first frames.
  for (int frame = 0; frame < 12; frame++) gameframe();
  ASSERT_TRUE(usesfreecamera());
  EXPECT_NEAR(eye[0], camera.position[0], 1e-3);
  EXPECT_NEAR(dotproduct(look, camera.rows + 6), -1, 1e-3);

  int w = 0, hgt = 0;
  std::vector<unsigned char> colour = readtexture(rendertextureslot(target_scene), 0, &w, &hgt);
  std::vector<unsigned char> light = readtexture(rendertextureslot(target_lightbuffer), 0);
  std::vector<unsigned char> depth = readtexture(rendertextureslot(target_viewdistance), 0);
  ASSERT_GT(w, 0);
  auto texel = [&](std::vector<unsigned char> &v, int x, int y) { return &v[(size_t(y) * size_t(w) + size_t(x)) * 4]; };

  // The picture, top row first.
  std::vector<unsigned char> picture(size_t(w) * size_t(hgt) * 4);
  for (int y = 0; y < hgt; y++) memcpy(&picture[size_t(hgt - 1 - y) * size_t(w) * 4], texel(colour, 0, y), size_t(w) * 4);
  for (size_t i = 3; i < picture.size(); i += 4) picture[i] = 255;
  const std::string path = folder.path() + "/frame.png";
  ASSERT_EQ(1, writepng(path.c_str(), w, hgt, picture.data()));
  if (const char *copy = getenv("QUORVANE_FRAME_PICTURE")) writepng(copy, w, hgt, picture.data());

  int sky = 0, skyright = 0, structure = 0, structureright = 0, shadowed = 0, lit = 0, lightright = 0;
  for (int y = 4; y < hgt - 4; y += 8) {
    for (int x = 4; x < w - 4; x += 8) {
      const cpuhit c = castpixel(float(x), float(y), w, hgt);
      // Edges of shapes are left out: the neighbours must agree.
      const cpuhit n1 = castpixel(float(x + 2), float(y), w, hgt), n2 = castpixel(float(x), float(y + 2), w, hgt);
      if ((c.distance < 0) != (n1.distance < 0) || (c.distance < 0) != (n2.distance < 0)) continue;
      if (c.distance < 0) {
        // The sky where nothing lies within the landscape's reach.
        if (castpixel(float(x), float(y), w, hgt, 16384).distance >= 0) continue;
        sky++;
        const unsigned char *t = texel(colour, x, y);
        // Sky: the view distance says nothing was drawn, and the sky pass painted it; blue
        // well above the horizon.
        float dir[3];
        pixelray(dir, float(x), float(y), w, hgt);
        const bool blue = dir[1] < 0.15f || t[2] >= t[0];
        if (blue && luminance(t) > 40 && decodedistance(texel(depth, x, y)) > 60000) skyright++;

        continue;
      }
      if (fabsf(n1.distance - c.distance) > 0.05f * c.distance || fabsf(n2.distance - c.distance) > 0.05f * c.distance)
        continue;
      if (!c.structure) continue;
      structure++;
      const float d = decodedistance(texel(depth, x, y));
      if (fabsf(d - c.distance) < 0.02f * c.distance + 0.25f) structureright++;
      if (c.normal[1] < 0.9f) continue;
      // Ground: in shadow when the way to the sun is blocked.
      float from[3], to[3];
      vectormultiplyadd(from, c.point, c.normal, 0.05f);
      vectormultiplyadd(to, from, sunvector, 400);
      const bool blocked = raycastworld(from, to, 0);
      float again[3];
      vectormultiplyadd(again, from, camera.rows, 0.3f);
      vectormultiplyadd(to, again, sunvector, 400);
      if (blocked != (raycastworld(again, to, 0) != 0)) continue;  // at a shadow's edge
      const bool red = texel(light, x, y)[0] >= 128;
      (blocked ? shadowed : lit)++;
      if (red != blocked) lightright++;
    }
  }
  EXPECT_GT(sky, 20);
  EXPECT_GE(skyright, sky * 95 / 100) << skyright << " of " << sky;
  EXPECT_GT(structure, 200);
  EXPECT_GE(structureright, structure * 90 / 100) << structureright << " of " << structure;
  EXPECT_GT(shadowed, 20);
  EXPECT_GT(lit, 20);
  EXPECT_GE(lightright, (shadowed + lit) * 90 / 100) << lightright << " of " << shadowed + lit;

  // The human: its chest is drawn at its projection, as far as the processor finds it.
  const float *chest = humans[h].bones[1].position;
  float px, py;
  ASSERT_TRUE(project(chest, w, hgt, &px, &py));
  ASSERT_TRUE(px >= 0 && px < w && py >= 0 && py < hgt);
  const float d = decodedistance(texel(depth, int(px + 0.5f), int(py + 0.5f)));
  EXPECT_NEAR(distance(camera.position, chest), d, 0.4f);

  // The depth pass lays the landscape with its colour (the terrain drawn once a frame):
  // the picture is the one the opaque pass draws, from this view and from above the city
  // looking out over the terrain.
  ASSERT_EQ(1, canlaylandscape());
  float outward[3] = {at.position[0] - middle[0], 0, at.position[2] - middle[2]};
  if (fabsf(outward[0]) + fabsf(outward[2]) < 1) outward[0] = 1;
  normalize(outward, outward);
  const float above[3] = {at.position[0], at.position[1] + 150, at.position[2]};
  const float beyond[3] = {above[0] + outward[0] * 600, at.position[1], above[2] + outward[2] * 600};
  const float streeteye[3] = {camera.position[0], camera.position[1], camera.position[2]};
  const struct {
    const float *eye, *target;
    int terrain;  // the least number of sampled pixels whose ray meets the terrain
  } views[] = {{streeteye, target, 100}, {above, beyond, 500}};
  for (const auto &v : views) {
    SCOPED_TRACE(v.terrain);
    lookat(v.eye, v.target);
    int terrain = 0;
    for (int y = 4; y < hgt; y += 16)
      for (int x = 4; x < w; x += 16) {
        float dir[3], to[3];
        pixelray(dir, float(x), float(y), w, hgt);
        vectormultiplyadd(to, camera.position, dir, 16384);
        if (raycastworld(camera.position, to, 0) && hitrecord.world < 0) terrain++;
      }
    EXPECT_GE(terrain, v.terrain);
    // The picture and the view distances (which the sky reads): with laying, without it,
    // and with the terrain drawn tile by tile instead of in one draw.
    const struct {
      int laying, batched;
      const char *name;
    } ways[] = {{1, 1, "laid"}, {0, 1, "not laid"}, {1, 0, "tile by tile"}};
    std::vector<unsigned char> pictures[3], distances[3];
    for (int k = 0; k < 3; k++) {
      layinglandscape = ways[k].laying;
      landscapebatched = ways[k].batched;
      // The bands in sight are built over the first frames.
      for (int frame = 0; frame < 4; frame++) renderscene();
      pictures[k] = readtexture(rendertextureslot(target_scene), 0);
      distances[k] = readtexture(rendertextureslot(target_viewdistance), 0);
    }
    layinglandscape = 1;
    landscapebatched = 1;
    for (int k = 1; k < 3; k++)
      for (const auto *set : {pictures, distances}) {
        ASSERT_EQ(set[0].size(), set[k].size());
        size_t differ = 0;
        for (size_t i = 0; i < set[0].size(); i += 4)
          if (memcmp(&set[0][i], &set[k][i], 3) != 0) differ++;
        EXPECT_EQ(0u, differ) << ways[k].name << ", " << (set == pictures ? "picture" : "view distance") << ": of "
                              << set[0].size() / 4 << " pixels";
      }
  }

  endgame();
}

}  // namespace
