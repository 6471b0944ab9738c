// The container of the data file and of the debug-information file: a
// 4-byte tag, a u32 length of the rest of the file, then chunks of
// {4-byte tag, u32 body length, body} one after another to the end.
#pragma once
#include <cstdint>

struct ChunkEntry {
    char tag[5];       // the four tag bytes, zero-terminated
    int32_t tagNumber; // the tag read as a signed 32-bit number
    uint8_t* body;
    uint32_t length;
    uint32_t offset;   // file offset of the tag
};

// Checks that the container's length word is size - 8 and that every chunk
// header and body lies inside the data. On failure prints on the main
// console, after `what`, a line naming what is wrong, and returns false.
bool ChunkContainer_Check(const uint8_t* data, int size, const char* what);

// Walks the chunks of a container that ChunkContainer_Check accepted.
class ChunkWalk {
public:
    ChunkWalk(uint8_t* data, int size) : m_data(data), m_size(static_cast<uint32_t>(size)), m_at(8) {}
    // The next chunk; false at the end.
    bool Next(ChunkEntry* chunk);

private:
    uint8_t* m_data;
    uint32_t m_size;
    uint32_t m_at;
};
