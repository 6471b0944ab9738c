// The GL test context and recorder of the graphics tests, shared with the
// particle drawing tests of this folder.
#include "gfx/support_gl.cpp"
