// The run state every subsystem reads: the command line's options, the
// game's own state, the loaded game file with its header and checked access,
// the option values and the main loop's counters. Only state lives here; the
// core's start-up and loop set it.
#pragma once
#include <cstddef>
#include <cstdint>

class IniFile;
class CInstance;
class CRoom;
struct RefString;

// ===== The loaded game file
// The file is one block read whole and kept for the whole run; chunk readers
// keep pointers into it. All integers are little-endian. A string reference
// is a u32 file offset of zero-terminated text, 0 meaning no string.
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
// The page entries of the "TPAG" chunk, noted by the header pre-scan so that
// the readers of chunks placed before it can tell a page-entry offset from
// any other offset: `body` is the chunk body (a u32 count, then the entry
// offsets); null forgets them.
void GameFile_SetPageEntries(const uint8_t* body, uint32_t length);
// Whether offset is one of the noted page entries (false when none were).
bool GameFile_IsPageEntry(uint32_t offset);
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
// Game_NewCodeFormat: script/code.h; Game_CollectorOn: script/script.h.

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

// --- Kept by the pre-scan (the code and string tables: script/code.h).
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

// --- From the debug-information file (the rest: script/code.h).
extern int32_t Debug_InstanceCount;
extern const uint8_t* Debug_InstanceNames;
// True once every chunk was read and the code linked: game code may run only
// then (a load that fails half-way must not run half-linked game-end code).
extern bool GameFile_CodeLinked;

// ===== Command line
// --- Option state. Texts are memory-manager copies or null.
// Reset at the start of every parse: debug mode, debug overlay flags (draw),
// extensions off (platform), code execution, no audio (audio), in a window,
// record and playback (input). The others keep their values across passes.
extern bool Run_DebugMode;        // "-debug" (before the game file is named)
extern bool Run_ScriptTrace;      // "-trace": every script call and code run is printed
extern bool Run_VMTrace;          // "-vmtrace": stored only
extern bool Run_CodeExecutionOn;  // "-oldexec" clears it: running code does nothing
extern bool Run_InAWindow;        // "-inawindow": full-screen bit cleared when read
extern char* Run_GameFile;        // "-game": the data file to run
extern char* Run_ExitGame;        // "-exit": the game to run after this one
extern char* Run_StartFolder;     // "-dir": stored only
extern char* Run_DebugPath;       // "-zvdebugpath": stored only
extern bool Run_Software;         // "-software": stored only
extern bool Run_IntelSecondFlag;  // also set by "-intel"; nothing reads it
extern bool Run_VanillaGraphics;  // "-vanillaGFX": stored only
extern bool Run_OutputOn;         // "-output" and its file: stored only
extern char* Run_OutputFile;
extern bool Run_DebugOutputOn;    // "-debugoutput": the debug console prints
extern char* Run_DebugOutputFile;
extern bool Run_Headless;         // "-headless": no game-file prompt, no dialogs,
                                  // no splash step, room start ends the process
extern char* Run_ProfileDumpFile; // "-profiledump" file and count
extern int Run_ProfileDumpCount;
extern char* Run_LaunchAddress;   // from a "zuzuvovo:" token
extern int Run_SleepMargin;       // "-sleepmargin"; 10 by default
extern bool Run_SleepMarginSet;   // set with it; nothing reads it
extern bool Run_MultiVB;          // "-multivb", "-novb": stored only
extern bool Run_MultiVBOther;     // cleared by "-multivb"; nothing reads it
extern bool Run_NoVB;
extern bool Run_CompressTextures; // "-compresstextures": stored only
extern bool Run_ManualVSync;      // "-manualvsync": stored only
extern bool Run_NoDirectInput;    // "-nodirectinput": stored only
extern bool Run_ReleaseMode;      // true by default; see SetReleaseMode

// --- The argument list: every token the parser read, option values included
// ("parameter_count", "parameter_string" read it). The parser fills it with
// memory-manager copies.
extern char** Run_Arguments;
extern int Run_ArgumentCount;
int CommandLine_ArgumentCount();
// Entry index, or null outside the list.
const char* CommandLine_Argument(int index);

// --- Relaunch: the game to run in the next pass and the one to return to.
extern char* Run_NextGame;
extern char* Run_ReturnGame;
// Set when this pass runs a game launched by another game.
extern bool Run_ChildGame;

