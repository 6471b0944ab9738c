// The pause step of the frame: a request raised by the window (its focus
// went to another window) makes the game paused for exactly one frame.
#include "foundation/console.h"
#include "input/input.h"

bool Pause_RequestFlag = false;
bool Pause_Paused = false;

void Pause_Check() {
    if (Pause_RequestFlag) {
        MainConsole->Output("Pause event has been registered for this frame\n");
        Pause_Paused = true;
        Pause_RequestFlag = false;
    } else if (Pause_Paused) {
        MainConsole->Output("Pause event has been unregistered\n");
        Pause_Paused = false;
    }
}
