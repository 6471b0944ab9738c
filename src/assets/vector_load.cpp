// Reading vector data into a sprite: items, style groups, subshapes, the
// timeline and the run-length masks, each copied into arrays the sprite
// owns. The data comes from a game file or a ".zvs" file and is outside
// input: every count is checked against the bytes left before anything is
// allocated, and every index against the array it names, so a damaged
// record fails its load instead of reading or drawing past its arrays.
#include <zlib.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "assets/sprite.h"
#include "assets/vector_data.h"
#include "foundation/console.h"
#include "foundation/memory_manager.h"
#include "gfx/gfx.h"
#include "gfx/image_decoders.h"
#include "foundation/file_utils.h"

namespace {

// Flash-style lengths come in twentieths of a pixel, so a stored 2000 becomes 100 pixels.
constexpr float kPixelsPerTwip = 0.05f;
// Indices are held in 16 bits: a mesh can address 65536 vertices.
constexpr int64_t kMaxIndexed = 65536;

// A bounded little-endian reader over the data.
struct Reader {
    const uint8_t* data;
    uint64_t length;
    uint64_t at = 0;
    // The first failure, a string literal that is never freed. Once it is set, Word and Block
    // refuse, and everything built on them does too, so a caller may run several reads and test
    // once at the end.
    const char* fault = nullptr;

