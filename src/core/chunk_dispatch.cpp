// The header pre-scan and the chunk dispatcher: every chunk of the data file
// goes to the subsystem that owns it.
//
// Every chunk reader receives its body, the body's length and the start of
// the loaded file (the base of every file offset); the file stays loaded for
// the whole run, so readers keep pointers into it. A reader checks every
// count, offset and string reference it meets against the body length or
// against the file (GameFile_InFile / GameFile_String) before it uses it. It
// returns false when its chunk is malformed, after printing on the main
// console a message that names what is wrong; the load then fails.
#include <cstring>

#include "assets/assets.h"
#include "audio/audio.h"
#include "core/chunk_walk.h"
#include "core/code_linking.h"
#include "core/command_line.h"
#include "core/compiled_code.h"
#include "core/game_file.h"
#include "core/languages.h"
#include "core/options.h"
#include "core/startup.h"
#include "core/timeline.h"
#include "foundation/console.h"
#include "foundation/memory_manager.h"
#include "foundation/timing.h"
#include "gfx/gfx.h"
#include "io/io.h"
#include "jslib/jslib.h"
#include "objects/object.h"
#include "objects/objects.h"
#include "particles/particles.h"
#include "platform/platform.h"
#include "rooms/room.h"
#include "rooms/rooms.h"
#include "script/code.h"
#include "script/script.h"
#include "script/script_object.h"
#include "script/scripts.h"
#include "script/variable_names.h"

ChunkReaders GameFile_Readers = {
    &Audio_Load,
    &AudioGroup_Load,
    &Audio_WAVs,
    &Sound_Init,
    &Wave_Init,
    &EmbeddedImage_Load,
    &Particle_Shapes_FindSprites,
};

