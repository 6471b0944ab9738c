// Text layout: the current font with a default font made on first need,
// alignment, splitting a text into lines (legacy '#' newlines, line feeds and
// carriage returns, word wrap) and drawing the lines through the font. The
// glyph metrics and the drawing of one line belong to the font.
#include "draw/text.h"

#include <cmath>

#include "assets/assets.h"
#include "draw/draw.h"
#include "foundation/memory_manager.h"
#include "foundation/text.h"
#include "gfx/builtin_images.h"
#include "gfx/device.h"
#include "gfx/gfx.h"
#include "gfx/textures.h"
#include "runtime/runtime.h"

namespace {

// The width that means no wrapping.
constexpr int32_t kNoWrap = 10000000;

// -1 means no font is chosen. Any other index is checked against the font table again on each use,
// so a font that has gone falls back to the default one.
int32_t g_currentFont = -1;
// 0 starts the line at x, 1 centres it on x and 2 ends it there; g_vAlign does the same for the
// block of lines and y.
int32_t g_hAlign = 0;
int32_t g_vAlign = 0;
CFontQX* g_defaultFont = nullptr;
// Borrowed, never deleted through this pointer: it is either a font of the font table or
// g_defaultFont, as the last GR_Text_FontInUse call found it.
CFontQX* g_fontInUse = nullptr;
// The texture-table entry of the legacy font's built-in image.
int32_t g_debugFontTexture = -1;

// Builds the default font once; later calls return at once until GR_Text_Shutdown deletes it.
// Layer-era games use the built-in record, older ones a glyph table over a 256 x 128 texture.
void MakeDefaultFont() {
    if (g_defaultFont != nullptr) return;
    if (Game_LayerEra) {
        g_defaultFont = new CFontQX(Font_BuiltinRecord);
        return;
    }
    if (!Texture_Exists(g_debugFontTexture)) {
        GLTexture* texture = BuiltinImages_CreateTexture(kBuiltinImageDebugFont);
        // When the image cannot be made the index stays -1, and the font below is still built with
        // it.
        g_debugFontTexture = texture != nullptr ? Texture_AddGLTexture(texture, 256, 128) : -1;
    }
    g_defaultFont = new CFontQX(BuiltinImages_DebugFontGlyphs, 32, 136, g_debugFontTexture);
}

// The default font survives this, so GR_Text_Reset does not cost a rebuild.
void ResetState() {
    g_currentFont = -1;
    g_hAlign = 0;
    g_vAlign = 0;
    Graphics_SetDrawColour(0x000000);
    Graphics_SetDrawAlpha(1.0f);
}

}  // namespace

// --- The line list

void TStringList::Clear() {
    if (m_buffer != nullptr) ZV_FREE(m_buffer);
    m_buffer = nullptr;
    m_size = 0;
    m_lines.clear();
}

// The end lies at most at index n, which the extra slot of the buffer covers, so the write below
// stays in bounds. Keep one view of a list alive at a time: after a one-character line with no
// break, the end is the first code point of the next line, which would read as empty meanwhile.
TStringList::View::View(TStringList& list, int32_t i) {
    const Line& line = list.m_lines[size_t(i)];
    m_codes = list.m_buffer + line.start;
    m_end = list.m_buffer + line.end;
    m_saved = *m_end;
    *m_end = 0;
}

TStringList::View::~View() { *m_end = m_saved; }

// Every measuring and drawing call comes through here first, so a changed or removed font takes
// effect on the next call.
CFontQX* GR_Text_FontInUse() {
    if (Font_Exists(g_currentFont)) {
        g_fontInUse = Font_Data(g_currentFont);
    } else {
        MakeDefaultFont();
        g_fontInUse = g_defaultFont;
    }
    return g_fontInUse;
}

void GR_Text_SelectFont() { GR_Text_FontInUse(); }

