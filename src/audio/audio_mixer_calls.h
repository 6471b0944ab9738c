// The software mixer as the engine sees it: the standard al*/alc* calls with
// the mixer's own additions (listener masks, buffer labels and ownership, the
// tick's time stamp), and the WAVE loader.
#pragma once
#include <AL/al.h>
#include <AL/alc.h>

#include "audio/mixer/wave.h"
#include "audio/mixer/zvopenal.h"
