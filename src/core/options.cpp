/*
 * Fills the global option variables from two sources: the binary options chunk and the Linux
 * section of an ini file. Options_Load picks one of two chunk layouts by the sign of the first
 * word, and each layout reader checks lengths before it stores a field, then hands the trailing
 * name and value pairs to LoadConstants. Options_SetDefaults is meant to run first, because a load
 * can skip fields or a whole chunk and then relies on what is already there. Options_FromIni
 * overrides only the settings whose keys it finds.
 */
#include "core/options.h"

#include <cstdlib>
#include <cstring>

#include "core/command_line.h"
#include "core/game_file.h"
#include "data/data.h"
#include "draw/draw.h"
#include "foundation/console.h"
#include "foundation/ini_file.h"
#include "foundation/memory_manager.h"
#include "gfx/gfx.h"
#include "physics/physics.h"
#include "platform/platform.h"
#include "script/code.h"
#include "script/runtime_error.h"

namespace {

// Set once a chunk names "@@DrawColour"; like the colour itself, the
// defaults before a load leave it as it is.
bool g_startDrawColourSet = false;

// Fixed parts of the two layouts; the constant pairs follow them.
constexpr uint32_t kOldConstantCount = 140;
// Body offset of the count word, so the pairs begin at 64 here and at 144 in the old layout.
constexpr uint32_t kNewConstantCount = 60;

// Unused fields of the old layout, by body offset, in file order.
constexpr uint32_t kOldUnusedFlags[] = {4, 12, 24, 28, 52, 60, 64, 68, 72, 76, 80, 88, 92, 108, 116, 124, 132, 136};
// Position decides the slot: entry i fills Option_UnusedInts[i], so offset 84 lands in slot 5 and
// 112 in slot 6, the two slots with non-zero defaults. Reordering the list would mix the values
// up.
constexpr uint32_t kOldUnusedInts[] = {20, 40, 44, 48, 56, 84, 112};
// Unused bits of the new layout's flag word; the last two (24, 25) are the
// flags that the old layout clears.
constexpr int kNewUnusedBits[] = {1, 3, 5, 6, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 20, 22, 23, 24, 25};
constexpr uint32_t kNewUnusedInts[] = {16, 24, 28, 32, 36, 40, 56};
// The loops over these tables run to the OPTION_ counts, so a table of another length would be
// read past its end or leave slots unfilled. The build stops instead.
static_assert(sizeof kOldUnusedFlags / sizeof kOldUnusedFlags[0] == OPTION_UNUSED_FLAGS - 2, "old flags");
static_assert(sizeof kNewUnusedBits / sizeof kNewUnusedBits[0] == OPTION_UNUSED_FLAGS, "new flags");
static_assert(sizeof kOldUnusedInts / sizeof kOldUnusedInts[0] == OPTION_UNUSED_INTS, "old ints");
static_assert(sizeof kNewUnusedInts / sizeof kNewUnusedInts[0] == OPTION_UNUSED_INTS, "new ints");
// The flag read only from format version 5 on: old offset 136, new bit 23.
constexpr uint32_t kOldVersion5Flag = 136;
// Bit 23 and old offset 136 both stand at index 17 of their tables, so either layout fills the
// same slot.
constexpr int kNewVersion5Bit = 23;

// The texts go before the arrays that point to them. Resetting the count with the pointers means a
// second call finds no entries to walk.
void FreeConstants() {
    for (int32_t i = 0; i < Option_ConstantCount; ++i) {
        ZV_FREE(Option_ConstantNames[i]);
        ZV_FREE(Option_ConstantValues[i]);
    }
    ZV_FREE(Option_ConstantNames);
    ZV_FREE(Option_ConstantValues);
    Option_ConstantNames = nullptr;
    Option_ConstantValues = nullptr;
    Option_ConstantCount = 0;
}

// A null text, as a pair can give, matches nothing and never reaches strcmp.
bool Equal(const char* text, const char* name) { return text && strcmp(text, name) == 0; }

// The constant pairs: two settings first, then the constants in order.
bool LoadConstants(const uint8_t* pairs, int32_t count) {
    FreeConstants();  // a second options chunk replaces the first one's list
    // A zero or negative count is valid and leaves the list empty.
    if (count <= 0) return true;
    // Every reference is checked before anything is kept.
    const char* names[2];
    // Counts the pairs consumed as settings, which get no place in the list: five pairs with one
    // "@@DrawColour" leave four to store.
    int32_t settings = 0;
    for (int32_t i = 0; i < count; ++i) {
        // A pair is two 32-bit references, name then value, so pair 3 starts 24 bytes in.
        const uint8_t* pair = pairs + 8 * static_cast<size_t>(i);
        if (!GameFile_String(GameFile_U32(pair), &names[0]) || !GameFile_String(GameFile_U32(pair + 4), &names[1])) {
            MainConsole->Output("Chunk OPTN: constant %d has a name or value outside the file\n", i);
            return false;
        }
        if (Equal(names[0], "@@SleepMargin")) {
            Run_SleepMargin = static_cast<int>(strtol(names[1] ? names[1] : "", nullptr, 10));
            ++settings;
        } else if (Equal(names[0], "@@DrawColour")) {
            // Base 0 accepts decimal, 0x hexadecimal and leading-zero octal, so "255" and "0xFF"
            // give the same colour. If the name occurs twice, the later pair wins.
            Draw_Colour = static_cast<uint32_t>(strtoul(names[1] ? names[1] : "", nullptr, 0));
            Option_StartDrawColour = Draw_Colour;
            g_startDrawColourSet = true;
            ++settings;
        }
    }
    const int32_t kept = count - settings;
    if (kept == 0) return true;
    Option_ConstantNames = static_cast<char**>(ZV_ALLOC(sizeof(char*) * static_cast<size_t>(kept), true));
    Option_ConstantValues = static_cast<char**>(ZV_ALLOC(sizeof(char*) * static_cast<size_t>(kept), true));
    // The count is still 0 here, so if just one array was allocated, the next FreeConstants
    // releases it without walking its entries.
    if (!Option_ConstantNames || !Option_ConstantValues) {
        MainConsole->Output("Chunk OPTN: no memory for %d constants\n", kept);
        return false;
    }
    // The second pass reads the same references again; the first pass has already accepted them,
    // so the results are not tested.
    for (int32_t i = 0; i < count; ++i) {
        const uint8_t* pair = pairs + 8 * static_cast<size_t>(i);
        const char* name = nullptr;
        const char* value = nullptr;
        GameFile_String(GameFile_U32(pair), &name);
        GameFile_String(GameFile_U32(pair + 4), &value);
        // Must skip exactly the names counted in the first pass, or the index would run past the
        // kept entries.
        if (Equal(name, "@@SleepMargin") || Equal(name, "@@DrawColour")) continue;
        // A reference 0 keeps the empty text.
        Option_ConstantNames[Option_ConstantCount] = MemoryManager_CopyText(name ? name : "");
        Option_ConstantValues[Option_ConstantCount] = MemoryManager_CopyText(value ? value : "");
        ++Option_ConstantCount;
        // The version constants stay in the list as well as setting the two numbers.
        if (Equal(name, "VersionMajor")) Option_VersionMajor = static_cast<int>(strtol(value ? value : "", nullptr, 10));
        if (Equal(name, "VersionMinor")) Option_VersionMinor = static_cast<int>(strtol(value ? value : "", nullptr, 10));
    }
    return true;
}

bool ConstantsFit(uint32_t length, uint32_t countOffset, int32_t count) {
    if (count <= 0) return true;
    // Summed in 64 bits because 8 times a large count would wrap in 32 and seem to fit. Three
    // constants in the new layout need 60 + 4 + 24 = 88 bytes.
    return static_cast<uint64_t>(countOffset) + 4 + 8 * static_cast<uint64_t>(count) <= length;
}

bool LoadOldLayout(const uint8_t* body, uint32_t length) {
    if (length < kOldConstantCount + 4) {
        MainConsole->Output("Chunk OPTN: %u bytes, too short for its fields (%u)\n", length, kOldConstantCount + 4);
        return false;
    }
    const int32_t count = GameFile_I32(body + kOldConstantCount);
    // Checked before the first option is assigned, so a chunk refused here leaves the options as
    // they were.
    if (!ConstantsFit(length, kOldConstantCount, count)) {
        MainConsole->Output("Chunk OPTN: %d constants do not fit in its %u bytes\n", count, length);
        return false;
    }
    auto flag = [body](uint32_t offset) { return GameFile_I32(body + offset) != 0; };
    // Running in a window overrules the file's full-screen flag; the new layout does the same.
    Option_FullScreen = flag(0) && !Run_InAWindow;
    Option_NewAudio = flag(8);
    Option_ShowCursor = flag(16);
    Option_WindowColour = GameFile_U32(body + 32);
    Window_SetColour(Option_WindowColour);
    Option_SetDisplayMode = flag(36);
    Option_AbortOnError = flag(128);
    for (int i = 0; i < OPTION_UNUSED_FLAGS - 2; ++i) {
        // Before version 5 the slot keeps its earlier value, which is on after
        // Options_SetDefaults.
        if (kOldUnusedFlags[i] == kOldVersion5Flag && GameFile_Version < 5) continue;
        Option_UnusedFlags[i] = flag(kOldUnusedFlags[i]);
    }
    // The loop above fills slots 0 to 17; slots 18 and 19 have no word in this layout.
    Option_UnusedFlags[OPTION_UNUSED_FLAGS - 2] = false;
    Option_UnusedFlags[OPTION_UNUSED_FLAGS - 1] = false;
    for (int i = 0; i < OPTION_UNUSED_INTS; ++i) Option_UnusedInts[i] = GameFile_I32(body + kOldUnusedInts[i]);
    return LoadConstants(body + kOldConstantCount + 4, count);
}

bool LoadNewLayout(const uint8_t* body, uint32_t length) {
    // Tested before the length, so a short chunk of another version is accepted too. Options_Load
    // has already made sure that these 8 bytes exist.
    if (GameFile_I32(body + 4) != 2) return true;  // another version: the defaults stay
    if (length < kNewConstantCount + 4) {
        MainConsole->Output("Chunk OPTN: %u bytes, too short for its fields (%u)\n", length, kNewConstantCount + 4);
        return false;
    }
    const int32_t count = GameFile_I32(body + kNewConstantCount);
    if (!ConstantsFit(length, kNewConstantCount, count)) {
        MainConsole->Output("Chunk OPTN: %d constants do not fit in its %u bytes\n", count, length);
        return false;
    }
    // The first word gives bits 0 to 31 and the second bits 32 to 63. The cast must come before
    // the shift, since shifting a 32-bit value by 32 is undefined.
    const uint64_t flags = static_cast<uint64_t>(GameFile_U32(body + 8)) | static_cast<uint64_t>(GameFile_U32(body + 12)) << 32;
    auto bit = [flags](int n) { return ((flags >> n) & 1) != 0; };
    Option_FullScreen = bit(0) && !Run_InAWindow;
    Option_NewAudio = bit(2);
    Option_ShowCursor = bit(4);
    Option_SetDisplayMode = bit(7);
    Option_AbortOnError = bit(21);
    // A layer-era game has this and the next option on, whatever the file says.
    Option_Bit26 = bit(26) || Game_LayerEra;
    Option_Bit27 = bit(27) || Game_LayerEra;
    Option_Unrestricted = bit(28);
    for (int i = 0; i < OPTION_UNUSED_FLAGS; ++i) {
        if (kNewUnusedBits[i] == kNewVersion5Bit && GameFile_Version < 5) continue;
        Option_UnusedFlags[i] = bit(kNewUnusedBits[i]);
    }
    Option_WindowColour = GameFile_U32(body + 20);
    Window_SetColour(Option_WindowColour);
    for (int i = 0; i < OPTION_UNUSED_INTS; ++i) Option_UnusedInts[i] = GameFile_I32(body + kNewUnusedInts[i]);
    // Reduces the last integer to 0 or 1: a stored 255 becomes 1. The old layout keeps its number
    // as read.
    Option_UnusedInts[OPTION_UNUSED_INTS - 1] = Option_UnusedInts[OPTION_UNUSED_INTS - 1] != 0;
    return LoadConstants(body + kNewConstantCount + 4, count);
}

// "True" and "False" as words, anything else as a decimal integer.
bool IniFlag(const char* text) {
    // The words are case-sensitive: "true" has no leading digits, so it reads as 0 and means off.
    if (strcmp(text, "True") == 0) return true;
    if (strcmp(text, "False") == 0) return false;
    return strtol(text, nullptr, 10) != 0;
}

void ReadOrientation(IniFile* ini, const char* key, bool* flag) {
    IniKey* entry = ini->FindKey("Linux", key);
    // A missing key or value leaves the flag as it was.
    if (entry && entry->value) *flag = IniFlag(entry->value);
}

}  // namespace

