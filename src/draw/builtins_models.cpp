// Legacy 3D models: a list of 44-byte records, one per d3d_model_* call,
// replayed through the legacy 3D operations into one graphics recording per
// texture key and drawn from there; the version-100 text form, written to a
// file or a buffer and read back from either.
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "data/buffer.h"
#include "draw/builtins_d3d.h"
#include "draw/builtins_draw.h"
#include "draw/draw.h"
#include "foundation/console.h"
#include "foundation/file_utils.h"
#include "foundation/memory_manager.h"
#include "gfx/d3d.h"
#include "gfx/device.h"
#include "gfx/gfx.h"
#include "gfx/textures.h"
#include "script/coercion.h"
#include "script/function_table.h"
#include "script/value.h"

namespace {

using R = RValue;

// Scripts address a model by its slot number in g_Models, and the building calls only store their
// arguments through Append; no geometry exists until the model is drawn. Draw looks for a
// recording made for the given texture and, on a miss, replays the records with CurrentRecorder
// pointed at a new one. Loading fills the same records from text, so a model read from a file is
// drawn just like one built by calls. The records are the source and the recordings a cache of
// them; Clear drops both.
struct ModelRecord {
    int32_t kind;
    float f[10];
};
static_assert(sizeof(ModelRecord) == 44, "a model record is 44 bytes");

constexpr intptr_t kMaxTextureId = 16384;

// Owns its recordings through raw pointers, so a copied model would free them twice; models are
// passed by pointer. The vectors recordings and remembered run in parallel: entry i of one belongs
// to entry i of the other, and both must grow and shrink together.
struct C3DModel {
    std::vector<ModelRecord> records;
    std::vector<GraphicsRecorder*> recordings;  // oldest first
    std::vector<GLTexture*> remembered;         // per recording: the texture its id stood for

