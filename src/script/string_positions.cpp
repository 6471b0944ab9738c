#include "script/string_positions.h"

#include <atomic>
#include <cstring>

#include "foundation/text.h"

// One remembered record. Only the main thread, which runs the builtins,
// fills and reads entries; a record is only ever looked up by a caller that
// holds a reference to it, so its entry cannot be forgotten while in use. The
// collector's thread may forget other records at the same time: that clears
// the key only when it still names the freed record.
struct StringPositionEntry {
    std::atomic<const RefString*> key{nullptr};
    const char* text = nullptr;
    int64_t bytes = 0;
    int64_t count = -1;  // characters, -1 until counted
    bool singleByte = false;
    int64_t lastIndex = 0;  // a character index and its byte offset
    int64_t lastOffset = 0;
};

namespace {

constexpr unsigned kSlots = 256;
StringPositionEntry g_entries[kSlots];

inline unsigned SlotOf(const RefString* record) {
    // Records come from the general heap, 16-byte aligned.
    const uintptr_t p = reinterpret_cast<uintptr_t>(record);
    return static_cast<unsigned>((p >> 4) ^ (p >> 12)) & (kSlots - 1);
}

// Walks n characters from p, never past the terminator; the decoder's own
// steps, so malformed forms are stepped over exactly as elsewhere.
const char* Walk(const char* p, int64_t n) {
    while (n > 0 && *p) {
        UTF8_DecodeChar(&p);
        --n;
    }
    return p;
}

}  // namespace

StringCursor StringCursor_Open(const RValue* value, const char* text) {
    const RefString* record =
        RValue_Kind(value) == VALUE_STRING && value->str && value->str->text == text ? value->str : nullptr;
    if (record == nullptr) return StringCursor{text, static_cast<int64_t>(strlen(text)), false, nullptr};
    StringPositionEntry* entry = &g_entries[SlotOf(record)];
    if (entry->key.load(std::memory_order_acquire) != record || entry->text != text) {
        // One pass over the text learns its visible length and whether every
        // character is a single byte.
        const unsigned char* p = reinterpret_cast<const unsigned char*>(text);
        unsigned char high = 0;
        int64_t n = 0;
        for (; p[n]; ++n) high |= p[n];
        entry->text = text;
        entry->bytes = n;
        entry->singleByte = (high & 0x80) == 0;
        entry->count = entry->singleByte ? n : -1;
        entry->lastIndex = 0;
        entry->lastOffset = 0;
        entry->key.store(record, std::memory_order_release);
    }
    return StringCursor{text, entry->bytes, entry->singleByte, entry};
}

const char* StringCursor_Seek(StringCursor* cursor, int64_t index) {
    if (index <= 0) return cursor->text;
    if (cursor->singleByte) return cursor->text + (index < cursor->bytes ? index : cursor->bytes);
    StringPositionEntry* entry = cursor->entry;
    if (entry == nullptr) return Walk(cursor->text, index);
    // Forward from the last position reached when that is on the way; a
    // scan in either direction moves it along, so a scan stays linear.
    int64_t from = 0, offset = 0;
    if (entry->lastIndex <= index) {
        from = entry->lastIndex;
        offset = entry->lastOffset;
    }
    const char* start = cursor->text + offset;
    const char* p = Walk(start, index - from);
    if (*p) {
        entry->lastIndex = index;
        entry->lastOffset = p - cursor->text;
    }
    return p;
}

int64_t StringCursor_Count(StringCursor* cursor) {
    if (cursor->singleByte) return cursor->bytes;
    StringPositionEntry* entry = cursor->entry;
    if (entry != nullptr && entry->count >= 0) return entry->count;
    const int64_t count = UTF8_Length(cursor->text);
    if (entry != nullptr) entry->count = count;
    return count;
}

void StringPositions_Forget(const RefString* record) {
    // Most freed records were never looked up: a plain read rules them out
    // before the exchange. A record being freed is held by no one, so no
    // lookup can be writing it into its slot meanwhile.
    std::atomic<const RefString*>& key = g_entries[SlotOf(record)].key;
    if (key.load(std::memory_order_relaxed) != record) return;
    const RefString* expected = record;
    key.compare_exchange_strong(expected, nullptr, std::memory_order_acq_rel);
}
