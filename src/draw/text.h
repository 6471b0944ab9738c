// Inside the drawing subsystem: the line list of the text layout. The public
// text operations (GR_Text_*) are declared in draw/draw.h.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

class CFontQX;

// A text decoded to code points and split into lines. Every line lies in
// the one code-point buffer; a line normally ends at a 0 the splitter wrote
// over its break character, but a character that alone is wider than the
// wrap width ends its line without one, so each line also records its end.
class TStringList {
public:
    TStringList() = default;
    ~TStringList() { Clear(); }
    TStringList(const TStringList&) = delete;
    TStringList& operator=(const TStringList&) = delete;

    void Clear();
    int32_t Count() const { return int32_t(m_lines.size()); }
    // The number of code points of line i.
    int32_t Length(int32_t i) const { return m_lines[size_t(i)].end - m_lines[size_t(i)].start; }

    // Line i as a zero-terminated code-point string for as long as the view
    // lives (the code point after the line is put back afterwards).
    class View {
    public:
        View(TStringList& list, int32_t i);
        ~View();
        View(const View&) = delete;
        View& operator=(const View&) = delete;
        const int32_t* Codes() const { return m_codes; }

    private:
        int32_t* m_codes;
        int32_t* m_end;
        int32_t m_saved;
    };

    struct Line {
        int32_t start;
        int32_t end;
    };
    int32_t* m_buffer = nullptr;  // n + 1 code points, the last one 0
    int32_t m_size = 0;           // n
    std::vector<Line> m_lines;
};

// Splits a UTF-8 text into lines (the text is rewritten in place for legacy
// newlines: pass a private copy). A negative max width means no wrapping.
void GR_Text_SplitLines(char* text, int32_t maxWidth, TStringList* list);
// The font in use (the current font, else the default font, made on first
// need); null only when no font can be made.
CFontQX* GR_Text_FontInUse();
