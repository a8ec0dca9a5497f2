// The 3D frame's passes and lists: the per-frame render list of models and the vehicle
// glass quads, the camera cone test, the visible chunks and the structure batches, the
// landscape tiles, the light buffer pass, the effects and the city map, the voice icons
// and the frame's switches and counters.
#pragma once
#include <cstdint>

namespace qv {

struct item;       // physics/bodies.h
struct bakedlist;  // physics/sprites.h

// ---- Frame values and switches ----

constexpr float framenear = 0.0625f;
constexpr float framefar = 16384.0f;
// The sky pass samples the air once along a view segment shorter than this (world units
// along the view: at most 0.05 of the atmosphere shell's thickness, whose density barely
// changes over it), four times along a longer one and toward the open sky.
constexpr float nearsegment = 500;
// The radius of the debug overlay's spheres at the train's two stop points.
constexpr float debugmarkerradius = 0.5f;
// The eye in atmosphere units, recomputed at the start of every frame.
extern float frameworldposition[3];
// What renderdepth reads as the occlusion switch. The frame sets it to 0 at the start of
// every frame (the game is drawn without screen-space occlusion); the `occlusion` setting
// itself is left as the user saved it.
extern int frameocclusion;
// Who watches the frame, set by the game loop before renderscene: the local player's
// human (-1 none) and the death-camera countdown. That human's head is hidden (but casts
// its shadow) while it lives or the countdown runs.
struct frameviewerrecord {
  int localhuman;
  int deathcamtimer;
  int hidehud;  // the HUD is hidden (F4): no voice icons in the scene
};
extern frameviewerrecord frameviewer;
// Rebuild budgets per frame: chunk structure meshes and band interiors. A chunk past the
// budget keeps drawing its old mesh until its turn; a visible band past it waits a frame.
constexpr int chunkrebuildsperframe = 16;
constexpr int interiorbuildsperframe = 8;

// 1: every stage waits for the graphics card before its profile block ends (the frame
// benchmark sets it to see where the drawing time goes).
extern int framestagesync;

// What one frame did: read by the debug overlay (as watch values) and the benchmark.
struct framecounters {
  int models;            // render-list instances
  int droppedmodels;     // instances refused because the list was full
  int alphaquads;
  int droppedalphaquads;
  int visiblechunks;     // chunks with a drawn interior
  int batchdraws;        // structure draws gathered
  int droppeddraws;      // structure draws refused because a material's table was full
  int drawcalls;         // structure draws issued after joining neighbouring slots
  int structuretriangles;  // structure triangles drawn (degenerate fillers included)
  int interiorsbuilt;    // band interiors built this frame
  int interiorsdeferred; // visible bands left for a later frame by the budget
  int chunksrebuilt;     // structure meshes rebuilt this frame
  int chunksdeferred;    // stale chunks left for a later frame
  int64_t shadowvertices;  // fin and volume vertices drawn into the stencil
  int landscapetiles;    // tiles drawn
  int landscapetriangles;  // their triangles, the buried ones left out
  int voiceicons;        // microphone icons drawn, by the scene and again by the HUD
};
extern framecounters framecount;
// Publishes the counters as watch values (debug builds).
void publishframecounters();

// 1: the frame is drawn in its plain order, without the shortcuts that leave its picture
// as it is: every fin of the city, every visible interior's and every casting model's
// volume drawn in full length, every terrain wedge and the terrain buried in the city's
// ground, the landscape drawn in both passes, the sky sampled four times along every
// view, and the light buffer's green channel drawn over a black clear. The picture tests
// compare the two ways; the game leaves it 0.
//
// The shortcuts, with it 0: a shadow volume (the city's fins chunk by chunk, an
// interior's fins, a model's volume) is drawn only when the box that holds it, swept
// along the sun as far as the volume reaches, meets the frame's frustum: a volume
// outside it covers no pixel. A model's volume reaches only as far as it must to end
// below the world's floor. The terrain's wedges outside the frustum, and its triangles
// that the city's closed cells enclose, are left out. The depth pass lays the terrain's
// colour with its depth (the opaque pass then skips it and the colour clear). The sky
// samples the air once where the view meets a surface nearer than nearsegment. The light
// buffer is cleared with the flat green the frame's occlusion-free pass would draw.
extern int frameplain;

// Names (and zeroes) the frame's profile blocks; renderscene starts with it, and each
// stage adds its time to its block.
void nameframeblocks();

// ---- Render list ----

constexpr int maxmodelinstances = 4096;
enum : int { instanceshadow = 1, instancehidden = 2 };
struct modelinstance {
  int model;
  int flags;
  int textures[2];
  float position[3];
  float axes[9];
  float colour[3];
};
struct renderlistrecord {
  int count;
  modelinstance instances[maxmodelinstances];
  int order[maxmodelinstances];  // sorted by texture 0, stable
};
extern renderlistrecord renderlist;

// The vehicle glass panes of the frame.
constexpr int maxalphaquads = 4096;
struct alphaquad {
  float corners[4][3];
  float normal[3];
  float distance;
  int tint;
};
struct alphaquadlist {
  int count;
  alphaquad quads[maxalphaquads];
};
extern alphaquadlist alphaquads;

// Empties the lists, skins the bodies and appends every drawn thing, then sorts.
void framesetup();
// Appends one instance (colour white); null and the dropped counter raised when full.
modelinstance *addrenderinstance(int model, const int *textures, int flags, const float *position,
                                 const float *axes);
// Sorts the list by texture 0 (stable) into renderlist.order.
void sortrenderlist();
void rendermodels(int mode);
void drawmodel(int model, const float *position, const float *axes, int mode, const int *textures,
               const float *colour);
void drawmodeltranslucent(int model, const float *position, const float *axes, const float *colour,
                          float scale);
// 0 when the box lies wholly outside one of the five planes of the camera cone: 45
// degrees to each side and a tangent of 4/3 up and down, widened to the frame's frustum
// where that opens wider (a zoom above 1, a window taller than 3:4). The visible chunks
// and the terrain's tiles are chosen by it.
int boxinview(const float *min, const float *max);
// 0 when the box, swept by the vector (null: not swept; the test takes the box and its
// moved copy, so it holds whatever lies between them), lies wholly outside one of the
// planes through the eye of the frustum the frame draws with (the window's shape and the
// camera's zoom, device/draw2d.h's perspectivetangents). The shadow volume and terrain
// wedge culls use it.
int sweptboxinfrustum(const float *min, const float *max, const float *sweep);

// ---- Visible chunks ----

struct visiblechunklistrecord {
  int count;
  int chunks[8192];
  float distances[8192];
};
extern visiblechunklistrecord visiblechunklist;
// Band interiors built per frame at most (-1 no limit): interiorbuildsperframe.
extern int interiorbudget;
void collectchunks(int conetest);
void raycast();
void rendersectors(int mode);
// viewposition, worldposition and lightdirection of a sector-family program.
void setsectoruniforms(int program);

// ---- Landscape ----

constexpr int landscapetiles = 32;
constexpr int landscapetilevertices = 65;
constexpr int landscapeculled = 10;
struct landscapetile {
  int x, z;
  float *vertices;  // 65 x 65 x 3, row (z) by column
  int level;
  int edges[4];     // sides -z, +x, +z, -x
  // The tile's index list as drawn (its four wedges of the level and edges in `drawn`, the
  // triangles buried in the city's ground left out), in its own element buffer.
  int drawn;          // landscapelistkey of the list, -1 none
  int32_t *list;
  int listcount;      // indices
  int wedgefirst[4], wedgecount[4];  // each wedge's indices in the list
  float low, high;    // the tile's lowest and highest heights
  // The list renumbered to `packed`, only the vertices it uses (3 floats each) in the order
  // it first uses them; made with the list.
  int32_t *packedlist;
  float *packed;
  int packedcount;
  // Per grid square (row by column, 64 x 64): bit y set where city cell row y encloses
  // the terrain over the whole square (null: nothing near is buried); made for the city
  // build `buriedsetup`.
  uint64_t *buried;
  int buriedsetup;
};
extern landscapetile landscapetilelist[landscapetiles * landscapetiles];
// The key of a tile's drawn list: its level, its four edge levels and whether buried
// triangles are left out.
int landscapelistkey(int level, const int *edges, int leaveburied);
// The tile's index list for its level and edges: the four wedges, without the triangles
// the city's ground encloses when leaveburied is set. Fills tile.list and tile.listcount.
void buildlandscapelist(int tile, int leaveburied);
// The tile's packed list and vertices from its list (renderlandscape makes them with it).
void packlandscapelist(landscapetile &tile);
// With buffers the terrain goes to the driver as one draw of every tile's packed list; 0
// draws tile by tile from the tiles' own vertices (the same picture).
extern int landscapebatched;
// The runs of the tile's list whose wedges meet the frame's frustum (a wedge's box: its
// quarter of the tile, from the tile's lowest to its highest height; every wedge with
// frameplain); adjacent wedges join. Writes at most four (first index, index count) and returns how many.
int landscapewedgesinview(int tile, int *firsts, int *counts);
// Marks the squares of the tile whose terrain the city's cells enclose: world 0's closed
// structure cells (every face toward a non-structure cell drawn and not see-through)
// around the terrain's heights.
void findburiedlandscape(int tile);
// The wedge of own level L (0..6), edge level E <= L and side s: triangles of three vertex
// indices (row * 65 + column).
struct landscapewedge {
  int count;  // triangles
  int32_t *indices;
};
extern landscapewedge landscapewedges[7][7][4];
void buildlandscapepatch(int tile);
// The normal map's texels (2048 x 2048 RGBA, row 0 at the bottom): built by
// buildlandscapenormalmap and kept for the tests.
uint8_t *landscapenormalpixels();
void buildlandscapenormalmap();
// The level of a tile whose centre lies d units from the camera in the x-z plane.
int landscapelevel(float d);
void selectlandscapelod();
// Every drawn tile's edge levels from its own level and its drawn neighbours' (finer wins;
// a culled neighbour changes nothing).
void landscapeedgelevels();
// The mode argument of renderlandscape beside 0 (lit) and 1 (positions only): lit, with
// the eye distance written as program depth writes it into the first of two colour
// targets and the colour into the second.
constexpr int landscapelaidmode = 3;
void renderlandscape(int mode);

// ---- Light buffer ----

// 1 while the frame draws through the scene framebuffer (bound by renderscene).
int drawingtoframebuffer();
// Attaches a render texture as the scene framebuffer's colour target.
void attachtarget(int target);
// The opaque world in positions-only mode (program depth bound by the caller), the
// landscape left out when the caller lays it itself.
void renderopaquedepth(int withlandscape = 1);
// With the scene framebuffer and two colour targets the depth pass draws the landscape
// once, lit: its colour goes straight into the scene texture, which renderdepth then
// clears first, and the opaque pass leaves both the landscape and the clear out. 0 turns
// that off (the landscape drawn in both passes, as without the framebuffer).
extern int layinglandscape;
// Set by renderdepth when it laid the landscape's colour (and cleared the scene texture)
// this frame; the opaque pass reads and clears it.
extern int landscapelaid;
// 1 when the depth pass can lay the landscape: the switch on, the scene framebuffer in
// use, two colour targets and the program built.
int canlaylandscape();
void renderdepth();
void rendershadowvolumes();

// ---- Effects ----

void rendersprites();
// The sprite models (ejected casings, debris) at their bodies.
void renderspritemodels(int mode);
// Where a vertex v of the octahedron lands in the muzzle flash of an item.
void muzzleflashvertex(float *out, const item &it, const float *v);
void rendermuzzleflashes();
// The muzzle flash's half size for a flash counter: n / 64 + 0.125.
float muzzleflashsize(int flash);
// A sprite's alpha for its remaining life: min(life / 32, 1).
float spritealpha(int life);
void drawshellsdebris(int mode);
// The sprite effects' upload of a baked list that grew (kind 0 the cases, 1 the debris)
// into its static buffer.
void uploadbakedlist(int kind, const bakedlist &list);
void drawvbo(int mode);
void drawsphere(const float *position, float scale, int level);
// The city seen from above into the city map texture; citymapsetup is the world setup
// (worldsetups) it was last drawn for, -1 before the first.
void rendercitymaptexture();
extern int citymapsetup;

// ---- Voice icons ----

// The microphone icon's level of a voice channel: the mean |sample| / 1024 of its latest
// frame, at least 0.25; -1 when the channel draws nothing.
float voiceiconlevel(int channel);
void drawvoiceicons();

}  // namespace qv
