// The achievement cache: posts that a platform's service could not take yet,
// kept as a list, written to the save area and replayed one entry at a time;
// and the completion routine of cloud requests. On this platform nothing
// sets the achievements-available flag, so the replay never starts, but the
// file is still read at start-up and written at shutdown so that a player's
// pending posts survive.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "data/data.h"
#include "foundation/console.h"
#include "foundation/file_utils.h"
#include "foundation/memory_manager.h"
#include "foundation/threads.h"
#include "platform/platform.h"

namespace {

// One pending post, a node of a doubly linked list kept in order of posting. The node and its name
// are a single allocation, so one Free releases both, and the name has no lifetime of its own.
struct CacheEntry {
    CacheEntry* next;
    CacheEntry* previous;
    // 1 is a score, 2 and 3 are achievements. Update drops an entry of another type when it
    // reaches the head.
    int32_t type;
    // Raw 32 bits whose meaning depends on type: a signed integer for a score, the bits of a float
    // percentage for an achievement.
    uint32_t value;
    char name[1];  // the name's bytes follow the header in the same block
};

constexpr int32_t kMaxEntriesBeforeAppend = 2048;  // so the list holds at most 2049
constexpr int32_t kRetryWaitFrames = 600;
constexpr int32_t kCloudEvent = 67;

CacheEntry* g_head = nullptr;
CacheEntry* g_tail = nullptr;
int32_t g_count = 0;
// Set by each change to the list and cleared by a save or a clear. It matters for an empty list,
// where it tells "emptied since the last save" from "nothing was ever there".
bool g_dirty = false;
Mutex* g_lock = nullptr;

int32_t g_state = ACHIEVEMENT_STATE_IDLE;
// The entry being posted. It stays linked in the list until the answer arrives, so a save made
// meanwhile still contains it.
CacheEntry* g_current = nullptr;
int32_t g_wait = 0;
bool g_available = false;

std::string CacheFileName() {
    const char* player = Platform_GetPlayerName();
    if (player == nullptr || player[0] == '\0') return std::string();
    return std::string(player) + "achievementcache.dat";
}

// name needs no terminator of its own, as exactly nameLength bytes are copied. The one byte of
// name[1] in the header leaves room for the zero added here. If the allocation fails, the list
// stays as it was.
void Append(int32_t type, const char* name, size_t nameLength, uint32_t value) {
    auto* entry = static_cast<CacheEntry*>(ZV_ALLOC(sizeof(CacheEntry) + nameLength, false));
    if (entry == nullptr) return;
    entry->next = nullptr;
    entry->previous = g_tail;
    entry->type = type;
    entry->value = value;
    memcpy(entry->name, name, nameLength);
    entry->name[nameLength] = '\0';
    if (g_tail) g_tail->next = entry;
    else g_head = entry;
    g_tail = entry;
    ++g_count;
    g_dirty = true;
}

// Takes an entry out without freeing it: the caller either frees it or links it in again. Both
// links are reset, so a caller that puts the entry at the tail already has a null next.
void Unlink(CacheEntry* entry) {
    if (entry->previous) entry->previous->next = entry->next;
    else g_head = entry->next;
    if (entry->next) entry->next->previous = entry->previous;
    else g_tail = entry->previous;
    entry->next = entry->previous = nullptr;
    --g_count;
    g_dirty = true;
}

// Writes the lowest byte first whatever the machine's byte order: 0x12345678 becomes 78 56 34 12.
// GetU32 must mirror this.
void PutU32(std::vector<uint8_t>* out, uint32_t v) {
    for (int i = 0; i < 4; ++i) out->push_back(static_cast<uint8_t>(v >> (8 * i)));
}

// The caller must have checked that four bytes are left. Each byte is widened to unsigned before
// the shift, because a byte of 128 or more shifted by 24 would not fit a signed int.
uint32_t GetU32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
           static_cast<uint32_t>(p[3]) << 24;
}

// The platform's posts: this platform has no service, so they only say what
// they would have sent and never answer.
void PostScore(const char* name, int32_t) { MainConsole->Output("Post High Score %s\n", name); }
void PostAchievement(int32_t, const char* name, float) { MainConsole->Output("Post Achievement %s\n", name); }

}  // namespace

void AchievementCache_Init() {
    // The lock must exist before the clear below, which takes it. A repeated call keeps the same
    // mutex.
    if (g_lock == nullptr) g_lock = new Mutex("comsachievementcache");
    AchievementCache_Clear();
}

