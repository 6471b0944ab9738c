// Services of platform services and extensions that the runner core calls.
#pragma once
#include <cstdint>
#include <cstddef>

#include "runtime/service.h"

class IniFile;
struct _XDisplay;
struct _XGC;
struct RValue;
class CInstance;

// "-ext": calls into native extension functions return at once.
extern bool Extension_CallsOff;

// Shutdown steps.
void Achievements_WriteCache();
void Steam_Shutdown();
void Platform_FreeTextLists();

// Builtin registrars. The platform family's registrar is its start-up step:
// it makes the achievement-cache and callback locks, loads the cache, clears
// the achievements-available flag, registers the family's builtins and the
// header-dependent platform constants, then the script object library's
// runtime builtins.
void Platform_RegisterFunctions();
void Interaction_RegisterFunctions();
void StorePlatforms_RegisterFunctions();
void Steam_RegisterFunctions();
void Push_RegisterFunctions();

// --- The platform family's frame step (after the input frame start): the
// platform's hook, one achievement replay step, then the pause step.
void Zuvo_Functions_Update();
// Appends one record to the script callback queue (any thread): the script
// index, the argument count and each argument (strings as text, anything
// else as a number). The asynchronous pass runs the queued scripts.
void Zuvo_Functions_QueueCallback(int32_t script, int argc, const RValue* args);
// Runs the queued script callbacks (the asynchronous pass does, first).
void Zuvo_Functions_ProcessCallbacks();
// The platform constants that depend on the game's header: "os_psp" for a
// game before layer mode, the on-screen keyboard constants for a layer-mode
// game. Run by the registrar, once the header has been read.
void Platform_RegisterHeaderConstants(bool layerMode);

// --- The achievement cache: posts waiting for the platform's service, in the
// save-area file "<player>achievementcache.dat" (records: u32 type, the
// NUL-terminated name, u32 value; little-endian, no header). The list holds
// at most 2049 entries.
enum {
    ACHIEVEMENT_STATE_IDLE = 0,
    ACHIEVEMENT_STATE_POSTING = 1,
    ACHIEVEMENT_STATE_POSTED = 2,   // the platform's answer: delivered
    ACHIEVEMENT_STATE_FAILED = 3,   // the platform's answer: not delivered
    ACHIEVEMENT_STATE_WAITING = 4,  // waiting 600 frames before the next post
};
// Makes the lock (once) and empties the list.
void AchievementCache_Init();
void AchievementCache_Clear();
// Reads the file when the list is empty; a missing file is no error.
void AchievementCache_Load();
// Parses file bytes into the list (a record cut short ends the parse).
void AchievementCache_LoadBytes(const uint8_t* bytes, size_t size);
// Writes the list; an emptied list writes an empty file.
void AchievementCache_Save();
// Appends (after loading the file, or not) and writes the file.
void AchievementCache_Add(int32_t type, const char* name, uint32_t value);
void AchievementCache_AddNoLoad(int32_t type, const char* name, uint32_t value);
// One replay step (once a frame), and the platform's answer to a post.
void AchievementCache_Update();
void AchievementCache_SetState(int32_t state);
int32_t AchievementCache_State();
int32_t AchievementCache_Count();
// The entry at a position from the head; false past the end.
bool AchievementCache_Entry(int32_t position, int32_t* type, const char** name, uint32_t* value);
// The achievements-available flag: set by a platform whose service takes
// posts; nothing sets it on this platform.
void Achievements_SetAvailable(bool on);
bool Achievements_Available();

// --- Cloud requests finish through this: the request id, the status, and
// the response (size bytes, not terminated) split at offset. Makes the
// event's map (id, errorString, resultString, status, description) and
// returns the cloud event number, 67.
struct CloudResult {
    int32_t id;
    int32_t status;
    const uint8_t* data;
    int32_t size;
    int32_t offset;
};
int32_t Cloud_OnResult(const CloudResult* result, int32_t* mapIndex);

// --- Push notifications: queues one event record under "PushQMutex"
// (nothing on this platform calls it); how many records wait.
void Push_QueueEvent(uint8_t flag, int32_t type, const char* text);
int32_t Push_PendingCount();

