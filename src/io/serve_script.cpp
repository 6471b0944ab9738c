// What the interpreter below asks of this subsystem: the entries of its
// service table that this subsystem fills.
#include "io/io.h"
#include "script/script.h"

void Io_ServeScript() {
    Script_Host.Profiler_Push.Fill(&Profiler_Push);
    Script_Host.Profiler_Pop.Fill(&Profiler_Pop);
}
