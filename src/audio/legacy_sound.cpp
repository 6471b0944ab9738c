// The legacy sound layer: the sound list read from the data file's "SOND" and
// "AUDO" chunks (when the game does not switch the audio engine on) or added
// from files, each sound's facade slot, and the facade the runner calls at
// start-up, every frame and at shutdown.
#include <cstring>
#include <vector>

#include "audio/audio_internal.h"
#include "audio/audio_mixer_calls.h"
#include "foundation/console.h"
#include "foundation/file_utils.h"
#include "foundation/memory_manager.h"
#include "foundation/stream.h"
#include "runtime/runtime.h"

namespace {

// Sounds and their names, parallel; an entry may be empty in both.
std::vector<CSound*> s_Sounds;
// Entries are owned copies from CopyText, freed with FreeText. One index serves both lists, so
// they must grow and clear together.
std::vector<char*> s_Names;

// What a sound's m_slot number refers to. A null sound is normal: slots for music played by name
// have none, and ReleaseSlot clears it while the slot stays active.
struct FacadeSlot {
    bool active = false;
    int32_t kind = 0;
    HardwareSound* sound = nullptr;
};
// Slots are handed out and never given back.
std::vector<FacadeSlot> s_Slots;
// The name of the last music started through the facade (the sound's own
// file name text, compared by content).
std::string s_LastMusic;
bool s_HasLastMusic = false;

char* CopyText(const char* text) {
    if (!text) return nullptr;
    const size_t n = strlen(text);
    char* copy = static_cast<char*>(MemoryManager::Alloc(n + 1, __FILE__, __LINE__, false));
    memcpy(copy, text, n + 1);
    return copy;
}

// Nulls the caller's pointer, so a second call does nothing; CSound::Reset runs twice when
// DeleteSound resets a sound and the destructor follows.
void FreeText(char*& text) {
    if (text) MemoryManager::Free(text);
    text = nullptr;
}

bool ValidSlot(int32_t slot) { return slot >= 0 && slot < static_cast<int32_t>(s_Slots.size()); }

// Takes the first inactive slot or appends one. Appending can move the whole vector, so callers
// keep the number and index again instead of holding a FacadeSlot reference across this call.
int32_t AllocSlot(int32_t kind) {
    size_t i = 0;
    while (i < s_Slots.size() && s_Slots[i].active) ++i;
    if (i == s_Slots.size()) s_Slots.emplace_back();
    FacadeSlot& slot = s_Slots[i];
    slot.active = true;
    // Kinds 1 and 3 are both stored as 1, the value Facade_SetVolume tests to send a volume to the
    // music instead of a hardware sound.
    slot.kind = kind == 3 ? 1 : kind;
    slot.sound = nullptr;
    return static_cast<int32_t>(i);
}

int32_t LoadWaveSlot(const uint8_t* entry, int32_t kind) {
    const int32_t slot = AllocSlot(kind);
    if (s_Slots[static_cast<size_t>(slot)].kind != 1 && entry) {
        // An entry is a 4-byte length followed by that many bytes: a length of 1000 loads 1000
        // bytes from entry + 4.
        s_Slots[static_cast<size_t>(slot)].sound = SoundHardware::Load(entry + 4, GameFile_U32(entry));
    }
    return slot;
}

int32_t LoadStreamSlot(const CStream* data, int32_t kind) {
    const int32_t slot = AllocSlot(kind);
    // The stream's own bytes are handed over, so the stream must outlive the hardware sound. There
    // is no kind test here, unlike in LoadWaveSlot.
    s_Slots[static_cast<size_t>(slot)].sound = SoundHardware::Load(data->GetData(), data->GetSize());
    return slot;
}

// The slot stays active; its hardware sound goes with the sound that owns
// the bytes it plays.
void ReleaseSlot(int32_t slot) {
    if (!ValidSlot(slot)) return;
    FacadeSlot& s = s_Slots[static_cast<size_t>(slot)];
    SoundHardware::Free(s.sound);
    s.sound = nullptr;
}

bool EndsWith(const char* name, const char* suffix) {
    const size_t n = strlen(name), m = strlen(suffix);
    return n >= m && memcmp(name + n - m, suffix, m) == 0;
}

// Leaves a null entry in place of erasing it, so later sounds keep their indices. The name is the
// caller's to free or keep: Sound_Delete frees it, Sound_Replace keeps it.
void DeleteSound(size_t i) {
    if (s_Sounds[i]) {
        s_Sounds[i]->Reset();
        delete s_Sounds[i];
    }
    s_Sounds[i] = nullptr;
}

void FreeList() {
    for (size_t i = 0; i < s_Sounds.size(); ++i) DeleteSound(i);
    s_Sounds.clear();
    for (char*& n : s_Names) FreeText(n);
    s_Names.clear();
}

}  // namespace