    // The test keeps the unsigned subtraction from wrapping to a huge remainder if the position
    // were ever past the end.
    uint64_t Left() const { return at <= length ? length - at : 0; }
    // Keeps the first reason, since later failures follow from it, and returns false so that a
    // caller can write return r.Fail(...).
    bool Fail(const char* why) {
        if (fault == nullptr) fault = why;
        return false;
    }
    // On failure the target is left as it was, so callers that go on without testing the result
    // start their variables at a known value. Bytes are joined one by one, which puts no alignment
    // demand on the data.
    bool Word(int32_t* value) {
        if (fault != nullptr) return false;
        if (Left() < 4) return Fail("the data ends inside a word");
        uint32_t v = uint32_t(data[at]) | uint32_t(data[at + 1]) << 8 | uint32_t(data[at + 2]) << 16 |
                     uint32_t(data[at + 3]) << 24;
        *value = static_cast<int32_t>(v);
        at += 4;
        return true;
    }
    bool Float(float* value) {
        int32_t bits = 0;
        if (!Word(&bits)) return false;
        memcpy(value, &bits, sizeof *value);
        if (!std::isfinite(*value)) *value = 0.0f;  // a drawing cannot use it; a count is never a float
        return true;
    }
    // A count of records of at least `minimumBytes` each that must fit in
    // what is left.
    bool Count(int32_t* count, uint64_t minimumBytes, const char* what) {
        if (!Word(count)) return false;
        // The sign is tested first because -1 would become a huge unsigned number. The product is
        // taken in 64 bits and cannot overflow. The rejected count stays in the caller's variable,
        // so a count field alone does not prove that its array exists.
        if (*count < 0 || uint64_t(*count) * minimumBytes > Left()) return Fail(what);
        return true;
    }
    // `bytes` bytes in place; the position moves by `bytes` rounded up to 4.
    bool Block(uint64_t bytes, const uint8_t** out) {
        if (fault != nullptr) return false;
        const uint64_t padded = (bytes + 3) & ~uint64_t(3);
        // Both sizes are tested: adding 3 to a size near the 64-bit limit would wrap the padded
        // value to a small one. The padding must be present as well, so a 5-byte block needs 8
        // bytes left.
        if (bytes > Left() || padded > Left()) return Fail("a block runs past the end of the data");
        *out = data + at;
        at += padded;
        return true;
    }
    // The six floats are stored row by row: a, c, tx feed x and b, d, ty feed y. All are read
    // before the matrix is touched, so a short read leaves it unchanged.
    bool Matrix(Matrix44* m) {
        float a = 0, c = 0, tx = 0, b = 0, d = 0, ty = 0;
        if (!Float(&a) || !Float(&c) || !Float(&tx) || !Float(&b) || !Float(&d) || !Float(&ty)) return false;
        Matrix_Identity(m);
        m->m[0] = a;
        m->m[4] = c;
        m->m[12] = tx;
        m->m[1] = b;
        m->m[5] = d;
        m->m[13] = ty;
        return true;
    }
};

// An empty list is a null pointer with a count of 0. No constructor runs on the elements, so
// defaults other than zero, such as a texture of -1, must be written by the caller.
template <typename T>
T* NewArray(int64_t count) {
    if (count <= 0) return nullptr;
    return static_cast<T*>(ZV_ALLOC(sizeof(T) * static_cast<size_t>(count), true));
}

bool ReadFloats(Reader& r, int32_t pairs, float** out) {
    const uint8_t* bytes = nullptr;
    if (!r.Block(uint64_t(pairs) * 8, &bytes)) return false;
    *out = NewArray<float>(int64_t(pairs) * 2);
    if (pairs > 0) memcpy(*out, bytes, size_t(pairs) * 8);
    // The block copy goes around Reader::Float, so its replacement of infinities and NaN by 0 is
    // repeated here.
    for (int64_t i = 0; i < int64_t(pairs) * 2; ++i) {
        if (!std::isfinite((*out)[i])) (*out)[i] = 0.0f;
    }
    return true;
}

// `count` groups of `per` index words, each below `limit`.
bool ReadIndices(Reader& r, int32_t count, int per, int64_t limit, uint16_t** out) {
    const uint8_t* bytes = nullptr;
    // Taken in 64 bits, because three times a large 32-bit count would overflow an int.
    const int64_t n = int64_t(count) * per;
    if (!r.Block(uint64_t(n) * 4, &bytes)) return false;
    *out = NewArray<uint16_t>(n);
    limit = std::min(limit, kMaxIndexed);
    for (int64_t i = 0; i < n; ++i) {
        const uint32_t v = uint32_t(bytes[4 * i]) | uint32_t(bytes[4 * i + 1]) << 8 |
                           uint32_t(bytes[4 * i + 2]) << 16 | uint32_t(bytes[4 * i + 3]) << 24;
        // The word is compared unsigned, so a stored -1 reads as 4294967295 and is refused too.
        // With a limit of 0 no index passes. After this test the narrowing to 16 bits loses
        // nothing.
        if (int64_t(v) >= limit) return r.Fail("an index lies past the vertices it names");
        (*out)[i] = static_cast<uint16_t>(v);
    }
    return true;
}

bool ReadSubshape(Reader& r, int32_t version, const VectorStyleGroup& group, VectorSubshape* s) {
    int32_t w[12] = {0};
    // Version 5 adds the two fringe counts and version 6 the two line fringe counts. Words an
    // older version lacks stay 0 in w, which gives those arrays a length of 0 without a separate
    // path.
    const int words = version >= 6 ? 12 : (version >= 5 ? 10 : 8);
    for (int i = 0; i < words; ++i) {
        if (!r.Word(&w[i])) return false;
    }
    s->reserved = w[0];
    // Any negative style means none and is stored as -1, which also passes the upper bound tests
    // below.
    s->fillStyle = w[1] < 0 ? -1 : w[1];
    s->lineStyle = w[2] < 0 ? -1 : w[2];
    // Must come before the byte sum, where a negative count would be converted to a huge unsigned
    // value and could wrap the total.
    for (int i = 3; i < 12; ++i) {
        if (w[i] < 0) return r.Fail("a subshape count is negative");
    }
    if (s->fillStyle >= group.fillCount) return r.Fail("a subshape names a fill style past its group's list");
    if (s->lineStyle >= group.lineCount) return r.Fail("a subshape names a line style past its group's list");
    // Every array lies in what is left of the data before any is read.
    const uint64_t bytes = 8ull * w[3] + 8ull * w[4] + 12ull * w[5] + 8ull * w[6] + 12ull * w[7] + 8ull * w[8] +
                           8ull * w[9] + 8ull * w[10] + 8ull * w[11];
    // Points and edges take 8 bytes each, triangles 12. A square of 4 vertices and 2 triangles
    // with nothing else needs 32 + 24 = 56 bytes.
    if (bytes > r.Left()) return r.Fail("a subshape's arrays run past the end of the data");
    // A fringe vertex is vertex k moved by offset k.
    if (w[9] > w[3] || w[11] > w[6]) return r.Fail("a subshape has more fringe offsets than vertices");
    s->vertexCount = w[3];
    s->edgeCount = w[4];
    s->triangleCount = w[5];
    s->lineVertexCount = w[6];
    s->lineTriangleCount = w[7];
    s->fringeEdgeCount = w[8];
    s->fringeOffsetCount = w[9];
    s->lineFringeEdgeCount = w[10];
    s->lineFringeOffsetCount = w[11];
    // This is the order of the arrays in the data, and && stops at the first bad one. Fringe edges
    // come before the offsets they index, so their limit is the count, already stored above. As
    // there are no more offsets than vertices, a fringe index is also a valid vertex index.
    return ReadFloats(r, s->vertexCount, &s->vertices) &&
           ReadIndices(r, s->edgeCount, 2, s->vertexCount, &s->edges) &&
           ReadIndices(r, s->triangleCount, 3, s->vertexCount, &s->triangles) &&
           ReadFloats(r, s->lineVertexCount, &s->lineVertices) &&
           ReadIndices(r, s->lineTriangleCount, 3, s->lineVertexCount, &s->lineTriangles) &&
           ReadIndices(r, s->fringeEdgeCount, 2, s->fringeOffsetCount, &s->fringeEdges) &&
           ReadFloats(r, s->fringeOffsetCount, &s->fringeOffsets) &&
           ReadIndices(r, s->lineFringeEdgeCount, 2, s->lineFringeOffsetCount, &s->lineFringeEdges) &&
           ReadFloats(r, s->lineFringeOffsetCount, &s->lineFringeOffsets);
}

bool ReadFill(Reader& r, int32_t version, int32_t pageCount, const VectorItem* items, int32_t itemsRead,
              VectorFillStyle* f) {
    // 0 is a valid index or texture, so "none" has to be written as -1 before the first read can
    // fail.
    f->pageEntry = -1;
    f->texture = -1;
    f->itemIndex = -1;
    Matrix_Identity(&f->matrix);
    int32_t kind = 0, unused = 0;
    if (!r.Word(&kind)) return false;
    if (kind == VECTOR_FILL_SOLID) {
        int32_t colour = 0;
        if (!r.Word(&colour)) return false;
        f->kind = kind;
        f->colour = static_cast<uint32_t>(colour);
        return true;
    }
    if (kind == VECTOR_FILL_GRADIENT) {
        f->kind = kind;
        if (!r.Word(&f->gradientKind)) return false;
        // From version 8 a gradient may name a page entry, with -1 for none. Older data has no
        // such word, and reading one would shift everything after it.
        if (version >= 8) {
            if (!r.Word(&f->pageEntry)) return false;
            if (f->pageEntry < -1 || f->pageEntry >= pageCount) return r.Fail("a gradient names a missing page entry");
        }
        if (!r.Matrix(&f->matrix)) return false;
        // These three words are not kept, but they must be consumed so that the next field is read
        // from its own place.
        for (int i = 0; i < 3; ++i) {
            if (!r.Word(&unused)) return false;
        }
        if (!r.Count(&f->entryCount, 8, "a gradient's entries run past the end of the data")) return false;
        f->entries = NewArray<VectorGradientEntry>(f->entryCount);
        for (int32_t i = 0; i < f->entryCount; ++i) {
            int32_t ratio = 0, colour = 0;
            if (!r.Word(&ratio) || !r.Word(&colour)) return false;
            f->entries[i].ratio = ratio;
            f->entries[i].colour = static_cast<uint32_t>(colour);
        }
        // Called once all the entries are in place. FreeItem gives the resulting texture back.
        VectorGradient_MakeTexture(f);
        return true;
    }
    if (kind == VECTOR_FILL_BITMAP) {
        f->kind = kind;
        if (!r.Word(&f->flags) || !r.Word(&f->bitmapId) || !r.Matrix(&f->matrix)) return false;
        for (int i = 0; i < 3; ++i) {
            if (!r.Word(&unused)) return false;
        }
        // The search covers just the items read before this shape, and the first matching id wins.
        // A bitmap stored later in the data is not found, and itemIndex stays -1 without failing
        // the load.
        for (int32_t i = 0; i < itemsRead; ++i) {
            if (items[i].id == f->bitmapId) {
                f->itemIndex = i;
                break;
            }
        }
        return true;
    }
    // Any kind not handled above ends here too, and the next fill starts at the following word.
    f->kind = VECTOR_FILL_NONE;  // an empty slot: only its first word
    return true;
}

bool ReadShape(Reader& r, int32_t version, int32_t pageCount, const VectorItem* items, int32_t itemsRead,
               VectorItem* item) {
    for (int i = 0; i < 4; ++i) {
        if (!r.Word(&item->bounds[i])) return false;
    }
    // A group is at least its three count words.
    if (!r.Count(&item->groupCount, 12, "a shape's style groups run past the end of the data")) return false;
    item->groups = NewArray<VectorStyleGroup>(item->groupCount);
    for (int32_t g = 0; g < item->groupCount; ++g) {
        VectorStyleGroup& group = item->groups[g];
        int32_t fills = 0, lines = 0, subshapes = 0;
        if (!r.Word(&fills) || !r.Word(&lines) || !r.Word(&subshapes)) return false;
        // These are the smallest possible sizes: one word for a fill, one for a line and eight for
        // a subshape. Two fills, one line and one subshape need at least 8 + 4 + 32 = 44 bytes.
        if (fills < 0 || lines < 0 || subshapes < 0 ||
            4ull * uint64_t(fills) + 4ull * uint64_t(lines) + 32ull * uint64_t(subshapes) > r.Left()) {
            return r.Fail("a style group's lists run past the end of the data");
        }
        group.fills = NewArray<VectorFillStyle>(fills);
        // Stored before the fills are read, so that FreeItem reaches the ones already built when a
        // later one fails.
        group.fillCount = fills;
        for (int32_t i = 0; i < fills; ++i) {
            if (!ReadFill(r, version, pageCount, items, itemsRead, &group.fills[i])) return false;
        }
        group.lines = NewArray<uint32_t>(lines);
        group.lineCount = lines;
        for (int32_t i = 0; i < lines; ++i) {
            int32_t colour = 0;
            if (!r.Word(&colour)) return false;
            group.lines[i] = static_cast<uint32_t>(colour);
        }
        // Tested again because fills usually take more than the 4 bytes assumed above: a solid one
        // takes 8, a gradient far more.
        if (32ull * uint64_t(subshapes) > r.Left()) return r.Fail("a style group's subshapes run past the end of the data");
        group.subshapes = NewArray<VectorSubshape>(subshapes);
        group.subshapeCount = subshapes;
        for (int32_t i = 0; i < subshapes; ++i) {
            // The group's fill and line counts must be set by now, as the subshape's style numbers
            // are checked against them.
            if (!ReadSubshape(r, version, group, &group.subshapes[i])) return false;
        }
    }
    return true;
}

bool ReadBitmap(Reader& r, int32_t version, int32_t pageCount, const uint8_t* jpegTables, int32_t jpegLength,
                VectorItem* item) {
    item->pageEntry = -1;
    item->texture = -1;
    if (!r.Word(&item->bitmapType) || !r.Word(&item->width) || !r.Word(&item->height)) return false;
    // From version 8 the record ends with its page entry. Older records carry the image itself in
    // three blocks.
    if (version >= 8) {
        if (!r.Word(&item->pageEntry)) return false;
        if (item->pageEntry < -1 || item->pageEntry >= pageCount) return r.Fail("a bitmap names a missing page entry");
        return true;
    }
    int32_t lengths[3] = {0, 0, 0};
    for (int32_t& l : lengths) {
        if (!r.Word(&l)) return false;
        if (l < 0) return r.Fail("a bitmap block length is negative");
    }
    // Summed in 64 bits, since three large lengths would overflow an int. The blocks lie end to
    // end and the padding applies once to the total: lengths 5, 3 and 2 start at 0, 5 and 8 and
    // take 12 bytes.
    const uint64_t total = uint64_t(lengths[0]) + uint64_t(lengths[1]) + uint64_t(lengths[2]);
    const uint8_t* run = nullptr;
    if (!r.Block(total, &run)) return false;
    const uint8_t* blocks[3] = {run, run + lengths[0], run + lengths[0] + lengths[1]};
    VectorBitmap_Decode(item, item->bitmapType, item->width, item->height, blocks, lengths, jpegTables, jpegLength);
    return true;
}

// Releases what one item owns, including an item whose load stopped halfway. Its pointers are not
// cleared, so it must run once per item, just before the item array itself goes.
void FreeItem(VectorItem& item) {
    if (item.kind == VECTOR_ITEM_BITMAP && item.texture >= 0) Texture_Free(item.texture);
    // The pointer is tested as well as the count, because a group count refused by Reader::Count
    // is still stored in the item.
    for (int32_t g = 0; g < item.groupCount && item.groups; ++g) {
        VectorStyleGroup& group = item.groups[g];
        for (int32_t i = 0; i < group.fillCount && group.fills; ++i) {
            // A bitmap fill refers to an item by index, and that item's texture is released with
            // the item, not here.
            if (group.fills[i].kind == VECTOR_FILL_GRADIENT && group.fills[i].texture >= 0) {
                Texture_Free(group.fills[i].texture);
            }
            ZV_FREE(group.fills[i].entries);
        }
        ZV_FREE(group.fills);
        ZV_FREE(group.lines);
        for (int32_t i = 0; i < group.subshapeCount && group.subshapes; ++i) {
            VectorSubshape& s = group.subshapes[i];
            for (void* p : {static_cast<void*>(s.vertices), static_cast<void*>(s.edges),
                            static_cast<void*>(s.triangles), static_cast<void*>(s.lineVertices),
                            static_cast<void*>(s.lineTriangles), static_cast<void*>(s.fringeEdges),
                            static_cast<void*>(s.fringeOffsets), static_cast<void*>(s.lineFringeEdges),
                            static_cast<void*>(s.lineFringeOffsets)}) {
                ZV_FREE(p);
            }
        }
        ZV_FREE(group.subshapes);
    }
    ZV_FREE(item.groups);
}

// A mask of run-length bytes: byte c is (c & 127) + 1 pixels of (c >> 7).
// Runs past the mask's end are dropped.
void DecodeRuns(const uint8_t* runs, int32_t length, uint8_t* mask, size_t size) {
    size_t at = 0;
    for (int32_t i = 0; i < length && at < size; ++i) {
        // Byte 0x83 gives 4 pixels of 1 and byte 0x7F gives 128 pixels of 0. With 2 pixels left in
        // the mask, the first is cut to 2. A run is at least one pixel, so the loop always
        // advances.
        const size_t n = std::min<size_t>((runs[i] & 127u) + 1u, size - at);
        memset(mask + at, runs[i] >> 7, n);
        at += n;
    }
}

}  // namespace

