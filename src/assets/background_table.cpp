// The background table and the "BGND" reader.
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "assets/assets.h"
#include "assets/background.h"
#include "data/async_requests.h"
#include "data/data.h"
#include "foundation/console.h"
#include "foundation/file_utils.h"
#include "foundation/memory_manager.h"
#include "gfx/bitmap32.h"
#include "gfx/gfx.h"
#include "gfx/texture_page_entry.h"
#include "io/io.h"
#include "runtime/runtime.h"
#include "script/script.h"

namespace {

// Keeps the backgrounds by index, filled from the game file or while the game runs. The count and
// two parallel arrays, backgrounds and names, form the shared state, and Grow extends them
// together. A slot can be empty, so lookups go through Background_Exists or Background_Data.
// Records read from the game file keep pointers into it, so that memory must outlive them. A local
// file is decoded into its slot at once, while a download reserves the slot first and fills it
// when Background_OnImageLoaded runs.
int32_t g_count = 0;
// Can be null while g_count is above 0, so an index within the count is not enough to allow an
// access.
CBackground** g_backgrounds = nullptr;
char** g_names = nullptr;

// The copy includes the terminator and is freed with ZV_FREE. It is null when memory runs out;
// readers of g_names test for that.
char* CopyName(const char* name) {
    const size_t length = strlen(name) + 1;
    char* copy = static_cast<char*>(ZV_ALLOC(length, false));
    if (copy) memcpy(copy, name, length);
    return copy;
}

// After Background_DeleteAll the background array is gone while the names
// stay: a new array then starts with every slot empty.
bool Grow(int32_t count) {
    // A count of 0 still asks for one slot, so a null result can only mean that memory ran out.
    const size_t n = static_cast<size_t>(count > 0 ? count : 1);
    const bool fresh = g_backgrounds == nullptr;
    CBackground** backgrounds = static_cast<CBackground**>(ZV_REALLOC(g_backgrounds, sizeof(CBackground*) * n));
    if (!backgrounds) return false;
    g_backgrounds = backgrounds;
    // Growing from 3 to 4 clears slot 3 alone, but a fresh array holds garbage everywhere and is
    // cleared from 0.
    for (int32_t i = fresh ? 0 : g_count; i < count; ++i) g_backgrounds[i] = nullptr;
    char** names = static_cast<char**>(ZV_REALLOC(g_names, sizeof(char*) * n));
    if (!names) return false;
    g_names = names;
    for (int32_t i = g_count; i < count; ++i) g_names[i] = nullptr;
    // The count moves only once both arrays have grown. If the second allocation fails, the old
    // count still fits both arrays.
    g_count = count;
    return true;
}

}  // namespace

// --- The record

CBackground::CBackground()
    : m_width(0),
      m_height(0),
      m_transparent(false),
      m_smooth(false),
      m_preload(false),
      m_textureId(-1),
      m_image(nullptr),
      m_pageEntry(nullptr),
      m_ownsPageEntry(false),
      m_tileWidth(0),
      m_tileHeight(0),
      m_borderX(0),
      m_borderY(0),
      m_tileColumns(0),
      m_framesPerTile(0),
      m_tileCount(0),
      m_frameTime(0),
      m_tileIds(nullptr) {}

// A shared page entry and the tile ids point into the game file, so neither is freed here; the
// image, an owned entry and the texture are.
CBackground::~CBackground() {
    delete m_image;
    if (m_ownsPageEntry) ZV_FREE(const_cast<TexturePageEntry*>(m_pageEntry));
    ReleaseTexture();
}

// Resetting the id makes repeated calls harmless. An owned page entry still holds the old id until
// BuildPageEntry runs.
void CBackground::ReleaseTexture() {
    if (m_textureId >= 0) Texture_Free(m_textureId);
    m_textureId = -1;
}

void CBackground::Clear() {
    delete m_image;
    m_image = nullptr;
    m_width = m_height = 0;
    m_transparent = m_smooth = m_preload = false;
    // Ownership is tested before the flag is reset below; the other way round, an owned entry
    // would leak.
    if (m_ownsPageEntry) ZV_FREE(const_cast<TexturePageEntry*>(m_pageEntry));
    m_pageEntry = nullptr;
    m_ownsPageEntry = false;
    ReleaseTexture();
    m_tileWidth = m_tileHeight = m_borderX = m_borderY = m_tileColumns = 0;
}

