// The program frame's window, GL, sound and 2D services.
#pragma once
#include "frame/device/buttons.h"
#include "frame/device/draw2d.h"
#include "frame/device/gentextures.h"
#include "frame/device/input.h"
#include "frame/device/pools.h"
#include "frame/device/shaders.h"
#include "frame/device/steam.h"
#include "frame/device/text.h"
#include "frame/device/assetnumbers.h"
#include "frame/device/textures.h"
#include "frame/device/window.h"
#include "frame/frame.h"
