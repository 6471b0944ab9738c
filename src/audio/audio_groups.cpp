// Sound assets from the data file's "SOND", "AUDO" and "AGRP" chunks, and the
// audio groups whose sound data lives in files of their own
// ("audiogroup%d.dat"), loaded on a worker thread and unloaded once silent.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "audio/audio_internal.h"
#include "audio/ogg_audio.h"
#include "audio/audio_mixer_calls.h"
#include "data/data.h"
#include "data/async_requests.h"
#include "foundation/console.h"
#include "foundation/file_utils.h"
#include "foundation/memory_manager.h"
#include "foundation/threads.h"
#include "runtime/runtime.h"

// Turns the sound, wave and group chunks into the tables in g_Audio, prepares each sound's data
// for playing, and drives the life of groups kept in separate files. Audio_PrepareSounds builds
// the group lists and prepares group 0, so it must run after the chunks are read and before
// AudioGroup_StartLoad, which refuses a group with no counted sounds. A load reads and checks the
// file on the calling thread, then a worker prepares the sounds one by one. AudioGroup_Poll has to
// be called repeatedly, since it alone moves a group from loading to loaded and from unloading to
// unloaded. Sounds point straight into the group's file block, so that block stays until the group
// is silent.
void (*AudioGroup_LoadStepHook)(int group, int soundsLoaded) = nullptr;

namespace {

constexpr int32_t ASYNC_EVENT_AUDIO_GROUP = 72;
// Indexed by a group's state, so the order must match the numeric values of the AUDIOGROUP_
// states.
const char* const kStateNames[] = {"Unloaded", "Loading...", "Loaded", "Unloading..."};

// Bounds of the file a chunk's offsets count from.
struct FileSpan {
    const uint8_t* base;
    uint64_t size;

