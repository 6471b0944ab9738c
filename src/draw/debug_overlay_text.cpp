// The debug-text toolkit: the built-in bitmap font (codes 32 to 136 of the
// debug font image), plain, centred, outlined and wrapped printf-style text.
// Characters outside the table other than the tab neither draw nor advance.
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "draw/debug_overlay.h"
#include "draw/draw.h"
#include "gfx/builtin_images.h"
#include "gfx/vertex_batch.h"
#include "gfx/window.h"

namespace {

// Turns printf-style formats into text in a fixed 2048-byte stack buffer, so a longer result is
// cut to 2047 bytes plus the terminator, and draws it as textured quads. The printing functions
// all end in DebugText_Draw, which looks up glyphs and fills the vertex batch; the centred and
// wrapped ones measure with DebugText_Width first. Measuring and drawing read the same glyph
// table, so they agree for unscaled text without tabs. An outline is the same text drawn at small
// offsets before the final colour.
constexpr int kFormatBuffer = 2048;

// Each glyph takes four bytes: left, top, width and height in the font image, so 'A' (65) starts
// at byte (65 - 32) * 4 = 132. Callers cast to unsigned char because a signed char would turn
// codes 128 to 136 negative.
const uint8_t* Glyph(unsigned char c) {
    if (c < 32 || c > 136) return nullptr;
    return &BuiltinImages_DebugFontGlyphs[(c - 32) * 4];
}

int Advance(unsigned char c) {
    const uint8_t* g = Glyph(c);
    return g != nullptr ? g[2] : 0;
}

int AtHeight() { return Glyph('@')[3]; }

int WindowWidth() { return Display_WindowSize.width; }

}  // namespace

// Returns the pixels advanced, spaces and tabs included, even when the batch gives no vertices;
// null or empty text gives 0. The start is cut to whole pixels, and the scales size the glyphs but
// not the tab stops.
int DebugText_Draw(uint32_t colour, const char* text, int maxChars, float x, float y, float xScale, float yScale) {
    if (text == nullptr) return 0;
    x = float(static_cast<int>(x));
    y = float(static_cast<int>(y));
    const float startX = x;
    int n = 0;
    while (n < maxChars && text[n] != '\0') ++n;
    if (n == 0) return 0;
    auto* v = static_cast<VertexTextured*>(
        Graphics_AllocVerts(4, DebugOverlay.font, kLayoutTextured, 6 * n));
    int drawn = 0;
    for (int i = 0; i < n; ++i) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if (c == '\t') {
            // Tab stops are multiples of 64 in window coordinates, not counted from startX: x = 70
            // moves to 128, while x = 64 is already on a stop and stays.
            x = float(static_cast<int>((x + 63.0f) / 64.0f) * 64);
            continue;
        }
        const uint8_t* g = Glyph(c);
        if (g == nullptr) continue;
        const float a = float(g[2]) * xScale;
        if (c != ' ' && v != nullptr) {
            const float u0 = g[0] / 256.0f, v0 = g[1] / 128.0f;
            const float u1 = (g[0] + g[2]) / 256.0f, v1 = (g[1] + g[3]) / 128.0f;
            const float x1 = x + a, y1 = y + float(g[3]) * yScale;
            const VertexTextured corners[6] = {
                {u0, v0, colour, x, y, 0.7f},   {u1, v0, colour, x1, y, 0.7f},  {u1, v1, colour, x1, y1, 0.7f},
                {u1, v1, colour, x1, y1, 0.7f}, {u0, v1, colour, x, y1, 0.7f}, {u0, v0, colour, x, y, 0.7f},
            };
            memcpy(v, corners, sizeof corners);
            // v moves only past a written quad, so the used vertices stay packed at the front and
            // the surplus is one run at the end: "a b" asks for 18 and gives back 6.
            v += 6;
            ++drawn;
        }
        x += a;
    }
    // Room asked for characters that drew nothing goes back to the batch.
    if (v != nullptr && drawn < n) Graphics_ReturnVerts(6 * (n - drawn));
    return static_cast<int>(x) - static_cast<int>(startX);
}

// Unscaled width of at most n characters. A tab counts 0 here, since its size in DebugText_Draw
// depends on the x it is reached at.
int DebugText_Width(const char* text, int n) {
    if (text == nullptr) return 0;
    int width = 0;
    for (int i = 0; i < n && text[i] != '\0'; ++i) width += Advance(static_cast<unsigned char>(text[i]));
    return width;
}

void DebugText_Print(uint32_t colour, float x, float y, const char* format, ...) {
    if (format == nullptr) return;
    char text[kFormatBuffer];
    va_list args;
    va_start(args, format);
    vsnprintf(text, sizeof text, format, args);
    va_end(args);
    DebugText_Draw(colour, text, kFormatBuffer, x, y, 1.0f, 1.0f);
}

