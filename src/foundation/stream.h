// A growable little-endian byte stream: the serialisation and parsing of binary
// data in memory (data-structure hex text, compressed blocks in game data,
// script texts, files read whole).
//
// Size is the number of bytes the stream holds; for a stream being written it
// is the allocated capacity, so a freshly written stream reads on past the
// written bytes into zeros. Writers hand on the position as the written length.
//
// Encodings: integer 4 bytes, 64-bit integer 8, double 8 (binary64 bits),
// boolean 4 (value in the first byte; any non-zero byte reads as true), string
// a 4-byte length then the bytes without terminator, nested stream a 4-byte
// length then the bytes, compressed block a 4-byte length L then a zlib stream
// padded with zeros to L bytes.
//
// Reads never touch bytes outside [0, size). A typed read whose bytes are not
// all there fails: it returns 0 (0.0, false, null) and
//   - leaves the position as it is when the position is already at or past the
//     end (or before the start),
//   - moves the position to the end when the value straddles the end, so that a
//     loop reading until the end stops.
// The same holds for the length word of strings, nested streams and blocks.
//
// Texts and streams handed out by the stream are memory-manager blocks (free
// with MemoryManager::Free) and streams made with new (free with delete).
#pragma once
#include <cstdint>

class CStream {
public:
    explicit CStream(int64_t initialSize = 0);
    ~CStream();
    CStream(const CStream&) = delete;
    CStream& operator=(const CStream&) = delete;

    // Frees the data (unless external) and empties the stream.
    void FreeData();
    // Makes the stream a view of outside bytes at position 0. The stream gives
    // up any data of its own first and never frees the outside bytes.
    void Wrap(void* data, int64_t length);

    uint8_t* GetData() const { return m_data; }
    int64_t GetSize() const { return m_size; }
    int64_t GetPosition() const { return m_position; }
    void SetPosition(int64_t position) { m_position = position; }
    bool IsExternal() const { return m_external; }
    // Origin 0: from the start, 1: from the position, 2: from the end; any other
    // origin leaves the position. Returns the new position.
    int64_t Seek(int64_t offset, int origin);

    int32_t ReadInteger();
    int64_t ReadInt64();
    double ReadDouble();
    bool ReadBoolean();
    // A new terminated text; null for a stored length of 0 (or a failed read).
    // A length beyond the data gives the bytes that remain.
    char* ReadString();
    void ReadString(char** out);
    // Copies min(n, bytes left); returns the count.
    int64_t ReadBytes(void* destination, int64_t n);
    // A new stream holding a copy of the next length-prefixed block, rewound.
    CStream* ReadStream();
    // Moves past the next length-prefixed block (to the end when the length
    // runs past it).
    void SkipBlock();

    void WriteInteger(int32_t value);
    void WriteInt64(int64_t value);
    void WriteDouble(double value);
    void WriteBoolean(bool value);
    // Writes strlen (0 for null) and the bytes.
    void WriteString(const char* text);
    // Returns the count written: n, or 0 when the stream could not grow.
    int64_t WriteBytes(const void* source, int64_t n);
    // Grows for n more bytes without moving the position; returns n, or 0 for
    // n <= 0 or on failure.
    int64_t Reserve(int64_t n);

    // count 0: appends all of source's bytes (its whole size) at the position and
    // moves source's position to its end. count > 0 with wrap: this stream becomes
    // a view of count bytes of source from its position (position and size both
    // count; callers rewind). count > 0 without wrap: copies up to count bytes from
    // source's position. Returns the count taken.
    int64_t CopyFrom(CStream* source, int64_t count, bool wrap);

    // Replaces the data with the file's bytes after the first skip bytes, read
    // from the save area when the file is there, else from the game bundle; the
    // stream is left empty when neither has it. The position is not changed.
    void LoadFromFile(const char* path, int64_t skip);
    // Writes the bytes before the position to the path (mode "wb").
    void SaveToFile(const char* path);

    // Upper-case hex of the bytes before the position; null when there are none.
    char* ToHex();
    // Replaces the contents with the bytes of the text's leading valid hex pairs
    // and rewinds. An empty text changes nothing.
    void FromHex(const char* text);

    // Appends a compressed block holding the whole of source (its full size).
    void WriteCompressedStream(CStream* source);
    // Reads a compressed block; a new rewound stream whose size is the number of
    // bytes inflated, or null when the block is damaged or cannot be inflated.
    CStream* ZDecompressStream();

    // Undoes the byte scramble of stored texts over [start, start + count); a
    // count of 0 or less means to the end of the data.
    void Unscramble(uint32_t seed, int64_t start, int64_t count);

private:
    // Makes room for n bytes at the position; false when the stream cannot grow.
    bool Grow(int64_t n);
    // Replaces borrowed bytes by an owned copy, so the stream may grow them.
    bool TakeOwnership();
    // True and the position of the value when width bytes can be read; else
    // applies the failed-read rule to the position and returns false.
    bool CanRead(int64_t width);

    bool m_external;
    int64_t m_size;
    int64_t m_position;
    uint8_t* m_data;
};
