// What the objects and instances below ask of this subsystem: the entries of their
// service table that this subsystem fills.
#include <ctime>

#include "core/builtins/builtins_date.h"
#include "core/core.h"
#include "core/game_file.h"
#include "core/runner_state.h"
#include "objects/objects.h"

void Core_ServeObjects() {
    Objects_Host.Date_CurrentTm.Fill(&Date_CurrentTm);
    Objects_Host.SaveGame_ToBuffer.Fill(&SaveGame_ToBuffer);
    Objects_Host.SaveGame_ToFile.Fill(&SaveGame_ToFile);
    Objects_Host.LoadGame_FromBuffer.Fill(&LoadGame_FromBuffer);
    Objects_Host.LoadGame_FromFile.Fill(&LoadGame_FromFile);
}
