// Empty steps for the services of chunk_owners.h whose owners are not built
// yet: readers accept their chunk, preparation steps succeed. Each owner
// deletes its entries here when it builds them. They are weak so that a test
// may stand in for a neighbour.
#include <cstring>

#include "core/chunk_owners.h"
#include "foundation/console.h"
#include "foundation/ini_file.h"
#include "foundation/memory_manager.h"

#define ZV_PENDING __attribute__((weak))

ZV_PENDING void Sound_FreeAll() {}
ZV_PENDING void Sprite_FreeAll() {}
ZV_PENDING void Background_FreeAll() {}
ZV_PENDING void Font_FreeAll() {}
ZV_PENDING void CameraManager_Reset() {}
ZV_PENDING void Camera_CreateDefault() {}

ZV_PENDING bool Extension_Load(uint8_t*, uint32_t, uint8_t*) { return true; }
ZV_PENDING bool Audio_Load(uint8_t*, uint32_t, uint8_t*) { return true; }
ZV_PENDING bool AudioGroup_Load(uint8_t*, uint32_t, uint8_t*) { return true; }
ZV_PENDING bool Audio_WAVs(uint8_t*, uint32_t, uint8_t*, int) { return true; }
ZV_PENDING bool Sound_Init(uint8_t*, uint32_t, uint8_t*) { return true; }
ZV_PENDING bool Wave_Init(uint8_t*, uint32_t, uint8_t*) { return true; }
ZV_PENDING bool Sprite_Load(uint8_t*, uint32_t, uint8_t*) { return true; }
ZV_PENDING bool Background_Load(uint8_t*, uint32_t, uint8_t*) { return true; }
ZV_PENDING bool Font_Load(uint8_t*, uint32_t, uint8_t*) { return true; }
ZV_PENDING bool Shader_LoadChunk(uint8_t*, uint32_t, uint8_t*) { return true; }
ZV_PENDING bool TextureGroup_Load(uint8_t*, uint32_t, uint8_t*) { return true; }
ZV_PENDING bool EmbeddedImage_Load(uint8_t*, uint32_t, uint8_t*) { return true; }

ZV_PENDING void TextureGroup_RemapTextures() {}
ZV_PENDING void Particle_Shapes_FindSprites() {}

ZV_PENDING int Texture_CreateFromData(const uint8_t*, uint32_t, int, bool) { return -1; }
ZV_PENDING TexturePage* Texture_GetPage(int) { return nullptr; }


ZV_PENDING void ScriptObjects_Init() {}
ZV_PENDING void Resource_BuildObject() {}
ZV_PENDING void GC_StartThread() {}

// No graphics device yet: starting it succeeds without doing anything.
ZV_PENDING bool Graphics_SetDisplayMode(int, int, int, int) { return true; }
ZV_PENDING bool Graphics_Init(void*, int, int, uint32_t) { return true; }
ZV_PENDING void Background_InitTextures() {}
ZV_PENDING void Sprite_InitTextures() {}
ZV_PENDING void Window_SetColour(uint32_t) {}

ZV_PENDING bool Extension_Prepare() { return true; }
ZV_PENDING void Sound_InitHardware() {}
ZV_PENDING bool Sound_PrepareAll() { return true; }
ZV_PENDING void Audio_Prepare() {}

ZV_PENDING void IO_Load_Virtual_Buttons(IniFile*) {}
ZV_PENDING void LoadSave_IniHook(IniFile*) {}
ZV_PENDING void Sound_IniHook(IniFile*) {}
ZV_PENDING void Display_SetOrientations(bool, bool, bool, bool) {}

ZV_PENDING char* Ini_DisplayName = nullptr;
ZV_PENDING uint32_t Draw_Colour = 0xff000000u;

// The platform layer takes this over with the window caption; the display
// name is already read and reported here.
ZV_PENDING void Ini_LoadDisplayName(IniFile* ini) {
    if (!ini) return;
    IniKey* key = ini->FindKey("Linux", "DisplayName");
    if (!key || !key->value) return;
    size_t n = strlen(key->value);
    char* copy = static_cast<char*>(ZV_ALLOC(n + 1, false));
    if (!copy) return;
    memcpy(copy, key->value, n + 1);
    ZV_FREE(Ini_DisplayName);
    Ini_DisplayName = copy;
    DebugConsole->Output("INI DisplayName=%s\n", Ini_DisplayName);
}
