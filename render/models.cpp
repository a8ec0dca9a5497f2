// Empty until the renderer's model builders land; the asset load calls them in order.
#include "render/models.h"

namespace qv {

void buildspheres() {}           // world rendering: sphere models
void buildlandscapeindices() {}  // world rendering: landscape index lists
void buildobjectmodel(int, int) {}                       // world rendering: vehicle models
void buildriflemodel(int, int) {}                        // world rendering: item models
void buildhandgunmodel(int, int) {}                      // world rendering: item models
void buildboxmodel(int, float, float, float) {}          // world rendering: item models
void buildoffsetboxmodel(int, float, float, float) {}    // world rendering: item models
void buildbulletmodel(int, int, int) {}                  // world rendering: item models
void buildbriefcasemodel(int, float, float, float) {}    // world rendering: item models
void buildcashmodel(int, float, float, float) {}         // world rendering: item models
void buildrotorblademodel(int, float, float, float) {}   // world rendering: vehicle parts
void buildphonemodel(int, float, float, float) {}        // world rendering: item models
void buildwheelmodel(int, float, float) {}               // world rendering: vehicle parts
void buildkeymodel(int) {}                               // world rendering: item models
void buildburgermodel(int) {}                            // world rendering: item models
void buildsunglassesmodel(int) {}                        // world rendering: person models
void buildbodymodel(int) {}                              // world rendering: person models
void buildheadmodel(int) {}                              // world rendering: person models
void setupfacemodel(int) {}                              // world rendering: person models
void buildpropmodel(int, int) {}                         // world rendering: prop models
void buildspritemodel(int, int) {}                       // world rendering: effect models
void loadmodelfile(int, int, const char *) {}            // world rendering: model files
void buildlandscapetextures(int, int, int, int, int, int) {}  // world rendering: landscape
void setuprendertargets() {}                             // world rendering: render targets

}  // namespace qv