    // Subtracting from size, rather than adding offset and length, cannot wrap around. With size
    // 100, offset 90 and length 20 the test is 20 <= 10, so the range is refused.
    bool Holds(uint64_t offset, uint64_t length) const { return offset <= size && length <= size - offset; }
    uint32_t U32(uint64_t offset) const { return GameFile_U32(base + offset); }
    // A text reference: 0 is no text; otherwise the text must end inside the file.
    bool Text(uint32_t offset, const char** text) const {
        *text = nullptr;
        if (offset == 0) return true;
        if (offset >= size) return false;
        // The search stops at the end of the file, so a text with no terminator is refused here
        // instead of being read past the end later.
        if (!memchr(base + offset, 0, static_cast<size_t>(size - offset))) return false;
        *text = reinterpret_cast<const char*>(base + offset);
        return true;
    }
};

// The extent of the file a reader's base stands for: the loaded data file, or
// (for a caller with its own block) as far as the chunk reaches.
uint64_t FileSizeFor(const uint8_t* body, uint32_t length, const uint8_t* base) {
    if (base == GameFile_Data && GameFile_Size > 0) return static_cast<uint64_t>(GameFile_Size);
    // A body 1000 bytes past the base with length 200 gives an extent of 1200.
    return static_cast<uint64_t>(body - base) + length;
}

// Checks a chunk's count and offset table; false after naming the fault.
bool ReadTable(const char* tag, const uint8_t* body, uint32_t length, uint32_t* count) {
    if (length < 4) {
        MainConsole->Output("Chunk %s: too short for its count\n", tag);
        return false;
    }
    *count = GameFile_U32(body);
    // Dividing the space left avoids the overflow that count * 4 could cause. A chunk of 20 bytes
    // has room for (20 - 4) / 4 = 4 offsets, so a count of 5 is refused.
    if (*count > (length - 4) / 4) {
        MainConsole->Output("Chunk %s: its %u offsets do not fit in it\n", tag, *count);
        return false;
    }
    return true;
}

// Returns null both for an index out of range and for an empty slot in the table, so callers need
// a single test.
AudioGroup* GroupAt(int g) {
    if (g < 0 || g >= static_cast<int>(g_Audio.groups.size())) return nullptr;
    return g_Audio.groups[static_cast<size_t>(g)];
}

void DeleteMixerBuffer(AudioSound* sound) {
    // The exchange takes the buffer name and leaves -1 in one step, so a second call finds nothing
    // to delete. Zero is not a usable OpenAL buffer name, hence the test for a positive value.
    const int32_t buffer = sound->mixerBuffer.exchange(-1);
    if (buffer > 0 && alIsBuffer(static_cast<ALuint>(buffer))) {
        const ALuint name = static_cast<ALuint>(buffer);
        alDeleteBuffers(1, &name);
    }
}

void FreeGroupFile(AudioGroup* group) {
    // The sounds' entries pointed into the file.
    for (AudioSound* s : group->sounds) {
        // These pointers must be cleared along with the file, because AudioSound_Prepare takes a
        // non-null audoEntry as readable data.
        s->audoEntry = nullptr;
        s->compressedData = nullptr;
        s->compressedLength = 0;
    }
    if (group->file) MemoryManager::Free(group->file);
    group->file = nullptr;
    group->fileLength = 0;
}

void LogState(const AudioGroup* group) {
    DebugConsole->Output("Audio group %d -> %s\n", group->index, kStateNames[group->state & 3]);
}

// The flag allows one join per start: AudioGroup_Poll joins a finished load, and
// AudioGroup_DestroyAll may then call this again without effect.
void JoinLoad(AudioGroup* group) {
    if (group->thread && group->threadJoinable) {
        Thread::Join(group->thread);
        group->threadJoinable = false;
    }
}

// Worker body. It walks group->sounds without a lock, so that list must not change while a load
// runs. The hook is also called on this thread, before each sound, with the number already done.
void LoadThread(Thread* thread) {
    AudioGroup* group = static_cast<AudioGroup*>(thread->userData);
    for (AudioSound* sound : group->sounds) {
        if (AudioGroup_LoadStepHook) AudioGroup_LoadStepHook(group->index, group->soundsLoaded);
        AudioSound_Prepare(sound, group->index);
        ++group->soundsLoaded;
        // The lock covers progress, which AudioGroup_LoadProgress reads from outside the worker.
        // The division rounds down: 1 sound of 3 gives 33.
        MutexLock hold(thread->stopLock);
        group->progress = group->soundCount > 0 ? group->soundsLoaded * 100 / group->soundCount : 100;
    }
}

// The Thread object and its mutex are made on the first load and kept for later ones until
// AudioGroup_DestroyAll. An earlier run must have been joined before this starts another.
bool StartThread(AudioGroup* group) {
    if (!group->thread) {
        group->thread = new Thread();
        group->thread->stopLock = new Mutex("TermMutex");
    }
    group->threadJoinable = Thread::Start(group->thread, LoadThread, group, "Audio group load thread", 0);
    return group->threadJoinable;
}

// AudioGroup_Poll takes false here as the end of the load.
bool ThreadRunning(const AudioGroup* group) {
    return group->thread && __atomic_load_n(&group->thread->running, __ATOMIC_ACQUIRE);
}

}  // namespace

// ------------------------------------------------------------ chunk readers

