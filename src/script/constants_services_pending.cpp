// Empty steps for the services of constants_services.h whose owners are not
// built yet: no asset of any name exists. Each owner replaces its entries in
// place and deletes them here. They are weak so that a test may stand in for
// a neighbour.
#include "script/constants_services.h"

#define ZV_PENDING __attribute__((weak))

ZV_PENDING int Sprite_Find(const char*) { return -1; }
ZV_PENDING int Sound_Find(const char*) { return -1; }
ZV_PENDING int Audio_FindSound(const char*) { return -1; }
ZV_PENDING int Background_Find(const char*) { return -1; }
ZV_PENDING int Font_Find(const char*) { return -1; }
ZV_PENDING int Shader_FindByName(const char*) { return -1; }

ZV_PENDING void Platform_RegisterConstants() {}