void AchievementCache_Clear() {
    MutexLock hold(g_lock);
    while (g_head) {
        CacheEntry* entry = g_head;
        Unlink(entry);
        MemoryManager::Free(entry);
    }
    // Unlink has just set the flag. Clearing it keeps a later save of the empty list from
    // overwriting the player's file, so this empties memory only.
    g_dirty = false;
    g_current = nullptr;
    g_state = ACHIEVEMENT_STATE_IDLE;
    g_wait = 0;
}

// Each record is a four-byte type, a zero-terminated name and a four-byte value. Type 1, name "ab"
// and value 5 take 4 + 3 + 4 = 11 bytes. A record cut short ends the load, and the complete ones
// before it are kept.
void AchievementCache_LoadBytes(const uint8_t* bytes, size_t size) {
    size_t at = 0;
    bool added = false;
    while (at < size) {
        if (size - at < 4) break;
        const uint32_t type = GetU32(bytes + at);
        at += 4;
        // The search stops at the end of the buffer, so a name without a terminator ends the load
        // instead of being read past the data.
        const void* end = memchr(bytes + at, 0, size - at);
        if (end == nullptr) break;
        const size_t nameLength = static_cast<const uint8_t*>(end) - (bytes + at);
        const char* name = reinterpret_cast<const char*>(bytes + at);
        at += nameLength + 1;
        if (size - at < 4) break;
        const uint32_t value = GetU32(bytes + at);
        at += 4;
        // With the list full, the remaining records are still parsed but not added.
        if (g_count <= kMaxEntriesBeforeAppend) {
            Append(static_cast<int32_t>(type), name, nameLength, value);
            added = true;
        }
    }
    // One write for the whole load rather than one per entry: the contents
    // are the same either way.
    if (added) AchievementCache_Save();
}

void AchievementCache_Load() {
    // A list with entries counts as loaded already; reading the file again would add its posts a
    // second time.
    if (g_count > 0) return;
    const std::string file = CacheFileName();
    if (file.empty()) return;
    int length = 0;
    unsigned char* bytes = LoadSave_ReadSaveFile(file.c_str(), &length);
    if (bytes == nullptr) return;
    AchievementCache_LoadBytes(bytes, length > 0 ? static_cast<size_t>(length) : 0);
    MemoryManager::Free(bytes);
}

void AchievementCache_Save() {
    const std::string file = CacheFileName();
    std::vector<uint8_t> out;
    for (CacheEntry* e = g_head; e; e = e->next) {
        PutU32(&out, static_cast<uint32_t>(e->type));
        out.insert(out.end(), e->name, e->name + strlen(e->name) + 1);
        PutU32(&out, e->value);
    }
    // An emptied list writes an empty file: otherwise posts already
    // delivered would come back at the next start.
    if (!file.empty() && (!out.empty() || g_dirty)) {
        LoadSave_WriteSaveFile(file.c_str(), out.data(), static_cast<int64_t>(out.size()));
    }
    g_dirty = false;
}

void AchievementCache_Add(int32_t type, const char* name, uint32_t value) {
    AchievementCache_Load();
    AchievementCache_AddNoLoad(type, name, value);
}

void AchievementCache_AddNoLoad(int32_t type, const char* name, uint32_t value) {
    // With 2048 entries one more gets in and makes 2049; after that new posts are dropped and the
    // older ones stay.
    if (g_count > kMaxEntriesBeforeAppend) return;
    if (name == nullptr) name = "";
    Append(type, name, strlen(name), value);
    AchievementCache_Save();
}

