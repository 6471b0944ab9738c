// Services of platform services and extensions that the runner core calls.
#pragma once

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
};
extern DialogWindow* DialogWindow_Instance;
