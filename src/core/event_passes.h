// The event passes of the frame step and the instance work around them.
// Every pass takes the pass stamp and skips instances created after it
// began, so an instance made by an event of a pass first runs in the next.
#pragma once
#include <cstdint>

// Previous positions and image animation of every active instance; reports
// whether any runs a timeline and whether any is on a path.
void Instance_StepPrevious(bool* anyTimeline, bool* anyPath);
// The step events of a stage: 1 begin step, 0 step, 2 end step.
void Perform_Step_Events(int stage);
void Perform_Timelines();
void Perform_Alarms();
// The outside-room and boundary events, then the view events.
void Perform_Outside_And_View_Events();
// The asynchronous requests that completed, with their events.
void Perform_Async_Pass();
// Performs Other event n (60 to 75 except 65 and 68) on every instance whose
// object defines it.
void Async_PerformEvent(int32_t eventNumber);
// Performs Other event 68 on every instance of every object that defines it
// (instances already destroyed are passed over), at once inside the network
// poll.
void Core_PerformNetworkingEvent();

// Deferred pass: instances whose object changed are linked to their new
// object; instances whose depth changed move to their new place.
void Instance_RelinkPending();
void Instance_ApplyDepthChanges();
