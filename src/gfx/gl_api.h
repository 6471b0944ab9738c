// The one table through which the back end reaches OpenGL. Every entry is
// resolved once by glXGetProcAddressARB (GL_Load) after a context exists; a
// test replaces entries with recording fakes before drawing. Calls read
// `zvgl.Name(...)`, so a reader sees the GL call each line makes.
#pragma once
#include <GL/gl.h>
#include <GL/glext.h>

struct GLApi {
#define ZV_GL(ret, name, params, args) ret(*name) params;
#include "gfx/gl_functions.inc"
#undef ZV_GL
};

extern GLApi zvgl;

// Resolves every entry against the current context. Returns false, naming
// the first missing entry point on the console, when one cannot be found.
bool GL_Load();

// Names of the entries in table order (for fakes and messages).
extern const char* const GL_EntryNames[];
extern const int GL_EntryCount;
