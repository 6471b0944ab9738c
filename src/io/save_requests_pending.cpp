// Empty steps for what the asynchronous pass calls in subsystems not built
// yet. Each owner deletes its entry here when it builds the real one. They are
// weak so that a test may stand in for a neighbour.
#include "io/save_requests.h"

#define ZV_PENDING __attribute__((weak))

// The platform builtin registry's queued script callbacks.
ZV_PENDING void Zuvo_Functions_ProcessCallbacks() {}
// The HTTP transport.
ZV_PENDING void HTTP_Pump() {}
