// World rendering: the 3D frame and the render records other subsystems touch.
#pragma once
#include "render/chunks.h"
