// Services of platform services and extensions that the runner core calls.
#pragma once
#include <cstdint>

class IniFile;
struct RValue;
class CInstance;

// "-ext": calls into native extension functions return at once.
extern bool Extension_CallsOff;

// Shutdown steps.
void Achievements_WriteCache();
void Steam_Shutdown();
void Platform_FreeTextLists();

// Builtin registrars.
void Platform_RegisterFunctions();
void Interaction_RegisterFunctions();
void StorePlatforms_RegisterFunctions();
void Steam_RegisterFunctions();
void Push_RegisterFunctions();
// The application_surface_* builtins (the platform registrar calls it).
void AppSurface_RegisterFunctions();

// Asks the platform for a game file when none was named; a memory-manager
// text or null (always null on Linux).
char* Platform_RequestGameFile();
// Called once the game data has been read (empty on Linux).
void Platform_OnGameFileFound(const unsigned char* data, int size);

// The platform's message-box window. Modal dialogs mark it active and pump
// events until it is answered.
class DialogWindow {
public:
    bool active = false;
    // Per-iteration refresh while the dialog is active.
    void Update();
    // One X event of the dialog window, handed over by the X event pump.
    void HandleEvent(const union _XEvent* event);
};
extern DialogWindow* DialogWindow_Instance;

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
// [Linux] DisplayName: kept in Ini_DisplayName (a memory-manager text, null
// when none), which names the window instead of Game_DisplayName; prints
// "INI DisplayName=%s\n".
void Ini_LoadDisplayName(IniFile* ini);
extern char* Ini_DisplayName;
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

// The number in a "lsb_release -r" line ("Release:\t20.04" gives 20.04);
// with null, the command is run. -1 when there is no number.
double Platform_ParseReleaseNumber(const char* text);

// --- GUI settings (least form): the GUI size (-1 x -1: follow the window),
// the maximised GUI's settings and the window-to-GUI matrix (16 floats, row
// vectors). GUI_GetSize, GUI_GetMouseOffset and GUI_TransformPoint are
// declared in draw/draw.h.
void GUI_SetSize(int32_t width, int32_t height);
void GUI_GetMaximise(bool* on, float* offsetX, float* offsetY, float* scaleX, float* scaleY);
void GUI_SetMatrix(const float matrix[16]);

// --- Provided by core: the highscore table behind the highscore builtins.
// A score goes below every equal one; one not above the tenth is dropped.
void HighScore_Add(const char* name, int32_t score);
// Places 1 to 10; 0 and no name outside them.
int32_t HighScore_Value(int place);
const char* HighScore_Name(int place);
void HighScore_Show();
// The display texts (copies owned by the table; null: the defaults). The
// empty-place name ("<nobody>" by default) names every place a clear makes.
extern char* HighScore_EmptyName;
extern char* HighScore_Caption;
extern char* HighScore_CloseHint;
extern char* HighScore_FontName;
// HighScore_Clear: objects/objects.h.
