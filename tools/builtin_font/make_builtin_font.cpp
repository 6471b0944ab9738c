// Draws the built-in font of new-format games and writes its glyph table and
// PNG image as C++ definitions for src/assets/font_builtin_record.cpp:
//   make_builtin_font OUTPUT.inc
//
// The face is our own: every glyph is designed on a grid of 5 columns by 7
// rows (two more rows for descenders), and drawn by joining neighbouring
// grid points with a round pen about two texels wide, which makes a bold,
// anti-aliased face with the look of the debug font scaled up.
//
// Layout: 96 glyphs (codes 32 to 127), each a 9 x 17 box advancing 9 texels,
// 23 boxes to a row with two texels between boxes and three between rows,
// white glyphs on a transparent 256 x 128 image.
#include <png.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

void Fail(const char* what) {
    std::fprintf(stderr, "make_builtin_font: %s\n", what);
    std::exit(1);
}

// One glyph a line, rows separated by '/', '#' for a grid point that is
// ink. Rows 0 to 6 stand on the baseline; rows 7 and 8 are descenders.
const char* const kDesigns[96] = {
    "...../...../...../...../...../...../.....",                // 32 space
    "..#../..#../..#../..#../..#../...../..#..",                // !
    ".#.#./.#.#./...../...../...../...../.....",                // "
    ".#.#./.#.#./#####/.#.#./#####/.#.#./.#.#.",                // #
    "..#../.####/#..../.###./....#/####./..#..",                // $
    "##.../##..#/...#./..#../.#.../#..##/...##",                // %
    ".##../#..#./#.#../.#.../#.#.#/#..#./.##.#",                // &
    "..#../..#../...../...../...../...../.....",                // '
    "...#./..#../.#.../.#.../.#.../..#../...#.",                // (
    ".#.../..#../...#./...#./...#./..#../.#...",                // )
    "...../..#../#.#.#/.###./#.#.#/..#../.....",                // *
    "...../..#../..#../#####/..#../..#../.....",                // +
    "...../...../...../...../...../..#../..#../.#...",          // ,
    "...../...../...../.###./...../...../.....",                // -
    "...../...../...../...../...../...../..#..",                // .
    "....#/....#/...#./..#../.#.../#..../#....",                // /
    ".###./#...#/#...#/#.#.#/#...#/#...#/.###.",                // 0
    "..#../.##../#.#../..#../..#../..#../#####",                // 1
    ".###./#...#/....#/...#./..#../.#.../#####",                // 2
    ".###./#...#/....#/..##./....#/#...#/.###.",                // 3
    "...#./..##./.#.#./#..#./#####/...#./...#.",                // 4
    "#####/#..../####./....#/....#/#...#/.###.",                // 5
    "..##./.#.../#..../####./#...#/#...#/.###.",                // 6
    "#####/....#/...#./..#../..#../..#../..#..",                // 7
    ".###./#...#/#...#/.###./#...#/#...#/.###.",                // 8
    ".###./#...#/#...#/.####/....#/...#./.##..",                // 9
    "...../...../..#../...../...../...../..#..",                // :
    "...../...../..#../...../...../...../..#../.#...",          // ;
    "....#/...#./..#../.#.../..#../...#./....#",                // <
    "...../...../#####/...../#####/...../.....",                // =
    "#..../.#.../..#../...#./..#../.#.../#....",                // >
    ".###./#...#/....#/...#./..#../...../..#..",                // ?
    ".###./#...#/#.###/#.#.#/#.###/#..../.###.",                // @
    "..#../.#.#./#...#/#...#/#####/#...#/#...#",                // A
    "####./#...#/#...#/####./#...#/#...#/####.",                // B
    ".###./#...#/#..../#..../#..../#...#/.###.",                // C
    "###../#..#./#...#/#...#/#...#/#..#./###..",                // D
    "#####/#..../#..../####./#..../#..../#####",                // E
    "#####/#..../#..../####./#..../#..../#....",                // F
    ".###./#...#/#..../#.###/#...#/#...#/.####",                // G
    "#...#/#...#/#...#/#####/#...#/#...#/#...#",                // H
    ".###./..#../..#../..#../..#../..#../.###.",                // I
    "..###/....#/....#/....#/....#/#...#/.###.",                // J
    "#...#/#..#./#.#../##.../#.#../#..#./#...#",                // K
    "#..../#..../#..../#..../#..../#..../#####",                // L
    "#...#/##.##/#.#.#/#...#/#...#/#...#/#...#",                // M
    "#...#/#...#/##..#/#.#.#/#..##/#...#/#...#",                // N
    ".###./#...#/#...#/#...#/#...#/#...#/.###.",                // O
    "####./#...#/#...#/####./#..../#..../#....",                // P
    ".###./#...#/#...#/#...#/#.#.#/#..#./.##.#",                // Q
    "####./#...#/#...#/####./#.#../#..#./#...#",                // R
    ".####/#..../#..../.###./....#/....#/####.",                // S
    "#####/..#../..#../..#../..#../..#../..#..",                // T
    "#...#/#...#/#...#/#...#/#...#/#...#/.###.",                // U
    "#...#/#...#/#...#/#...#/.#.#./.#.#./..#..",                // V
    "#...#/#...#/#...#/#.#.#/#.#.#/##.##/#...#",                // W
    "#...#/#...#/.#.#./..#../.#.#./#...#/#...#",                // X
    "#...#/#...#/.#.#./..#../..#../..#../..#..",                // Y
    "#####/....#/...#./..#../.#.../#..../#####",                // Z
    ".###./.#.../.#.../.#.../.#.../.#.../.###.",                // [
    "#..../#..../.#.../..#../...#./....#/....#",                // backslash
    ".###./...#./...#./...#./...#./...#./.###.",                // ]
    "..#../.#.#./#...#/...../...../...../.....",                // ^
    "...../...../...../...../...../...../...../...../#####",    // _
    ".#.../..#../...../...../...../...../.....",                // `
    "...../...../.###./....#/.####/#...#/.####",                // a
    "#..../#..../####./#...#/#...#/#...#/####.",                // b
    "...../...../.####/#..../#..../#..../.####",                // c
    "....#/....#/.####/#...#/#...#/#...#/.####",                // d
    "...../...../.###./#...#/#####/#..../.####",                // e
    "..##./.#..#/.#.../####./.#.../.#.../.#...",                // f
    "...../...../.####/#...#/#...#/#...#/.####/....#/.###.",    // g
    "#..../#..../#.##./##..#/#...#/#...#/#...#",                // h
    "..#../...../.##../..#../..#../..#../.###.",                // i
    "...#./...../..##./...#./...#./...#./...#./#..#./.##..",    // j
    "#..../#..../#..#./#.#../##.../#.#../#..#.",                // k
    ".##../..#../..#../..#../..#../..#../.###.",                // l
    "...../...../##.#./#.#.#/#.#.#/#.#.#/#.#.#",                // m
    "...../...../#.##./##..#/#...#/#...#/#...#",                // n
    "...../...../.###./#...#/#...#/#...#/.###.",                // o
    "...../...../####./#...#/#...#/#...#/####./#..../#....",    // p
    "...../...../.####/#...#/#...#/#...#/.####/....#/....#",    // q
    "...../...../#.##./##..#/#..../#..../#....",                // r
    "...../...../.####/#..../.###./....#/####.",                // s
    ".#.../.#.../####./.#.../.#.../.#..#/..##.",                // t
    "...../...../#...#/#...#/#...#/#..##/.##.#",                // u
    "...../...../#...#/#...#/#...#/.#.#./..#..",                // v
    "...../...../#...#/#...#/#.#.#/#.#.#/.#.#.",                // w
    "...../...../#...#/.#.#./..#../.#.#./#...#",                // x
    "...../...../#...#/#...#/#...#/#...#/.####/....#/.###.",    // y
    "...../...../#####/...#./..#../.#.../#####",                // z
    "...##/..#../..#../##.../..#../..#../...##",                // {
    "..#../..#../..#../..#../..#../..#../..#../..#..",          // |
    "##.../..#../..#../...##/..#../..#../##...",                // }
    "...../...../.#.../#.#.#/...#./...../.....",                // ~
    "#####/#...#/#...#/#...#/#...#/#...#/#####",                // 127 (box)
};

