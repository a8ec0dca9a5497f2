// The player menus as button lists: fixed menus from a table, the team, car, shop and
// sell-car menus from the current tables. Rebuilt every tick, so a price, the money or
// the menu id changing shows at once.
#include "hud/playermenu.h"

#include <cstdio>
#include <cstring>

#include "device/buttons.h"
#include "frame/state.h"
#include "hud/hud.h"
#include "hud/moneyboard.h"
#include "gameplay/corporations.h"
#include "gameplay/players.h"
#include "vehicles/vehicles.h"
#include "world/cityrecords.h"
#include "world/itemtypes.h"

namespace qv {

// Builds the button list of a player's current menu: playermenu dispatches on the player's menu
// id, and each menu adds buttons through the button device, most of them storing a choice in
// pendingchoice(player) when pressed. The fixed menus come from fixedmenu tables through
// addfixedmenu. The car, site and sell-car menus read carlist, sites and the player's money, so
// their prices and disabled states follow those tables. Entry n stands at y 128 + 32n, and entries
// 0..9 take the keys 1..9 and 0 through entrykey. Done closes the server menu by a callback
// instead of storing a choice. carcolournames is indexed by colour number.
const char *const carcolournames[numcarcolours] = {"Black", "Red", "Blue", "Silver", "White", "Gold"};

namespace {

// Scancodes of the menus' shortcut keys.
enum : int {
  scancode_r = 21,
  scancode_1 = 30,  // digits 1..9 are 30..38, 0 is 39
  scancode_grave = 53,
};

// The common layout: an entry is 252 x 32 at x 4, text size 16, white, stacking down 32
// apart from y 128.
constexpr float entryx = 4, entrywidth = 252, entryheight = 32, entrysize = 16, firstentryy = 128;
constexpr float rowheight = 32;

int validplayer(int p) { return p >= 0 && p < maxplayers; }

// An entry that stores its choice; price < 0 shows no price label.
void addentry(const char *label, float x, float y, int choice, int key, int price, int disabled, int player) {
  // When addbutton fails, the price label and options are skipped along with the button.
  if (addbutton(label, x, y, entrywidth, entryheight, entrysize, 0, 1, 1, 1, 1) < 0) return;
  if (price >= 0) {
    char text[24];
    // The price, such as "$250", is written at size 14 near the entry's top-left corner.
    snprintf(text, sizeof text, "$%d", price);
    addbuttonlabel(text, x + 2, y + 2, 14, 0, 1, 1, 1, 1);
  }
  buttonoption(option_setvalue, &pendingchoice(player), choice);
  if (key) buttonoption(option_key, key);
  if (disabled) buttonoption(option_disabled);
}

// Done's callback: clearing menuopen closes the menu instead of sending a choice.
void closeservermenu() { menuopen = 0; }

void addback(float y, int player) {
  if (addbutton("Back", entryx, y, entrywidth, entryheight, entrysize, 0, 1, 1, 1, 1) < 0) return;
  // Back stores backchoice and also answers the grave key.
  buttonoption(option_setvalue, &pendingchoice(player), backchoice);
  buttonoption(option_key, scancode_grave);
}

void adddone(float y) {
  if (addbutton("Done", entryx, y, entrywidth, entryheight, entrysize, 0, 1, 1, 1, 1) < 0) return;
  buttonoption(option_callback, closeservermenu);
}

// An unknown item type shows a price of 0.
int itemprice(int type) { return type >= 0 && type < numofitemtypes ? itemtypes[type].price : 0; }

// The menus whose entries never change: labels, choices, the item types whose prices
// they show (-1 none), and the closing button with its row.
enum closing : int { closenone, closeback, closedone };
struct fixedentry {
  const char *label;
  int choice;
  int pricetype;
};
// Up to eight entries, plus the kind of closing button and its y, which each table sets below its
// last entry.
struct fixedmenu {
  int count;
  fixedentry entries[8];
  int closekind;
  float closey;
};

// The enter-city menu has no closing button.
const fixedmenu entercitymenu = {1, {{"Enter City", 1, -1}}, closenone, 0};
const fixedmenu buymenu = {5,
                           {{"Weapons", 1, -1}, {"Ammo", 2, -1}, {"Equipment", 3, -1}, {"Banking", 4, -1},
                            {"Stocks", 5, -1}},
                           closedone,
                           320};
// The weapon, ammo and equipment prices are read from itemtypes on each rebuild, so a price change
// shows on the next tick.
const fixedmenu weaponsmenu = {
    4, {{"9mm", 1, item9mm}, {"MP5", 2, itemmp5}, {"AK-47", 3, itemak47}, {"M-16", 4, itemm16}}, closeback, 288};
const fixedmenu ammomenu = {4,
                            {{"9mm Magazine", 1, item9mmmagazine},
                             {"MP5 Magazine", 2, itemmp5magazine},
                             {"AK-47 Magazine", 3, itemak47magazine},
                             {"M-16 Magazine", 4, itemm16magazine}},
                            closeback,
                            288};
const fixedmenu equipmentmenu = {2, {{"Bandage", 1, itembandage}, {"Briefcase", 2, itembriefcase}}, closeback, 256};
const fixedmenu stocksmenu = {8,
                              {{"Buy Share", 1, -1},
                               {"Sell Share", 2, -1},
                               {"Buy 10 Shares", 3, -1},
                               {"Sell 10 Shares", 4, -1},
                               {"Buy 100 Shares", 5, -1},
                               {"Sell 100 Shares", 6, -1},
                               {"Buy 5000 Shares", 7, -1},
                               {"Sell 5000 Shares", 8, -1}},
                              closeback,
                              448};
const fixedmenu buysellmenu = {2, {{"Buy", 1, -1}, {"Sell", 2, -1}}, closedone, 224};
// The two bank menus share their entries and differ only in their closing button. Deposit is row
// 0, so key 1 picks it with choice 7, and the withdrawals are choices 1..6.
constexpr fixedmenu bankmenu(int closekind) {
  return {7,
          {{"Deposit", 7, -1},
           {"Withdrawl $5", 1, -1},
           {"Withdrawl $10", 2, -1},
           {"Withdrawl $20", 3, -1},
           {"Withdrawl $50", 4, -1},
           {"Withdrawl $100", 5, -1},
           {"Withdrawl $1000", 6, -1}},
          closekind,
          416};
}
const fixedmenu corporationbankmenu = bankmenu(closeback);
const fixedmenu ownbankmenu = bankmenu(closedone);

void addfixedmenu(const fixedmenu &menu, int player) {
  if (!validplayer(player)) return;
  for (int n = 0; n < menu.count; n++) {
    const fixedentry &e = menu.entries[n];
    // A pricetype of -1 passes price -1, so the entry shows no price label.
    int price = e.pricetype >= 0 ? itemprice(e.pricetype) : -1;
    addentry(e.label, entryx, firstentryy + rowheight * float(n), e.choice, entrykey(n), price, 0, player);
  }
  if (menu.closekind == closeback) addback(menu.closey, player);
  if (menu.closekind == closedone) adddone(menu.closey);
}

// The site the player's shop menu means, or -1.
int menusiteof(int player) {
  int s = players[player].menusite;
  // The site must be below both the table size and the count of sites in use.
  return s >= 0 && s < maxsites && s < numofsites ? s : -1;
}

const char *storelabel(int kind, int offer, int type) {
  static const char *const store[4] = {"Bandage", "Fancy Suit", "Sunglasses", "Billboard"};
  // Convenience store labels go by the offer's position, gun shop labels by the offer's item type,
  // and the burger shop names only offer 0. Anything else gets an empty label.
  if (kind == siteconveniencestore) return offer >= 0 && offer < 4 ? store[offer] : "";
  if (kind == sitegunshop) return type >= 0 && type < numofitemtypes ? itemtypes[type].name : "";
  if (kind == siteburgershop) return offer == 0 ? "Burger" : "";
  return "";
}

}  // namespace


void carlabel(int objecttype, int colour, char *out, int size) {
  if (!out || size <= 0) return;
  const char *colourname = colour >= 0 && colour < numcarcolours ? carcolournames[colour] : "";
  // One byte longer than the type's name field, with strnlen capped at that field, so the copy is
  // terminated even when the stored name fills the field.
  char name[sizeof objecttypes[0].name + 1] = "";
  if (objecttype >= 0 && objecttype < maxobjecttypes) {
    size_t n = strnlen(objecttypes[objecttype].name, sizeof objecttypes[0].name);
    memcpy(name, objecttypes[objecttype].name, n);
    name[n] = 0;
  }
  // An out-of-range colour or type leaves its part empty, so the label may start with a space or
  // end in one.
  snprintf(out, size_t(size), "%s %s", colourname, name);
}

int entrykey(int entry) {
  if (entry < 0 || entry > 9) return 0;
  // Entry 0 gives 30 (key 1), 8 gives 38 (key 9) and 9 gives 39 (key 0). Any other entry gives 0,
  // which addentry treats as no key.
  return entry == 9 ? scancode_1 + 9 : scancode_1 + entry;
}

void menuentercity(int player) { addfixedmenu(entercitymenu, player); }
void menubuy(int player) { addfixedmenu(buymenu, player); }
void menuweapons(int player) { addfixedmenu(weaponsmenu, player); }
void menuammo(int player) { addfixedmenu(ammomenu, player); }
void menuequipment(int player) { addfixedmenu(equipmentmenu, player); }
void menustocks(int player) { addfixedmenu(stocksmenu, player); }
void menubuysell(int player) { addfixedmenu(buysellmenu, player); }

void menubanking(int player) {
  if (!validplayer(player)) return;
  addfixedmenu(players[player].menuid == menuownbankid ? ownbankmenu : corporationbankmenu, player);
}

void menuchooseteam(int player) {
  if (!validplayer(player)) return;
  // A civilian gets three hidden buttons laid over the money board's column headers, with choices
  // 1..3 and keys 1..3. Anyone else gets Observer with choice 4 and key 4.
  if (players[player].team == civilianteam) {
    // Over the board's column headers, which show through: the buttons take clicks and
    // keys but are not drawn; the board draws their panels behind the names and prices.
    for (int t = 0; t < 3; t++) {
      float box[4];
      moneyboardheader(t, box);
      // A failed add returns at once, so Ready is then not added either.
      if (addbutton("", box[0], box[1], box[2], box[3], entrysize, 0, 1, 1, 1, 1) < 0) return;
      buttonoption(option_setvalue, &pendingchoice(player), t + 1);
      buttonoption(option_key, entrykey(t));
      buttonoption(option_hidden);
    }
  } else {
    addentry("Observer", 760, 96, 4, entrykey(3), -1, 0, player);
  }
  if (addbutton("Ready", 1020, 32, 192, 32, entrysize, 2, 1, 1, 1, 1) < 0) return;
  buttonoption(option_setvalue, &pendingchoice(player), 5);
  buttonoption(option_key, scancode_r);
}

void menucars(int player) {
  if (!validplayer(player)) return;
  // Clamped to 0..maxcaroffers before carlist's entries are read.
  int count = carlist.count < 0 ? 0 : carlist.count > maxcaroffers ? maxcaroffers : carlist.count;
  for (int n = 0; n < count; n++) {
    const caroffer &offer = carlist.entries[n];
    char label[buttonlabelsize];
    carlabel(offer.objecttype, offer.colour, label, sizeof label);
    // An offer is disabled when its price is 0 or more than the player's money.
    int disabled = offer.price == 0 || offer.price > players[player].money;
    addentry(label, entryx, firstentryy + rowheight * float(n), n + 1, entrykey(n), offer.price, disabled, player);
  }
  // Back leaves one blank row; for example, three cars sit at 128, 160 and 192, and Back at 288.
  addback(firstentryy + rowheight * float(count + 2), player);
}

void menusite(int player) {
  if (!validplayer(player)) return;
  int s = menusiteof(player);
  if (s < 0) return;
  const struct player &pl = players[player];
  const site &st = sites[s];
  int count = st.offercount < 0 ? 0 : st.offercount > maxsiteoffers ? maxsiteoffers : st.offercount;
  float y = firstentryy;
  // Other site kinds list no offers and show Done alone.
  int listed = st.kind == sitedealership || st.kind == siteconveniencestore || st.kind == sitegunshop ||
               st.kind == siteburgershop;
  for (int n = 0; listed && n < count; n++) {
    const siteoffer &offer = st.offers[n];
    char label[buttonlabelsize];
    int disabled = pl.money < offer.price;
    if (st.kind == sitedealership) {
      carlabel(offer.type, offer.colour, label, sizeof label);
    } else {
      snprintf(label, sizeof label, "%s", storelabel(st.kind, n, offer.type));
    }
    if (st.kind == siteconveniencestore) {
      // A suit or sunglasses already worn disables that offer, and the billboard stays disabled
      // until its text is entered.
      if (n == 1 && pl.fancysuit) disabled = 1;
      if (n == 2 && pl.sunglasses) disabled = 1;
      if (n == 3 && !pl.billboardtext[0]) disabled = 1;
    }
    addentry(label, entryx, y, n + 1, entrykey(n), offer.price, disabled, player);
    y += rowheight;
    // The billboard's text field sits under entry 3, bound to the player's billboard text, and
    // pushes any later entries down one row.
    if (st.kind == siteconveniencestore && n == 3) {
      if (addbutton("", entryx, y, entrywidth, entryheight, 20, 0, 1, 1, 1, 1) >= 0)
        buttonoption(option_textfield, players[player].billboardtext, billboardfieldlength);
      y += rowheight;
    }
  }
  // One blank row comes before the closing button: Back at a dealership, Done anywhere else.
  y += rowheight;
  if (st.kind == sitedealership)
    addback(y, player);
  else
    adddone(y);
}

void menusellcar(int player) {
  if (!validplayer(player)) return;
  int s = menusiteof(player);
  // Selling is offered only while the player's menu site is a dealership. Otherwise the menu shows
  // Done alone.
  if (s >= 0 && sites[s].kind == sitedealership) {
    addentry("Sell Car", entryx, firstentryy, 1, entrykey(0), -1, 0, player);
    addback(192, player);
  } else {
    adddone(160);
  }
}

void playermenu(int player) {
  if (!validplayer(player)) return;
  switch (players[player].menuid) {
    case menuentercityid: menuentercity(player); break;
    case menuchooseteamid: menuchooseteam(player); break;
    case menubuyid: menubuy(player); break;
    case menuweaponsid: menuweapons(player); break;
    case menuammoid: menuammo(player); break;
    case menucarsid: menucars(player); break;
    case menuequipmentid: menuequipment(player); break;
    case menustocksid: menustocks(player); break;
    case menubuysellid: menubuysell(player); break;
    case menusiteid: menusite(player); break;
    case menusellcarid: menusellcar(player); break;
    case menucorporationbankid:
    case menuownbankid: menubanking(player); break;
    // An unknown menu id still gets a Done button, so the player can close the menu.
    default: adddone(firstentryy); break;
  }
}

}  // namespace qv
