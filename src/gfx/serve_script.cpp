// What the interpreter below asks of this subsystem: the entries of its
// service table that this subsystem fills.
#include "gfx/gfx.h"
#include "gfx/shader_resources.h"
#include "script/script.h"

void Gfx_ServeScript() {
    Script_Host.Shader_FindByName.Fill(&Shader_FindByName);
}
