// A seam only tests use. When the environment variable ZV_TEST_CAPTURE names
// a folder, the runner logs every draw the vertex batch sends to GL there and
// writes the read-back of the frames listed in ZV_TEST_CAPTURE_FRAMES; without
// it every call below returns at once.
//
// Files written in the folder:
// - "draws.log": one line per draw, in order:
//     "frame <f> kind <k> layout <l> count <n> texture <t> bytes <b> offset <o>"
//   f counts frames from 1 (the frame being drawn), layout in decimal, t the
//   GL texture name (0 for none), b the vertex byte count and o where those
//   bytes start in "draws.bin" (b is 0 for draws from a GL buffer, whose
//   bytes the client does not hold).
// - "draws.bin": the vertex bytes of every logged draw, back to back.
// - "frame_<f>.pam" for each listed frame: the frame's read-back as a PAM
//   image (text header "P7", WIDTH, HEIGHT, DEPTH 4, MAXVAL 255, TUPLTYPE
//   RGB_ALPHA, ENDHDR, then RGBA bytes, top row first).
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
