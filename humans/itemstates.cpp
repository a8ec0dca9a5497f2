// The item-state pass: each active item's turn once per world step after the bond
// solver. Ageing first, then its type's behaviour: guns fire, keys hold their vehicle,
// phones run their calls, briefcases open and close, burgers feed and bandages treat.
// The holding hand sets inputbits each tick (1 use or fire, 2 combine).
#include "frame/eventwriters.h"
#include "frame/mathlib.h"
#include "frame/state.h"
#include "humans/itemlocal.h"

namespace qv {

// Edges of bit 1 against last tick's bits, which updateitemstates saves after each turn: pressed
// holds only on a press's first tick, released only on the tick after it ends.
static bool pressed(const item &it) { return (it.inputbits & 1) && !(it.oldinputbits & 1); }
static bool released(const item &it) { return !(it.inputbits & 1) && (it.oldinputbits & 1); }
static bool validitem(int i) { return i >= 0 && i < maxitems; }

// Moves a round from the magazine inside into the empty chamber.
static void chamber(item &gun) {
  // Nothing happens with a round already chambered or with nothing inside; contents[0] is taken as
  // the magazine.
  if (gun.rounds != 0 || gun.contentcount <= 0) return;
  int m = gun.contents[0];
  if (!validitem(m) || items[m].rounds <= 0) return;
  items[m].rounds--;
  gun.rounds = 1;
}

static bool mayfire(const item &gun) {
  // Firing is open during a running round or in game modes 0 and 2; otherwise only a holder whose
  // player the playermanages hook accepts may fire.
  if (roundrunning() || gamemode == 0 || gamemode == 2) return true;
  int player = humans[gun.holder].player;
  return player >= 0 && itemhooks.playermanages && itemhooks.playermanages(player);
}

void firegun(int i) {
  item &gun = items[i];
  const itemtype &t = itemtypes[gun.type];
  if (gun.cooldown > 0) gun.cooldown--;
  if (gun.holder < 0 || gun.holder >= maxhumans) return;
  if (!mayfire(gun)) return;
  bool perpull = gun.type == itemmagnum || gun.type == item9mm;
  bool held = gun.inputbits & 1;
  if (!held) {
    gun.triggerhold = 0;
    // A per-pull gun's cooldown ends on release, so a new pull is not held back by fireinterval.
    if (perpull) gun.cooldown = 0;
  }
  int hold = gun.type == itemmagnum ? 6 : 2;
  // Automatic guns stop counting at hold and fire whenever the cooldown is 0 while held. Per-pull
  // guns count past hold, so triggerhold equals hold once per pull: the magnum fires on the sixth
  // held tick, the 9mm on the second, and neither again until release resets the count.
  if (held && (gun.triggerhold < hold || perpull)) gun.triggerhold++;
  chamber(gun);
  if (gun.cooldown != 0 || gun.triggerhold != hold || gun.rounds <= 0) return;
  const bullettype &b = bullettypes[t.bullettype];
  float spread[3], v[3];
  randomvec3(spread, t.spread, 0);
  const float *barrel = gun.rows + 6;
  for (int k = 0; k < 3; k++) v[k] = gun.velocity[k] - barrel[k] * t.muzzlespeed + spread[k];
  // Momentum share: muzzlespeed 10, bullet mass 1 and gun mass 9 give kick 1, added along row 2,
  // against the bullet's direction.
  float kick = t.muzzlespeed * b.mass / (b.mass + gun.mass);
  for (int k = 0; k < 3; k++) gun.velocity[k] += barrel[k] * kick;
  createbullet(t.bullettype, gun.position, v, humans[gun.holder].player);
  eventbullet(t.bullettype, gun.position, v, i);
  gun.cooldown = t.fireinterval;
  gun.rounds--;
  chamber(gun);
}

// Both ends of a call back to idle, each announced.
static void idle(item &p) {
  p.phonestate = 0;
  p.shownnumber = 0;
}

void phonestep(int i) {
  item &p = items[i];
  if (p.cooldown > 0) p.cooldown--;
  // phonestate 0 is idle, 1 dialling, 2 a call placed and ringing (both ends), 3 connected.
  switch (p.phonestate) {
    case 0:
      p.ringtime = 0;
      if (pressed(p)) {
        p.phonestate = 1;
        p.dialled = p.shownnumber = 0;
        eventiteminfo(i);
      }
      return;
    case 1:
      p.ringtime = 0;
      if (pressed(p)) {
        p.phonestate = 0;
        p.dialled = p.shownnumber = 0;
        eventiteminfo(i);
        return;
      }
      // The number is consumed whether it matches or not. Only a phone in state 0 or 1 with no
      // partner can be reached, and only the caller records a partner: the callee keeps -1, which
      // tells the two ends apart below.
      if (p.dialled >= completephonenumber) {
        int number = p.dialled;
        p.dialled = 0;
        p.cooldown = 180;
        for (int j = 0; j < maxitems; j++) {
          item &q = items[j];
          if (j == i || !q.active || q.type != itemcellphone) continue;
          if (q.phonestate > 1 || q.callpartner != -1 || q.phonenumber != number) continue;
          p.phonestate = q.phonestate = 2;
          p.callpartner = j;
          p.shownnumber = 0;
          q.shownnumber = p.phonenumber;
          eventiteminfo(i);
          eventiteminfo(j);
          break;
        }
      }
      return;
    default:
      break;
  }
  // A call whose partner went, or a ringing phone that no calling phone names any more,
  // is over.
  bool partnergone = p.callpartner != -1 && (!validitem(p.callpartner) ||
                                             !items[p.callpartner].active ||
                                             items[p.callpartner].type != itemcellphone);
  // A callee keeps ringing only while some phone in state 2 names it; once the caller hangs up or
  // goes, none does.
  if (p.phonestate == 2 && p.callpartner == -1) {
    bool named = false;
    for (int j = 0; j < maxitems && !named; j++)
      named = j != i && items[j].active && items[j].type == itemcellphone && items[j].callpartner == i &&
              items[j].phonestate == 2;
    if (!named) partnergone = true;
  }
  if (p.phonestate == 3 && p.callpartner == -1) partnergone = true;
  if (partnergone) {
    idle(p);
    p.callpartner = -1;
    eventiteminfo(i);
    return;
  }
  if (p.phonestate == 2) {
    item *called = p.callpartner != -1 ? &items[p.callpartner] : nullptr;
    if (called && called->callpartner == -1) {
      // Rings every 128 ticks at both ends, quieter at the caller; at 768 ticks, six rings
      // unanswered, both phones drop to idle.
      if (tickcount % 128 == 0) {
        eventsound(itemsounds.phonering, called->position, 1, 1);
        eventsound(itemsounds.phonering, p.position, 0.5f, 1);
      }
      p.ringtime++;
      if (p.ringtime >= 768) {
        idle(*called);
        eventiteminfo(p.callpartner);
        idle(p);
        p.callpartner = -1;
        eventiteminfo(i);
        return;
      }
    } else {
      p.ringtime = 0;
    }
  }
  if (!pressed(p)) return;
  // With a partner, a press ends the call at both ends, whether cancelling while it rings or
  // hanging up a connected call.
  if (p.callpartner != -1) {
    item &q = items[p.callpartner];
    idle(q);
    q.callpartner = -1;
    eventiteminfo(p.callpartner);
    idle(p);
    p.callpartner = -1;
    eventiteminfo(i);
    return;
  }
  // Without one, the callee answers: it and the phone naming it go to state 3, each recording the
  // other and showing its number.
  for (int j = 0; j < maxitems; j++) {
    item &q = items[j];
    if (j == i || !q.active || q.type != itemcellphone || q.callpartner != i) continue;
    p.phonestate = q.phonestate = 3;
    p.callpartner = j;
    p.shownnumber = q.phonenumber;
    q.shownnumber = p.phonenumber;
    eventiteminfo(i);
    eventiteminfo(j);
  }
}

// The nearest human within 2 units that is active, has health at least -4 and is bleeding or below
// 10 (one at 12, not bleeding, is skipped) stops bleeding and gets at least 10 health; rounds
// counts the uses.
static void bandage(int i) {
  item &b = items[i];
  int best = -1;
  float bestdistance = 2;
  for (int h = 0; h < maxhumans; h++) {
    const human &hu = humans[h];
    if (!hu.active || hu.health < -4 || (!hu.bleeding && hu.health >= 10)) continue;
    float d = distance(hu.position, b.position);
    if (d < bestdistance) {
      bestdistance = d;
      best = h;
    }
  }
  if (best < 0) return;
  humans[best].bleeding = 0;
  if (humans[best].health < 10) humans[best].health = 10;
  if (--b.rounds <= 0) b.despawn = 0;
}

void updateitemstates() {
  for (int i = 0; i < maxitems; i++) {
    item &it = items[i];
    if (!it.active) continue;
    despawnstep(i);
    if (isgun(i)) firegun(i);
    // The immobilise hook gets 0 while the key's holder sits in the key's object and 1 otherwise,
    // whether the key is dropped or held outside.
    if (it.type == itemkey && it.keyobject >= 0 && it.keyobject < maxobjects) {
      int h = it.holder;
      bool inside = h >= 0 && h < maxhumans && humans[h].object == it.keyobject;
      if (itemhooks.immobilise) itemhooks.immobilise(it.keyobject, inside ? 0 : 1);
    }
    if (it.type == itemcellphone) phonestep(i);
    if (pressed(it) && (it.type == itembriefcase || it.type == itemopenbriefcase)) {
      it.type = it.type == itembriefcase ? itemopenbriefcase : itembriefcase;
      eventitem(i);
    }
    if (it.type == itemburger && released(it) && it.holder >= 0 && it.holder < maxhumans &&
        humans[it.holder].eattimer == 0) {
      human &hu = humans[it.holder];
      // One bite per release, only at eattimer 0: food rises by 8 up to 105 (100 becomes 105),
      // eattimer 300 spaces the bites, and rounds counts them.
      hu.food += 8;
      if (hu.food > 105) hu.food = 105;
      hu.eattimer = 300;
      if (--it.rounds <= 0) it.despawn = 0;
    }
    if (it.type == itembandage && released(it)) bandage(i);
    // Once cleared, the bits must be set again by the hand each tick for a hold to count.
    it.oldinputbits = it.inputbits;
    it.inputbits = 0;
  }
}

}  // namespace qv
