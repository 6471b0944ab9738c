// The table of what the platform layer asks of the runner core; the core
// fills it at start-up.
#include "platform/platform.h"

PlatformHost Platform_Host;
