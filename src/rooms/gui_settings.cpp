// The GUI settings in their least form: the GUI size (-1 in a side that
// follows the window), the mouse offset subtracted from window positions,
// the maximised GUI's settings (off; the setters give an offset of 2^31 when
// none is given, and -1 stands until a setter runs),
// and the matrix from window to GUI coordinates (the identity until the
// application surface's placement sets it).
#include <cstring>

#include "rooms/rooms.h"

namespace {

int32_t g_guiWidth = -1, g_guiHeight = -1;
int32_t g_guiOffsetX = 0, g_guiOffsetY = 0;
bool g_maximise = false;
float g_maximiseOffsetX = -1.0f, g_maximiseOffsetY = -1.0f;
float g_maximiseScaleX = 1.0f, g_maximiseScaleY = 1.0f;
float g_guiMatrix[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

}  // namespace

void GUI_GetSize(int32_t* width, int32_t* height) {
    *width = g_guiWidth;
    *height = g_guiHeight;
}

void GUI_SetSize(int32_t width, int32_t height) {
    g_guiWidth = width;
    g_guiHeight = height;
}

void GUI_GetMouseOffset(int32_t* x, int32_t* y) {
    *x = g_guiOffsetX;
    *y = g_guiOffsetY;
}

void GUI_SetMaximise(bool on, float offsetX, float offsetY, float scaleX, float scaleY) {
    g_maximise = on;
    g_maximiseOffsetX = offsetX;
    g_maximiseOffsetY = offsetY;
    g_maximiseScaleX = scaleX;
    g_maximiseScaleY = scaleY;
}

void GUI_GetMaximise(bool* on, float* offsetX, float* offsetY, float* scaleX, float* scaleY) {
    *on = g_maximise;
    *offsetX = g_maximiseOffsetX;
    *offsetY = g_maximiseOffsetY;
    *scaleX = g_maximiseScaleX;
    *scaleY = g_maximiseScaleY;
}

void GUI_Reset() {
    g_guiWidth = g_guiHeight = -1;
    g_guiOffsetX = g_guiOffsetY = 0;
    // 2^31 stands for no offset.
    GUI_SetMaximise(false, 2147483648.0f, 2147483648.0f, 1.0f, 1.0f);
    const float identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    GUI_SetMatrix(identity);
}

void GUI_SetMatrix(const float matrix[16]) { memcpy(g_guiMatrix, matrix, sizeof g_guiMatrix); }

void GUI_TransformPoint(float x, float y, float* guiX, float* guiY) {
    const float* m = g_guiMatrix;
    *guiX = m[0] * x + m[4] * y + m[12];
    *guiY = m[1] * x + m[5] * y + m[13];
}
