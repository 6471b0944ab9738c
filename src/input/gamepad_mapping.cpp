// The mapping database: parsing and rendering mapping lines, loading them
// from texts and files, and the lookup by device GUID.
#include "input/gamepad_mapping.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>
#include <strings.h>

#include "foundation/console.h"
#include "foundation/file_utils.h"
#include "foundation/memory_manager.h"

// Keeps gamepad mappings in a linked list and converts them to and from lines of the form
// "guid,name,key:value,...". LoadText cuts a text into lines, Parse makes a mapping of each, and
// Push puts it at the head, after which the list owns it until Clear. FindByGuid returns the first
// match from the head, so what was loaded last wins. A key's position in this table is its index
// in a mapping's entries, and the conversion to pad frames relies on it: 16 to 19 are the sticks
// and 20 is "back". Reordering it breaks both.
const char* const GamepadMappingKeys[GAMEPAD_MAPPING_SLOTS] = {
    "a",          "b",          "x",     "y",      "leftshoulder", "rightshoulder", "lefttrigger",
    "righttrigger", "guide",    "start", "leftstick", "rightstick", "dpup",          "dpdown",
    "dpleft",     "dpright",    "leftx", "lefty",  "rightx",       "righty",        "back",
};

namespace {

// Newest mapping first; null when the database is empty.
GamepadMapping* g_head = nullptr;

// A decimal number of the digits at text[at..end): 0 without digits; held at
// the int32 maximum instead of overflowing.
int32_t ReadDecimal(const char* text, size_t at, size_t end) {
    int64_t n = 0;
    while (at < end && isdigit(static_cast<unsigned char>(text[at]))) {
        n = n * 10 + (text[at] - '0');
        // Capping at every digit, not once at the end, keeps the next multiplication far inside 64
        // bits however long the number is.
        if (n > INT32_MAX) n = INT32_MAX;
        ++at;
    }
    return static_cast<int32_t>(n);
}

// Ignores case, so "LeftX" finds slot 16. Parse drops keys that give -1.
int KeySlot(const char* key) {
    for (int i = 0; i < GAMEPAD_MAPPING_SLOTS; ++i) {
        if (strcasecmp(key, GamepadMappingKeys[i]) == 0) return i;
    }
    return -1;
}

int32_t PlatformNumber(const char* value) {
    if (strcasecmp(value, "windows") == 0) return GAMEPAD_PLATFORM_WINDOWS;
    if (strcasecmp(value, "mac os x") == 0) return GAMEPAD_PLATFORM_MACOSX;
    if (strcasecmp(value, "linux") == 0) return GAMEPAD_PLATFORM_LINUX;
    if (strcasecmp(value, "android") == 0) return GAMEPAD_PLATFORM_ANDROID;
    // An unknown word counts as Windows, so the mapping is stored but FindByGuid, which accepts
    // only Linux ones, passes over it.
    return GAMEPAD_PLATFORM_WINDOWS;
}

// PlatformNumber reads each of these words back to the same platform, since it ignores case.
const char* PlatformWord(int32_t platform) {
    switch (platform) {
        case GAMEPAD_PLATFORM_MACOSX: return "Mac OS X";
        case GAMEPAD_PLATFORM_ANDROID: return "android";
        case GAMEPAD_PLATFORM_LINUX: return "linux";
        default: return "Windows";
    }
}

}  // namespace

void Gamepad_GuidText(const uint8_t guid[16], char out[33]) {
    // The size 3 covers two digits and a terminator, which the next byte's digits overwrite. The
    // last one lands in out[32], so the buffer needs all 33 characters.
    for (int i = 0; i < 16; ++i) snprintf(out + 2 * i, 3, "%02x", guid[i]);
    out[32] = '\0';
}

// The strings are copied, so the arguments may be temporaries. The caller owns the result until it
// is given to Push.
GamepadMapping* GamepadMapping_Create(const char* guid, const char* name) {
    auto* m = static_cast<GamepadMapping*>(ZV_ALLOC(sizeof(GamepadMapping), true));
    if (m == nullptr) return nullptr;
    m->next = nullptr;
    m->guid = MemoryManager_CopyText(guid ? guid : "");
    m->name = MemoryManager_CopyText(name ? name : "");
    // A line without a "platform" field therefore counts as a Linux mapping and can be found.
    m->platform = GAMEPAD_PLATFORM_LINUX;
    m->ownedByDatabase = false;
    // A slot the line never mentions keeps this kind, and the frame conversion reads it as 0.
    for (GamepadMappingEntry& e : m->entries) e = {GAMEPAD_ENTRY_NONE, -1, -1, 0};
    return m;
}