bool Audio_ReadSounds(const uint8_t* body, uint32_t length, const uint8_t* base, uint64_t fileSize) {
    DebugConsole->Output("Audio_Load()\n");
    Audio_FreeSounds();
    // A fatal runtime error ends the process with exit(), past the shutdown
    // that frees the records: the first read arranges for them to go at exit
    // too. After a normal shutdown this finds the tables empty.
    static bool freedAtExit = false;
    if (!freedAtExit) freedAtExit = atexit(Audio_FreeSounds) == 0;
    uint32_t count = 0;
    if (!ReadTable("SOND", body, length, &count)) return false;
    const FileSpan file{base, fileSize};
    // Both tables are full size from the start, so a sound's position equals its asset index even
    // when some entries are empty.
    g_Audio.sounds.assign(count, nullptr);
    g_Audio.soundNames.assign(count, nullptr);
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t offset = GameFile_U32(body + 4 + 4 * static_cast<size_t>(i));
        if (offset == 0) continue;
        // The fields read below end with the four bytes at offset 32, which makes 36 bytes.
        // Checking them together lets the later reads go without tests of their own.
        if (!file.Holds(offset, 36)) {
            MainConsole->Output("Chunk SOND: sound %u lies outside the file\n", i);
            return false;
        }
        const char* name = nullptr;
        const char* fileName = nullptr;
        if (!file.Text(file.U32(offset), &name) || !file.Text(file.U32(offset + 12), &fileName)) {
            MainConsole->Output("Chunk SOND: a name of sound %u lies outside the file\n", i);
            return false;
        }
        AudioSound* sound = new AudioSound();
        if (name) sound->name = name;
        if (fileName) sound->fileName = fileName;
        const int32_t flags = static_cast<int32_t>(file.U32(offset + 4));
        const uint32_t volumeBits = file.U32(offset + 20);
        float volume = 1.0f;
        // Copies the bits unchanged instead of converting the number: 0x3F800000 becomes 1.0.
        memcpy(&volume, &volumeBits, sizeof volumeBits);
        sound->volume = volume;
        sound->group = static_cast<int32_t>(file.U32(offset + 28));
        sound->audoIndex = static_cast<int32_t>(file.U32(offset + 32));
        // Below 100, a positive value sets both streamed and compressed. From 100 up the values
        // are exact: 100 sets both, 102 only compressed, 103 only decodeOnLoad. Others, such as 0
        // or 101, set none and end in the plain wave branch of AudioSound_Prepare.
        if (flags < 100) {
            sound->streamed = sound->compressed = flags > 0;
        } else {
            sound->streamed = flags == 100;
            sound->compressed = flags == 100 || flags == 102;
            sound->decodeOnLoad = flags == 103;
        }
        g_Audio.sounds[i] = sound;
        if (name) g_Audio.soundNames[i] = new std::string(name);
    }
    return true;
}

bool Audio_ReadWaves(const uint8_t* body, uint32_t length, const uint8_t* base, uint64_t fileSize, int group) {
    DebugConsole->Output("Audio_WAVs()\n");
    uint32_t count = 0;
    if (!ReadTable("AUDO", body, length, &count)) return false;
    const FileSpan file{base, fileSize};
    // Every entry is checked, whoever uses it: a length word inside the file
    // and the bytes it counts too.
    for (uint32_t e = 0; e < count; ++e) {
        const uint32_t offset = GameFile_U32(body + 4 + 4 * static_cast<size_t>(e));
        if (offset == 0) continue;
        if (!file.Holds(offset, 4) || !file.Holds(static_cast<uint64_t>(offset) + 4, file.U32(offset))) {
            MainConsole->Output("Chunk AUDO: entry %u lies outside the file\n", e);
            return false;
        }
    }
    for (AudioSound* sound : g_Audio.sounds) {
        if (!sound) continue;
        // Without a group table every sound is moved to group 0, whatever its record said, so that
        // a read for group 0 covers them all.
        if (g_Audio.groups.empty()) sound->group = 0;
        if (sound->group != group) continue;
        // Cleared first, so a sound whose entry is missing or has offset 0 ends up null and is
        // skipped when prepared.
        sound->audoEntry = nullptr;
        if (sound->audoIndex < 0 || static_cast<uint32_t>(sound->audoIndex) >= count) {
            // A streamed sound's data is a file of its own.
            if (sound->streamed) continue;
            MainConsole->Output("Chunk AUDO: sound %s names entry %d, which does not exist\n", sound->name.c_str(),
                                sound->audoIndex);
            continue;
        }
        const uint32_t offset = GameFile_U32(body + 4 + 4 * static_cast<size_t>(sound->audoIndex));
        // Points at the entry's length word, inside the caller's block. Nothing is copied, so the
        // block must outlive the sound's use of it.
        if (offset != 0) sound->audoEntry = base + offset;
    }
    return true;
}

