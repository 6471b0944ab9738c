/*
 * Holds the state shared across the running game as plain globals with their starting values: the
 * loaded file, the command line, the options, the current room and the main loop. Beside them are
 * small readers that check offsets against GameFile_Data and GameFile_Size, so both must be set
 * before an offset is looked up. Page-entry offsets are noted once by GameFile_SetPageEntries and
 * then searched by GameFile_IsPageEntry, which finds nothing until that has run.
 */
#include "runtime/runtime.h"

#include <algorithm>
#include <cstring>
#include <vector>

// ----- The loaded game file
unsigned char* GameFile_Data = nullptr;
int GameFile_Size = 0;
int GameFile_MemoryShown = 0;
char* GameFile_Path = nullptr;
char* GameFile_OptionsPath = nullptr;
char* GameFile_DebugPath = nullptr;
char* GameFile_FirstGameName = nullptr;
bool GameFile_LoadFailed = false;

int32_t Debug_InstanceCount = 0;
const uint8_t* Debug_InstanceNames = nullptr;
const uint8_t* GameFile_Header = nullptr;
uint32_t GameFile_HeaderLength = 0;
int GameFile_Version = 0;
int Game_FormatTag = 0;
uint8_t Game_DebuggerOff = 0;
const char* Game_Name = nullptr;
const char* Game_ConfigName = nullptr;
const char* Game_ProjectName = nullptr;
const char* Game_DisplayName = "Made with Orbivance: Atrium";
int32_t Game_Id = 0;
uint8_t Game_IdExtra[16];
uint8_t Game_Header104[8];
int Game_WindowWidth = 0;
int Game_WindowHeight = 0;
uint32_t Game_OptionFlags = 0;
// Starts with all 64 bits set, so a test of any bit succeeds until a value is stored here.
uint64_t Game_FeatureMask = ~0ull;
uint32_t Game_SteamValue = 0;
int Game_DebuggerPort = 0;
double Game_Speed = 0;
bool Game_LayerEra = false;
bool Game_Sandboxed = false;

const uint8_t* Vari_Body = nullptr;
int32_t Vari_Words = 0;

int32_t Glob_Count = 0;
const uint32_t* Glob_List = nullptr;
int32_t GameEnd_Count = 0;
const uint32_t* GameEnd_List = nullptr;
uint8_t* TexturePage_Chunk = nullptr;
uint32_t TexturePage_ChunkLength = 0;
int32_t* Texture_Ids = nullptr;
int32_t Texture_Count = 0;
bool GameFile_CodeLinked = false;

// Subtracts instead of adding offset and length, so huge values cannot wrap round and pass. With a
// size of 100, offset 90 takes length 10 but not 11, and offset 100 takes only length 0.
bool GameFile_InFile(uint64_t offset, uint64_t length) {
    // A missing file or a negative size counts as 0; cast directly, a negative size would become
    // an enormous one.
    const uint64_t size = GameFile_Data && GameFile_Size > 0 ? static_cast<uint64_t>(GameFile_Size) : 0;
    return offset <= size && length <= size - offset;
}

// Offset 0 succeeds with a null text, so a caller must check the pointer as well as the result.
// The text is not copied: it points into GameFile_Data and lasts only as long as that buffer.
bool GameFile_String(uint32_t offset, const char** text) {
    *text = nullptr;
    if (offset == 0) return true;
    if (!GameFile_Data || offset >= static_cast<uint32_t>(GameFile_Size > 0 ? GameFile_Size : 0)) return false;
    // The search stops at the end of the file, so a text with no terminator fails instead of being
    // read past the buffer.
    const void* end = memchr(GameFile_Data + offset, 0, static_cast<size_t>(GameFile_Size) - offset);
    if (!end) return false;
    *text = reinterpret_cast<const char*>(GameFile_Data + offset);
    return true;
}

namespace {
// The noted page-entry offsets, sorted for the lookups.
std::vector<uint32_t> s_pageEntries;
}  // namespace

void GameFile_SetPageEntries(const uint8_t* body, uint32_t length) {
    // Cleared before the checks, so a refused list leaves no entries from an earlier call.
    s_pageEntries.clear();
    if (body == nullptr || length < 4) return;
    // Built byte by byte, lowest first, which works at any alignment and on any host byte order:
    // 02 01 00 00 gives 258.
    const uint32_t count = static_cast<uint32_t>(body[0]) | static_cast<uint32_t>(body[1]) << 8 |
                           static_cast<uint32_t>(body[2]) << 16 | static_cast<uint32_t>(body[3]) << 24;
    // A list that does not fit in its chunk notes nothing; the chunk's own
    // reader refuses it.
    if (count > (length - 4) / 4) return;
    // The check above divides the length instead of multiplying the count, which could wrap; a
    // length of 12 allows at most 2 entries.
    s_pageEntries.reserve(count);
    for (uint32_t i = 0; i < count; ++i) {
        const uint8_t* p = body + 4 + 4 * static_cast<size_t>(i);
        s_pageEntries.push_back(static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
                                static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24);
    }
    // The binary search in GameFile_IsPageEntry is only valid on a sorted list.
    std::sort(s_pageEntries.begin(), s_pageEntries.end());
}

