// State of the assets subsystem that the start-up steps read, and its service
// table.
#include "assets/assets.h"

// The skeleton records that failed to load, and the last failure's report.
SkeletonLoadErrors Skeleton_LoadErrors = {0, nullptr};

AssetsHost Assets_Host;
