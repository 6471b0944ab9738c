// Shader resources on a real GL context (Mesa under Xvfb) through their
// builtins: selection and the current shader, uniform writes by index,
// matrix arrays, texel sizes and the base texture stage; and the SHDR reader
// without GL, on good chunks and on chunks whose offsets, texts or counts do
// not fit.
#include <gtest/gtest.h>

#include <cstdarg>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "foundation/memory_manager.h"
#include "gfx/device.h"
#include "gfx/gfx.h"
#include "gfx/shader_resources.h"
#include "gfx/textures.h"
#include "gl_test_support.h"
#include "lib/data_file_writer.h"
#include "lib/shader_chunks.h"
#include "runtime/runtime.h"
#include "script/array.h"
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
RValue Str(const char* text) {
    RValue v;
    v.flags = 0;
    RValue_InitString(&v, text);
    return v;
}
// Starts as the real 0 and becomes an array through the first element write. Filling runs from the
// top index down, so Array(40) writes element 39 first; element i holds i + 1. A length of 0
// returns the plain real.
RValue Array(int length) {
    RValue v;
    RValue_SetReal(&v, 0.0);
    for (int i = length - 1; i >= 0; --i) {
        RValue* e = Array_GetElementForWrite(&v, i);
        RValue_SetReal(e, i + 1);
    }
    return v;
}

// Runs a builtin the way a script names it: look the name up in the function table, fetch its
// handler and call it directly. The arguments are freed here after the call, so callers pass fresh
// values; the result belongs to the caller, who has to free it if it holds more than a number.
RValue Call(const char* name, std::vector<RValue> args) {
    // Registration happens once per process, at the first call, however many tests use this
    // helper.
    static bool registered = false;
    if (!registered) Shader_RegisterBuiltins();
    registered = true;
    RValue result = Real(0.0);
    int32_t number = -1;
    EXPECT_TRUE(Code_Function_Find(name, &number)) << name;
    // Starts null and is tested below, so a lookup that supplies no handler leaves the result at 0
    // instead of jumping through a wild pointer.
    BuiltinHandler handler = nullptr;
    Function_GetEntry(number, nullptr, &handler, nullptr);
    if (handler != nullptr) {
        CurrentBuiltinName = name;
        handler(&result, nullptr, nullptr, int(args.size()), args.data());
    }
    for (RValue& a : args) RValue_Free(&a);
    return result;
}
// For builtins that return a number: the real is copied out before the result is freed.
double CallReal(const char* name, std::vector<RValue> args) {
    RValue r = Call(name, std::move(args));
    const double d = r.real;
    RValue_Free(&r);
    return d;
}

// Every uniform takes part in gl_Position, because a GLSL compiler may drop unused ones and their
// lookup would then fail. Both elements of u_bones are read, so the array stays two matrices long.
const char kVertex[] =
    "#version 120\n"
    "attribute vec3 in_Position;\n"
    "attribute vec4 in_Colour;\n"
    "attribute vec2 in_TextureCoord;\n"
    "uniform mat4 qx_Matrices[5];\n"
    "uniform mat4 u_bones[2];\n"
    "varying vec4 v_col;\n"
    "varying vec2 v_uv;\n"
    "void main() {\n"
    "    gl_Position = qx_Matrices[4] * u_bones[0] * u_bones[1] * vec4(in_Position, 1.0);\n"
    "    v_col = in_Colour;\n"
    "    v_uv = in_TextureCoord;\n"
    "}\n";
// Both samplers and u_pair feed the output colour, which keeps them active for the lookups by
// name.
const char kTexturedFragment[] =
    "#version 120\n"
    "uniform sampler2D qx_BaseTexture;\n"
    "uniform sampler2D u_extra;\n"
    "uniform vec2 u_pair;\n"
    "varying vec4 v_col;\n"
    "varying vec2 v_uv;\n"
    "void main() { gl_FragColor = v_col * texture2D(qx_BaseTexture, v_uv) + texture2D(u_extra, v_uv) + vec4(u_pair, 0.0, 0.0); }\n";
// Has no sampler at all, which is what makes the batch's texture stage -1 when this shader is
// selected.
const char kPlainFragment[] =
    "#version 120\n"
    "varying vec4 v_col;\n"
    "void main() { gl_FragColor = v_col; }\n";

