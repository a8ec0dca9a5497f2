// The program frame's services for every other subsystem.
#pragma once
#include "frame/config.h"
#include "frame/files.h"
#include "frame/logs.h"
#include "frame/mathlib.h"
#include "frame/platform.h"
#include "frame/state.h"
