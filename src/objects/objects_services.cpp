// Empty steps until the objects subsystem is built.
#include "objects/objects.h"

void WorkingDirectory_Init() {}
void Path_ResetList() {}
void MPGrid_FreeAll() {}
void Object_FreeEventLists() {}
void Object_FreeAll() {}
void F_GameEnd(int, RValue*) {}
void Game_RegisterFunctions() {}
void Action_RegisterFunctions() {}
