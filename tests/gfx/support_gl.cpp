/*
 * Puts either a real GLX context or a set of recording fakes behind the zvgl table. The context is
 * built in stages, and a failed stage leaves an error text and m_ok false, with the destructor
 * releasing what was made so far. The fakes come from one function list expanded twice, first to
 * define a fake for each entry and then to store it in the table; a few entries are then replaced
 * by fakes that also fill in results. The log is shared by the whole file, so only one recorder
 * should be alive at a time.
 */
#include <GL/glx.h>
#include <X11/Xlib.h>

#include <cstdio>
#include <sstream>
#include <type_traits>

#include "gl_test_support.h"

GLTestContext::GLTestContext(int width, int height) : m_width(width), m_height(height) {
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr) {
        m_error = "no X display";
        return;
    }
    // Stored before the next stage so that the destructor closes the connection even if a later
    // stage fails.
    m_display = display;
    // GLX_RGBA and GLX_DOUBLEBUFFER are flags without a value, the other names each take a minimum
    // size, and None ends the list.
    int attributes[] = {GLX_RGBA, GLX_DOUBLEBUFFER, GLX_RED_SIZE, 8, GLX_GREEN_SIZE, 8,
                        GLX_BLUE_SIZE, 8, GLX_ALPHA_SIZE, 8, GLX_DEPTH_SIZE, 24,
                        GLX_STENCIL_SIZE, 8, None};
    XVisualInfo* visual = glXChooseVisual(display, DefaultScreen(display), attributes);
    if (visual == nullptr) {
        m_error = "no GLX visual";
        return;
    }
    Window root = RootWindow(display, visual->screen);
    XSetWindowAttributes wa = {};
    // The chosen visual can differ from the root window's. A window cannot then inherit the root's
    // colormap and border, and creating it without its own would fail with BadMatch.
    wa.colormap = XCreateColormap(display, root, visual->visual, AllocNone);
    wa.border_pixel = 0;
    m_window = XCreateWindow(display, root, 0, 0, width, height, 0, visual->depth, InputOutput,
                             visual->visual, CWBorderPixel | CWColormap, &wa);
    GLXContext context = glXCreateContext(display, visual, nullptr, True);
    XFree(visual);
    if (context == nullptr) {
        m_error = "no GLX context";
        return;
    }
    m_context = context;
    if (!glXMakeCurrent(display, m_window, context)) {
        m_error = "cannot make the context current";
        return;
    }
    if (!GL_Load()) {
        m_error = "GL entry points missing";
        return;
    }
    m_ok = true;
}

// The context is released before it is destroyed, since GLX puts off destroying a current one. The
// display goes last because the other calls need the connection.
GLTestContext::~GLTestContext() {
    Display* display = static_cast<Display*>(m_display);
    if (display == nullptr) return;
    if (m_context != nullptr) {
        glXMakeCurrent(display, None, nullptr);
        glXDestroyContext(display, static_cast<GLXContext>(m_context));
    }
    if (m_window != 0) XDestroyWindow(display, m_window);
    XCloseDisplay(display);
}

unsigned GLTestContext::Pixel(int x, int y) const {
    unsigned char rgba[4] = {0, 0, 0, 0};
    // GL counts rows from the bottom: with a height of 64, y = 0 reads row 63.
    zvgl.ReadPixels(x, m_height - 1 - y, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, rgba);
    return rgba[0] | (rgba[1] << 8) | (rgba[2] << 16) | (unsigned(rgba[3]) << 24);
}

