// The renderer's public header: the 3D frame and its GL buffers, the model builders the
// asset load calls, the chunk data it keeps from the world's records, its share of the
// city build and the debug wire shapes.
#pragma once
#include "render/chunks.h"
#include "render/citybuild.h"
#include "render/debugwires.h"
#include "render/frame.h"
#include "render/models.h"
