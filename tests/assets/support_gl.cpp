// The graphics tests' real GL context and GL recorder, shared with the
// asset tests that draw.
#include "gfx/support_gl.cpp"