void DebugText_PrintCentred(uint32_t colour, float y, int width, const char* format, ...) {
    if (format == nullptr) return;
    char text[kFormatBuffer];
    va_list args;
    va_start(args, format);
    vsnprintf(text, sizeof text, format, args);
    va_end(args);
    const int textWidth = DebugText_Width(text, kFormatBuffer);
    // The draw cuts the half pixel away: width 100 with text 41 wide gives 30, and text 40 wide
    // gives 30.5, drawn at 30.
    DebugText_Draw(colour, text, kFormatBuffer, float(width + 1 - textWidth) * 0.5f, y, 1.0f, 1.0f);
}

namespace {

// The four diagonal passes come first so that the text colour covers them. The 2 added to the
// width is the outline's pixel on either side, so an empty text still returns 2.
int DrawOutlined(uint32_t outline, uint32_t colour, float x, float y, const char* text) {
    DebugText_Draw(outline, text, kFormatBuffer, x - 1, y - 1, 1.0f, 1.0f);
    DebugText_Draw(outline, text, kFormatBuffer, x + 1, y - 1, 1.0f, 1.0f);
    DebugText_Draw(outline, text, kFormatBuffer, x - 1, y + 1, 1.0f, 1.0f);
    DebugText_Draw(outline, text, kFormatBuffer, x + 1, y + 1, 1.0f, 1.0f);
    return DebugText_Draw(colour, text, kFormatBuffer, x, y, 1.0f, 1.0f) + 2;
}

}  // namespace

int DebugText_PrintOutlined(uint32_t outline, uint32_t colour, float x, float y, const char* format, ...) {
    if (format == nullptr) return 0;
    char text[kFormatBuffer];
    va_list args;
    va_start(args, format);
    vsnprintf(text, sizeof text, format, args);
    va_end(args);
    return DrawOutlined(outline, colour, x, y, text);
}

// The text is drawn as it stands, not as a format, so percent signs in it are harmless.
void DebugText_PrintCentredLine(uint32_t outline, uint32_t colour, const char* text, float y) {
    if (text == nullptr) return;
    const int x = (WindowWidth() - DebugText_Width(text, kFormatBuffer) + 1) / 2;
    DrawOutlined(outline, colour, float(x), y, text);
}

int DebugText_PrintWrapped(int x, int y, uint32_t outline, uint32_t colour, const char* format, ...) {
    if (format == nullptr) return 0;
    char text[kFormatBuffer];
    va_list args;
    va_start(args, format);
    vsnprintf(text, sizeof text, format, args);
    va_end(args);
    const int limit = WindowWidth() - 4;
    const int step = AtHeight() + 2;
    int lastWidth = 0;
    const char* p = text;
    // Skipping spaces and line feeds before each line also swallows blank lines, which therefore
    // take no height. The first character left is neither, so each round consumes at least one and
    // the loop ends.
    while (*p != '\0') {
        while (*p == ' ' || *p == '\n') ++p;
        if (*p == '\0') break;
        // The longest run up to a line feed that fits, broken at its last
        // space; a word wider than the line stands alone.
        int length = 0, breakAt = 0, width = 0;
        while (p[length] != '\0' && p[length] != '\n') {
            const int a = Advance(static_cast<unsigned char>(p[length]));
            if (width + a > limit && length > 0) break;
            width += a;
            ++length;
            if (p[length] == ' ') breakAt = length;
        }
        // Cut only when the width stopped the run. With a limit of 50 and characters 10 wide, "one
        // two" stops at length 5 and goes back to 3, giving "one". Without a space the cut falls
        // inside the word and the rest goes on the next line.
        if (p[length] != '\0' && p[length] != '\n' && breakAt > 0) length = breakAt;
        char line[kFormatBuffer];
        memcpy(line, p, size_t(length));
        line[length] = '\0';
        lastWidth = DebugText_Width(line, length);
        const int lx = x == DEBUG_TEXT_CENTRED ? (limit - lastWidth) / 2 : x;
        DebugText_Draw(outline, line, length, float(lx - 1), float(y), 1.0f, 1.0f);
        DebugText_Draw(outline, line, length, float(lx + 1), float(y), 1.0f, 1.0f);
        DebugText_Draw(outline, line, length, float(lx), float(y - 1), 1.0f, 1.0f);
        DebugText_Draw(outline, line, length, float(lx), float(y + 2), 1.0f, 1.0f);
        DebugText_Draw(colour, line, length, float(lx), float(y), 1.0f, 1.0f);
        y += step;
        p += length;
    }
    // Width of the last line only, without its outline; 0 when the text held nothing but spaces
    // and line feeds.
    return lastWidth;
}
