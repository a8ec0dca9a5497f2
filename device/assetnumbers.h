// The model, texture and sound numbers. They are given in one place, in a fixed order:
// assignresourceids in program/assets.cpp, at start-up before anything is loaded.
#pragma once

namespace qv {

// ---------------------------------------------------------------------------
// Model numbers.
constexpr int maxmodelslots = 512;
extern int nummodelslots;
extern int vehiclemodels;     // object type t: vehiclemodels + t (32)
extern int itemmodels;        // item type t: itemmodels + t (32)
extern int wheelmodels;       // 32
extern int humanmodels;       // per person, 256
extern int bulletmodels;      // calibre c: bullet bulletmodels + 2c, cartridge + 2c + 1 (64)
extern int propmodels;        // collision-model type t: propmodels + t (32)
extern int sunglassesmodel, facemodel, offsetboxmodel, headmodel;
extern int spritemodels;      // sprite-model kind k: spritemodels + k (32)
extern int rotormodel;

// Texture slot numbers.
extern int numtextureslots;
extern int materialtextures;    // 256, slot m for material m
extern int rendertextures;      // 5 render targets
extern int disctexture, spritetexture, darktexture;
extern int persontextures;      // 4
extern int painttextures;       // 8, one per vehicle colour
extern int humantextures;       // 512, per person
extern int wheeltexture;
extern int cashtextures;        // 7 banknotes
extern int sparetexture;        // numbered, never filled
extern int fittingtextures;     // 32 pictures of interior fittings
extern int signtexture, lamptextures;  // 801 and 802..804 (red, yellow, green)
extern int disktextures;        // 6, item types 17..22
extern int phonetexture, itemtexture, bullettexture, citymaptexture, mictexture, linktexture,
    makertexture, testtexture, randomvectexture, landscapenormaltexture, landscapecolourtexture,
    landscapedetailtexture, newspapertexture, placeholdertexture, burgertexture;

// Sound numbers.
constexpr int maxsoundnumbers = 256;
extern int numsoundslots;
extern int gunsounds;           // 3: 44 magnum, submachine gun, rifle
extern int enginesound, tiresquealsound;
extern int ricochetsounds;      // 8: ricochetsounds + n - 1 is "ricochet%02d.wav" of n
extern int crashsounds;         // 2
extern int bodyhitsounds;       // 2
extern int metalhitsounds;      // 2
extern int glassbreaksound, phoneringsound;
extern int dialtonesounds;      // 10, digit d is dialtonesounds + d
extern int reloadsound, shellhitsound, gearshiftsound, helicoptersound, sawtoothsound,
    whistlesound;

// The sound files in load order: number, file and reference distance.
struct soundfile {
  int number;
  const char *file;
  float referencedistance;
};
constexpr int maxsoundfiles = 32;
extern soundfile soundfiles[maxsoundfiles];
extern int numsoundfiles;

}  // namespace qv