// Asks the platform for a game file when none was named; a memory-manager
// text or null (always null on Linux).
char* Platform_RequestGameFile();
// Called once the game data has been read (empty on Linux).
void Platform_OnGameFileFound(const unsigned char* data, int size);

// The platform's dialog window: one small X window beside the main window
// that draws its own labels, buttons and edit fields. A modal show waits in
// the modal pump (ProcessSplashMessages) until the dialog is hidden; a
// non-modal one is fed by the main loop. Closing reports one answer to the
// callback (0 when the window manager closed it).
class DialogWindow {
public:
    typedef void (*AnswerFn)(int32_t answer);
    enum { kButton = 0, kEdit = 1, kLabel = 2, kMaxControls = 10 };
    struct Control {
        int32_t x = 0, y = 0, width = 0, height = 0;
        int32_t kind = kButton;
        int32_t value = 0;
        char* text = nullptr;  // edit fields edit it in place (the caller's buffer)
        int32_t firstVisible = 0;
        bool active = false, pressed = false, dirty = false, centred = false, masked = false;
        int32_t labelWidth = 0;  // a label's pixel width when shown
    };

    _XDisplay* display = nullptr;  // null: disabled (no font) or not made
    unsigned long window = 0;
    struct _XGC* gc = nullptr;
    void* font = nullptr;  // the XFontStruct
    Control controls[kMaxControls];
    int32_t controlCount = 0;
    AnswerFn callback = nullptr;
    Control* focused = nullptr;
    int32_t caretPosition = 0;
    bool caretShown = false;
    int32_t caretCountdown = 0;
    bool hasFocus = false;
    bool visible = false;
    bool& active = visible;  // the older name some callers still use
    int32_t width = 0, height = 0;

    // Takes the window made by the window creation (480 x 240); without the
    // "9x15" or "fixed" font every dialog is disabled.
    void Init(_XDisplay* display, unsigned long window, int width, int height);
    void ShowMessage(const char* caption, const char* text, AnswerFn callback, bool modal);
    void ShowQuestion(const char* caption, const char* text, AnswerFn callback, bool modal);
    void ShowInput(const char* caption, const char* prompt, char* buffer, AnswerFn callback, bool modal);
    void ShowLogin(char* user, char* password, AnswerFn callback);
    void ShowError(const char* text, AnswerFn callback, bool canIgnore);
    // Unmaps the window, clears visible, then calls the callback with the answer.
    void Hide(int32_t answer);
    // Per-iteration refresh while the dialog is visible: the caret blink and
    // the dirty controls.
    void Update();
    // One X event of the dialog window, handed over by the X event pump.
    void HandleEvent(const union _XEvent* event);

private:
    bool Begin(int32_t w, int32_t h, AnswerFn answer);
    void Finish(const char* caption, bool modal);
    Control* Add(int32_t kind, int32_t x, int32_t y, int32_t w, int32_t h, const char* text, int32_t value);
    void Draw(Control* control);
    void DrawCaret();
    int32_t VisibleChars(const Control* control) const;
};
extern DialogWindow* DialogWindow_Instance;
// Prepares the dialog window's text drawing: size hints fixed at
// width x height and the dialog font loaded (dialogs off without one). The
// window creation calls it through Gfx_Host.
void DebugDialog_Init(_XDisplay* display, unsigned long window, int width, int height);

// --- Dialogs over the dialog window. Modal ones block in the modal pump;
// asynchronous ones return a request id and answer with Other event 63, one
// at a time in request order. Headless, or with the window disabled, every
// dialog answers at once as a window-manager close (0, texts unchanged).
// The modal text input: out gets a new copy of what the field holds when
// the dialog closes; returns whether the answer was non-zero.
bool Dialog_InputString(const char* caption, const char* prompt, const char* defaultText, char** out);
// 1 for "YES", 0 for "NO" or a close.
int32_t Dialog_Question(const char* caption, const char* text);
int32_t DialogQuery_Input(const char* caption, const char* prompt, const char* defaultText);
int32_t DialogQuery_Question(const char* caption, const char* text);
int32_t DialogQuery_Message(const char* caption, const char* text);
int32_t DialogQuery_Login(const char* user, const char* password);
// Shows the oldest queued asynchronous dialog (not modal); nothing when none.
void DialogQuery_ShowNext();
// The caption every dialog of the builtins uses (the window caption).
const char* Dialog_Caption();
// A label's line breaking: the length of the line that starts at text
// (at most columns characters, columns >= 1) and, in next, where the
// following line starts.
size_t DialogLabel_Line(const char* text, size_t columns, const char** next);