void Options_SetDefaults() {
    Option_ShowCursor = true;
    Option_WindowColour = 0xFFFFFF;
    Option_SetDisplayMode = false;
    Option_AbortOnError = false;
    Option_ShowErrors = true;
    Option_FullScreen = false;
    Option_VersionMajor = 0;
    Option_VersionMinor = 0;
    // The unread options: ten flags off, eight on; five integers 0, then 100 and 255.
    for (int i = 0; i < OPTION_UNUSED_FLAGS - 2; ++i) Option_UnusedFlags[i] = i >= 10;
    for (int i = 0; i < OPTION_UNUSED_INTS; ++i) Option_UnusedInts[i] = 0;
    Option_UnusedInts[5] = 100;
    Option_UnusedInts[6] = 255;
    FreeConstants();
}

bool Options_HasStartDrawColour() { return g_startDrawColourSet; }

bool Options_Load(uint8_t* body, uint32_t length, uint8_t*) {
    if (length < 8) {
        MainConsole->Output("Chunk OPTN: %u bytes, too short for its layout words\n", length);
        return false;
    }
    // In the old layout this word is the full-screen flag, so 0 or 1 selects that layout, while a
    // negative word such as -1 marks the new one.
    return GameFile_I32(body) >= 0 ? LoadOldLayout(body, length) : LoadNewLayout(body, length);
}

