// Geometric queries against the level: the shared hit record, ray casts against the
// landscape, the world grids and the props, and the sphere and wheel-disc contacts.
//
// Level surfaces are one-sided: a segment hits a face only when it comes from the side
// the face's normal points to, and a sphere touches a face only with its centre in front
// of it. Wherever two candidates are compared the nearer one wins on a strict comparison,
// so on equal fractions or distances the one tested first stays.
#pragma once

namespace qv {

// The answer of the last query. Every query overwrites only the fields it reports, and the
// caller reads them right after the query returns, before asking anything else.
struct hitresult {
  float point[3];        // global coordinates
  float normal[3];       // facing the side the segment came from; for contacts, push-out
  float fraction;        // ray casts: 0 at the start, 1 at the end (1: nothing hit)
  float distance;        // contacts: centre to contact point (nocontact: none)
  float hitvelocity[3];  // velocity of what was hit, units per tick
  int face;              // vehicle face, or the item-box face of sphereitembox
  int particles[3];      // the three particles of a vehicle triangle
  float weights[3];      // barycentric weights of point in that triangle
  int world;             // 0..3 for a world-grid hit, -1 for the landscape and props
  int cell[3];           // cell of a world-grid hit (a piece's origin cell); -1 otherwise
  int material;          // material under a wheel disc (discworld)
  int contactmaterial;   // material of collidediscworld's own best contact
  int materialslot;      // box face 0..5, a piece quad's or collision triangle's slot
  int cellvalue;         // structure or piece value hit; 0 for models and part lists
  int quad;              // block-piece quad hit
  int model;             // collision model of a model hit, -1 for a part list; prop index
  int buttoncolumn;      // 0..7 on a face with a button grid, -1 without one
  int buttonrow;         // 0..3
};
extern hitresult hitrecord;

constexpr float nocontact = 65536.0f;    // distance of "no contact"
constexpr int maxraycells = 16384;       // cells one ray cast walks at most
constexpr int landscapematerial = 30;    // the landscape is grass ("grass" material)
constexpr float landscapespacing = 8.0f; // units between landscape samples

// ---------------------------------------------------------------------------
// Ray casts. All points are global; per-shape tests return 1 and their nearest hit
// through point, normal and fraction when the fraction found is below 1. cell is three
// ints; cell coordinates and the cell corner (cell times cellsize) are world-local.

// Landscape, every active world and, with withprops set, every active prop.
int raycastworld(const float *from, const float *to, int withprops);
// Every active world and every active prop, no landscape; a prop hit sets model to the
// prop index (model is -1 otherwise).
int raycastall(const float *from, const float *to);
// One world's cells. On a hit also writes world, cell, cellvalue, model and what the layer
// test sets (materialslot, quad, button grid) to the record, for the caller to keep or drop.
int raycastgrid(float *point, float *normal, float *fraction, int w, const float *from,
                const float *to);
int raycastboxfaces(float *point, float *normal, float *fraction, const float *from,
                    const float *to, const int *cell, int cellvalue, float cellsize);
int raycastpiecequads(float *point, float *normal, float *fraction, const float *from,
                      const float *to, const int *cell, int cellvalue, float cellsize);
// rotation: three row vectors.
int raycastcollisionmodel(float *point, float *normal, float *fraction, int model,
                          const float *position, const float *rotation, const float *from,
                          const float *to);
int raycastprop(float *point, float *normal, float *fraction, int prop, const float *from,
                const float *to);
int raycastitemtype(float *point, float *normal, float *fraction, int itemtype,
                    const float *position, const float *rotation, const float *from,
                    const float *to);
// Writes the record directly; world := -1 and cell := -1 whatever it finds.
int raycastlandscape(const float *from, const float *to);

// ---------------------------------------------------------------------------
// Sphere and wheel-disc contacts. They report the contact nearest to the centre (the
// deepest); the penetration is radius minus distance.

// Sphere against the landscape and every active world: point, normal, distance.
int collideworld(const float *centre, float radius);
// Wheel disc (axle: the disc's normal) against the landscape and every active world:
// point, normal, distance, fraction 0 and the material under the contact.
int discworld(const float *centre, const float *axle, float radius);
// Sphere against the six faces of an item's box (the item's type, position and rotation
// rows): point, normal, distance and face 0..5.
int sphereitembox(int itemtype, const float *position, const float *rotation,
                  const float *centre, float radius);

// Per world and per shape: 1 and the best contact through point, normal and distance.
int collidesphereworld(float *point, float *normal, float *distance, int w, const float *centre,
                       float radius);
// Also sets contactmaterial (and materialslot) for its best contact.
int collidediscworld(float *point, float *normal, float *distance, int w, const float *centre,
                     const float *axle, float radius);
int spherecellfaces(float *point, float *normal, float *distance, const float *centre,
                    float radius, const int *cell, int cellvalue, float cellsize);
int disccellfaces(float *point, float *normal, float *distance, const float *centre,
                  const float *axle, float radius, const int *cell, int cellvalue,
                  float cellsize);
int spherepiecequads(float *point, float *normal, float *distance, const float *centre,
                     float radius, const int *cell, int cellvalue, float cellsize);
int discpiecetris(float *point, float *normal, float *distance, const float *centre,
                  const float *axle, float radius, const int *cell, int cellvalue,
                  float cellsize);
int spherecollisionmodel(float *point, float *normal, float *distance, int model,
                         const float *position, const float *rotation, const float *centre,
                         float radius);
int sphereitemtype(float *point, float *normal, float *distance, int itemtype,
                   const float *position, const float *rotation, const float *centre,
                   float radius);
// These two write the record directly, against the distance it already holds.
int spherelandscape(const float *centre, float radius);
int disclandscape(const float *centre, const float *axle, float radius);

// Primitives.
// Face contact with the plane of n through a, within the triangle.
int spheretriangle(float *point, const float *n, float *distance, const float *centre,
                   float radius, const float *a, const float *b, const float *c);
// Contact with the inside of the segment a-b (its end points excluded).
int spheresegment(float *point, float *normal, float *distance, const float *centre,
                  float radius, const float *a, const float *b);
// Face contact, else the nearest edge contact.
int spheretriangleedges(float *point, float *normal, float *distance, const float *centre,
                        float radius, const float *a, const float *b, const float *c);
// Disc against a triangle whose normal is passed in normal; only points strictly inside
// the disc's radius count.
int disctriangle(float *point, float *normal, float *distance, const float *centre,
                 const float *axle, float radius, const float *a, const float *b,
                 const float *c);
// Segment entering a sphere from outside: entry point, outward normal and fraction.
int segmentsphere(float *point, float *normal, float *fraction, const float *from,
                  const float *to, const float *centre, float radius);

}  // namespace qv
