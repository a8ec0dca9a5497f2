// Effects: sprites (bullet holes, blood drops, sparks, glass shards, tracer lines) with the
// stain lists landed drops and shards leave behind, and sprite models (cartridge cases and
// wall debris) with the lists resting ones are baked into. Every peer makes its own from
// the events of a shot; the simulation never reads them and the renderer draws them.
#pragma once

namespace qv {

// ---------------------------------------------------------------------------
// Sprites.

constexpr int maxsprites = 16384;
constexpr int spritenoage = 65535;  // a life that does not count down
constexpr float spritegravity = 0.0027222224f;  // 9.8 / 3600 per tick
// Sprites that fall below this height never land: they are removed instead.
constexpr float spritefloor = -32.0f;

enum spritekind : int {
  spritehole = 0,          // a bullet hole on a surface
  spriteblood = 1,         // a blood drop
  spritespark = 2,         // a spark
  spritevehicleglass = 3,  // a shard of a vehicle window
  spritebuildingglass = 4, // a triangular shard of a building's window pane
  spritetracer = 5,        // a tracer line
};

struct sprite {
  int kind;
  int life;  // ticks left; spritenoage never ages
  float gravity;
  float position[3];
  float velocity[3];  // a hole: its surface normal; a tracer: the far end of its line
  float spare[3];
  float axis1[3];   // kind 4: corner 0
  float axis2[3];   // kind 4: corner 1
  float normal[3];  // kind 4: corner 2
  float cornervelocity[3][3];  // kind 4
  float spinaxis[3];  // kind 3: unit spin axis; kind 4: rest lengths of edges 0-1, 1-2, 2-0
  float spin;         // kind 3: radians per tick
  float drag;         // kinds 1 and 3: 0 once landed
  float size;         // half size of the quad or shard
};
extern sprite sprites[maxsprites];
extern int numofsprites;

// Stain lists: four vertices per landed drop or vehicle shard, added while a list holds
// fewer than stainlimit vertices (so up to stainlimit + 3 of its maxstainvertices).
constexpr int maxstainvertices = 16384;
constexpr int stainlimit = 16000;
struct bloodstainvertex {
  float position[3];
  float u, v;
};
struct glassstainvertex {
  float position[3];
  float normal[3];
};
extern bloodstainvertex bloodstains[maxstainvertices];
extern int numofbloodstains;
extern glassstainvertex glassstains[maxstainvertices];
extern int numofglassstains;

// A new sprite of the kind at position; vector (may be null: zero) is its velocity (a
// hole's surface normal). Its index, or -1 when the table is full.
int createsprite(int kind, const float *position, const float *vector, float size);
// Index outside 0..numofsprites-1: ignored.
void removesprite(int index);
void simsprites();
void agesprites();

// ---------------------------------------------------------------------------
// Sprite models. Records are never removed during a round; one that comes to rest is
// only marked inactive.

constexpr int maxspritemodels = 16384;
enum spritemodelkind : int { spritemodelcase = 0, spritemodeldebris = 1 };

struct spritemodel {
  int kind;
  int spare0;
  int active;  // 1 while it moves
  float position[3];
  float velocity[3];
  float rotation[9];  // three rows
  float spin[3];      // axis times radians per tick
  float spare1;
  float gravity;
  float drag;
  int spare2[2];
};
extern spritemodel spritemodelrecords[maxspritemodels];
extern int numofspritemodels;

// The baked lists of resting bodies: vertices of position, texture u, v and normal, three
// per triangle of the body's model. A body is baked only when its whole model fits in
// its list's room.
constexpr int bakedfloatspervertex = 8;
constexpr int maxbakedcasevertices = 262144;
constexpr int maxbakeddebrisvertices = 65536;
struct bakedvertex {
  float position[3];
  float u, v;
  float normal[3];
};
struct bakedlist {
  int count;
  int capacity;
  bakedvertex *vertices;
  int grew;  // set when this tick added vertices; cleared after the upload
};
extern bakedlist bakedcases, bakeddebris;

// A new sprite model; velocity may be null (at rest). Its index, or -1 when the table is
// full.
int createspritemodel(int kind, const float *position, const float *velocity,
                      const float *rotation);
void simspritemodels();

// Glass shards (kind 3) from the window of object that glazes face; point is where the
// bullet struck, velocity the bullet's.
void breakobjectwindow(int object, int face, const float *point, const float *velocity);
// Glass shards (kind 4) from quad of the block piece whose origin cell (x, y, z) of world
// holds cellvalue.
void breakbuildingwindow(int world, int x, int y, int z, int cellvalue, int quad,
                         const float *point, const float *velocity);

// ---------------------------------------------------------------------------
// What the effects need of the window side: the models bodies are baked from, the windows
// of a vehicle's model and the buffers of the baked lists. Registered at start-up; an empty
// entry gives nothing (no baking, no windows) or does nothing (no upload).

// A model's triangles: three vertices each of bakedfloatspervertex floats.
struct spritemesh {
  int trianglecount;
  const float *vertices;
};
// A window pane of a vehicle model: four corners in the vehicle's frame and its face.
struct spritewindow {
  float corners[4][3];
  int face;
};
struct spritehookrecord {
  // The mesh a sprite model of the kind is baked from; 0 when there is none.
  int (*bakemesh)(int kind, spritemesh *mesh);
  // The window panes of the model of an object type: count, and the first max of them.
  int (*objectwindows)(int objecttype, spritewindow *windows, int max);
  // A baked list grew this tick: upload it whole (kind 0 the cases, 1 the debris).
  void (*uploadbakedlist)(int kind, const bakedlist &list);
};
extern spritehookrecord spritehooks;
// The sound number of a case striking the ground (the asset load gives it; -1 none).
extern int casehitsound;

// The round start: empties both tables and every list.
void clearsprites();

}  // namespace qv