// ------------------------------------------------------------------ CSound

CSound::~CSound() { Reset(); }

void CSound::Reset() {
    m_kind = -1;
    FreeText(m_extension);
    FreeText(m_fileName);
    m_effects = 0;
    m_volume = 1.0;
    m_pan = 0.0;
    m_preload = true;
    // The hardware sound first: its buffer reads the file data in place.
    ReleaseSlot(m_slot);
    m_slot = -1;
    delete m_fileData;
    m_fileData = nullptr;
}

bool CSound::LoadFromFile(const char* path, int32_t kind, bool preload) {
    Reset();
    if (!path || !File_Exists(path)) return false;
    m_extension = FileName_GetExtension(path);
    m_fileName = FileName_GetName(path);
    m_fileData = new CStream();
    m_fileData->LoadFromFile(path, 0);
    m_kind = kind;
    m_preload = preload;
    if (preload) Restore();
    return true;
}

void CSound::Discard() { m_slot = -1; }

void CSound::Restore() {
    SoundHardware::SetNextLabel(m_fileName);
    // Kind 0 is excluded, so an mp3 of kind 0 falls to the next branch and is loaded from its
    // bytes. Only the first four characters are compared, dot included.
    if (m_kind != 0 && m_extension && strncmp(m_extension, ".mp3", 4) == 0) {
        // Music plays by name; a kind other than 1 or 3 still gets a slot,
        // without a hardware sound.
        m_slot = LoadWaveSlot(nullptr, m_kind);
    } else if (m_kind >= 0 && m_kind != 3) {
        if (!m_fileData && !m_audoEntry) return;
        m_slot = (m_fileData && !m_audoEntry) ? LoadStreamSlot(m_fileData, m_kind) : LoadWaveSlot(m_audoEntry, m_kind);
    } else if (m_kind == 3) {
        m_slot = LoadWaveSlot(nullptr, 3);
    }
    // A new slot does not know this sound's volume, so it is applied here at once, with no fade
    // time. For kinds 1 and 3 it reaches the music volume.
    if (m_slot >= 0) Facade_SetVolume(m_slot, 0, m_volume);
}

int32_t CSound_Play(CSound* sound) {
    if (!sound) return -1;
    // Sounds that were not preloaded, or were discarded, get their slot at first play. The result
    // is still -1 if Restore finds no bytes to load.
    if (sound->m_slot < 0) sound->Restore();
    return sound->m_slot;
}

// ------------------------------------------------------------- sound list

