/*
 * Expands the function list of gl_functions.inc twice, once into the name table and once into the
 * lookups that fill zvgl, so both keep the same order.
 */
#include "gfx/gl_api.h"

#include <GL/glx.h>

#include "foundation/console.h"

GLApi zvgl = {};

const char* const GL_EntryNames[] = {
#define ZV_GL(ret, name, params, args) "gl" #name,
#include "gfx/gl_functions.inc"
#undef ZV_GL
};
const int GL_EntryCount = sizeof(GL_EntryNames) / sizeof(GL_EntryNames[0]);

bool GL_Load() {
    // Also limits the report to one line: after the first miss the remaining entries are still
    // looked up, but silently.
    bool ok = true;
#define ZV_GL(ret, name, params, args)                                                   \
    zvgl.name = reinterpret_cast<ret(*) params>(                                        \
        glXGetProcAddressARB(reinterpret_cast<const GLubyte*>("gl" #name)));            \
    if (zvgl.name == nullptr && ok) {                                                    \
        MainConsole->Output("OpenGL: entry point gl%s is missing\n", #name);               \
        ok = false;                                                                      \
    }
#include "gfx/gl_functions.inc"
#undef ZV_GL
    return ok;
}
