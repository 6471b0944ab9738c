// Writes the runner's table of built-in images as a C++ source file:
//   make_builtin_images OUTPUT.cpp
//
// The table: u32 count, then count pairs {u32 length, u32 offset from the
// start of the table}, then the images, each at a 4-byte boundary.
//   0       64 x 64 "RAW ": plain opaque white
//   1-14    64 x 64 "RAW ": the particle shapes, white with the shape in
//           the alpha channel, centred on (32, 32)
//   15      256 x 128 "RAW ": the debug font, white glyphs on transparent
//   16      64 x 64 PNG with alpha: the mouse pointer
//   17      1920 x 1080 PNG: the splash backdrop
// Every image is drawn here; the same run writes the glyph metrics of the
// debug font (x, y, width, height for the codes 32 to 136).
#include <png.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

void PutU32(Bytes* out, uint32_t v) {
    for (int i = 0; i < 4; ++i) out->push_back(static_cast<uint8_t>(v >> (8 * i)));
}

void Fail(const char* what) {
    std::fprintf(stderr, "make_builtin_images: %s\n", what);
    std::exit(1);
}

// An RGBA canvas.
struct Image {
    int width;
    int height;
    Bytes pixels;
    Image(int w, int h) : width(w), height(h), pixels(static_cast<size_t>(w) * h * 4, 0) {}
    uint8_t* At(int x, int y) { return &pixels[(static_cast<size_t>(y) * width + x) * 4]; }
};

Bytes Raw(const Image& image) {
    Bytes out = {'R', 'A', 'W', ' '};
    PutU32(&out, static_cast<uint32_t>(image.width));
    PutU32(&out, static_cast<uint32_t>(image.height));
    PutU32(&out, 0);  // 4 bytes R, G, B, A a texel
    out.insert(out.end(), image.pixels.begin(), image.pixels.end());
    return out;
}

void WriteToBytes(png_structp png, png_bytep data, png_size_t length) {
    auto* out = static_cast<Bytes*>(png_get_io_ptr(png));
    out->insert(out->end(), data, data + length);
}
void FlushNothing(png_structp) {}