    void ClearRecordings() {
        for (GraphicsRecorder* r : recordings) {
            GraphicsRecorder_Free(r);
            delete r;
        }
        recordings.clear();
        remembered.clear();
    }
    // Reading text starts with this, so text that is refused leaves an empty model, and no
    // recording of the former records survives a load.
    void Clear() {
        records.clear();
        ClearRecordings();
    }
    ~C3DModel() { ClearRecordings(); }
};

// The model table lives until the process ends: no destructor runs at exit,
// when the GL context that holds the recordings' buffers is already gone.
std::vector<C3DModel*>& g_Models = *new std::vector<C3DModel*>();

// Gives null for a negative number, a number past the table and the slot of a destroyed model, so
// callers need one test for all three.
C3DModel* ModelArg(R* args) {
    const int32_t id = ZVGetInt32(args, 0);
    if (id < 0 || static_cast<size_t>(id) >= g_Models.size()) return nullptr;
    return g_Models[static_cast<size_t>(id)];
}

// Whole-number fields of a kind: the float read is truncated toward zero.
bool IsWholeField(int kind, int field) {
    // Append and LoadFromBytes both use this table, and it must agree with the WholeInt calls in
    // Replay. Field 3 of kind 3 is the colour for D3D_VertexColour; fields 8 and 9 of kinds 11 and
    // 12 are a flag and an integer.
    switch (kind) {
        case 3: return field == 3;
        case 5: return field == 5;
        case 7: return field == 6;
        case 9: return field == 8;
        case 11:
        case 12: return field == 8 || field == 9;
        case 13: return field == 8;
        default: return false;
    }
}

float Truncate(float v) {
    if (std::isnan(v)) return 0.0f;
    // Saturate to the 32-bit range rather than overflow the conversion.
    if (v >= 2147483647.0f) return 2147483647.0f;
    if (v <= -2147483648.0f) return -2147483648.0f;
    return static_cast<float>(static_cast<int32_t>(v));
}

// Replay uses this to hand fields over as integers. The literal 2147483647 has no exact float and
// rounds up to 2147483648, the first value that does not fit, so the >= test stops everything the
// cast could not hold.
int32_t WholeInt(float v) {
    if (std::isnan(v)) return 0;
    if (v >= 2147483647.0f) return INT32_MAX;
    if (v <= -2147483648.0f) return INT32_MIN;
    return static_cast<int32_t>(v);
}

// ------------------------------------------------------------ text form

// One line: skips NUL, LF and CR; the line runs to the next of them or the
// end. False when no line is left.
bool ReadLine(const char* bytes, size_t size, size_t* at, std::string* line) {
    // The position in at carries over between calls, so repeated calls walk the text. Leading
    // separators are skipped, so empty lines vanish and CR LF counts as one break.
    size_t i = *at;
    while (i < size && (bytes[i] == '\0' || bytes[i] == '\n' || bytes[i] == '\r')) ++i;
    const size_t start = i;
    while (i < size && bytes[i] != '\0' && bytes[i] != '\n' && bytes[i] != '\r') ++i;
    *at = i;
    if (i == start) return false;
    line->assign(bytes + start, i - start);
    return true;
}

bool LoadFromBytes(C3DModel* model, const char* bytes, size_t size) {
    model->Clear();
    if (bytes == nullptr || size == 0) return false;
    size_t at = 0;
    std::string line;
    // The first line must be exactly 100; even a trailing space refuses the text. After this test
    // the read succeeds whatever follows, so a missing or unreadable count gives an empty model
    // and true.
    if (!ReadLine(bytes, size, &at, &line) || line != "100") return false;
    if (!ReadLine(bytes, size, &at, &line)) return true;
    errno = 0;
    const long count = std::strtol(line.c_str(), nullptr, 10);
    if (count <= 0) return true;
    // The record array grows as lines are read: the announced count only
    // bounds the loop, so a huge number costs nothing.
    float previous[10] = {};
    for (long n = 0; n < count; ++n) {
        if (!ReadLine(bytes, size, &at, &line)) break;
        ModelRecord record{};
        float v[10];
        // A line starts from the values of the line before, and fields it leaves out repeat them.
        // After "2 1 2 3", the line "2 5" gives 5, 2, 3. The first line starts from zeros.
        std::memcpy(v, previous, sizeof v);
        const int got = std::sscanf(line.c_str(), "%d %f %f %f %f %f %f %f %f %f %f", &record.kind, &v[0], &v[1],
                                    &v[2], &v[3], &v[4], &v[5], &v[6], &v[7], &v[8], &v[9]);
        if (got < 1) break;  // a line without a kind ends the read
        // The values are kept before truncation: 7.9 in a whole-number field is stored as 7 in
        // this record but carried on as 7.9, since the next line's kind may treat that position as
        // an ordinary float.
        std::memcpy(previous, v, sizeof v);
        for (int f = 0; f < 10; ++f) record.f[f] = IsWholeField(record.kind, f) ? Truncate(v[f]) : v[f];
        // Unknown kinds are stored too, so a save writes them back; only Replay passes them over.
        model->records.push_back(record);
    }
    return true;
}

bool LoadFromFile(C3DModel* model, const char* path) {
    int length = 0;
    unsigned char* bytes = LoadSave_ReadFile(path, &length);
    const bool ok = LoadFromBytes(model, reinterpret_cast<const char*>(bytes), bytes ? static_cast<size_t>(length) : 0);
    if (bytes != nullptr) ZV_FREE(bytes);
    return ok;
}

bool LoadFromBuffer(C3DModel* model, IBuffer* buffer) {
    if (buffer == nullptr) {
        model->Clear();
        return false;
    }
    // The text is taken from the start of the data, whatever the buffer's position. Holding the
    // length between 0 and the buffer's size keeps a negative number from becoming a huge size_t.
    int32_t used = buffer->usedSize;
    if (used > buffer->size) used = buffer->size;
    if (used < 0 || buffer->data == nullptr) used = 0;
    return LoadFromBytes(model, reinterpret_cast<const char*>(buffer->data), static_cast<size_t>(used));
}

// Writes what LoadFromBytes accepts: 100, the record count, then a line per record. All ten fields
// are written, used or not, so the reader's carry-over from the line before never fills a gap.
std::string TextForFile(const C3DModel* model) {
    std::string out;
    char line[2048];
    std::snprintf(line, sizeof line, "%d\n", 100);
    out += line;
    std::snprintf(line, sizeof line, "%d\n", static_cast<int>(model->records.size()));
    out += line;
    for (const ModelRecord& r : model->records) {
        std::snprintf(line, sizeof line, "%d", r.kind);
        out += line;
        for (float v : r.f) {
            // The separate leading space keeps numbers apart even when one outgrows the width:
            // -1234567.0000 takes 13 characters. Four decimals are kept, so 0.00001 is saved as
            // 0.0000 and comes back as 0.
            std::snprintf(line, sizeof line, " %10.4f", static_cast<double>(v));
            out += line;
        }
        out += '\n';
    }
    return out;
}

void SaveToBuffer(const C3DModel* model, IBuffer* buffer) {
    char line[2048];
    std::snprintf(line, sizeof line, "%d\n", 100);
    buffer->WriteString(line);
    std::snprintf(line, sizeof line, "%d\n", static_cast<int>(model->records.size()));
    buffer->WriteString(line);
    for (const ModelRecord& r : model->records) {
        std::snprintf(line, sizeof line, "%d %.4f %.4f %.4f %.4f %.4f %.4f %.4f %.4f %.4f %.4f\n", r.kind,
                      static_cast<double>(r.f[0]), static_cast<double>(r.f[1]), static_cast<double>(r.f[2]),
                      static_cast<double>(r.f[3]), static_cast<double>(r.f[4]), static_cast<double>(r.f[5]),
                      static_cast<double>(r.f[6]), static_cast<double>(r.f[7]), static_cast<double>(r.f[8]),
                      static_cast<double>(r.f[9]));
        buffer->WriteString(line);
    }
    buffer->Seek(BUFFER_SEEK_START, 0);
}

// ------------------------------------------------------------ drawing

// The draw colour word the draw-colour vertices carry (bit 0 clear).
uint32_t DrawColourWord() {
    // Written as "not greater than zero" so that NaN becomes 0 too and never reaches the integer
    // cast.
    float a = Graphics_GetDrawAlpha();
    if (!(a > 0.0f)) a = 0.0f;
    if (a > 1.0f) a = 1.0f;
    // Alpha fills the top byte. Colour 0x0000FF at alpha 0.5 gives 0x7F0000FF, as 127.5 is cut to
    // 127, and clearing bit 0 makes it 0x7F0000FE. That cleared bit lets Draw use 1 as a mark.
    return ((Graphics_GetDrawColour() & 0xFFFFFFu) | (static_cast<uint32_t>(a * 255.0f) << 24)) & ~1u;
}

struct Key {
    intptr_t value;                // what the recording is found by
    int32_t index;                 // texture index for the operations, -1 none
    const TexturePageEntry* entry;
    bool isId;                     // a texture id whose record may change
};

Key TextureKey(R* args, int i) {
    const TextureArgument t = TextureHandle_Resolve(args, i);
    Key k;
    k.value = static_cast<intptr_t>(ZVGetPtrOrInt(args, i));
    k.entry = nullptr;
    k.index = -1;
    k.isId = false;
    if (!t.valid || t.none) return k;  // untextured, and its own key
    k.entry = t.entry;
    k.index = t.textureIndex;
    // A texture with a page entry, or a value outside 0 to 16384, is not marked, and StillValid
    // then accepts its recordings unchecked.
    k.isId = t.entry == nullptr && k.value >= 0 && k.value <= kMaxTextureId;
    return k;
}

// An id can come to stand for another texture, so the GL texture behind it is compared with the
// one noted when recording. For an id that was no texture then, null was noted, so the comparison
// fails once it has a GL texture and Draw records again.
bool StillValid(const Key& key, GLTexture* remembered) {
    if (!key.isId) return true;
    const int id = static_cast<int>(key.value);
    return Texture_Exists(id) && Texture_GetGL(id) == remembered;
}

// Replays the records; true when a vertex took the draw colour.
bool Replay(const C3DModel* model, const Key& k) {
    bool tookDrawColour = false;
    for (const ModelRecord& r : model->records) {
        const float* f = r.f;
        switch (r.kind) {
            // Rounded to the nearest integer, unlike the whole-number fields, which are truncated:
            // a loaded 4.6 is passed as 5.
            case 0: D3D_PrimitiveBegin(static_cast<int>(std::lround(f[0])), k.index, k.entry); break;
            case 1: D3D_PrimitiveEnd(); break;
            case 2: D3D_Vertex(f[0], f[1], f[2]); break;
            case 3: D3D_VertexColour(static_cast<uint32_t>(WholeInt(f[3])), f[0], f[1], f[2], f[4]); break;
            case 4: D3D_VertexTexture(f[0], f[1], f[2], f[3], f[4]); break;
            case 5: D3D_VertexTextureColour(static_cast<uint32_t>(WholeInt(f[5])), f[0], f[1], f[2], f[3], f[4], f[6]); break;
            case 6: D3D_VertexNormal(f[0], f[1], f[2], f[3], f[4], f[5]); break;
            case 7:
                D3D_VertexNormalColour(static_cast<uint32_t>(WholeInt(f[6])), f[0], f[1], f[2], f[3], f[4], f[5], f[7]);
                break;
            case 8: D3D_VertexNormalTexture(f[0], f[1], f[2], f[3], f[4], f[5], f[6], f[7]); break;
            case 9:
                D3D_VertexNormalTextureColour(static_cast<uint32_t>(WholeInt(f[8])), f[0], f[1], f[2], f[3], f[4], f[5],
                                              f[6], f[7], f[9]);
                break;
            case 10: D3D_DrawBlock(k.index, k.entry, f[0], f[1], f[2], f[3], f[4], f[5], f[6], f[7]); break;
            case 11:
                // Only the low byte of the flag counts: 1 is true, but 256 from a loaded text is
                // false. Append stores just 0 or 1.
                D3D_DrawCylinder(k.index, k.entry, (WholeInt(f[8]) & 0xFF) != 0, WholeInt(f[9]), f[0], f[1], f[2], f[3],
                                 f[4], f[5], f[6], f[7]);
                break;
            case 12:
                D3D_DrawCone(k.index, k.entry, (WholeInt(f[8]) & 0xFF) != 0, WholeInt(f[9]), f[0], f[1], f[2], f[3], f[4],
                             f[5], f[6], f[7]);
                break;
            case 13:
                D3D_DrawEllipsoid(k.index, k.entry, WholeInt(f[8]), f[0], f[1], f[2], f[3], f[4], f[5], f[6], f[7]);
                break;
            case 14: D3D_DrawWall(k.index, k.entry, f[0], f[1], f[2], f[3], f[4], f[5], f[6], f[7]); break;
            case 15: D3D_DrawFloor(k.index, k.entry, f[0], f[1], f[2], f[3], f[4], f[5], f[6], f[7]); break;
            default: continue;  // an unknown kind from a loaded text is skipped
        }
        // Kinds 3, 5, 7 and 9 bring their own colour, and 0 and 1 add no vertex. Unknown kinds
        // have left through the default case, so 16 and above do not count as draw-coloured here.
        if (r.kind == 2 || r.kind == 4 || r.kind == 6 || r.kind == 8 || r.kind >= 10) tookDrawColour = true;
    }
    return tookDrawColour;
}

void Draw(C3DModel* model, R* args, float x, float y, float z) {
    const Key key = TextureKey(args, 4);
    for (size_t i = 0; i < model->recordings.size(); ++i) {
        GraphicsRecorder* r = model->recordings[i];
        if (r->textureKey != key.value) continue;
        if (!StillValid(key, model->remembered[i])) {
            // Both vectors lose entry i to stay in step. The loop ends at once, as the later
            // entries have shifted, and control goes on to build a fresh recording.
            GraphicsRecorder_Free(r);
            delete r;
            model->recordings.erase(model->recordings.begin() + static_cast<std::ptrdiff_t>(i));
            model->remembered.erase(model->remembered.begin() + static_cast<std::ptrdiff_t>(i));
            break;
        }
        // A reused recording still has the colour of an earlier draw in its vertices, so it is
        // recoloured when the draw colour or alpha differs, unless the mark 1 says no vertex
        // follows it.
        const uint32_t colour = DrawColourWord();
        if (r->trackedColour != 1 && static_cast<uint32_t>(r->trackedColour) != colour)
            GraphicsRecorder_SetColour(r, static_cast<int32_t>(colour));
        GraphicsRecorder_Draw(r, x, y, z);
        return;
    }
    GraphicsRecorder* r = new GraphicsRecorder{};
    r->trackedColour = static_cast<int32_t>(DrawColourWord());
    r->textureKey = key.value;
    r->texture = key.index >= 0 ? Texture_GetGL(key.index) : nullptr;
    model->recordings.push_back(r);
    model->remembered.push_back(key.isId ? Texture_GetGL(static_cast<int>(key.value)) : nullptr);
    // The 3D operations record into CurrentRecorder, so it is swapped for the replay and put back
    // after it. A recording already under way outside this call then goes on in its own recorder.
    GraphicsRecorder* saved = CurrentRecorder;
    CurrentRecorder = r;
    const bool tookDrawColour = Replay(model, key);
    CurrentRecorder = saved;
    // No vertex took the draw colour: a value no draw colour can equal, so
    // later draws never recolour it.
    if (!tookDrawColour) r->trackedColour = 1;
    GraphicsRecorder_Draw(r, x, y, z);
}

// ------------------------------------------------------------ builtins

void F_ModelCreate(R* result, CInstance*, CInstance*, int, R*) {
    // The lowest free slot is reused: with models 0, 1 and 2 made and 1 destroyed, the next model
    // is number 1 again.
    size_t slot = 0;
    while (slot < g_Models.size() && g_Models[slot] != nullptr) ++slot;
    if (slot == g_Models.size()) g_Models.push_back(nullptr);
    g_Models[slot] = new C3DModel();
    RValue_SetReal(result, static_cast<double>(slot));
}

void F_ModelDestroy(R*, CInstance*, CInstance*, int, R* args) {
    C3DModel* m = ModelArg(args);
    if (m == nullptr) return;
    // The slot is emptied and not erased, because erasing it would shift the numbers of later
    // models.
    g_Models[static_cast<size_t>(ZVGetInt32(args, 0))] = nullptr;
    delete m;
}

void F_ModelClear(R*, CInstance*, CInstance*, int, R* args) {
    if (C3DModel* m = ModelArg(args)) m->Clear();
}

void F_ModelLoad(R* result, CInstance*, CInstance*, int, R* args) {
    const int32_t id = ZVGetInt32(args, 0);
    (void)id;
    const char* name = ZVGetString(args, 1);
    RValue_SetReal(result, 0);
    char* path = nullptr;
    // A file in the save area wins over one of the same name in the bundle. A name found in
    // neither leaves the model as it was, while a file that is found but refused empties it.
    if (LoadSave_SaveFileExists(name)) path = LoadSave_SavePath(name);
    else if (LoadSave_BundleFileExists(name)) path = LoadSave_BundlePath(name);
    if (path == nullptr) {
        DebugConsole->Output("d3d_model_load - unable to find file %s\n", name);
        return;
    }
    C3DModel* m = ModelArg(args);
    if (m != nullptr) {
        if (LoadFromFile(m, path)) RValue_SetReal(result, 1);
        else DebugConsole->Output("d3d_model_load - unable to read file %s\n", name);
    }
    ZV_FREE(path);
}

void F_ModelSave(R*, CInstance*, CInstance*, int, R* args) {
    C3DModel* m = ModelArg(args);
    const char* name = ZVGetString(args, 1);
    if (m == nullptr) return;
    // The text replaces the file whole, through a temporary file, with its
    // folders created.
    const std::string text = TextForFile(m);
    if (!LoadSave_WriteSaveFile(name, text.data(), static_cast<int64_t>(text.size())))
        DebugConsole->Output("d3d_model_save - unable to write file %s\n", name);
}

void F_ModelLoadBuffer(R*, CInstance*, CInstance*, int, R* args) {
    C3DModel* m = ModelArg(args);
    const int32_t buffer = ZVGetInt32(args, 1);
    DebugConsole->Output("Calling d3d_model_load_buffer");
    if (m != nullptr) LoadFromBuffer(m, GetIBuffer(buffer));
}

void F_ModelSaveBuffer(R*, CInstance*, CInstance*, int, R* args) {
    C3DModel* m = ModelArg(args);
    IBuffer* buffer = GetIBuffer(ZVGetInt32(args, 1));
    if (m != nullptr && buffer != nullptr) SaveToBuffer(m, buffer);
}

void F_ModelDraw(R*, CInstance*, CInstance*, int, R* args) {
    C3DModel* m = ModelArg(args);
    if (m == nullptr) return;
    Draw(m, args, ZVGetFloat(args, 1), ZVGetFloat(args, 2), ZVGetFloat(args, 3));
}

// Appends a record of the kind from the arguments after the id: floats, with
// the whole-number fields converted as integers (bools as 0 or 1).
void Append(R* args, int kind, int count) {
    C3DModel* m = ModelArg(args);
    if (m == nullptr) return;
    ModelRecord r{};
    r.kind = kind;
    for (int f = 0; f < count; ++f) {
        // Field f comes from argument f + 1, as argument 0 is the model number. Integers are
        // stored as floats, which are exact up to 16777216 and so hold a 24-bit colour without
        // loss.
        if (!IsWholeField(kind, f)) r.f[f] = ZVGetFloat(args, f + 1);
        else if ((kind == 11 || kind == 12) && f == 8) r.f[f] = ZVGetBool(args, f + 1) ? 1.0f : 0.0f;
        else r.f[f] = static_cast<float>(ZVGetInt32(args, f + 1));
    }
    // Only the records grow here; recordings made by earlier draws stay as they were built.
    m->records.push_back(r);
}

// The count leaves out the model number, so the function is registered with one argument more:
// Vertex has 3 here and 4 in Models_RegisterFunctions.
#define APPENDER(Name, kind, count) \
    void F_Model##Name(R*, CInstance*, CInstance*, int, R* args) { Append(args, kind, count); }
APPENDER(PrimitiveBegin, 0, 1)
APPENDER(PrimitiveEnd, 1, 0)
APPENDER(Vertex, 2, 3)
APPENDER(VertexColour, 3, 5)
APPENDER(VertexTexture, 4, 5)
APPENDER(VertexTextureColour, 5, 7)
APPENDER(VertexNormal, 6, 6)
APPENDER(VertexNormalColour, 7, 8)
APPENDER(VertexNormalTexture, 8, 8)
APPENDER(VertexNormalTextureColour, 9, 10)
APPENDER(Block, 10, 8)
APPENDER(Cylinder, 11, 10)
APPENDER(Cone, 12, 10)
APPENDER(Ellipsoid, 13, 9)
APPENDER(Wall, 14, 8)
APPENDER(Floor, 15, 8)

}  // namespace

