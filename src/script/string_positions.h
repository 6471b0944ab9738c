// Character positions in string records without walking each text from its
// start on every call. A record's text never changes once made, so what is
// learned about it (its visible byte length, whether every character is one
// byte, its character count, the last position reached) holds until the
// record is freed. A small table keyed by record remembers it; freeing a
// record forgets it, so a new record at the same address starts afresh.
#pragma once

#include <cstdint>

#include "script/value.h"

// The cursor into one text: where the text starts and ends (the first
// terminator), and how to reach a character by its 0-based index.
struct StringCursor {
    const char* text;
    int64_t bytes;  // up to the first terminator
    bool singleByte;  // every character is one byte
    // Non-single-byte texts: the last position reached, kept per record.
    struct StringPositionEntry* entry;
};

// Opens a cursor on the text of value (a string value) or on text when value
// is not a string record (then nothing is remembered and every call walks).
StringCursor StringCursor_Open(const RValue* value, const char* text);
// The position of character index (0-based) or the terminator when the text
// has fewer characters.
const char* StringCursor_Seek(StringCursor* cursor, int64_t index);
// Characters in the text.
int64_t StringCursor_Count(StringCursor* cursor);

// Called when a record is freed (under the memory manager's lock), from any
// thread.
void StringPositions_Forget(const RefString* record);
