// Script values in save buffers: the kind word first, then a payload whose
// form depends on the kind; arrays carry their rows, each with its length.
// A saved game is outside input, so reading checks every count against the
// bytes left and never trusts a kind word beyond what it reads.
#include <cstring>

#include "data/buffer.h"
#include "foundation/memory_manager.h"
#include "script/array.h"
#include "script/builtin_variables.h"
#include "script/script.h"
#include "script/script_object.h"
#include "script/variable_names.h"
#include "script/value.h"

namespace {

// Arrays nest through their elements; a saved game deeper than this is
// damaged, not a game's data.
constexpr int kMaxDepth = 64;

// Script objects and methods written since the last take: the format keeps
// only their kind, so the saver reports them.
int32_t g_uncarried = 0;

bool WriteField(IBuffer* buffer, int32_t type, const RValue& field) { return buffer->Write(type, &field) == 0; }

bool WriteInt32(IBuffer* buffer, int32_t v) {
    RValue field;
    RValue_SetInt32(&field, v);
    return WriteField(buffer, BUFFER_S32, field);
}

bool WriteValue(const RValue* value, IBuffer* buffer) {
    if (!WriteInt32(buffer, static_cast<int32_t>(value->kind))) return false;
    RValue field;
    switch (RValue_Kind(value)) {
    case VALUE_REAL:
    case VALUE_BOOL:
        RValue_SetReal(&field, value->real);
        return WriteField(buffer, BUFFER_F64, field);
    case VALUE_STRING: {
        const char* text = value->str && value->str->text ? value->str->text : "";
        RValue_InitString(&field, text);
        const bool ok = WriteField(buffer, BUFFER_STRING, field);
        RValue_Free(&field);
        return ok;
    }
    case VALUE_ARRAY: {
        const RefArray* array = value->arr;
        const int32_t rows = array ? array->rowCount : 0;
        if (!WriteInt32(buffer, rows)) return false;
        for (int32_t r = 0; r < rows; ++r) {
            const RefArrayRow& row = array->rows[r];
            if (!WriteInt32(buffer, row.length)) return false;
            for (int32_t i = 0; i < row.length; ++i) {
                if (!WriteValue(&row.elements[i], buffer)) return false;
            }
        }
        return true;
    }
    case VALUE_PTR:
    case VALUE_INT64:
        RValue_SetInt64(&field, value->i64);
        return WriteField(buffer, BUFFER_U64, field);
    case VALUE_INT32:
        return WriteInt32(buffer, value->i32);
    case VALUE_OBJECT:
        ++g_uncarried;
        return true;  // the kind alone
    default:
        return true;  // the kind alone
    }
}

bool ReadField(IBuffer* buffer, int32_t type, RValue* field) { return buffer->Read(type, field) == 0; }

bool ReadInt32(IBuffer* buffer, int32_t* out) {
    RValue field;
    RValue_SetReal(&field, 0.0);
    if (!ReadField(buffer, BUFFER_S32, &field)) return false;
    *out = field.i32;
    return true;
}

// Bytes left after the cursor: every saved value takes at least the four
// bytes of its kind word, so no count can claim more values than that.
int64_t BytesLeft(IBuffer* buffer) {
    const int64_t left = static_cast<int64_t>(buffer->size) - buffer->cursor;
    return left > 0 ? left : 0;
}

bool ReadValue(RValue* value, IBuffer* buffer, int depth) {
    int32_t kindWord = 0;
    if (!ReadInt32(buffer, &kindWord)) return false;
    const uint32_t kind = static_cast<uint32_t>(kindWord) & KIND_MASK;
    RValue field;
    RValue_SetReal(&field, 0.0);
    switch (kind) {
    case VALUE_REAL:
    case VALUE_BOOL:
        if (!ReadField(buffer, BUFFER_F64, &field)) return false;
        value->real = field.real;
        value->kind = static_cast<uint32_t>(kindWord);
        return true;
    case VALUE_PTR:
    case VALUE_INT64:
        if (!ReadField(buffer, BUFFER_U64, &field)) return false;
        value->i64 = field.i64;
        value->kind = static_cast<uint32_t>(kindWord);
        return true;
    case VALUE_INT32:
        if (!ReadField(buffer, BUFFER_S32, &field)) return false;
        value->i64 = 0;
        value->i32 = field.i32;
        value->kind = static_cast<uint32_t>(kindWord);
        return true;
    case VALUE_STRING: {
        if (!ReadField(buffer, BUFFER_STRING, &field)) {
            RValue_Free(&field);
            return false;
        }
        RValue_InitString(value, RValue_Kind(&field) == VALUE_STRING && field.str ? field.str->text : "");
        RValue_Free(&field);
        return true;
    }
    case VALUE_ARRAY: {
        if (depth >= kMaxDepth) return false;
        int32_t rows = 0;
        if (!ReadInt32(buffer, &rows) || rows < 0 || rows > BytesLeft(buffer) / 4) return false;
        RefArray* array = RefArray_Create(value);
        if (!array) return false;
        value->arr = array;
        value->kind = VALUE_ARRAY;
        if (rows == 0) return true;
        array->rows = static_cast<RefArrayRow*>(ZV_ALLOC(sizeof(RefArrayRow) * static_cast<size_t>(rows), true));
        if (!array->rows) return false;
        array->rowCount = rows;
        for (int32_t r = 0; r < rows; ++r) {
            int32_t length = 0;
            if (!ReadInt32(buffer, &length) || length < 0 || length > BytesLeft(buffer) / 4) return false;
            if (length == 0) continue;
            RValue* elements = static_cast<RValue*>(ZV_ALLOC(sizeof(RValue) * static_cast<size_t>(length), true));
            if (!elements) return false;
            for (int32_t i = 0; i < length; ++i) RValue_SetUndefined(&elements[i]);
            array->rows[r].elements = elements;
            array->rows[r].length = length;
            for (int32_t i = 0; i < length; ++i) {
                if (!ReadValue(&elements[i], buffer, depth + 1)) return false;
            }
        }
        return true;
    }
    default:
        // Objects, methods, undefined and the rest come back as their kind
        // with an empty payload.
        value->i64 = 0;
        value->kind = static_cast<uint32_t>(kindWord);
        return true;
    }
}

}  // namespace