bool AudioGroup_Read(const uint8_t* body, uint32_t length, const uint8_t* base, uint64_t fileSize) {
    DebugConsole->Output("AudioGroup_Load()\n");
    AudioGroup_DestroyAll();
    uint32_t count = 0;
    if (!ReadTable("AGRP", body, length, &count)) return false;
    const FileSpan file{base, fileSize};
    // Groups gather in a local table and reach g_Audio only once all have been read. After a
    // failure g_Audio.groups stays empty, since the old groups were destroyed above.
    std::vector<AudioGroup*> groups(count, nullptr);
    bool good = true;
    for (uint32_t i = 0; i < count && good; ++i) {
        const uint32_t offset = GameFile_U32(body + 4 + 4 * static_cast<size_t>(i));
        if (offset == 0) continue;
        const char* name = nullptr;
        if (!file.Holds(offset, 4) || !file.Text(file.U32(offset), &name)) {
            MainConsole->Output("Chunk AGRP: group %u lies outside the file\n", i);
            good = false;
            break;
        }
        AudioGroup* group = new AudioGroup();
        group->index = static_cast<int32_t>(i);
        if (name) group->name = name;
        groups[i] = group;
    }
    if (!good) {
        for (AudioGroup* g : groups) delete g;
        return false;
    }
    g_Audio.groups = std::move(groups);
    return true;
}

bool Audio_Load(uint8_t* body, uint32_t length, uint8_t* base) {
    return Audio_ReadSounds(body, length, base, FileSizeFor(body, length, base));
}

bool Audio_WAVs(uint8_t* body, uint32_t length, uint8_t* base, int group) {
    return Audio_ReadWaves(body, length, base, FileSizeFor(body, length, base), group);
}

bool AudioGroup_Load(uint8_t* body, uint32_t length, uint8_t* base) {
    return AudioGroup_Read(body, length, base, FileSizeFor(body, length, base));
}

void Audio_FreeSounds() {
    // Stream and sync threads may still be reading these sounds: they end
    // first, and the stream threads can start again on the next play.
    if (g_OggAudio.threads || !g_OggAudio.groups.empty()) {
        g_OggAudio.Shutdown();
        if (!g_Audio.sources.empty()) g_OggAudio.Init(4, static_cast<int>(g_Audio.sources.size()));
    }
    // The groups list sounds of these tables.
    for (AudioGroup* g : g_Audio.groups) {
        if (g) g->sounds.clear();
    }
    for (AudioSound* s : g_Audio.sounds) delete s;
    for (std::string* n : g_Audio.soundNames) delete n;
    g_Audio.sounds.clear();
    g_Audio.soundNames.clear();
}

// -------------------------------------------------------------- preparing

void AudioSound_Prepare(AudioSound* sound, int group) {
    // Called for group 0 by Audio_PrepareSounds and for other groups on their load thread. A sound
    // of another group is left alone until its own group loads.
    if (Audio_Off || !sound || !sound->audoEntry) return;
    if (g_Audio.groups.empty()) {
        sound->group = 0;
    } else if (sound->group != group) {
        return;
    }
    const uint8_t* data = sound->audoEntry + 4;
    const uint32_t length = GameFile_U32(sound->audoEntry);
    // A streamed sound can be marked compressed as well. Testing streamed first means its entry
    // bytes are not used.
    if (sound->streamed) {
        sound->resolvedPath.clear();
    } else if (sound->decodeOnLoad) {
        // Decoded whole now; the samples belong to the buffer from here on.
        sound->compressedData = data;
        sound->compressedLength = static_cast<int32_t>(length);
        const uint32_t buffer = DecompressOgg(sound);
        if (buffer != 0) {
            sound->mixerBuffer.store(static_cast<int32_t>(buffer));
            alSetBufferOwnsData(buffer);
        }
    } else if (sound->compressed) {
        // Ogg data is kept in place and decoded as it plays.
        sound->compressedData = data;
        sound->compressedLength = static_cast<int32_t>(length);
    } else {
        const unsigned int buffer = SoundHardware::LoadWave(data, length);
        if (buffer != 0 && alGetError() == AL_NO_ERROR) {
            sound->mixerBuffer.store(static_cast<int32_t>(buffer));
        } else {
            // A buffer that exists but came with an OpenAL error is deleted here, because its name
            // is not stored and nothing else could free it.
            if (buffer != 0 && alIsBuffer(buffer)) alDeleteBuffers(1, &buffer);
            MainConsole->Output("Sound %s: its sound data was refused; it will not play\n", sound->name.c_str());
        }
    }
}

