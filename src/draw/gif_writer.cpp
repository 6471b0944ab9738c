// Animated GIF recordings of surfaces: gif_open, gif_add_surface,
// gif_save_buffer and gif_save, encoded by giflib into a grow buffer, with
// frames reduced to 256 colours by a fixed palette or by the colour
// quantiser below.
#include <gif_lib.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "data/buffer.h"
#include "draw/draw.h"
#include "draw/gif_quantiser.h"
#include "draw/surface.h"
#include "foundation/console.h"
#include "foundation/file_utils.h"
#include "foundation/memory_manager.h"
#include "script/coercion.h"
#include "script/runtime_error.h"
#include "script/script.h"
#include "script/value.h"

// --- The quantiser

namespace {
// Turns a series of surfaces into an animated GIF. Opening a recording makes a grow buffer and a
// giflib handle that carries the buffer number as its user data; the handle sits in a slot table,
// and scripts hold the slot number. Each added surface is read back, reduced to palette indices
// and kept in the handle as a saved image, so frames are encoded only when the recording is saved.
// Saving empties the slot, whether or not it succeeds. The quantiser has to learn a frame before
// its palette and its index lookups can be used.
constexpr int kNetSize = 256;
constexpr int kSpecials = 3;  // black, white, background
constexpr int kCycles = 100;
constexpr int kSampleFactor = 30;
// The radius is held times 64, so that a decay of one thirtieth is not lost to integer rounding.
constexpr int kRadiusBiasShift = 6;
constexpr int kInitRadius = 32;
constexpr int kRadiusDec = 30;
constexpr int kAlphaBiasShift = 10;
constexpr int kInitAlpha = 1 << kAlphaBiasShift;
constexpr double kGamma = 1024.0;
constexpr double kBeta = 1.0 / 1024.0;
// The product is 1: a win costs an entry a bias of exactly 1, and each contest pays back its
// current frequency.
constexpr double kBetaGamma = kBeta * kGamma;
}  // namespace

