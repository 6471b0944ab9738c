// The runner's own work per frame step: one full step (every stage and the
// deferred passes) of a room holding 1k or 10k instances whose object has a
// Step, Begin Step and End Step event without code, so the figure is the
// walk and event dispatch cost, not script time. Figures only.
#include <benchmark/benchmark.h>

#include "objects/events.h"
#include "core/main_loop.h"
#include "objects/object.h"
#include "rooms/room.h"
#include "rooms/rooms.h"
#include "objects/instance.h"

namespace {

void FrameStep(benchmark::State& state) {
    const int count = static_cast<int>(state.range(0));
    Object_InitTable();
    const int32_t index = Object_Add();
    CObject* object = Object_Lookup(index);
    if (!object) {
        state.SkipWithError("no object");
        return;
    }
    for (int32_t stage = 0; stage < 3; ++stage) object->m_events->Insert(Event_Key(EVENT_STEP, stage), new CEvent());
    Object_BuildEventLists();
    CRoom* room = new CRoom();
    Run_CurrentRoom = room;
    for (int i = 0; i < count; ++i) room->AddInstance(index, static_cast<float>(i % 640), static_cast<float>(i / 640));
    for (auto _ : state) MainLoop_Step();
    state.SetItemsProcessed(state.iterations() * count);
    state.counters["ns_per_instance"] =
        benchmark::Counter(static_cast<double>(count), benchmark::Counter::kIsIterationInvariantRate |
                                                           benchmark::Counter::kInvert);
    delete room;
    Run_CurrentRoom = nullptr;
}
BENCHMARK(FrameStep)->Arg(1000)->Arg(10000);

}  // namespace
