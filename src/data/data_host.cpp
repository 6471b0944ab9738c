// The table of what this subsystem asks of the ones above it; they fill it at
// start-up.
#include "data/data.h"

DataHost Data_Host;