// Trains the network on a sample of the pixels, then rounds it into the palette and indexes that
// by green. Pixels hold red in the low byte and blue in bits 16 to 23, while network rows are
// stored blue, green, red. With a count of zero or less it returns with the palette and index
// untouched.
void ColourQuantiser::Learn(const uint32_t* pixels, int64_t count) {
    for (int i = 0; i < kNetSize; ++i) {
        // Entries 3 to 255 start as an even grey ramp, from 0 at entry 3 to 252 * 255 / 253, about
        // 254, at entry 255. Entry 0 is black, entry 1 becomes white below, and entry 2 is black
        // until the first sample replaces it.
        double v = i >= kSpecials ? double(i - kSpecials) * 255.0 / double(kNetSize - kSpecials) : 0.0;
        if (i == 1) v = 255.0;
        m_network[i][0] = m_network[i][1] = m_network[i][2] = v;
        m_frequency[i] = 1.0 / kNetSize;
        m_bias[i] = 0.0;
    }
    if (count <= 0) return;
    // One pixel in 30 is looked at. A 640 by 480 frame has 307200 pixels, so 10240 samples and a
    // decay after every 102 of them.
    const int64_t samples = count / kSampleFactor;
    // A small frame has fewer than 100 samples: decay after every one of them.
    int64_t delta = samples / kCycles;
    // A zero here would also make the remainder test at the end of the loop divide by zero.
    if (delta < 1) delta = 1;
    // Works out as 30 + 29 / 3 = 39, so the first decay takes alpha from 1024 to 998.
    const int alphaDec = 30 + (kSampleFactor - 1) / 3;
    int alpha = kInitAlpha;
    int biasRadius = kInitRadius << kRadiusBiasShift;
    int radius = biasRadius >> kRadiusBiasShift;
    // A radius of 1 reaches no neighbour, because MoveNeighbours leaves out both ends of its
    // range, so it counts as 0 and the call is skipped.
    if (radius <= 1) radius = 0;
    // The steps are primes. One that does not divide the pixel count has no factor in common with
    // it, so the walk spreads over the whole frame and meets no pixel twice before it has met them
    // all. A 499 by 499 frame divides by 499 and therefore uses 491.
    int64_t step = 503;
    if (count % 499 != 0) {
        step = 499;
    } else if (count % 491 != 0) {
        step = 491;
    } else if (count % 487 != 0) {
        step = 487;
    }
    int64_t position = 0;
    for (int64_t i = 0; i < samples;) {
        const uint32_t p = pixels[position];
        const double b = double((p >> 16) & 0xFF), g = double((p >> 8) & 0xFF), r = double(p & 0xFF);
        // The first pixel, the top left one, becomes the background entry. The search below then
        // finds it among the special entries, so this sample moves nothing in the network.
        if (i == 0) {
            m_network[2][0] = b;
            m_network[2][1] = g;
            m_network[2][2] = r;
        }
        int winner = -1;
        for (int s = 0; s < kSpecials; ++s) {
            // Exact comparison of doubles works because the special entries hold whole byte values
            // and are never nudged. That also keeps black, white and the first pixel's colour
            // unchanged in the palette.
            if (m_network[s][0] == b && m_network[s][1] == g && m_network[s][2] == r) {
                winner = s;
                break;
            }
        }
        // Contest also updates the frequencies and biases, so it is run only for samples that no
        // special entry matches.
        if (winner < 0) winner = Contest(b, g, r);
        if (winner >= kSpecials) {
            // Alpha starts at 1024 of 1024, so an early winner jumps right onto its sample; later
            // ones move by a shrinking fraction.
            const double a = double(alpha) / double(kInitAlpha);
            double* n = m_network[winner];
            n[0] -= a * (n[0] - b);
            n[1] -= a * (n[1] - g);
            n[2] -= a * (n[2] - r);
            if (radius > 0) MoveNeighbours(a, radius, winner, b, g, r);
        }
        position = (position + step) % count;
        ++i;
        // Both decays run in integers. The scaled radius goes from 2048 to 2048 - 68 = 1980, which
        // brings the working radius from 32 down to 30.
        if (i % delta == 0) {
            alpha -= alpha / alphaDec;
            biasRadius -= biasRadius / kRadiusDec;
            radius = biasRadius >> kRadiusBiasShift;
            if (radius <= 1) radius = 0;
        }
    }
    for (int i = 0; i < kNetSize; ++i) {
        for (int c = 0; c < 3; ++c) {
            // Rounds to the nearest whole value and clamps to a byte. BuildIndex uses the green
            // value as an array subscript, so it must lie within 0 to 255.
            int v = int(m_network[i][c] + 0.5);
            m_map[i][c] = v < 0 ? 0 : (v > 255 ? 255 : v);
        }
        // Remembers the entry's place before the sort, which moves this value along with its row.
        m_map[i][3] = i;
    }
    BuildIndex();
}

// Finds two entries for a sample: the nearest one, whose frequency is raised and bias lowered, and
// the nearest after bias, which is returned to be moved. An entry that wins often gets a lower
// bias and so a larger biased distance, which gives seldom used entries their turn and spreads the
// palette. The special entries take no part.
int ColourQuantiser::Contest(double b, double g, double r) {
    double bestDistance = 1e30, bestBiasDistance = 1e30;
    int best = -1, bestBias = -1;
    for (int i = kSpecials; i < kNetSize; ++i) {
        const double* n = m_network[i];
        const double distance = std::fabs(n[0] - b) + std::fabs(n[1] - g) + std::fabs(n[2] - r);
        if (distance < bestDistance) {
            bestDistance = distance;
            best = i;
        }
        const double biasDistance = distance - m_bias[i];
        if (biasDistance < bestBiasDistance) {
            bestBiasDistance = biasDistance;
            bestBias = i;
        }
        // Runs after this entry's distances are taken, so the change counts from the next sample
        // on.
        m_frequency[i] -= kBeta * m_frequency[i];
        m_bias[i] += kBetaGamma * m_frequency[i];
    }
    m_frequency[best] += kBeta;
    m_bias[best] -= kBetaGamma;
    return bestBias;
}

