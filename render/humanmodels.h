// Human models: the body mesh bound to the skeleton's bones and its 256 skinned copies,
// the head sphere and the face, and each human's clothing texture painted from its look.
#pragma once
#include <cstdint>

namespace qv {

// ---- Body slots ----

// The body models are fewer than the humans: each frame the nearest active humans (up to
// 256) get a body model. Slot k is body model humanmodels + k.
constexpr int numbodyslots = 256;
struct bodyslotsrecord {
  int32_t count;
  int32_t human[numbodyslots];  // the human in each slot, in slot order
  int32_t slotofhuman[512];     // -1 for a human without a body model this frame
};
extern bodyslotsrecord bodyslots;
// Gives the nearest active humans to the eye a body slot each (nearest first, equal
// distances by index).
void assignbodyslots(const float *eye);

// ---- Skinning ----

// A body corner's binding: the bone that carries it and its offset in that bone's axes.
struct bodybinding {
  int32_t bone;
  float offset[3];
};
// One per triangle corner of the finished body model (three per triangle).
constexpr int maxbodycorners = 1024;
extern bodybinding bodybindings[maxbodycorners];
extern int bodycornercount;
// Moves every corner of body model m to the human's bone frames, recomputes each
// triangle's normal (and its corners' normals) and uploads the vertices.
void skinhumanmodel(int human, int m);
// The same with given bone frames: positions (15 x 3) and axes (15 x 9, rows).
void skinbodymodel(int m, const float (*positions)[3], const float (*axes)[9]);

// ---- Head and face ----

// The face's control points (set by setupfacemodel; the model test screen edits them and
// builds the face again).
constexpr int numfacecontrolpoints = 38;
extern float facecontrolpoints[numfacecontrolpoints][3];
void buildfacemodel(int m);

// ---- Clothing ----

// The five appearance values a clothing texture is painted from.
struct humanlook {
  int suit;   // -1 none, 0..7
  int skin;   // 0..7
  int hair;   // 0..4
  int eyes;   // 0..2
  int fancy;  // 1: a fancy suit (lighter grey)
};
constexpr int humantexturesize = 128;
// The look with every value that has no colour replaced by its default, packed into one
// int (never -2, the cache value that forces a repaint).
int packlook(const humanlook &look);
// Paints 128 x 128 RGBA texels (row 0 first, red in the lowest byte of memory) for a look.
void paintclothing(const humanlook &look, uint8_t *pixels);
// The look of a human from its record.
humanlook lookofhuman(int human);
// Repaints and uploads texture slot `slot` when the look differs from cache; returns 1
// when it painted.
int paintlooktexture(int slot, const humanlook &look, int *cache);

}  // namespace qv
