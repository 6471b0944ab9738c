// Fuzzes the vector data reader: every count, length and index in vector
// data comes from a game file or a ".zvs" file, so no input may read past
// the data or leave an index past the array it names. Runs without a GL
// device: bitmaps and gradients are decoded but make no textures.
//
// Input: one option byte, then the vector data. Bit 0 reads it as a game
// record (the box and precise flag of the entry stay), bit 1 clears the
// precise flag first (no masks are made), bits 4-7 give the number of page
// entries the record has (their pointers stay null).
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "assets/sprite.h"
#include "assets/vector_data.h"
#include "foundation/console.h"
#include "foundation/memory_manager.h"

namespace {

DummyConsole s_silent;

uint32_t Bits(float f) {
    uint32_t b;
    memcpy(&b, &f, sizeof b);
    return b;
}

// Walks what a load kept, as drawing and collisions would.
uint32_t Touch(const CSprite& s) {
    uint32_t sum = 0;
    for (int32_t i = 0; i < s.m_vectorItemCount; ++i) {
        const VectorItem& item = s.m_vectorItems[i];
        if (item.kind == VECTOR_ITEM_BITMAP && item.pageEntry >= s.m_vectorPageCount) abort();
        for (int32_t g = 0; g < item.groupCount; ++g) {
            const VectorStyleGroup& group = item.groups[g];
            for (int32_t f = 0; f < group.fillCount; ++f) {
                const VectorFillStyle& fill = group.fills[f];
                if (fill.kind == VECTOR_FILL_GRADIENT && fill.pageEntry >= s.m_vectorPageCount) abort();
                if (fill.kind == VECTOR_FILL_BITMAP && fill.itemIndex >= s.m_vectorItemCount) abort();
                sum += VectorGradient_Sample(&fill, int32_t(sum & 0x1FF));
            }
            for (int32_t k = 0; k < group.subshapeCount; ++k) {
                const VectorSubshape& sub = group.subshapes[k];
                if (sub.fillStyle >= group.fillCount || sub.lineStyle >= group.lineCount) abort();
                if (sub.lineStyle >= 0) sum += group.lines[sub.lineStyle];
                for (int32_t t = 0; t < sub.triangleCount * 3; ++t) sum += Bits(sub.vertices[2 * sub.triangles[t]]);
                for (int32_t t = 0; t < sub.lineTriangleCount * 3; ++t) {
                    sum += Bits(sub.lineVertices[2 * sub.lineTriangles[t]]);
                }
                for (int32_t e = 0; e < sub.fringeEdgeCount * 2; ++e) {
                    sum += Bits(sub.vertices[2 * sub.fringeEdges[e]]) + Bits(sub.fringeOffsets[2 * sub.fringeEdges[e]]);
                }
                for (int32_t e = 0; e < sub.lineFringeEdgeCount * 2; ++e) {
                    const int32_t v = sub.lineFringeEdges[e];
                    sum += Bits(sub.lineVertices[2 * v]) + Bits(sub.lineFringeOffsets[2 * v]);
                }
            }
        }
    }
    if (s.m_vectorTimeline != nullptr) {
        for (int32_t f = 0; f < s.m_vectorTimeline->frameCount; ++f) {
            const VectorFrame& frame = s.m_vectorTimeline->frames[f];
            for (int32_t o = 0; o < frame.objectCount; ++o) {
                const VectorDisplayObject& d = frame.objects[o];
                if (d.itemFlag != 0 && (d.itemIndex < 0 || d.itemIndex >= s.m_vectorItemCount)) abort();
                sum += uint32_t(d.depth);
            }
        }
    }
    for (int32_t m = 0; m < s.m_maskCount; ++m) sum += s.m_masks[m].data[s.m_masks[m].size - 1];
    return sum;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    MemoryManager::Init();
    MainConsole = &s_silent;
    DebugConsole = &s_silent;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* input, size_t size) {
    if (size < 1) return 0;
    const int options = input[0];
    // An exact copy, so that a read past the data is a read past a block.
    std::vector<uint8_t> data(input + 1, input + size);
    CSprite sprite;
    sprite.m_gameDataVector = (options & 1) != 0;
    if (options & 2) sprite.m_precise = false;
    const int32_t pages = options >> 4;
    if (pages > 0) {
        sprite.m_pageEntries = static_cast<const TexturePageEntry**>(ZV_ALLOC(sizeof(void*) * size_t(pages), true));
        sprite.m_vectorPageCount = pages;
    }
    volatile uint32_t sink = 0;
    if (sprite.LoadVectorData(data.data(), data.size(), 1, 2)) sink = sink + Touch(sprite);
    return 0;
}
