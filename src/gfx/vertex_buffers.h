// Custom vertex formats and vertex buffers: the format table that game code
// fills with "vertex_format_*", and the numbered blocks of vertex data that
// "vertex_*" fills and submits, through the batch or from a GL array buffer.
#pragma once
#include <cstdint>

#include "gfx/batch_needs.h"
#include "gfx/gl_api.h"

// --- Formats. Element types 1-4 are 1-4 floats, 5 a packed colour, 6 four
// unsigned bytes; anything else has size 0.
int VertexFormat_TypeSize(int32_t type);
int VertexFormat_TypeUnits(int32_t type);
void VertexFormat_AddElement(VertexFormat* format, int32_t type, int32_t usage, uint32_t bit);
void VertexFormat_Delete(VertexFormat* format);
void VertexFormat_FreeAll();
// Reverses the bytes of every 4-byte unit of count whole vertices from start.
// bufferSize < 0: linear; with wrap, positions are taken modulo bufferSize.
void VertexFormat_EndianSwap(const VertexFormat* format, uint8_t* data, int count, int start, int bufferSize,
                             bool wrap);
void VertexFormat_RegisterBuiltins();

// --- Buffers.
// What the buffer builtins read of a vertex buffer (filled into the data
// subsystem's table); false for an index that names no vertex buffer.
struct VertexBufferBytes;
bool VertexBuffer_GetBytes(int32_t index, VertexBufferBytes* out);
struct GLVertexBuffer {
    GLuint name = 0;
    uint32_t usage = 0;
    int32_t format = -1;
    int32_t vertexCount = 0;
    bool Setup(int32_t formatId, int32_t count, uint32_t usageFlags);
    void Upload(const void* data, uint32_t bytes);
    bool IsValid() const;
    void Release();
};

struct VertexBuffer {
    uint8_t* data;
    uint32_t capacity;
    uint32_t bytesWritten;
    uint32_t elementsWritten;
    uint32_t elementsPerVertex;
    uint32_t writtenMask;
    int32_t vertexCount;
    bool frozen;
    int32_t buildingFormat;
    int32_t format;
    VertexFormat* formatObject;
    GLVertexBuffer* glBuffer;
};

VertexBuffer* VertexBuffer_Get(int index);
int VertexBuffer_Create(uint32_t capacity);
bool VertexBuffer_Delete(int index);
bool VertexBuffer_Freeze(int index);
void VertexBuffer_ReleaseGLBuffers();
// Submits a finished buffer as primitive kind 1-6 with a resolved texture.
void VertexBuffer_Submit(int index, int kind, struct GLTexture* texture);
void Vertex_RegisterBuiltins();
void Vertex_SetReleaseMode(bool checksOn);
// Graphics_DrawVertexBuffer: draws a frozen buffer's GL array buffer.
void Graphics_DrawVertexBuffer(int kind, int count, uint32_t format, struct GLTexture* texture, GLuint glBuffer);
