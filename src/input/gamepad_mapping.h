// The gamepad mapping database: for a device GUID and platform, which raw
// button, axis or hat plays each role of the standard pad. Mappings are
// comma-separated text lines ("guid,name,key:value,...,"); the database is a
// list searched from its head, every addition going to the head, so the most
// recent addition wins a lookup.
#pragma once
#include <cstdint>

constexpr int GAMEPAD_MAPPING_SLOTS = 21;
// The platform numbers a line may name; the running platform is Linux.
constexpr int32_t GAMEPAD_PLATFORM_WINDOWS = 0;
constexpr int32_t GAMEPAD_PLATFORM_MACOSX = 1;
constexpr int32_t GAMEPAD_PLATFORM_ANDROID = 4;
constexpr int32_t GAMEPAD_PLATFORM_LINUX = 6;

// Entry kinds and modifier bits.
constexpr int32_t GAMEPAD_ENTRY_NONE = 0;
constexpr int32_t GAMEPAD_ENTRY_AXIS = 1;
constexpr int32_t GAMEPAD_ENTRY_BUTTON = 2;
constexpr int32_t GAMEPAD_ENTRY_HAT = 3;
constexpr int32_t GAMEPAD_MODIFIER_PLUS = 1;
constexpr int32_t GAMEPAD_MODIFIER_MINUS = 2;
constexpr int32_t GAMEPAD_MODIFIER_INVERT = 4;

struct GamepadMappingEntry {
    int32_t kind;       // GAMEPAD_ENTRY_*
    int32_t index;      // -1 when none
    int32_t mask;       // hat mask, -1 when none
    int32_t modifiers;  // recorded only: no conversion applies them
};

struct GamepadMapping {
    GamepadMapping* next;
    char* guid;  // as written in the line
    char* name;
    int32_t platform;
    bool ownedByDatabase;  // set while on the list; the list frees it
    GamepadMappingEntry entries[GAMEPAD_MAPPING_SLOTS];
};

// The 21 keys in slot order; slots 0-15 are the mapped pad's buttons 0-15,
// 16-19 its axes 0-3, and 20 ("back") its button 16.
extern const char* const GamepadMappingKeys[GAMEPAD_MAPPING_SLOTS];
// The built-in lines, loaded first at every registration.
extern const char BuiltinGamepadMappings[];

// A new record with copies of both texts, the running platform, every entry
// none; not on the list.
GamepadMapping* GamepadMapping_Create(const char* guid, const char* name);
// Frees a record and its texts (never one on the list: the list owns those).
void GamepadMapping_Delete(GamepadMapping* mapping);
// The record of one line, or null when the line lacks the GUID and name
// commas. Not on the list.
GamepadMapping* GamepadMapping_Parse(const char* line);
// The value step of the parse for one entry ("b0", "h0.4", "+a2", "a0~").
void GamepadMapping_ParseValue(GamepadMappingEntry* entry, const char* value);
// The record as a line ending with ","; a memory-manager text the caller frees.
char* GamepadMapping_ToString(const GamepadMapping* mapping);
// Every line of the text parsed and pushed; answers how many were added.
int GamepadMapping_LoadText(const char* text, int length);
// The file from the save area, else from the game bundle; 0 when in neither.
int GamepadMapping_LoadFile(const char* name);
// The first Linux record of the list whose GUID text is the 16 bytes in hex.
GamepadMapping* GamepadMapping_FindByGuid(const uint8_t guid[16]);
// Pushes onto the head of the list and marks the record owned by it.
void GamepadMapping_Push(GamepadMapping* mapping);
GamepadMapping* GamepadMapping_Head();
// Frees every record of the list (the back end's shutdown).
void GamepadMapping_Clear();
// The start-up filling: the built-in text, "gamecontrollerdb.txt", then the
// environment's "SDL_GAMECONTROLLERCONFIG" line.
void GamepadMapping_FillDatabase();
// The 16 bytes as 32 lowercase hex digits and a terminator.
void Gamepad_GuidText(const uint8_t guid[16], char out[33]);
