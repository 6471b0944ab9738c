// Vertex formats and the vertex writers through their builtins: element
// offsets, usage indices and ids, deletion and the lookup cache, and the
// release-mode switch that swaps in the unchecked writers.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "gfx/device.h"
#include "gfx/vertex_buffers.h"
#include "gl_test_support.h"
#include "script/coercion.h"
#include "script/function_table.h"
#include "script/runtime_error.h"
#include "script/value.h"
#include "test_vertex_batch_support.h"

namespace {

RValue Real(double d) {
    RValue v;
    RValue_SetReal(&v, d);
    return v;
}

// Runs a builtin by name as a script call would and returns the numeric part of its result. The
// handler is looked up afresh each time, so a call made after Vertex_SetReleaseMode reaches the
// writer then in force. The arguments are held by value because the handler takes a pointer to
// them.
double Call(const char* name, std::vector<RValue> args = {}) {
    static bool registered = false;
    // The function table is shared by the whole process, so the builtins are entered on the first
    // call and not again.
    if (!registered) {
        VertexFormat_RegisterBuiltins();
        Vertex_RegisterBuiltins();
    }
    registered = true;
    // A value the tests do not expect, so a handler that sets no result does not look like one
    // that returned an id.
    RValue result = Real(-99);
    int32_t number = -1;
    // A non-fatal check, because the fatal kind cannot be used in a function that returns a value.
    // The null test below then keeps a missing handler from being called.
    EXPECT_TRUE(Code_Function_Find(name, &number)) << name;
    BuiltinHandler handler = nullptr;
    Function_GetEntry(number, nullptr, &handler, nullptr);
    if (handler != nullptr) {
        CurrentBuiltinName = name;
        handler(&result, nullptr, nullptr, int(args.size()), args.data());
    }
    return result.real;
}

// Returns null for an unknown name. It registers nothing itself, so Call must have run once before
// it.
BuiltinHandler HandlerOf(const char* name) {
    int32_t number = -1;
    BuiltinHandler handler = nullptr;
    if (Code_Function_Find(name, &number)) Function_GetEntry(number, nullptr, &handler, nullptr);
    return handler;
}

class VertexFormatTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(context.Ok()) << context.Error();
        // Set before the back end is reset, since that reset creates the default programs and
        // flushes.
        g_GraphicsDevice.glReady = true;
        batch_test::ResetBackEnd();
        Error_DialogsEnabled = false;
    }
    void TearDown() override {
        // Restores the mode in force at start-up, even when a fatal check ended the test before
        // its own restoring call.
        Vertex_SetReleaseMode(true);
        Graphics_ResetBatch();
        g_GraphicsDevice.glReady = false;
        Error_DialogsEnabled = true;
    }
    GLTestContext context{16, 16};
};

TEST_F(VertexFormatTest, ElementsIdsAndDeletion) {
    Call("vertex_format_begin");
    Call("vertex_format_add_textcoord");
    Call("vertex_format_add_colour");
    Call("vertex_format_add_texcoord");
    // The custom element is given usage 6 but is stored as usage 4, the one used for texture
    // coordinates. It therefore becomes the third of that usage, with index 2. The next one keeps
    // its usage 9.
    Call("vertex_format_add_custom", {Real(2), Real(6)});
    Call("vertex_format_add_custom", {Real(4), Real(9)});
    const int id = int(Call("vertex_format_end"));
    const VertexFormat* f = VertexFormat_Find(id);
    ASSERT_NE(f, nullptr);
    ASSERT_EQ(f->elementCount, 5);
    EXPECT_EQ(f->stride, 8 + 4 + 8 + 8 + 16);
    // Offsets are running sums of the sizes before them: 8, then 8 + 4 = 12, then 20, then 28. The
    // last element takes 16 bytes, which gives the stride of 44.
    const int offsets[5] = {0, 8, 12, 20, 28};
    const int usages[5] = {4, 2, 4, 4, 9};
    // The index counts elements of equal usage, not positions in the format: the three of usage 4
    // get 0, 1 and 2, while the colour and usage 9 start at 0.
    const int usageIndices[5] = {0, 0, 1, 2, 0};
    for (int e = 0; e < 5; ++e) {
        SCOPED_TRACE(e);
        EXPECT_EQ(f->elements[e].offset, offsets[e]);
        EXPECT_EQ(f->elements[e].usage, usages[e]);
        EXPECT_EQ(f->elements[e].bit, 1u << e);
        EXPECT_EQ(f->attributes[e].usageIndex, usageIndices[e]);
    }
    EXPECT_EQ(f->attributes[1].glType, GLenum(GL_UNSIGNED_BYTE));
    // Normalising maps the bytes 0 to 255 onto 0 to 1 in the shader.
    EXPECT_EQ(f->attributes[1].normalised, 1);

    // Ids count on and are never given out again.
    Call("vertex_format_begin");
    Call("vertex_format_add_position");
    const int next = int(Call("vertex_format_end"));
    EXPECT_EQ(next, id + 1);
    Call("vertex_format_delete", {Real(next)});
    EXPECT_EQ(VertexFormat_Find(next), nullptr) << "no stale cache entry";
    Call("vertex_format_delete", {Real(next)});  // silent
    Call("vertex_format_begin");
    Call("vertex_format_add_position");
    // The deleted id + 1 is skipped, so an old id held by a script cannot come to mean a new
    // format.
    EXPECT_EQ(int(Call("vertex_format_end")), id + 2);
    EXPECT_NE(VertexFormat_Find(id), nullptr);
}

