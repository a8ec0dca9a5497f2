// Applying the event ring: state writes on a client, effects on every peer.
#include "net/applyevents.h"

#include <cstdint>
#include <cstdio>
#include <cstring>

#include "frame/logs.h"
#include "frame/mathlib.h"
#include "frame/services.h"
#include "frame/state.h"
#include "gameplay/corporations.h"
#include "gameplay/players.h"
#include "humans/humans.h"
#include "net/chatlines.h"
#include "net/net.h"
#include "physics/sprites.h"
#include "vehicles/vehicles.h"
#include "world/cityrecords.h"
#include "world/world.h"

namespace qv {

// Every slot starts at -1, so sound() plays nothing for any event until the asset load fills the
// slots in.
eventsoundrecord eventsounds = {-1, -1, -1, {-1, -1, -1, -1, -1, -1, -1, -1}, {-1, -1}, {-1, -1}, -1};
// Both hooks start null, and applymessage checks each one before calling it, so until they are set
// newspaper and billboard events only change local text.
effecthookrecord effecthooks = {};

// A placed piece's cell value is below this, as a signed number.
constexpr int placedpiecelimit = -1610612736;
// The newspaper line index in value3 must be 0..1023, or the newspaper message is dropped.
constexpr int newspaperlines = 1024;

// inrange admits 0..count-1; indexornone also admits -1, the "none" of holders, containers, teams
// and players.
static bool inrange(int value, int count) { return value >= 0 && value < count; }
static bool indexornone(int value, int count) { return value >= -1 && value < count; }

// A negative slot, such as the -1 of a sound that was never loaded, skips playgamesound.
static void sound(int slot, const float *position, float gain, float pitch) {
  if (slot >= 0) playgamesound(slot, position, nullptr, gain, pitch);
}
// rand() & 255 gives 0..255, and dividing by 512 gives 0..0.498, so the glass pitch falls in
// [0.75, 1.248].
static float glasspitch() { return float(rand() & 255) / 512 + 0.75f; }

// The event trace, written while the game's "debuglog.txt" is on.
static void label(const char *text) {
  if (debugtrace) debuglog(text);
}
// Up to four ints are formatted into 96 characters, and snprintf cuts a longer line short.
// Arguments the format does not name are ignored.
static void labelf(const char *format, int a, int b, int c, int d) {
  if (!debugtrace) return;
  char line[96];
  snprintf(line, sizeof line, format, a, b, c, d);
  debuglog(line);
}

// ---------------------------------------------------------------------------
// The kinds.

static void applybullet(const event &e, bool fresh) {
  // value1 is the bullet type and value2 the firing item. Either one out of range drops the whole
  // event, shell and flash included.
  labelf("updatebullet: %d %d", e.value1, e.value2, 0, 0);
  if (!inrange(e.value2, maxitems) || !inrange(e.value1, numofbullettypes)) return;
  item &g = items[e.value2];
  // Only a client creates the bullet. The case sprite, sound and flash are made on every peer.
  if (!isserver) createbullet(e.value1, e.position, e.vector, 0);
  float velocity[3];
  // The ejected case gets a small random velocity plus 0.025 along each of the first two rows of
  // the gun's orientation.
  randomvec3(velocity, 1.0f / 60, 0);
  vectormultiplyadd(velocity, velocity, g.rows, 0.025f);
  vectormultiplyadd(velocity, velocity, g.rows + 3, 0.025f);
  createspritemodel(spritemodelcase, e.position, velocity, g.rows);
  if (fresh) {
    // A 9mm takes the magnum slot and an mp5 the submachine-gun slot; every other item type takes
    // the rifle slot.
    int slot = g.type == item9mm ? eventsounds.magnum : g.type == itemmp5 ? eventsounds.submachinegun : eventsounds.rifle;
    sound(slot, e.position, 1, 1);
  }
  g.flash = 4;
}

// count blood sprites, each with a random velocity and a size from 1/16 up to 1/16 + 63/1024.
static void bloodsprites(const float *position, int count) {
  for (int n = 0; n < count; n++) {
    float velocity[3];
    randomvec3(velocity, 1.0f / 30, 1.0f / 120);
    createsprite(spriteblood, position, velocity, float(rand() & 63) / 1024 + 1.0f / 16);
  }
}

static void applybullethit(const event &e, bool fresh) {
  static const char *const labels[4] = {"updatebullethit0", "updatebullethit1", "updatebullethit2", "updatebullethit3"};
  // value2 picks the surface case 0..3. Any other value drops the event before its trace label.
  if (!inrange(e.value2, 4)) return;
  label(labels[e.value2]);
  switch (e.value2) {
    case 0: {
      // Case 0 is a hard surface: a hole sprite along e.vector, one of eight ricochets (rand() &
      // 7), and three unrotated debris models that fly off along e.vector.
      createsprite(spritehole, e.position, e.vector, float(rand() & 31) / 1024 + 1.0f / 32);
      if (fresh) sound(eventsounds.ricochet[rand() & 7], e.position, 1, 1);
      static const float identity[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
      for (int n = 0; n < 3; n++) {
        float velocity[3];
        randomvec3(velocity, 0.05f, 0);
        vectormultiplyadd(velocity, velocity, e.vector, 1.0f / 60);
        createspritemodel(spritemodeldebris, e.position, velocity, identity);
      }
      break;
    }
    case 1:
      // Case 1 is a body, with one of two hit sounds and 16 blood sprites. Case 2 is metal, with
      // eight sparks. Case 3 gives four blood sprites and no sound.
      if (fresh) sound(eventsounds.bodyhit[rand() & 1], e.position, 1, 1);
      bloodsprites(e.position, 16);
      break;
    case 2:
      if (fresh) sound(eventsounds.metalhit[rand() & 1], e.position, 1, 1);
      for (int n = 0; n < 8; n++) {
        float velocity[3];
        randomvec3(velocity, 1.0f / 30, 1.0f / 120);
        createsprite(spritespark, e.position, velocity, float(rand() & 31) / 4096 + 1.0f / 64);
      }
      break;
    case 3:
      bloodsprites(e.position, 4);
      break;
  }
}

static void applyupdateobject(const event &e, bool fresh) {
  label("updateobject");
  // value1 is the object, value2 the subkind, and value3 a face, a wheel or a health value,
  // depending on the subkind. An unknown subkind does nothing.
  int o = e.value1, subkind = e.value2, n = e.value3;
  if (!inrange(o, maxobjects)) return;
  object &ob = objects[o];
  // The face check is made once here. Subkind 1 checks n against the wheel table instead, and
  // subkinds 2 and 3 ignore both checks.
  bool face = inrange(n, maxobjectfaces), client = !isserver;
  switch (subkind) {
    case 4:
      if (client && face) ob.faces[n].facehealth = 0;
      break;
    case 5:
      if (client && face) ob.faces[n].facehealth = 8;
      break;
    case 0:
      if (!face) break;
      if (client) ob.faces[n].facehealth = 0;
      // The window shards are made on every peer, but only a client zeroes the face's health.
      breakobjectwindow(o, n, e.position, e.vector);
      if (fresh) sound(eventsounds.glassbreak, e.position, 1, glasspitch());
      break;
    case 1:
      if (client && inrange(n, maxobjectwheels)) {
        ob.wheels[n].flat = 1;
        ob.wheels[n].wheelradius = 0.25f;
      }
      break;
    case 2:
      if (client) ob.health = n;
      break;
    case 3:
      if (client) ob.active = 0;
      break;
  }
}

static void applycreateobject(const event &e) {
  label("createobject");
  // Only clients build objects here. The index and type are checked, while the colour in value3 is
  // stored unchecked.
  if (isserver || !inrange(e.value1, maxobjects) || !inrange(e.value2, maxobjecttypes)) return;
  object &ob = objects[e.value1];
  const objecttype &t = objecttypes[e.value2];
  ob.active = 1;
  ob.health = 100;
  ob.type = e.value2;
  ob.kind = t.kind;
  ob.colour = e.value3;
  copytypefaces(ob, t, 100);
  // A type's wheel count outside 0..maxobjectwheels becomes 0, so the copy loop never reads past
  // either wheel table.
  ob.numofwheels = inrange(t.numofwheels, maxobjectwheels + 1) ? t.numofwheels : 0;
  for (int w = 0; w < ob.numofwheels; w++) {
    ob.wheels[w].flat = t.wheels[w].flat;
    ob.wheels[w].wheelradius = t.wheels[w].wheelradius;
  }
  // The seats of the type, taken by the humans the world state already put in them.
  ob.numofseats = t.numofseats < 0 ? 0 : t.numofseats > maxobjectseats ? maxobjectseats : t.numofseats;
  // Each seat takes its type's position and starts empty (-1). The loop below then gives it back
  // to any active human whose object and seat match; a seat index past the clamped count is left
  // out.
  for (int s = 0; s < ob.numofseats; s++) ob.seats[s] = {t.seats[s].x, t.seats[s].y, t.seats[s].z, -1};
  for (int h = 0; h < maxhumans; h++) {
    const human &hu = humans[h];
    if (hu.active && hu.object == e.value1 && inrange(hu.seat, ob.numofseats)) ob.seats[hu.seat].human = h;
  }
}

// Where an item brought into the world by an event stands until a world state places it:
// where the world state last put it when that is as new as the event, else in its
// holder's hand or on its belt, else at its container. False when none of these is known
// (an item on the ground that no world state has placed yet).
static bool placeactivateditem(item &it, const event &e) {
  // placedtick - 1 is read as the tick of the last placing, and 0 as no placing yet. For example,
  // placedtick 51 (placed at tick 50) keeps its position for an event of tick 50 but not for one
  // of tick 51.
  if (it.placedtick > 0 && it.placedtick - 1 >= e.tick) return true;
  if (inrange(e.value2, maxhumans)) {
    const human &hu = humans[e.value2];
    // Slot 0 is held at the right hand bone, slot 1 at the left, and any other slot at the chest.
    int bone = e.value4 == 0 ? righthandbone : e.value4 == 1 ? lefthandbone : chestbone;
    memcpy(it.position, hu.bones[bone].position, sizeof it.position);
    return true;
  }
  int c = e.value3;
  // Walks up the containers to the first one that is itself uncontained or inactive and takes its
  // position. The depth cap ends a cycle, and a chain that leaves the table gives false.
  for (int depth = 0; inrange(c, maxitems) && depth < maxitems; depth++) {
    if (items[c].container == -1 || !items[c].active) {
      memcpy(it.position, items[c].position, sizeof it.position);
      return true;
    }
    c = items[c].container;
  }
  return false;
}

// The hand and belt lists follow an item event at once, so what the hands show agrees with
// the items from the tick the event is applied: the item leaves the list of its holder's
// slot and joins the new one (slots 0..6, at most two to a list, as the world update's
// rebuild of the lists has them).
static void leaveslotlist(const item &it, int i) {
  // Removes every copy of i from the list, keeping the others in order, and reads no more than
  // maxslotitems entries.
  if (!it.active || !inrange(it.holder, maxhumans) || !inrange(it.slot, numofhandslots)) return;
  slotlist &list = humans[it.holder].slotlists[it.slot];
  int kept = 0;
  for (int k = 0; k < list.count && k < maxslotitems; k++)
    if (list.items[k] != i) list.items[kept++] = list.items[k];
  list.count = kept;
}
static void joinslotlist(const item &it, int i) {
  if (!it.active || !inrange(it.holder, maxhumans) || !inrange(it.slot, numofhandslots)) return;
  slotlist &list = humans[it.holder].slotlists[it.slot];
  // Appends only while the list holds fewer than two items; a third item is not listed.
  if (list.count >= 0 && list.count < 2) list.items[list.count++] = i;
}

static void applyupdateitem(const event &e) {
  labelf("updateitem: %d %d %d %d", e.value1, e.value2, e.value3, e.value4);
  if (isserver) return;
  // value1 packs the item index in bits 0..9, the active flag in bit 10 and the type in bits
  // 11..16. For example, 5 | 1<<10 | 3<<11 is item 5, active, of type 3.
  int i = e.value1 & 1023, type = (e.value1 >> 11) & 63;
  if (!inrange(type, numofitemtypes) || !indexornone(e.value2, maxhumans) || !indexornone(e.value3, maxitems) ||
      !indexornone(e.value4, numofslotlists) || e.value3 == i)
    return;
  item &it = items[i];
  // Leaving comes before the fields are overwritten, so the old holder and slot are used. Joining
  // at the end uses the new ones.
  leaveslotlist(it, i);
  // An item comes in where it is known to stand; one on the ground that no world state has
  // placed yet waits, inactive, for the world state that places it (worldstate.cpp), so a
  // client never shows an item where it is not.
  int active = (e.value1 >> 10) & 1;
  // An item going inactive clears unplaced. One already active keeps its flag. Only one coming in
  // from inactive asks placeactivateditem.
  if (!active)
    it.unplaced = 0;
  else if (!it.active)
    it.unplaced = !placeactivateditem(it, e);
  it.active = active && !it.unplaced;
  it.type = type;
  it.holder = e.value2;
  it.container = e.value3;
  it.slot = e.value4;
  joinslotlist(it, i);
}

static void applyupdateiteminfo(const event &e) {
  label("updateiteminfo");
  if (isserver) return;
  // The item index is taken from the low 10 bits, as in updateitem. The phone fields are stored as
  // they come.
  item &it = items[e.value1 & 1023];
  it.phonestate = e.value2;
  it.shownnumber = e.value3;
  it.phoneline = e.value4;
}

static void applyupdateplayer(const event &e) {
  labelf("updateplayer: %d %d %d %d", e.value1, e.value2, e.value3, e.value4);
  if (isserver) return;
  // value1 packs the player in bits 0..7, bot in bit 8, active in bit 9, and team + 1 from bit 10
  // up, where 0 means no team. For example, 3 | 1<<9 | 2<<10 is player 3, active, not a bot, team
  // 1.
  int team = (e.value1 >> 10) - 1;
  // The team and human are checked even when the player is leaving, so a bad field drops the
  // leaving as well.
  if (!indexornone(team, maxcorporations) || !indexornone(e.value2, maxhumans)) return;
  const int p = e.value1 & 255;
  player &pl = players[p];
  pl.active = (e.value1 >> 9) & 1;
  if (!pl.active) {
    // A player gone leaves its body in the world, nobody's: no body goes on naming it (a
    // name tag would show the departed, then whoever takes the record next).
    for (human &hu : humans)
      if (hu.player == p) hu.player = -1;
    return;
  }
  pl.bot = (e.value1 >> 8) & 1;
  pl.team = team;
  pl.human = e.value2;
  pl.money = e.value3;
  // value4 packs the eyes in bits 0..1, skin 2..4, hair 5..6, suit 7 and sunglasses 8.
  pl.eyecolour = e.value4 & 3;
  pl.skin = (e.value4 >> 2) & 7;
  pl.hair = (e.value4 >> 5) & 3;
  pl.fancysuit = (e.value4 >> 7) & 1;
  pl.sunglasses = (e.value4 >> 8) & 1;
  // Every update resets the two eye offsets to fixed values and the scales to 1; updatehuman
  // copies these into the body's face.
  static const float eyes[2][3] = {{0.046875f, 0.046875f, -0.15f}, {-0.046875f, 0.046875f, -0.15f}};
  memcpy(pl.faceoffsets, eyes, sizeof pl.faceoffsets);
  for (auto &size : pl.facescales) size[0] = size[1] = size[2] = 1;
  memset(pl.name, 0, sizeof pl.name);
  // The name is zeroed first and at most playernamelength - 1 bytes are copied, so the last byte
  // stays 0 and ends the string.
  memcpy(pl.name, e.text, playernamelength - 1);
  if (pl.human != -1) {
    human &hu = humans[pl.human];
    hu.corporation = pl.team;
    hu.suit = pl.fancysuit;
    hu.glasses = pl.sunglasses;
  }
}

static void applyupdatehuman(const event &e) {
  label("updatehuman");
  // value1 is the human, value2 the active flag, and value3 the player or -1.
  if (isserver || !inrange(e.value1, maxhumans) || !indexornone(e.value3, maxplayers)) return;
  human &hu = humans[e.value1];
  // A human that goes leaves its seat record.
  if (hu.active && !e.value2 && inrange(hu.object, maxobjects) && inrange(hu.seat, maxobjectseats) &&
      objects[hu.object].seats[hu.seat].human == e.value1)
    objects[hu.object].seats[hu.seat].human = -1;
  hu.active = e.value2;
  if (hu.active) {
    hu.player = e.value3;
    // A body with no player is left nobody's, with no face or appearance copied.
    if (e.value3 == -1) return;
    player &pl = players[e.value3];
    pl.human = e.value1;
    memcpy(hu.face[0], pl.faceoffsets[0], sizeof hu.face[0]);
    memcpy(hu.face[1], pl.faceoffsets[1], sizeof hu.face[1]);
    memcpy(hu.face[2], pl.facescales[0], sizeof hu.face[2]);
    memcpy(hu.face[3], pl.facescales[1], sizeof hu.face[3]);
    hu.corporation = pl.team;
    hu.appearance[0] = pl.skin;
    hu.appearance[1] = pl.hair;
    hu.appearance[2] = pl.eyecolour;
  } else if (e.value3 != -1) {
    players[e.value3].human = -1;
  }
}

static void applyfinance(const event &e) {
  label("updateplayerfinance");
  if (isserver || !inrange(e.value1, maxplayers)) return;
  players[e.value1].money = e.value2;
  players[e.value1].shares = e.value3;
}

static void applymission(const event &e) {
  label("updatemission");
  if (isserver) return;
  // The corporation and slot are decoded from value1; bit 0 is the active flag.
  int c = missioneventcorporation(e.value1), s = missioneventslot(e.value1);
  if (!inrange(c, maxcorporations) || !inrange(s, missionspercorporation)) return;
  mission &m = corporations[c].missions[s];
  m.active = e.value1 & 1;
  // An inactive mission keeps its other fields as they were.
  if (!m.active) return;
  m.kind = (e.value1 >> 8) & 15;
  m.disktype = (e.value1 >> 16) & 255;
  m.firstcorporation = e.value2 & 15;
  m.secondcorporation = (e.value2 >> 4) & 15;
  // value2 >> 8 is a signed shift, so a negative value survives. The deadline comes in units of
  // 60, so 10 gives 600, and the site is sent plus one, so 0 gives -1.
  m.value = e.value2 >> 8;
  m.deadline = (e.value3 & 65535) * 60;
  m.site = ((e.value3 >> 16) & 65535) - 1;
  m.cash = e.value4;
}

static void applystocks(const event &e) {
  label("updatestocks");
  if (isserver) return;
  // The prices are 16-bit halves: value1 low then high, value2 low then high, and value3 low. The
  // unsigned shift keeps a high half above 32767 positive.
  const int prices[numofstocks] = {e.value1 & 65535, int(uint32_t(e.value1) >> 16), e.value2 & 65535,
                                   int(uint32_t(e.value2) >> 16), e.value3 & 65535};
  for (int s = 0; s < numofstocks; s++) stocks[s].shownprice = prices[s];
}

static void applyblockquad(const event &e, bool fresh) {
  label("updateblockquad");
  // value1 holds the world in its low half and x in its high half, value2 holds y then z, and
  // value4 holds the quad or -1. The unsigned shifts keep halves above 32767 positive.
  int w = e.value1 & 65535, x = int(uint32_t(e.value1) >> 16), y = e.value2 & 65535, z = int(uint32_t(e.value2) >> 16);
  int q = e.value4;
  if (!inrange(w, maxworlds)) return;
  int v = getobjectcell(w, x, y, z);
  // Only cells below the limit, compared as signed numbers, are placed pieces; any other cell
  // drops the event.
  if (v >= placedpiecelimit) return;
  if (q != -1) {
    breakbuildingwindow(w, x, y, z, v, q, e.position, e.vector);
    if (fresh) sound(eventsounds.glassbreak, e.position, 1, glasspitch());
    // Two bits are set at (q & 30) + 16. For example, q = 5 gives 4, so bits 20 and 21 are set.
    v = int(uint32_t(v) | ((3u << (q & 30)) << 16));
  }
  // The shards and sound come on every peer, but only a client writes the cell back.
  if (!isserver) setobjectcell(w, x, y, z, v);
}

static void applymessage(const event &e, bool fresh) {
  label("message");
  int source = e.value2;
  // Stale chat lines are dropped, while newspaper and billboard text is applied at any age.
  if (!fresh && source != newspapermessage && source != billboardmessage) return;
  char text[eventtextsize];
  // The text is copied with its last byte zeroed, so a ring entry with no ending zero still ends.
  memcpy(text, e.text, sizeof text);
  text[eventtextsize - 1] = 0;
  switch (source) {
    case announcementmessage:
    case humanmessage:
    case phonemessage:
    case adminmessage:
      // The chat line's volume names a whisper, a say or a yell.
      addchatline(source, text, e.value3, e.value4 < 0 ? 0 : e.value4 > 2 ? 2 : e.value4);
      break;
    case newspapermessage:
      // The column in value4 must be 0 or 1, and the hook must be set.
      if (inrange(e.value3, newspaperlines) && inrange(e.value4, 2) && effecthooks.setnewspaperline)
        effecthooks.setnewspaperline(text, e.value3, e.value4);
      break;
    case billboardmessage:
      // The billboard is zeroed first and takes at most billboardtextsize - 1 bytes, so its text
      // always ends in 0.
      memset(billboard.text, 0, sizeof billboard.text);
      memcpy(billboard.text, text, billboardtextsize - 1);
      if (effecthooks.billboardchanged) effecthooks.billboardchanged();
      break;
  }
}

void applyevent(const event &e) {
  // The unsigned difference survives the tick counter wrapping. An event stamped after tickcount
  // gives a huge difference and is never fresh. With tickcount 1050, tick 1000 (50) is fresh and
  // tick 900 (150) is not.
  bool fresh = uint32_t(tickcount) - uint32_t(e.tick) < freshticks;
  switch (e.kind) {
    case soundevent:
      labelf("sound: %d", e.value1, 0, 0, 0);
      if (fresh) sound(e.value1, e.position, e.gain, e.pitch);
      break;
    case bulletevent: applybullet(e, fresh); break;
    case updateobjectevent: applyupdateobject(e, fresh); break;
    case createobjectevent: applycreateobject(e); break;
    case updateitemevent: applyupdateitem(e); break;
    case updateiteminfoevent: applyupdateiteminfo(e); break;
    case updateplayerevent: applyupdateplayer(e); break;
    case updatehumanevent: applyupdatehuman(e); break;
    case updateplayerfinanceevent: applyfinance(e); break;
    // Scenario and block-interior events are only traced.
    case updatescenarioevent: label("updatescenario"); break;
    case updatemissionevent: applymission(e); break;
    case updatestocksevent: applystocks(e); break;
    case bullethitevent: applybullethit(e, fresh); break;
    case updateblockinteriorevent: label("updateblockinterior"); break;
    case updateblockquadevent: applyblockquad(e, fresh); break;
    case messageevent: applymessage(e, fresh); break;
    case updatedoorevent:
      label("updatedoor");
      // value1 is the corporation and value2 the door state. The cells are set on every peer, and
      // a state of 0 also clears the closing door.
      if (inrange(e.value1, maxcorporations)) {
        setdoorcells(e.value1, e.value2);
        if (!e.value2) clearclosingdoor(e.value1);
      }
      break;
    default: break;  // kind 14 and the skip marker: nothing
  }
}

void applyevents() {
  // When the raw indices are equal, the call returns before any trace line or masking.
  if (appliedevent == nextevent) return;
  labelf("eventsimstart: %d %d", appliedevent, nextevent, 0, 0);
  // The masks wrap both indices into the ring, which holds only when numofevents is a power of
  // two. With a ring of 8, appliedevent 6 and nextevent 1 apply entries 6, 7 and 0.
  appliedevent &= numofevents - 1;
  nextevent &= numofevents - 1;
  while (appliedevent != nextevent) {
    applyevent(eventring[appliedevent]);
    appliedevent = (appliedevent + 1) & (numofevents - 1);
  }
  labelf("eventsimend: %d %d", appliedevent, nextevent, 0, 0);
}

}  // namespace qv
