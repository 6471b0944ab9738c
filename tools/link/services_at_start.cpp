// Every program that links the subsystem libraries without going through the
// runner's entry (tests, tools, benchmarks, fuzz targets) gets every service
// table filled before main, as the runner fills them first thing. The tables
// are constant-initialised, so filling them from a static initialiser is safe.
#include "core/core.h"

namespace {
const bool servicesInstalled = (Core_InstallServices(), true);
}