constexpr int kImageWidth = 256;
constexpr int kImageHeight = 128;
constexpr int kBoxWidth = 9;  // also the advance
constexpr int kBoxHeight = 17;
constexpr int kBoxesPerRow = 23;
constexpr int kBoxStepX = kBoxWidth + 2;
constexpr int kBoxStepY = kBoxHeight + 3;

// Where grid point (column, row) lands inside a box, in texels, and the
// pen's radius. Columns are a little closer than rows so that neighbouring
// glyphs keep a clear gap at the 9-texel advance.
constexpr double kGridLeft = 1.7;
constexpr double kGridStepX = 1.4;
constexpr double kGridTop = 3.3;
constexpr double kGridStepY = 1.5;
constexpr double kPenRadius = 0.95;

struct Point {
    double x, y;
};
struct Segment {
    Point a, b;
};

// The grid points of a design, checked.
std::vector<std::string> Rows(const char* design) {
    std::vector<std::string> rows(1);
    for (const char* c = design; *c != '\0'; ++c) {
        if (*c == '/') {
            rows.emplace_back();
        } else if (*c == '#' || *c == '.') {
            rows.back().push_back(*c);
        } else {
            Fail("bad glyph character");
        }
    }
    if (rows.size() < 7 || rows.size() > 9) Fail("glyph not 7 to 9 rows");
    for (const std::string& row : rows) {
        if (row.size() != 5) Fail("glyph row not 5 wide");
    }
    return rows;
}

