// What the drawing benchmarks share: a current GL context on a hidden window,
// made once for the whole run, and the compile step of their hand-written
// anchor programs.
#pragma once
#include <GL/glx.h>
#include <X11/Xlib.h>

#include "gfx/gl_api.h"
#include "gfx/matrices.h"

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

}  // namespace benchgl