// Pointers and count are reset after freeing, so this can run again: it runs at the start of a
// load and once more if that load fails.
void CSprite::FreeVectorData() {
    for (int32_t i = 0; i < m_vectorItemCount && m_vectorItems; ++i) FreeItem(m_vectorItems[i]);
    ZV_FREE(m_vectorItems);
    m_vectorItems = nullptr;
    m_vectorItemCount = 0;
    if (m_vectorTimeline) {
        // Each frame's object list goes before the frame array that holds the pointer to it.
        for (int32_t f = 0; f < m_vectorTimeline->frameCount && m_vectorTimeline->frames; ++f) {
            ZV_FREE(m_vectorTimeline->frames[f].objects);
        }
        ZV_FREE(m_vectorTimeline->frames);
        ZV_FREE(m_vectorTimeline);
        m_vectorTimeline = nullptr;
    }
}

// The caller must set m_precise, m_width and m_height first, as they decide whether masks are made
// and how large. Old masks go even when no new ones follow.
void CSprite::LoadVectorMasks(const uint8_t* const* maskData, const int32_t* lengths, int32_t count) {
    FreeMasks();
    if (count <= 0 || !m_precise || m_width <= 0 || m_height <= 0) return;
    const size_t size = size_t(m_width) * size_t(m_height);
    m_masks = NewArray<SpriteMask>(count);
    if (m_masks == nullptr) return;
    m_maskCount = count;
    m_masksPresent = true;
    for (int32_t i = 0; i < count; ++i) {
        m_masks[i].size = static_cast<int32_t>(size);
        // One byte per pixel. Runs that stop short leave the rest of the mask as it was allocated.
        m_masks[i].data = static_cast<uint8_t*>(ZV_ALLOC(size, true));
        if (m_masks[i].data) DecodeRuns(maskData[i], lengths[i], m_masks[i].data, size);
    }
}

