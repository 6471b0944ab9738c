// Vector sprite data for tests: shape and bitmap items, a timeline of frames
// with display objects, and run-length masks, written as the bytes of a
// ".zvs" file or of the data inside a "SPRT" record of kind 1. Shapes are
// given already tessellated: triangles, edges and fringe offsets as the test
// states them. Coordinates are in twips (20 a pixel), colours 0xAABBGGRR.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace zvtools {

struct VectorMatrixDef {
    float a = 1, c = 0, tx = 0, b = 0, d = 1, ty = 0;  // x' = a x + c y + tx, y' = b x + d y + ty
};

struct VectorFillDef {
    int32_t kind = 1;  // 1 solid, 2 gradient, 3 bitmap, anything else an empty slot
    uint32_t colour = 0xFF0000FFu;
    int32_t gradientKind = 0;  // 0 linear, 1 radial
    int32_t pageEntry = -1;    // written from version 8
    VectorMatrixDef matrix;
    std::vector<std::pair<int32_t, uint32_t>> entries;  // ratio, colour
    int32_t flags = 0;
    int32_t bitmapId = 0;
};

struct VectorSubshapeDef {
    int32_t fillStyle = 0, lineStyle = -1;
    std::vector<float> vertices;          // x, y pairs
    std::vector<uint32_t> edges;          // pairs
    std::vector<uint32_t> triangles;      // triples
    std::vector<float> lineVertices;
    std::vector<uint32_t> lineTriangles;
    std::vector<uint32_t> fringeEdges;    // pairs (version 5 on)
    std::vector<float> fringeOffsets;     // one pair a vertex
    std::vector<uint32_t> lineFringeEdges;  // version 6 on
    std::vector<float> lineFringeOffsets;
};

struct VectorStyleGroupDef {
    std::vector<VectorFillDef> fills;
    std::vector<uint32_t> lines;
    std::vector<VectorSubshapeDef> subshapes;
};

struct VectorItemDef {
    int32_t kind = 1;  // 1 shape, 2 bitmap
    int32_t id = 0;
    // Shape.
    int32_t bounds[4] = {0, 0, 0, 0};
    std::vector<VectorStyleGroupDef> groups;
    // Bitmap: type, size and either a page entry (version 8 on) or blocks.
    int32_t bitmapType = 3;
    int32_t width = 0, height = 0;
    int32_t pageEntry = -1;
    std::vector<uint8_t> blocks[3];
};

struct VectorObjectDef {
    int32_t itemFlag = 1, itemIndex = 0, depth = 1, clipDepth = 0;
    int32_t multiplier[4] = {256, 256, 256, 256};
    int32_t addend[4] = {0, 0, 0, 0};
    float bounds[4] = {0, 0, 0, 0};  // min x, max x, min y, max y (twips)
    VectorMatrixDef matrix;
};

struct VectorFrameDef {
    float bounds[4] = {0, 0, 0, 0};  // min x, max x, min y, max y (twips)
    std::vector<VectorObjectDef> objects;
};

struct VectorDataDef {
    int32_t version = 8;
    std::vector<uint8_t> jpegTables;
    std::vector<VectorItemDef> items;
    float minX = 0, maxX = 0, minY = 0, maxY = 0;  // twips
    std::vector<VectorFrameDef> frames;
    int32_t maskWidth = 0, maskHeight = 0;
    std::vector<std::vector<uint8_t>> masks;  // run-length bytes each
};

// The vector data as bytes (version 4 with the short header, others with
// the long one).
std::vector<uint8_t> EncodeVectorData(const VectorDataDef& data);
// Run-length bytes of a mask given as rows of '#' (solid) and '.'.
std::vector<uint8_t> EncodeVectorMask(const std::vector<std::string>& rows);
// A square of `side` twips at (x, y): four vertices, two triangles, its
// outer edges with fringe offsets pointing outwards, filled with fill style 0.
VectorSubshapeDef VectorSquare(float x, float y, float side);
// A shape item of one group with one solid fill of that colour and the
// given subshapes.
VectorItemDef VectorSolidShape(int32_t id, uint32_t colour, std::vector<VectorSubshapeDef> subshapes);

}  // namespace zvtools
