// Fills every service table: each owner fills the entries it serves, in
// layer order, and the core fills its own last.
#include "core/core.h"
#include "data/data.h"
#include "io/io.h"
#include "jslib/jslib.h"
#include "gfx/gfx.h"
#include "assets/assets.h"
#include "objects/objects.h"
#include "physics/physics.h"
#include "rooms/rooms.h"
#include "draw/draw.h"
#include "particles/particles.h"
#include "input/input.h"
#include "audio/audio.h"
#include "platform/platform.h"

void Core_ServeScript();
void Core_ServeData();
void Core_ServeIo();
void Core_ServeObjects();
void Core_ServeDraw();
void Core_ServePlatform();

void Core_InstallServices() {
    Data_InstallServices();
    Io_InstallServices();
    Jslib_InstallServices();
    Gfx_InstallServices();
    Assets_InstallServices();
    Objects_InstallServices();
    Physics_InstallServices();
    Rooms_InstallServices();
    Draw_InstallServices();
    Particles_InstallServices();
    Input_InstallServices();
    Audio_InstallServices();
    Platform_InstallServices();
    Core_ServeScript();
    Core_ServeData();
    Core_ServeIo();
    Core_ServeObjects();
    Core_ServeDraw();
    Core_ServePlatform();
}
