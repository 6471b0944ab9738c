/*
 * Turns the LANG chunk into arrays of text pointers and keeps the index of the current language.
 * Loading drops the previous table, checks the size its counts imply, resolves the text references
 * and only then makes language 0 current, so a failed load ends with an empty table. Selection
 * moves only the index. The arrays belong to this code but the texts stay in the loaded file,
 * which must outlive the table.
 */
#include "core/languages.h"

#include <cstring>

#include "core/game_file.h"
#include "foundation/console.h"
#include "foundation/memory_manager.h"

int32_t Language_Count = 0;
int32_t Language_KeyCount = 0;
const char** Language_Keys = nullptr;
LanguageEntry* Language_Table = nullptr;
int32_t Language_Current = -1;

namespace {

// Null on either side is no match, even null against null, so an entry without a name is never
// matched by name.
bool Same(const char* a, const char* b) { return a && b && strcmp(a, b) == 0; }

// Resolves count string references at p into out; false when one leaves the file.
bool ReadTexts(const uint8_t* p, int32_t count, const char** out) {
    for (int32_t i = 0; i < count; ++i) {
        if (!GameFile_String(GameFile_U32(p + 4 * static_cast<size_t>(i)), &out[i])) return false;
    }
    return true;
}

}  // namespace

void Language_Free() {
    if (Language_Table) {
        for (int32_t i = 0; i < Language_Count; ++i) ZV_FREE(Language_Table[i].texts);
    }
    ZV_FREE(Language_Table);
    ZV_FREE(Language_Keys);
    Language_Table = nullptr;
    Language_Keys = nullptr;
    Language_Count = 0;
    Language_KeyCount = 0;
    Language_Current = -1;
}

bool Language_Load(uint8_t* body, uint32_t length, uint8_t*) {
    Language_Free();
    if (length < 12) {
        MainConsole->Output("Chunk LANG: %u bytes, too short for its counts\n", length);
        return false;
    }
    const int32_t languages = GameFile_I32(body + 4);
    const int32_t keys = GameFile_I32(body + 8);
    if (languages <= 0 || keys <= 0) return true;  // an empty table, no current language

    // A record is a name, a region and one reference per key, 4 bytes each. With 2 languages of 3
    // keys a record is 20 bytes and the chunk needs 12 + 12 + 40 = 64. The sums are 64-bit because
    // large counts would wrap in 32 bits and pass the check.
    const uint64_t record = 8 + 4 * static_cast<uint64_t>(keys);
    const uint64_t needed = 12 + 4 * static_cast<uint64_t>(keys) + static_cast<uint64_t>(languages) * record;
    if (needed > length) {
        MainConsole->Output("Chunk LANG: %d languages of %d keys need %llu bytes, the chunk holds %u\n", languages,
                            keys, static_cast<unsigned long long>(needed), length);
        return false;
    }
    Language_Keys = static_cast<const char**>(ZV_ALLOC(sizeof(char*) * static_cast<size_t>(keys), true));
    Language_Table = static_cast<LanguageEntry*>(ZV_ALLOC(sizeof(LanguageEntry) * static_cast<size_t>(languages), true));
    if (!Language_Keys || !Language_Table) {
        MainConsole->Output("Chunk LANG: no memory for the language table\n");
        Language_Free();
        return false;
    }
    // Set before the texts are read, so that Language_Free reaches the arrays made so far when a
    // later reference fails.
    Language_Count = languages;
    Language_KeyCount = keys;
    bool ok = ReadTexts(body + 12, keys, Language_Keys);
    const uint8_t* at = body + 12 + 4 * static_cast<size_t>(keys);
    for (int32_t i = 0; ok && i < languages; ++i, at += record) {
        LanguageEntry& language = Language_Table[i];
        language.texts = static_cast<const char**>(ZV_ALLOC(sizeof(char*) * static_cast<size_t>(keys), true));
        ok = language.texts && GameFile_String(GameFile_U32(at), &language.name) &&
             GameFile_String(GameFile_U32(at + 4), &language.region) && ReadTexts(at + 8, keys, language.texts);
    }
    if (!ok) {
        MainConsole->Output("Chunk LANG: a text reference lies outside the file\n");
        Language_Free();
        return false;
    }
    Language_Current = 0;
    return true;
}

void Language_Select(const char* name, const char* region) {
    if (!name || !region || Language_Count <= 0 || !Language_Table) return;
    int32_t chosen = -1;
    for (int32_t i = 0; i < Language_Count; ++i) {
        const LanguageEntry& language = Language_Table[i];
        if (!Same(language.name, name)) continue;
        if (Same(language.region, region)) {
            Language_Current = i;
            return;
        }
        const bool noRegion = !language.region || language.region[0] == '\0';
        // The first entry of the name holds until one without a region replaces it. Asking for
        // en/AU among en/US, en with no region and en/GB sets chosen to 0, then 1, where it stays.
        if (chosen < 0 || noRegion) chosen = i;
    }
    Language_Current = chosen >= 0 ? chosen : 0;
}

void Language_GetCurrent(char** name, char** region) {
    *name = nullptr;
    *region = nullptr;
    if (Language_Current < 0 || Language_Current >= Language_Count || !Language_Table) return;
    *name = MemoryManager_CopyText(Language_Table[Language_Current].name);
    *region = MemoryManager_CopyText(Language_Table[Language_Current].region);
}
