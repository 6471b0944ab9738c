// Typed fields of the room and layer records in a saved game: the writers
// pass every value through a number value, as the buffer converts a double
// to the type asked for; the reader never trusts the buffer, so a record cut
// short or a count that cannot fit in the bytes left stops the load with
// one line on the main console instead of reading past the end or
// allocating for a made-up count.
#pragma once
#include <cstdint>

class IBuffer;

namespace SaveRecord {

void PutInt(IBuffer* buffer, int32_t value);
void PutUint(IBuffer* buffer, uint32_t value);
void PutFloat(IBuffer* buffer, float value);
void PutBool(IBuffer* buffer, bool value);
// A float held as a whole number: truncated towards zero (NaN as 0, beyond
// the int32 range as its nearest end).
void PutTruncated(IBuffer* buffer, float value);
// A text field; an absent text goes as the buffer's mark for one.
void PutText(IBuffer* buffer, const char* text);

class Reader {
public:
    explicit Reader(IBuffer* buffer) : m_buffer(buffer) {}

    // Each read of a failed reader, or of a field past the end, gives 0 and
    // leaves the reader failed (reporting the part being read).
    int32_t Int();
    uint32_t Uint();
    float Float();
    bool Bool();
    // A memory-manager copy of a text field, or null for an absent one (the
    // buffer's mark for a missing text) and for a failed read; a text
    // without its terminator before the end of the buffer fails.
    char* Text();
    // A count of records, each at least minBytes long: false (the reader
    // failed) for a negative count or one whose records cannot fit in the
    // bytes left.
    bool Count(int32_t* count, int64_t minBytes);
    // Bytes between the cursor and the end of the buffer.
    int64_t BytesLeft() const;

    // Names the part of the record being read, for the failure line.
    void Section(const char* what) { m_section = what; }
    // Fails with a line of its own (once).
    bool Fail(const char* what);
    // Fails without a line: a nested reader has printed it.
    void Stop() { m_ok = false; }
    bool ok() const { return m_ok; }
    IBuffer* buffer() const { return m_buffer; }

private:
    double Get(int32_t type);
    IBuffer* m_buffer;
    const char* m_section = "the room record";
    bool m_ok = true;
};

}  // namespace SaveRecord
