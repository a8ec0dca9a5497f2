// The program frame's window, GL, sound and 2D services.
#pragma once
#include "device/buttons.h"
#include "device/draw2d.h"
#include "device/gentextures.h"
#include "device/input.h"
#include "device/pools.h"
#include "device/shaders.h"
#include "device/steam.h"
#include "device/text.h"
#include "device/assetnumbers.h"
#include "device/textures.h"
#include "device/window.h"
#include "frame/frame.h"
