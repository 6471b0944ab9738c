// State of the assets subsystem that the start-up steps read.
#include "assets/assets.h"

// The skeleton records that failed to load, and the last failure's report.
SkeletonLoadErrors Skeleton_LoadErrors = {0, nullptr};
