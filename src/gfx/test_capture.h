// A seam only tests use. When the environment variable ZV_TEST_CAPTURE names
// a folder, the runner logs every draw the vertex batch sends to GL there and
// writes the read-back of the frames listed in ZV_TEST_CAPTURE_FRAMES; without
// it every call below returns at once.
#pragma once
#include <cstdint>

// Reads the environment (device start-up).
void TestCapture_Init();
// One draw of the batch: primitive kind, vertex layout, vertex count, the GL
// texture (0 when none) and the vertex bytes.
void TestCapture_Draw(int kind, uint32_t layout, int count, uint32_t texture, const void* bytes,
                      int byteCount);
// The end of a frame's drawing, before the swap (the frame read-back).
void TestCapture_EndFrame();
