// The item types and bullet types, filled once at start.
#pragma once

namespace qv {

constexpr int numofbullettypes = 4;
constexpr int numofitemtypes = 30;

struct bullettype {
  float mass;        // kg
  float drag;        // cross-section area over mass
  float diameter;    // metres
  float caselength;  // metres; only the cartridge and bullet models read it
};
extern bullettype bullettypes[numofbullettypes];

// Item-type numbers; they travel on the wire, so they never change.
enum itemtypenumber : int {
  itemak47 = 0,
  itemak47magazine = 1,
  itemm16 = 2,
  itemm16magazine = 3,
  itemmagnum = 4,
  itemmagnumbullets = 5,
  itemmp5 = 6,
  itemmp5magazine = 7,
  itemuzi = 8,
  itemuzimagazine = 9,
  item9mm = 10,
  item9mmmagazine = 11,
  itembandage = 12,
  itembriefcase = 13,
  itemopenbriefcase = 14,
  itemcash = 15,
  itemcash2 = 16,
  itemblackdisk = 17,
  itemgreendisk = 18,
  itembluedisk = 19,
  itemwhitedisk = 20,
  itemgolddisk = 21,
  itemreddisk = 22,
  itemcellphone = 23,
  itemkey = 24,
  itemdoor = 25,
  itemnewspaper = 26,
  itemburger = 27,
  itemdesk = 28,
  itemlamp = 29,
};

constexpr int maxitemshapevertices = 256;
constexpr int maxitemshapefaces = 256;
struct itemshapeface {
  int cornercount;  // 3 or 4
  int corners[4];
};
// The collision shape of the Desk and the Lamp, item-local; the others collide as boxes.
struct itemcollisionshape {
  int vertexcount;
  float vertices[maxitemshapevertices][3];
  int facecount;
  itemshapeface faces[maxitemshapefaces];
};

struct itemtype {
  int price;  // dollars
  float mass;  // kg
  int gun;
  int onehanded;
  int fireinterval;  // ticks between two shots
  int bullettype;
  int capacity;  // rounds, uses or bites of a new item; 0 for guns
  float muzzlespeed;  // units per tick
  float spread;       // largest random velocity added to a bullet, units per tick
  char name[32];
  float muzzlepoint[3];
  float grippoint[3];
  float grippoint2[3];  // the Door's handle on its +z side
  float modelmeasures[4];  // barrel and grip proportions of the handgun models
  float halfsize[3];
  float invinertia[3];  // per unit mass, of the box
  int fitsinto[numofitemtypes];  // 1 when this type may go into an item of that type
  itemcollisionshape collisionshape;
};
extern itemtype itemtypes[numofitemtypes];

// Run by the asset load in this order, bullet types first.
void initbullettypes();
void inititemtypes();

}  // namespace qv
