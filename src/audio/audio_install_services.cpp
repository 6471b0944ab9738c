// Fills the service tables of the subsystems below this one with the
// work this one owns, one lower subsystem at a time.
#include "audio/audio.h"

void Audio_ServeScript();
void Audio_ServeObjects();
void Audio_ServeDraw();

void Audio_InstallServices() {
    Audio_ServeScript();
    Audio_ServeObjects();
    Audio_ServeDraw();
}
