// Preparing the loaded game in its fixed order, and starting the graphics
// back end with the header's window size.
#include "assets/assets.h"
#include "audio/audio.h"
#include "core/game_file.h"
#include "core/options.h"
#include "core/timeline.h"
#include "foundation/console.h"
#include "gfx/gfx.h"
#include "objects/object.h"
#include "platform/platform.h"
#include "rooms/room.h"
#include "script/script.h"
#include "script/scripts.h"

namespace {

// Prints the step's line; a failing step shows its text and stops the preparation.
bool Step(const char* line, bool (*step)(), const char* failure) {
    DebugConsole->Output("%s", line);
    if (step()) return true;
    GameFile_ShowMessage(failure);
    return false;
}

bool PrepareSounds() {
    Facade_Init();
    Sound_RestoreAll();
    Audio_PrepareSounds();
    return true;
}

}  // namespace

bool PrepareGame() {
    if (!Step("Extension_Prepare() \n", Extension_Prepare, "Failed to prepare extension packages.")) return false;
    if (!Step("Code_Constant_Prepare() \n", Code_Constant_Prepare, "Failed to define the constants.")) return false;
    if (!Step("Script_Prepare() \n", Script_Prepare, "Failed to compile the scripts.")) return false;
    if (!Step("TimeLine_Prepare() \n", TimeLine_Prepare, "Failed to compile the actions in the time lines.")) {
        return false;
    }
    if (!Step("Object_Prepare() \n", Object_Prepare, "Failed to compile the actions in the objects.")) return false;
    // The room step reports with the objects' text.
    if (!Step("Room_Prepare() \n", Room_Prepare, "Failed to compile the actions in the objects.")) return false;
    if (!Step("Sound_Prepare() \n", PrepareSounds, "Failed to prepare the sounds.")) return false;
    Audio_Prepare();
    DebugConsole->Output("InitGraphics() \n");
    DebugConsole->Output("Finished PrepareGame() \n");
    return true;
}

bool GR_D3D_Init() {
    if (Option_SetDisplayMode) Graphics_SetDisplayMode(-1, -1, -1, -1);
    DebugConsole->Output("GR_D3D_Init()\n");
    if (!Graphics_Init(Graphics_WindowHandle, Game_WindowWidth, Game_WindowHeight, Game_OptionFlags)) return false;
    DebugConsole->Output("Background_InitTextures()\n");
    Background_InitTextures();
    DebugConsole->Output("Sprite_InitTextures()\n");
    Sprite_InitTextures();
    return true;
}