TEST_F(VertexFormatTest, ReleaseModeSwapsTheWriters) {
    const char* swapped[] = {"vertex_position", "vertex_position_3d", "vertex_colour", "vertex_color",
                             "vertex_argb",     "vertex_texcoord",    "vertex_normal", "vertex_float1",
                             "vertex_float2",   "vertex_float3",      "vertex_float4", "vertex_ubyte4",
                             "vertex_submit",   "vertex_freeze"};
    // Opens the format that is completed further down. Being the first Call, it can also register
    // the builtins, which the HandlerOf lookups below depend on.
    Call("vertex_format_begin");
    std::vector<BuiltinHandler> checked;
    for (const char* name : swapped) checked.push_back(HandlerOf(name));
    const BuiltinHandler begin = HandlerOf("vertex_begin");
    Vertex_SetReleaseMode(false);
    for (size_t i = 0; i < checked.size(); ++i) EXPECT_NE(HandlerOf(swapped[i]), checked[i]) << swapped[i];
    // vertex_begin is not among the swapped functions and keeps one handler in both modes.
    EXPECT_EQ(HandlerOf("vertex_begin"), begin);
    Call("vertex_format_add_position");
    Call("vertex_format_add_colour");
    const int format = int(Call("vertex_format_end"));

    // The fast writers append in the order given and count whole vertices.
    const int buffer = int(Call("vertex_create_buffer_ext", {Real(1)}));
    Call("vertex_begin", {Real(buffer), Real(format)});
    for (int i = 0; i < 30; ++i) {
        Call("vertex_position", {Real(buffer), Real(i), Real(-i)});
        // Passed through an unsigned value because the top bit is set: as a double it is
        // 2148606515, where a signed 32-bit integer would be negative.
        Call("vertex_argb", {Real(buffer), Real(double(0x80112233u))});
    }
    Call("vertex_end", {Real(buffer)});
    const VertexBuffer* vb = VertexBuffer_Get(buffer);
    ASSERT_NE(vb, nullptr);
    EXPECT_EQ(vb->vertexCount, 30);
    // A vertex is two floats and a four-byte colour, 12 bytes, so 30 of them take 360 and overrun
    // the first block.
    EXPECT_EQ(vb->bytesWritten, 30u * 12);
    EXPECT_GE(vb->capacity, vb->bytesWritten) << "the block grew past its first 256 bytes";
    uint32_t colour;
    // Reads the last vertex, number 29, past its two floats: 29 x 12 + 8 = 356. memcpy avoids
    // reading the bytes through a pointer of another type.
    std::memcpy(&colour, vb->data + 29 * 12 + 8, 4);
    // Alpha stays on top while red 0x11 and blue 0x33 change places, so on a little-endian machine
    // the bytes lie in the order red, green, blue, alpha.
    EXPECT_EQ(colour, 0x80332211u);
    float y;
    std::memcpy(&y, vb->data + 29 * 12 + 4, 4);
    EXPECT_EQ(y, -29.0f);
    Vertex_SetReleaseMode(true);
    for (size_t i = 0; i < checked.size(); ++i) EXPECT_EQ(HandlerOf(swapped[i]), checked[i]) << swapped[i];
    VertexBuffer_Delete(buffer);
}

}  // namespace
