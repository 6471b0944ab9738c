// Touches: one per pointer device while its button 1 is held, each with a
// ring of the last 64 samples of its position.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "gfx/window.h"
#include "input/gestures.h"
#include "input/input_state.h"

namespace {

// Turns the held state of button 1 on each pointer device into touch objects that live from press
// to one update after release. Touch_Update is the driver: it samples or releases the known
// touches, then starts new ones for devices that have none. The list owns its objects, so pointers
// taken from Touch_List or Touch_Find die when an update drops the touch or Touch_FreeAll runs.
std::vector<TouchPoint*> g_touches;
int32_t g_nextTouchId = 0;

constexpr float kMicrosecondsPerSecond = 1000000.0f;

}  // namespace

// Device 10 passes the test as well, because the raw arrays hold IO_MaxDevices + 1 entries.
int32_t Gesture_RawX(int32_t device) { return device >= 0 && device <= IO_MaxDevices ? IO_RawX[device] : 0; }
int32_t Gesture_RawY(int32_t device) { return device >= 0 && device <= IO_MaxDevices ? IO_RawY[device] : 0; }
float Gesture_InchesX(float pixels) { return pixels / g_DisplayDpiX; }
float Gesture_InchesY(float pixels) { return pixels / g_DisplayDpiY; }

void TouchPoint::AddSample(int64_t now, int32_t x, int32_t y) {
    const bool hadSample = !Empty();
    const TouchSample before = hadSample ? *Newest() : TouchSample{};
    TouchSample& s = samples[write];
    s.time = now;
    s.x = x;
    s.y = y;
    s.xInch = Gesture_InchesX(static_cast<float>(x));
    s.yInch = Gesture_InchesY(static_cast<float>(y));
    s.velocityX = s.velocityY = 0.0f;
    const int64_t dt = now - before.time;
    // Two samples with the same time keep velocity 0 instead of dividing by zero. At 96 DPI, 48
    // pixels in 16000 microseconds is 0.5 inch in 0.016 s, or 31.25 inches per second.
    if (hadSample && dt != 0) {
        const float seconds = static_cast<float>(dt) / kMicrosecondsPerSecond;
        s.velocityX = (s.xInch - before.xInch) / seconds;
        s.velocityY = (s.yInch - before.yInch) / seconds;
    }
    write = (write + 1) % TOUCH_RING_SIZE;
    // When the write index catches up with the oldest sample, that sample is dropped, so equal
    // indices never stand for a full ring.
    if (write == read) read = (read + 1) % TOUCH_RING_SIZE;
}

const TouchSample* TouchPoint::Newest() const {
    return Empty() ? nullptr : &samples[(write + TOUCH_RING_SIZE - 1) % TOUCH_RING_SIZE];
}

const TouchSample* TouchPoint::Previous() const {
    if (Empty()) return nullptr;
    const int32_t newest = (write + TOUCH_RING_SIZE - 1) % TOUCH_RING_SIZE;
    if (newest == read) return nullptr;
    return &samples[(newest + TOUCH_RING_SIZE - 1) % TOUCH_RING_SIZE];
}

std::vector<TouchPoint*>& Touch_List() { return g_touches; }

TouchPoint* Touch_Find(int32_t id) {
    for (TouchPoint* t : g_touches) {
        if (t->id == id) return t;
    }
    return nullptr;
}

void Touch_Update(int64_t now) {
    // A released touch stays for one frame so that its gestures see the release.
    size_t kept = 0;
    for (TouchPoint* t : g_touches) {
        if (t->released) {
            delete t;
            continue;
        }
        if (IO_Button_Down(1, t->device)) {
            t->AddSample(now, Gesture_RawX(t->device), Gesture_RawY(t->device));
        } else {
            // No sample is added on release, so the newest one still holds the last position and
            // velocity of the held touch.
            t->released = true;
            t->releaseTime = now;
        }
        g_touches[kept++] = t;
    }
    g_touches.resize(kept);

    // This runs after the first pass, so a device pressed again right after its release gets a
    // fresh touch with a new id.
    for (int32_t device = 0; device < IO_MaxDevices; ++device) {
        if (!IO_Button_Down(1, device)) continue;
        bool tracked = false;
        for (const TouchPoint* t : g_touches) tracked = tracked || t->device == device;
        if (tracked) continue;
        TouchPoint* t = new TouchPoint();
        t->device = device;
        t->id = g_nextTouchId++;
        t->AddSample(now, Gesture_RawX(device), Gesture_RawY(device));
        t->start = *t->Newest();
        g_touches.push_back(t);
    }
}

void Touch_FreeAll() {
    // The id counter is not reset, so later touches do not reuse the ids of freed ones.
    for (TouchPoint* t : g_touches) delete t;
    g_touches.clear();
}