// Decodes the text once, then records lines as start and end indices into that buffer. Null text,
// empty text and a failed allocation all leave the list empty, which callers treat as nothing to
// measure or draw.
void GR_Text_SplitLines(char* text, int32_t maxWidth, TStringList* list) {
    list->Clear();
    if (text == nullptr) return;
    // Must run before decoding, since it rewrites the text; its result is the number of code
    // points decoded below.
    const int32_t n = ConvertLegacyNewlines(text);
    if (n <= 0) return;
    // The extra slot holds a 0, so the scans below may look at buf[p] when p has reached n.
    int32_t* buf = static_cast<int32_t*>(ZV_ALLOC(sizeof(int32_t) * (size_t(n) + 1), false));
    if (buf == nullptr) return;
    const char* cursor = text;
    for (int32_t i = 0; i < n; ++i) buf[i] = int32_t(UTF8_DecodeChar(&cursor));
    buf[n] = 0;
    list->m_buffer = buf;
    list->m_size = n;
    auto add = [list](int32_t start, int32_t end) { list->m_lines.push_back({start, end}); };

    const int32_t w = maxWidth < 0 ? kNoWrap : maxWidth;
    int32_t s = 0, p = 0;
    int32_t c = buf[0];
    if (w == kNoWrap) {
        while (s < n) {
            p = s;
            while (p < n && buf[p] != 10 && buf[p] != 13) ++p;
            // On an empty stretch c keeps the previous break character, which is how a pair is
            // recognised. For a, CR, LF, b the CR ends the first line, then p == s at the LF with
            // c still 13, so the LF is skipped.
            if (p > s) c = buf[p];
            if ((c == 10 && buf[p] == 13) || (c == 13 && buf[p] == 10)) {
                // The second half of a CR LF or LF CR pair.
                s = p + 1;
                // c is deliberately not updated: in CR LF CR LF the second CR would otherwise pair
                // with the first LF, and an empty line would be lost.
                continue;
            }
            c = buf[p];
            buf[p] = 0;
            add(s, p);
            // A break at the very end of the text adds no empty line after it, because s then
            // reaches n.
            s = p + 1;
        }
        return;
    }

    CFontQX* font = GR_Text_FontInUse();
    while (s < n) {
        p = s;
        while (p < n && buf[p] == 32) ++p;
        // Leading spaces have been passed over unmeasured, though they stay in the line. A width
        // of 0 skips the measuring as well.
        if (p < n && w > 0 && font != nullptr) {
            int32_t sum = 0;
            while (p < n && buf[p] != 10 && sum < w) sum += font->GlyphAdvance(buf[p++]);
            // The loop stops once the sum reaches the width, so an exact fit keeps its last
            // character and an overshoot gives it back. With advances of 10 and a width of 25 the
            // sum reaches 30 and p steps back to two characters.
            if (sum > w) --p;
        }
        // Tested before the p == s case, so that a line feed at the start gives an empty line
        // instead of being taken for a character that is too wide.
        if (buf[p] == 10) {
            buf[p] = 0;
            add(s, p);
            s = p + 1;
            continue;
        }
        if (p == s) {
            // One character alone is wider than the width: it takes a line
            // of its own rather than the rest of the text being dropped. A
            // line feed or space right after it is the break.
            const int32_t next = buf[s + 1];
            // No 0 is written at the end here, because that slot may hold the first character of
            // the next line; the view supplies the terminator.
            add(s, s + 1);
            if (next == 10 || next == 32) {
                buf[s + 1] = 0;
                s += 2;
            } else {
                s += 1;
            }
            continue;
        }
        if (p != n && buf[p] != 32) {
            // The limit falls inside a word: break at the last space before it.
            int32_t q = p - 1;
            while (q >= s + 1 && buf[q] != 32) --q;
            // With advances of 10 and a width of 40, "ab cd" stops at the d, goes back to the
            // space at index 2 and yields "ab", then "cd". If no space is found, p = s marks a
            // word that cannot be broken.
            p = q >= s + 1 ? q : s;
        }
        // Spaces before the break are left out, so they do not shift centred or right-aligned
        // lines.
        if (p > s) {
            while (p > s && buf[p - 1] == 32) --p;
        }
        if (p == s) {
            // A single word longer than the width stays whole on its own line.
            while (buf[p] != 32 && buf[p] != 0) ++p;
        }
        // Only a space at s leads here. Dropping it and trying again guarantees progress, and a
        // remainder made of spaces alone adds no line.
        if (p == s) {
            ++s;
            continue;
        }
        buf[p] = 0;
        add(s, p);
        // Steps over the break character just overwritten, or past n when the line ran to the end
        // of the text.
        s = p + 1;
    }
}