// Pulls the entries on both sides of the winner towards the sample, less the further away they
// are. With winner 100 and radius 4 it moves 97 to 99 and 101 to 103, by 16/16, 15/16 and 12/16 of
// alpha going outwards. The radius must not be zero, since its square is a divisor.
void ColourQuantiser::MoveNeighbours(double alpha, int radius, int winner, double b, double g, double r) {
    // Both limits are exclusive. Stopping at kSpecials - 1 keeps the downward walk at entry 3 or
    // above, so the special entries stay fixed.
    const int low = winner - radius > kSpecials - 1 ? winner - radius : kSpecials - 1;
    const int high = winner + radius < kNetSize ? winner + radius : kNetSize;
    const double r2 = double(radius) * radius;
    int up = winner + 1, down = winner - 1, d = 1;
    while (up < high || down > low) {
        const double a = alpha * (r2 - double(d - 1) * (d - 1)) / r2;
        if (up < high) {
            double* n = m_network[up++];
            n[0] -= a * (n[0] - b);
            n[1] -= a * (n[1] - g);
            n[2] -= a * (n[2] - r);
        }
        if (down > low) {
            double* n = m_network[down--];
            n[0] -= a * (n[0] - b);
            n[1] -= a * (n[1] - g);
            n[2] -= a * (n[2] - r);
        }
        ++d;
    }
}

// Sorts the palette by green with a selection sort and notes, for each green value, the row where
// FindIndex starts its search. This renumbers the palette, so GetColour must be read after it.
void ColourQuantiser::BuildIndex() {
    int previous = 0, start = 0;
    for (int i = 0; i < kNetSize; ++i) {
        int smallest = i, smallestGreen = m_map[i][1];
        for (int j = i + 1; j < kNetSize; ++j) {
            if (m_map[j][1] < smallestGreen) {
                smallest = j;
                smallestGreen = m_map[j][1];
            }
        }
        if (smallest != i) {
            for (int c = 0; c < 4; ++c) {
                const int t = m_map[i][c];
                m_map[i][c] = m_map[smallest][c];
                m_map[smallest][c] = t;
            }
        }
        // A new green value closes the run before it. If rows 0 and 1 have green 0 and row 2 has
        // green 5, green 0 starts at (0 + 2) >> 1 = 1, and the missing greens 1 to 4 start at row
        // 2.
        if (smallestGreen != previous) {
            m_greenIndex[previous] = (start + i) >> 1;
            for (int j = previous + 1; j < smallestGreen; ++j) m_greenIndex[j] = i;
            previous = smallestGreen;
            start = i;
        }
    }
    // The last run has no successor to close it, so it is closed here, and greens above the
    // largest one start at the last row.
    m_greenIndex[previous] = (start + kNetSize - 1) >> 1;
    for (int j = previous + 1; j < 256; ++j) m_greenIndex[j] = kNetSize - 1;
}

// Answers the sorted row nearest to the colour by the sum of the three absolute differences. It
// walks up and down from the indexed row in turn. That sum is at most 765, below the starting
// 1000, so the first row looked at is accepted and the answer is a valid row.
int ColourQuantiser::FindIndex(int b, int g, int r) const {
    int best = -1, bestDistance = 1000;
    int up = m_greenIndex[g & 0xFF], down = up - 1;
    while (up < kNetSize || down >= 0) {
        if (up < kNetSize) {
            const int* p = m_map[up];
            int distance = p[1] - g;
            // Rows are in green order, so once green alone is as far off as the best match, rows
            // further up cannot beat it and this direction ends. The signed value is used on
            // purpose: a row still below the wanted green must not stop the walk.
            if (distance >= bestDistance) {
                up = kNetSize;
            } else {
                const int at = up++;
                if (distance < 0) distance = -distance;
                distance += std::abs(p[0] - b);
                // Red is added only while green and blue together still beat the best, which saves
                // work on most hopeless rows.
                if (distance < bestDistance) {
                    distance += std::abs(p[2] - r);
                    if (distance < bestDistance) {
                        bestDistance = distance;
                        best = at;
                    }
                }
            }
        }
        if (down >= 0) {
            const int* p = m_map[down];
            int distance = g - p[1];
            if (distance >= bestDistance) {
                down = -1;
            } else {
                const int at = down--;
                if (distance < 0) distance = -distance;
                distance += std::abs(p[0] - b);
                if (distance < bestDistance) {
                    distance += std::abs(p[2] - r);
                    if (distance < bestDistance) {
                        bestDistance = distance;
                        best = at;
                    }
                }
            }
        }
    }
    return best;
}

