// The resource registrar: every resource builtin family in one fixed order,
// so that the builtin indices compiled code refers to stay the same from run
// to run. Families whose resources live above the assets are declared in
// assets.h under their owners.
#include "assets/assets.h"
#include "assets/font.h"

void Resource_RegisterBuiltins() {
    SpriteResource_RegisterFunctions();
    BackgroundResource_RegisterFunctions();
    TextureCache_RegisterFunctions();
    SoundResource_RegisterFunctions();
    Font_RegisterFunctions();
    ScriptResource_RegisterFunctions();
    PathResource_RegisterFunctions();
    TimeLine_RegisterFunctions();
    ObjectResource_RegisterFunctions();
    RoomResource_RegisterFunctions();
    AssetLookup_RegisterFunctions();
}