bool Sound_Init(uint8_t* body, uint32_t length, uint8_t* base) {
    DebugConsole->Output("Sound_Init()\n");
    FreeList();
    if (length < 4) {
        MainConsole->Output("Chunk SOND: too short for its count\n");
        return false;
    }
    const uint32_t count = GameFile_U32(body);
    // Dividing the room left avoids the 32-bit overflow that 4 * count could have: a length of 20
    // leaves room for 4 offsets.
    if (count > (length - 4) / 4) {
        MainConsole->Output("Chunk SOND: its %u offsets do not fit in it\n", count);
        return false;
    }
    // Offsets count from base. For the loaded game file the limit is its size; otherwise it is the
    // end of this chunk, so a body 100 bytes in with length 50 gives 150.
    const uint64_t fileSize = (base == GameFile_Data && GameFile_Size > 0) ? static_cast<uint64_t>(GameFile_Size)
                                                                            : static_cast<uint64_t>(body - base) + length;
    auto text = [&](uint32_t offset, const char** out) {
        *out = nullptr;
        if (offset == 0) return true;
        // A terminator must occur before the limit, or the strlen in CopyText would run past the
        // data.
        if (offset >= fileSize || !memchr(base + offset, 0, static_cast<size_t>(fileSize - offset))) return false;
        *out = reinterpret_cast<const char*>(base + offset);
        return true;
    };
    s_Sounds.assign(count, nullptr);
    s_Names.assign(count, nullptr);
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t offset = GameFile_U32(body + 4 + 4 * static_cast<size_t>(i));
        // The entry stays null but keeps its place, so a sound's index equals its position in the
        // chunk.
        if (offset == 0) continue;
        // An entry is nine 4-byte fields, the last at e + 32, hence 36 bytes. Subtracting after
        // the first test cannot wrap.
        if (offset > fileSize || fileSize - offset < 36) {
            MainConsole->Output("Chunk SOND: sound %u lies outside the file\n", i);
            return false;
        }
        const uint8_t* e = base + offset;
        const char *name, *extension, *fileName;
        // Checked before the sound is allocated, so returning here leaves nothing to free; sounds
        // already read stay in the list.
        if (!text(GameFile_U32(e), &name) || !text(GameFile_U32(e + 8), &extension) ||
            !text(GameFile_U32(e + 12), &fileName)) {
            MainConsole->Output("Chunk SOND: a name of sound %u lies outside the file\n", i);
            return false;
        }
        CSound* sound = new CSound();
        sound->m_kind = GameFile_I32(e + 4);
        sound->m_extension = CopyText(extension);
        sound->m_fileName = CopyText(fileName);
        sound->m_effects = GameFile_I32(e + 16);
        float volume, pan;
        const uint32_t vb = GameFile_U32(e + 20), pb = GameFile_U32(e + 24);
        memcpy(&volume, &vb, 4);
        memcpy(&pan, &pb, 4);
        sound->m_volume = volume;
        sound->m_pan = pan;
        sound->m_preload = GameFile_U32(e + 28) != 0;
        sound->m_audioIndex = GameFile_I32(e + 32);
        s_Sounds[i] = sound;
        s_Names[i] = CopyText(name ? name : "");
    }
    return true;
}

// Needs Sound_Init to have run, as it only binds bytes to sounds already listed. The first loop
// checks all entries before the second changes any sound, so a bad chunk leaves the sounds as they
// were.
bool Wave_Init(uint8_t* body, uint32_t length, uint8_t* base) {
    DebugConsole->Output("Wave_Init()\n");
    if (length < 4) {
        MainConsole->Output("Chunk AUDO: too short for its count\n");
        return false;
    }
    const uint32_t count = GameFile_U32(body);
    if (count > (length - 4) / 4) {
        MainConsole->Output("Chunk AUDO: its %u offsets do not fit in it\n", count);
        return false;
    }
    const uint64_t fileSize = (base == GameFile_Data && GameFile_Size > 0) ? static_cast<uint64_t>(GameFile_Size)
                                                                            : static_cast<uint64_t>(body - base) + length;
    for (uint32_t i = 0; i < count; ++i) {
        const uint64_t offset = GameFile_U32(body + 4 + 4 * static_cast<size_t>(i));
        if (offset == 0) continue;
        // The length is read only after its own four bytes are known to fit. In a 1000-byte file,
        // an entry at 900 may hold at most 96 bytes.
        if (offset + 4 > fileSize || GameFile_U32(base + offset) > fileSize - offset - 4) {
            MainConsole->Output("Chunk AUDO: entry %u lies outside the file\n", i);
            return false;
        }
    }
    for (CSound* sound : s_Sounds) {
        if (!sound) continue;
        sound->m_audoEntry = nullptr;
        if (sound->m_audioIndex < 0 || static_cast<uint32_t>(sound->m_audioIndex) >= count) continue;
        const uint32_t offset = GameFile_U32(body + 4 + 4 * static_cast<size_t>(sound->m_audioIndex));
        // Points into the game file without copying, so that data must stay in memory as long as
        // sounds may be restored.
        if (offset != 0) sound->m_audoEntry = base + offset;
    }
    return true;
}