// Matches exact offsets only: one that falls inside an entry is not found.
bool GameFile_IsPageEntry(uint32_t offset) {
    return std::binary_search(s_pageEntries.begin(), s_pageEntries.end(), offset);
}

// Versions between the steps share an offset: 8 and 9 both give 100, and everything from 14 up
// gives 128.
uint32_t GameFile_RoomOrderOffset(int version) {
    if (version <= 7) return 44;
    if (version <= 9) return 100;
    if (version == 10) return 104;
    if (version == 11) return 112;
    if (version == 12) return 120;
    if (version == 13) return 124;
    return 128;
}

// Adds the four bytes that start at that offset, so version 10 needs 108.
uint32_t GameFile_HeaderMinLength(int version) { return GameFile_RoomOrderOffset(version) + 4; }

// Refuses null, empty, the two dot names and any name holding either kind of slash. Dots inside a
// longer name pass, so "a..b" is accepted and "a/b" is not.
bool GameFile_ProjectNameIsSafe(const char* name) {
    if (!name || name[0] == '\0') return false;
    if (strcmp(name, ".") == 0 || strcmp(name, "..") == 0) return false;
    return strpbrk(name, "/\\") == nullptr;
}

// ----- Command line
bool Run_DebugMode = false;
bool Run_ScriptTrace = false;
bool Run_VMTrace = false;
bool Run_CodeExecutionOn = true;
bool Run_InAWindow = false;
char* Run_GameFile = nullptr;
char* Run_ExitGame = nullptr;
char* Run_StartFolder = nullptr;
char* Run_DebugPath = nullptr;
bool Run_Software = false;
bool Run_IntelSecondFlag = false;
bool Run_VanillaGraphics = false;
bool Run_OutputOn = false;
char* Run_OutputFile = nullptr;
bool Run_DebugOutputOn = false;
char* Run_DebugOutputFile = nullptr;
bool Run_Headless = false;
char* Run_ProfileDumpFile = nullptr;
int Run_ProfileDumpCount = 0;
char* Run_LaunchAddress = nullptr;
int Run_SleepMargin = 10;
bool Run_SleepMarginSet = false;
bool Run_MultiVB = false;
bool Run_MultiVBOther = true;
bool Run_NoVB = false;
bool Run_CompressTextures = false;
bool Run_ManualVSync = false;
bool Run_NoDirectInput = false;
bool Run_ReleaseMode = true;

char** Run_Arguments = nullptr;
int Run_ArgumentCount = 0;

int CommandLine_ArgumentCount() { return Run_ArgumentCount; }

const char* CommandLine_Argument(int index) {
    // With the starting count of 0 every index is refused, so the null Run_Arguments is never
    // read.
    if (index < 0 || index >= Run_ArgumentCount) return nullptr;
    return Run_Arguments[index];
}

char* Run_NextGame = nullptr;
char* Run_ReturnGame = nullptr;
bool Run_ChildGame = false;

// ----- Game state
bool Run_Running = false;
int New_Room = -1;
int32_t Run_Score = 0;
int32_t Run_Lives = -1;
double Run_Health = 100.0;
bool Run_ShowScore = true;
bool Run_ShowScoreSet = false;
bool Run_ShowLives = false;
bool Run_ShowHealth = false;
RefString* Run_CaptionScore = nullptr;
RefString* Run_CaptionLives = nullptr;
RefString* Run_CaptionHealth = nullptr;
int32_t Run_CursorSprite = -1;
int32_t Run_TransitionKind = 0;
int32_t Run_ViewCurrent = 0;

// ----- Options
bool Option_ShowErrors = true;
bool Option_NewAudio = false;
bool Option_ShowCursor = true;
uint32_t Option_WindowColour = 0xFFFFFF;
bool Option_SetDisplayMode = false;
bool Option_Bit26 = false;
bool Option_Bit27 = false;
bool Option_Unrestricted = false;
bool Option_FullScreen = false;
int Option_VersionMajor = 0;
int Option_VersionMinor = 0;
uint32_t Option_StartDrawColour = 0;
char** Option_ConstantNames = nullptr;
char** Option_ConstantValues = nullptr;
int32_t Option_ConstantCount = 0;
bool Option_UnusedFlags[OPTION_UNUSED_FLAGS];
int32_t Option_UnusedInts[OPTION_UNUSED_INTS];
bool Option_OrientLandscape = true;
bool Option_OrientLandscapeFlipped = true;
bool Option_OrientPortrait = true;
bool Option_OrientPortraitFlipped = true;
IniFile* Game_OptionsIni = nullptr;

// Null means no room is current; the rooms' getters test for it and answer null, false or 0.
CRoom* Run_CurrentRoom = nullptr;
int32_t Run_CurrentRoomIndex = -1;
int32_t Run_DestroyedCount = 0;
CInstance* Draw_CurrentInstance = nullptr;

// ----- Main loop
int32_t Run_Fps = 0;
int64_t Run_DeltaTime = 0;
// Room_Shutdown sets this back to 0 after freeing the rooms.
int32_t Run_FrameCount = 0;
bool Run_SleepFlag = true;
bool Run_DebuggerPaused = false;
int32_t Run_DisplayResetCountdown = 0;