bool RValue_WriteToBuffer(const RValue* value, IBuffer* buffer) {
    return value != nullptr && buffer != nullptr && WriteValue(value, buffer);
}

int32_t RValue_TakeUncarriedCount() {
    const int32_t n = g_uncarried;
    g_uncarried = 0;
    return n;
}

bool RValue_ReadFromBuffer(RValue* value, IBuffer* buffer) {
    RValue_SetUndefined(value);
    if (buffer == nullptr) return false;
    if (ReadValue(value, buffer, 0)) return true;
    // What was read so far is released; the value is left undefined.
    if (RValue_KindNeedsRelease(value->kind)) RValue_Free(value);
    RValue_SetUndefined(value);
    return false;
}

// --- The global part of a saved game: the global count, each global slot's
// value, then the per-global marks (each as 1 or 0).

namespace {

// With the collector on, the globals object numbers its slots by the name
// hash, like every object: the game's globals are spread over that
// numbering among the script library's members. Its saved part then covers
// every slot up to the highest it holds.
int32_t CollectorGlobalSlots() {
    ZVObjectBase* global = Global_Object;
    if (!global) return 0;
    if (global->m_slots) return global->m_slotCount;
    int32_t highest = -1;
    if (ZVPropertyHash* hash = global->m_propertyHash) {
        for (int i = 0; i < hash->Size(); ++i) {
            ZVPropertyHash::Element* element = hash->SlotAt(i);
            if (element && element->value && element->key > highest) highest = element->key;
        }
    }
    return highest + 1;
}

// An object of the script library on the globals object (a constructor,
// Math, "qx", "global"): nothing a save can carry or should report lost.
bool IsLibraryMember(int32_t slot, const RValue* cell) {
    if (RValue_Kind(cell) != VALUE_OBJECT) return false;
    if (!(cell->flags & RVALUE_FLAG_ENUMERABLE)) return true;
    const char* name = Variable_GetName(nullptr, VARIABLE_KIND_GLOBAL, slot + VARIABLE_ID_BASE);
    return strcmp(name, "qx") == 0 || strcmp(name, "global") == 0;
}

}  // namespace

bool Variable_Global_Save(IBuffer* buffer) {
    const int32_t count = Game_CollectorOn ? CollectorGlobalSlots() : Variable_GlobalCount;
    if (!WriteInt32(buffer, count)) return false;
    RValue unset;
    RValue_SetUnset(&unset);
    for (int32_t i = 0; i < count; ++i) {
        const RValue* slot = Global_Object ? Global_Object->FindSlot(i) : nullptr;
        if (slot && Game_CollectorOn && IsLibraryMember(i, slot)) slot = nullptr;
        if (!WriteValue(slot ? slot : &unset, buffer)) return false;
    }
    if (!WriteInt32(buffer, Variable_GlobalMarkCount)) return false;
    for (int32_t i = 0; i < Variable_GlobalMarkCount; ++i) {
        if (!WriteInt32(buffer, Variable_GlobalMarks[i] ? 1 : 0)) return false;
    }
    return true;
}

