// What the name resolution of constants asks of the asset owners: the index
// of the asset with a given name, -1 when there is none; and the platform's
// own constants. The owners provide these; until they exist,
// constants_services_pending.cpp holds them as empty steps. Each owner
// replaces its entries in place and deletes them there.
#pragma once

int Sprite_Find(const char* name);
int Sound_Find(const char* name);        // legacy sound layer
int Object_Find(const char* name);
int Audio_FindSound(const char* name);   // audio engine (last match)
int Background_Find(const char* name);
int Path_Find(const char* name);
int Font_Find(const char* name);
int TimeLine_Find(const char* name);
int Room_Find(const char* name);
int Shader_FindByName(const char* name);

// Registers the platform constants through Code_Constant_AddReal; called
// last by Code_Constant_Init.
void Platform_RegisterConstants();