void Options_FromIni(IniFile* ini) {
    if (!ini) return;
    Ini_LoadDisplayName(ini);

    ReadOrientation(ini, "OrientLandscape", &Option_OrientLandscape);
    ReadOrientation(ini, "OrientLandscapeFlipped", &Option_OrientLandscapeFlipped);
    ReadOrientation(ini, "OrientPortrait", &Option_OrientPortrait);
    ReadOrientation(ini, "OrientPortraitFlipped", &Option_OrientPortraitFlipped);
    // Called once all four flags are settled. The arguments go landscape, portrait, then the
    // flipped pair, unlike the reading order above.
    Display_SetOrientations(Option_OrientLandscape, Option_OrientPortrait, Option_OrientLandscapeFlipped,
                            Option_OrientPortraitFlipped);

    if (IniKey* debug = ini->FindKey("Linux", "Debug"); debug && debug->value) {
        // "Debug" can switch the mode on or off, while "Trace" below can only switch tracing on.
        Run_DebugMode = strtol(debug->value, nullptr, 10) != 0;
        if (Run_DebugMode) {
            DebugOverlay_Flags = 2;
            Physics_InstallErrorHook();
        }
    }
    if (IniKey* trace = ini->FindKey("Linux", "Trace"); trace && trace->value) {
        if (strtol(trace->value, nullptr, 10) != 0) Run_ScriptTrace = true;
    }
    // The key that binds secure map files to this machine; without the
    // setting it is derived from the machine's identity.
    if (IniKey* key = ini->FindKey("Linux", "SecureMapKey"); key && key->value && key->value[0]) {
        SecureMap_SetMachineKey(key->value);
    }
}
