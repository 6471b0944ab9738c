// Empty steps until the drawing subsystem is built. They are weak so that
// the real definitions replace them and a test may stand in.
#include "draw/draw.h"

#include "data/data.h"
#include "foundation/stand_in.h"
#include "gfx/device.h"
#include "runtime/runtime.h"