// --- Extensions: the "EXTN" chunk (body, its length and the start of the
// loaded file; false, after a console line naming the fault, when it is
// malformed), and their preparation (false fails the game's preparation).
bool Extension_Load(uint8_t* body, uint32_t length, uint8_t* base);
bool Extension_Prepare();
// Each extension file's initialisation function at game start, and its final
// function at game end; false after a fatal error (the game start then enters
// no room; the game end skips its remaining resets).
bool Extension_CallInit();
bool Extension_CallFinal();

// --- The options file ("options.ini" beside the data file).
// [Linux] DisplayName: kept in Ini_DisplayName (gfx/window.h; a
// memory-manager text, null when none), which names the window instead of
// Game_DisplayName; prints "INI DisplayName=%s\n".
void Ini_LoadDisplayName(IniFile* ini);
// The orientations the display may take.
void Display_SetOrientations(bool landscape, bool portrait, bool landscapeFlipped, bool portraitFlipped);

// The store platform's step, once a frame.
void Steam_Update();

// --- Builtins the miscellaneous group registers.
// Calls into native libraries (not registered for a sandboxed game).
void F_ExternalDefine(RValue* result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_ExternalCall(RValue* result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_ExternalFree(RValue* result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_ExternalDefine0(RValue* result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_ExternalDefine1(RValue* result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_ExternalDefine2(RValue* result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_ExternalDefine3(RValue* result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_ExternalDefine4(RValue* result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_ExternalDefine5(RValue* result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_ExternalDefine6(RValue* result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_ExternalDefine7(RValue* result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_ExternalDefine8(RValue* result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_ExternalCall0(RValue* result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_ExternalCall1(RValue* result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_ExternalCall2(RValue* result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_ExternalCall3(RValue* result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_ExternalCall4(RValue* result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_ExternalCall5(RValue* result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_ExternalCall6(RValue* result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_ExternalCall7(RValue* result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_ExternalCall8(RValue* result, CInstance* self, CInstance* other, int argc, RValue* args);
// The process's priority and the application's title.
void F_SetProgramPriority(RValue* result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_SetApplicationTitle(RValue* result, CInstance* self, CInstance* other, int argc, RValue* args);
// The clipboard.
void F_ClipboardHasText(RValue* result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_ClipboardSetText(RValue* result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_ClipboardGetText(RValue* result, CInstance* self, CInstance* other, int argc, RValue* args);

// The release number in "lsb_release -r" output: its last line, leading
// characters above '9' skipped, read as a number (0 when none). With null,
// the command is run (Platform_GetOSVersion).
double Platform_ParseReleaseNumber(const char* text);
// Runs "lsb_release -r" found on PATH; -1 when it cannot be started.
double Platform_GetOSVersion();
// Opens the URL with "/usr/bin/xdg-open" (or the absolute path in
// ZV_URL_OPENER), argv {url, url}, without a shell and without waiting;
// a URL starting with '-' is not passed. Returns 0.
int Platform_OpenURL(const char* url);
// Reaps the opener's finished children (each frame and at shutdown);
// how many are still running.
void Platform_ReapChildren();
size_t Platform_PendingChildren();
// The display density measured when the window was made (96 before).
float OS_GetDPIX();
float OS_GetDPIY();
// "player", "us", and the first two letters of the environment's locale
// ("en" when the locale cannot be set).
const char* Platform_GetPlayerName();
const char* Platform_GetRegion();
const char* Platform_GetLanguage();
// A new map of the OpenGL vendor, renderer and version strings.
int32_t Platform_GetSystemInfo();
// The device identifier (the machine-id file's text), a new memory-manager
// copy; secure map files are bound to it.
void OS_GetDeviceId(char** text);
// The machine-id files read by OS_GetDeviceId (null: the system's; tests).
void Platform_SetMachineIdPaths(const char* first, const char* second);

// --- For the objects (through ObjectsHost): the platform's read-only
// built-in variables (os_type, os_device, os_version, os_browser,
// browser_width, browser_height), registered as the last step of the global
// built-in variables; the modal question dialog (1 for yes, 0 for no); the
// "draw_highscore" builtin, called directly with (x1, y1, x2, y2).
void Zuvo_Functions_InitVariables();
double ShowQuestion(const char* first, const char* question);
void F_DrawHighscore(RValue* result, CInstance* self, CInstance* other, int argc, RValue* args);

// --- The full path of the running executable, read once from
// "/proc/self/exe" and cached (the empty text when it cannot be read).
const char* GetExePath();

// --- Release mode (the checked or the fast handlers of the data-structure
// and vertex families) and whether this is the restart loop's first pass
// (the entry clears it at the end of every pass; "was the game restarted"
// answers !Run_FirstPass).
void SetReleaseMode(bool on);
extern bool Run_FirstPass;

// --- The platform's splash displays (always succeed on this platform).
bool ShowVideo(const char* name, bool fullScreen, bool loop);
bool ShowImage(const char* name, bool fullScreen, int delay);
bool ShowText(const char* name, bool fullScreen, int background, int delay);

// --- The table of the ten best scores (places 1 to 10, best first) behind
// the highscore builtins, and its file "hiscore.dat" in the save area. Main
// thread only.
// Every place gets the empty-place name and score 0.
void HighScore_Clear();
// A score goes below every equal one; one not above the tenth is dropped.
void HighScore_Add(const char* name, int32_t score);
// Places 1 to 10; 0 and no name outside them.
int32_t HighScore_Value(int place);
const char* HighScore_Name(int place);
void HighScore_Show();
// Reads the file when it is whole; a missing or damaged file leaves the
// table as it is.
void HighScore_Load();
// Writes the table when it changed since the last load or save.
void HighScore_Save();
// The display texts (copies owned by the table; null: the defaults). The
// empty-place name ("<nobody>" by default) names every place a clear makes.
extern char* HighScore_EmptyName;
extern char* HighScore_Caption;
extern char* HighScore_CloseHint;
extern char* HighScore_FontName;

// What the platform layer asks of the runner core: the remote debugger and the modal pump.
struct PlatformHost {
    // The remote debugger: whether one is connected, and the "Debugger
    // Thread", which keeps a connected debugger served while a modal dialog
    // blocks the main loop (a modal dialog is shown between the two calls).
    Service<bool()> Debug_IsConnected{"PlatformHost.Debug_IsConnected"};
    Service<void()> Debug_StartThread{"PlatformHost.Debug_StartThread"};
    Service<void()> Debug_StopThread{"PlatformHost.Debug_StopThread"};
    // Queues a text (cut at 511 bytes) for the remote debugger under a
    // category (1: messages of the game).
    Service<void(int, const char*)> Debug_LogEventText{"PlatformHost.Debug_LogEventText"};
    // The modal pump; runs until the dialog is hidden or the game stops
    // (false when it stopped).
    Service<bool()> ProcessSplashMessages{"PlatformHost.ProcessSplashMessages"};
};
extern PlatformHost Platform_Host;

// Fills the entries of the lower subsystems' service tables that this
// subsystem serves (called once at start-up, by Core_InstallServices).
void Platform_InstallServices();

// --- Served to the script runtime (ScriptHost, script/script.h)
// Registers the platform constants through Code_Constant_AddReal; called last
// by Code_Constant_Init.
void Platform_RegisterConstants();
// Extension functions: the id of a function of that name (-1 when none), its
// argument count (-100 when there is none), and a call of function id with
// the arguments.
int Extension_FindFunction(const char* name);
int Extension_GetArgCount(int id);
void Extension_Call(int32_t id, int argCount, RValue* args, RValue* result);
// The modal error form behind ErrorForm::ShowModal: shows the text; the
// answer (1 aborts). The flag is whether the error may be ignored.
int ErrorForm_ShowModal(const char* text, bool mayIgnore);