bool CBackground::LoadFromGameData(uint8_t* base, uint32_t entry) {
    Clear();
    // The record is read in stages, each checked against the file before its bytes are touched.
    // These 20 bytes hold the name offset at 0, which Background_Load reads, three flags at 4, 8
    // and 12, and the page entry offset at 16.
    if (!GameFile_InFile(entry, 20)) return false;
    const uint8_t* e = base + entry;
    m_transparent = GameFile_U32(e + 4) != 0;
    m_smooth = GameFile_U32(e + 8) != 0;
    m_preload = GameFile_U32(e + 12) != 0;
    const uint32_t page = GameFile_U32(e + 16);
    if (page != 0) {
        if (!GameFile_IsPageEntry(page) || !GameFile_InFile(page, sizeof(TexturePageEntry))) return false;
        // This points into the game file instead of copying. Clear left m_ownsPageEntry false, so
        // the entry is never freed or rewritten from here.
        m_pageEntry = reinterpret_cast<const TexturePageEntry*>(base + page);
        // The uncropped size is the one the game sees, whatever the page trimmed away.
        m_width = m_pageEntry->uncroppedWidth;
        m_height = m_pageEntry->uncroppedHeight;
    }
    if (!Game_LayerEra) return true;
    if (!GameFile_InFile(entry, 24)) return false;
    // A value below 2 means no tile data is read, and the background still counts as loaded.
    if (GameFile_I32(e + 20) < 2) return true;
    if (!GameFile_InFile(entry, 64)) return false;
    const int32_t frames = GameFile_I32(e + 44), tiles = GameFile_I32(e + 48);
    // Negative counts are refused before the casts, which would turn them into huge sizes. The
    // product is 64-bit and holds even the two largest positive counts: 3 frames and 10 tiles need
    // 4 * 3 * 10 = 120 bytes after the first 64.
    if (frames < 0 || tiles < 0 ||
        !GameFile_InFile(static_cast<uint64_t>(entry) + 64, 4ull * static_cast<uint64_t>(frames) * static_cast<uint64_t>(tiles))) {
        return false;
    }
    m_tileWidth = GameFile_I32(e + 24);
    m_tileHeight = GameFile_I32(e + 28);
    m_borderX = GameFile_I32(e + 32);
    m_borderY = GameFile_I32(e + 36);
    m_tileColumns = GameFile_I32(e + 40);
    m_framesPerTile = frames;
    m_tileCount = tiles;
    int64_t time = 0;
    // Copied bytewise, because a record need not be aligned for a 64-bit read.
    memcpy(&time, e + 56, sizeof time);
    m_frameTime = time;
    // The ids stay in the file and are read one at a time by TileId.
    m_tileIds = e + 64;
    return true;
}

// The ids lie tile by tile with a tile's frames side by side: with 3 frames per tile, tile 2 frame
// 1 is entry 2 * 3 + 1 = 7, at byte 28. Anything out of range gives 0, the same value a stored id
// of 0 would give.
uint32_t CBackground::TileId(int32_t tile, int32_t frame) const {
    if (m_tileIds == nullptr || tile < 0 || tile >= m_tileCount || frame < 0 || frame >= m_framesPerTile) return 0;
    return GameFile_U32(m_tileIds + 4 * (static_cast<size_t>(tile) * static_cast<size_t>(m_framesPerTile) + frame));
}

// --- The table

void Background_DeleteAll() {
    // The names and g_count are left alone, so the slots keep their numbers; Background_Exists
    // answers false for them until a new array is made.
    if (g_backgrounds != nullptr) {
        for (int32_t i = 0; i < g_count; ++i) delete g_backgrounds[i];
    }
    ZV_FREE(g_backgrounds);
    g_backgrounds = nullptr;
}

void Background_FreeAll() {
    // The backgrounds go first, while g_count still tells how many there are; the count is reset
    // last because the name loop needs it too.
    Background_DeleteAll();
    for (int32_t i = 0; i < g_count; ++i) ZV_FREE(g_names[i]);
    ZV_FREE(g_names);
    g_names = nullptr;
    g_count = 0;
}