// Gives each test a 32 x 32 context and two loaded shaders. The table is emptied first, so
// sh_textured is shader 0 and sh_plain is shader 1, the numbers the tests pass to the builtins.
class ShaderResourceTest : public ::testing::Test {
protected:
    void SetUp() override {
        // A failed ASSERT in SetUp makes the framework skip the test body, but TearDown still
        // runs.
        ASSERT_TRUE(context.Ok()) << context.Error();
        g_GraphicsDevice.glReady = true;
        batch_test::ResetBackEnd();
        batch_test::SetPixelSpace(32, 32);
        Shaders_FreeAll();
        const char* names[] = {"in_Position", "in_Colour", "in_TextureCoord"};
        Add("sh_textured", kVertex, kTexturedFragment, 3, names);
        Add("sh_plain", kVertex, kPlainFragment, 3, names);
    }
    void TearDown() override {
        // Pending vertices are flushed while their shaders still exist; only then are the records,
        // the program table and the default ids dropped. The context is a member and is destroyed
        // after TearDown, so GL is still there for these calls.
        Graphics_FlushBatch();
        Graphics_ResetBatch();
        Shaders_FreeAll();
        Shader_FreeTable();
        Shader_ResetDefaults();
        g_GraphicsDevice.glReady = false;
    }
    void Add(const char* name, const char* vs, const char* fs, int n, const char* const* names) {
        // Slot 2 takes the vertex source and slot 3 the fragment source; the remaining slots stay
        // null. The data blocks and lengths are all zero.
        const char* sources[8] = {nullptr, nullptr, vs, fs};
        const uint8_t* data[6] = {};
        const int32_t lengths[4] = {};
        Shader* s = Shader_AddRecord(name, 1, sources, data, lengths, n, names);
        // An ASSERT here only returns from Add. It still counts as a fatal failure, so the test
        // body is skipped when SetUp made the call.
        ASSERT_NE(s, nullptr);
        ASSERT_TRUE(Shader_Load(s)) << (s->errorText ? s->errorText : "");
    }
    GLTestContext context{32, 32};
};

TEST_F(ShaderResourceTest, SelectionAndCurrentShader) {
    EXPECT_EQ(CallReal("shader_current", {}), -1);
    {
        GLRecorder recorder;
        Call("shader_set", {Real(0)});
        // The program is switched during shader_set itself, with no draw or flush needed in
        // between.
        EXPECT_EQ(recorder.Count("glUseProgram("), 1) << recorder.Text();
        // The shader already current: nothing is applied again.
        recorder.Clear();
        Call("shader_set", {Real(0)});
        EXPECT_EQ(recorder.Count("glUseProgram("), 0) << recorder.Text();
    }
    EXPECT_EQ(CallReal("shader_current", {}), 0);
    // The base texture stage is the shader's; a shader without the sampler
    // gets no texture from the batch.
    EXPECT_EQ(Graphics_GetBatchTextureStage(), 0);
    EXPECT_EQ(CallReal("shader_get_sampler_index", {Real(0), Str("u_extra")}), 1);
    Call("shader_set", {Real(1)});
    EXPECT_EQ(Graphics_GetBatchTextureStage(), -1);
    // -1 deselects: there is no current user shader, and the batch's texture stage returns to 0
    // from the -1 that sh_plain had set.
    Call("shader_set", {Real(-1)});
    EXPECT_EQ(CallReal("shader_current", {}), -1);
    EXPECT_EQ(Graphics_GetBatchTextureStage(), 0);
    EXPECT_EQ(Shader_GetCurrent(), nullptr);
    EXPECT_EQ(Shader_FindByName("sh_plain"), 1);
    EXPECT_EQ(Shader_FindByName("sh_missing"), -1);
}

TEST_F(ShaderResourceTest, UniformWritesByIndex) {
    // The write builtins take no shader argument and act on the current one, so shader 0 has to be
    // selected before its uniform indices are used.
    Call("shader_set", {Real(0)});
    const double pair = CallReal("shader_get_uniform", {Real(0), Str("u_pair")});
    ASSERT_GE(pair, 0);
    EXPECT_EQ(CallReal("shader_get_uniform", {Real(0), Str("u_missing")}), -1);
    const double bones = CallReal("shader_get_uniform", {Real(0), Str("u_bones")});
    ASSERT_GE(bones, 0);
    GLRecorder recorder;
    // Three values on a vec2 set the first two.
    static std::vector<float> sent;
    // n counts vec2 elements, so 2 * n floats are copied.
    zvgl.Uniform2fv = [](GLint, GLsizei n, const GLfloat* v) { sent.assign(v, v + 2 * n); };
    Call("shader_set_uniform_f", {Real(pair), Real(1), Real(2), Real(3)});
    EXPECT_EQ(sent, (std::vector<float>{1, 2}));
    // 40 elements send 2 whole matrices.
    Call("shader_set_uniform_matrix_array", {Real(bones), Array(40)});
    // The linker picks the location, so it is read from the program. The matrix count follows it:
    // 40 floats are 2 x 16 with 8 left over, and those 8 are not sent.
    EXPECT_EQ(recorder.Count("glUniformMatrix4fv(" +
                             std::to_string(Shader_GetCurrent()->uniforms[int(bones)].location) + ", 2,"),
              1)
        << recorder.Text();
}

