#include "gameplay/requests.h"

#include <cstdio>
#include <cstring>

#include "frame/eventwriters.h"
#include "frame/inputstate.h"
#include "frame/mathlib.h"
#include "frame/state.h"
#include "gameplay/corporations.h"
#include "gameplay/missions.h"
#include "gameplay/players.h"
#include "gameplay/rounds.h"
#include "gameplay/sites.h"
#include "humans/humans.h"
#include "humans/items.h"
#include "world/city.h"
#include "world/itemtypes.h"

namespace qv {

requesthookrecord requesthooks;
int dialtonesound = -1;
static const float unrotated[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};

static int validplayer(int p) { return p >= 0 && p < maxplayers; }

static human *humanof(const player &pl) {
  if (pl.human < 0 || pl.human >= maxhumans || !humans[pl.human].active) return nullptr;
  return &humans[pl.human];
}

static int validitem(int i) { return i >= 0 && i < maxitems && items[i].active; }

// The first item of a hand list, -1 when it is empty.
static int handitem(const human &hu, int hand) {
  const slotlist &list = hu.slotlists[hand];
  return list.count > 0 && validitem(list.items[0]) ? list.items[0] : -1;
}

static int iscashitem(int i) { return validitem(i) && (items[i].type == itemcash || items[i].type == itemcash2); }

void queuerequest(int p, int kind, int value1, int value2, const char *text) {
  if (!validplayer(p)) return;
  requestring &ring = players[p].requests;
  int write = ring.write & (numofrequests - 1);
  // A full ring keeps what it has: the new request is refused.
  if (((write + 1) & (numofrequests - 1)) == (ring.read & (numofrequests - 1))) return;
  playerrequest &entry = ring.entries[write];
  entry.kind = kind;
  entry.value1 = value1;
  entry.value2 = value2;
  memset(entry.text, 0, sizeof entry.text);
  if (text) snprintf(entry.text, sizeof entry.text, "%s", text);
  ring.write = (write + 1) & (numofrequests - 1);
  ring.serial++;
}

void queuephonerequest(int p, int item, int key) { queuerequest(p, requestkey, item, key, ""); }

void queuemenurequest(int p, int menu, int choice) {
  if (!validplayer(p)) return;
  // The text field may fill all 16 bytes: a terminated copy.
  const char *given = players[p].billboardtext;
  char text[sizeof players[p].billboardtext + 1];
  size_t n = strnlen(given, sizeof players[p].billboardtext);
  memcpy(text, given, n);
  text[n] = 0;
  queuerequest(p, requestmenu, menu, choice, text);
}

void queuechatrequest(int p, const char *text, int volume) {
  if (!text) text = "";
  int length = int(strnlen(text, requesttextsize - 1));
  queuerequest(p, requestchat, length & (requesttextsize - 1), volume, text);
}

void queuebanrequest(int p, int account, int value) { queuerequest(p, requestban, account, value, ""); }

// Keyboard scancodes of the digits: keypad 1..9 then 0, top row 1..9 then 0; and R.
constexpr int keypad1 = 89, keypad0 = 98, toprow1 = 30, toprow0 = 39, keyr = 21;

void phonekeys(int p, int item) {
  if (keypressed(keypad0)) queuephonerequest(p, item, 0);
  for (int d = 1; d <= 9; d++)
    if (keypressed(keypad1 + d - 1)) queuephonerequest(p, item, d);
  if (keypressed(toprow0)) queuephonerequest(p, item, 0);
  for (int d = 1; d <= 9; d++)
    if (keypressed(toprow1 + d - 1)) queuephonerequest(p, item, d);
}

void phonewheel(int p, int item) {
  for (; mouse.wheelup > 0; mouse.wheelup--) queuephonerequest(p, item, 0);
  for (; mouse.wheeldown > 0; mouse.wheeldown--) queuephonerequest(p, item, 1);
  if (keypressed(keyr) && validitem(item)) queuephonerequest(p, item, items[item].selectedbill + 2);
}

// The host's chat filter and commands (the network side registers them); without them no
// line is taken, so every line is spoken as typed.
int chatcommand(int p, char *line) {
  return requesthooks.chatcommand ? requesthooks.chatcommand(p, line) : 0;
}

// A bill taken out of a held bundle goes to the other hand: a new Cash item there, or into
// the bundle held there.
static void cashkey(human &hu, int bundle, int hand, int code) {
  item &it = items[bundle];
  if (code == 0) it.selectedbill++;
  if (code == 1) it.selectedbill--;
  if (code >= 2 && code - 2 <= it.lastbill) {
    int cursor = it.selectedbill < 0 ? 0 : it.selectedbill > it.lastbill ? it.lastbill : it.selectedbill;
    int bill = int((it.billcodes >> (3 * cursor)) & 7);
    int other = handitem(hu, 1 - hand);
    int moved = 0;
    if (hu.slotlists[1 - hand].count == 0) {
      int single = createitem(itemcash2, it.position, it.velocity, it.rows);
      if (single >= 0) {
        items[single].billcodes = unsigned(bill);
        items[single].lastbill = 0;
        items[single].selectedbill = 0;
        moved = moveitem(single, -1, int(&hu - humans), 1 - hand);
        if (!moved) deleteitem(single);
      }
    } else if (other >= 0 && items[other].type == itemcash2) {
      moved = insertcashbill(other, 0, bill);
    }
    if (moved) removecashbill(bundle, cursor);
  }
  if (!items[bundle].active) return;
  if (it.selectedbill > it.lastbill) it.selectedbill = it.lastbill;
  if (it.selectedbill < 0) it.selectedbill = 0;
}

static void keyrequest(player &pl, int held, int code) {
  human *hu = humanof(pl);
  if (!hu || !validitem(held)) return;
  int hand = handitem(*hu, 0) == held ? 0 : handitem(*hu, 1) == held ? 1 : -1;
  if (hand < 0) return;
  item &it = items[held];
  if (it.type == itemcash2) {
    cashkey(*hu, held, hand, code);
  } else if (it.type == itemcellphone && it.phonestate == 1 && it.cooldown == 0 && code >= 0 && code <= 9 &&
             it.dialled < completephonenumber) {
    // Numbers have four digits: once they are in, further digits wait for the phone's
    // step to take the number (a client may send a whole ring of digits in one tick).
    it.dialled = it.dialled * 10 + code;
    if (dialtonesound >= 0) eventsound(dialtonesound + code, it.position, 1, 1);
    it.shownnumber = it.dialled;
    eventiteminfo(held);
  }
}

// The filter may rewrite the line in the drained copy.
static void chatrequest(int p, playerrequest &r) {
  if (chatcommand(p, r.text)) return;
  player &pl = players[p];
  human *hu = humanof(pl);
  if (roundstate == 3 || !hu || hu->health <= 0) {
    eventmessage(0, r.text, p, r.value2);
    return;
  }
  eventmessage(1, r.text, pl.human, r.value2);
  int phone = handitem(*hu, 0);
  if (phone < 0 || items[phone].type != itemcellphone) return;
  int partner = items[phone].callpartner;
  if (validitem(partner) && items[partner].type == itemcellphone && items[partner].callpartner == phone)
    eventmessage(2, r.text, partner, r.value2);
}

static void banrequest(int p, const playerrequest &r) {
  if (!players[p].admin || !requesthooks.accountcount || !requesthooks.setban) return;
  int account = r.value1, count = requesthooks.accountcount();
  if (account < 0 || account >= count || r.value2 < 0) return;
  requesthooks.setban(account, r.value2);
  char line[128];
  const char *name = requesthooks.accountname ? requesthooks.accountname(account) : "";
  snprintf(line, sizeof line, "%s %d banned %d", name ? name : "", account, r.value2);
  eventmessage(4, line, -1, 0);
}

static void finance(int p) {
  if (gamemode == 3) eventplayerfinance(p);
}

// Menus 4 and 5: one gun or magazine into the belt.
static void buyweapon(int p, human &hu, int type) {
  player &pl = players[p];
  int price = itemtypes[type].price;
  if (pl.purchases >= maxpurchases || (price != 0 && pl.money < price)) return;
  int made = createitem(type, hu.position, nullptr, unrotated);
  if (made >= 0) offeritem(made, pl.human, 2, 6);
  pl.money = addmoney(pl.money, -double(price));
  finance(p);
  pl.purchases++;
}

// Menu 7: a Bandage into the belt or a Briefcase into the hands, inside the own base.
static void buyequipment(int p, human &hu, int type) {
  player &pl = players[p];
  int price = itemtypes[type].price;
  if (!inbase(hu.position, pl.team, 0) || pl.purchases >= maxpurchases || pl.money < 0 || pl.money < price) return;
  const humanbone &b = hu.bones[0];
  float at[3];
  for (int k = 0; k < 3; k++) at[k] = b.position[k] + b.rows[6 + k] * 0.75f + b.rows[3 + k] * 0.75f;
  int made = createitem(type, at, nullptr, b.rows);
  if (type == itembandage) {
    if (made >= 0) offeritem(made, pl.human, 2, 6);
    pl.money = addmoney(pl.money, -double(price));
    finance(p);
  } else {
    if (made >= 0) offeritem(made, pl.human, 0, 1);
    pl.money = addmoney(pl.money, -double(price));
  }
  pl.purchases++;
}

// Menus 12 and 13: one bill of code 1..6 out of the account (the player's money or the
// corporation's funds) into the right hand.
static void withdraw(int p, human &hu, int code, int *account) {
  player &pl = players[p];
  int value = cashdenominations[code];
  if (*account < value) return;
  if ((code == 1 || code == 2) && pl.smallnotes >= 40) return;
  int held = handitem(hu, 0);
  if (held >= 0 && items[held].type == itemcash2) {
    if (!insertcashbill(held, 0, code)) return;
  } else if (hu.slotlists[0].count == 0) {
    int bundle = createitem(itemcash2, hu.position, nullptr, unrotated);
    if (bundle < 0) return;
    items[bundle].billcodes = unsigned(code);
    items[bundle].lastbill = 0;
    items[bundle].selectedbill = 0;
    if (!moveitem(bundle, -1, pl.human, 0)) {
      deleteitem(bundle);
      return;
    }
  } else {
    return;
  }
  *account = addmoney(*account, -double(value));
  if (code == 1 || code == 2) pl.smallnotes++;
}

static void bankchoice(int p, human &hu, int menu, int choice) {
  player &pl = players[p];
  if (choice == 16) {
    pl.menuid = 3;
    return;
  }
  int corporate = menu == 12;
  if (corporate && (pl.team < 0 || pl.team >= numofstocks)) return;
  int *account = corporate ? &stocks[pl.team].funds : &pl.money;
  if (choice >= 1 && choice <= 6) {
    withdraw(p, hu, choice, account);
    eventplayerfinance(p);
    return;
  }
  if (choice != 7) return;
  int held = handitem(hu, 0);
  if (held < 0) return;
  if (iscashitem(held)) {
    int value = cashvalue(held);
    deleteitem(held);
    if (corporate) {
      corporationincome(pl.team, value);
    } else {
      pl.money = addmoney(pl.money, value);
      eventplayerfinance(p);
    }
    return;
  }
  if (!corporate) return;
  for (int s = 0; s < missionspercorporation; s++) {
    const mission &m = corporations[pl.team].missions[s];
    if (m.active && m.disk == held) resolvedeals(pl.team, s);
  }
}

static void stockchoice(int p, int choice) {
  static const int amounts[4] = {1, 10, 100, 5000};
  if (choice == 16) {
    players[p].menuid = 3;
    return;
  }
  if (choice < 1 || choice > 8) return;
  int n = amounts[(choice - 1) / 2];
  if (choice & 1)
    buystock(p, n);
  else
    sellstock(p, n);
  eventplayerfinance(p);
}

// Menu 1: the player arrives in the city's arrival area.
static void entercity(int p) {
  player &pl = players[p];
  pl.team = 0;
  float at[3];
  at[0] = spawnarea.position[0] + 1 + float(rand() & 255) * (spawnarea.size[0] - 2) * 0.5f / 256;
  at[1] = spawnarea.position[1];
  at[2] = spawnarea.position[2] + 1 + spawnarea.size[2] * 0.25f + float(rand() & 255) * (spawnarea.size[2] - 2) * 0.5f / 256;
  static const float up[3] = {0, 1, 0};
  float rows[9];
  identitymatrix(rows);
  rotatematrixaroundaxis(rows, up, -3.14159265f / 2);
  int h = createhuman(at, rows, p);
  if (h < 0) return;
  pl.human = h;
  humans[h].account = pl.account;
  humans[h].yaw = -3.14159265f / 2;
  eventplayer(p);
  eventplayerfinance(p);
  pl.menuid = 0;
}

static void teamchoice(int p, int choice) {
  player &pl = players[p];
  if (roundstate != 1) return;
  // A team is chosen from the civilians only: a member would carry its shares across.
  if (choice >= 1 && choice <= 3 && pl.team == civilianteam) pl.team = choice - 1;
  if (choice == 4) {
    sellallstock(p);
    pl.team = civilianteam;
    pl.manager = 0;
    eventplayerfinance(p);
  }
  if (choice == 5) pl.ready = 1;
  eventplayer(p);
}

static void menurequest(int p, const playerrequest &r) {
  player &pl = players[p];
  int menu = r.value1, choice = r.value2;
  if (menu != pl.menuid) return;
  human *hu = humanof(pl);
  if (!hu) {
    if (menu == 2) teamchoice(p, choice);
    if (menu == 1 && choice == 1) entercity(p);
    return;
  }
  if (menu == 9) {
    if (choice == 1) pl.menuid = 10;
    if (choice == 2) pl.menuid = 11;
    return;
  }
  if (menu == 10 || menu == 11) {
    shopchoice(p, menu, choice, r.text);
    return;
  }
  if (pl.team < 0) return;
  static const int guns[4] = {item9mm, itemmp5, itemak47, itemm16};
  static const int magazines[4] = {item9mmmagazine, itemmp5magazine, itemak47magazine, itemm16magazine};
  switch (menu) {
    case 3: {
      static const int next[6] = {0, 4, 5, 7, 12, 8};
      if (choice >= 1 && choice <= 5) pl.menuid = next[choice];
      break;
    }
    case 4:
    case 5:
      if (choice >= 1 && choice <= 4) buyweapon(p, *hu, menu == 4 ? guns[choice - 1] : magazines[choice - 1]);
      if (choice == 16) pl.menuid = 3;
      break;
    case 7:
      if (choice == 1) buyequipment(p, *hu, itembandage);
      if (choice == 2) buyequipment(p, *hu, itembriefcase);
      if (choice == 16) pl.menuid = 3;
      break;
    case 8: stockchoice(p, choice); break;
    case 12:
    case 13: bankchoice(p, *hu, menu, choice); break;
    default: break;
  }
}

// A player's requests are taken at the pace a person types: each chat line adds
// chatlinecost ticks to its chat cooldown and each other request requestcost ticks to its
// request cooldown (both go down by one a tick); a request whose cooldown has passed its
// burst waits in the ring, with those after it, for a later tick. So one player flooding
// the host makes no more events than a fast typist would.
static int mustwait(player &pl, const playerrequest &r) {
  int &cooldown = r.kind == requestchat ? pl.chatcooldown : pl.requestcooldown;
  int cost = r.kind == requestchat ? chatlinecost : requestcost;
  int burst = r.kind == requestchat ? chatburst : requestburst;
  if (cooldown > burst) return 1;
  cooldown += cost;
  return 0;
}

void processplayerrequests(int p) {
  if (!validplayer(p)) return;
  player &pl = players[p];
  requestring &ring = pl.requests;
  int guard = 0;
  while ((ring.read & (numofrequests - 1)) != (ring.write & (numofrequests - 1)) && guard++ < numofrequests) {
    playerrequest r = ring.entries[ring.read & (numofrequests - 1)];
    r.text[requesttextsize - 1] = 0;
    if (mustwait(pl, r)) break;
    ring.read = (ring.read + 1) & (numofrequests - 1);
    switch (r.kind) {
      case requestmenu: menurequest(p, r); break;
      case requestchat: chatrequest(p, r); break;
      case requestkey: keyrequest(pl, r.value1, r.value2); break;
      case requestban: banrequest(p, r); break;
      default: break;
    }
  }
}

}  // namespace qv