namespace {

const char kDefaultDisplayName[] = "Made with Orbivance: Atrium";

// Copies of the header's texts, made by the pre-scan and kept for the run.
char* s_name = nullptr;
char* s_configName = nullptr;
char* s_projectName = nullptr;
char* s_displayName = nullptr;

// The memory tracker keeps the section name it is given.
char s_trackingTag[5];

bool Aligned4(const void* p) { return (reinterpret_cast<uintptr_t>(p) & 3) == 0; }

bool Is(const ChunkEntry& chunk, const char* tag) { return memcmp(chunk.tag, tag, 4) == 0; }
bool IsHeader(const ChunkEntry& chunk) { return Is(chunk, "GEN8") || Is(chunk, "GEN7") || Is(chunk, "GENL"); }

bool Fail(const ChunkEntry& chunk, const char* what) {
    MainConsole->Output("Chunk %s at offset %u: %s\n", chunk.tag, chunk.offset, what);
    return false;
}

// Copies a checked string reference of the header into *slot (freeing the
// old copy); false when the reference leaves the file.
bool CopyHeaderText(uint32_t reference, char** slot, const char** out) {
    const char* text = nullptr;
    if (!GameFile_String(reference, &text)) return false;
    if (!text) return true;  // reference 0: the value stays unset
    char* copy = MemoryManager_CopyText(text);
    if (!copy) return false;
    ZV_FREE(*slot);
    *slot = copy;
    *out = copy;
    return true;
}

// A {u32 count, count u32 words} list at the start of a body, readable in place.
bool WordListFits(const ChunkEntry& chunk, int32_t* count) {
    if (chunk.length < 4 || !Aligned4(chunk.body)) return false;
    uint32_t n = GameFile_U32(chunk.body);
    if (n > (chunk.length - 4) / 4) return false;
    *count = static_cast<int32_t>(n);
    return true;
}

// ------------------------------------------------------------------ header

// Where the room order list ends, and whether the whole header lies in the chunk.
bool HeaderFits(const uint8_t* body, uint32_t length, int version, bool layerEra, const char** why) {
    const uint32_t orderAt = GameFile_RoomOrderOffset(version);
    if (length < GameFile_HeaderMinLength(version)) {
        *why = "the header is too short for its format version";
        return false;
    }
    uint64_t end = orderAt + 4 + 4ull * GameFile_U32(body + orderAt);
    if (version >= 14 && layerEra) end += 44;  // 40 bytes, then the game speed
    if (end > length) {
        *why = "the room order (and game speed) run past the end of the header";
        return false;
    }
    return true;
}

void ReadWindowAndFlags(const uint8_t* body) {
    Game_WindowWidth = GameFile_I32(body + 60);
    Game_WindowHeight = GameFile_I32(body + 64);
    Game_OptionFlags = GameFile_U32(body + 68);
    if (Run_InAWindow) Game_OptionFlags &= ~GAME_OPTION_FULLSCREEN;
}

bool PreScanHeader(const ChunkEntry& chunk) {
    DebugConsole->Output("Get Header Information\n");
    const uint8_t* body = chunk.body;
    if (chunk.length < 2) return Fail(chunk, "the header is too short for its format version");
    const int version = body[1];
    const char* why = nullptr;
    if (!HeaderFits(body, chunk.length, version, chunk.length >= 48 && GameFile_I32(body + 44) > 1, &why)) {
        return Fail(chunk, why);
    }
    GameFile_Header = body;
    GameFile_HeaderLength = chunk.length;
    GameFile_Version = version;
    Game_DebuggerOff = body[0];
    if (!CopyHeaderText(GameFile_U32(body + 4), &s_name, &Game_Name) ||
        !CopyHeaderText(GameFile_U32(body + 8), &s_configName, &Game_ConfigName) ||
        !CopyHeaderText(GameFile_U32(body + 40), &s_projectName, &Game_ProjectName)) {
        return Fail(chunk, "a name of the header lies outside the file");
    }
    // The project name becomes a folder under the save root; one that would
    // lead out of it leaves the game the save area of games without a name.
    if (Game_ProjectName && Game_ProjectName[0] != '\0' && !GameFile_ProjectNameIsSafe(Game_ProjectName)) {
        MainConsole->Output("The project name \"%s\" cannot name a save folder; the game saves in \"%s\"\n",
                            Game_ProjectName, kSaveAreaFallbackName);
    }
    Game_Id = GameFile_I32(body + 20);
    if (version >= 10 && GameFile_U32(body + 100) != 0 &&
        !CopyHeaderText(GameFile_U32(body + 100), &s_displayName, &Game_DisplayName)) {
        return Fail(chunk, "the display name lies outside the file");
    }
    if (version >= 11) memcpy(Game_Header104, body + 104, sizeof Game_Header104);
    Game_FeatureMask = ~0ull;
    if (version >= 12) Game_FeatureMask = GameFile_U32(body + 112) | static_cast<uint64_t>(GameFile_U32(body + 116)) << 32;
    if (version >= 13) Game_SteamValue = GameFile_U32(body + 120);
    if (version >= 14) Game_DebuggerPort = GameFile_I32(body + 124);
    if (version >= 8) {
        ReadWindowAndFlags(body);
        Game_CollectorOn = (Game_OptionFlags & GAME_OPTION_COLLECTOR) != 0;
        if (Game_OptionFlags & GAME_OPTION_SANDBOXED) Game_Sandboxed = true;
    }
    if (Run_ChildGame) Game_Sandboxed = true;
    Game_NewCodeFormat = version > 14;
    Game_FormatTag = 800;
    DebugConsole->Output("InitQXLFunctions\n");
    Game_LayerEra = GameFile_I32(body + 44) > 1;
    RegisterBuiltinGroups();
    return true;
}

// The header again, in the dispatcher: ids, window, room order, game speed.
bool Header_Read(const ChunkEntry& chunk) {
    const uint8_t* body = chunk.body;
    const char* why = nullptr;
    if (chunk.length < 2 || !HeaderFits(body, chunk.length, body[1], Game_LayerEra, &why)) {
        return Fail(chunk, why ? why : "the header is too short for its format version");
    }
    GameFile_Header = body;
    GameFile_HeaderLength = chunk.length;
    GameFile_Version = body[1];
    Game_Id = GameFile_I32(body + 20);
    memcpy(Game_IdExtra, body + 24, sizeof Game_IdExtra);
    Room_SetLastInstanceId(GameFile_I32(body + 12));
    Room_SetLastTileId(GameFile_I32(body + 16));
    if (GameFile_Version >= 8) ReadWindowAndFlags(body);
    Room_LoadOrder(body, chunk.length);
    if (Game_CollectorOn) ScriptObjects_Init();
    if (GameFile_Version >= 14 && Game_LayerEra) {
        const uint32_t orderAt = GameFile_RoomOrderOffset(GameFile_Version);
        const uint32_t speedAt = orderAt + 4 + 4 * GameFile_U32(body + orderAt) + 40;
        float speed;
        memcpy(&speed, body + speedAt, sizeof speed);
        Game_Speed = speed;
        Game_FrameTimer.SetFPS(Game_Speed);
    }
    return true;
}

// --------------------------------------------------------- pre-scan chunks

bool PreScanCode(const ChunkEntry& chunk) {
    DebugConsole->Output("Code_Load()\n");
    int32_t count = 0;
    if (!WordListFits(chunk, &count)) return Fail(chunk, "its entry list does not fit in it");
    Code_Present = true;
    if (!Code_CompiledMode) {
        Code_Count = count;
        Code_Entries = reinterpret_cast<const uint32_t*>(chunk.body + 4);
    }
    return true;
}

bool PreScanStrings(const ChunkEntry& chunk) {
    DebugConsole->Output("ID_STRG\n");
    int32_t count = 0;
    if (!WordListFits(chunk, &count)) return Fail(chunk, "its offset list does not fit in it");
    // Each offset locates a u32 length; the zero-terminated text follows it.
    for (int32_t i = 0; i < count; ++i) {
        const uint64_t entry = GameFile_U32(chunk.body + 4 + 4 * static_cast<size_t>(i));
        if (!GameFile_InFile(entry, 5) ||
            !memchr(GameFile_Data + entry + 4, 0, static_cast<size_t>(GameFile_Size) - entry - 4)) {
            MainConsole->Output("Chunk STRG: string %d at offset %llu lies outside the file\n", i,
                                static_cast<unsigned long long>(entry));
            return false;
        }
    }
    String_Table = reinterpret_cast<const uint32_t*>(chunk.body + 4);
    String_Count = count;
    return true;
}

bool PreScanVariables(const ChunkEntry& chunk) {
    DebugConsole->Output("VARI_Load()\n");
    if (!VARI_Load(chunk.body, chunk.length, GameFile_Data)) return false;
    Vari_Body = chunk.body;
    Vari_Words = static_cast<int32_t>(chunk.length / 4);
    return true;
}

void ResetPreScanState() {
    GameFile_Header = nullptr;
    GameFile_HeaderLength = 0;
    GameFile_Version = 0;
    Game_FormatTag = 0;
    Game_DebuggerOff = 0;
    Game_Name = Game_ConfigName = Game_ProjectName = nullptr;
    Game_DisplayName = kDefaultDisplayName;
    Game_Id = 0;
    Game_WindowWidth = Game_WindowHeight = 0;
    Game_OptionFlags = 0;
    Game_FeatureMask = ~0ull;
    Game_SteamValue = 0;
    Game_DebuggerPort = 0;
    Game_LayerEra = false;
    Game_CollectorOn = false;
    GameFile_SetPageEntries(nullptr, 0);
    Code_Present = Code_CompiledMode;
    if (!Code_CompiledMode) {
        Code_Count = 0;
        Code_Entries = nullptr;
    }
    String_Table = nullptr;
    String_Count = 0;
    Vari_Body = nullptr;
    Vari_Words = 0;
}

// ------------------------------------------------------- dispatched chunks

// A list of code indices ("GLOB", "QXEN"): each must name a code entry.
bool CodeList(const ChunkEntry& chunk, int32_t* count, const uint32_t** list) {
    int32_t n = 0;
    if (!WordListFits(chunk, &n)) return Fail(chunk, "its code list does not fit in it");
    const uint32_t* words = reinterpret_cast<const uint32_t*>(chunk.body + 4);
    for (int32_t i = 0; i < n; ++i) {
        if (words[i] >= static_cast<uint32_t>(Code_Count > 0 ? Code_Count : 0)) {
            MainConsole->Output("Chunk %s: entry %d names code %u, but the file has %d code entries\n", chunk.tag, i,
                                words[i], Code_Count);
            return false;
        }
    }
    *count = n;
    *list = words;
    return true;
}

// "TPAG": kept for the texture remap; sprites and other assets reach its
// entries by file offset.
constexpr uint32_t kPageEntrySize = 22;  // the page field is the i16 at byte 20
bool KeepTexturePages(const ChunkEntry& chunk) {
    int32_t n = 0;
    if (!WordListFits(chunk, &n)) return Fail(chunk, "its entry list does not fit in it");
    for (int32_t i = 0; i < n; ++i) {
        if (!GameFile_InFile(GameFile_U32(chunk.body + 4 + 4 * static_cast<size_t>(i)), kPageEntrySize)) {
            return Fail(chunk, "an entry lies outside the file");
        }
    }
    TexturePage_Chunk = chunk.body;
    TexturePage_ChunkLength = chunk.length;
    return true;
}

// "TXTR": one texture per entry, then the page entries and the texture groups
// are pointed at the new texture ids.
bool Texture_Load(const ChunkEntry& chunk) {
    const uint8_t* body = chunk.body;
    if (chunk.length < 4) return Fail(chunk, "too short for its count");
    const int32_t n = GameFile_I32(body);
    const int32_t count = n > 0 ? n : 0;
    if (4 + 4ull * static_cast<uint64_t>(count) > chunk.length) return Fail(chunk, "its entry list does not fit in it");
    const uint32_t entrySize = Game_LayerEra ? 12 : 8;
    for (int32_t i = 0; i < count; ++i) {
        const uint32_t entry = GameFile_U32(body + 4 + 4 * static_cast<size_t>(i));
        if (!GameFile_InFile(entry, entrySize)) return Fail(chunk, "an entry lies outside the file");
        const uint32_t image = GameFile_U32(GameFile_Data + entry + entrySize - 4);
        if (!GameFile_InFile(image, 1)) return Fail(chunk, "an entry's image data lies outside the file");
    }

    ZV_FREE(Texture_Ids);
    Texture_Ids = static_cast<int32_t*>(ZV_ALLOC(sizeof(int32_t) * (count > 0 ? count : 1), true));
    Texture_Count = 0;
    if (!Texture_Ids) return Fail(chunk, "no memory for its texture ids");
    Texture_Count = count;
    for (int32_t i = 0; i < count; ++i) {
        const uint8_t* entry = GameFile_Data + GameFile_U32(body + 4 + 4 * static_cast<size_t>(i));
        const uint32_t flags = GameFile_U32(entry);
        const uint32_t group = Game_LayerEra ? GameFile_U32(entry + 4) : 0;
        const uint32_t image = GameFile_U32(entry + entrySize - 4);
        // The image's size is bounded by the chunk's length and, always, by
        // the end of the file.
        uint32_t bound = chunk.length;
        if (bound > static_cast<uint32_t>(GameFile_Size) - image) bound = static_cast<uint32_t>(GameFile_Size) - image;
        const int id = Texture_AddImageData(GameFile_Data + image, bound, (flags & 1) != 0);
        Texture_Ids[i] = id;
        // The layer era's middle word is the mip level count the texture asks for.
        if (group != 0) Texture_RequestMips(id, static_cast<int>(group));
    }

    if (TexturePage_Chunk) {
        // The page entries were checked when "TPAG" was read, but the writes
        // below go into the file itself: an entry that overlaps the chunk's
        // own count or offsets changes them, so each is checked again here.
        const uint32_t pages = GameFile_U32(TexturePage_Chunk);
        const uint32_t listed = TexturePage_ChunkLength >= 4 ? (TexturePage_ChunkLength - 4) / 4 : 0;
        for (uint32_t i = 0; i < pages && i < listed; ++i) {
            const uint32_t offset = GameFile_U32(TexturePage_Chunk + 4 + 4 * static_cast<size_t>(i));
            if (!GameFile_InFile(offset, kPageEntrySize)) {
                MainConsole->Output("what!!!!\n");
                continue;
            }
            uint8_t* field = GameFile_Data + offset + 20;
            const int16_t page = static_cast<int16_t>(field[0] | field[1] << 8);
            if (page >= 0 && page < count) {
                const uint16_t id = static_cast<uint16_t>(Texture_Ids[page]);
                field[0] = static_cast<uint8_t>(id);
                field[1] = static_cast<uint8_t>(id >> 8);
            } else {
                MainConsole->Output("what!!!!\n");
            }
        }
    }
    TextureGroup_RemapTextures();
    return true;
}

// The readers of the dispatch. Each takes the chunk and the start of the
// loaded file; false when the chunk is malformed (the reader says why).
typedef bool (*ChunkReader)(const ChunkEntry& chunk, uint8_t* base);

bool ReadHeader(const ChunkEntry& chunk, uint8_t*) { return Header_Read(chunk); }
bool ReadOldHeader(const ChunkEntry& chunk, uint8_t*) {
    Game_FormatTag = 700;
    return Header_Read(chunk);
}
// The audio chunks go to the audio engine or to the legacy sound layer, as
// the options chunk chose.
bool ReadSounds(const ChunkEntry& c, uint8_t* base) {
    const ChunkReaders& r = GameFile_Readers;
    return Option_NewAudio ? r.Audio_Load(c.body, c.length, base) : r.Sound_Init(c.body, c.length, base);
}
bool ReadAudioGroups(const ChunkEntry& c, uint8_t* base) {
    return Option_NewAudio ? GameFile_Readers.AudioGroup_Load(c.body, c.length, base) : true;
}
bool ReadWaves(const ChunkEntry& c, uint8_t* base) {
    const ChunkReaders& r = GameFile_Readers;
    return Option_NewAudio ? r.Audio_WAVs(c.body, c.length, base, 0) : r.Wave_Init(c.body, c.length, base);
}
bool ReadTexturePages(const ChunkEntry& chunk, uint8_t*) { return KeepTexturePages(chunk); }
bool ReadTextures(const ChunkEntry& chunk, uint8_t*) { return Texture_Load(chunk); }
// Sprites of the embedded images may replace the built-in particle shapes.
bool ReadEmbeddedImages(const ChunkEntry& c, uint8_t* base) {
    if (!GameFile_Readers.EmbeddedImage_Load(c.body, c.length, base)) return false;
    GameFile_Readers.Particle_Shapes_FindSprites();
    return true;
}
bool ReadGlobalCode(const ChunkEntry& chunk, uint8_t*) { return CodeList(chunk, &Glob_Count, &Glob_List); }
bool ReadGameEndCode(const ChunkEntry& chunk, uint8_t*) { return CodeList(chunk, &GameEnd_Count, &GameEnd_List); }
// Read by the pre-scan, or carried without anything to read.
bool PassOver(const ChunkEntry&, uint8_t*) { return true; }

// An owner's reader of the common form, called with the chunk's body.
template <bool (*Read)(uint8_t*, uint32_t, uint8_t*)>
bool Body(const ChunkEntry& chunk, uint8_t* base) {
    return Read(chunk.body, chunk.length, base);
}

struct ChunkRoute {
    char tag[5];
    ChunkReader read;
};

const ChunkRoute kChunkRoutes[] = {
    {"GEN8", ReadHeader},
    {"GEN7", ReadOldHeader},
    {"GENL", ReadOldHeader},
    {"OPTN", Body<Options_Load>},
    {"LANG", Body<Language_Load>},
    {"EXTN", Body<Extension_Load>},
    {"SOND", ReadSounds},
    {"AGRP", ReadAudioGroups},
    {"AUDO", ReadWaves},
    {"SPRT", Body<Sprite_Load>},
    {"BGND", Body<Background_Load>},
    {"FONT", Body<Font_Load>},
    {"PATH", Body<Path_Load>},
    {"OBJT", Body<Object_Load>},
    {"ROOM", Body<Room_Load>},
    {"SCPT", Body<Script_Load>},
    {"TMLN", Body<TimeLine_Load>},
    {"SHDR", Body<Shader_LoadChunk>},
    {"TPAG", ReadTexturePages},
    {"TXTR", ReadTextures},
    {"TGIN", Body<TextureGroup_Load>},
    {"EMBI", ReadEmbeddedImages},
    {"CODE", Body<Code_LoadChunk>},
    {"FUNC", Body<Func_Load>},
    {"GLOB", ReadGlobalCode},
    {"QXEN", ReadGameEndCode},
    {"STRG", PassOver},
    {"VARI", PassOver},
    {"DAFL", PassOver},
    {"HELP", PassOver},
    {"RASP", PassOver},
    {"PSPS", PassOver},
    {"STAT", PassOver},
};

// One chunk of the dispatch; false when it is malformed (its reader says why).
// A chunk of a tag no route names is reported and fails the load once every
// chunk has been read.
bool DispatchChunk(const ChunkEntry& chunk, uint8_t* base, bool* unknown) {
    for (const ChunkRoute& route : kChunkRoutes) {
        if (Is(chunk, route.tag)) return route.read(chunk, base);
    }
    MainConsole->Output("unknown Chunk %s:%d\n", chunk.tag, chunk.tagNumber);
    *unknown = true;
    return true;
}

void ResetDispatchState() {
    Glob_Count = 0;
    Glob_List = nullptr;
    GameEnd_Count = 0;
    GameEnd_List = nullptr;
    TexturePage_Chunk = nullptr;
    TexturePage_ChunkLength = 0;
    ZV_FREE(Texture_Ids);
    Texture_Ids = nullptr;
    Texture_Count = 0;
    Language_Free();
}

// The object holding the game's global variables; it lives in the oldest
// generation.
void CreateGlobalObject() {
    if (Global_Object) ZVObjectBase_Free(Global_Object, false);  // a reload
    int32_t slots = Variable_GlobalCount > Variable_InstanceCount ? Variable_GlobalCount : Variable_InstanceCount;
    Global_Object = ZVObjectBase_Alloc(static_cast<uint32_t>(slots > 0 ? slots : 0), VALUE_UNSET, false);
    if (!Global_Object) return;
    Global_Object->m_generation = 3;
    Global_Object->m_next = nullptr;
    if (Game_CollectorOn) {
        GC_EnterOldestGeneration(Global_Object);
        GC_StartThread();
    }
}

}  // namespace