// Reads straight through the data and collects failures in the reader, so many reads go unchecked
// and one test after the masks decides. What is kept is copied, so the caller may free the data
// afterwards.
bool CSprite::LoadVectorData(const uint8_t* data, uint64_t length, int32_t xOrigin, int32_t yOrigin) {
    if (data == nullptr) return false;
    FreeVectorData();
    Reader r{data, length};
    // Header and JPEG tables.
    int32_t header = 0, version = 4;
    r.Word(&header);
    int64_t tableLength = header;
    // The top bit says that a version word follows, and the other 31 bits are the table length.
    // 0x80000010 means 16 table bytes and a version to read; 0x00000010 means 16 bytes and version
    // 4.
    if (header < 0) {
        tableLength = int64_t(uint32_t(header) & 0x7FFFFFFFu);
        r.Word(&version);
    }
    const uint8_t* tables = nullptr;
    r.Block(uint64_t(tableLength), &tables);
    const int32_t jpegLength = static_cast<int32_t>(tableLength);

    // Items: each at least its kind and id.
    int32_t itemCount = 0;
    if (r.Count(&itemCount, 8, "the item count runs past the end of the data")) {
        m_vectorItems = NewArray<VectorItem>(itemCount);
        // The full count is stored before any item is read, so FreeVectorData covers all of them
        // if the loop breaks off.
        m_vectorItemCount = itemCount;
        for (int32_t i = 0; i < itemCount; ++i) {
            VectorItem& item = m_vectorItems[i];
            item.texture = -1;
            item.pageEntry = -1;
            if (!r.Word(&item.kind) || !r.Word(&item.id)) break;
            // An item of any other kind consists of just its kind and id. The index i passed to
            // ReadShape is the number of items already complete, which limits what its bitmap
            // fills can find.
            if (item.kind == VECTOR_ITEM_SHAPE) {
                if (!ReadShape(r, version, m_vectorPageCount, m_vectorItems, i, &item)) break;
            } else if (item.kind == VECTOR_ITEM_BITMAP) {
                if (!ReadBitmap(r, version, m_vectorPageCount, jpegLength > 0 ? tables : nullptr, jpegLength, &item)) break;
            }
        }
    }

    // The timeline.
    VectorTimeline* t = NewArray<VectorTimeline>(1);
    // Stored in the sprite at once, so that FreeVectorData releases it if a later read fails.
    m_vectorTimeline = t;
    if (t != nullptr && r.fault == nullptr) {
        r.Word(&t->kept);
        // A frame is at least its five words.
        int32_t frames = 0;
        if (r.Count(&frames, 20, "the frame count runs past the end of the data")) {
            // The box is stored as both x values, then both y values, not as two corners. The
            // reads need no test, since after a fault they leave the values alone and the load is
            // rejected below.
            r.Float(&t->minX);
            r.Float(&t->maxX);
            r.Float(&t->minY);
            r.Float(&t->maxY);
            t->minX *= kPixelsPerTwip;
            t->maxX *= kPixelsPerTwip;
            t->minY *= kPixelsPerTwip;
            t->maxY *= kPixelsPerTwip;
            // The mask words stand before the frames but the mask bytes after them, so these are
            // checked once the frames are read.
            r.Word(&t->maskCount);
            r.Word(&t->maskWidth);
            r.Word(&t->maskHeight);
            t->frames = NewArray<VectorFrame>(frames);
            t->frameCount = frames;
        }
        for (int32_t f = 0; f < t->frameCount && r.fault == nullptr; ++f) {
            VectorFrame& frame = t->frames[f];
            // A display object is 25 words: 12 integers, 4 bounds, 6 matrix floats and 3 more
            // integers, which makes 100 bytes.
            if (!r.Count(&frame.objectCount, 100, "a frame's display objects run past the end of the data")) break;
            for (float& b : frame.bounds) {
                r.Float(&b);
                b *= kPixelsPerTwip;
            }
            frame.objects = NewArray<VectorDisplayObject>(frame.objectCount);
            for (int32_t o = 0; o < frame.objectCount && r.fault == nullptr; ++o) {
                VectorDisplayObject& d = frame.objects[o];
                int32_t w[25] = {0};
                for (int i = 0; i < 25; ++i) {
                    // i counts words of the record. Words 12 to 21 are the bounds and the matrix,
                    // already read as floats when i was 11, so they are stepped over here.
                    if (i >= 12 && i < 22) continue;
                    r.Word(&w[i]);
                    if (i == 11) {
                        for (float& b : d.bounds) {
                            r.Float(&b);
                            b *= kPixelsPerTwip;
                        }
                        r.Matrix(&d.matrix);
                    }
                }
                d.itemFlag = w[0];
                d.itemIndex = w[1];
                d.depth = w[2];
                d.clipDepth = w[3];
                for (int c = 0; c < 4; ++c) {
                    d.multiplier[c] = w[4 + c];
                    d.addend[c] = w[8 + c];
                }
                // Kept as the data defines it: the fringe addend is 0 then
                // the addend's green, blue and alpha.
                d.fringeAddend[0] = 0;
                d.fringeAddend[1] = w[9];
                d.fringeAddend[2] = w[10];
                d.fringeAddend[3] = w[11];
                // The index is checked only when the flag is set, so code using itemIndex must
                // look at itemFlag first. The whole item list is loaded by now, so an object may
                // name any item in it.
                if (d.itemFlag != 0 && (d.itemIndex < 0 || d.itemIndex >= m_vectorItemCount)) {
                    r.Fail("a display object names an item past the item list");
                }
            }
        }
    }

    // The masks: {length, bytes padded to 4} each.
    const uint8_t** maskData = nullptr;
    int32_t* maskLengths = nullptr;
    int32_t maskCount = 0;
    if (t != nullptr && r.fault == nullptr) {
        // Each mask has at least its length word. The size limits below apply just when there are
        // masks, and the pixel limit covers all of them together, not each one.
        if (t->maskCount < 0 || uint64_t(t->maskCount) * 4 > r.Left()) {
            r.Fail("the mask count runs past the end of the data");
        } else if (t->maskCount > 0 &&
                   (t->maskWidth <= 0 || t->maskHeight <= 0 || t->maskWidth > kImageMaxSide ||
                    t->maskHeight > kImageMaxSide ||
                    int64_t(t->maskWidth) * t->maskHeight * t->maskCount > kImageMaxPixels)) {
            r.Fail("the masks have no size or an absurd one");
        } else {
            maskCount = t->maskCount;
            // These pointers lead into the caller's data and are used until LoadVectorMasks has
            // expanded the runs.
            maskData = NewArray<const uint8_t*>(maskCount);
            maskLengths = NewArray<int32_t>(maskCount);
            for (int32_t i = 0; i < maskCount && r.fault == nullptr; ++i) {
                if (!r.Word(&maskLengths[i])) break;
                if (maskLengths[i] < 0) {
                    r.Fail("a mask length is negative");
                    break;
                }
                r.Block(uint64_t(maskLengths[i]), &maskData[i]);
            }
        }
    }
    // Up to here only the items and the timeline have changed, so a failed load leaves the
    // sprite's size, box and origin alone.
    if (r.fault != nullptr || t == nullptr) {
        MainConsole->Output("Vector sprite %s: %s\n", m_name ? m_name : "", r.fault ? r.fault : "out of memory");
        ZV_FREE(maskData);
        ZV_FREE(maskLengths);
        FreeVectorData();
        return false;
    }

    // Size, masks, box and origin.
    if (maskCount > 0) {
        // Size and precision are set before LoadVectorMasks because it reads them. A sprite with
        // m_gameDataVector keeps its own m_precise, and when that is false no masks are built.
        m_width = t->maskWidth;
        m_height = t->maskHeight;
        if (!m_gameDataVector) m_precise = true;
        LoadVectorMasks(maskData, maskLengths, maskCount);
        if (!m_gameDataVector) {
            m_bboxMode = 0;
            m_preload = true;
        }
    } else {
        // The size runs from 0 to the far edge, not across the box: with minX -10 and maxX 90, the
        // width comes from 90, not 100.
        m_width = VectorPixels(t->maxX);
        m_height = VectorPixels(t->maxY);
        if (!m_gameDataVector) {
            m_precise = false;
            m_bboxMode = 0;
            m_preload = true;
        }
    }
    ZV_FREE(maskData);
    ZV_FREE(maskLengths);
    // A game data sprite that is not precise keeps the box and origin it already has, and the
    // origin arguments are ignored.
    if (!m_gameDataVector || m_precise) {
        m_bboxLeft = VectorPixels(t->minX);
        m_bboxTop = VectorPixels(t->minY);
        m_bboxRight = VectorPixels(t->maxX);
        m_bboxBottom = VectorPixels(t->maxY);
        m_xOrigin = xOrigin;
        m_yOrigin = yOrigin;
    }
    m_numFrames = t->frameCount;
    m_transparent = true;
    // The culling radius: the farthest box corner, truncated.
    const int64_t corners[4][2] = {{m_bboxLeft, m_bboxTop}, {m_bboxRight, m_bboxTop}, {m_bboxLeft, m_bboxBottom},
                                   {m_bboxRight, m_bboxBottom}};
    // With a box from (0, 0) to (30, 40) and the origin at (0, 0), the farthest corner gives 50.
    // Corners are held in 64 bits so that subtracting the origin cannot overflow.
    float radius = 0.0f;
    for (const auto& c : corners) {
        const float dx = static_cast<float>(c[0] - m_xOrigin), dy = static_cast<float>(c[1] - m_yOrigin);
        radius = std::max(radius, std::sqrt(dx * dx + dy * dy));
    }
    // 2147483520 is the largest float below 2 to the 31st. Converting a float beyond the int32
    // range is undefined, so larger radii become INT32_MAX.
    m_boundingRadius = radius < 2147483520.0f ? static_cast<int32_t>(radius) : INT32_MAX;
    return true;
}

bool CSprite::LoadVectorFile(const char* path, int32_t xOrigin, int32_t yOrigin) {
    if (path == nullptr) return false;
    int length = 0;
    unsigned char* file = nullptr;
    // A save file takes precedence over a bundled file of the same path.
    if (LoadSave_SaveFileExists(path)) {
        file = LoadSave_ReadSaveFile(path, &length);
    } else if (LoadSave_BundleFileExists(path)) {
        file = LoadSave_ReadBundleFile(path, &length);
    }
    if (file == nullptr) return false;
    // Name and index identify the sprite and are carried across Clear. It runs after the file has
    // been read, so a missing file leaves the old sprite intact.
    const char* name = m_name;
    const int32_t index = m_index;
    Clear();
    m_name = name;
    m_index = index;
    // A length of 0 or less is passed as 0, which makes the first read fail and so the load.
    const bool ok = LoadVectorData(file, length > 0 ? uint64_t(length) : 0, xOrigin, yOrigin);
    ZV_FREE(file);
    // The kind is set only after success; after a bad file the sprite stays cleared, with its name
    // and index.
    if (ok) m_kind = SPRITE_KIND_VECTOR;
    return ok;
}
