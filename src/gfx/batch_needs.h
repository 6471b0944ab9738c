// Services the shaders, the vertex batch and the 2D primitives use that other
// parts of the back end provide; each section names its owner, which
// defines them.
#pragma once
#include <cstdint>

#include "gfx/gl_api.h"

// --- From the vertex formats
struct VertexFormatElement {
    int32_t offset;  // bytes from the start of the vertex
    int32_t type;    // 1-6
    int32_t usage;   // 1 position, 2 colour, 3 normal, 4 texture coordinate, 7-14 other
    uint32_t bit;
};
struct VertexFormatAttribute {
    GLenum glType;  // GL_FLOAT or GL_UNSIGNED_BYTE
    int32_t components;
    uint8_t normalised;
    int32_t usageIndex;
};
struct VertexFormat {
    int32_t id;
    int32_t elementCount;
    VertexFormatElement* elements;
    VertexFormatAttribute* attributes;
    uint32_t elementMask;
    int32_t stride;
};
// The custom format with this id, null when there is none.
VertexFormat* VertexFormat_Find(int32_t id);

// --- From the legacy 3D drawing
// The drawing depth: the z of every 2D vertex.
float Graphics_GetDepth();
