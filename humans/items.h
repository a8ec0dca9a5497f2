// Items: the table of carried and lying things, their places (free, in a human's item
// lists, inside another item), cash bills, the weapon kit, ageing, the item physics and
// doors, the item states (guns, phones, briefcases, burgers, bandages), bullets and the
// hands. The item record itself is in physics/bodies.h, where the solver works on it.
#pragma once
#include "physics/bodies.h"

namespace qv {

constexpr int nodespawn = 65535;
constexpr int freeitemdespawn = 18000;
constexpr int maxcashbills = 10;
constexpr int handslots = 2;  // lists 0 (right hand) and 1 (left hand)
constexpr int gunholster = 2;
// A dialled number is complete (four digits) from this value on.
constexpr int completephonenumber = 1000;
extern const int cashdenominations[8];

// The sound numbers the item code sends (the asset load gives them; -1 none).
struct itemsoundrecord {
  int phonering;
  int reload;
};
extern itemsoundrecord itemsounds;

// Raised by the game rules when they place a newspaper; deleting one lowers it.
extern int newspapercount;
// The free item the local player would pick up, or -1.
extern int highlighteditem;

// What the item code needs of the rules above it: the game rules and the vehicles fill
// these at start-up (gameplay's registeritemhooks); an empty entry does nothing and
// answers 0.
struct itemhookrecord {
  // The round state: 0 none, 1 pre-round, 2 running, 3 intermission.
  int (*roundstate)();
  // The player's human, -1 none.
  int (*playerhuman)(int player);
  // 1 when the player has a team and the manager flag (the only ones who may fire before
  // a round runs).
  int (*playermanages)(int player);
  // 1 when the player's human cannot be hit.
  int (*godmode)(int player);
  // 1 when the point lies in the team's base box widened by 4.
  int (*inbase)(int team, const float *point);
  // Vehicles: damage to the body, the key's immobiliser, and removal at the next
  // despawn pass (when its key goes).
  void (*damageobject)(int object, int damage);
  void (*immobilise)(int object, int immobilised);
  void (*despawnobject)(int object);
};
extern itemhookrecord itemhooks;

// ---------------------------------------------------------------------------
// The table and the places.

// Frees every record (round starts, tests).
void clearitems();
int findfreeitem();
// A new item of the type at position (velocity null: at rest; rotation: three rows), or -1
// when the table is full or the type unknown.
int createitem(int type, const float *position, const float *velocity, const float *rotation);
void deleteitem(int item);
// (item, -1, -1, any) drops it; (item, -1, human, slot) puts it into the human's list;
// (container, item2, -1, any) puts item2 into the container. 1 done, 0 refused (nothing
// changed).
int moveitem(int item, int container, int human, int slot);
int putitemincontainer(int container, int item);
int putiteminslot(int item, int human, int slot);
void removeitemfromslot(int item, int human, int slot);
void removeitemfromcontainer(int item, int container);
// 1 for an item of a gun type.
int isgun(int item);

// Cash bills.
int cashvalue(int item);
// Inserts a bill of code 0..7 at position 0..bills (bills: at the end); 0 when refused.
int insertcashbill(int item, int position, int code);
// Takes the bill at position 0..lastbill out: 1 done, 0 refused. The last bill empties the
// item, which is deleted at once.
int removecashbill(int item, int position);

// A gun in the right hand and count magazines (1..11) in the left hand and the belt.
int giveweapon(int human, int guntype, int count);

// The despawn step of one item (the first step of its turn in the item-state pass).
void despawnstep(int item);
void ageitems();
void findpickupitem();
// The free item nearest the segment within limit (strictly nearer replaces), or -1;
// doorsonly picks only doors, otherwise any type.
int nearestfreeitem(const float *from, const float *to, float limit, int doorsonly);

// ---------------------------------------------------------------------------
// Item physics and doors.

void simitems();
void simdoor(int item);
// The angular velocity from the angular momentum and the inverse inertia.
void itemspin(int item, const float *invinertia);

// ---------------------------------------------------------------------------
// Item states.

void updateitemstates();
void firegun(int item);
void phonestep(int item);

// ---------------------------------------------------------------------------
// Bullets.

constexpr int maxbullets = 16384;
constexpr int bulletlifetime = 600;
constexpr float bulletgravity = 0.0027222224f;
struct bullet {
  int type;
  int lifetime;
  int owner;  // player, -1 none
  float mass;
  float gravity;
  float position[3];
  float oldposition[3];
  float velocity[3];
  float basis[9];  // third row points back along the flight
};
extern bullet bullets[maxbullets];
extern int bulletcount;    // live bullets: indices 0 .. bulletcount - 1
extern int numofbullets;   // every bullet ever created

int createbullet(int type, const float *position, const float *velocity, int owner);
void removebullet(int index);
void agebullets();
void bulletdamage();
// The damage a bullet of the given speed and mass deals to a body part before the head
// multiplier (0 below 1).
int bulletbodydamage(float speed, float mass);

// ---------------------------------------------------------------------------
// Hands and poses.

void poseholditems(int human);
void updatehumanhands(int human);
void attachitemtobody(int item, int human);
void updateattacheditems();
void posearms(int human);
// The local player's swing of a door held in the right hand: changes the human's control 0
// by this frame's relative mouse motion (the controls copy it to the player).
void aimheldgun(int human, float mousex, float mousey);
// The lift panel: floor of the button at column 0..7, row 0..3 (rows above 3 and columns
// above 7 are clamped), -1 outside the lift's floor count.
int liftbuttonfloor(int column, int row, int floors);
// The floor a lift call tile calls the lift to: the floor of the caller's head above the
// lift's base (4 units a floor), -1 below the base or above the lift's top floor.
int liftcallfloor(float headheight, float base, int floors);

}  // namespace qv
