// Block pieces: block files, piece models, the piece catalogue and collision models.
// All piece geometry is in cell units, inside the box from the origin to the piece's
// size in cells, y up. Collision models are in world units (4 per cell).
#pragma once
#include <cstdio>

namespace qv {

// ---------------------------------------------------------------------------
// Face codes: bits 16-19 of a quad's flag word; the low 16 bits are the material slot.
enum facecode : int {
  facenone = 0,
  faceminusx = 0x10000,
  faceplusx = 0x20000,
  faceminusy = 0x30000,
  faceplusy = 0x40000,
  faceminusz = 0x50000,
  faceplusz = 0x60000,
};
constexpr int facecodemask = 0xf0000;
constexpr int materialslotmask = 0xffff;
// The code of a unit normal: 0.707 thresholds tested in the order y, x, z.
int facecodefromnormal(const float *n);
// One quarter turn about up: +z -> -x -> -z -> +x -> +z; other codes unchanged.
int turnfacecode(int code);

// Quad flags in the build lists and in a block model.
constexpr int quadflagfilebox = 2;   // a face of a file box
constexpr int quadflagnocollide = 8; // ray casts and sphere tests skip it

// ---------------------------------------------------------------------------
// A piece model, one per quarter turn: four consecutive ids are one piece's four turns.
constexpr int maxblockmodels = 65536;
struct blockmodel {
  char name[64];      // only the first record of a named piece has one
  int vertexcount;
  float *positions;   // vertexcount x 3
  float *normals;     // vertexcount x 3
  float *tangents;    // vertexcount x 3
  float *texcoords;   // vertexcount x 2
  int quadcount;
  int *quads;         // quadcount x 4 vertex indices
  int *quadmaterials; // material slot of each quad
  int *quadflags;
  int trianglecount;
  int *triangles;     // trianglecount x 3
  int *trianglematerials;
  int sizex, sizey, sizez;
  int quadgroups;     // leading quads that can break (window panes)
  int closedsides;    // bit 0 floor, bits 1-4 full walls on sides 0-3, bit 5 ceiling
  int facadeflag;     // 1 in the four records of the garage door
  // The structure faces (cellface bits) of the piece's cell through which it opens: a front
  // doorway, the garage door, a window opening without glass. They are not drawn, so the
  // opening is seen from outside as it is seen from inside.
  int opensides;
};
extern blockmodel blockmodels[maxblockmodels];

// ---------------------------------------------------------------------------
// The one scratch mesh that piece builders (and the interior builder) fill.
constexpr int maxbuildvertices = 16384;
constexpr int maxbuildquads = 16384;
constexpr int maxbuildtriangles = 16384;
struct buildlists {
  int vertexcount;
  float positions[maxbuildvertices][3];
  float normals[maxbuildvertices][3];
  float tangents[maxbuildvertices][3];
  float texcoords[maxbuildvertices][2];
  int quadcount;
  int quads[maxbuildquads][4];
  int flags[maxbuildquads];      // facecode | material slot
  int quadflags[maxbuildquads];  // 0, quadflagfilebox, quadflagnocollide
  int trianglecount;
  int triangles[maxbuildtriangles][3];
  int trianglematerials[maxbuildtriangles];
  // The patch scratch: 4 x 4 control positions and texture points, row-major.
  float patchpoints[16][3];
  float patchuvs[16][2];
  // Set when an append did not fit; the append was dropped whole.
  int overflow;
};
extern buildlists piecebuildlists;

// Empties the vertex, quad and triangle lists and clears the overflow flag.
void resetbuildlists();

// ---------------------------------------------------------------------------
// Block files ("data/block/<name>.qvl").
constexpr int maxblockpatches = 1024;
constexpr int maxblockboxes = 1024;
constexpr int maxblocksize = 255;
constexpr int blockpatchbytes = 344;
constexpr int blockboxbytes = 124;
struct blockpatch {
  int uorder, usegments, vorder, vsegments;
  int flags;     // facecode | material slot for every quad
  int autoface;  // nonzero: the face code comes from the corner normal
  float points[16][5];  // x, y, z, u, v; row j outer, column k inner
};
struct blockbox {
  float corners[8][3];  // unit-cube corner order
  int faceslots[6];     // only the first is used
  int facemask;         // bit f: face f of the face table is emitted
};
struct blockfiledata {
  int version;
  int sizex, sizey, sizez;
  int floorside, ceilingside, pluszside, minusxside, minuszside, plusxside;
  int patchcount;
  blockpatch patches[maxblockpatches];
  int boxcount;
  blockbox boxes[maxblockboxes];
};
// What the last read left; emptied at the start of every read and after a refusal.
extern blockfiledata blockfile;

// The unit-cube corners and the face table shared by boxes and collision models.
extern const float unitcubecorners[8][3];
extern const int boxfacecorners[6][4];
extern const int boxfacecodes[6];

// Reads "data/block/<name>.qvl": 1 when the file was read whole, 0 when it is missing,
// refused or the name is unsafe (the buffers are then empty).
int loadblock(const char *name);
// Reads a block file from an open stream into the buffers: 1 on success, 0 when the
// file is refused (buffers empty, one line on stderr).
int readblockstream(FILE *f, const char *label);

// ---------------------------------------------------------------------------
// Patch tessellation and quarter turns.
void tessellatepatch(const float points[16][3], const float uvs[16][2], int usegments, int uorder,
                     int vsegments, int vorder, int flags);
void tessellatepatchxz(const float points[16][3], int usegments, int uorder, int vsegments,
                       int vorder, int flags);
// Turns the patch scratch's control positions about (0.5, y, 0.5); returns the code turned.
int turnpatch(int turns, int code);
// Gives every vertex of a quad with a face code in the build lists texture coordinates
// projected from its position along that face's axis (the last such quad wins).
void projectquadcoordinates();
// Freezes the build lists into record id (planar texture coordinates by face code).
void storeblockmodel(int id);
// One quarter turn of the build lists; record id gets size (sz, sy, sx) of size[3].
void rotateblockmodel(int id, const int *size);
// Frees a record's arrays and empties it.
void clearblockmodel(int id);

// ---------------------------------------------------------------------------
// Shapes (cell units, inside the unit cell). Side 0 stands on the -z boundary, 1 on +x,
// 2 on +z, 3 on -x.
void floorquad(float y, int slot);
void ceilingquad(float y, int slot);
void wallquad(int side, float depth);
void outerface(int side, const float *cell);
void addboxfaces(int turns, float x0, float y0, float z0, float sx, float sy, float sz, int mask,
                 const int *slots);
void addblockbox(float x0, float y0, float z0, float sx, float sy, float sz, int flags);
void addwallstub(int side, float width, float depth);
// The window rectangle of a building texture set's entry and which frame parts to build
// (mask 1 wall left, 2 wall right, 4 wall below, 8 wall above).
struct windowframe {
  float x, width, y, height;
  int mask;
};
void addwindowsillandhead(int side, const windowframe *frame, int floorflag, int ceilingflag);
void addwindowjambs(int side, const windowframe *frame);
void addwindowpane(int side, float x, float width, float y, float height, int model, int slot);
void addinnerdoorway(int side, float jamb, float height);
void addouterdoorway(int side, float height);
// One quad from four corners in quad order, turned by side quarter turns; uvs may be null.
void addpiecequad(int side, const float corners[4][3], const float uvs[4][2], int flags);

// ---------------------------------------------------------------------------
// The piece catalogue.
constexpr int maxblockfiles = 1024;
constexpr int numnamedpieces = 9;
constexpr int numreservedids = 38;
constexpr int lifttileid = 26;
// The call tile's name, by which building files place it.
constexpr const char *liftcallname = "liftcall";
extern const char *const namedpiecenames[numnamedpieces];
struct tilemodelidtable {
  int edgetiles[16];
  int curbramp[4];
  int threewallshell[4];
  int reserved[numreservedids];
  int quarterramps[4][4];  // [direction][level]
  int sixthramps[4][6];
  int slopedslabs[4][6];
  int firstpieceid;
  int doorwaypieces[2][4];
  int namedpieces[numnamedpieces][4];
  int helixramp[2][4];
  int floorplate[4];
  int lowwallplates[2][4];
  int kerbwall[4];
  int kerbpost[4];
  int blockfilecount;
  int blockfileids[maxblockfiles][4];  // -1 after the last file
  int endpieceid;
  int fullslopes[4];
  int nextmodelid;
  int garagedoorids[4];  // -1 when there is no garage door file
};
extern tilemodelidtable tilemodelids;

// The start-up build of every piece; run once from the asset load.
void setuptilemodels();
// Builds the block-file pieces and the named code pieces (called by setuptilemodels).
void loadblockpieces();
// The first record of the piece whose name matches exactly, or -1.
int findblockpiece(const char *name);
// 1 when a record is one of the garage door's four.
int isgaragedoor(int id);
// Takes the next free block-model number for an interior cell, or -1 when none is left.
int takemodelid();

// ---------------------------------------------------------------------------
// Collision models (world units).
constexpr int maxcollisionmodels = 256;
constexpr int maxcollisionvertices = 256;
constexpr int maxcollisionfaces = 256;
struct collisionface {
  int cornercount;  // 3 or 4
  int corners[4];
  int buttongrid;   // 1: a button panel read as an 8 x 4 grid
};
struct collisionmodel {
  float radius;
  int vertexcount;
  float vertices[maxcollisionvertices][3];
  int facecount;
  collisionface faces[maxcollisionfaces];
  float offset[3];
};
extern collisionmodel collisionmodels[maxcollisionmodels];

// Appends an axis box centred at (cx, cy, cz) with full sizes (sx, sy, sz): 0, or -1
// when the record has no room for it (nothing is appended then).
int addboxmesh(int model, float cx, float cy, float cz, float sx, float sy, float sz);
// Builds the program's collision models; run once from the asset load.
void buildcollisionmodels();

}  // namespace qv