// The section is read whole into a stage before any global changes: a save
// cut short inside it leaves every global as it was.
struct GlobalSaveStage {
    RValue* values;  // count slots, each read into its final place (arrays own their rows)
    int32_t count;
    uint8_t* marks;
    int32_t markCount;
};

void Variable_Global_Discard(GlobalSaveStage* stage) {
    if (stage == nullptr) return;
    for (int32_t i = 0; i < stage->count; ++i) {
        if (RValue_KindNeedsRelease(stage->values[i].kind)) RValue_Free(&stage->values[i]);
    }
    ZV_FREE(stage->values);
    ZV_FREE(stage->marks);
    ZV_FREE(stage);
}

namespace {

GlobalSaveStage* ParseGlobals(IBuffer* buffer, bool refuseOtherCount) {
    if (buffer == nullptr) return nullptr;
    int32_t count = 0;
    if (!ReadInt32(buffer, &count)) return nullptr;
    // A collector game's count follows its globals object, not the file.
    if (count != Variable_GlobalCount && !Game_CollectorOn) {
        ZVError("Save game format has changed");
        if (refuseOtherCount) return nullptr;
        count = Variable_GlobalCount;
    }
    if (count < 0 || count > BytesLeft(buffer) / 4) return nullptr;
    auto* stage = static_cast<GlobalSaveStage*>(ZV_ALLOC(sizeof(GlobalSaveStage), true));
    if (stage == nullptr) return nullptr;
    stage->values = nullptr;
    stage->count = 0;
    stage->marks = nullptr;
    stage->markCount = 0;
    if (count > 0) {
        // Sized once: an array value records the address of the value owning it.
        stage->values = static_cast<RValue*>(ZV_ALLOC(sizeof(RValue) * static_cast<size_t>(count), true));
        if (stage->values == nullptr) {
            ZV_FREE(stage);
            return nullptr;
        }
    }
    for (int32_t i = 0; i < count; ++i) {
        if (!RValue_ReadFromBuffer(&stage->values[i], buffer)) {
            Variable_Global_Discard(stage);
            return nullptr;
        }
        stage->count = i + 1;
    }
    int32_t marks = 0;
    if (!ReadInt32(buffer, &marks) || marks < 0 || marks > BytesLeft(buffer) / 4) {
        Variable_Global_Discard(stage);
        return nullptr;
    }
    if (marks > 0) {
        stage->marks = static_cast<uint8_t*>(ZV_ALLOC(static_cast<size_t>(marks), true));
        if (stage->marks == nullptr) {
            Variable_Global_Discard(stage);
            return nullptr;
        }
    }
    for (int32_t i = 0; i < marks; ++i) {
        int32_t mark = 0;
        if (!ReadInt32(buffer, &mark)) {
            Variable_Global_Discard(stage);
            return nullptr;
        }
        stage->marks[i] = mark != 0 ? 1 : 0;
    }
    stage->markCount = marks;
    return stage;
}

}  // namespace

GlobalSaveStage* Variable_Global_Parse(IBuffer* buffer, bool refuseOtherCount) {
    if (buffer == nullptr) return nullptr;
    // A refused section leaves the cursor where it was.
    const int32_t start = buffer->cursor;
    GlobalSaveStage* stage = ParseGlobals(buffer, refuseOtherCount);
    if (stage == nullptr) buffer->cursor = start;
    return stage;
}

void Variable_Global_Commit(GlobalSaveStage* stage) {
    if (stage == nullptr) return;
    for (int32_t i = 0; i < stage->count; ++i) {
        // A collector game's save holds no value for a slot it had none in
        // (or for the library's members and objects, which it cannot carry):
        // such slots keep what they hold.
        const uint32_t kind = RValue_Kind(&stage->values[i]);
        if (Game_CollectorOn && (kind == VALUE_UNSET || kind == VALUE_OBJECT)) continue;
        Variable_Global_SetBySlot(VARIABLE_ID_BASE + i, ARRAY_NO_INDEX, &stage->values[i]);
    }
    // A mark count of 0 frees the marks.
    Variable_Global_AllocMarks(stage->markCount);
    for (int32_t i = 0; i < stage->markCount && i < Variable_GlobalMarkCount; ++i) {
        Variable_GlobalMarks[i] = stage->marks[i] != 0;
    }
    Variable_Global_Discard(stage);
}

bool Variable_Global_Load(IBuffer* buffer) {
    GlobalSaveStage* stage = Variable_Global_Parse(buffer, false);
    if (stage == nullptr) return false;
    Variable_Global_Commit(stage);
    return true;
}