// --- State

void GR_Text_SetFont(int32_t index) {
    // An unknown index selects the default font rather than keeping the previous choice.
    if (!Font_Exists(index)) {
        MakeDefaultFont();
        g_currentFont = -1;
        return;
    }
    g_currentFont = index;
}

int32_t GR_Text_GetFont() { return g_currentFont; }

// Values other than 1 and 2 become 0, so the drawing code needs to handle just three cases.
void GR_Text_SetHAlign(int32_t value) { g_hAlign = value == 2 ? 2 : value == 1 ? 1 : 0; }
void GR_Text_SetVAlign(int32_t value) { g_vAlign = value == 2 ? 2 : value == 1 ? 1 : 0; }
int32_t GR_Text_GetHAlign() { return g_hAlign; }
int32_t GR_Text_GetVAlign() { return g_vAlign; }

void GR_Text_Reset() { ResetState(); }

void GR_Text_Shutdown() {
    ResetState();
    delete g_defaultFont;
    g_defaultFont = nullptr;
    // It may point at the default font just deleted.
    g_fontInUse = nullptr;
    // The texture went with the texture table; only its index is forgotten.
    g_debugFontTexture = -1;
}

// --- Measuring

int32_t GR_Text_Width(char* text, int32_t maxWidth) {
    CFontQX* font = GR_Text_FontInUse();
    if (font == nullptr) return 0;
    TStringList list;
    GR_Text_SplitLines(text, maxWidth, &list);
    int32_t widest = 0;
    for (int32_t i = 0; i < list.Count(); ++i) {
        // The font reads up to a 0, so each line has to be measured through a view.
        TStringList::View line(list, i);
        const int32_t w = font->TextWidth(line.Codes());
        if (w > widest) widest = w;
    }
    return widest;
}

int32_t GR_Text_Height(char* text, int32_t separation, int32_t maxWidth) {
    CFontQX* font = GR_Text_FontInUse();
    if (font == nullptr) return 0;
    TStringList list;
    GR_Text_SplitLines(text, maxWidth, &list);
    // Without this, zero lines would give lineHeight - separation instead of 0.
    if (list.Count() == 0) return 0;
    const int32_t lineHeight = font->LineHeight();
    if (separation < 0) separation = lineHeight;
    // The last line counts with its full height, not the separation: three lines of height 16 at
    // separation 20 give 2 * 20 + 16 = 56.
    return separation * (list.Count() - 1) + lineHeight;
}

// --- Drawing

