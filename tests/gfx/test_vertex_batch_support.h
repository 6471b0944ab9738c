// Helpers shared by the shader, batch and primitive tests: a fresh program
// table and render state, pixel-space matrices, a white texture on stage 0,
// and a reader of the test capture's draw log.
#pragma once
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "gfx/gl_api.h"
#include "gfx/matrices.h"
#include "gfx/render_state.h"
#include "gfx/shaders.h"
#include "gfx/test_capture.h"
#include "gfx/vertex_batch.h"

namespace batch_test {

// Programs, render states and the batch as at device start.
inline void ResetBackEnd() {
    Graphics_ResetBatch();
    Shader_FreeTable();
    Shader_ResetDefaults();
    RenderState_Init();
    Shader_CreateDefaults();
    Graphics_FlushBatch();  // applies the start states
}

// The batch's memory starts empty and grows to what was asked before, so a
// test about what one draw holds first grows it (each test runs in a process
// of its own).
inline void GrowBatch() {
    Graphics_AllocVerts(4, nullptr, 16, 4096);
    Graphics_ReturnVerts(4096);
    Graphics_FlushBatch();
    Graphics_AllocVerts(4, nullptr, 16, 4096);
    Graphics_ReturnVerts(4096);
    Graphics_FlushBatch();
}

// World and view identity; the projection maps pixel (x, y), y down, onto a
// width x height target.
inline void SetPixelSpace(int width, int height) {
    Matrix44 identity = {{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}};
    Matrix44 projection = identity;
    projection.m[0] = 2.0f / width;
    projection.m[5] = -2.0f / height;
    projection.m[12] = -1.0f;
    projection.m[13] = 1.0f;
    projection.m[10] = 0.001f;  // depths within +-1000 stay inside the clip volume
    g_Matrices[MATRIX_VIEW] = identity;
    g_Matrices[MATRIX_WORLD] = identity;
    g_Matrices[MATRIX_WORLD_VIEW] = identity;
    g_Matrices[MATRIX_PROJECTION] = projection;
    g_Matrices[MATRIX_WORLD_VIEW_PROJECTION] = projection;
    ++g_MatrixChangeCounter;
}

// A 1 x 1 opaque white GL texture bound on stage 0 (what the textured
// programs sample while the device's own textures are not in play).
inline GLuint BindWhiteTexture() {
    GLuint id = 0;
    const unsigned char white[4] = {255, 255, 255, 255};
    zvgl.ActiveTexture(GL_TEXTURE0);
    zvgl.GenTextures(1, &id);
    zvgl.BindTexture(GL_TEXTURE_2D, id);
    zvgl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    zvgl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    zvgl.TexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 1, 1, 0, GL_RGBA, GL_UNSIGNED_BYTE, white);
    return id;
}

struct Draw {
    int frame, kind;
    unsigned layout;
    int count;
    unsigned texture;
    int bytes;
    long offset;
};

// Captures the batch's draws into a fresh folder for the life of the object.
class Capture {
public:
    explicit Capture(const std::string& name) {
        m_folder = std::string(ZV_TEST_TMP) + "/" + name;
        ::mkdir(ZV_TEST_TMP, 0755);
        ::mkdir(m_folder.c_str(), 0755);
        std::remove((m_folder + "/draws.log").c_str());
        std::remove((m_folder + "/draws.bin").c_str());
        ::setenv("ZV_TEST_CAPTURE", m_folder.c_str(), 1);
        ::setenv("ZV_TEST_CAPTURE_FRAMES", "", 1);
        TestCapture_Init();
    }
    ~Capture() {
        ::unsetenv("ZV_TEST_CAPTURE");
        TestCapture_Init();
    }
    const std::string& Folder() const { return m_folder; }

    std::vector<Draw> Draws() const {
        std::vector<Draw> out;
        std::ifstream in(m_folder + "/draws.log");
        std::string line;
        while (std::getline(in, line)) {
            Draw d = {};
            if (std::sscanf(line.c_str(), "frame %d kind %d layout %u count %d texture %u bytes %d offset %ld",
                            &d.frame, &d.kind, &d.layout, &d.count, &d.texture, &d.bytes, &d.offset) == 7) {
                out.push_back(d);
            }
        }
        return out;
    }

    // The vertex bytes of a draw.
    std::string Bytes(const Draw& d) const {
        std::ifstream in(m_folder + "/draws.bin", std::ios::binary);
        in.seekg(d.offset);
        std::string bytes(size_t(d.bytes), '\0');
        in.read(&bytes[0], d.bytes);
        return bytes;
    }

    // The vertices of a draw as the given layout struct.
    template <typename V>
    std::vector<V> Vertices(const Draw& d) const {
        std::string bytes = Bytes(d);
        std::vector<V> out(bytes.size() / sizeof(V));
        if (!out.empty()) std::memcpy(out.data(), bytes.data(), out.size() * sizeof(V));
        return out;
    }

private:
    std::string m_folder;
};

}  // namespace batch_test