void Background_Shutdown() {
    for (int32_t i = 0; i < g_count; ++i) ZV_FREE(g_names[i]);
    ZV_FREE(g_names);
    g_names = nullptr;
    // Textures are released while the backgrounds that hold their ids still exist, and g_count is
    // kept until both loops have run.
    Background_FreeTextures();
    Background_DeleteAll();
    g_count = 0;
}

void Background_InitTextures() {
    if (g_backgrounds == nullptr) return;
    for (int32_t i = 0; i < g_count; ++i) {
        if (g_backgrounds[i] == nullptr) continue;
        // The pixels survive Background_FreeTextures in m_image, so the textures can be made again
        // from them. The entry is rebuilt after the texture to take its new id.
        g_backgrounds[i]->RemakeTexture();
        g_backgrounds[i]->BuildPageEntry();
    }
}

void Background_FreeTextures() {
    if (g_backgrounds == nullptr) return;
    for (int32_t i = 0; i < g_count; ++i) {
        if (g_backgrounds[i]) g_backgrounds[i]->ReleaseTexture();
    }
}

bool Background_Load(uint8_t* body, uint32_t length, uint8_t* base) {
    // The old table is gone even when the new chunk turns out to be bad.
    Background_FreeAll();
    if (length < 4) {
        MainConsole->Output("BGND: the chunk is too short for its count\n");
        return false;
    }
    const uint32_t n = GameFile_U32(body);
    // The product is 64-bit because a 32-bit one would wrap: 0x40000001 entries times 4 would come
    // out as 4 and pass. The second test keeps the count within the signed type that Grow takes.
    if (static_cast<uint64_t>(n) * 4 > length - 4 || n > 0x7fffffffu) {
        MainConsole->Output("BGND: the chunk is too short for its %u entries\n", n);
        return false;
    }
    if (!Grow(static_cast<int32_t>(n))) return false;
    for (uint32_t i = 0; i < n; ++i) {
        const uint32_t offset = GameFile_U32(body + 4 + 4 * i);
        // A zero offset leaves the slot empty but still uses up its index, so the later
        // backgrounds keep their numbers.
        if (offset == 0) continue;
        CBackground* background = new CBackground();
        const char* name = nullptr;
        // The order matters: the name offset at the start of the record is read only after
        // LoadFromGameData has checked that the record lies in the file.
        if (!background->LoadFromGameData(base, offset) || !GameFile_String(GameFile_U32(base + offset), &name)) {
            MainConsole->Output("BGND: background %u lies outside the file\n", i);
            delete background;
            // Backgrounds stored before this one stay in the table.
            return false;
        }
        g_backgrounds[i] = background;
        g_names[i] = CopyName(name ? name : "");
    }
    return true;
}

int32_t Background_Count() { return g_count; }

bool Background_Exists(int32_t index) {
    return index >= 0 && index < g_count && g_backgrounds != nullptr && g_backgrounds[index] != nullptr;
}

CBackground* Background_Data(int32_t index) { return Background_Exists(index) ? g_backgrounds[index] : nullptr; }

const char* Background_GetName(int32_t index) {
    return Background_Exists(index) && g_names[index] ? g_names[index] : "<undefined>";
}

bool Background_GetSize(int32_t index, int32_t* width, int32_t* height) {
    const CBackground* b = Background_Data(index);
    // On false the two outputs are left unwritten.
    if (!b) return false;
    *width = b->m_width;
    *height = b->m_height;
    return true;
}

int Background_Find(const char* name) {
    if (name == nullptr || g_backgrounds == nullptr) return -1;
    // The match is exact, and the lowest index wins when two backgrounds share a name.
    for (int32_t i = 0; i < g_count; ++i) {
        if (g_backgrounds[i] && g_names[i] && strcmp(g_names[i], name) == 0) return i;
    }
    return -1;
}

// New backgrounds go at the end and the gaps left by Background_Delete are not reused, so an old
// index does not come to mean another background this way. Index 7 is named "__newbackground7".
int32_t Background_Create() {
    const int32_t index = g_count;
    if (!Grow(index + 1)) return -1;
    char name[256];
    snprintf(name, sizeof name, "__newbackground%d", index);
    g_names[index] = CopyName(name);
    g_backgrounds[index] = new CBackground();
    return index;
}