// Positions are those after the sort, the same numbering that FindIndex answers, so palette entry
// and raster value agree.
void ColourQuantiser::GetColour(int position, uint8_t* red, uint8_t* green, uint8_t* blue) const {
    *blue = uint8_t(m_map[position][0]);
    *green = uint8_t(m_map[position][1]);
    *red = uint8_t(m_map[position][2]);
}

// --- Recordings

int Gif_FixedIndex(uint32_t colour) {
    // floor(c * 8 / 256) and floor(c * 4 / 256) of bytes are plain shifts.
    const uint32_t r = colour & 0xFF, g = (colour >> 8) & 0xFF, b = (colour >> 16) & 0xFF;
    // Three bits of red, three of green and two of blue. Red 255, green 128 and blue 64 give 7 *
    // 32 + 4 * 4 + 1 = 241. FillDefaultPalette lays out its entries by the same formula, so the
    // two must change together.
    return int((r >> 5) * 32 + (g >> 5) * 4 + (b >> 6));
}

// giflib's output: the recording's buffer number is the user data. Answers
// the bytes taken, so a buffer that cannot grow makes giflib fail.
int Gif_WriteToBuffer(GifFileType* gif, const GifByteType* bytes, int count) {
    const int32_t buffer = int32_t(reinterpret_cast<intptr_t>(gif->UserData));
    IBuffer* b = GetIBuffer(buffer);
    if (b == nullptr) {
        ZVError("Illegal Buffer Index %d", buffer);
        return 0;
    }
    return b->WriteRaw(BUFFER_U8, bytes, count) == BUFFER_OK ? count : 0;
}

namespace {

// A null entry is a free slot. Slots are used again, so a number can later name another recording.
GifFileType** g_writers = nullptr;
int32_t g_writerCount = 0;

// Releases the old value before overwriting it, so it may be called more than once on the same
// result, as the early -1 answers need.
inline void SetReal(RValue* result, double d) {
    if (RValue_KindNeedsRelease(result->kind)) RValue_Free(result);
    RValue_SetReal(result, d);
}


// Answers the lowest free slot, or doubles the table (1, 2, 4, 8) and answers the first new one;
// -1 when memory runs out. The slot is not claimed: it stays free until the caller stores a handle
// in it.
int32_t FreeSlot() {
    for (int32_t i = 0; i < g_writerCount; ++i) {
        if (g_writers[i] == nullptr) return i;
    }
    const int32_t grown = g_writerCount == 0 ? 1 : g_writerCount * 2;
    auto* table = static_cast<GifFileType**>(ZV_ALLOC(sizeof(GifFileType*) * size_t(grown), true));
    if (table == nullptr) return -1;
    if (g_writers != nullptr) std::memcpy(table, g_writers, sizeof(GifFileType*) * size_t(g_writerCount));
    ZV_FREE(g_writers);
    g_writers = table;
    const int32_t first = g_writerCount;
    g_writerCount = grown;
    return first;
}

// Answers null for a number out of range as well as for a free slot, so script arguments can be
// passed in directly.
GifFileType* Recording(int32_t n) { return n >= 0 && n < g_writerCount ? g_writers[n] : nullptr; }

// Gives each entry the middle of the colour band that Gif_FixedIndex maps to it. Red and green run
// from 255 / 16 = 15 in band 0 to 15 * 255 / 16 = 239 in band 7.
void FillDefaultPalette(ColorMapObject* map) {
    static const uint8_t kBlue[4] = {31, 95, 159, 223};
    for (int r = 0; r < 8; ++r) {
        for (int g = 0; g < 8; ++g) {
            for (int b = 0; b < 4; ++b) {
                GifColorType& c = map->Colors[r * 32 + g * 4 + b];
                c.Red = GifByteType((r * 2 + 1) * 255 / 16);
                c.Green = GifByteType((g * 2 + 1) * 255 / 16);
                c.Blue = kBlue[b];
            }
        }
    }
}

}  // namespace

