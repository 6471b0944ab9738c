// Sync groups and streams as the engine offers them: checks and ids in
// front of the Ogg streams, which play and mix both.
#include "audio/audio_internal.h"
#include "audio/audio_mixer_calls.h"
#include "audio/ogg_audio.h"
#include "foundation/console.h"
#include "foundation/file_utils.h"
#include "foundation/memory_manager.h"

// Puts checks and ids in front of g_OggAudio for sync groups and script-opened streams. A group
// comes from Audio_CreateSyncGroup, and sounds join it one at a time through
// Audio_PlayInSyncGroup. Streams live in g_Audio.streams, where a slot number plus
// AUDIO_STREAM_BASE forms the id that scripts hold. The creating, playing and destroying calls
// answer -1 on the refusals they detect themselves.
int Audio_CreateSyncGroup(bool looping) {
    const int group = g_OggAudio.CreateSyncGroup(looping);
    Audio_CheckError("Audio_CreateSyncGroup");
    return group;
}

int Audio_PlayInSyncGroup(int group, int soundId) {
    if (!Audio_IsOn()) return -1;
    AudioSound* sound = Audio_GetSound(soundId);
    if (!sound) {
        DebugConsole->Output("Error: no sound exists for soundid %d\n", soundId);
        return -1;
    }
    if (!sound->streamed && !sound->compressed) {
        DebugConsole->Output("Error: cannot play uncompressed sounds in a sync group\n");
        return -1;
    }
    if (!AudioGroup_IsLoaded(sound->group)) {
        DebugConsole->Output("%s: Audio Group %d is not loaded\n", Audio_GetName(soundId), sound->group);
        return -1;
    }
    // The bundle path is looked up once and kept in the sound, so later plays skip this step.
    if (sound->resolvedPath.empty()) {
        const std::string& name = sound->fileName.empty() ? sound->name : sound->fileName;
        char* path = LoadSave_BundlePath(name.c_str());
        if (path && LoadSave_BundleFileExists(name.c_str())) sound->resolvedPath = path;
        if (path) ZV_FREE(path);
    }
    return g_OggAudio.PlaySound(-1, sound, false, 1, group, 0.0f);
}

int Audio_CreateStream(const char* name) {
    if (!name) name = "";
    char* path = nullptr;
    // The save area is tried first, so a saved file hides a bundled one of the same name.
    if (LoadSave_SaveFileExists(name)) {
        path = LoadSave_SavePath(name);
    } else if (LoadSave_BundleFileExists(name)) {
        path = LoadSave_BundlePath(name);
    }
    if (!path) {
        DebugConsole->Output("audio_create_stream : could not file file '%s'\n", name);
        return -1;
    }
    // The first null slot is reused before the list grows: with slots 0 and 2 taken, the new
    // stream gets slot 1 and the id AUDIO_STREAM_BASE + 1.
    size_t slot = 0;
    while (slot < g_Audio.streams.size() && g_Audio.streams[slot]) ++slot;
    if (slot == g_Audio.streams.size()) g_Audio.streams.push_back(nullptr);
    AudioSound* stream = new AudioSound();
    stream->mixerBuffer.store(0);
    stream->channels = 1;
    stream->length = 0.0f;
    stream->streamed = true;
    stream->compressed = true;
    stream->fileName = path;
    stream->resolvedPath = path;
    ZV_FREE(path);
    g_Audio.streams[slot] = stream;
    const int id = AUDIO_STREAM_BASE + static_cast<int>(slot);
    DebugConsole->Output("create stream %d\n", id);
    return id;
}

int Audio_DestroyStream(int id) {
    if (id < AUDIO_STREAM_BASE || id >= AUDIO_FIRST_VOICE_ID) {
        DebugConsole->Output("audio_destroy_stream : Invalid stream id: %d\n", id);
        return -1;
    }
    const size_t slot = static_cast<size_t>(id - AUDIO_STREAM_BASE);
    if (slot >= g_Audio.streams.size() || !g_Audio.streams[slot]) return -1;
    for (AudioVoice* v : g_Audio.voices) {
        if (v->soundId == id) AudioVoice_Stop(v, true);
    }
    // The object stays in its slot and is only marked, so the slot is not free for
    // Audio_CreateStream at this point.
    g_Audio.streams[slot]->destroyed = true;
    return 1;
}