void Audio_PrepareSounds() {
    if (!Audio_IsOn()) return;
    // Each group's list of its sound assets, in asset order.
    for (AudioGroup* g : g_Audio.groups) {
        if (!g) continue;
        // Starting from zero lets this run again without counting or listing a sound twice.
        g->soundCount = 0;
        g->soundsListed = 0;
        g->sounds.clear();
    }
    for (AudioSound* s : g_Audio.sounds) {
        // A sound whose group index matches no group is neither counted nor listed.
        if (AudioGroup* g = s ? GroupAt(s->group) : nullptr) ++g->soundCount;
    }
    for (AudioSound* s : g_Audio.sounds) {
        if (AudioGroup* g = s ? GroupAt(s->group) : nullptr) {
            g->sounds.push_back(s);
            ++g->soundsListed;
        }
    }
    // Passing 0 leaves the sounds of other groups for AudioGroup_StartLoad, as their data is not
    // in memory yet.
    for (AudioSound* s : g_Audio.sounds) AudioSound_Prepare(s, 0);
}

// ------------------------------------------------------------ group loads

bool AudioGroup_StartLoad(int g) {
    AudioGroup* group = GroupAt(g);
    // Group 0 is refused because its sounds come with the data file. Requiring the unloaded state
    // also blocks a second load while one is running or an unload is pending.
    if (g <= 0 || !group || group->soundCount <= 0 || group->state != AUDIOGROUP_UNLOADED) return false;
    char name[128];
    snprintf(name, sizeof name, "audiogroup%d.dat", g);
    int length = 0;
    uint8_t* file = LoadSave_ReadBundleFile(name, &length);
    if (!file) {
        DebugConsole->Output("Failed to load %s\n", name);
        return false;
    }
    // The tag is at byte 8, the chunk length at 12 and the body at 16. A file of 1016 bytes can
    // therefore hold a chunk of at most 1000. Files under 16 bytes get length 0 and are refused.
    const uint32_t audoLength = length >= 16 ? GameFile_U32(file + 12) : 0;
    const bool tagged = length >= 16 && memcmp(file + 8, "AUDO", 4) == 0;
    // The chunk must also fit in the file: a truncated file is refused here.
    if (!tagged || audoLength == 0 || audoLength > static_cast<uint32_t>(length) - 16 ||
        !Audio_ReadWaves(file + 16, audoLength, file, static_cast<uint64_t>(length), g)) {
        DebugConsole->Output("Format error loading %s\n", name);
        MemoryManager::Free(file);
        // Entries a failed read may have set point into the freed file.
        for (AudioSound* s : group->sounds) s->audoEntry = nullptr;
        return false;
    }
    // The group owns the block from here until FreeGroupFile, as its sounds now point into it.
    group->file = file;
    group->fileLength = length;
    group->state = AUDIOGROUP_LOADING;
    LogState(group);
    // Reset before the thread starts, because the worker counts up from this value.
    group->soundsLoaded = 0;
    {
        MutexLock hold(group->thread ? group->thread->stopLock : nullptr);
        group->progress = 0;
    }
    if (!StartThread(group)) {
        FreeGroupFile(group);
        group->state = AUDIOGROUP_UNLOADED;
        LogState(group);
        return false;
    }
    return true;
}

bool AudioGroup_Unload(int g) {
    AudioGroup* group = GroupAt(g);
    if (g <= 0 || !group || group->state != AUDIOGROUP_LOADED) return false;
    // Only the stop is requested here. Buffers and file are released by AudioGroup_Poll once
    // AudioGroup_IsSilent agrees, since voices may still be reading them.
    group->state = AUDIOGROUP_UNLOADING;
    LogState(group);
    AudioGroup_StopAll(g);
    return true;
}

bool AudioGroup_IsLoaded(int g) {
    if (g == 0) return true;
    const AudioGroup* group = GroupAt(g);
    return group && group->state == AUDIOGROUP_LOADED;
}

