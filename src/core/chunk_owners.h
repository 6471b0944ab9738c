// What the game data loader calls in the subsystems that own the chunks and
// the assets: the table resets before a load, the chunk readers, the
// preparation steps, the graphics start and the options-file hooks.
//
// Every chunk reader receives its body, the body's length and the start of
// the loaded file (the base of every file offset); the file stays loaded for
// the whole run, so readers keep pointers into it. A reader checks every
// count, offset and string reference it meets against the body length or
// against the file (GameFile_InFile / GameFile_String, core/game_file.h)
// before it uses it. It returns false when its chunk is malformed, after
// printing on the main console a message that names what is wrong; the
// load then fails.
//
// Owners that are not built yet have empty steps in chunk_owners_pending.cpp
// that accept their chunk; each owner deletes its entries there when it
// builds them.
#pragma once
#include <cstdint>

class IniFile;
struct CompiledCodeTableRecord;

// --- Emptying every table that chunks fill, before a load.
void Sound_FreeAll();
void Sprite_FreeAll();
void Background_FreeAll();
void Path_FreeAll();
// Also starts the font rasteriser ("Error while initialising FreeType %d\n").
void Font_FreeAll();
void TimeLine_Init();
void Object_InitTable();
void Room_InitTables();
// Layer-era games: the camera manager and its default camera.
void CameraManager_Reset();
void Camera_CreateDefault();

// --- Chunk readers.
bool Extension_Load(uint8_t* body, uint32_t length, uint8_t* base);         // "EXTN"
// "SOND", "AGRP", "AUDO" with the new audio engine on...
bool Audio_Load(uint8_t* body, uint32_t length, uint8_t* base);
bool AudioGroup_Load(uint8_t* body, uint32_t length, uint8_t* base);
bool Audio_WAVs(uint8_t* body, uint32_t length, uint8_t* base, int flags);
// ...and "SOND", "AUDO" with it off.
bool Sound_Init(uint8_t* body, uint32_t length, uint8_t* base);
bool Wave_Init(uint8_t* body, uint32_t length, uint8_t* base);
bool Sprite_Load(uint8_t* body, uint32_t length, uint8_t* base);            // "SPRT"
bool Background_Load(uint8_t* body, uint32_t length, uint8_t* base);        // "BGND"
bool Font_Load(uint8_t* body, uint32_t length, uint8_t* base);              // "FONT"
bool Path_Load(uint8_t* body, uint32_t length, uint8_t* base);              // "PATH"
bool Object_Load(uint8_t* body, uint32_t length, uint8_t* base);            // "OBJT"
bool Room_Load(uint8_t* body, uint32_t length, uint8_t* base);              // "ROOM"
bool Script_Load(uint8_t* body, uint32_t length, uint8_t* base);            // "SCPT"
bool TimeLine_Load(uint8_t* body, uint32_t length, uint8_t* base);          // "TMLN"
bool Shader_LoadChunk(uint8_t* body, uint32_t length, uint8_t* base);       // "SHDR"
bool TextureGroup_Load(uint8_t* body, uint32_t length, uint8_t* base);      // "TGIN"
bool EmbeddedImage_Load(uint8_t* body, uint32_t length, uint8_t* base);     // "EMBI"
// Code linking: "VARI" from the header pre-scan, "CODE" and "FUNC" from the
// dispatcher. They patch the loaded file in place.
bool VARI_Load(uint8_t* body, uint32_t length, uint8_t* base);
bool Code_LoadChunk(uint8_t* body, uint32_t length, uint8_t* base);
bool Func_Load(uint8_t* body, uint32_t length, uint8_t* base);

// Replaces every texture group's page index below the "TXTR" count by the
// texture id made for it.
void TextureGroup_RemapTextures();
// Looks up sprites named "pt_shape_pixel" to "pt_shape_snow" that replace the
// built-in particle shapes (after "EMBI").
void Particle_Shapes_FindSprites();

// --- Textures ("TXTR"): makes a texture from image data of at most `size`
// bytes; returns the new texture id.
int Texture_CreateFromData(const uint8_t* data, uint32_t size, int unused, bool flag);
// The record of a texture id, null when none.
struct TexturePage {
    uint32_t flags;  // bit 4 (0x10): the texture belongs to a texture group
    uint32_t group;
};
TexturePage* Texture_GetPage(int id);

// --- Header.
void Room_SetLastInstanceId(int32_t id);
void Room_SetLastTileId(int32_t id);
// Reads the room order from the header body (at GameFile_RoomOrderOffset of
// its format version); the dispatcher has checked that the list lies in it.
// A count of 0 frees the list.
void Room_LoadOrder(const uint8_t* header, uint32_t length);

// --- Script object library and collector (collector on).
void ScriptObjects_Init();
void Resource_BuildObject();
void GC_StartThread();

// --- Compiled game code.
// Fills the record from the compiled module's static data.
void CompiledCode_Fill(CompiledCodeTableRecord* table);
// First binding step, before the chunk walk: variable table sizes and slot names.
void CompiledCode_BindVariableSlots();
// Second binding step, after the chunk walk: variable ids and builtin indices.
bool CompiledCode_BindReferences();

// --- Graphics start ("Init Graphics").
bool Graphics_SetDisplayMode(int a, int b, int c, int d);
bool Graphics_Init(void* window, int width, int height, uint32_t optionFlags);
void Background_InitTextures();
void Sprite_InitTextures();
// Sets the window colour to colour | 0xFF000000.
void Window_SetColour(uint32_t colour);

// --- Preparation steps (each false fails the preparation).
bool Extension_Prepare();
bool Code_Constant_Prepare();
bool Script_Prepare();
bool TimeLine_Prepare();
bool Object_Prepare();
bool Room_Prepare();
void Sound_InitHardware();
bool Sound_PrepareAll();
void Audio_Prepare();

// --- The options file ("options.ini" beside the data file).
void IO_Load_Virtual_Buttons(IniFile* ini);
// [Linux] DisplayName becomes the window caption; prints "INI DisplayName=%s\n".
void Ini_LoadDisplayName(IniFile* ini);
void LoadSave_IniHook(IniFile* ini);
void Sound_IniHook(IniFile* ini);
void Display_SetOrientations(bool landscape, bool portrait, bool landscapeFlipped, bool portraitFlipped);

// The display name read from the options file (a memory-manager text), null
// when none: the window caption when set, else Game_DisplayName.
extern char* Ini_DisplayName;
// The current draw colour (drawing); "@@DrawColour" sets it.
extern uint32_t Draw_Colour;
