// What the drawing benchmarks share: a current GL context on a hidden window,
// made once for the whole run, and the compile step of their hand-written
// anchor programs.
#pragma once
#include <GL/glx.h>
#include <X11/Xlib.h>

#include "gfx/gl_api.h"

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

}  // namespace benchgl
