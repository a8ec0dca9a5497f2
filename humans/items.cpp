// The item table and the places an item can be: free, in one of a human's eight item
// lists, or inside another item. moveitem and deleteitem are the only ways an item
// changes place; the list routines below keep both sides of each link in step.
#include <cstring>

#include "frame/eventwriters.h"
#include "frame/mathlib.h"
#include "frame/state.h"
#include "humans/itemlocal.h"

namespace qv {

// Indexed by a bill's 3-bit code, so code 7 adds nothing to a bundle's value.
const int cashdenominations[8] = {1, 5, 10, 20, 50, 100, 1000, 0};
int newspapercount = 0;
int highlighteditem = -1;
itemhookrecord itemhooks;
itemsoundrecord itemsounds = {-1, -1};

static bool validitem(int i) { return i >= 0 && i < maxitems; }
static bool validhuman(int h) { return h >= 0 && h < maxhumans; }
static bool validslot(int s) { return s >= 0 && s < numofslotlists; }
static bool iscash(int type) { return type == itemcash || type == itemcash2; }

int isgun(int i) {
  if (!validitem(i)) return 0;
  int t = items[i].type;
  return t >= 0 && t < numofitemtypes && itemtypes[t].gun;
}

// Zeroing clears every active flag, so findfreeitem afterwards sees the whole table as free.
void clearitems() {
  memset(items, 0, sizeof items);
  newspapercount = 0;
  highlighteditem = -1;
}

// Returns the lowest inactive index, or -1 once all maxitems records are in use.
int findfreeitem() {
  for (int i = 0; i < maxitems; i++)
    if (!items[i].active) return i;
  return -1;
}

// position and rotation must be non-null (both are read unconditionally); a null velocity starts
// the item at rest. Each inertia entry is the reciprocal of the type's inverse inertia, with 0
// kept as 0 (4 gives 0.25). The item starts free (holder and container -1), with the type's full
// capacity of rounds, and with despawn at nodespawn, which ageitems never counts down.
int createitem(int type, const float *position, const float *velocity, const float *rotation) {
  if (type < 0 || type >= numofitemtypes) return -1;
  int i = findfreeitem();
  if (i < 0) return -1;
  item &it = items[i];
  it = item{};
  it.active = 1;
  it.type = type;
  it.despawn = nodespawn;
  it.holder = -1;
  it.container = -1;
  const itemtype &t = itemtypes[type];
  it.mass = t.mass;
  for (int k = 0; k < 3; k++) {
    it.position[k] = it.oldposition[k] = position[k];
    it.velocity[k] = velocity ? velocity[k] : 0;
    it.invinertia[k] = t.invinertia[k];
    it.inertia[k] = t.invinertia[k] != 0 ? 1 / t.invinertia[k] : 0;
  }
  memcpy(it.rows, rotation, sizeof it.rows);
  it.rounds = t.capacity;
  it.callpartner = -1;
  it.keyobject = -1;
  // The hinge anchor lies 0.75 to world -x, which matches the hinge arm of -0.75 along the door's
  // own x row that simdoor uses when the rotation is the identity.
  if (type == itemdoor) {
    it.anchor[0] = position[0] - 0.75f;
    it.anchor[1] = position[1];
    it.anchor[2] = position[2];
  }
  eventitem(i);
  return i;
}

// Unlinks in this order: out of the holder's list, then the contents are released, then out of its
// own container; only then is the record marked inactive. An invalid or already inactive index
// does nothing.
void deleteitem(int i) {
  if (!validitem(i) || !items[i].active) return;
  item &it = items[i];
  if (it.type == itemnewspaper) newspapercount--;
  if (it.holder >= 0) removeitemfromslot(i, it.holder, it.slot);
  // The contents fall free where they are.
  while (it.contentcount > 0) {
    // Popping from the end brings contentcount down to 0, and each released item keeps its last
    // position.
    int c = it.contents[--it.contentcount];
    if (validitem(c)) {
      items[c].container = -1;
      eventitem(c);
    }
  }
  if (it.container >= 0) removeitemfromcontainer(i, it.container);
  if (it.type == itemkey && it.keyobject >= 0 && it.keyobject < maxobjects &&
      itemhooks.despawnobject)
    itemhooks.despawnobject(it.keyobject);
  it.active = 0;
  eventitem(i);
}

// A non-cash item goes only into an empty container, and cash goes in only while fewer than 5
// entries are there. slot becomes the index in contents, which placecontent and
// removeitemfromcontainer rely on. This neither checks activity nor unlinks the item from a
// holder; moveitem does that.
int putitemincontainer(int container, int i) {
  if (!validitem(container) || !validitem(i) || container == i) return 0;
  item &c = items[container];
  const item &it = items[i];
  if (c.contentcount >= maxcontents) return 0;
  if (!itemtypes[it.type].fitsinto[c.type]) return 0;
  if (!iscash(it.type) && c.contentcount > 0) return 0;
  if (iscash(it.type) && c.contentcount >= 5) return 0;
  c.contents[c.contentcount] = i;
  items[i].container = container;
  items[i].slot = c.contentcount;
  c.contentcount++;
  return 1;
}

// Only appends; the caller sets holder and slot, and a duplicate entry is not checked for.
int putiteminslot(int i, int h, int s) {
  if (!validitem(i) || !validhuman(h) || !validslot(s)) return 0;
  slotlist &l = humans[h].slotlists[s];
  if (l.count >= maxslotitems) return 0;
  l.items[l.count++] = i;
  return 1;
}

// Removes by swapping in the last entry, so order is not kept. k is not advanced after a removal,
// which means the swapped-in entry is tested too and every copy of i goes. Here slot is the list
// number, so no other item needs its slot updated.
void removeitemfromslot(int i, int h, int s) {
  if (!validhuman(h) || !validslot(s)) return;
  slotlist &l = humans[h].slotlists[s];
  if (l.count > maxslotitems) l.count = maxslotitems;
  int k = 0;
  while (k < l.count) {
    if (l.items[k] != i) {
      k++;
      continue;
    }
    l.items[k] = l.items[l.count - 1];
    l.count--;
    if (validitem(i)) {
      items[i].holder = -1;
      eventitem(i);
    }
  }
}

// The same swap removal as for slots, but here slot is the index in contents, so the entry moved
// into the gap is renumbered. Events go out for both items even when i was not found.
void removeitemfromcontainer(int i, int container) {
  if (!validitem(container)) return;
  item &c = items[container];
  if (c.contentcount > maxcontents) c.contentcount = maxcontents;
  int k = 0;
  while (k < c.contentcount) {
    if (c.contents[k] != i) {
      k++;
      continue;
    }
    int last = c.contents[--c.contentcount];
    c.contents[k] = last;
    // The entry that fills the gap now lies at k.
    if (last != i && validitem(last)) items[last].slot = k;
  }
  if (validitem(i)) {
    items[i].container = -1;
    eventitem(i);
  }
  eventitem(container);
}

int moveitem(int a, int b, int h, int s) {
  if (!validitem(a) || !items[a].active) return 0;
  item &it = items[a];
  // Drop: it leaves its container if it has one, else its holder; an item already free is refused.
  if (b == -1 && h == -1) {
    if (it.container >= 0)
      removeitemfromcontainer(a, it.container);
    else if (it.holder >= 0)
      removeitemfromslot(a, it.holder, it.slot);
    else
      return 0;
  } else if (b == -1) {
    if (!validhuman(h) || !humans[h].active || !validslot(s)) return 0;
    const slotlist &l = humans[h].slotlists[s];
    int gun = isgun(a);
    // The hands (lists 0 and 1) take one item and other lists take two. The holster takes only
    // guns and lists above it take no guns; for example, a gun moved to list 3 is refused.
    if (l.count >= 2 || (l.count >= 1 && s < handslots)) return 0;
    if ((s == gunholster && !gun) || (s > gunholster && gun)) return 0;
    if (it.container >= 0) removeitemfromcontainer(a, it.container);
    if (it.holder >= 0) removeitemfromslot(a, it.holder, it.slot);
    if (!putiteminslot(a, h, s)) return 0;
    it.holder = h;
    it.slot = s;
  } else {
    if (!validitem(b) || !items[b].active || items[b].container >= 0) return 0;
    // The target's place before the container overwrites its slot.
    int oldholder = items[b].holder, oldslot = items[b].slot;
    if (!putitemincontainer(a, b)) return 0;
    if (oldholder >= 0) removeitemfromslot(b, oldholder, oldslot);
    eventitem(a);
  }
  eventitem(b >= 0 ? b : a);
  return 1;
}

// ---------------------------------------------------------------------------
// Cash.

static int billcode(const item &it, int k) { return int((it.billcodes >> (3 * k)) & 7); }

// Each bill takes 3 bits. With codes 2 and 5 and lastbill 1, the value is 10 + 100 = 110. A fresh
// record (lastbill 0, billcodes 0) holds one bill of code 0, worth 1.
int cashvalue(int i) {
  if (!validitem(i)) return 0;
  const item &it = items[i];
  int v = 0;
  for (int k = 0; k <= it.lastbill && k < maxcashbills; k++) v += cashdenominations[billcode(it, k)];
  return v;
}

int insertcashbill(int i, int position, int code) {
  if (!validitem(i) || !items[i].active || code < 0 || code > 7) return 0;
  item &it = items[i];
  if (it.lastbill >= maxcashbills - 1) return 0;
  if (position < 0 || position > it.lastbill + 1) return 0;
  // Bills below position stay put and the rest move up one place. Inserting code 3 at position 1
  // into [2,5] (billcodes 42) gives low 2 and high 5, so 2 | 3<<3 | 5<<6 = 346, which is [2,3,5].
  // The mask keeps 3 * maxcashbills bits.
  unsigned low = position > 0 ? it.billcodes & ((1u << (3 * position)) - 1) : 0;
  unsigned high = position > 0 ? it.billcodes >> (3 * position) : it.billcodes;
  it.billcodes = low | (unsigned(code) << (3 * position)) | (high << (3 * position + 3));
  it.billcodes &= (1u << (3 * maxcashbills)) - 1;
  it.lastbill++;
  it.selectedbill++;
  return 1;
}

int removecashbill(int i, int position) {
  if (!validitem(i) || !items[i].active) return 0;
  item &it = items[i];
  if (position < 0 || position > it.lastbill) return 0;
  if (it.lastbill == 0) {
    // The last bill leaves the bundle: it goes now, so no later request can take it again.
    deleteitem(i);
    return 1;
  }
  // Bills above the removed one move down one place: [2,3,5] (346) without position 1 gives 2 |
  // (346>>6)<<3 = 42, which is [2,5].
  unsigned low = position > 0 ? it.billcodes & ((1u << (3 * position)) - 1) : 0;
  unsigned high = it.billcodes >> (3 * position + 3);
  it.billcodes = low | (high << (3 * position));
  it.lastbill--;
  if (it.selectedbill > it.lastbill) it.selectedbill = it.lastbill;
  return 1;
}

// ---------------------------------------------------------------------------

int giveweapon(int h, int guntype, int count) {
  if (!validhuman(h) || !humans[h].active) return 0;
  // The magazine type is assumed to be guntype + 1, which is why that index must exist too.
  if (guntype < 0 || guntype + 1 >= numofitemtypes || !itemtypes[guntype].gun) return 0;
  if (count > 11) count = 11;  // lists 1 to 7 take no more
  const humanbone &pelvis = humans[h].bones[pelvisbone];
  int gun = createitem(guntype, pelvis.position, nullptr, pelvis.rows);
  int result = moveitem(gun, -1, h, 0);
  int magazine = createitem(guntype + 1, pelvis.position, nullptr, pelvis.rows);
  result = moveitem(magazine, -1, h, 1);
  // Magazine k goes to list (k-1)/2 + 3: k = 1,2 go to list 3, and so on up to k = 9,10 in list 7.
  // Each list takes two, hence the cap of 11. result holds only the last placement's outcome.
  for (int k = 1; k < count; k++) {
    magazine = createitem(guntype + 1, pelvis.position, nullptr, pelvis.rows);
    result = moveitem(magazine, -1, h, (k - 1) / 2 + 3);
  }
  return result;
}

// ---------------------------------------------------------------------------
// Ageing.

void despawnstep(int i) {
  item &it = items[i];
  // Cash and phones never count as loose, but an item inside a gun that has no holder does.
  bool loose = it.holder < 0 && it.container < 0 && it.type != itemcellphone && !iscash(it.type);
  if (it.container >= 0 && validitem(it.container) && isgun(it.container) &&
      items[it.container].holder < 0)
    loose = true;
  // An item marked for deletion (despawn 0 or below: used up, or fallen out of the world)
  // stays marked wherever it lies, round games included.
  if (it.despawn <= 0) return;
  // Loose items count down from at most freeitemdespawn. Having contents holds the count at
  // freeitemdespawn, and game mode 3 stops the countdown. Anything held or contained goes back to
  // nodespawn.
  if (loose) {
    if (it.despawn > freeitemdespawn) it.despawn = freeitemdespawn;
    it.despawn--;
    if (it.contentcount > 0) it.despawn = freeitemdespawn;
    if (gamemode == 3) it.despawn = nodespawn;
  } else {
    it.despawn = nodespawn;
  }
}

void ageitems() {
  for (int i = 0; i < maxitems; i++) {
    item &it = items[i];
    if (!it.active) continue;
    // nodespawn stands for never, so only counts below it run down; at 0 or below the item is
    // deleted.
    if (it.despawn < nodespawn) it.despawn--;
    if (it.despawn <= 0) deleteitem(i);
  }
}

int nearestfreeitem(const float *from, const float *to, float limit, int doorsonly) {
  int best = -1;
  float bestdistance = limit;
  for (int i = 0; i < maxitems; i++) {
    const item &it = items[i];
    // Only free items: none held or inside a container. Because the comparison is strict, a tie
    // keeps the lower index, and an item exactly at limit is not chosen.
    if (!it.active || it.holder >= 0 || it.container >= 0) continue;
    if (doorsonly && it.type != itemdoor) continue;
    float d = pointsegmentdistance(from, to, it.position);
    if (d < bestdistance) {
      bestdistance = d;
      best = i;
    }
  }
  return best;
}

// The segment a human reaches along: from the head, length units along its -z axis.
void reachsegment(int h, float length, float *from, float *to) {
  const humanbone &head = humans[h].bones[headbone];
  for (int k = 0; k < 3; k++) {
    from[k] = head.position[k];
    // rows[6..8] is the head's z row, so the segment runs length units along -z. h is not
    // range-checked here.
    to[k] = head.position[k] - head.rows[6 + k] * length;
  }
}

void findpickupitem() {
  // Cleared first, so every early return leaves nothing highlighted.
  highlighteditem = -1;
  if (localplayer < 0 || !itemhooks.playerhuman) return;
  int h = itemhooks.playerhuman(localplayer);
  if (!validhuman(h) || !humans[h].active) return;
  // The hand the player would use: a simulating process reads the human's input word; a
  // client, whose humans nobody gives input, the local player's own controls.
  int bits = humans[h].inputbits;
  if (!isserver) bits = humanhooks.playerinputbits ? humanhooks.playerinputbits(localplayer) : 0;
  // Bit 0x10 picks the left hand (list 1), otherwise the right hand (list 0). A full hand
  // highlights nothing.
  int hand = (bits & 0x10) ? 1 : 0;
  if (humans[h].slotlists[hand].count > 0) return;
  float from[3], to[3];
  reachsegment(h, 1.5f, from, to);
  highlighteditem = nearestfreeitem(from, to, 0.5f, 0);
}

}  // namespace qv