// The slot stays as a gap and later indices do not move. Background_Replace may fill it again, but
// the name is gone and reads as "<undefined>".
bool Background_Delete(int32_t index) {
    if (!Background_Exists(index)) return false;
    delete g_backgrounds[index];
    g_backgrounds[index] = nullptr;
    ZV_FREE(g_names[index]);
    g_names[index] = nullptr;
    return true;
}

// --- Run-time backgrounds

namespace {

// What a download remembers until it completes.
struct BackgroundLoadRequest {
    // An index instead of a pointer: the background may be deleted before the response arrives,
    // and Background_OnImageLoaded looks it up again.
    int32_t index;
    int32_t flags;  // 1 remove background, 2 smooth, 4 preload
};

bool IsUrl(const char* path) { return strncmp(path, "http://", 7) == 0 || strncmp(path, "https://", 8) == 0; }

bool FileExists(const char* path) { return LoadSave_SaveFileExists(path) || LoadSave_BundleFileExists(path); }

// Takes back the slot just appended by Background_Create.
void GiveBack(int32_t index) {
    // Only the last slot can be taken back, since removing another would shift the indices after
    // it. The arrays keep their size, and the next Background_Create gets the same index.
    if (index != g_count - 1) return;
    delete g_backgrounds[index];
    ZV_FREE(g_names[index]);
    g_backgrounds[index] = nullptr;
    g_names[index] = nullptr;
    g_count = index;
}

CBackground* BackgroundIn(int32_t index) {
    // After Background_DeleteAll this makes a new, empty array of the same count. The index itself
    // is not checked here; callers do that first.
    if (g_backgrounds == nullptr && !Grow(g_count)) return nullptr;
    if (g_backgrounds[index] == nullptr) g_backgrounds[index] = new CBackground();
    return g_backgrounds[index];
}

void StartDownload(const char* url, int32_t index, bool removeBack, bool smooth, bool preload) {
    auto* record = static_cast<BackgroundLoadRequest*>(ZV_ALLOC(sizeof(BackgroundLoadRequest), true));
    if (record == nullptr) return;
    record->index = index;
    // Removing the background and preloading without smoothing gives 1 + 4 = 5.
    // Background_OnImageLoaded unpacks the same bits.
    record->flags = (removeBack ? 1 : 0) | (smooth ? 2 : 0) | (preload ? 4 : 0);
    HTTP_DebugFlag = true;
    // The record goes along with the request and is freed by Background_FreeLoadRequest, not here.
    HTTP_Get(url, 5, Background_OnImageLoaded, Background_FreeLoadRequest, record);
}

int32_t AddFromFile(const char* path, bool transparent, bool smooth, bool preload, bool keepAlpha) {
    // Tested before a slot is appended, so a missing file does not touch the table.
    if (!FileExists(path)) return -1;
    const int32_t index = Background_Create();
    if (index < 0) return -1;
    if (!g_backgrounds[index]->LoadFromFile(path, transparent, smooth, preload, keepAlpha)) {
        GiveBack(index);
        return -1;
    }
    return index;
}

}  // namespace

int32_t Background_Add(const char* path, bool removeBack, bool smooth, bool preload) {
    if (path == nullptr) return -1;
    if (IsUrl(path)) {
        const int32_t index = Background_Create();
        if (index >= 0) StartDownload(path, index, removeBack, smooth, preload);
        // The index is returned while the background is still empty, and it stays valid even if
        // the download fails later.
        return index;
    }
    return AddFromFile(path, removeBack, smooth, preload, !removeBack);
}

int32_t Background_AddAlpha(const char* path, bool preload) {
    if (path == nullptr) return -1;
    return AddFromFile(path, true, false, preload, true);
}

