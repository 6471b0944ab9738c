// What the data structures and buffers below ask of this subsystem: the entries of their
// service table that this subsystem fills.
#include "core/core.h"
#include "core/event_passes.h"
#include "data/data.h"

void Core_ServeData() { Data_Host.Async_PerformEvent.Fill(&Async_PerformEvent); }
