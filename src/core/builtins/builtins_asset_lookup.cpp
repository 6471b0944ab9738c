// The asset lookups by name: "asset_get_index" (the index of whatever asset
// or constant bears the name) and "asset_get_type" (which kind of asset it
// is). The resource family registers them last
// (AssetLookup_RegisterFunctions, declared with the registrar).
#include "assets/assets.h"
#include "audio/audio.h"
#include "core/builtins/builtins_resource.h"
#include "core/timeline.h"
#include "gfx/gfx.h"
#include "objects/objects.h"
#include "rooms/rooms.h"
#include "script/coercion.h"
#include "script/constants.h"
#include "script/function_table.h"
#include "script/script.h"
#include "script/scripts.h"
#include "script/value.h"

class CInstance;

namespace {

using R = RValue;

// Asset kinds as "asset_get_type" answers them (9 is never given).
constexpr int kAssetObject = 0;
constexpr int kAssetSprite = 1;
constexpr int kAssetSound = 2;
constexpr int kAssetRoom = 3;
constexpr int kAssetBackground = 4;
constexpr int kAssetPath = 5;
constexpr int kAssetScript = 6;
constexpr int kAssetFont = 7;
constexpr int kAssetTimeline = 8;
constexpr int kAssetShader = 10;

bool IsSound(const char* name) { return Sound_Find(name) >= 0 || Audio_FindSound(name) >= 0; }

// The first lookup that knows the name decides, in this order; it is not the
// kind order, so a name shared by an object and a sprite is an object.
struct Lookup {
    bool (*found)(const char* name);
    int kind;
};
const Lookup kLookups[] = {
    {[](const char* n) { return Object_Find(n) >= 0; }, kAssetObject},
    {[](const char* n) { return Sprite_Find(n) >= 0; }, kAssetSprite},
    {IsSound, kAssetSound},
    {[](const char* n) { return Background_Find(n) >= 0; }, kAssetBackground},
    {[](const char* n) { return Path_Find(n) >= 0; }, kAssetPath},
    {[](const char* n) { return Font_Find(n) >= 0; }, kAssetFont},
    {[](const char* n) { return TimeLine_Find(n) >= 0; }, kAssetTimeline},
    {[](const char* n) { return Script_Find(n) >= 0; }, kAssetScript},
    {[](const char* n) { return Room_Find(n) >= 0; }, kAssetRoom},
    {[](const char* n) { return Shader_FindByName(n) >= 0; }, kAssetShader},
};

}  // namespace

void F_AssetGetIndex(R* result, CInstance*, CInstance*, int, R* args) {
    Code_Constant_Resolve(ZVGetString(args, 0), result);
}

void F_AssetGetType(R* result, CInstance*, CInstance*, int, R* args) {
    const char* name = ZVGetString(args, 0);
    int kind = -1;
    for (const Lookup& l : kLookups) {
        if (l.found(name)) {
            kind = l.kind;
            break;
        }
    }
    if (RValue_KindNeedsRelease(result->kind)) RValue_Free(result);
    RValue_SetReal(result, kind);
}

void AssetLookup_RegisterFunctions() {
    Function_Add("asset_get_index", F_AssetGetIndex, 1);
    Function_Add("asset_get_type", F_AssetGetType, 1);
}
