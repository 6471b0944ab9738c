/*
 * Turns values into text in two separate ways. The plain form appends to a caller's growing block,
 * recursing through arrays and running an object's own toString method; stamps left in the visited
 * records stop it from looping. The debug form writes straight to a console, cuts long arrays
 * short and finds cycles through a chain of stack nodes, so it neither changes the records nor
 * runs script code.
 */
#include "script/text_form.h"

#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "foundation/console.h"
#include "script/array.h"
#include "script/number_parse.h"
#include "script/script_object.h"
#include "script/script.h"

namespace {

// Cycle guard of RValue_ToString: every call raises the counter; the
// outermost call's counter value is the stamp of the conversion; an array or
// object whose visit stamp is at or above it was entered during this one.
// Main thread only.
uint32_t g_textCallCounter = 0;
// Above zero while a conversion is running. A toString method may start another conversion through
// RValue_ToString; the depth makes that one keep the outer stamp, so the guard also holds across
// script calls.
int32_t g_textDepth = 0;
uint32_t g_textStamp = 0;

// Holds pointers to the caller's three variables, so a block moved deep in the recursion is seen
// at every level and by the caller.
struct Output {
    char** position;
    char** start;
    int32_t* capacity;

    void Append(const char* bytes, size_t n) {
        // Taken before the block can move, since position has to be rebuilt from it. With capacity
        // 256, 250 bytes used and 10 to add, 261 are needed and the block doubles to 512. When
        // growth fails the piece is dropped and the earlier text stays.
        size_t used = static_cast<size_t>(*position - *start);
        if (static_cast<size_t>(*capacity) < used + n + 1) {
            size_t grown = static_cast<size_t>(*capacity) * 2;
            if (grown < used + n + 2) grown = used + n + 2;
            if (grown > INT32_MAX) return;
            char* block = static_cast<char*>(ZVReAlloc(*start, grown));
            if (!block) return;
            *start = block;
            *position = block + used;
            *capacity = static_cast<int32_t>(grown);
        }
        memcpy(*position, bytes, n);
        *position += n;
        **position = '\0';
    }
    void Append(const char* text) { Append(text, strlen(text)); }
};

void FormatNumber(Output* out, double d) {
    char digits[400];  // "%.2f" of the largest double needs 313 bytes
    if (std::isnan(d)) {
        out->Append("NaN");
        return;
    }
    // A value that survives the round trip through an integer prints without decimals: 3.0 gives
    // "3", 2.5 gives "2.50".
    int64_t whole = ZV_TruncToInt64(d);
    if (static_cast<double>(whole) == d)
        snprintf(digits, sizeof digits, "%lld", static_cast<long long>(whole));
    else
        snprintf(digits, sizeof digits, "%.2f", d);
    out->Append(digits);
}

void AppendText(Output* out, const RValue* value);

void AppendArray(Output* out, RefArray* record) {
    // A null record and one already entered during this conversion both print as "{ undefined }".
    if (!record || static_cast<uint32_t>(record->visitStamp) >= g_textStamp) {
        out->Append("{ ");
        out->Append("undefined");
        out->Append(" }");
        return;
    }
    // Stamped before the elements are visited, so an array that contains itself is caught. If the
    // outermost call made the counter 7, the record gets 7 and meeting it again finds 7 >= 7; the
    // next conversion starts at a higher stamp, so nothing has to be cleared.
    record->visitStamp = static_cast<int32_t>(g_textCallCounter);
    out->Append("{ ");
    for (int32_t r = 0; r < record->rowCount; ++r) {
        const RefArrayRow* row = &record->rows[r];
        out->Append("{ ");
        for (int32_t c = 0; c < row->length && row->elements; ++c) {
            if (c > 0) out->Append(",");
            AppendText(out, &row->elements[c]);
        }
        // Each row leaves its separator behind, the last one too: a single row of 1 and 2 gives "{
        // { 1,2 },  }".
        out->Append(" }, ");
    }
    out->Append(" }");
}

void AppendObject(Output* out, ZVObjectBase* object) {
    if (!object) {
        out->Append("null");
        return;
    }
    // An object met again adds nothing, so a toString method that converts its own object gets an
    // empty text for it instead of recursing.
    if (static_cast<uint32_t>(ZVObject_TextStamp(object)) >= g_textStamp) return;
    ZVObject_SetTextStamp(object, static_cast<int32_t>(g_textCallCounter));
    RValue method;
    RValue_SetUnset(&method);
    Script_Host.JS_GetProperty(object, &method, "toString");
    if (Script_Host.JS_IsCallable(&method)) {
        RValue result;
        RValue_SetUndefined(&result);
        Script_Host.JS_Call(object, &result, &method, 0, nullptr);
        // A result that is not a string adds nothing. The text is copied before the release below,
        // which may free it.
        if (RValue_Kind(&result) == VALUE_STRING && result.str && result.str->text)
            out->Append(result.str->text, static_cast<size_t>(result.str->length));
        RValue_Free(&result);
    }
    RValue_Free(&method);
}

void AppendText(Output* out, const RValue* value) {
    ++g_textCallCounter;
    // Only the outermost call sets the stamp; nested values raise the counter above it and so
    // count as the same conversion.
    if (g_textDepth == 0) g_textStamp = g_textCallCounter;
    ++g_textDepth;
    char digits[32];
    switch (value->kind & KIND_MASK) {
    case VALUE_REAL:
        FormatNumber(out, value->real);
        break;
    case VALUE_STRING:
        if (value->str && value->str->text) out->Append(value->str->text, static_cast<size_t>(value->str->length));
        break;
    case VALUE_ARRAY:
        AppendArray(out, value->arr);
        break;
    case VALUE_PTR:
        snprintf(digits, sizeof digits, "%p", value->ptr);
        out->Append(digits);
        break;
    case VALUE_UNDEFINED:
        out->Append("undefined");
        break;
    case VALUE_OBJECT:
        AppendObject(out, value->obj);
        break;
    case VALUE_INT32:
        snprintf(digits, sizeof digits, "%d", value->i32);
        out->Append(digits);
        break;
    case VALUE_INT64:
        snprintf(digits, sizeof digits, "%lld", static_cast<long long>(value->i64));
        out->Append(digits);
        break;
    case VALUE_BOOL:
        out->Append(value->real != 0.0 ? "1" : "0");
        break;
    case VALUE_UNSET:
        ZVError("STRING argument is unset");
        break;
    // Other kinds, null among them, add no text.
    default:
        break;
    }
    --g_textDepth;
}

// Records on the path from the outermost array to the one being printed; a
// record met again on its own path is a cycle and prints short.
struct DebugPath {
    const RefArray* record;
    // Points into the stack frame of the enclosing call, which outlives the recursion using it.
    const DebugPath* parent;
};

// Looks at enclosing arrays only, so one array held twice side by side prints in full both times,
// unlike in the plain form.
bool OnPath(const DebugPath* path, const RefArray* record) {
    for (; path; path = path->parent)
        if (path->record == record) return true;
    return false;
}

void DebugPrint(tagIConsole* console, const RValue* value, const DebugPath* path) {
    switch (value->kind & KIND_MASK) {
    case VALUE_REAL: {
        double d = value->real;
        // Whole numbers print without a fraction: 2.0 as "2", 2.5 as "2.500000".
        if (std::round(d) == d)
            console->Output("%d", ZV_TruncToInt32(d));
        else
            console->Output("%f", d);
        break;
    }
    case VALUE_STRING:
        console->Output("\"%s\"", (value->str && value->str->text) ? value->str->text : "");
        break;
    case VALUE_ARRAY: {
        const RefArray* record = value->arr;
        console->Output("{ ");
        if (record && OnPath(path, record)) {
            console->Output("...");
        } else if (record && record->rows) {
            DebugPath here = {record, path};
            // At most 30 rows, and 30 elements in each, are shown; a 31st is replaced by the dots.
            int32_t rows = record->rowCount < 30 ? record->rowCount : 30;
            for (int32_t r = 0; r < rows; ++r) {
                const RefArrayRow* row = &record->rows[r];
                console->Output("{ ");
                int32_t shown = row->length < 30 ? row->length : 30;
                for (int32_t c = 0; c < shown && row->elements; ++c) {
                    if (c > 0) console->Output(" ,");
                    DebugPrint(console, &row->elements[c], &here);
                }
                if (row->length > 30) console->Output(" ... ");
                console->Output("},  ");
            }
            if (record->rowCount > 30) console->Output(" ... ");
        }
        console->Output(" }");
        break;
    }
    case VALUE_PTR:
        console->Output("%p", value->ptr);
        break;
    case VALUE_UNDEFINED:
        console->Output("undefined");
        break;
    case VALUE_OBJECT:
        // The address stands for the object, so its contents are not followed and need no cycle
        // check.
        console->Output("[[Object %p]]", static_cast<void*>(value->obj));
        break;
    case VALUE_INT32:
        console->Output("%d", value->i32);
        break;
    case VALUE_INT64:
        console->Output("%ld", static_cast<long>(value->i64));
        break;
    case VALUE_BOOL:
        console->Output(value->real != 0.0 ? "true" : "false");
        break;
    case VALUE_ITERATOR:
        console->Output("iterator");
        break;
    case VALUE_UNSET:
        console->Output("unset");
        break;
    default:
        console->Output("UNKNOWN TYPE!!!");
        break;
    }
}

}  // namespace

void RValue_ToString(char** position, char** start, int32_t* capacity, const RValue* value) {
    Output out = {position, start, capacity};
    AppendText(&out, value);
}

void RValue_DebugPrint(tagIConsole* console, const RValue* value) { DebugPrint(console, value, nullptr); }
