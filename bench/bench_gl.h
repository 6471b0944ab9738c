// What the drawing benchmarks share: a current GL context on a hidden window,
// made once for the whole run, and the compile step of their hand-written
// anchor programs.
#pragma once
#include <GL/glx.h>
#include <X11/Xlib.h>

#include <cstdint>
#include <ctime>
#include <vector>

#include "assets/assets.h"
#include "gfx/device.h"
#include "gfx/gfx.h"
#include "gfx/gl_api.h"
#include "gfx/matrices.h"
#include "gfx/render_state.h"
#include "gfx/shaders.h"
#include "gfx/texture_page_entry.h"
#include "gfx/textures.h"
#include "gfx/vertex_batch.h"

namespace benchgl {

// ok is false without a display, a GLX visual or the GL entry points.
struct Context {
    Display* display = nullptr;
    Window window = 0;
    GLXContext context = nullptr;
    bool ok = false;

    explicit Context(int size) {
        display = XOpenDisplay(nullptr);
        if (display == nullptr) return;
        int attributes[] = {GLX_RGBA, GLX_DOUBLEBUFFER, GLX_RED_SIZE, 8, GLX_GREEN_SIZE, 8, GLX_BLUE_SIZE, 8,
                            GLX_ALPHA_SIZE, 8, None};
        XVisualInfo* visual = glXChooseVisual(display, DefaultScreen(display), attributes);
        if (visual == nullptr) return;
        Window root = RootWindow(display, visual->screen);
        XSetWindowAttributes wa = {};
        wa.colormap = XCreateColormap(display, root, visual->visual, AllocNone);
        window = XCreateWindow(display, root, 0, 0, size, size, 0, visual->depth, InputOutput, visual->visual,
                               CWColormap, &wa);
        context = glXCreateContext(display, visual, nullptr, True);
        XFree(visual);
        ok = context != nullptr && glXMakeCurrent(display, window, context) && GL_Load();
    }
};

// The run's context; its window has the size of the first call.
inline Context& Shared(int size) {
    static Context context(size);
    return context;
}

inline GLuint Compile(GLenum kind, const char* source) {
    GLuint shader = zvgl.CreateShader(kind);
    zvgl.ShaderSource(shader, 1, &source, nullptr);
    zvgl.CompileShader(shader);
    return shader;
}

// The anchors' program: the least a textured, coloured quad needs, drawing
// through the current world-view-projection matrix with texture unit 0.
inline GLuint AnchorProgram(GLint* position, GLint* colour, GLint* uv) {
    const char vs[] =
        "#version 120\nattribute vec3 p; attribute vec4 c; attribute vec2 t; uniform mat4 m;\n"
        "varying vec4 vc; varying vec2 vt;\n"
        "void main() { gl_Position = m * vec4(p, 1.0); vc = c; vt = t; }\n";
    const char fs[] =
        "#version 120\nuniform sampler2D s; varying vec4 vc; varying vec2 vt;\n"
        "void main() { gl_FragColor = vc * texture2D(s, vt); }\n";
    GLuint program = zvgl.CreateProgram();
    zvgl.AttachShader(program, benchgl::Compile(GL_VERTEX_SHADER, vs));
    zvgl.AttachShader(program, benchgl::Compile(GL_FRAGMENT_SHADER, fs));
    zvgl.LinkProgram(program);
    *position = zvgl.GetAttribLocation(program, "p");
    *colour = zvgl.GetAttribLocation(program, "c");
    *uv = zvgl.GetAttribLocation(program, "t");
    zvgl.UseProgram(program);
    zvgl.UniformMatrix4fv(zvgl.GetUniformLocation(program, "m"), 1, GL_FALSE,
                          g_Matrices[MATRIX_WORLD_VIEW_PROJECTION].m);
    zvgl.Uniform1i(zvgl.GetUniformLocation(program, "s"), 0);
    zvgl.UseProgram(0);
    return program;
}

// The untextured anchors' program: positions of `components` (2 or 3)
// floats and a colour, through the current world-view-projection matrix.
inline GLuint ColourProgram(int components, GLint* position, GLint* colour) {
    const char* vs = components == 2
                         ? "#version 120\nattribute vec2 p; attribute vec4 c; uniform mat4 m; varying vec4 vc;\n"
                           "void main() { gl_Position = m * vec4(p, 0.0, 1.0); vc = c; }\n"
                         : "#version 120\nattribute vec3 p; attribute vec4 c; uniform mat4 m; varying vec4 vc;\n"
                           "void main() { gl_Position = m * vec4(p, 1.0); vc = c; }\n";
    const char fs[] = "#version 120\nvarying vec4 vc;\nvoid main() { gl_FragColor = vc; }\n";
    GLuint program = zvgl.CreateProgram();
    zvgl.AttachShader(program, Compile(GL_VERTEX_SHADER, vs));
    zvgl.AttachShader(program, Compile(GL_FRAGMENT_SHADER, fs));
    zvgl.LinkProgram(program);
    *position = zvgl.GetAttribLocation(program, "p");
    *colour = zvgl.GetAttribLocation(program, "c");
    zvgl.UseProgram(program);
    zvgl.UniformMatrix4fv(zvgl.GetUniformLocation(program, "m"), 1, GL_FALSE,
                          g_Matrices[MATRIX_WORLD_VIEW_PROJECTION].m);
    zvgl.UseProgram(0);
    return program;
}

// Draws count triangle vertices of interleaved position and byte colour
// straight from memory with that program, as a hand-written loop would.
inline void DrawColoured(GLuint program, GLint position, GLint colour, int components, int stride, int colourOffset,
                         const void* at, int count) {
    zvgl.UseProgram(program);
    zvgl.EnableVertexAttribArray(GLuint(position));
    zvgl.EnableVertexAttribArray(GLuint(colour));
    const uint8_t* base = static_cast<const uint8_t*>(at);
    zvgl.VertexAttribPointer(GLuint(position), components, GL_FLOAT, GL_FALSE, stride, base);
    zvgl.VertexAttribPointer(GLuint(colour), 4, GL_UNSIGNED_BYTE, GL_TRUE, stride, base + colourOffset);
    zvgl.DrawArrays(GL_TRIANGLES, 0, count);
    zvgl.DisableVertexAttribArray(GLuint(position));
    zvgl.DisableVertexAttribArray(GLuint(colour));
    zvgl.UseProgram(0);
    Shader_UseProgram(0);
}

// Processor time of the calling thread in seconds: the work a draw call
// costs its caller (vertex processing included), not the rasteriser's
// threads, which do the same work for every side of a comparison.
inline double ThreadSeconds() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

// The device state that drawing needs: a ready flag, render states, the
// default programs, a pixel-space view of the window and one 16 x 16 white
// sprite (origin at its centre). ok is false without a GL context.
struct Scene {
    bool ok = false;
    int size = 0;
    int texture = -1;
    int sprite = -1;
    TexturePageEntry entry{};
    const TexturePageEntry* frames[1] = {&entry};