// ===== Game state
// The main loop runs while set.
extern bool Run_Running;
// Pending room request: one of the requests below, or 0 or more to go to that
// room.
extern int New_Room;
constexpr int ROOM_REQUEST_NONE = -1;
constexpr int ROOM_REQUEST_END_GAME = -100;
constexpr int ROOM_REQUEST_RESTART = -200;
// End this game and run the one named by Run_NextGame.
constexpr int ROOM_REQUEST_NEXT_GAME = -400;

// The game's own state behind the built-in variables of the same names;
// kept in the save game.
extern int32_t Run_Score;
extern int32_t Run_Lives;
extern double Run_Health;
extern bool Run_ShowScore;
extern bool Run_ShowScoreSet;  // the game assigned show_score
extern bool Run_ShowLives;
extern bool Run_ShowHealth;
extern RefString* Run_CaptionScore;
extern RefString* Run_CaptionLives;
extern RefString* Run_CaptionHealth;
extern int32_t Run_CursorSprite;
extern int32_t Run_TransitionKind;
extern int32_t Run_ViewCurrent;
// The running room the game is in (null while none runs) and its index (-1
// while none runs); the room flow sets both.
extern CRoom* Run_CurrentRoom;
extern int32_t Run_CurrentRoomIndex;
// Instances marked destroyed since the last sweep; the destroy commands
// raise it once per instance, the sweep works only while it is above 0.
extern int32_t Run_DestroyedCount;
// The instance whose drawing (its Draw event, draw_self, the default draw or
// a skeleton's) or whose skeleton collision test is under way; null otherwise.
extern CInstance* Draw_CurrentInstance;

// ===== Options
// Error dialogs are shown while set; "-noerrors" clears it, and the defaults
// set it again at every load.
extern bool Option_ShowErrors;
extern bool Option_NewAudio;        // chooses the audio chunk readers; not reset by the defaults
extern bool Option_ShowCursor;
extern uint32_t Option_WindowColour;
extern bool Option_SetDisplayMode;  // "Init Graphics" asks for a display-mode change
// Option_AbortOnError: script/runtime_error.h.
extern bool Option_Bit26;           // not reset by the defaults; forced on for layer-era games
extern bool Option_Bit27;           // likewise
extern bool Option_Unrestricted;    // file names used unchanged; not reset by the defaults
extern bool Option_FullScreen;      // read, not used (false under "-inawindow")
extern int Option_VersionMajor;     // from the constants "VersionMajor" and "VersionMinor"
extern int Option_VersionMinor;
// "@@DrawColour": the draw colour is reset to this at game start.
extern uint32_t Option_StartDrawColour;

// The option constants, in chunk order: copies of their names and value texts.
extern char** Option_ConstantNames;
extern char** Option_ConstantValues;
extern int32_t Option_ConstantCount;

// Options the chunk carries that this runner reads but does not use, kept in
// file order: the flags (old layout: each flag field; new layout: the flag
// word's unused bits in bit order) and the integer fields.
constexpr int OPTION_UNUSED_FLAGS = 20;
constexpr int OPTION_UNUSED_INTS = 7;
extern bool Option_UnusedFlags[OPTION_UNUSED_FLAGS];
extern int32_t Option_UnusedInts[OPTION_UNUSED_INTS];

// Orientations allowed by the options file (all true until it says otherwise).
extern bool Option_OrientLandscape;
extern bool Option_OrientLandscapeFlipped;
extern bool Option_OrientPortrait;
extern bool Option_OrientPortraitFlipped;

// The process's options file, null when there is none.
extern IniFile* Game_OptionsIni;

// ===== Main loop
// Frames counted in the last whole second ("fps").
extern int32_t Run_Fps;
// Microseconds between the starts of the last two steps ("delta_time").
extern int64_t Run_DeltaTime;
// Completed frame steps since the game started.
extern int32_t Run_FrameCount;
// Pacing sleeps while set (a remote debugger may clear it).
extern bool Run_SleepFlag;
// While set, ticks run no frame.
extern bool Run_DebuggerPaused;
// Set to 1 when the graphics device must be reset.
extern int32_t Run_DisplayResetCountdown;