// The pen's path: every pair of ink points side by side or one above the
// other, and diagonal pairs whose corner is not already turned through an
// orthogonal neighbour (that would only thicken the corner). A point with no
// neighbour is a dot.
std::vector<Segment> Strokes(const std::vector<std::string>& rows) {
    const int height = static_cast<int>(rows.size());
    auto ink = [&](int c, int r) { return c >= 0 && c < 5 && r >= 0 && r < height && rows[r][c] == '#'; };
    auto at = [](int c, int r) { return Point{kGridLeft + c * kGridStepX, kGridTop + r * kGridStepY}; };
    std::vector<Segment> strokes;
    for (int r = 0; r < height; ++r) {
        for (int c = 0; c < 5; ++c) {
            if (!ink(c, r)) continue;
            bool joined = false;
            if (ink(c + 1, r)) strokes.push_back({at(c, r), at(c + 1, r)});
            if (ink(c, r + 1)) strokes.push_back({at(c, r), at(c, r + 1)});
            for (int dc : {-1, 1}) {
                if (ink(c + dc, r + 1) && !ink(c + dc, r) && !ink(c, r + 1)) {
                    strokes.push_back({at(c, r), at(c + dc, r + 1)});
                }
            }
            for (int dc = -1; dc <= 1; ++dc) {
                for (int dr = -1; dr <= 1; ++dr) joined = joined || ((dc != 0 || dr != 0) && ink(c + dc, r + dr));
            }
            if (!joined) strokes.push_back({at(c, r), at(c, r)});
        }
    }
    return strokes;
}

double SegmentDistance(Point p, const Segment& s) {
    const double dx = s.b.x - s.a.x, dy = s.b.y - s.a.y;
    const double length2 = dx * dx + dy * dy;
    double t = length2 > 0 ? ((p.x - s.a.x) * dx + (p.y - s.a.y) * dy) / length2 : 0;
    t = std::min(1.0, std::max(0.0, t));
    return std::hypot(p.x - (s.a.x + t * dx), p.y - (s.a.y + t * dy));
}