namespace {

// Plain and coloured drawing differ only in the call that draws a line.
template <typename DrawLine>
void DrawLines(CFontQX* font, char* text, int32_t separation, int32_t maxWidth, float x, float y, DrawLine draw) {
    TStringList list;
    GR_Text_SplitLines(text, maxWidth, &list);
    if (separation < 0) separation = font->LineHeight();
    const int32_t k = list.Count();
    float lineY = y;
    // The block counts as k * separation, which differs from GR_Text_Height when the separation is
    // not the line height. Three lines at 15 move up by 45 for the bottom and, in whole pixels, by
    // 22 for the middle.
    if (g_vAlign == 2) lineY = y - float(k * separation);
    if (g_vAlign == 1) lineY = y - float((k * separation) / 2);
    for (int32_t i = 0; i < k; ++i) {
        // Empty lines draw nothing but still move lineY down.
        if (list.Length(i) > 0) {
            TStringList::View line(list, i);
            int32_t offset = 0;
            if (g_hAlign != 0) {
                const int32_t width = font->TextWidth(line.Codes());
                offset = g_hAlign == 1 ? -(width / 2) : -width;
            }
            draw(line.Codes(), x + float(offset), lineY);
        }
        lineY += float(separation);
    }
}

template <typename DrawLine>
void DrawLinesTransformed(CFontQX* font, char* text, int32_t separation, int32_t maxWidth, float x, float y,
                          float xScale, float yScale, float angle, DrawLine draw) {
    TStringList list;
    GR_Text_SplitLines(text, maxWidth, &list);
    const float a = 3.1415927f * angle / 180.0f;
    const float s = std::sin(a), c = std::cos(a);
    if (separation < 0) separation = font->LineHeight();
    // The step from one line to the next, at right angles to the text. At 90 degrees the text runs
    // up the screen, so the next line lies one separation to the right and not below.
    const float stepX = float(separation) * s * yScale, stepY = float(separation) * c * yScale;
    const int32_t k = list.Count();
    float px = x, py = y;
    if (g_vAlign == 2) {
        px -= float(k) * stepX;
        py -= float(k) * stepY;
    } else if (g_vAlign == 1) {
        // Halves are kept as fractions here, while DrawLines rounds to whole pixels.
        px -= float(k) * 0.5f * stepX;
        py -= float(k) * 0.5f * stepY;
    }
    for (int32_t i = 0; i < k; ++i) {
        if (list.Length(i) > 0) {
            TStringList::View line(list, i);
            float h = 0.0f;
            if (g_hAlign != 0) {
                const float width = float(font->TextWidth(line.Codes()));
                h = g_hAlign == 1 ? -(width * xScale * 0.5f) : -(width * xScale);
            }
            draw(line.Codes(), px + c * h, py - s * h);
        }
        px += stepX;
        py += stepY;
    }
}

}  // namespace

void GR_Text_Draw(char* text, int32_t separation, int32_t maxWidth, float x, float y) {
    DebugTiming_Push(0xFFFF00, "Text");
    CFontQX* font = GR_Text_FontInUse();
    // A missing font skips the drawing but not the pop, which keeps the timing marks paired.
    if (font != nullptr) {
        const uint32_t colour = Graphics_GetDrawColour();
        const float alpha = Graphics_GetDrawAlpha();
        DrawLines(font, text, separation, maxWidth, x, y, [&](const int32_t* codes, float lx, float ly) {
            font->Draw(codes, colour, lx, ly, alpha);
        });
    }
    DebugTiming_Pop();
}

void GR_Text_DrawColour(char* text, int32_t separation, int32_t maxWidth, uint32_t c1, uint32_t c2, uint32_t c3,
                        float x, float y, float alpha, uint32_t c4) {
    // The colours and alpha come from the caller; the current draw colour and alpha play no part.
    CFontQX* font = GR_Text_FontInUse();
    if (font == nullptr) return;
    DrawLines(font, text, separation, maxWidth, x, y, [&](const int32_t* codes, float lx, float ly) {
        font->DrawColour(codes, c1, c2, c3, c4, lx, ly, alpha);
    });
}

void GR_Text_DrawTransformed(char* text, int32_t separation, int32_t maxWidth, float x, float y, float xScale,
                             float yScale, float angle) {
    DebugTiming_Push(0xFFFF00, "Text");
    CFontQX* font = GR_Text_FontInUse();
    if (font != nullptr) {
        const uint32_t colour = Graphics_GetDrawColour();
        const float alpha = Graphics_GetDrawAlpha();
        // The font's own scale goes only into the glyph call; the layout gets the caller's scales
        // unmultiplied.
        const float hs = xScale * font->m_xScale, vs = yScale * font->m_yScale;
        DrawLinesTransformed(font, text, separation, maxWidth, x, y, xScale, yScale, angle,
                             [&](const int32_t* codes, float lx, float ly) {
                                 font->DrawTransformed(codes, colour, lx, ly, hs, vs, angle, alpha);
                             });
    }
    DebugTiming_Pop();
}