// Can return 100 while the group still counts as loading, until the next AudioGroup_Poll.
// AudioGroup_IsLoaded is the test for readiness.
int AudioGroup_LoadProgress(int g) {
    if (g == 0) return 100;
    AudioGroup* group = GroupAt(g);
    if (!group) return 0;
    if (group->state == AUDIOGROUP_LOADED) return 100;
    if (group->state == AUDIOGROUP_LOADING && group->thread) {
        MutexLock hold(group->thread->stopLock);
        return group->progress;
    }
    return 0;
}

const char* AudioGroup_GetName(int g) {
    const AudioGroup* group = GroupAt(g);
    // The text belongs to the group, so the pointer is invalid once AudioGroup_DestroyAll has run.
    return group ? group->name.c_str() : "<undefined>";
}

void AudioGroup_StopAll(int g) {
    for (AudioVoice* v : g_Audio.voices) {
        if (!v->active || v->stopping) continue;
        const AudioSound* sound = Audio_GetSound(v->soundId);
        if (sound && sound->group == g) AudioVoice_Stop(v, false);
    }
}

void AudioGroup_SetGain(int g, float gain, int milliseconds) {
    for (size_t i = 0; i < g_Audio.sounds.size(); ++i) {
        // The sound's table position doubles as the id passed on. Going through sounds rather than
        // voices applies the gain even to those not playing.
        if (g_Audio.sounds[i] && g_Audio.sounds[i]->group == g) Audio_SoundGain(static_cast<int>(i), gain, milliseconds);
    }
}

bool AudioGroup_IsSilent(int g) {
    for (const AudioVoice* v : g_Audio.voices) {
        // A voice that is stopping but still active counts as sound, which keeps the file alive
        // until it has ended.
        if (!v->active) continue;
        const AudioSound* sound = Audio_GetSound(v->soundId);
        if (sound && sound->group == g) return false;
    }
    // A sync-group member reads its sound's bytes from the group file too.
    const AudioGroup* group = g >= 0 && g < static_cast<int>(g_Audio.groups.size()) ? g_Audio.groups[static_cast<size_t>(g)] : nullptr;
    if (group) {
        for (const AudioSound* s : group->sounds) {
            // Only compressed sounds matter here, because they are decoded from the file's bytes
            // as they play.
            if (s && s->compressed && g_OggAudio.SyncGroupsUseSound(s)) return false;
        }
    }
    return true;
}

void AudioGroup_Poll() {
    // Starts at 1 because group 0 has no file to load or unload.
    for (size_t g = 1; g < g_Audio.groups.size(); ++g) {
        AudioGroup* group = g_Audio.groups[g];
        if (!group) continue;
        if (group->state == AUDIOGROUP_LOADING && group->thread && !ThreadRunning(group)) {
            group->state = AUDIOGROUP_LOADED;
            LogState(group);
            // Joining now leaves the Thread object ready for another load after an unload.
            JoinLoad(group);
            const int map = CreateDsMap(2, "type", 0.0, "audiogroup_load", "group_id", static_cast<double>(g),
                                        static_cast<const char*>(nullptr));
            PostAsyncEvent(map, ASYNC_EVENT_AUDIO_GROUP);
        } else if (group->state == AUDIOGROUP_UNLOADING && AudioGroup_IsSilent(static_cast<int>(g))) {
            // Buffers go first, while the group is known to be silent, and then the file. The
            // unloaded state comes last and lets AudioGroup_StartLoad accept the group again.
            for (AudioSound* s : group->sounds) DeleteMixerBuffer(s);
            FreeGroupFile(group);
            group->state = AUDIOGROUP_UNLOADED;
            LogState(group);
        }
    }
}

void AudioGroup_DestroyAll() {
    for (AudioGroup* group : g_Audio.groups) {
        if (!group) continue;
        // A load still running at shutdown is waited for: it writes into the
        // group's sounds.
        JoinLoad(group);
        if (group->thread) {
            // Must follow the join, because the worker locks this mutex after every sound.
            delete group->thread->stopLock;
            delete group->thread;
        }
        FreeGroupFile(group);
        delete group;
    }
    g_Audio.groups.clear();
}