// Alpha of each texel of a box: the share of 8 x 8 samples under the pen.
std::vector<uint8_t> DrawGlyph(const std::vector<Segment>& strokes) {
    constexpr int kSamples = 8;
    std::vector<uint8_t> alpha(kBoxWidth * kBoxHeight, 0);
    for (int y = 0; y < kBoxHeight; ++y) {
        for (int x = 0; x < kBoxWidth; ++x) {
            int hits = 0;
            for (int j = 0; j < kSamples; ++j) {
                for (int i = 0; i < kSamples; ++i) {
                    const Point p{x + (i + 0.5) / kSamples, y + (j + 0.5) / kSamples};
                    for (const Segment& s : strokes) {
                        if (SegmentDistance(p, s) <= kPenRadius) {
                            ++hits;
                            break;
                        }
                    }
                }
            }
            alpha[y * kBoxWidth + x] = static_cast<uint8_t>((hits * 255 + kSamples * kSamples / 2) / (kSamples * kSamples));
        }
    }
    return alpha;
}

void WriteToBytes(png_structp png, png_bytep data, png_size_t length) {
    auto* out = static_cast<Bytes*>(png_get_io_ptr(png));
    out->insert(out->end(), data, data + length);
}
void FlushNothing(png_structp) {}

Bytes Png(const Bytes& rgba) {
    Bytes out;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    if (png == nullptr || info == nullptr || setjmp(png_jmpbuf(png))) Fail("PNG encoding failed");
    png_set_write_fn(png, &out, WriteToBytes, FlushNothing);
    png_set_IHDR(png, info, kImageWidth, kImageHeight, 8, PNG_COLOR_TYPE_RGBA, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_set_compression_level(png, 9);
    png_write_info(png, info);
    for (int y = 0; y < kImageHeight; ++y) {
        png_write_row(png, const_cast<png_bytep>(&rgba[static_cast<size_t>(y) * kImageWidth * 4]));
    }
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    return out;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_builtin_font OUTPUT.inc\n");
        return 2;
    }
    // Every texel is white, the transparent ones too, so that filtering at
    // glyph edges does not darken them.
    Bytes rgba(static_cast<size_t>(kImageWidth) * kImageHeight * 4, 255);
    for (size_t i = 3; i < rgba.size(); i += 4) rgba[i] = 0;
    std::string table;
    for (int i = 0; i < 96; ++i) {
        const int u = 1 + (i % kBoxesPerRow) * kBoxStepX;
        const int v = 1 + (i / kBoxesPerRow) * kBoxStepY;
        if (u + kBoxWidth > kImageWidth || v + kBoxHeight > kImageHeight) Fail("glyph boxes overflow the image");
        const std::vector<uint8_t> alpha = DrawGlyph(Strokes(Rows(kDesigns[i])));
        for (int y = 0; y < kBoxHeight; ++y) {
            for (int x = 0; x < kBoxWidth; ++x) {
                rgba[(static_cast<size_t>(v + y) * kImageWidth + u + x) * 4 + 3] = alpha[y * kBoxWidth + x];
            }
        }
        char line[96];
        std::snprintf(line, sizeof(line), "    {%d, %d, %d, %d, %d, %d, 0, 0, nullptr},\n", 32 + i, u, v, kBoxWidth,
                      kBoxHeight, kBoxWidth);
        table += line;
    }
    const Bytes image = Png(rgba);

    FILE* out = std::fopen(argv[1], "wb");
    if (out == nullptr) Fail("cannot write the output file");
    std::fputs("// The built-in font's glyph table and image, written by\n"
               "// tools/builtin_font/make_builtin_font.cpp at build time.\n\n",
               out);
    std::fputs("const BuiltinFontGlyph kGlyphs[96] = {\n", out);
    std::fputs(table.c_str(), out);
    std::fputs("};\n\nconst uint8_t kImage[] = {", out);
    for (size_t i = 0; i < image.size(); ++i) std::fprintf(out, "%s0x%02x,", i % 16 == 0 ? "\n    " : " ", image[i]);
    std::fputs("\n};\n", out);
    if (std::fclose(out) != 0) Fail("cannot write the output file");
    return 0;
}
