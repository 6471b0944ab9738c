// The game data file: finding and reading it, its container of chunks, the
// header values that the rest of the runner reads, the chunk dispatch and the
// preparation of the loaded game.
//
// The file is one block read whole and kept for the whole run; chunk readers
// keep pointers into it. All integers are little-endian. A string reference
// is a u32 file offset of zero-terminated text, 0 meaning no string.
#pragma once
#include <cstdint>

// --- The loaded file.
extern unsigned char* GameFile_Data;
extern int GameFile_Size;
// Size + 128: what the debug overlay's memory bar shows.
extern int GameFile_MemoryShown;
// Where the file, "options.ini" and the debug-information file were looked for.
extern char* GameFile_Path;
extern char* GameFile_OptionsPath;
extern char* GameFile_DebugPath;
// The first game name ever loaded (kept for the builtin that runs another game).
extern char* GameFile_FirstGameName;
// Set when this pass's game could not be loaded or prepared; the process then
// ends with a non-zero status.
extern bool GameFile_LoadFailed;

// --- Checked access to the file being read. Every offset from the file
// goes through these before it is used.
// Whether [offset, offset + length) lies inside the file.
bool GameFile_InFile(uint64_t offset, uint64_t length);
// Resolves a string reference: true with *text null for the reference 0, true
// with the text when the offset is inside the file and the text ends before
// the file does; false otherwise.
bool GameFile_String(uint32_t offset, const char** text);
// Little-endian reads at any alignment.
inline uint32_t GameFile_U32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
           static_cast<uint32_t>(p[3]) << 24;
}
inline int32_t GameFile_I32(const uint8_t* p) { return static_cast<int32_t>(GameFile_U32(p)); }

// --- Header ("GEN8", also "GEN7" and "GENL").
extern const uint8_t* GameFile_Header;
extern uint32_t GameFile_HeaderLength;
extern int GameFile_Version;         // format version byte
extern int Game_FormatTag;           // 800 after the pre-scan, 700 for "GEN7"/"GENL"
extern uint8_t Game_DebuggerOff;     // byte 0; "debug_mode" is true when bit 0 is clear
extern const char* Game_Name;        // shown by the debug overlay
extern const char* Game_ConfigName;  // "os_get_config"
extern const char* Game_ProjectName; // names the save-area folder
extern const char* Game_DisplayName; // "Made with Orbivance: Atrium" unless the header names one
extern int32_t Game_Id;
extern uint8_t Game_IdExtra[16];     // the 16 bytes after the game id, not interpreted
extern uint8_t Game_Header104[8];    // read from version 11 on, not interpreted
extern int Game_WindowWidth;
extern int Game_WindowHeight;
extern uint32_t Game_OptionFlags;
extern uint64_t Game_FeatureMask;    // all ones before version 12
extern uint32_t Game_SteamValue;
extern int Game_DebuggerPort;
extern double Game_Speed;
extern bool Game_LayerEra;           // major version above 1
extern bool Game_Sandboxed;          // no external-library builtins
// Game_NewCodeFormat and Game_CollectorOn: script/registry_services.h.

// Option flag bits of the header.
constexpr uint32_t GAME_OPTION_FULLSCREEN = 0x1;
constexpr uint32_t GAME_OPTION_SANDBOXED = 0x1000;
constexpr uint32_t GAME_OPTION_COLLECTOR = 0x8000;

// Byte offset of the room order count in a header of this format version.
uint32_t GameFile_RoomOrderOffset(int version);
// The header body length a format version needs for its fixed fields.
uint32_t GameFile_HeaderMinLength(int version);
// Whether a project name can name a folder of its own under the save root:
// not empty, not "." or "..", no "/" or "\".
bool GameFile_ProjectNameIsSafe(const char* name);

// --- Kept by the pre-scan (the code and string tables: script/vm_services.h).
extern const uint8_t* Vari_Body;
extern int32_t Vari_Words;

// --- Kept by the dispatcher.
extern int32_t Glob_Count;              // "GLOB": code indices run once at preparation
extern const uint32_t* Glob_List;
extern int32_t GameEnd_Count;           // "QXEN": code indices run at game end
extern const uint32_t* GameEnd_List;
extern uint8_t* TexturePage_Chunk;      // "TPAG" body
extern uint32_t TexturePage_ChunkLength;
extern int32_t* Texture_Ids;            // "TXTR": texture id per entry
extern int32_t Texture_Count;

// --- From the debug-information file (the rest: script/vm_services.h).
extern int32_t Debug_InstanceCount;
extern const uint8_t* Debug_InstanceNames;

// Finds the data file named on the command line (asset folder first, then the
// save area), reads "options.ini" beside it and the debug-information file,
// and reads the data file whole. A missing file is reported and ends the
// process with status 1 (a game launched by another game ends instead, and
// false is returned).
bool RunnerLoadGame();

// The header pre-scan: header values, code and string tables, variable
// linking; it also registers the builtin groups. False, with a message on the
// main console, when the file is malformed.
bool GameFile_PreScan(unsigned char* data, int size);
// Starts the graphics back end with the header's window size.
bool GR_D3D_Init();
// Dispatches every chunk of the loaded file.
bool LoadGameData();
bool GameFile_Dispatch(unsigned char* data, int size);
// True once every chunk was read and the code linked: game code may run only
// then (a load that fails half-way must not run half-linked game-end code).
extern bool GameFile_CodeLinked;
// The preparation steps after loading.
bool PrepareGame();
// Frees this file's state (shutdown).
void GameFile_Free();

// Platform stubs of "show_video", "show_image" and "show_text": nothing, true.
bool ShowVideo(const char* name, bool fullScreen, bool loop);
bool ShowImage(const char* name, bool fullScreen, int delay);
bool ShowText(const char* name, bool fullScreen, int background, int delay);

// Shows a message to the player; under "-headless" it is only written to the
// console, since nobody is there to answer a dialog.
void GameFile_ShowMessage(const char* text);