void F_GifOpen(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    // Every early return below then answers -1 to the script.
    SetReal(result, -1);
    if (argc < 2) {
        Error_ReportRuntime("gif_open: must specify dimensions for gif", false);
        return;
    }
    const int32_t width = ZVGetInt32(args, 0), height = ZVGetInt32(args, 1);
    // A GIF screen side is a 16-bit number.
    if (width < 1 || width > 65535 || height < 1 || height > 65535) {
        Error_ReportRuntime("gif_open: must specify dimensions for gif", false);
        return;
    }
    const int32_t slot = FreeSlot();
    if (slot < 0) return;
    const int32_t buffer = CreateBuffer(16384, BUFFER_GROW, 1);
    if (buffer < 0) return;
    int error = 0;
    GifFileType* gif = EGifOpen(reinterpret_cast<void*>(intptr_t(buffer)), Gif_WriteToBuffer, &error);
    if (gif == nullptr) {
        FreeIBuffer(buffer);
        return;
    }
    gif->SWidth = width;
    gif->SHeight = height;
    gif->SColorResolution = 8;
    gif->ExtensionBlockCount = 0;
    gif->ExtensionBlocks = nullptr;
    gif->SColorMap = GifMakeMapObject(256, nullptr);
    if (gif->SColorMap != nullptr) FillDefaultPalette(gif->SColorMap);
    if (argc >= 3) gif->SBackGroundColor = Gif_FixedIndex(uint32_t(ZVGetInt32(args, 2)));
    // The slot is claimed only now, so a failure above leaves it free for the next recording.
    g_writers[slot] = gif;
    SetReal(result, slot);
}

