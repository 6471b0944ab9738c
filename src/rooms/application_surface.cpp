// The application surface's id. Until the application surface is built
// there is none, which reads as the none marker.
#include <cstdint>

#include "foundation/stand_in.h"
#include "objects/objects.h"

ZV_PENDING int32_t Room_ApplicationSurface() { return static_cast<int32_t>(0xFEEEDEADu); }
