// The modal dialog pump's CPU cost: 2 s of an open modal question (the pump
// waits on the X connection between the caret's ticks) beside an anchor
// measured in the same run, 2 s of the idle frame loop (the X pump, then a
// sleep to the next 60 Hz frame). The counters carry both CPU times and the
// ratio pump / anchor. Needs an X server (DISPLAY).
#include <benchmark/benchmark.h>

#include <X11/Xlib.h>
#include <time.h>

#include <chrono>
#include <thread>

#include "core/process_entry.h"
#include "gfx/window.h"
#include "platform/platform.h"
#include "runtime/runtime.h"

namespace {

double CpuSeconds() {
    timespec t;
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return t.tv_sec + t.tv_nsec / 1e9;
}

// Closes the dialog window from a connection of its own after the delay,
// as the window manager would.
void CloseLater(unsigned long window, int ms) {
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
    Display* d = XOpenDisplay(nullptr);
    if (!d) return;
    XEvent close{};
    close.xclient.type = ClientMessage;
    close.xclient.window = window;
    close.xclient.message_type = XInternAtom(d, "WM_PROTOCOLS", False);
    close.xclient.format = 32;
    close.xclient.data.l[0] = static_cast<long>(XInternAtom(d, "WM_DELETE_WINDOW", False));
    XSendEvent(d, window, False, NoEventMask, &close);
    XCloseDisplay(d);
}

void BM_ModalDialogPump(benchmark::State& state) {
    Display* d = XOpenDisplay(nullptr);
    if (!d) {
        state.SkipWithError("no X server");
        return;
    }
    Window main = XCreateSimpleWindow(d, DefaultRootWindow(d), 0, 0, 64, 64, 0, 0, 0);
    Window dialog = XCreateSimpleWindow(d, DefaultRootWindow(d), 0, 0, 480, 240, 0, 0, 0);
    Window_State.display = d;
    Window_State.window = main;
    Window_State.dialogWindow = dialog;
    DebugDialog_Init(d, dialog, 480, 240);
    double pump = 0, anchor = 0;
    for (auto _ : state) {
        double start = CpuSeconds();
        std::thread closer(CloseLater, dialog, 2000);
        DialogWindow_Instance->ShowQuestion("bench", "Waiting for the player?", nullptr, true);
        closer.join();
        pump = CpuSeconds() - start;

        start = CpuSeconds();
        auto next = std::chrono::steady_clock::now();
        const auto end = next + std::chrono::seconds(2);
        while (std::chrono::steady_clock::now() < end) {
            ProcessXEvents();
            next += std::chrono::microseconds(16667);
            std::this_thread::sleep_until(next);
        }
        anchor = CpuSeconds() - start;
    }
    state.counters["pump_cpu_ms"] = pump * 1000;
    state.counters["idle_loop_cpu_ms"] = anchor * 1000;
    state.counters["ratio"] = anchor > 0 ? pump / anchor : 0;
    DialogWindow_Instance->display = nullptr;
    Window_State.display = nullptr;
    Window_State.dialogWindow = 0;
    XDestroyWindow(d, dialog);
    XDestroyWindow(d, main);
    XCloseDisplay(d);
}
BENCHMARK(BM_ModalDialogPump)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
