// The resource registrar: every resource builtin family in one fixed order,
// so that the builtin indices compiled code refers to stay the same from run
// to run. It sits at the top, which sees every family's owner.
#include "core/builtins/builtins_resource.h"

#include "assets/assets.h"
#include "assets/font.h"
#include "audio/audio.h"
#include "core/timeline.h"
#include "objects/objects.h"
#include "rooms/rooms.h"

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
