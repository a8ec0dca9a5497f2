// The renderer's model and texture builders that the asset load calls. Each fills the
// model (or texture) slot given as its first argument.
#pragma once

namespace qv {

void buildspheres();
void buildlandscapeindices();
void buildobjectmodel(int model, int objecttype);
void buildriflemodel(int model, int itemtype);
void buildhandgunmodel(int model, int itemtype);
void buildboxmodel(int model, float sx, float sy, float sz);
void buildoffsetboxmodel(int model, float sx, float sy, float sz);
void buildbulletmodel(int model, int calibre, int cartridge);
void buildbriefcasemodel(int model, float sx, float sy, float sz);
void buildcashmodel(int model, float sx, float sy, float sz);
void buildrotorblademodel(int model, float sx, float sy, float sz);
void buildphonemodel(int model, float sx, float sy, float sz);
void buildwheelmodel(int model, float radius, float width);
void buildkeymodel(int model);
void buildburgermodel(int model);
void buildsunglassesmodel(int model);
void buildbodymodel(int model);
void buildheadmodel(int model);
void setupfacemodel(int model);
void buildpropmodel(int model, int collisiontype);
void buildspritemodel(int model, int kind);
void loadmodelfile(int model, int itemtype, const char *name);
// The landscape colour and detail textures (slot contract of the texture loaders).
void buildlandscapetextures(int slot, int mipmaps, int wraps, int wrapt, int magfilter,
                            int minfilter);
// The screen-size render textures and the scene framebuffer.
void setuprendertargets();

}  // namespace qv
