/*
 * Encodes a vector sprite description as a flat little-endian byte stream and offers builders for
 * small test shapes and masks. The encoder writes header, items, timeline and masks in one forward
 * pass, with counts ahead of the data they describe and no offsets to patch. The version decides
 * which fields exist, so it is passed down to the fill and subshape writers. Nothing is validated:
 * the caller supplies consistent counts and indices.
 */
#include "lib/vector_data.h"

#include <cstring>

namespace zvtools {

namespace {

struct Out {
    std::vector<uint8_t> bytes;
    void U32(uint32_t v) {
        for (int i = 0; i < 4; ++i) bytes.push_back(uint8_t(v >> (8 * i)));
    }
    void I32(int32_t v) { U32(uint32_t(v)); }
    void F32(float v) {
        uint32_t bits;
        memcpy(&bits, &v, 4);
        U32(bits);
    }
    void Bytes(const std::vector<uint8_t>& b) { bytes.insert(bytes.end(), b.begin(), b.end()); }
    // Padding is measured from the start of the whole stream, not from the block just written.
    void Align4() {
        while (bytes.size() % 4 != 0) bytes.push_back(0);
    }
    // Row order, x' terms first: a, c, tx, then b, d, ty.
    void Matrix(const VectorMatrixDef& m) {
        for (float v : {m.a, m.c, m.tx, m.b, m.d, m.ty}) F32(v);
    }
    void Words(const std::vector<uint32_t>& w) {
        for (uint32_t v : w) U32(v);
    }
    void Floats(const std::vector<float>& f) {
        for (float v : f) F32(v);
    }
};

// A kind other than 1, 2 or 3 writes its kind word alone, so an empty slot still takes up its
// index in the group.
void WriteFill(Out& o, int32_t version, const VectorFillDef& f) {
    o.I32(f.kind);
    if (f.kind == 1) {
        o.U32(f.colour);
    } else if (f.kind == 2) {
        o.I32(f.gradientKind);
        if (version >= 8) o.I32(f.pageEntry);
        o.Matrix(f.matrix);
        for (int i = 0; i < 3; ++i) o.U32(0);
        o.U32(uint32_t(f.entries.size()));
        for (const auto& e : f.entries) {
            o.I32(e.first);
            o.U32(e.second);
        }
    } else if (f.kind == 3) {
        o.I32(f.flags);
        o.I32(f.bitmapId);
        o.Matrix(f.matrix);
        for (int i = 0; i < 3; ++i) o.U32(0);
    }
}

// All counts come first, then the arrays in the same order. Array sizes must be multiples of 2 or
// 3 as divided here: a remainder is lost from the count while its values are still written, which
// would shift everything after it.
void WriteSubshape(Out& o, int32_t version, const VectorSubshapeDef& s) {
    o.U32(0);
    o.I32(s.fillStyle);
    o.I32(s.lineStyle);
    o.U32(uint32_t(s.vertices.size() / 2));
    o.U32(uint32_t(s.edges.size() / 2));
    o.U32(uint32_t(s.triangles.size() / 3));
    o.U32(uint32_t(s.lineVertices.size() / 2));
    o.U32(uint32_t(s.lineTriangles.size() / 3));
    // Both flags gate a count pair and an array pair, and the two places must agree for the stream
    // to stay readable.
    const bool fringes = version >= 5, lineFringes = version >= 6;
    if (fringes) {
        o.U32(uint32_t(s.fringeEdges.size() / 2));
        o.U32(uint32_t(s.fringeOffsets.size() / 2));
    }
    if (lineFringes) {
        o.U32(uint32_t(s.lineFringeEdges.size() / 2));
        o.U32(uint32_t(s.lineFringeOffsets.size() / 2));
    }
    o.Floats(s.vertices);
    o.Words(s.edges);
    o.Words(s.triangles);
    o.Floats(s.lineVertices);
    o.Words(s.lineTriangles);
    if (fringes) {
        o.Words(s.fringeEdges);
        o.Floats(s.fringeOffsets);
    }
    if (lineFringes) {
        o.Words(s.lineFringeEdges);
        o.Floats(s.lineFringeOffsets);
    }
}

}  // namespace

std::vector<uint8_t> EncodeVectorData(const VectorDataDef& d) {
    Out o;
    const uint32_t tables = uint32_t(d.jpegTables.size());
    // The top bit of the first word tells the headers apart: version 4 writes the bare table
    // length, any other sets the bit and adds a version word. With no tables, version 8 starts
    // with 0x80000000, then 8.
    if (d.version == 4) {
        o.U32(tables);
    } else {
        o.U32(tables | 0x80000000u);
        o.I32(d.version);
    }
    o.Bytes(d.jpegTables);
    o.Align4();
    o.U32(uint32_t(d.items.size()));
    for (const VectorItemDef& item : d.items) {
        o.I32(item.kind);
        o.I32(item.id);
        if (item.kind == 1) {
            for (int32_t b : item.bounds) o.I32(b);
            o.U32(uint32_t(item.groups.size()));
            for (const VectorStyleGroupDef& g : item.groups) {
                o.U32(uint32_t(g.fills.size()));
                o.U32(uint32_t(g.lines.size()));
                o.U32(uint32_t(g.subshapes.size()));
                for (const VectorFillDef& f : g.fills) WriteFill(o, d.version, f);
                o.Words(g.lines);
                for (const VectorSubshapeDef& s : g.subshapes) WriteSubshape(o, d.version, s);
            }
        } else if (item.kind == 2) {
            o.I32(item.bitmapType);
            o.I32(item.width);
            o.I32(item.height);
            if (d.version >= 8) {
                o.I32(item.pageEntry);
            } else {
                // Three lengths, then the three blocks back to back; padding follows only the
                // last, so the inner ones may start unaligned.
                for (const auto& b : item.blocks) o.U32(uint32_t(b.size()));
                for (const auto& b : item.blocks) o.Bytes(b);
                o.Align4();
            }
        }
    }
    o.U32(0);  // the word kept with the timeline
    o.U32(uint32_t(d.frames.size()));
    for (float v : {d.minX, d.maxX, d.minY, d.maxY}) o.F32(v);
    // The mask count and size sit in the timeline header, although the masks themselves come after
    // all the frames.
    o.U32(uint32_t(d.masks.size()));
    o.I32(d.maskWidth);
    o.I32(d.maskHeight);
    for (const VectorFrameDef& f : d.frames) {
        o.U32(uint32_t(f.objects.size()));
        for (float v : f.bounds) o.F32(v);
        for (const VectorObjectDef& ob : f.objects) {
            for (int32_t v : {ob.itemFlag, ob.itemIndex, ob.depth, ob.clipDepth}) o.I32(v);
            for (int32_t v : ob.multiplier) o.I32(v);
            for (int32_t v : ob.addend) o.I32(v);
            for (float v : ob.bounds) o.F32(v);
            o.Matrix(ob.matrix);
            for (int i = 0; i < 3; ++i) o.U32(0);
        }
    }
    for (const auto& m : d.masks) {
        o.U32(uint32_t(m.size()));
        o.Bytes(m);
        // Padding keeps the next mask's length word aligned; the length written above excludes it.
        o.Align4();
    }
    return o.bytes;
}

// Each byte holds the pixel value in its top bit and the run length minus one in the low seven:
// "##." gives 0x81, 0x00. Runs carry on across row ends, so the row width is not recorded here,
// and any character but '#' counts as clear.
std::vector<uint8_t> EncodeVectorMask(const std::vector<std::string>& rows) {
    std::vector<uint8_t> runs;
    // -1 matches no pixel, so the first one always starts a run; the flush it triggers has length
    // 0 and emits nothing. Empty input thus gives no bytes.
    int value = -1, length = 0;
    auto flush = [&] {
        if (length > 0) runs.push_back(uint8_t((value << 7) | (length - 1)));
        length = 0;
    };
    for (const std::string& row : rows) {
        for (char ch : row) {
            const int v = ch == '#' ? 1 : 0;
            // A run is cut at 128, the most seven bits can hold: 130 solid pixels become 0xFF,
            // 0x81.
            if (v != value || length == 128) {
                flush();
                value = v;
            }
            ++length;
        }
    }
    flush();
    return runs;
}

VectorSubshapeDef VectorSquare(float x, float y, float side) {
    VectorSubshapeDef s;
    s.vertices = {x, y, x + side, y, x + side, y + side, x, y + side};
    s.edges = {0, 1, 1, 2, 2, 3, 3, 0};
    s.triangles = {0, 1, 2, 0, 2, 3};
    s.fringeEdges = s.edges;
    // One offset per vertex, in vertex order: the corner at (x, y) moves by (-1, -1), the opposite
    // one by (1, 1).
    s.fringeOffsets = {-1, -1, 1, -1, 1, 1, -1, 1};
    return s;
}

// The item's bounds stay at zero, so a caller that needs them sets them on the result.
VectorItemDef VectorSolidShape(int32_t id, uint32_t colour, std::vector<VectorSubshapeDef> subshapes) {
    VectorItemDef item;
    item.kind = 1;
    item.id = id;
    VectorStyleGroupDef g;
    VectorFillDef f;
    f.kind = 1;
    f.colour = colour;
    g.fills.push_back(f);
    g.subshapes = std::move(subshapes);
    item.groups.push_back(std::move(g));
    return item;
}

}  // namespace zvtools
