// The sound resource builtins: queries and edits of the legacy sound layer's
// table. With the audio engine in use (the new-audio option) the lookups ask
// the engine instead, and the builtins that change legacy sounds do nothing
// and leave their result untouched.
#include "assets/assets.h"
#include "audio/audio.h"
#include "runtime/runtime.h"
#include "script/coercion.h"
#include "script/function_table.h"
#include "script/runtime_error.h"
#include "script/value.h"

// Thin handlers between script calls and the sound layers: they read arguments from args by
// position, call the table or the engine, and the ones that answer write a number or string into
// result. Numeric answers go through SetReal, so an old value in result is released first. The int
// parameter is ignored, so a handler relies on the argument count given at registration when it
// indexes args.
class CInstance;

namespace {

using R = RValue;

void SetReal(R* result, double value) {
    // Released before the overwrite, since the number goes into the same slot and the old payload
    // could not be reached afterwards.
    if (RValue_KindNeedsRelease(result->kind)) RValue_Free(result);
    RValue_SetReal(result, value);
}

}  // namespace

void F_SoundExists(R* result, CInstance*, CInstance*, int, R* args) {
    const int32_t index = ZVGetInt32(args, 0);
    SetReal(result, (Option_NewAudio ? Audio_Exists(index) : Sound_Exists(index)) ? 1 : 0);
}

void F_SoundGetName(R* result, CInstance*, CInstance*, int, R* args) {
    const int32_t index = ZVGetInt32(args, 0);
    const char* name = Option_NewAudio ? Audio_GetName(index) : Sound_GetName(index);
    ZVCreateString(result, name);
}

void F_SoundGetKind(R* result, CInstance*, CInstance*, int, R* args) {
    // Reads the legacy table whichever engine is on. A missing index gives -1, and so does an
    // entry whose file failed to load, because CSound::Reset leaves the kind at -1.
    const CSound* s = Sound_Data(ZVGetInt32(args, 0));
    SetReal(result, s != nullptr ? s->m_kind : -1);
}

void F_SoundGetPreload(R* result, CInstance*, CInstance*, int, R* args) {
    const CSound* s = Sound_Data(ZVGetInt32(args, 0));
    SetReal(result, s != nullptr && s->m_preload ? 1 : 0);
}

void F_SoundDiscard(R*, CInstance*, CInstance*, int, R* args) {
    if (Option_NewAudio) return;
    if (CSound* s = Sound_Data(ZVGetInt32(args, 0))) s->Discard();
}

void F_SoundRestore(R*, CInstance*, CInstance*, int, R* args) {
    if (Option_NewAudio) return;
    if (CSound* s = Sound_Data(ZVGetInt32(args, 0))) s->Restore();
}

void F_SoundAdd(R* result, CInstance*, CInstance*, int, R* args) {
    if (Option_NewAudio) return;
    // The new index, or -1 when the file cannot be loaded.
    SetReal(result, Sound_Add(ZVGetString(args, 0), ZVGetInt32(args, 1), ZVGetBool(args, 2)));
}

void F_SoundReplace(R* result, CInstance*, CInstance*, int, R* args) {
    if (Option_NewAudio) return;
    const int32_t index = ZVGetInt32(args, 0);
    // Sound_Replace itself tests only the range and would fill an emptied entry, so this check is
    // what limits the builtin to sounds that still exist.
    if (!Sound_Exists(index)) {
        SetReal(result, 0);
        return;
    }
    SetReal(result, Sound_Replace(index, ZVGetString(args, 1), ZVGetInt32(args, 2), ZVGetBool(args, 3)) ? 1 : 0);
}

void F_SoundDelete(R* result, CInstance*, CInstance*, int, R* args) {
    if (Option_NewAudio) return;
    const int32_t index = ZVGetInt32(args, 0);
    if (!Sound_Exists(index)) {
        Error_ReportRuntime("Trying to delete non-existing sound.", false);
        SetReal(result, 0);
        return;
    }
    SetReal(result, Sound_Delete(index) ? 1 : 0);
}

// In their documented order.
void SoundResource_RegisterFunctions() {
    Function_Add("sound_exists", F_SoundExists, 1);
    Function_Add("sound_get_name", F_SoundGetName, 1);
    Function_Add("sound_name", F_SoundGetName, 1);
    Function_Add("sound_get_kind", F_SoundGetKind, 1);
    Function_Add("sound_get_preload", F_SoundGetPreload, 1);
    Function_Add("sound_discard", F_SoundDiscard, 1);
    Function_Add("sound_restore", F_SoundRestore, 1);
    Function_Add("sound_add", F_SoundAdd, 3);
    Function_Add("sound_replace", F_SoundReplace, 4);
    Function_Add("sound_delete", F_SoundDelete, 1);
    Function_Add("audio_delete", F_SoundDelete, 1);
}
