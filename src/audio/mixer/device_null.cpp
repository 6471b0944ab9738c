// The silent output device: renders by the wall clock and discards the
// result, so playing sources advance and finish with no sound output.
#include "audio/mixer/zvopenal.h"
#include "foundation/memory_manager.h"
#include "foundation/timing.h"

ALCdevice_null::ALCdevice_null() { MakeThreadRecord(); }

ALCdevice_null::~ALCdevice_null() {
    JoinAndFreeThread();
    if (scratch) MemoryManager::Free(scratch);
    scratch = nullptr;
}

void ALCdevice_null::Start() {
    if (!thread || threadStarted) return;
    threadStarted = Thread::Start(thread, MixThread, this, "ALCdevice_null thread", 0);
}

void ALCdevice_null::Stop() { RequestStop(); }

void ALCdevice_null::MixThread(Thread* thread) {
    ALCdevice_null* device = static_cast<ALCdevice_null*>(thread->userData);
    const int64_t update = device->updateSize;
    const int64_t frequency = device->frequency.load();
    device->scratch = MemoryManager::Alloc(static_cast<uint64_t>(2 * 2 * update), "Files/Sound/ZVOpenAL/ALCdevice_null",
                                           68, true);
    if (!device->scratch) return;
    int64_t t0 = Timing_Time();
    while (!Thread_StopRequested(thread)) {
        int64_t due = (Timing_Time() - t0) * frequency / 1000000;
        if (due < update) {
            Thread_Sleep(1);
            continue;
        }
        // After a stall the missed blocks are rendered back to back.
        do {
            ALu_Mix(device, device->scratch, static_cast<uint32_t>(update));
            ALu_Advance(device, static_cast<uint32_t>(update));
            due -= update;
            t0 += update * 1000000 / frequency;
        } while (due >= update);
    }
}