bool Background_Replace(int32_t index, const char* path, bool removeBack, bool smooth, bool preload) {
    if (index < 0 || index >= g_count || path == nullptr) return false;
    if (IsUrl(path)) {
        // The object is made now because Background_OnImageLoaded fills only a slot that holds a
        // background.
        BackgroundIn(index);
        StartDownload(path, index, removeBack, smooth, preload);
        // False here means only that nothing has been replaced yet; the result arrives with the
        // image event.
        return false;
    }
    if (!FileExists(path)) return false;
    CBackground* background = BackgroundIn(index);
    return background != nullptr && background->LoadFromFile(path, removeBack, smooth, preload, !removeBack);
}

bool Background_ReplaceAlpha(int32_t index, const char* path, bool preload) {
    if (index < 0 || index >= g_count || path == nullptr || !FileExists(path)) return false;
    CBackground* background = BackgroundIn(index);
    return background != nullptr && background->LoadFromFile(path, true, false, preload, true);
}

int32_t Background_Duplicate(int32_t index) {
    if (!Background_Exists(index)) return -1;
    const int32_t copy = Background_Create();
    if (copy < 0) return -1;
    // Background_Create may have moved the array, so both backgrounds are looked up by index after
    // it and not held as pointers across it.
    g_backgrounds[copy]->CopyFrom(g_backgrounds[index]);
    // A copy that shares a page entry gets its own pixels here, so changes to it do not touch the
    // game data. When CopyFrom already copied an image this returns false, which does not matter.
    g_backgrounds[copy]->ExtractBitmap();
    return copy;
}

bool Background_Assign(int32_t destination, int32_t source) {
    if (!Background_Exists(source) || destination < 0 || destination >= g_count) return false;
    CBackground* target = BackgroundIn(destination);
    if (target == nullptr) return false;
    // Unlike Background_Duplicate, a page entry stays shared between the two. Assigning a
    // background to itself changes nothing and still succeeds.
    target->CopyFrom(g_backgrounds[source]);
    return true;
}

int32_t Background_OnImageLoaded(HTTP_REQ_CONTEXT* request, void* user, int32_t* mapIndex) {
    const auto* record = static_cast<const BackgroundLoadRequest*>(user);
    const int32_t index = record ? record->index : -1;
    const bool hasData = request->responseData != nullptr && request->responseLength > 0;
    const char* url = request->url ? request->url : "";
    // "status" tells the game whether the background was filled: a refused,
    // empty or undecodable response leaves it as it was and reports -1.
    bool filled = false;
    if (record != nullptr && request->httpStatus == 200 && hasData && Background_Exists(index)) {
        const bool removeBack = record->flags & 1;
        // The smaller of the two keeps the decoders within the buffer, whatever length was
        // reported.
        const int64_t n = std::min(request->responseLength, request->responseCapacity);
        CBackground* background = g_backgrounds[index];
        const uint8_t* d = request->responseData;
        if (n >= 3 && d[0] == 0xFF && d[1] == 0xD8 && d[2] == 0xFF) {
            filled = background->LoadJPEG(d, n, removeBack, record->flags & 2, record->flags & 4, !removeBack);
        } else if (n >= 4 && memcmp(d, "GIF8", 4) == 0) {
            filled = background->LoadGIF(d, n, removeBack, record->flags & 2, record->flags & 4, !removeBack);
        } else if (n >= 4 && d[0] == 0x89 && memcmp(d + 1, "PNG", 3) == 0) {
            filled = background->LoadPNG(d, n, removeBack, record->flags & 2, record->flags & 4, !removeBack);
        }
        if (!filled) MainConsole->Output("Failed to decode data in Sprite_Add %s\n", url);
    }
    // The map is made for every outcome, so the game gets an event for a failure too. Its 4
    // entries are the url, the index, the HTTP status and the fill status.
    const int32_t map = CreateDsMap(4, "filename", 0.0, url, "id", static_cast<double>(index), nullptr, "http_status",
                                    static_cast<double>(request->httpStatus), nullptr, "status",
                                    filled ? 0.0 : -1.0, nullptr);
    if (mapIndex) *mapIndex = map;
    return ASYNC_EVENT_IMAGE;
}

void Background_FreeLoadRequest(HTTP_REQ_CONTEXT* request) {
    if (request == nullptr) return;
    ZV_FREE(request->userData);
    // Cleared so that the request does not keep a pointer to freed memory.
    request->userData = nullptr;
}