// Does not unlink, so a mapping still in the list must not be freed here directly; Clear handles
// those.
void GamepadMapping_Delete(GamepadMapping* mapping) {
    if (mapping == nullptr) return;
    ZV_FREE(mapping->guid);
    ZV_FREE(mapping->name);
    ZV_FREE(mapping);
}

// "h0.4" gives hat 0 with mask 4, and "b3" button 3. "+a2~" sets the plus modifier, moves at to 1,
// reads axis 2 and finds "~" at position 3, adding the invert modifier.
void GamepadMapping_ParseValue(GamepadMappingEntry* entry, const char* value) {
    const size_t length = strlen(value);
    size_t at = 0;
    int32_t modifiers = 0;
    if (value[0] == '+') {
        modifiers = GAMEPAD_MODIFIER_PLUS;
        at = 1;
    } else if (value[0] == '-') {
        modifiers = GAMEPAD_MODIFIER_MINUS;
        at = 1;
    }
    entry->modifiers = modifiers;
    const char letter = at < length ? value[at] : '\0';
    // With an empty value, or a sign alone, the start lies at or past the end and ReadDecimal
    // returns 0 without reading a character.
    const int32_t number = ReadDecimal(value, at + 1, length);
    switch (letter) {
        case 'h':
            entry->kind = GAMEPAD_ENTRY_HAT;
            entry->index = number;
            // The mask is read three characters on, where a one-digit hat
            // number and its "." end; the look-ahead stays inside the value.
            entry->mask = ReadDecimal(value, at + 3, length);
            break;
        case 'b':
            entry->kind = GAMEPAD_ENTRY_BUTTON;
            entry->index = number;
            break;
        case 'a':
            entry->kind = GAMEPAD_ENTRY_AXIS;
            entry->index = number;
            // "~" counts only right after a one-digit axis number.
            if (at + 2 < length && value[at + 2] == '~') entry->modifiers |= GAMEPAD_MODIFIER_INVERT;
            break;
        default:
            // Only the modifiers have changed by now; kind and index keep what they held.
            DebugConsole->Output("Unable to parse gamepad mapping value - %s", value);
            break;
    }
}

// Returns null when the line lacks the two commas that close the GUID and the name. Otherwise the
// caller owns the mapping, which is not yet in the database.
GamepadMapping* GamepadMapping_Parse(const char* line) {
    if (line == nullptr) return nullptr;
    const std::string copy(line);
    const size_t guidEnd = copy.find(',');
    if (guidEnd == std::string::npos) return nullptr;
    const size_t nameEnd = copy.find(',', guidEnd + 1);
    if (nameEnd == std::string::npos) return nullptr;
    GamepadMapping* m = GamepadMapping_Create(copy.substr(0, guidEnd).c_str(),
                                              copy.substr(guidEnd + 1, nameEnd - guidEnd - 1).c_str());
    if (m == nullptr) return nullptr;
    size_t at = nameEnd + 1;
    // The "<=" admits one empty field after a trailing comma, which the test for ":" then ends.
    // Without that comma, end is the line's size and at moves one beyond it, which stops the loop.
    while (at <= copy.size()) {
        size_t end = copy.find(',', at);
        if (end == std::string::npos) end = copy.size();
        const std::string field = copy.substr(at, end - at);
        const size_t colon = field.find(':');
        // A field without ":" ends the line (the empty one after a trailing comma).
        if (colon == std::string::npos) break;
        const std::string key = field.substr(0, colon);
        const std::string value = field.substr(colon + 1);
        if (strcasecmp(key.c_str(), "platform") == 0) {
            m->platform = PlatformNumber(value.c_str());
        } else if (!value.empty()) {
            const int slot = KeySlot(key.c_str());
            // A repeated key is parsed onto the same entry, so the later value replaces the
            // earlier one. Unknown keys are skipped and the rest of the line still counts.
            if (slot >= 0) GamepadMapping_ParseValue(&m->entries[slot], value.c_str());
        }
        at = end + 1;
    }
    return m;
}

// Ends in a comma, which Parse accepts. Slots without a control are left out: the "continue" in
// the switch moves the outer loop to the next slot.
char* GamepadMapping_ToString(const GamepadMapping* mapping) {
    if (mapping == nullptr) return nullptr;
    std::string line = mapping->guid ? mapping->guid : "";
    line += ',';
    if (mapping->name) line += mapping->name;
    line += ",platform:";
    line += PlatformWord(mapping->platform);
    line += ',';
    for (int slot = 0; slot < GAMEPAD_MAPPING_SLOTS; ++slot) {
        const GamepadMappingEntry& e = mapping->entries[slot];
        char value[40];
        switch (e.kind) {
            case GAMEPAD_ENTRY_HAT: snprintf(value, sizeof value, "h%d.%d", e.index, e.mask); break;
            case GAMEPAD_ENTRY_BUTTON: snprintf(value, sizeof value, "b%d", e.index); break;
            case GAMEPAD_ENTRY_AXIS: snprintf(value, sizeof value, "a%d", e.index); break;
            default: continue;
        }
        line += GamepadMappingKeys[slot];
        line += ':';
        line += value;
        line += ',';
    }
    // The string dies on return, so the caller gets a copy of its own.
    return MemoryManager_CopyRange(line.data(), line.size());
}