namespace {

std::vector<std::string> g_calls;

// Pointers are reduced to "null" or "ptr" so that the text is the same in each run. GLboolean is a
// character type, so without the cast GL_TRUE would print as an unreadable character instead of 1.
template <typename T>
void Put(std::ostringstream& out, T value) {
    if constexpr (std::is_pointer_v<T>) {
        out << (value == nullptr ? "null" : "ptr");
    } else if constexpr (std::is_same_v<T, GLboolean>) {
        out << int(value);
    } else {
        out << value;
    }
}

// The counter puts a comma before each argument but the first: the arguments 3553 and 1 give
// "name(3553, 1)", and no arguments give "name()".
template <typename... A>
void Record(const char* name, A... args) {
    std::ostringstream out;
    out << name << "(";
    int i = 0;
    ((out << (i++ ? ", " : ""), Put(out, args)), ...);
    out << ")";
    g_calls.push_back(out.str());
}

// `RecordAs{"glFlush"} (args)` records a call whatever its argument count.
struct RecordAs {
    const char* name;
    template <typename... A>
    void operator()(A... args) const { Record(name, args...); }
};

// Fakes answer zero, except that generators hand out increasing ids so that
// code which checks for 0 ("not created") sees a created object.
GLuint g_nextId = 1;
// The counter is not reset between recorders, so tests should not expect particular ids.
void FillIds(GLsizei n, GLuint* ids) {
    for (GLsizei i = 0; ids != nullptr && i < n; ++i) ids[i] = g_nextId++;
}

// The args parameter comes with its own parentheses, which turns the RecordAs line into a call.
// These functions are not templates, so the return is compiled for void too; FakeResult<void>
// keeps it valid.
#define ZV_GL(ret, name, params, args)           \
    ret Fake_##name params {                     \
        RecordAs{"gl" #name} args;               \
        if constexpr (!std::is_void_v<ret>) {    \
            return ZV_GL_RESULT(ret, #name);     \
        }                                        \
    }
template <typename R>
R FakeResult(const char* name) {
    if constexpr (std::is_same_v<R, GLuint>) {
        std::string n(name);
        // These two return their id instead of filling an array, so they draw from the same
        // counter here.
        if (n == "CreateShader" || n == "CreateProgram") return g_nextId++;
        return 0;
    } else if constexpr (std::is_same_v<R, GLenum>) {
        std::string n(name);
        return n == "CheckFramebufferStatus" ? GL_FRAMEBUFFER_COMPLETE : GL_NO_ERROR;
    } else if constexpr (std::is_same_v<R, GLint>) {
        return 0;
    } else {
        return R();
    }
}
#define ZV_GL_RESULT(ret, name) FakeResult<ret>(name)
#include "gfx/gl_functions.inc"
#undef ZV_GL

// The special fakes must be set after the list is expanded, or the plain ones would overwrite
// them.
void InstallFakes() {
#define ZV_GL(ret, name, params, args) zvgl.name = Fake_##name;
#include "gfx/gl_functions.inc"
#undef ZV_GL
    // Generators fill their id arrays so that objects look created.
    zvgl.GenTextures = [](GLsizei n, GLuint* ids) { Record("glGenTextures", n, ids); FillIds(n, ids); };
    zvgl.GenBuffers = [](GLsizei n, GLuint* ids) { Record("glGenBuffers", n, ids); FillIds(n, ids); };
    zvgl.GenFramebuffers = [](GLsizei n, GLuint* ids) { Record("glGenFramebuffers", n, ids); FillIds(n, ids); };
    zvgl.GenRenderbuffers = [](GLsizei n, GLuint* ids) { Record("glGenRenderbuffers", n, ids); FillIds(n, ids); };
    // Status queries answer success so that compile and link checks pass.
    zvgl.GetShaderiv = [](GLuint id, GLenum p, GLint* v) { Record("glGetShaderiv", id, p, v); if (v) *v = (p == GL_COMPILE_STATUS) ? GL_TRUE : 0; };
    // Queries other than the link status get 0, so an info log has length 0.
    zvgl.GetProgramiv = [](GLuint id, GLenum p, GLint* v) { Record("glGetProgramiv", id, p, v); if (v) *v = (p == GL_LINK_STATUS) ? GL_TRUE : 0; };
}

}  // namespace

// The table is copied in the initializer list, before InstallFakes overwrites it.
GLRecorder::GLRecorder() : m_saved(zvgl) {
    g_calls.clear();
    InstallFakes();
}

GLRecorder::~GLRecorder() {
    zvgl = m_saved;
    g_calls.clear();
}

// The reference shows the live log, which grows with later calls and is emptied by Clear; copy it
// to keep a snapshot.
const std::vector<std::string>& GLRecorder::Calls() const { return g_calls; }
void GLRecorder::Clear() { g_calls.clear(); }

// A prefix also matches longer names: "glBindBuffer" counts glBindBufferBase too, so add the
// opening parenthesis to count one function alone.
int GLRecorder::Count(const std::string& prefix) const {
    int n = 0;
    for (const std::string& c : g_calls) n += c.compare(0, prefix.size(), prefix) == 0;
    return n;
}

std::string GLRecorder::Text() const {
    std::string out;
    for (const std::string& c : g_calls) out += c + "\n";
    return out;
}