void Sound_FreeAll() {
    FreeList();
    // The engine's tables go too.
    AudioGroup_DestroyAll();
    Audio_FreeSounds();
}

void Sound_DestroyAll() {
    FreeList();
    // What the engine's own shutdown did not free (it does not run under
    // "-noaudio", yet the chunks were read).
    AudioGroup_DestroyAll();
    Audio_FreeSounds();
}

bool Sound_RestoreAll() {
    for (CSound* sound : s_Sounds) {
        // Belongs after Wave_Init: before it, a sound that needs its AUDO bytes has none, and
        // Restore returns without a slot.
        if (sound && sound->m_preload) sound->Restore();
    }
    return true;
}

int32_t Sound_Count() { return static_cast<int32_t>(s_Sounds.size()); }

bool Sound_Exists(int32_t index) {
    return index >= 0 && index < Sound_Count() && s_Sounds[static_cast<size_t>(index)] != nullptr;
}

const char* Sound_GetName(int32_t index) {
    if (!Sound_Exists(index) || !s_Names[static_cast<size_t>(index)]) return "<undefined>";
    return s_Names[static_cast<size_t>(index)];
}

int Sound_Find(const char* name) {
    if (!name) return -1;
    for (int32_t i = 0; i < Sound_Count(); ++i) {
        const char* n = s_Names[static_cast<size_t>(i)];
        if (s_Sounds[static_cast<size_t>(i)] && n && strcmp(n, name) == 0) return i;
    }
    return -1;
}

CSound* Sound_Data(int32_t index) {
    if (index < 0 || index >= Sound_Count()) return nullptr;
    return s_Sounds[static_cast<size_t>(index)];
}

int32_t Sound_Add(const char* fileName, int32_t kind, bool preload) {
    const int32_t index = Sound_Count();
    CSound* sound = new CSound();
    // Appended before the load, so a failed add still uses up an index: with 5 sounds it returns
    // -1, and the next add gets 6.
    s_Sounds.push_back(sound);
    s_Names.push_back(CopyText(fileName ? fileName : ""));
    return sound->LoadFromFile(fileName, kind, preload) ? index : -1;
}

bool Sound_Replace(int32_t index, const char* fileName, int32_t kind, bool preload) {
    if (index < 0 || index >= Sound_Count()) return false;
    DeleteSound(static_cast<size_t>(index));
    CSound* sound = new CSound();
    // The index and name stay as they were; the old sound is gone even if the new file then fails
    // to load.
    s_Sounds[static_cast<size_t>(index)] = sound;
    return sound->LoadFromFile(fileName, kind, preload);
}

bool Sound_Delete(int32_t index) {
    if (!Sound_Exists(index)) return false;
    DeleteSound(static_cast<size_t>(index));
    FreeText(s_Names[static_cast<size_t>(index)]);
    return true;
}

// ------------------------------------------------------------------ facade

void Facade_Init() {
    SoundHardware::Init();
    for (FacadeSlot& slot : s_Slots) SoundHardware::Free(slot.sound);
    // Slot numbers taken before this no longer refer to anything, so sounds have to be restored
    // after it.
    s_Slots.clear();
    s_HasLastMusic = false;
    Audio_Init();
}