Bytes Png(const Image& image, bool alpha) {
    Bytes out;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    if (png == nullptr || info == nullptr || setjmp(png_jmpbuf(png))) Fail("PNG encoding failed");
    png_set_write_fn(png, &out, WriteToBytes, FlushNothing);
    png_set_IHDR(png, info, static_cast<png_uint_32>(image.width), static_cast<png_uint_32>(image.height), 8,
                 alpha ? PNG_COLOR_TYPE_RGBA : PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_set_compression_level(png, 9);
    png_write_info(png, info);
    Bytes row(static_cast<size_t>(image.width) * 4);
    for (int y = 0; y < image.height; ++y) {
        const uint8_t* in = &image.pixels[static_cast<size_t>(y) * image.width * 4];
        size_t n = 0;
        for (int x = 0; x < image.width; ++x) {
            for (int c = 0; c < (alpha ? 4 : 3); ++c) row[n++] = in[x * 4 + c];
        }
        png_write_row(png, row.data());
    }
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    return out;
}

double Clamp01(double v) { return v < 0 ? 0 : (v > 1 ? 1 : v); }
uint8_t ToByte(double v) { return static_cast<uint8_t>(std::lround(Clamp01(v) * 255.0)); }

// A deterministic lattice noise in 0..1, smooth between lattice points.
double Hash(int x, int y, uint32_t seed) {
    uint32_t h = static_cast<uint32_t>(x) * 374761393u + static_cast<uint32_t>(y) * 668265263u + seed * 2246822519u;
    h = (h ^ (h >> 13)) * 1274126177u;
    h ^= h >> 16;
    return (h & 0xFFFF) / 65535.0;
}
double Noise(double x, double y, uint32_t seed) {
    const int x0 = static_cast<int>(std::floor(x));
    const int y0 = static_cast<int>(std::floor(y));
    const double fx = x - x0, fy = y - y0;
    const double sx = fx * fx * (3 - 2 * fx), sy = fy * fy * (3 - 2 * fy);
    const double a = Hash(x0, y0, seed), b = Hash(x0 + 1, y0, seed);
    const double c = Hash(x0, y0 + 1, seed), d = Hash(x0 + 1, y0 + 1, seed);
    return (a + (b - a) * sx) * (1 - sy) + (c + (d - c) * sx) * sy;
}
double Fractal(double x, double y, uint32_t seed) {
    return 0.5 * Noise(x, y, seed) + 0.3 * Noise(x * 2, y * 2, seed + 1) + 0.2 * Noise(x * 4, y * 4, seed + 2);
}

// Distance from p to the segment a-b.
double SegmentDistance(double px, double py, double ax, double ay, double bx, double by) {
    const double dx = bx - ax, dy = by - ay;
    const double t = Clamp01(((px - ax) * dx + (py - ay) * dy) / (dx * dx + dy * dy));
    return std::hypot(px - (ax + t * dx), py - (ay + t * dy));
}

bool InsidePolygon(const std::vector<double>& xy, double px, double py) {
    bool inside = false;
    const size_t n = xy.size() / 2;
    for (size_t i = 0, j = n - 1; i < n; j = i++) {
        const double xi = xy[i * 2], yi = xy[i * 2 + 1], xj = xy[j * 2], yj = xy[j * 2 + 1];
        if ((yi > py) != (yj > py) && px < (xj - xi) * (py - yi) / (yj - yi) + xi) inside = !inside;
    }
    return inside;
}

// A 64 x 64 white image whose alpha is the shape function (0..1) at each
// texel centre, relative to the image centre (32, 32).
template <typename Shape>
Image ShapeImage(Shape shape) {
    Image image(64, 64);
    for (int y = 0; y < 64; ++y) {
        for (int x = 0; x < 64; ++x) {
            uint8_t* p = image.At(x, y);
            p[0] = p[1] = p[2] = 255;
            p[3] = ToByte(shape(x + 0.5 - 32, y + 0.5 - 32));
        }
    }
    return image;
}

// Supersampled coverage of a point set, for shapes with hard edges.
template <typename Inside>
double Coverage(double x, double y, Inside inside) {
    int hits = 0;
    for (int j = 0; j < 4; ++j) {
        for (int i = 0; i < 4; ++i) hits += inside(x - 0.5 + (i + 0.5) / 4, y - 0.5 + (j + 0.5) / 4) ? 1 : 0;
    }
    return hits / 16.0;
}

const double kPi = 3.14159265358979323846;

std::vector<Image> ParticleShapes() {
    std::vector<Image> shapes;
    // Pixel: one opaque centre texel, its four neighbours at half alpha and
    // a faint ring of eight around them.
    Image pixel(64, 64);
    for (int y = 0; y < 64; ++y) {
        for (int x = 0; x < 64; ++x) {
            uint8_t* p = pixel.At(x, y);
            p[0] = p[1] = p[2] = 255;
            const int dx = std::abs(x - 32), dy = std::abs(y - 32);
            if (dx == 0 && dy == 0) p[3] = 255;
            else if (dx + dy == 1) p[3] = 128;
            else if ((dx == 1 && dy == 1) || dx + dy == 2) p[3] = 40;
        }
    }
    shapes.push_back(pixel);
    // Disk and square spanning texels 3 to 60, line 4 to 59 by 27 to 37.
    shapes.push_back(ShapeImage([](double x, double y) { return Clamp01(29 - std::hypot(x, y)); }));
    shapes.push_back(ShapeImage(
        [](double x, double y) { return std::min(Clamp01(29 - std::fabs(x)), Clamp01(29 - std::fabs(y))); }));
    shapes.push_back(ShapeImage([](double x, double y) {
        return std::min(Clamp01(28 - std::fabs(x)), Clamp01(5.5 - std::fabs(y - 0.5)));
    }));
    // Star: five points of radius 30 around an inner radius of 12.
    std::vector<double> star;
    for (int i = 0; i < 10; ++i) {
        const double r = i % 2 == 0 ? 30 : 12;
        const double a = -kPi / 2 + i * kPi / 5;
        star.push_back(r * std::cos(a));
        star.push_back(r * std::sin(a));
    }
    shapes.push_back(ShapeImage([&star](double x, double y) {
        return Coverage(x, y, [&star](double px, double py) { return InsidePolygon(star, px, py); }) * 222 / 255;
    }));
    // Circle outline of diameter 56.
    shapes.push_back(ShapeImage([](double x, double y) { return Clamp01(1.5 - std::fabs(std::hypot(x, y) - 27)); }));
    // Ring: brightest at the outer edge (radius 30), fading in to radius 14.
    shapes.push_back(ShapeImage([](double x, double y) {
        const double d = std::hypot(x, y);
        return d > 30 ? Clamp01(31 - d) : Clamp01((d - 14) / 16);
    }));
    // Sphere: alpha 238 at the centre falling to 0 at the rim.
    shapes.push_back(ShapeImage([](double x, double y) {
        const double d = std::hypot(x, y) / 30;
        return Clamp01(1 - d * d) * 238 / 255;
    }));
    // Flare: an opaque core inside a halo that fills the image.
    shapes.push_back(ShapeImage([](double x, double y) {
        const double d = std::hypot(x, y);
        if (d < 4) return 1.0;
        const double halo = Clamp01(1 - d / 32);
        return std::max(Clamp01(5 - d), halo * halo * 0.8);
    }));
    // Spark: eight thin rays from a bright centre.
    shapes.push_back(ShapeImage([](double x, double y) {
        const double d = std::hypot(x, y);
        const double a = std::atan2(y, x);
        const double nearest = std::round(a / (kPi / 4)) * (kPi / 4);
        const double across = std::fabs(std::sin(a - nearest)) * d;  // distance from the ray
        const double ray = Clamp01(1.2 - across) * Clamp01(1 - d / 31);
        return std::max(ray, Clamp01(1 - d / 6));
    }));
    // Explosion: a mottled blotch with a ragged rim.
    shapes.push_back(ShapeImage([](double x, double y) {
        const double d = std::hypot(x, y);
        const double rim = 20 + 9 * Fractal(std::atan2(y, x) * 2 + 10, 3, 7);
        const double body = Clamp01((rim - d) / 4);
        return body * (0.45 + 0.55 * Fractal(x / 6 + 50, y / 6 + 50, 11));
    }));
    // Cloud: faint and mottled, alpha at most 92.
    shapes.push_back(ShapeImage([](double x, double y) {
        const double d = std::hypot(x, y) / 31;
        return Clamp01(1 - d * d) * Fractal(x / 9 + 20, y / 9 + 20, 23) * 92 / 255;
    }));
    // Smoke: a soft round puff, alpha at most 206.
    shapes.push_back(ShapeImage([](double x, double y) {
        const double d = std::hypot(x, y) / 30;
        const double falloff = Clamp01(1 - d * d);
        return falloff * falloff * 206 / 255;
    }));
    // Snow: six arms with side branches around an opaque core.
    shapes.push_back(ShapeImage([](double x, double y) {
        double best = 1e9;
        for (int arm = 0; arm < 6; ++arm) {
            const double a = arm * kPi / 3;
            const double c = std::cos(a), s = std::sin(a);
            best = std::min(best, SegmentDistance(x, y, 0, 0, 28 * c, 28 * s));
            for (double along : {12.0, 20.0}) {
                const double bx = along * c, by = along * s;
                const double len = along == 12.0 ? 7 : 5;
                for (int side : {-1, 1}) {
                    const double b = a + side * kPi / 4;
                    best = std::min(best, SegmentDistance(x, y, bx, by, bx + len * std::cos(b), by + len * std::sin(b)));
                }
            }
        }
        return std::max(Clamp01(1.6 - best), Clamp01(5 - std::hypot(x, y)));
    }));
    return shapes;
}

// The debug font: a 5 x 7 face (two more rows for descenders), one glyph a
// line, rows separated by '/', '#' for ink. Codes 32 to 136; 127 and 129
// have no character and show a box.
const char* const kGlyphs[105] = {
    "...../...../...../...../...../...../.....",            // 32 space
    "..#../..#../..#../..#../..#../...../..#..",            // !
    ".#.#./.#.#./...../...../...../...../.....",            // "
    ".#.#./.#.#./#####/.#.#./#####/.#.#./.#.#.",            // #
    "..#../.####/#.#../.###./..#.#/####./..#..",            // $
    "##.../##..#/...#./..#../.#.../#..##/...##",            // %
    ".##../#..#./#.#../.#.../#.#.#/#..#./.##.#",            // &
    "..#../..#../...../...../...../...../.....",            // '
    "...#./..#../.#.../.#.../.#.../..#../...#.",            // (
    ".#.../..#../...#./...#./...#./..#../.#...",            // )
    "...../..#../#.#.#/.###./#.#.#/..#../.....",            // *
    "...../..#../..#../#####/..#../..#../.....",            // +
    "...../...../...../...../...../..##./..##./...#./..#..",  // ,
    "...../...../...../#####/...../...../.....",            // -
    "...../...../...../...../...../.##../.##..",            // .
    "...../....#/...#./..#../.#.../#..../.....",            // /
    ".###./#...#/#..##/#.#.#/##..#/#...#/.###.",            // 0
    "..#../.##../..#../..#../..#../..#../.###.",            // 1
    ".###./#...#/....#/...#./..#../.#.../#####",            // 2
    "#####/...#./..#../...#./....#/#...#/.###.",            // 3
    "...#./..##./.#.#./#..#./#####/...#./...#.",            // 4
    "#####/#..../####./....#/....#/#...#/.###.",            // 5
    "..##./.#.../#..../####./#...#/#...#/.###.",            // 6
    "#####/....#/...#./..#../.#.../.#.../.#...",            // 7
    ".###./#...#/#...#/.###./#...#/#...#/.###.",            // 8
    ".###./#...#/#...#/.####/....#/...#./.##..",            // 9
    "...../.##../.##../...../.##../.##../.....",            // :
    "...../.##../.##../...../.##../.##../..#../.#...",      // ;
    "...#./..#../.#.../#..../.#.../..#../...#.",            // <
    "...../...../#####/...../#####/...../.....",            // =
    ".#.../..#../...#./....#/...#./..#../.#...",            // >
    ".###./#...#/....#/...#./..#../...../..#..",            // ?
    ".###./#...#/....#/.##.#/#.#.#/#.#.#/.###.",            // @
    ".###./#...#/#...#/#####/#...#/#...#/#...#",            // A
    "####./#...#/#...#/####./#...#/#...#/####.",            // B
    ".###./#...#/#..../#..../#..../#...#/.###.",            // C
    "###../#..#./#...#/#...#/#...#/#..#./###..",            // D
    "#####/#..../#..../####./#..../#..../#####",            // E
    "#####/#..../#..../####./#..../#..../#....",            // F
    ".###./#...#/#..../#.###/#...#/#...#/.####",            // G
    "#...#/#...#/#...#/#####/#...#/#...#/#...#",            // H
    ".###./..#../..#../..#../..#../..#../.###.",            // I
    "..###/...#./...#./...#./...#./#..#./.##..",            // J
    "#...#/#..#./#.#../##.../#.#../#..#./#...#",            // K
    "#..../#..../#..../#..../#..../#..../#####",            // L
    "#...#/##.##/#.#.#/#.#.#/#...#/#...#/#...#",            // M
    "#...#/#...#/##..#/#.#.#/#..##/#...#/#...#",            // N
    ".###./#...#/#...#/#...#/#...#/#...#/.###.",            // O
    "####./#...#/#...#/####./#..../#..../#....",            // P
    ".###./#...#/#...#/#...#/#.#.#/#..#./.##.#",            // Q
    "####./#...#/#...#/####./#.#../#..#./#...#",            // R
    ".####/#..../#..../.###./....#/....#/####.",            // S
    "#####/..#../..#../..#../..#../..#../..#..",            // T
    "#...#/#...#/#...#/#...#/#...#/#...#/.###.",            // U
    "#...#/#...#/#...#/#...#/#...#/.#.#./..#..",            // V
    "#...#/#...#/#...#/#.#.#/#.#.#/#.#.#/.#.#.",            // W
    "#...#/#...#/.#.#./..#../.#.#./#...#/#...#",            // X
    "#...#/#...#/.#.#./..#../..#../..#../..#..",            // Y
    "#####/....#/...#./..#../.#.../#..../#####",            // Z
    ".###./.#.../.#.../.#.../.#.../.#.../.###.",            // [
    "...../#..../.#.../..#../...#./....#/.....",            // backslash
    ".###./...#./...#./...#./...#./...#./.###.",            // ]
    "..#../.#.#./#...#/...../...../...../.....",            // ^
    "...../...../...../...../...../...../#####",            // _
    ".#.../..#../...../...../...../...../.....",            // `
    "...../...../.###./....#/.####/#...#/.####",            // a
    "#..../#..../#.##./##..#/#...#/#...#/####.",            // b
    "...../...../.###./#..../#..../#...#/.###.",            // c
    "....#/....#/.##.#/#..##/#...#/#...#/.####",            // d
    "...../...../.###./#...#/#####/#..../.###.",            // e
    "..##./.#..#/.#.../###../.#.../.#.../.#...",            // f
    "...../...../.####/#...#/#...#/.####/....#/....#/.###.",  // g
    "#..../#..../#.##./##..#/#...#/#...#/#...#",            // h
    "..#../...../.##../..#../..#../..#../.###.",            // i
    "...#./...../..##./...#./...#./...#./...#./#..#./.##..",  // j
    "#..../#..../#..#./#.#../##.../#.#../#..#.",            // k
    ".##../..#../..#../..#../..#../..#../.###.",            // l
    "...../...../##.#./#.#.#/#.#.#/#...#/#...#",            // m
    "...../...../#.##./##..#/#...#/#...#/#...#",            // n
    "...../...../.###./#...#/#...#/#...#/.###.",            // o
    "...../...../####./#...#/#...#/####./#..../#..../#....",  // p
    "...../...../.####/#...#/#...#/.####/....#/....#/....#",  // q
    "...../...../#.##./##..#/#..../#..../#....",            // r
    "...../...../.####/#..../.###./....#/####.",            // s
    ".#.../.#.../###../.#.../.#.../.#..#/..##.",            // t
    "...../...../#...#/#...#/#...#/#..##/.##.#",            // u
    "...../...../#...#/#...#/#...#/.#.#./..#..",            // v
    "...../...../#...#/#...#/#.#.#/#.#.#/.#.#.",            // w
    "...../...../#...#/.#.#./..#../.#.#./#...#",            // x
    "...../...../#...#/#...#/#...#/.####/....#/....#/.###.",  // y
    "...../...../#####/...#./..#../.#.../#####",            // z
    "...#./..#../..#../.#.../..#../..#../...#.",            // {
    "..#../..#../..#../..#../..#../..#../..#..",            // |
    ".#.../..#../..#../...#./..#../..#../.#...",            // }
    "...../...../.#.../#.#.#/...#./...../.....",            // ~
    "#####/#...#/#...#/#...#/#...#/#...#/#####",            // 127 (box)
    "..###/.#.../####./.#.../####./.#.../..###",            // 128 euro
    "#####/#...#/#...#/#...#/#...#/#...#/#####",            // 129 (box)
    "...../...../...../...../...../..#../..#../.#...",      // 130 low single quote
    "...##/..#../..#../.###./..#../..#../..#../##...",      // 131 florin
    "...../...../...../...../...../.#.#./.#.#./#.#..",      // 132 low double quote
    "...../...../...../...../...../...../#.#.#",            // 133 ellipsis
    "..#../..#../#####/..#../..#../..#../..#..",            // 134 dagger
    "..#../#####/..#../..#../..#../#####/..#..",            // 135 double dagger
    "..#../.#.#./...../...../...../...../.....",            // 136 circumflex
};

// Glyph boxes: 6 texels wide (five of ink and one of spacing, which is also
// the advance) and 13 high, 36 to a row with a texel between boxes; the ink
// starts 2 rows below the box top.
constexpr int kGlyphAdvance = 6;
constexpr int kGlyphHeight = 13;
constexpr int kInkTop = 2;

Image DebugFont(Bytes* metrics) {
    Image image(256, 128);
    for (int i = 0; i < 105; ++i) {
        const int u = 1 + (i % 36) * (kGlyphAdvance + 1);
        const int v = 2 + (i / 36) * (kGlyphHeight + 2);
        metrics->insert(metrics->end(), {static_cast<uint8_t>(u), static_cast<uint8_t>(v),
                                         static_cast<uint8_t>(kGlyphAdvance), static_cast<uint8_t>(kGlyphHeight)});
        const std::string rows = kGlyphs[i];
        int row = 0, column = 0;
        for (char c : rows) {
            if (c == '/') {
                if (column != 5) Fail("glyph row not 5 wide");
                ++row;
                column = 0;
                continue;
            }
            if (c == '#') {
                uint8_t* p = image.At(u + column, v + kInkTop + row);
                p[0] = p[1] = p[2] = p[3] = 255;
            } else if (c != '.') {
                Fail("bad glyph character");
            }
            ++column;
        }
        if (column != 5 || row < 6 || row > 8) Fail("glyph not 7 to 9 rows of 5");
    }
    // The transparent texels are white too, so that filtering at glyph edges
    // does not darken them.
    for (int y = 0; y < 128; ++y) {
        for (int x = 0; x < 256; ++x) image.At(x, y)[0] = image.At(x, y)[1] = image.At(x, y)[2] = 255;
    }
    return image;
}

// An arrow pointer with its tip at (1, 1): white inside a black outline.
Image MousePointer() {
    const std::vector<double> arrow = {1, 1, 1, 44, 11, 34, 18, 50, 26, 47, 19, 31, 33, 31};
    Image image(64, 64);
    for (int y = 0; y < 64; ++y) {
        for (int x = 0; x < 64; ++x) {
            const double px = x + 0.5, py = y + 0.5;
            double edge = 1e9;
            for (size_t i = 0; i < arrow.size() / 2; ++i) {
                const size_t j = (i + 1) % (arrow.size() / 2);
                edge = std::min(edge, SegmentDistance(px, py, arrow[i * 2], arrow[i * 2 + 1], arrow[j * 2],
                                                      arrow[j * 2 + 1]));
            }
            const double inside = Coverage(px, py, [&arrow](double qx, double qy) { return InsidePolygon(arrow, qx, qy); });
            const double outline = Clamp01(2 - edge);
            const double white = inside * (1 - outline);
            uint8_t* p = image.At(x, y);
            p[0] = p[1] = p[2] = ToByte(white / std::max(inside + outline * (1 - inside), 1e-9));
            p[3] = ToByte(std::max(inside, outline));
        }
    }
    return image;
}

// A quiet backdrop: deep blue at the top fading to black, with a thin bright
// band across the middle.
Image Splash() {
    Image image(1920, 1080);
    for (int y = 0; y < 1080; ++y) {
        const double t = y / 1079.0;
        const double band = Clamp01(1 - std::fabs(y - 700) / 3.0);
        const uint8_t r = ToByte(0.08 * (1 - t) + 0.6 * band);
        const uint8_t g = ToByte(0.12 * (1 - t) + 0.7 * band);
        const uint8_t b = ToByte(0.30 * (1 - t) + 0.9 * band);
        for (int x = 0; x < 1920; ++x) {
            uint8_t* p = image.At(x, y);
            p[0] = r;
            p[1] = g;
            p[2] = b;
            p[3] = 255;
        }
    }
    return image;
}

// The bytes as one string literal in lines of a readable width; octal
// escapes are always three digits, so a digit after one is never taken in.
void WriteLiteral(FILE* out, const Bytes& bytes) {
    size_t column = 0;
    std::fputs("    \"", out);
    for (uint8_t b : bytes) {
        if (column >= 76) {
            std::fputs("\"\n    \"", out);
            column = 0;
        }
        if (b >= 0x20 && b < 0x7F && b != '"' && b != '\\' && b != '?') {
            std::fputc(b, out);
            column += 1;
        } else {
            std::fprintf(out, "\\%03o", b);
            column += 4;
        }
    }
    std::fputs("\"", out);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_builtin_images OUTPUT.cpp\n");
        return 2;
    }
    std::vector<Bytes> images;
    images.push_back(Raw(ShapeImage([](double, double) { return 1.0; })));
    for (const Image& shape : ParticleShapes()) images.push_back(Raw(shape));
    Bytes metrics;
    images.push_back(Raw(DebugFont(&metrics)));
    images.push_back(Png(MousePointer(), true));
    images.push_back(Png(Splash(), false));
    if (images.size() != 18 || metrics.size() != 105 * 4) Fail("wrong image or glyph count");

    Bytes table;
    PutU32(&table, static_cast<uint32_t>(images.size()));
    uint32_t offset = 4 + 8 * static_cast<uint32_t>(images.size());
    for (const Bytes& image : images) {
        PutU32(&table, static_cast<uint32_t>(image.size()));
        PutU32(&table, offset);
        offset += (static_cast<uint32_t>(image.size()) + 3) & ~3u;
    }
    for (const Bytes& image : images) {
        table.insert(table.end(), image.begin(), image.end());
        while (table.size() % 4 != 0) table.push_back(0);
    }

    FILE* out = std::fopen(argv[1], "wb");
    if (out == nullptr) Fail("cannot write the output file");
    std::fputs("// The built-in image table and the debug font's glyph metrics, written by\n"
               "// tools/builtin_images/make_builtin_images.cpp at build time.\n"
               "#include \"gfx/builtin_images.h\"\n"
               "#include \"gfx/gfx.h\"\n\n",
               out);
    std::fputs("alignas(16) extern const unsigned char Graphics_BuiltinImages[] =\n", out);
    WriteLiteral(out, table);
    std::fputs(";\n\n", out);
    std::fprintf(out, "extern const uint32_t BuiltinImages_TableLength = %zuu;\n\n", table.size());
    std::fputs("extern const uint8_t BuiltinImages_DebugFontGlyphs[105 * 4] = {\n", out);
    for (size_t i = 0; i < metrics.size(); i += 4) {
        std::fprintf(out, "    %u, %u, %u, %u,  // %zu\n", metrics[i], metrics[i + 1], metrics[i + 2],
                     metrics[i + 3], 32 + i / 4);
    }
    std::fputs("};\n", out);
    if (std::fclose(out) != 0) Fail("cannot write the output file");
    return 0;
}