TEST_F(ShaderResourceTest, TexelSizeOfARoundedUpTexture) {
    const bool npot = g_GraphicsDevice.npot;
    // Turned off just for the creation, so that the 300 x 20 request is rounded up to powers of
    // two, 512 x 32. The device's own setting is put back before anything else is checked.
    g_GraphicsDevice.npot = false;
    const int texture = Texture_CreateSized(300, 20, false, 0);
    g_GraphicsDevice.npot = npot;
    ASSERT_TRUE(Texture_Exists(texture));
    EXPECT_DOUBLE_EQ(CallReal("texture_get_texel_width", {Real(texture)}), 1.0 / 512);
    EXPECT_DOUBLE_EQ(CallReal("texture_get_texel_height", {Real(texture)}), 1.0 / 32);
    // No texture, or a number that names none: 1.
    EXPECT_DOUBLE_EQ(CallReal("texture_get_texel_width", {Real(-1)}), 1.0);
    EXPECT_DOUBLE_EQ(CallReal("texture_get_texel_width", {Real(123456)}), 1.0);
    Texture_Free(texture);
}

TEST_F(ShaderResourceTest, ProgramsAreBuiltAgainAfterTheContext) {
    Call("shader_set", {Real(0)});
    // The device drops every program with its context, then builds the
    // defaults and the game's shaders again.
    Shader_DeleteAllGL();
    Shader_FreeTable();
    Shader_ResetDefaults();
    // The record itself survives with its sources; only its link to a program is gone, which is
    // what lets the program be built again.
    EXPECT_EQ(Shader_Get(0)->program, -1);
    Shader_CreateDefaults();
    Shaders_BuildAll();
    ASSERT_GE(Shader_Get(0)->program, 0);
    EXPECT_EQ(CallReal("shader_is_compiled", {Real(0)}), 1);
    EXPECT_GE(CallReal("shader_get_uniform", {Real(0), Str("u_pair")}), 0);
    // The selection comes back with the new program at its next use.
    Call("shader_set_uniform_f", {Real(0), Real(1)});
    ASSERT_NE(Shader_GetCurrent(), nullptr);
    // The pointer has to match the newly built program, not one from the table that was freed
    // above.
    EXPECT_EQ(Shader_GetCurrent(), Shader_GetProgram(Shader_Get(0)->program));
}

// --- the reader, without GL

struct ChunkFile {
    std::vector<uint8_t> bytes;
    // body is the offset in the file of the first byte after the SHDR chunk's 8-byte header;
    // length is the chunk's size without that header.
    uint32_t body = 0, length = 0;
};

// Writes a data file holding the given shaders, then finds the SHDR chunk in it. An empty optional
// stands for an entry without a shader.
ChunkFile Build(const std::vector<std::optional<zvtools::ShaderDef>>& shaders) {
    zvtools::DataFileWriter w;
    w.Chunk<zvtools::ShaderChunk>().shaders = shaders;
    ChunkFile f;
    std::string error;
    EXPECT_TRUE(w.Build(&f.bytes, &error)) << error;
    // Skips the 8-byte file header, then steps from chunk to chunk: a 4-byte tag, a 4-byte length,
    // then the body. A chunk with a 16-byte body at offset 8 puts the next one at 32.
    for (size_t at = 8; at + 8 <= f.bytes.size();) {
        uint32_t length;
        std::memcpy(&length, &f.bytes[at + 4], 4);
        if (std::memcmp(&f.bytes[at], "SHDR", 4) == 0) {
            f.body = uint32_t(at + 8);
            f.length = length;
        }
        at += 8 + length;
    }
    // 0 means that no SHDR chunk was found; a real body cannot start before offset 16.
    EXPECT_NE(f.body, 0u);
    return f;
}

// The game file globals are pointed at f's own bytes without a copy, so f must outlive any use of
// them. why receives the reader's message.
bool Read(ChunkFile& f, std::string* why) {
    GameFile_Data = f.bytes.data();
    GameFile_Size = int(f.bytes.size());
    char text[256] = "";
    const bool ok = Shaders_ReadChunk(f.bytes.data() + f.body, f.length, text, sizeof text);
    *why = text;
    return ok;
}

// at is an offset from the start of the file. memcpy is used because the position need not be
// aligned for a 32-bit access.
void PutU32(ChunkFile& f, size_t at, uint32_t v) { std::memcpy(&f.bytes[at], &v, 4); }
uint32_t GetU32(const ChunkFile& f, size_t at) {
    uint32_t v;
    std::memcpy(&v, &f.bytes[at], 4);
    return v;
}

