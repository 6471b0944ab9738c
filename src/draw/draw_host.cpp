// The table of what drawing asks of the layers above it; each owner fills its
// entries at start-up.
#include "draw/draw.h"

DrawHost Draw_Host;
