// The asset load. Every model, texture, material and sound number is given here, in the
// fixed order of assignresourceids; loadresources then fills them.
#include "program/assets.h"

#include <epoxy/gl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include "device/gentextures.h"
#include "device/pools.h"
#include "device/sound.h"
#include "device/textures.h"
#include "frame/frame.h"
#include "gameplay/requests.h"
#include "humans/humans.h"
#include "physics/sprites.h"
#include "humans/items.h"
#include "world/city.h"
#include "net/applyevents.h"
#include "render/models.h"
#include "render/targets.h"
#include "vehicles/vehicles.h"
#include "world/blocks.h"
#include "world/buildingfile.h"
#include "world/itemtypes.h"
#include "world/placement.h"
#include "world/props.h"

namespace qv {

// Each name holds the first slot of a run that numbermodels hands out, and nummodelslots ends as
// the total taken.
int nummodelslots, vehiclemodels, itemmodels, wheelmodels, humanmodels, bulletmodels,
    propmodels, sunglassesmodel, facemodel, offsetboxmodel, headmodel, spritemodels, rotormodel;

// These are the first slots of the texture runs from numbertextures. signtexture and lamptextures
// point inside the fittingtextures run rather than owning slots of their own.
int numtextureslots, materialtextures, rendertextures, disctexture, spritetexture, darktexture,
    persontextures, painttextures, humantextures, wheeltexture, cashtextures, sparetexture,
    fittingtextures, signtexture, lamptextures, disktextures, phonetexture, itemtexture,
    bullettexture, citymaptexture, mictexture, linktexture, makertexture, testtexture,
    randomvectexture, landscapenormaltexture, landscapecolourtexture, landscapedetailtexture,
    newspapertexture, placeholdertexture, burgertexture;

// These are the first slots of the sound runs. numsoundslots also counts the reserved slots that
// no name points at.
int numsoundslots, gunsounds, enginesound, tiresquealsound, ricochetsounds, crashsounds,
    bodyhitsounds, metalhitsounds, glassbreaksound, phoneringsound, dialtonesounds, reloadsound,
    shellhitsound, gearshiftsound, helicoptersound, sawtoothsound, whistlesound;

// numbersounds fills this queue and loadresources reads it. An entry past maxsoundfiles is dropped
// without notice.
soundfile soundfiles[maxsoundfiles];
int numsoundfiles;

// This hands out slots in order: it returns the current count as the run's first slot and moves
// the count past the run. For example, once vehiclemodels has taken 0 to 31, itemmodels gets 32.
// There is no upper bound here.
static int takemodels(int count) {
  int first = nummodelslots;
  nummodelslots += count;
  return first;
}
static int taketextures(int count) {
  int first = numtextureslots;
  numtextureslots += count;
  return first;
}
static int takesounds(int count) {
  int first = numsoundslots;
  numsoundslots += count;
  return first;
}
// This returns -1 once the table is full. Otherwise it zeroes the record, copies the name
// (truncated to the field), and binds the material to the texture slot with its own index. That
// slot lies in the materialtextures run, which starts at 0.
static int takematerial(const char *name) {
  if (nummaterials >= maxmaterials) return -1;
  int m = nummaterials++;
  memset(&materials[m], 0, sizeof materials[m]);
  snprintf(materials[m].name, sizeof materials[m].name, "%s", name);
  materials[m].texture = m;
  return m;
}

// The file pointer is stored as given, so it must outlive the load. Every caller here passes a
// string literal.
static void addsoundfile(int number, const char *file, float referencedistance) {
  if (numsoundfiles >= maxsoundfiles) return;
  soundfiles[numsoundfiles++] = {number, file, referencedistance};
}

// Each base is the sum of the runs before it, so reordering or resizing one run moves every later
// number. Traced: 0, 32, 64, 96, 352 (bullet), 416 (prop), then 448 to 452, sprite 452, rotor 484,
// for 485 slots in all.
static void numbermodels() {
  nummodelslots = 0;
  vehiclemodels = takemodels(32);
  itemmodels = takemodels(32);
  wheelmodels = takemodels(32);
  humanmodels = takemodels(256);
  bulletmodels = takemodels(64);
  propmodels = takemodels(32);
  sunglassesmodel = takemodels(1);
  facemodel = takemodels(1);
  offsetboxmodel = takemodels(1);
  headmodel = takemodels(1);
  spritemodels = takemodels(32);
  rotormodel = takemodels(1);
}

// The same scheme applies here. Materials take 0 to 255, the render textures 256 to 260, the human
// run 276 to 787, and fittingtextures starts at 797.
static void numbertextures() {
  numtextureslots = 0;
  materialtextures = taketextures(256);
  rendertextures = taketextures(5);
  disctexture = taketextures(1);
  spritetexture = taketextures(1);
  darktexture = taketextures(1);
  persontextures = taketextures(4);
  painttextures = taketextures(8);
  humantextures = taketextures(512);
  wheeltexture = taketextures(1);
  cashtextures = taketextures(7);
  sparetexture = taketextures(1);
  fittingtextures = taketextures(32);
  // These reuse slots 4 and 5 of the fitting run, for example 801 and 802.
  signtexture = fittingtextures + 4;
  lamptextures = fittingtextures + 5;
  disktextures = taketextures(6);
  phonetexture = taketextures(1);
  itemtexture = taketextures(1);
  bullettexture = taketextures(1);
  citymaptexture = taketextures(1);
  mictexture = taketextures(1);
  linktexture = taketextures(1);
  makertexture = taketextures(1);
  testtexture = taketextures(1);
  randomvectexture = taketextures(1);
  landscapenormaltexture = taketextures(1);
  landscapecolourtexture = taketextures(1);
  landscapedetailtexture = taketextures(1);
  newspapertexture = taketextures(1);
  placeholdertexture = taketextures(1);
  burgertexture = taketextures(1);
}

// This restarts the material table, so entries 0 to numfixedmaterials-1 take exactly these
// positions. An unnamed entry still takes its index.
static void namefixedmaterials() {
  nummaterials = 0;
  static const char *const names[numfixedmaterials] = {
      "concrete", "", "", "", "", "", "", "", "", "", "",  // 0-10
      "", "", "", "", "", "", "", "", "", "",              // 11-20
      "", "", "brick", "", "cinder", "", "", "",           // 21-28
      "", "grass", "", "", "", "", "carpet", "", "", "",   // 29-38
      "ceiling0", "", "", "marble", "sign"};               // 39-43
  for (int m = 0; m < numfixedmaterials; m++) takematerial(names[m]);
  // These numbers must match positions in the names table: grass is 30, carpet 35, ceiling0 39,
  // marble 42 and sign 43. Entries 29 and 36 have no name there.
  concretematerial = 0;
  facadematerial = 29;
  grassmaterial = 30;
  carpetmaterial = 35;
  windowmaterial = 36;
  ceilingmaterial = 39;
  marblematerial = 42;
  signmaterial = 43;
  // Group g gets wall 21+2g and a single window 22+2g. For example, group 1 has wall 23 ("brick")
  // and window 24.
  for (int g = 0; g < numwallgroups; g++) {
    wallgroups[g].wall = 21 + 2 * g;
    wallgroups[g].windowcount = 1;
    wallgroups[g].windows[0] = 22 + 2 * g;
  }
}

// The PNG files of "data/texture", in listing order, become materials from 44 up.
static void listpngmaterials() {
  // A -1 marks an empty entry. loadresources stops at the first one, so the list must stay packed
  // from the front.
  for (int i = 0; i < maxpngmaterials; i++) pngmaterials[i] = -1;
  numpngmaterials = 0;
  billboardmaterial = -1;
  // Listed by its path in the folder the way to "data/texture" reaches, without changing
  // the working folder (another thread may be writing a file named relative to it).
  const char *pattern = "*.png";
  if (canenterfolder("data")) pattern = canenterfolder("data/texture") ? "data/texture/*.png" : "data/*.png";
  // namelist 0 is read right after. The stripped names become the material names used to build
  // each file's path at load time.
  listdirectory(pattern, 0, 0);
  stripextensions(0);
  const namelist &list = namelists[0];
  // Entries stop when either the PNG list or the material table fills, and empty names are
  // skipped. Only the first "billboard01" becomes billboardmaterial.
  for (int i = 0; i < list.count && numpngmaterials < maxpngmaterials; i++) {
    if (!list.names[i][0]) continue;
    int m = takematerial(list.names[i]);
    if (m < 0) break;
    pngmaterials[numpngmaterials++] = m;
    if (strcmp(list.names[i], "billboard01") == 0 && billboardmaterial < 0) billboardmaterial = m;
  }
}

// The traced numbers are: guns 0 to 2, engine 8, squeal 10, ricochets 11 to 18, crashes 19 and 20,
// phone 27, dial tones 28 to 37, reload 38, whistle 43, and 48 slots in all.
static void numbersounds() {
  numsoundslots = 0;
  numsoundfiles = 0;
  gunsounds = takesounds(3);
  addsoundfile(gunsounds + 0, "44magnum.wav", 10);
  addsoundfile(gunsounds + 1, "submachinegun01.wav", 10);
  addsoundfile(gunsounds + 2, "rifle01.wav", 10);
  // Unnamed takes reserve slots so that the sounds after them keep fixed numbers. Removing one
  // shifts every later number.
  takesounds(5);
  enginesound = takesounds(1);
  addsoundfile(enginesound, "4cylinder.wav", 10);
  takesounds(1);
  tiresquealsound = takesounds(1);
  addsoundfile(tiresquealsound, "tiresqueal.wav", 10);
  ricochetsounds = takesounds(8);
  static const char *const ricochets[8] = {"ricochet01.wav", "ricochet02.wav", "ricochet03.wav",
                                           "ricochet04.wav", "ricochet05.wav", "ricochet06.wav",
                                           "ricochet07.wav", "ricochet08.wav"};
  for (int n = 0; n < 8; n++) addsoundfile(ricochetsounds + n, ricochets[n], 10);
  crashsounds = takesounds(2);
  addsoundfile(crashsounds + 0, "carcrash01.wav", 32);
  addsoundfile(crashsounds + 1, "carcrash02.wav", 32);
  bodyhitsounds = takesounds(2);
  addsoundfile(bodyhitsounds + 0, "bullethitbody01.wav", 10);
  addsoundfile(bodyhitsounds + 1, "bullethitbody02.wav", 10);
  bodyhitsound2 = bodyhitsounds + 1;
  metalhitsounds = takesounds(2);
  addsoundfile(metalhitsounds + 0, "bullethitmetal01.wav", 10);
  addsoundfile(metalhitsounds + 1, "bullethitmetal02.wav", 10);
  glassbreaksound = takesounds(1);
  addsoundfile(glassbreaksound, "glassbreak01.wav", 10);
  takesounds(1);
  phoneringsound = takesounds(1);
  // The third argument is the reference distance handed to loadsound. It ranges here from 1
  // (phone, reload, gear shift) to 128 (the whistle).
  addsoundfile(phoneringsound, "phonering01.wav", 1);
  // The dial tones, like the sawtooth, get no file entry. loadresources synthesises them.
  dialtonesounds = takesounds(10);
  reloadsound = takesounds(1);
  addsoundfile(reloadsound, "reload01.wav", 1);
  // These copy numbers into other subsystems' tables, so they must come after the takes that set
  // them.
  itemsounds.phonering = phoneringsound;
  itemsounds.reload = reloadsound;
  dialtonesound = dialtonesounds;
  shellhitsound = takesounds(1);
  addsoundfile(shellhitsound, "shell_hit_cement.wav", 2);
  casehitsound = shellhitsound;
  gearshiftsound = takesounds(1);
  addsoundfile(gearshiftsound, "gearshift01.wav", 1);
  helicoptersound = takesounds(1);
  addsoundfile(helicoptersound, "helicopter02.wav", 32);
  sawtoothsound = takesounds(1);
  whistlesound = takesounds(1);
  factorywhistles.sound = whistlesound;
  addsoundfile(whistlesound, "factorywhistle.wav", 128);
  takesounds(4);
}

// Defaults are set for all maxmaterials entries, used or not, and texture is bound to the index
// again. The names and other fields set by takematerial stay as they were.
static void materialdefaults() {
  for (int m = 0; m < maxmaterials; m++) {
    materials[m].scales = 0.25f;
    materials[m].scalet = 0.25f;
    materials[m].friction = 1.2f;
    materials[m].texture = m;
  }
  materials[grassmaterial].friction = 0.9f;
  static const int windows[] = {17, 20, 22, 24, 26, 28, 29, 36};
  // The window list includes windowmaterial (36) and the windows of wall groups 0 to 3 (22, 24,
  // 26, 28).
  for (int m : windows) materials[m].window = 1;
}

// Numbering comes first so that the initialisers after numbersounds see every number. The name
// table is set after listpngmaterials so that it covers the PNG materials. materialdefaults runs
// last.
void assignresourceids() {
  numbermodels();
  numbertextures();
  namefixedmaterials();
  listpngmaterials();
  // The building reader maps the building files' material names through this table.
  setmaterialnametable(materials[0].name, int(sizeof(material)), nummaterials);
  numbersounds();
  initbuildingtexsets();
  setuptilemodels();
  initbullettypes();
  inititemtypes();
  createobjecttypes();
  // vehiclesounds gets the second crash sound and the gear shift. In eventsounds the fourth entry
  // is left empty, and the ricochet array is filled just below.
  vehiclesounds = {crashsounds + 1, gearshiftsound};
  eventsounds = {gunsounds + 0, gunsounds + 1, gunsounds + 2, {}, {bodyhitsounds, bodyhitsounds + 1},
                 {metalhitsounds, metalhitsounds + 1}, glassbreaksound};
  for (int n = 0; n < 8; n++) eventsounds.ricochet[n] = ricochetsounds + n;
  buildcollisionmodels();
  initpiecepartlists();
  materialdefaults();
}

// ---------------------------------------------------------------------------
// The asset load.

static void buildmodels() {
  // Only 16 of the 32 vehicle slots are built. Each item slot number is passed on as the type
  // where the builder takes one, for example buildriflemodel(itemmodels + 6, 6).
  for (int t = 0; t < 16; t++) buildobjectmodel(vehiclemodels + t, t);
  for (int t : {0, 2, 6}) buildriflemodel(itemmodels + t, t);
  for (int t : {1, 3, 7, 11}) buildboxmodel(itemmodels + t, 0.03125f, 0.0625f, 0.0625f);
  buildboxmodel(itemmodels + 9, 0.03125f, 0.078125f, 0.0625f);
  buildbulletmodel(itemmodels + 5, 3, 0);
  for (int t : {4, 8, 10}) buildhandgunmodel(itemmodels + t, t);
  buildbriefcasemodel(itemmodels + 13, 0.375f, 0.125f, 0.25f);
  buildbriefcasemodel(itemmodels + 14, 0.375f, 0.125f, 0.25f);
  buildwheelmodel(wheelmodels + 0, 0.25f, 0.375f);
  buildwheelmodel(wheelmodels + 1, 0.25f, 0.225f);
  // Item slots 17 to 22 all get the same flat box.
  for (int t = 17; t <= 22; t++) buildboxmodel(itemmodels + t, 0.1875f, 0.03125f, 0.1875f);
  buildboxmodel(itemmodels + 12, 0.125f, 0.0625f, 0.125f);
  buildkeymodel(itemmodels + 24);
  buildboxmodel(itemmodels + 25, 0.75f, 1.25f, 0.03125f);
  buildcashmodel(itemmodels + 15, 0.078125f, 0.03125f, 0.1875f);
  buildcashmodel(itemmodels + 16, 0.068359375f, 0.01171875f, 0.1640625f);
  buildboxmodel(itemmodels + 26, 0.375f, 0.015625f, 0.375f);
  buildrotorblademodel(rotormodel, 0.125f, 0.03125f, 2.5f);
  buildphonemodel(itemmodels + 23, 0.0625f, 0.1875f, 0.0625f);
  buildburgermodel(itemmodels + 27);
  // These two item models come from files by name, with the slot index also given as the type.
  loadmodelfile(itemmodels + 28, 28, "desktest");
  loadmodelfile(itemmodels + 29, 29, "lamptest");
  buildsunglassesmodel(sunglassesmodel);
  buildbodymodel(humanmodels);
  // Each of four c values fills a pair of slots, 2c and 2c+1, with last argument 0 and 1. For
  // example, c = 2 fills bullet slots 4 and 5.
  for (int c = 0; c < 4; c++) {
    buildbulletmodel(bulletmodels + 2 * c, c, 0);
    buildbulletmodel(bulletmodels + 2 * c + 1, c, 1);
  }
  for (int t = 0; t < 10; t++) buildpropmodel(propmodels + t, t);
  setupfacemodel(facemodel);
  buildheadmodel(headmodel);
  buildoffsetboxmodel(offsetboxmodel, 0.09375f, 0.0625f, 0.1875f);
  buildspritemodel(spritemodels + 1, 1);
}

// The maker link: a 32 x 16 one-bit logo, top row first, bit 31 the left column.
static const uint32_t makerlogo[16] = {
    0x00000000u, 0x0fc06060u, 0x18606060u, 0x30306060u, 0x303030c0u, 0x303030c0u,
    0x303030c0u, 0x30301980u, 0x31b01980u, 0x30f01980u, 0x18600f00u, 0x0fe00f00u,
    0x00380600u, 0x00180600u, 0x00000000u, 0x00000000u};

void makemakertexture(int slot) {
  // Pixels never set keep the fill given here. Only set bits are written, in white.
  setworkimage(32, 16, 0, 0, 0, 0);
  for (int r = 0; r < 16; r++) {
    // Table row r goes to image row 15-r, so r = 0 lands at row 15.
    int row = 15 - r;
    for (int col = 0; col < 32; col++) {
      // The mask 0x80000000 >> col makes column 0 read bit 31 and column 31 read bit 0.
      if (makerlogo[r] & (0x80000000u >> col)) setworkpixel(col, row, 255, 255, 255, 255);
    }
  }
  // Nearest filtering and edge clamping keep the one-bit edges hard at any size.
  storeworkimage(slot, 0, GL_CLAMP_TO_EDGE, GL_CLAMP_TO_EDGE, GL_NEAREST, GL_NEAREST);
}

// The vertex pools, spheres and landscape indices are set up before any number is assigned. Models
// are built only after assignresourceids, because their slot bases come from it.
void loadresources() {
  initvertexpools();
  buildspheres();
  buildlandscapeindices();
  assignresourceids();
  buildmodels();

  // Every material gets a generated texture in its own slot. The PNG materials are loaded again
  // into the same slot further down.
  for (int m = 0; m < nummaterials; m++)
    generatetexture(m, 1, GL_REPEAT, GL_REPEAT, GL_LINEAR, GL_LINEAR_MIPMAP_LINEAR);

  // All icon textures share clamped edges and nearest filtering without mipmaps.
  auto icon = [](int slot) {
    buildicontextures(slot, 1, GL_CLAMP_TO_EDGE, GL_CLAMP_TO_EDGE, GL_NEAREST, GL_NEAREST);
  };
  icon(disctexture);
  icon(spritetexture);
  icon(darktexture);
  for (int i = 0; i < 4; i++) icon(persontextures + i);
  for (int i = 0; i < 8; i++) icon(painttextures + i);
  icon(wheeltexture);
  // Only the first 10 of the 32 fitting slots are built, and that includes sign (slot 4) and lamp
  // (slot 5).
  for (int i = 0; i < 10; i++) icon(fittingtextures + i);
  for (int i = 0; i < 6; i++) icon(disktextures + i);
  icon(phonetexture);
  icon(itemtexture);
  icon(bullettexture);
  icon(burgertexture);
  makeplaceholdertexture(placeholdertexture, 0, GL_CLAMP_TO_EDGE, GL_CLAMP_TO_EDGE, GL_NEAREST,
                         GL_NEAREST);
  buildlandscapetextures(landscapecolourtexture, 1, GL_REPEAT, GL_REPEAT, GL_LINEAR,
                         GL_LINEAR_MIPMAP_LINEAR);
  buildlandscapetextures(landscapedetailtexture, 1, GL_REPEAT, GL_REPEAT, GL_LINEAR,
                         GL_LINEAR_MIPMAP_LINEAR);
  buildrandomvectexture(randomvectexture);

  loadtexture(linktexture, "texture/twitter01.png", 0, GL_CLAMP_TO_EDGE, GL_CLAMP_TO_EDGE,
              GL_LINEAR, GL_LINEAR);
  loadtexture(mictexture, "texture/mic.png", 0, GL_CLAMP_TO_EDGE, GL_CLAMP_TO_EDGE, GL_LINEAR,
              GL_LINEAR);

  static const char *const banknotes[7] = {
      "texture/cash_dollar.png", "texture/cash_five.png",  "texture/cash_ten.png",
      "texture/cash_twenty.png", "texture/cash_fifty.png", "texture/cash_hundred.png",
      "texture/cash_thousand.png"};
  for (int i = 0; i < 7; i++)
    loadtexturealpha(cashtextures + i, banknotes[i], 0, GL_CLAMP_TO_EDGE, GL_CLAMP_TO_EDGE,
                     GL_LINEAR, GL_LINEAR, 0);

  // This stops at the first -1 that listpngmaterials left. The path is rebuilt from the stripped
  // name.
  for (int i = 0; i < maxpngmaterials && pngmaterials[i] >= 0; i++) {
    int m = pngmaterials[i];
    char path[128];
    snprintf(path, sizeof path, "data/texture/%s.png", materials[m].name);
    loadtexturealpha(m, path, 1, GL_REPEAT, GL_REPEAT, GL_LINEAR, GL_LINEAR_MIPMAP_LINEAR, 0);
  }

  makemakertexture(makertexture);
  setuprendertargets();

  // Only sounds with a file entry are loaded here. The dial tones and the sawtooth are synthesised
  // after.
  for (int i = 0; i < numsoundfiles; i++)
    loadsound(soundfiles[i].number, soundfiles[i].file, soundfiles[i].referencedistance);
  for (int d = 0; d < 10; d++) synthsounds(dialtonesounds + d, 0.25f);
  synthsounds(sawtoothsound, 32);
}

}  // namespace qv
