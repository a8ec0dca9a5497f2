// The renderer's public header: the 3D frame and its GL buffers, the shader programs and
// render targets, the sky light, the model table and its builders, the chunk data it
// keeps from the world's records, the shadow fins, its share of the city build and the
// debug wire shapes.
#pragma once
#include "render/chunks.h"
#include "render/citybuild.h"
#include "render/debugwires.h"
#include "render/frame.h"
#include "render/humanmodels.h"
#include "render/models.h"
#include "render/primitives.h"
#include "render/programs.h"
#include "render/scene.h"
#include "render/shadowfins.h"
#include "render/skylight.h"
#include "render/targets.h"
