// Render models: the table of meshes drawn as rigid or skinned models, the scratch mesh
// every model builder fills (modelbuildlists) and finishmodel, which turns it into a model
// with its vertex buffer, triangle normals, edge adjacency and shadow fins. The builders
// the asset load calls fill the model slot given as their first argument.
#pragma once
#include <cstdint>

namespace qv {

struct objecttype;  // vehicles/vehicles.h

// ---- The model table ----

constexpr int maxmodels = 1024;
constexpr int maxbufferedmodels = 512;  // model numbers below this own GL buffers
constexpr int maxmodelwindows = 64;
constexpr int modelfloatspervertex = 8;  // position 3, texture coordinate 2, normal 3

// A glass pane of a vehicle model: four corners in model space and the face it glazes.
struct modelwindow {
  float corners[4][3];
  int32_t face;
};
struct model {
  int32_t floatspervertex;
  float *vertices;          // three per triangle, in triangle order
  int32_t trianglecount;
  int32_t *indices;         // triangle t: 3t, 3t + 1, 3t + 2
  float *trianglenormals;   // one unit normal per triangle
  int32_t *neighbours;      // triangle across each edge, -1 open
  int32_t fincount;
  float radius;  // the farthest vertex from the model's origin
  int32_t windowcount;
  modelwindow windows[maxmodelwindows];
};
extern model models[maxmodels];
// Frees a model's arrays and empties it.
void clearmodel(int m);

// ---- The scratch mesh ----

constexpr int maxmodelbuildvertices = 8192;
constexpr int maxmodelbuildtriangles = 8192;
constexpr int maxmodelbuildquads = 8192;
// Normal tags of a build triangle.
enum : int { tagflat = -2, tagsmooth = -1 };

struct modelbuildvertex {
  float position[3];
  float texcoord[2];
  float normal[3];
  float colour[3];
};
struct modelbuildtriangle {
  int32_t corners[3];
  float normal[3];
  float texcoords[3][2];
  int32_t neighbours[3];
  int32_t normaltag;  // -2 flat, -1 each corner its vertex normal, 0..2 that corner's for all
};
struct modelbuildquad {
  int32_t corners[4];
  float texcoords[4][2];
};
struct modelbuildlistsrecord {
  int32_t vertexcount;
  modelbuildvertex vertices[maxmodelbuildvertices];
  int32_t floatspervertex;
  float interleaved[maxmodelbuildtriangles * 3 * modelfloatspervertex];
  int32_t trianglecount;
  modelbuildtriangle triangles[maxmodelbuildtriangles];
  int32_t quadcount;
  modelbuildquad quads[maxmodelbuildquads];
  int32_t overflow;  // an append did not fit: finishmodel abandons the mesh
};
extern modelbuildlistsrecord modelbuildlists;

// Vertex, triangle and quad counts 0, the overflow flag cleared.
void resetmodelbuild();
// Appends a vertex at the position (other attributes zero): its index, or -1 when full.
int addmodelvertex(float x, float y, float z);
// Appends a triangle with the normal tag (texture coordinates zero): its index, or -1.
int addmodeltriangle(int a, int b, int c, int tag);
// Appends a quad (texture coordinates zero): its index, or -1.
int addmodelquad(int a, int b, int c, int d);
// Every build quad in order becomes triangles (a, b, c) and (a, c, d), tag flat, appended
// after the triangles already there; the quad count becomes 0.
void quadstotriangles();
// Vertex normals: the sum of the unit normals of the triangles that use each vertex,
// normalised.
void vertexnormalpass();

int samemodelvertex(int a, int b);
int findoraddvertex(const float *position, float tolerance);
void removequad(int q);
void settriangleuv(int t, float u, float v);
void setquaduv(int q, float u, float v);

// Turns the scratch mesh into model m: triangle normals, edge neighbours, interleaved
// vertices (normals by tag, or every corner the triangle normal when flat is nonzero), the
// vertex buffer and the shadow fins. An overflowing or broken scratch mesh gives an empty
// model and a log line.
void finishmodel(int m, int flat);
// Copies the mesh still in the scratch after finishmodel into model m (arrays and vertex
// buffer; the fin count stays).
void storerendermodel(int m);

// ---- Model shadows ----

// Model fins are made 512 units long; a volume is drawn only as long as its shadow can
// fall on something (modelshadowlength).
constexpr float modelfinlength = 512;
// How far a volume whose highest point lies at height top must reach along the sun to end
// below the lowest ground (modelshadowfloor): at most modelfinlength, and that with the sun
// at or below the horizon's height of 0.0625.
float modelshadowlength(float top);
// The height below which nothing can be shadowed: the world's floor (height 0), or the
// terrain's lowest point where it lies lower. Set for each frame's volumes from
// lowestground().
extern float modelshadowfloor;
// The lowest of height 0 and the built terrain tiles' lowest heights.
float lowestground();
// Draws the model's fin buffer at the position and axes, the fins reaching `length`
// along the sun (shadowproject bound by the caller, vertex and texture-coordinate arrays
// of units 0 and 1 on).
void rendermodelshadow(int m, const float *position, const float *axes, float length = modelfinlength);
// The volume of a model whose mesh changes every frame (a skinned body), built on the
// processor: the silhouette edges and caps of the triangles turned away from the light
// (in the model's frame), extruded `length` units. Its positions, three per triangle:
constexpr int maxmodelvolumepositions = 65536;
struct modelvolumerecord {
  int32_t count;
  float positions[maxmodelvolumepositions][3];
};
extern modelvolumerecord modelvolume;
// Fills modelvolume: its count, or -1 (and a log line, nothing to draw) when the volume
// needs more positions than it holds.
int buildmodelshadowvolume(int m, const float *light, float length = modelfinlength);
// Builds and draws the volume (program shadow bound by the caller, vertex array on).
void rendermodelshadowcpu(int m, const float *position, const float *axes, float length = modelfinlength);

// ---- Builders the asset load calls ----

void buildspheres();
void buildlandscapeindices();
// Vehicle model `model` from objecttypes[type].
void buildobjectmodel(int model, int type);
void buildriflemodel(int model, int itemtype);
void buildhandgunmodel(int model, int itemtype);
void buildboxmodel(int model, float sx, float sy, float sz);
void buildoffsetboxmodel(int model, float sx, float sy, float sz);
void buildbulletmodel(int model, int calibre, int cartridge);
void buildbriefcasemodel(int model, float sx, float sy, float sz);
void buildcashmodel(int model, float sx, float sy, float sz);
void buildrotorblademodel(int model, float hx, float hy, float hz);
void buildphonemodel(int model, float sx, float sy, float sz);
void buildwheelmodel(int model, float width, float radius);
void buildkeymodel(int model);
void buildburgermodel(int model);
void buildsunglassesmodel(int model);
void buildbodymodel(int model);
void buildheadmodel(int model);
void setupfacemodel(int model);
void buildpropmodel(int model, int collisiontype);
void buildpropmodelfromcollision(int model, int collisiontype);
void buildpropmodelbox(int model, int collisiontype);
void buildspritemodel(int model, int kind);
void loadmodelfile(int model, int itemtype, const char *name);
// The landscape colour and detail textures (slot contract of the texture loaders).
void buildlandscapetextures(int slot, int mipmaps, int wraps, int wrapt, int magfilter,
                            int minfilter);

// ---- Sphere levels and the railway mesh ----

constexpr int numspherelevels = 8;
struct spherelevel {
  int32_t vertexcount;
  float *vertices;  // x, y, z on the unit sphere
  int32_t trianglecount;
  int32_t *triangles;
};
extern spherelevel spherelevels[numspherelevels];

constexpr int maxrailwayvertices = 917504;
struct railwaymeshrecord {
  int32_t vertexcount;
  int32_t floatspervertex;
  float vertices[maxrailwayvertices * 8];  // position, texture coordinate, normal; quads
};
extern railwaymeshrecord railwaymesh;

// ---- Vehicle models ----

// Builds model m from an object type (its points, derived points and faces; glass faces
// become the windows) with the choices of the type number (cabin frame, two-sided last
// face, train texturing, window inset). Nothing when the type has no points.
void buildvehiclemodel(int m, int typenumber, const objecttype &t);

}  // namespace qv