// Advances the replay by at most one step per call. IDLE posts the head and goes to POSTING, which
// does nothing here until AchievementCache_SetState reports POSTED or FAILED.
// AchievementCache_Save takes no lock itself, so it can be called while this one is held.
void AchievementCache_Update() {
    if (!g_available || g_count == 0) return;
    MutexLock hold(g_lock);
    switch (g_state) {
        case ACHIEVEMENT_STATE_IDLE: {
            g_current = g_head;
            g_state = ACHIEVEMENT_STATE_POSTING;
            if (g_current->type == 1) {
                PostScore(g_current->name, static_cast<int32_t>(g_current->value));
            } else if (g_current->type == 2 || g_current->type == 3) {
                float percent;
                // The percentage was stored as float bits, so it is copied back bit by bit; a cast
                // would convert the integer instead.
                memcpy(&percent, &g_current->value, sizeof percent);
                PostAchievement(g_current->type, g_current->name, percent);
            } else {
                CacheEntry* dropped = g_current;
                g_current = nullptr;
                Unlink(dropped);
                MemoryManager::Free(dropped);
                AchievementCache_Save();
                g_wait = kRetryWaitFrames;
                g_state = ACHIEVEMENT_STATE_WAITING;
            }
            break;
        }
        case ACHIEVEMENT_STATE_POSTED:
            if (g_current) {
                Unlink(g_current);
                MemoryManager::Free(g_current);
                g_current = nullptr;
                AchievementCache_Save();
            }
            g_state = ACHIEVEMENT_STATE_IDLE;
            break;
        case ACHIEVEMENT_STATE_FAILED:
            g_wait = kRetryWaitFrames;
            g_state = ACHIEVEMENT_STATE_WAITING;
            if (g_current) {
                // To the tail: every other pending post goes first.
                Unlink(g_current);
                // Unlink lowered the count and cleared next, so only previous, the tail and the
                // count need restoring. If this was the sole entry, the list is empty now and it
                // becomes the head again.
                g_current->previous = g_tail;
                if (g_tail) g_tail->next = g_current;
                else g_head = g_current;
                g_tail = g_current;
                ++g_count;
                g_current = nullptr;
                AchievementCache_Save();
            }
            break;
        case ACHIEVEMENT_STATE_WAITING:
            // A wait of 600 reaches 0 on the 600th call, which also returns to IDLE; the next post
            // starts one call later.
            if (g_wait > 0) --g_wait;
            if (g_wait == 0) g_state = ACHIEVEMENT_STATE_IDLE;
            break;
        default:
            break;
    }
}

void AchievementCache_SetState(int32_t state) {
    MutexLock hold(g_lock);
    g_state = state;
}

int32_t AchievementCache_State() { return g_state; }
int32_t AchievementCache_Count() { return g_count; }

// Walks from the head, with position 0 the oldest. Each output pointer may be null. The name
// points into the entry itself and is valid only until that entry is freed.
bool AchievementCache_Entry(int32_t position, int32_t* type, const char** name, uint32_t* value) {
    CacheEntry* e = g_head;
    for (int32_t i = 0; e && i < position; ++i) e = e->next;
    if (e == nullptr || position < 0) return false;
    if (type) *type = e->type;
    if (name) *name = e->name;
    if (value) *value = e->value;
    return true;
}

void Achievements_SetAvailable(bool on) { g_available = on; }
bool Achievements_Available() { return g_available; }

void Achievements_WriteCache() { AchievementCache_Save(); }

int32_t Cloud_OnResult(const CloudResult* result, int32_t* mapIndex) {
    // A missing buffer or a negative size counts as no data, so nothing below reads through a null
    // pointer.
    const int32_t size = result->size > 0 && result->data ? result->size : 0;
    const int32_t offset = result->offset;
    const char* bytes = reinterpret_cast<const char*>(result->data);
    // At most size bytes are printed: the response holds no terminator.
    MainConsole->Output("CloudFuncAsync. nDownloadBufferSize: %d. nDownloadOffset: %d. Buffer: %.*s.\n", size, offset,
                        size, bytes ? bytes : "");
    // The offset is held within 0 to size. With size 10 and offset 4 the parts are 4 and 6 bytes;
    // offset 15 gives 10 and 0, and offset -1 gives 0 and 10.
    const int32_t split = offset < 0 ? 0 : (offset > size ? size : offset);
    const std::string partOne = size > 0 ? std::string(bytes, split) : std::string();
    const std::string partTwo = size > split ? std::string(bytes + split, size - split) : std::string();
    // A part without text is stored as the real 0.
    auto text = [](const std::string& part, bool wanted) { return wanted && !part.empty() ? part.c_str() : nullptr; };
    // The status picks the keys that get text: below 0 the second part is the error, at 0 it is
    // the result, and from 0 up the first part is the description. The strings must outlive
    // CreateDsMap, which receives pointers into them.
    const int32_t status = result->status;
    DsMutex_Lock();
    *mapIndex = CreateDsMap(5, "id", static_cast<double>(result->id), nullptr, "errorString", 0.0,
                            text(partTwo, status < 0), "resultString", 0.0, text(partTwo, status == 0), "status",
                            static_cast<double>(status), nullptr, "description", 0.0, text(partOne, status >= 0));
    DsMutex_Unlock();
    return kCloudEvent;
}
