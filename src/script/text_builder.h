// A growable NUL-terminated text buffer. An empty builder is all zeros and
// reads as the empty text.
#pragma once
#include <cstdint>

#include "script/value.h"

struct TextBuilder {
    char* text = nullptr;   // block from ZVAlloc, null while empty
    int32_t capacity = 0;   // bytes
    int32_t length = 0;     // bytes without the NUL

    const char* Text() const { return text ? text : ""; }
    void Append(const char* bytes, int32_t count);
    void Append(const char* text);
    // The value's text form; undefined is the fatal error "unable to add
    // undefined to a string" and appends nothing.
    void AppendValue(const RValue* value);
    void AppendInt(int64_t n);
    // Frees the block; the builder is empty again.
    void Free();
};
