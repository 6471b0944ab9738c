// The script object library's globals and its "resource" object: every
// asset's name mapped to its index, kind after kind (a later asset of the
// same name replaces the earlier one). Built once every chunk of the data
// file is read, when the collector is on.
#include "assets/assets.h"
#include "assets/font.h"
#include "audio/audio.h"
#include "core/timeline.h"
#include "jslib/jslib.h"
#include "objects/object.h"
#include "objects/path.h"
#include "rooms/room.h"
#include "script/script.h"
#include "script/script_object.h"
#include "script/scripts.h"

// The sprite and background tables' size and names (assets).
int32_t Sprite_Count();
bool Sprite_Exists(int32_t index);
const char* Sprite_Name(int32_t index);
int32_t Background_Count();
const char* Background_GetName(int32_t index);

namespace {

template <typename Exists, typename Name>
void AddKind(ZVObjectBase* resource, int32_t count, Exists exists, Name name) {
    for (int32_t i = 0; i < count; ++i) {
        if (exists(i)) JS_ResourceObject_Add(resource, name(i), i);
    }
}

}  // namespace

// The library's set-up waits for the linked variable-name tables: it runs
// here, once every chunk is read, and the "resource" object follows it.
void Resource_BuildObject() {
    JS_SetUpGlobals();
    ZVObjectBase* resource = JS_NewResourceObject();
    if (!resource) return;
    GC_PushRoot(resource);
    AddKind(resource, Object_Count, Object_Exists, Object_Name);
    AddKind(resource, Sprite_Count(), Sprite_Exists, Sprite_Name);
    AddKind(resource, Audio_GetSoundCount(), [](int32_t i) { return Audio_GetSoundName(i) != nullptr; },
            Audio_GetSoundName);
    AddKind(resource, Background_Count(), Background_Exists, Background_GetName);
    AddKind(resource, Path_Count(), Path_Exists, Path_Name);
    AddKind(resource, Font_Count(), Font_Exists, Font_GetName);
    AddKind(resource, TimeLine_Number(), [](int32_t i) { return TimeLine_Exists(i); }, TimeLine_GetName);
    AddKind(resource, Script_Count(), Script_Exists, Script_GetName);
    AddKind(resource, Room_Number(), [](int32_t i) { return Room_Exists(i); }, Room_GetName);
    GC_PopRoot();
}