zvtools::ShaderDef Def(const char* name) {
    zvtools::ShaderDef s;
    s.name = name;
    s.sources[2] = std::string("void main() {}\n");
    s.sources[3] = std::string("void main() { gl_FragColor = vec4(1.0); }\n");
    s.attributes = {"in_Position", "in_Colour"};
    return s;
}

TEST(ShaderChunk, ReadsEntriesWithoutGL) {
    zvtools::ShaderDef extended = Def("sh_ext");
    extended.extended = true;
    extended.version = 2;
    extended.blocks = {{1, 2, 3}, {}, {4}, {5, 6}, {7}, {8}};
    ChunkFile f = Build({Def("sh_a"), std::nullopt, extended});
    std::string why;
    ASSERT_TRUE(Read(f, &why)) << why;
    // The empty entry in the middle takes no number, so sh_ext is shader 1 although it was third
    // in the list.
    ASSERT_EQ(Shader_Count(), 2);
    const Shader* a = Shader_Get(0);
    EXPECT_STREQ(a->name, "sh_a");
    EXPECT_EQ(a->program, -1);
    EXPECT_STREQ(a->sources[3], "void main() { gl_FragColor = vec4(1.0); }\n");
    EXPECT_EQ(a->sources[0], nullptr);
    ASSERT_EQ(a->attributeCount, 2);
    EXPECT_STREQ(a->attributeNames[1], "in_Colour");
    const Shader* e = Shader_Get(1);
    EXPECT_EQ(e->kind, 1u) << "the top bit is not kept";
    ASSERT_NE(e->data[0], nullptr);
    EXPECT_EQ(e->lengths[0], 3);
    EXPECT_EQ(e->data[0][2], 3);
    // An empty block is read as a null pointer, and the blocks after it keep their places.
    EXPECT_EQ(e->data[1], nullptr);
    ASSERT_NE(e->data[5], nullptr);
    EXPECT_EQ(e->data[5][0], 8);
    Shaders_FreeAll();
}

// The cases show the entry as 32-bit words: word 0 is the name, 1 the kind, 2 to 9 the eight
// sources, 10 the attribute count, and the attribute names start at 11. With two attributes, the
// extended words start at 13.
TEST(ShaderChunk, BadEntriesFailTheLoadNamingThem) {
    struct Case {
        const char* name;
        void (*spoil)(ChunkFile& f, uint32_t entry);
        const char* why;
    };
    const Case cases[] = {
        {"entry offset past the end", [](ChunkFile& f, uint32_t) { PutU32(f, f.body + 4, uint32_t(f.bytes.size()) - 8); },
         "SHDR entry 0"},
        {"name offset past the end", [](ChunkFile& f, uint32_t e) { PutU32(f, e, 0xFFFFFF00u); }, "bad name"},
        {"source offset past the end", [](ChunkFile& f, uint32_t e) { PutU32(f, e + 4 * 5, 0x7FFFFFFFu); },
         "bad source text 3"},
        {"huge attribute count", [](ChunkFile& f, uint32_t e) { PutU32(f, e + 4 * 10, 0xFFFFFFFFu); },
         "bad attribute count"},
        {"attribute name past the end", [](ChunkFile& f, uint32_t e) { PutU32(f, e + 4 * 12, uint32_t(f.bytes.size())); },
         "bad attribute name 1"},
        {"data block longer than the file",
         [](ChunkFile& f, uint32_t e) {
             // The top bit of the kind marks the entry as extended, so the reader goes on to the
             // version and the data blocks, which this entry was built without.
             PutU32(f, e + 4 * 1, 0x80000001u);
             PutU32(f, e + 4 * 13, 1);  // version 1
             PutU32(f, e + 4 * 14, 8);
             PutU32(f, e + 4 * 15, 0x7FFFFFF0u);
         },
         "bad data block 0"},
        {"entry count past the chunk", [](ChunkFile& f, uint32_t) { PutU32(f, f.body, 1000000); }, "entries do not fit"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        zvtools::ShaderDef s = Def("sh_victim");
        s.extended = false;
        ChunkFile f = Build({s});
        // Room after the entry for the extended words that a case may claim.
        const uint32_t entry = GetU32(f, f.body + 4);
        c.spoil(f, entry);
        std::string why;
        EXPECT_FALSE(Read(f, &why));
        EXPECT_NE(why.find(c.why), std::string::npos) << why;
        // A failed read must leave no half-read shader in the table.
        EXPECT_EQ(Shader_Count(), 0);
    }
    // The files were local to the loop, so the globals would be left pointing at freed bytes.
    GameFile_Data = nullptr;
    GameFile_Size = 0;
}

}  // namespace