void F_GifAddSurface(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    SetReal(result, -1);
    // The offset counts only when both x and y are given.
    const int32_t x = argc >= 5 ? ZVArgInt32(argc, args, 3) : 0;
    const int32_t y = argc >= 5 ? ZVArgInt32(argc, args, 4) : 0;
    // Frames are quantised by default; only a sixth argument of 0 selects the fixed palette.
    const bool quantise = !(argc >= 6 && ZVArgInt32(argc, args, 5) == 0);
    GifFileType* gif = Recording(ZVArgInt32(argc, args, 0));
    const int32_t surface = ZVArgInt32(argc, args, 1);
    if (gif == nullptr || !Surface_Exists(surface) || gif->SColorMap == nullptr) return;
    const int32_t width = gif->SWidth, height = gif->SHeight;
    const int64_t count = int64_t(width) * height;
    // giflib sizes a frame's copy in int.
    if (count > 0x7FFFFFFF) return;

    SavedImage frame;
    std::memset(&frame, 0, sizeof frame);
    frame.ImageDesc.Width = width;
    frame.ImageDesc.Height = height;
    // A quantised frame owns its palette, while a fixed one borrows the recording's global map.
    // That is why cleanUp frees the map only when quantising.
    frame.ImageDesc.ColorMap = quantise ? GifMakeMapObject(256, nullptr) : gif->SColorMap;
    // giflib's copy of a frame may share the extension bytes with the
    // frame it copied; then only the array is ours to free.
    bool sharedBytes = false;
    auto cleanUp = [&]() {
        if (!sharedBytes) {
            for (int i = 0; i < frame.ExtensionBlockCount; ++i) std::free(frame.ExtensionBlocks[i].Bytes);
        }
        std::free(frame.ExtensionBlocks);
        std::free(frame.RasterBits);
        if (quantise && frame.ImageDesc.ColorMap != nullptr) GifFreeMapObject(frame.ImageDesc.ColorMap);
    };
    if (frame.ImageDesc.ColorMap == nullptr) return;

    static unsigned char kLoopName[] = "NETSCAPE2.0";
    static unsigned char kLoopForever[] = {1, 0, 0};
    GraphicsControlBlock control;
    control.DisposalMode = DISPOSAL_UNSPECIFIED;
    control.UserInputFlag = false;
    control.DelayTime = ZVArgInt32(argc, args, 2);
    control.TransparentColor = NO_TRANSPARENT_COLOR;
    GifByteType controlBytes[4];
    const size_t controlLength = EGifGCBToExtension(&control, controlBytes);
    // The continuation block carries on the application block before it, so these two must stay
    // together in this order. The graphics control block applies to the image that follows it.
    GifAddExtensionBlock(&frame.ExtensionBlockCount, &frame.ExtensionBlocks, APPLICATION_EXT_FUNC_CODE, 11,
                         kLoopName);
    GifAddExtensionBlock(&frame.ExtensionBlockCount, &frame.ExtensionBlocks, CONTINUE_EXT_FUNC_CODE, 3,
                         kLoopForever);
    GifAddExtensionBlock(&frame.ExtensionBlockCount, &frame.ExtensionBlocks, GRAPHICS_EXT_FUNC_CODE,
                         unsigned(controlLength), controlBytes);

    frame.RasterBits = static_cast<GifByteType*>(std::malloc(size_t(count)));
    if (frame.RasterBits == nullptr) {
        cleanUp();
        return;
    }
    // With the fixed palette, pixels that the surface does not cover keep this background index. A
    // quantised frame overwrites every byte.
    std::memset(frame.RasterBits, gif->SBackGroundColor & 0xFF, size_t(count));

    const int32_t sw = Surface_GetWidth(surface), sh = Surface_GetHeight(surface);
    uint8_t* pixels = Surface_ReadRect(surface, 0, 0, sw, sh);
    if (pixels == nullptr) {
        cleanUp();
        SetReal(result, 0);
        return;
    }
    const uint32_t* words = reinterpret_cast<const uint32_t*>(pixels);
    // Must be asked before surfacePixel, which does no range check. With x = 10, a surface 100
    // wide fills frame columns 0 to 89 from its columns 10 to 99.
    auto inside = [&](int64_t i, int64_t j) { return x + i >= 0 && x + i < sw && y + j >= 0 && y + j < sh; };
    auto surfacePixel = [&](int64_t i, int64_t j) { return words[(y + j) * sw + (x + i)]; };

    if (!quantise) {
        for (int64_t j = 0; j < height; ++j) {
            for (int64_t i = 0; i < width; ++i) {
                if (inside(i, j)) frame.RasterBits[j * width + i] = GifByteType(Gif_FixedIndex(surfacePixel(i, j)));
            }
        }
    } else {
        // The limit lies just under 503, the largest step Learn can take. A 25 by 20 frame is
        // refused and a 32 by 16 one passes.
        if (count <= 502) {
            ZV_FREE(pixels);
            cleanUp();
            ZVError("Gif too small");
            return;
        }
        // Cleared memory makes the uncovered pixels black here, unlike the background index of the
        // fixed palette.
        auto* block = static_cast<uint32_t*>(std::calloc(size_t(count), sizeof(uint32_t)));
        ColourQuantiser* quantiser = block != nullptr ? new ColourQuantiser() : nullptr;
        if (quantiser == nullptr) {
            std::free(block);
            ZV_FREE(pixels);
            cleanUp();
            return;
        }
        for (int64_t j = 0; j < height; ++j) {
            for (int64_t i = 0; i < width; ++i) {
                if (inside(i, j)) block[j * width + i] = surfacePixel(i, j);
            }
        }
        // The order matters: learning sorts the palette, and both the colour table and the raster
        // below use the sorted numbering.
        quantiser->Learn(block, count);
        for (int i = 0; i < 256; ++i) {
            GifColorType& c = frame.ImageDesc.ColorMap->Colors[i];
            quantiser->GetColour(i, &c.Red, &c.Green, &c.Blue);
        }
        for (int64_t k = 0; k < count; ++k) {
            const uint32_t p = block[k];
            frame.RasterBits[k] =
                GifByteType(quantiser->FindIndex(int((p >> 16) & 0xFF), int((p >> 8) & 0xFF), int(p & 0xFF)));
        }
        delete quantiser;
        std::free(block);
    }
    ZV_FREE(pixels);
    SetReal(result, 0);
    SavedImage* saved = GifMakeSavedImage(gif, &frame);
    if (saved != nullptr && saved->ExtensionBlocks != nullptr) {
        // The blocks are copied without their count.
        saved->ExtensionBlockCount = frame.ExtensionBlockCount;
        sharedBytes =
            frame.ExtensionBlockCount > 0 && saved->ExtensionBlocks[0].Bytes == frame.ExtensionBlocks[0].Bytes;
    }
    cleanUp();
}