bool GameFile_PreScan(unsigned char* data, int size) {
    GameFile_Data = data;
    GameFile_Size = data ? size : 0;
    ResetPreScanState();
    if (!ChunkContainer_Check(data, size, "The game data file")) return false;

    bool header = false;
    ChunkWalk walk(data, size);
    ChunkEntry chunk;
    while (walk.Next(&chunk)) {
        if (chunk.length == 0) continue;
        bool ok = true;
        if (IsHeader(chunk)) {
            if (header) return Fail(chunk, "a second header chunk");
            header = true;
            ok = PreScanHeader(chunk);
        } else if (Is(chunk, "CODE")) {
            ok = PreScanCode(chunk);
        } else if (Is(chunk, "STRG")) {
            ok = PreScanStrings(chunk);
        } else if (Is(chunk, "VARI")) {
            ok = PreScanVariables(chunk);
        } else if (Is(chunk, "TPAG")) {
            // Sprite and background entries come before it and name its entries.
            GameFile_SetPageEntries(chunk.body, chunk.length);
        }
        if (!ok) return false;
    }
    if (!header) {
        MainConsole->Output("The game data file has no header chunk (GEN8)\n");
        return false;
    }
    return true;
}

bool GameFile_Dispatch(unsigned char* data, int size) {
    GameFile_CodeLinked = false;
    DebugConsole->Output("initialise everything!\n");
    Sound_FreeAll();
    Sprite_FreeAll();
    Background_FreeAll();
    Path_FreeAll();
    Script_Shutdown();
    Font_FreeAll();
    TimeLine_Init();
    Object_InitTable();
    Room_InitTables();
    Options_SetDefaults();
    if (Game_LayerEra) {
        CameraManager_Reset();
        Camera_CreateDefault();
    }
    ResetDispatchState();

    if (CompiledCodeTable) CompiledCode_BindVariableSlots();
    CreateGlobalObject();

    if (!data) return false;
    if (!ChunkContainer_Check(data, size, "The game data file")) return false;

    bool unknown = false;
    ChunkWalk walk(data, size);
    ChunkEntry chunk;
    while (walk.Next(&chunk)) {
        DebugConsole->Output("Process Chunk: %s   %d\n", chunk.tag, static_cast<int>(chunk.length));
        memcpy(s_trackingTag, chunk.tag, sizeof s_trackingTag);
        MemoryManager::PushTag(s_trackingTag);
        const bool ok = chunk.length == 0 || DispatchChunk(chunk, data, &unknown);
        MemoryManager::PopTag();
        if (!ok) return false;
    }

    if (Game_CollectorOn) Resource_BuildObject();
    if (CompiledCodeTable && !CompiledCode_BindReferences()) return false;
    GameFile_CodeLinked = !unknown;
    return !unknown;
}

bool LoadGameData() {
    DebugConsole->Output("LoadGameData()\n");
    return GameFile_Dispatch(GameFile_Data, GameFile_Size);
}
