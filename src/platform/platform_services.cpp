// Empty steps until the platform subsystem is built.
#include "platform/platform.h"

bool Extension_CallsOff = false;
void Achievements_WriteCache() {}
void Steam_Shutdown() {}
void Platform_FreeTextLists() {}
void Platform_RegisterFunctions() {}
void Interaction_RegisterFunctions() {}
void StorePlatforms_RegisterFunctions() {}
void Steam_RegisterFunctions() {}
void Push_RegisterFunctions() {}
char* Platform_RequestGameFile() { return nullptr; }
void Platform_OnGameFileFound(const unsigned char*, int) {}
void DialogWindow::Update() {}
DialogWindow* DialogWindow_Instance = nullptr;