// Takes ownership. Null is ignored, so a failed Parse can be passed straight in. Push a mapping
// only once: pushing the head again would link it to itself and no walk of the list would end.
void GamepadMapping_Push(GamepadMapping* mapping) {
    if (mapping == nullptr) return;
    mapping->ownedByDatabase = true;
    mapping->next = g_head;
    g_head = mapping;
}

GamepadMapping* GamepadMapping_Head() { return g_head; }

void GamepadMapping_Clear() {
    while (g_head != nullptr) {
        // Read before the delete, which frees the node holding it. Pointers handed out by
        // FindByGuid or Head are invalid after this function.
        GamepadMapping* next = g_head->next;
        GamepadMapping_Delete(g_head);
        g_head = next;
    }
}

int GamepadMapping_LoadText(const char* text, int length) {
    if (text == nullptr || length <= 0) return 0;
    // The text comes with a length and need not end in a NUL; the copy adds one, which c_str()
    // below depends on.
    const std::string copy(text, static_cast<size_t>(length));
    int added = 0;
    size_t at = 0;
    while (at < copy.size()) {
        size_t end = copy.find_first_of("\r\n", at);
        if (end == std::string::npos) end = copy.size();
        // Only the part before a NUL byte is the line's text.
        const std::string line(copy.c_str() + at, strnlen(copy.c_str() + at, end - at));
        // Comment lines are skipped without a message; any other line that fails to parse is
        // reported and loading goes on.
        if (line.empty() || line[0] != '#') {
            GamepadMapping* m = GamepadMapping_Parse(line.c_str());
            if (m != nullptr) {
                GamepadMapping_Push(m);
                ++added;
            } else {
                MainConsole->Output("Unable to parse mapping string - %s\n", line.c_str());
            }
        }
        // Skips a whole run of line ends at once, so "\r\n" counts as one break and blank lines
        // between mappings are not reported.
        at = copy.find_first_not_of("\r\n", end);
        if (at == std::string::npos) break;
    }
    return added;
}

int GamepadMapping_LoadFile(const char* name) {
    if (name == nullptr) return 0;
    unsigned char* bytes = nullptr;
    int length = 0;
    // A save file hides a bundle file of the same name. If it exists but cannot be read, the
    // result is 0 and the bundle is not tried.
    if (LoadSave_SaveFileExists(name)) {
        bytes = LoadSave_ReadSaveFile(name, &length);
    } else if (LoadSave_BundleFileExists(name)) {
        bytes = LoadSave_ReadBundleFile(name, &length);
    }
    if (bytes == nullptr) return 0;
    const int added = GamepadMapping_LoadText(reinterpret_cast<const char*>(bytes), length);
    // Parse copied all it needed, so no mapping points into these bytes.
    ZV_FREE(bytes);
    return added;
}

GamepadMapping* GamepadMapping_FindByGuid(const uint8_t guid[16]) {
    char hex[33];
    Gamepad_GuidText(guid, hex);
    for (GamepadMapping* m = g_head; m != nullptr; m = m->next) {
        // The platform test matters because a database may list the same GUID for several systems.
        // Case is ignored, as a file may write the hex digits in capitals while hex is lower case.
        if (m->platform == GAMEPAD_PLATFORM_LINUX && m->guid != nullptr && strcasecmp(m->guid, hex) == 0) return m;
    }
    return nullptr;
}

// Goes from the most general source to the most specific. Because Push adds at the head, the file
// overrides the built-in texts and the environment variable overrides both. Nothing is cleared
// first, so a repeated call adds everything again in front.
void GamepadMapping_FillDatabase() {
    GamepadMapping_LoadText(BuiltinGamepadMappings, static_cast<int>(strlen(BuiltinGamepadMappings)));
    GamepadMapping_LoadFile("gamecontrollerdb.txt");
    char* extra = Env_GetVariable("SDL_GAMECONTROLLERCONFIG");
    if (extra != nullptr) {
        // The variable's text is parsed as one mapping line. If that fails, Push receives null and
        // does nothing.
        GamepadMapping_Push(GamepadMapping_Parse(extra));
        ZV_FREE(extra);
    }
}
