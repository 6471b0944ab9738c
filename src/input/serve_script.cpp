// What the interpreter below asks of this subsystem: the entries of its
// service table that this subsystem fills.
#include "input/input.h"
#include "script/script.h"

void Input_ServeScript() {
    Script_Host.IO_Clear.Fill(&IO_Clear);
}
