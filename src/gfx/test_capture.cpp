/*
 * Logs batch draws and saves chosen frames as images, with all state in one Capture record.
 * TestCapture_Init reads the environment and opens both logs; the draw and end-of-frame calls run
 * it first if needed and return when capture is not active. A draw adds a text line and appends
 * its vertex bytes. TestCapture_EndFrame saves the frame if it is listed and then advances the
 * frame number, so it must follow the draws that number labels.
 */
#include "gfx/test_capture.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "foundation/memory_manager.h"
#include "gfx/gfx.h"
#include "gfx/window.h"

namespace {

struct Capture {
    // Set even when capture stays off, so the environment is not read again on every draw.
    bool initialised = false;
    bool active = false;
    std::string folder;
    std::vector<int> frames;
    int frame = 1;  // the frame being drawn
    FILE* log = nullptr;
    FILE* bin = nullptr;
    // Bytes written to the binary log so far. Draws of 60 and 80 bytes are logged at offsets 0 and
    // 60, and the next one at 140.
    long binOffset = 0;
};

Capture g_capture;

void Close() {
    if (g_capture.log != nullptr) std::fclose(g_capture.log);
    if (g_capture.bin != nullptr) std::fclose(g_capture.bin);
    g_capture.log = g_capture.bin = nullptr;
}

void EnsureInit() {
    if (!g_capture.initialised) TestCapture_Init();
}

void WriteFrame(int frame) {
    int width = Window_GetWidth();
    int height = Window_GetHeight();
    if (width <= 0 || height <= 0) return;
    // Width and height go in by pointer, and the image header uses them as they stand after the
    // read.
    uint8_t* pixels = Graphics_ReadScreenPixels(0, 0, &width, &height);
    if (pixels == nullptr) return;
    std::string path = g_capture.folder + "/frame_" + std::to_string(frame) + ".pam";
    if (FILE* f = std::fopen(path.c_str(), "wb")) {
        std::fprintf(f, "P7\nWIDTH %d\nHEIGHT %d\nDEPTH 4\nMAXVAL 255\nTUPLTYPE RGB_ALPHA\nENDHDR\n", width,
                     height);
        std::fwrite(pixels, 4, size_t(width) * size_t(height), f);
        std::fclose(f);
    }
    ZV_FREE(pixels);
}

}  // namespace

void TestCapture_Init() {
    // The old files must be closed before the record is replaced, or their handles would be lost.
    Close();
    g_capture = Capture();
    g_capture.initialised = true;
    const char* folder = std::getenv("ZV_TEST_CAPTURE");
    if (folder == nullptr || folder[0] == '\0') return;
    g_capture.folder = folder;
    if (const char* list = std::getenv("ZV_TEST_CAPTURE_FRAMES")) {
        const char* p = list;
        // Characters that start no number are skipped and numbers below 1 are dropped, so "3,10
        // -4" lists frames 3 and 10.
        while (*p != '\0') {
            char* end = nullptr;
            long n = std::strtol(p, &end, 10);
            if (end == p) {
                ++p;
                continue;
            }
            if (n > 0 && n < 0x7FFFFFFF) g_capture.frames.push_back(int(n));
            p = end;
        }
    }
    g_capture.log = std::fopen((g_capture.folder + "/draws.log").c_str(), "w");
    g_capture.bin = std::fopen((g_capture.folder + "/draws.bin").c_str(), "wb");
    // Capture needs both files; if one fails to open, the other is closed again.
    g_capture.active = g_capture.log != nullptr && g_capture.bin != nullptr;
    if (!g_capture.active) Close();
}

void TestCapture_Draw(int kind, uint32_t layout, int count, uint32_t texture, const void* bytes,
                      int byteCount) {
    EnsureInit();
    if (!g_capture.active) return;
    if (bytes == nullptr || byteCount < 0) byteCount = 0;
    std::fprintf(g_capture.log, "frame %d kind %d layout %u count %d texture %u bytes %d offset %ld\n",
                 g_capture.frame, kind, layout, count, texture, byteCount, g_capture.binOffset);
    if (byteCount > 0) {
        std::fwrite(bytes, 1, size_t(byteCount), g_capture.bin);
        g_capture.binOffset += byteCount;
    }
    // Tests read the files while the runner may still be going.
    std::fflush(g_capture.log);
    std::fflush(g_capture.bin);
}

void TestCapture_EndFrame() {
    EnsureInit();
    if (!g_capture.active) return;
    for (int f : g_capture.frames) {
        if (f == g_capture.frame) {
            WriteFrame(f);
            break;
        }
    }
    ++g_capture.frame;
}