bool Facade_Quit() {
    // The hardware sounds go with the device; the slots stay handed out.
    for (FacadeSlot& slot : s_Slots) {
        SoundHardware::Free(slot.sound);
        // Nulled so that ReleaseSlot, run when a sound is deleted afterwards, does not free the
        // same hardware sound again.
        slot.sound = nullptr;
    }
    SoundHardware::Quit();
    return true;
}

void Facade_Tick() {
    if (Audio_Off) return;
    SoundHardware::Tick();
    Audio_Tick();
}

void Sound_Play(const char* fileName, int32_t slot, bool loop) {
    if (Audio_Off) return;
    if (fileName) {
        // The name decides before the slot: music files go to the music player and are remembered,
        // so Sound_Stop and Facade_IsPlaying can recognise them by name.
        if (EndsWith(fileName, ".mp3")) {
            s_LastMusic = fileName;
            s_HasLastMusic = true;
            SoundHardware::PlayMP3(fileName, loop);
            return;
        }
        if (EndsWith(fileName, ".mid") || EndsWith(fileName, ".midi")) {
            s_LastMusic = fileName;
            s_HasLastMusic = true;
            SoundHardware::PlayMIDI(fileName, loop);
            return;
        }
    }
    if (ValidSlot(slot)) SoundHardware::Play(s_Slots[static_cast<size_t>(slot)].sound, loop);
}

void Sound_Stop(const char* fileName, int32_t slot) {
    if (Audio_Off) return;
    // Only the last music started matches. After a.mp3 and then b.mp3, stopping a.mp3 leaves the
    // music alone and falls to the slot.
    if (fileName && s_HasLastMusic && s_LastMusic == fileName) {
        SoundHardware::StopMusic();
        s_HasLastMusic = false;
    } else if (ValidSlot(slot)) {
        SoundHardware::Stop(s_Slots[static_cast<size_t>(slot)].sound);
    }
}

bool Facade_IsPlaying(const char* fileName, int32_t slot) {
    if (Audio_Off) return false;
    if (fileName && s_HasLastMusic && s_LastMusic == fileName) return SoundHardware::PlayingMP3();
    if (ValidSlot(slot)) return SoundHardware::Playing(s_Slots[static_cast<size_t>(slot)].sound);
    return false;
}

bool Sound_IsPlaying(const char* fileName, int32_t slot) { return Facade_IsPlaying(fileName, slot); }

void Facade_StopAll() {
    if (Audio_Off) return;
    for (FacadeSlot& s : s_Slots) SoundHardware::Stop(s.sound);
    SoundHardware::StopMusic();
}

void Facade_SetVolume(int32_t slot, int32_t milliseconds, double volume) {
    if (Audio_Off || !ValidSlot(slot)) return;
    const FacadeSlot& s = s_Slots[static_cast<size_t>(slot)];
    if (s.kind == 1) {
        SoundHardware::SetVolume(SoundHardware::MusicMarker(), static_cast<float>(volume), milliseconds);
    } else {
        SoundHardware::SetVolume(s.sound, static_cast<float>(volume), milliseconds);
    }
}

void Facade_SetMasterVolume(float volume) {
    if (Audio_Off) return;
    SoundHardware::SetMasterVolume(volume);
}

// Every active slot's hardware sound, for the per-frame fade step.
void Facade_ForEachSound(void (*step)(HardwareSound*)) {
    for (FacadeSlot& s : s_Slots) {
        if (s.active && s.sound) step(s.sound);
    }
}

HardwareSound* Facade_SlotSound(int32_t slot) { return ValidSlot(slot) ? s_Slots[static_cast<size_t>(slot)].sound : nullptr; }

// ------------------------------------------------------------------ CD

bool CD_Present() { return true; }
int32_t CD_Answer() { return 0; }
