// The interaction builtins. The keyboard and mouse group is the input
// subsystem's; the dialog, highscore, picker and splash groups that come
// before it are registered here as they are built.
#include "input/input.h"
#include "platform/platform.h"
#include "runtime/runtime.h"

void Interaction_RegisterFunctions() { Input_RegisterInteractionFunctions(Game_LayerEra); }