namespace {

// Writes the recording into its buffer and frees the slot; the buffer
// number, or -1 (the buffer deleted) when giflib or a write failed.
int32_t FinishRecording(int32_t n) {
    GifFileType* gif = Recording(n);
    if (gif == nullptr) return -1;
    // Read before EGifSpew, which frees the handle when it succeeds.
    const int32_t buffer = int32_t(reinterpret_cast<intptr_t>(gif->UserData));
    g_writers[n] = nullptr;
    SavedImage* images = gif->SavedImages;
    const int imageCount = gif->ImageCount;
    ColorMapObject* screenMap = gif->SColorMap;
    // EGifSpew closes (and frees) the handle, except when it fails before
    // the close; which step failed cannot be told afterwards, so a failed
    // handle is left alone rather than risk freeing it twice.
    const bool ok = EGifSpew(gif) != GIF_ERROR;
#if GIFLIB_MAJOR == 5 && (GIFLIB_MINOR < 2 || (GIFLIB_MINOR == 2 && GIFLIB_RELEASE <= 1))
    // This giflib's close leaves the frames behind, and writing the screen
    // descriptor replaced the global map with a copy of it.
    if (ok) {
        GifFreeMapObject(screenMap);
        for (int i = 0; i < imageCount; ++i) {
            SavedImage& image = images[i];
            if (image.ImageDesc.ColorMap != nullptr) GifFreeMapObject(image.ImageDesc.ColorMap);
            std::free(image.RasterBits);
            GifFreeExtensions(&image.ExtensionBlockCount, &image.ExtensionBlocks);
        }
        std::free(images);
    }
#else
    (void)images;
    (void)imageCount;
    (void)screenMap;
#endif
    if (!ok) {
        FreeIBuffer(buffer);
        return -1;
    }
    return buffer;
}

}  // namespace

// The buffer now belongs to the script, unlike in gif_save, which frees it after writing.
void F_GifSaveBuffer(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    SetReal(result, FinishRecording(ZVArgInt32(argc, args, 0)));
}

void F_GifSave(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    SetReal(result, -1);
    const int32_t n = ZVArgInt32(argc, args, 0);
    // This check and the path check come before FinishRecording, so a bad file name leaves the
    // recording open for another try.
    if (Recording(n) == nullptr) return;
    const char* name = argc > 1 ? ZVGetString(args, 1) : nullptr;
    char* path = name != nullptr ? LoadSave_SavePath(name) : nullptr;
    if (path == nullptr) {
        MainConsole->Output("gif_save: File %s could not be opened for writing\n", name != nullptr ? name : "");
        return;
    }
    // The path served only as a test; Save is given the name itself.
    ZV_FREE(path);
    const int32_t buffer = FinishRecording(n);
    if (buffer < 0) return;
    const bool saved = GetIBuffer(buffer)->Save(name, 0, -1);
    FreeIBuffer(buffer);
    if (saved) SetReal(result, 0);
    else MainConsole->Output("gif_save: File %s could not be written\n", name);
}