void GR_Text_DrawTransformedColour(char* text, int32_t separation, int32_t maxWidth, uint32_t c1, uint32_t c2,
                                   uint32_t c3, float x, float y, float xScale, float yScale, float angle,
                                   float alpha, uint32_t c4) {
    CFontQX* font = GR_Text_FontInUse();
    if (font == nullptr) return;
    const float hs = xScale * font->m_xScale, vs = yScale * font->m_yScale;
    DrawLinesTransformed(font, text, separation, maxWidth, x, y, xScale, yScale, angle,
                         [&](const int32_t* codes, float lx, float ly) {
                             font->DrawTransformedColour(codes, c1, c2, c3, c4, lx, ly, hs, vs, angle, alpha);
                         });
}

// --- Entry points for compiled game code

namespace {

// A private copy of a text for the splitter, which rewrites it.
class TextCopy {
public:
    // A null text stays null, which the splitter turns into no lines.
    explicit TextCopy(const char* text) : m_text(text != nullptr ? MemoryManager_CopyText(text) : nullptr) {}
    ~TextCopy() {
        if (m_text != nullptr) ZV_FREE(m_text);
    }
    TextCopy(const TextCopy&) = delete;
    TextCopy& operator=(const TextCopy&) = delete;
    char* Text() { return m_text; }

private:
    char* m_text;
};

}  // namespace

void GR_DrawText(float x, float y, const char* text) {
    TextCopy copy(text);
    // The two -1 values select the font's line height as separation and no wrapping.
    GR_Text_Draw(copy.Text(), -1, -1, x, y);
}

void GR_DrawTextTransformed(float x, float y, const char* text, float xScale, float yScale, float angle) {
    TextCopy copy(text);
    GR_Text_DrawTransformed(copy.Text(), -1, -1, x, y, xScale, yScale, angle);
}

void GR_DrawTextColour(float x, float y, const char* text, uint32_t c1, uint32_t c2, uint32_t c3, uint32_t c4,
                       float alpha) {
    TextCopy copy(text);
    // Here c4 comes before alpha, but the inner call takes it last; both are numbers, so a swap
    // would still compile.
    GR_Text_DrawColour(copy.Text(), -1, -1, c1, c2, c3, x, y, alpha, c4);
}

void GR_DrawTextTransformedColour(float x, float y, const char* text, float xScale, float yScale, float angle,
                                  uint32_t c1, uint32_t c2, uint32_t c3, uint32_t c4, float alpha) {
    TextCopy copy(text);
    GR_Text_DrawTransformedColour(copy.Text(), -1, -1, c1, c2, c3, x, y, xScale, yScale, angle, alpha, c4);
}

void GR_DrawTextExtColour(float x, float y, const char* text, int32_t separation, int32_t maxWidth, uint32_t c1,
                          uint32_t c2, uint32_t c3, uint32_t c4, float alpha) {
    TextCopy copy(text);
    // Negative separation and width keep their special meanings when passed on.
    GR_Text_DrawColour(copy.Text(), separation, maxWidth, c1, c2, c3, x, y, alpha, c4);
}

void GR_DrawTextExtTransformedColour(float x, float y, const char* text, int32_t separation, int32_t maxWidth,
                                     float xScale, float yScale, float angle, uint32_t c1, uint32_t c2, uint32_t c3,
                                     uint32_t c4, float alpha) {
    TextCopy copy(text);
    GR_Text_DrawTransformedColour(copy.Text(), separation, maxWidth, c1, c2, c3, x, y, xScale, yScale, angle, alpha,
                                  c4);
}
