// The program frame's services for every other subsystem: configuration, files, logs and
// profiling timers, math, the platform layer, the game's state, input state, cameras and
// the developer records.
#pragma once
#include "frame/camera.h"
#include "frame/config.h"
#include "frame/debugrecords.h"
#include "frame/files.h"
#include "frame/inputstate.h"
#include "frame/logs.h"
#include "frame/mathlib.h"
#include "frame/platform.h"
#include "frame/state.h"
