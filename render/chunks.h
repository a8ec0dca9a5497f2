// The renderer's chunk data: structure meshes rebuilt for the chunks the world marks
// stale, and the interior slots, which the renderer gives back itself when the world has
// dropped a band's entry (world/world.h). Upload work is skipped while there is no GL
// context.
#pragma once
#include <cstdint>

#include "device/textures.h"
#include "world/world.h"

namespace qv {

// ---- Chunk meshes ----

// One vertex of a chunk's structure mesh, also its layout in the shared sector vertex
// buffer.
struct sectorvertex {
  float position[3];  // world space
  float normal[3];
  float tangent[3];   // the face's u axis
  float texcoord[3];  // u, v, w (w: the facade atlas cell, row + column / 16)
  float colour[3];
  uint8_t unused[4];
};
static_assert(sizeof(sectorvertex) == 64, "sector vertices are 64 bytes");

// What a structure triangle is drawn or cast for. A face that a piece's outer quads cover in
// part is drawn in parts (its uncovered rest and the piece's quads), which cast nothing, and
// its whole quad casts the face's shadow without being drawn.
constexpr int structurecastsnoshadow = 1;
constexpr int structurenotdrawn = 2;

// One triangle of a chunk's structure mesh with its edge neighbours (edge e runs from
// corner e to corner e + 1).
struct sectortriangle {
  int32_t corners[3];
  int32_t material;
  float normal[3];
  int32_t neighbours[3];       // -1 none
  float neighbournormals[3][3];  // zero when none
  int32_t flags;               // structurecastsnoshadow, structurenotdrawn
};

// The scratch lists of one structure (or interior) build, filled anew by each build.
constexpr int maxpiecebuild = 16384;
struct piecebuildvertex {
  float position[3];
  float normal[3];
  float tangent[3];
  float texcoord[3];
  float colour[3];
  int32_t key;
};
struct piecebuildquad {
  int32_t corners[4];
  int32_t material;
  int32_t extra;
  float normal[3];
  int32_t mergedone;
};
struct piecebuildtriangle {
  int32_t corners[3];
  int32_t material;
  int32_t extra;
  float normal[3];
  int32_t neighbours[3];
  float neighbournormals[3][3];
};
struct structurebuildlists {
  int vertexcount, quadcount, trianglecount;
  int overflow;  // an append did not fit: the mesh is abandoned
  piecebuildvertex vertices[maxpiecebuild];
  piecebuildquad quads[maxpiecebuild];
  piecebuildtriangle triangles[maxpiecebuild];
};
extern structurebuildlists structurelists;

// Rebuilds the structure mesh of a used chunk from its structure layer, face materials
// and decor words: a quad per shown face, the block pieces, merged quads, triangles and
// the neighbour of every triangle edge. A quad is cut at the corners of the others that lie
// inside its edges, its own chunk's and those its neighbouring chunks' meshes had on its
// box when they were built, so that no edge ends half-way along another. A chunk that needs
// more than the build lists hold gets an empty mesh and a log line.
void buildchunkstructure(int chunk);
// Rebuilds the structure meshes of the chunks listed (as buildchunkstructure does), each
// taking in the corners of the others' new meshes where they meet it: all are merged before
// any is finished. `changed[i]` is set to 1 for a chunk whose merged quads' corners on its
// box differ from those of its last build, which its neighbours outside the list took in.
void buildchunkstructures(const int *chunks, int count, char *changed);
// Drops the corners kept for a chunk the world let go.
void forgetchunkstructure(int chunk);
// Merges the quads of the build lists in place: neighbours of one material, colour and
// plane that continue each other in a straight line.
void mergequads();
int samepiecevertex(int a, int b);
// The palette colour of a wall slot 1..4: nibble `slot` of the decor word in its palette.
const float *palettecolour(int decor, int slot);
int samepiecequadnormal(int a, int b);
void removepiecequad(int q);
int samechunkvertex(int chunk, int a, int b);
// Frees a chunk's structure mesh.
void freechunkmesh(int chunk);
// Drops the build-list vertices no triangle uses, moving the last vertex into each gap.
void removeunusedbuildvertices();

// ---- Vertex slots and material batches ----

// The shared sector vertex buffer: slot n holds vertices 16n to 16n + 15 and the index
// entries 16n to 16n + 15 (three absolute vertex indices each).
constexpr int sectorbuffervertices = 524288;
constexpr int vertexslotwords = 1024;
constexpr int usablevertexslotwords = 1023;
extern sectorvertex sectorvertices[sectorbuffervertices];
extern int32_t sectorindices[sectorbuffervertices][3];
extern uint32_t vertexslots[vertexslotwords];
extern int currentvertexslot;

// The first vertex index of the lowest free slot, or -1 when every usable slot is taken.
int allocvertexslot();
void setvertexslot(int first, int value);
// Gives back every slot the renderer took for the chunk and empties its batch list.
void freechunkslots(int chunk);
// Packs the chunk's structure triangles, material by material, into slots of at most 15
// vertices and 15 triangles, one batch per slot. When the slots or the chunk's batch list
// run out, the chunk keeps the batches made so far and a line is logged.
void buildchunkbatches(int chunk);
// Every slot free and no chunk holding any (the city build starts over).
void resetvertexslots();

// What the structure drawing gathers each frame: per material, the draws (index count
// and first index entry) of every chunk batch of that material. Every material number
// has its table.
constexpr int maxmaterialdraws = 16384;
struct materialbatch {
  int32_t count;
  int32_t indexcounts[maxmaterialdraws];
  int32_t firstindices[maxmaterialdraws];
};
extern materialbatch materialbatches[maxmaterials];
void clearmaterialbatches();
// Appends the chunk's batches to the tables of their materials (a full table drops the
// draw and counts it in the frame's droppeddraws): the number of draws added.
int gatherchunkbatches(int chunk);

// Rebuilds the mesh and batches of every chunk the world marked stale and clears the mark;
// gives back the mesh and slots of chunks the world has let go. The chunks rebuilt
// together are all merged before any is finished, so that each takes in its neighbours'
// new corners; a rebuilt chunk whose corners on its box changed marks its other
// neighbours stale, and they are rebuilt in the same call.
void buildstalechunks();
// The same with at most `budget` rebuilds (-1 no limit): a stale chunk past the budget keeps
// its old mesh and batches, and is rebuilt by a later call, as are the neighbours marked
// stale. Returns the rebuilds done.
int buildstalechunkswithin(int budget);

// ---- Interior cache ----

// One vertex of a built interior, also its layout in vertex pool 0.
struct interiorvertex {
  float position[3];
  float normal[3];
  float tangent[3];
  float u, v;
  float colour[3];
  uint8_t unused[8];
};
static_assert(sizeof(interiorvertex) == 64, "interior vertices are 64 bytes");

// The band interiors built so far, reused round robin. The arrays are heap blocks
// (malloc) owned by the slot; the vertices are also in vertex pool 0 and the shadow fins
// in pool 1 + slot / 256, both under the slot number.
constexpr int maxinteriormodels = maxinteriorslots;
constexpr int maxinteriorplacedmodels = 128;
constexpr int maxinteriorpartlists = 128;
constexpr int maxinteriorgroups = 256;
// A prop model standing in a cell of the band (a traffic light, a street lamp, a door).
struct interiorplacedmodel {
  int32_t kind;   // the collision model
  int32_t index;  // bits 12..23 of the model word: a traffic light's intersection
  int32_t exit;   // (quarter turns + 2) & 3: the intersection exit a traffic light shows
  float position[3];  // world
  float axes[9];      // three rows
};
struct interiorpartlist {
  int32_t partlist;
  float position[3];  // world: the cell's floor centre
};
// The triangles of one material, contiguous in the sorted triangle list.
struct interiorgroup {
  uint8_t material;
  int32_t trianglecount;
  int32_t first;
};
struct interiormodel {
  int32_t owner;  // chunk, -1 free
  int32_t band;   // 0..3
  int32_t vertexcount;
  interiorvertex *vertices;
  int32_t trianglecount;
  int32_t *triangles;          // three vertex indices each, sorted by material
  int32_t *trianglematerials;  // one per triangle
  int32_t placedmodelcount;
  interiorplacedmodel placedmodels[maxinteriorplacedmodels];
  int32_t partlistcount;
  interiorpartlist partlists[maxinteriorpartlists];
  int32_t groupcount;
  interiorgroup groups[maxinteriorgroups];
  int32_t fincount;  // shadow-fin vertices in the slot's fin pool
};
extern interiormodel interiormodels[maxinteriormodels];
extern int interiormodelloc;  // the next slot to build into

// Builds the band's interior on demand: the slot the band's interior is in (building it
// into the next slot, round robin, when the band's entry is -1), or -1 for a chunk out of
// range or not in use, a band out of range, or a band with nothing to draw (its entry
// becomes -2: built and empty, until a change to its cells resets it). A band that needs
// more than the build lists or the slot's tables hold is logged and left empty (-2).
int buildinterior(int chunk, int band);
// Merges the quads of the build lists in place as the interior builder does: quads of
// glass materials never merge, and merged quads must have equal extra flags.
void mergeinteriorquads();
// The vertex pool that holds a slot's shadow fins: 1 + slot / 256.
inline int interiorfinpool(int slot) { return 1 + slot / 256; }
// Interiors built so far and the vertex counts of the non-empty builds (watch values).
struct interiorbuildstats {
  int built;
  int64_t vertices;
  int minvertices, maxvertices;
};
extern interiorbuildstats interiorstats;

// Draws the glass-free material groups of the chunk's visible built bands from vertex
// pool 0 (bound by the caller, client arrays on); depth only sets positions alone.
void renderinterior(int chunk, int depthonly);
// Draws the glass groups of the chunk's visible built bands from the interiors' vertex
// arrays in memory, in the ambient sky colour.
void renderinteriorwindows(int chunk, int depthonly);
// The shadow fins of the chunk's visible built bands (shadowproject bound by the caller,
// vertex and texture-coordinate arrays of units 0 and 1 on). The caller sets
// boundinteriorfinbuffer to -1 before the frame's interior fins.
extern int boundinteriorfinbuffer;
void renderinteriorshadow(int chunk);

// Gives the band's built interior back: the slot's owner becomes -1 and its arrays are
// freed; the band entry becomes -1 so that the band is built again.
void freechunkinterior(int chunk, int band);
// Every slot free, its arrays freed, the next slot 0.
void resetinteriormodels();
// Gives back every slot whose chunk no longer names it for its band (the world dropped the
// entry, or the chunk went out of use); after a world set-up, empties the whole cache.
void releasestaleinteriors();

}  // namespace qv
