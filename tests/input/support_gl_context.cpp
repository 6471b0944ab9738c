// The GL test context of the graphics tests, for the virtual buttons' drawing.
#include "gfx/support_gl.cpp"
