// Empty steps until the objects subsystem is built.
#include "objects/objects.h"

void WorkingDirectory_Init() {}
void MPGrid_FreeAll() {}
void F_GameEnd(int, RValue*) {}
void Game_RegisterFunctions() {}
void Action_RegisterFunctions() {}