// The model reader on raw bytes, for the fuzz target: the number of records
// read, or -1 when the text was refused.
int Model_LoadFromBytesForTest(const char* bytes, size_t size) {
    // This model is never drawn, so it has no recordings and its destructor needs no GL context.
    C3DModel model;
    if (!LoadFromBytes(&model, bytes, size)) return -1;
    return static_cast<int>(model.records.size());
}

// Reads the bytes, writes the model in the file form and reads that back: the
// record count of the second read, or -1.
int Model_RoundTripForTest(const char* bytes, size_t size) {
    C3DModel model;
    if (!LoadFromBytes(&model, bytes, size)) return -1;
    const std::string text = TextForFile(&model);
    C3DModel again;
    if (!LoadFromBytes(&again, text.data(), text.size())) return -1;
    return static_cast<int>(again.records.size());
}

// Vertex calls that take a colour are registered under both spellings, with one function behind
// each pair.
void Models_RegisterFunctions() {
    Function_Add("d3d_model_create", F_ModelCreate, 0);
    Function_Add("d3d_model_destroy", F_ModelDestroy, 1);
    Function_Add("d3d_model_clear", F_ModelClear, 1);
    Function_Add("d3d_model_load", F_ModelLoad, 2);
    Function_Add("d3d_model_save", F_ModelSave, 2);
    Function_Add("d3d_model_load_buffer", F_ModelLoadBuffer, 2);
    Function_Add("d3d_model_save_buffer", F_ModelSaveBuffer, 2);
    Function_Add("d3d_model_draw", F_ModelDraw, 5);
    Function_Add("d3d_model_primitive_begin", F_ModelPrimitiveBegin, 2);
    Function_Add("d3d_model_primitive_end", F_ModelPrimitiveEnd, 1);
    Function_Add("d3d_model_vertex", F_ModelVertex, 4);
    Function_Add("d3d_model_vertex_colour", F_ModelVertexColour, 6);
    Function_Add("d3d_model_vertex_color", F_ModelVertexColour, 6);
    Function_Add("d3d_model_vertex_texture", F_ModelVertexTexture, 6);
    Function_Add("d3d_model_vertex_texture_colour", F_ModelVertexTextureColour, 8);
    Function_Add("d3d_model_vertex_texture_color", F_ModelVertexTextureColour, 8);
    Function_Add("d3d_model_vertex_normal", F_ModelVertexNormal, 7);
    Function_Add("d3d_model_vertex_normal_colour", F_ModelVertexNormalColour, 9);
    Function_Add("d3d_model_vertex_normal_color", F_ModelVertexNormalColour, 9);
    Function_Add("d3d_model_vertex_normal_texture", F_ModelVertexNormalTexture, 9);
    Function_Add("d3d_model_vertex_normal_texture_colour", F_ModelVertexNormalTextureColour, 11);
    Function_Add("d3d_model_vertex_normal_texture_color", F_ModelVertexNormalTextureColour, 11);
    Function_Add("d3d_model_block", F_ModelBlock, 9);
    Function_Add("d3d_model_cylinder", F_ModelCylinder, 11);
    Function_Add("d3d_model_cone", F_ModelCone, 11);
    Function_Add("d3d_model_ellipsoid", F_ModelEllipsoid, 10);
    Function_Add("d3d_model_wall", F_ModelWall, 9);
    Function_Add("d3d_model_floor", F_ModelFloor, 9);
}
