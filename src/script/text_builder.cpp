/*
 * Grows one heap block by half its size at a time, so a text built from many pieces is seldom
 * recopied. The value, integer and C-string forms turn their input into bytes and pass them to the
 * counted append, which grows the block and keeps the terminator.
 */
#include "script/text_builder.h"

#include <cinttypes>
#include <cstdio>
#include <cstring>

#include "script/text_form.h"
#include "script/script.h"

void TextBuilder::Append(const char* bytes, int32_t count) {
    if (count <= 0) return;
    // Asks for one byte beyond text and terminator. An empty builder given 5 bytes allocates 9; 3
    // more then find 9 - 5 - 1 = 3 < 4 and grow it to 13.
    if (capacity - length - 1 < count + 1) {
        int64_t needed = static_cast<int64_t>(length) + count + 1;
        int64_t grown = capacity == 0 ? (static_cast<int64_t>(count) + 1) * 3 / 2 : static_cast<int64_t>(capacity) * 3 / 2;
        if (grown < needed) grown = needed * 3 / 2;
        if (grown > INT32_MAX) return;  // a text beyond 2 GiB is not representable
        char* block = static_cast<char*>(ZVAlloc(static_cast<size_t>(grown)));
        if (!block) return;
        if (text) memcpy(block, text, static_cast<size_t>(length) + 1);
        ZVFree(text);
        text = block;
        capacity = static_cast<int32_t>(grown);
    }
    memcpy(text + length, bytes, static_cast<size_t>(count));
    length += count;
    text[length] = '\0';
}

void TextBuilder::Append(const char* s) {
    if (s) Append(s, static_cast<int32_t>(strlen(s)));
}

void TextBuilder::AppendValue(const RValue* value) {
    if (RValue_Kind(value) == VALUE_UNDEFINED) {
        ZVError("unable to add undefined to a string");
        return;
    }
    int32_t tempCapacity = 256;
    char* start = static_cast<char*>(ZVAlloc(static_cast<size_t>(tempCapacity)));
    if (!start) return;
    start[0] = '\0';
    char* position = start;
    // The conversion may move the block, so start is read and freed afterwards.
    RValue_ToString(&position, &start, &tempCapacity, value);
    Append(start, static_cast<int32_t>(position - start));
    ZVFree(start);
}

void TextBuilder::AppendInt(int64_t n) {
    char digits[24];
    int count = snprintf(digits, sizeof digits, "%" PRId64, n);
    Append(digits, count);
}

void TextBuilder::Free() {
    ZVFree(text);
    text = nullptr;
    capacity = 0;
    length = 0;
}