    explicit Scene(int side) : size(side) {
        if (!Shared(side).ok) return;
        g_GraphicsDevice.glReady = true;
        RenderState_Init();
        RenderState_ResetDefaults();
        Shader_CreateDefaults();
        // A world transform of identity, as at device start: the visible
        // world area that culling reads is derived through it, and without
        // it every sprite would be culled and nothing measured.
        Matrix44 identity;
        Matrix_Identity(&identity);
        Graphics_SetMatrix(MATRIX_WORLD, &identity);
        Graphics_SetViewport(0, 0, side, side);
        Graphics_SetViewArea(0.0f, 0.0f, float(side), float(side), 0.0f);
        Graphics_FlushBatch();
        std::vector<uint8_t> pixels(16 * 16 * 4, 255);
        texture = Texture_CreateFromPixels(16, 16, pixels.data(), int(pixels.size()));
        entry = {0, 0, 16, 16, 0, 0, 16, 16, 16, 16, int16_t(texture)};
        sprite = Sprite_AddEmpty();
        CSprite* s = Sprite_Data(sprite);
        if (s == nullptr || texture < 0) return;
        s->m_pageEntries = frames;
        s->m_pageEntriesOwned = false;
        s->m_numFrames = 1;
        s->m_width = s->m_height = 16;
        s->m_xOrigin = s->m_yOrigin = 8;
        s->m_boundingRadius = 12;
        ok = true;
    }
};

// The anchors write the batch's own textured layout (u, v, colour, x, y, z),
// so both sides of a comparison move the same bytes.
using AnchorVertex = VertexTextured;

// The anchors' drawing: one program, the vertices of a frame in a client
// array, one glDrawArrays, then glFinish as the measured side's flush does.
struct AnchorDraw {
    GLuint program = 0;
    GLint position = -1, colour = -1, uv = -1;
    explicit AnchorDraw() { program = AnchorProgram(&position, &colour, &uv); }
    ~AnchorDraw() { zvgl.DeleteProgram(program); }
    void Draw(GLenum mode, const std::vector<AnchorVertex>& vertices, size_t count) {
        Shader_UseProgram(program);
        const uint8_t* base = reinterpret_cast<const uint8_t*>(vertices.data());
        zvgl.EnableVertexAttribArray(GLuint(position));
        zvgl.EnableVertexAttribArray(GLuint(colour));
        zvgl.EnableVertexAttribArray(GLuint(uv));
        zvgl.VertexAttribPointer(GLuint(position), 3, GL_FLOAT, GL_FALSE, 24, base + 12);
        zvgl.VertexAttribPointer(GLuint(colour), 4, GL_UNSIGNED_BYTE, GL_TRUE, 24, base + 8);
        zvgl.VertexAttribPointer(GLuint(uv), 2, GL_FLOAT, GL_FALSE, 24, base);
        zvgl.DrawArrays(mode, 0, GLsizei(count));
        zvgl.DisableVertexAttribArray(GLuint(position));
        zvgl.DisableVertexAttribArray(GLuint(colour));
        zvgl.DisableVertexAttribArray(GLuint(uv));
        zvgl.Finish();
        Shader_UseProgram(0);
    }
};

// One textured quad as two triangles, the way the batch lays a sprite out.
inline void PutQuad(AnchorVertex* v, float x1, float y1, float x2, float y2, uint32_t colour) {
    v[0] = {0, 0, colour, x1, y1, 0};
    v[1] = {1, 0, colour, x2, y1, 0};
    v[2] = {1, 1, colour, x2, y2, 0};
    v[3] = {1, 1, colour, x2, y2, 0};
    v[4] = {0, 1, colour, x1, y2, 0};
    v[5] = {0, 0, colour, x1, y1, 0};
}

// The colour-only anchor (the batch's untextured layout: x, y, z, colour),
// drawn the same way: one client array, one glDrawArrays, glFinish.
struct AnchorColourDraw {
    GLuint program = 0;
    GLint position = -1, colour = -1;
    AnchorColourDraw() {
        const char vs[] =
            "#version 120\nattribute vec3 p; attribute vec4 c; uniform mat4 m; varying vec4 vc;\n"
            "void main() { gl_Position = m * vec4(p, 1.0); vc = c; }\n";
        const char fs[] = "#version 120\nvarying vec4 vc;\nvoid main() { gl_FragColor = vc; }\n";
        program = zvgl.CreateProgram();
        zvgl.AttachShader(program, Compile(GL_VERTEX_SHADER, vs));
        zvgl.AttachShader(program, Compile(GL_FRAGMENT_SHADER, fs));
        zvgl.LinkProgram(program);
        position = zvgl.GetAttribLocation(program, "p");
        colour = zvgl.GetAttribLocation(program, "c");
        zvgl.UseProgram(program);
        zvgl.UniformMatrix4fv(zvgl.GetUniformLocation(program, "m"), 1, GL_FALSE,
                              g_Matrices[MATRIX_WORLD_VIEW_PROJECTION].m);
        zvgl.UseProgram(0);
    }
    ~AnchorColourDraw() { zvgl.DeleteProgram(program); }
    void Draw(GLenum mode, const std::vector<VertexColour>& vertices, size_t count) {
        Shader_UseProgram(program);
        const uint8_t* base = reinterpret_cast<const uint8_t*>(vertices.data());
        zvgl.EnableVertexAttribArray(GLuint(position));
        zvgl.EnableVertexAttribArray(GLuint(colour));
        zvgl.VertexAttribPointer(GLuint(position), 3, GL_FLOAT, GL_FALSE, 16, base);
        zvgl.VertexAttribPointer(GLuint(colour), 4, GL_UNSIGNED_BYTE, GL_TRUE, 16, base + 12);
        zvgl.DrawArrays(mode, 0, GLsizei(count));
        zvgl.DisableVertexAttribArray(GLuint(position));
        zvgl.DisableVertexAttribArray(GLuint(colour));
        zvgl.Finish();
        Shader_UseProgram(0);
    }
};

}  // namespace benchgl
