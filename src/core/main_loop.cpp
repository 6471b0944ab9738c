// The main loop: the paced tick, the frame step with its stages in a fixed
// order, and the deferred pass after each event stage.
#include "core/main_loop.h"

#include "audio/audio.h"
#include "core/command_line.h"
#include "core/event_passes.h"
#include "core/game_file.h"
#include "core/process_entry.h"
#include "core/remote_debugger.h"
#include "core/runner_state.h"
#include "draw/draw.h"
#include "foundation/console.h"
#include "foundation/memory_manager.h"
#include "foundation/timing.h"
#include "gfx/device.h"
#include "gfx/gfx.h"
#include "input/input.h"
#include "io/io.h"
#include "objects/objects.h"
#include "particles/particles.h"
#include "platform/platform.h"
#include "rooms/room.h"
#include "rooms/rooms.h"
#include "runtime/runtime.h"
#include "script/coercion.h"
#include "script/script.h"

// The loop calls these stages through the table, and Stage below is a reference to it, so a
// pointer replaced here takes effect at the next call.
FrameStages MainLoop_Stages = {
    &Perform_Step_Events,
    &UpdateMotion,
    &Collision_PerformEvents,
    &Room_DrawScreen,
    &Room_ScrollBackgrounds,
    &Room_MoveReactivatedInstances,
    &Instance_RelinkPending,
    &StartGame,
    &SwitchRoom,
};

namespace {

// The stages as the loop calls them.
const FrameStages& Stage = MainLoop_Stages;

// Times are in microseconds. The tick time is taken after the pacing wait and the step time at the
// start of a step, so pacing and delta time are measured separately.
int64_t g_lastTickTime = 0;
int64_t g_secondStart = 0;
int32_t g_framesThisSecond = 0;
int64_t g_lastStepTime = 0;

// A timing marker of the debug overlay open for the life of a scope, so that
// a stage left early still closes it.
struct TimingScope {
    TimingScope(uint32_t colour, const char* label) { DebugTiming_Push(colour, label); }
    ~TimingScope() { DebugTiming_Pop(); }
    TimingScope(const TimingScope&) = delete;
    TimingScope& operator=(const TimingScope&) = delete;
};

// After each event stage: the deferred pass, then whether the step goes on.
bool StageDone() {
    // The deferred pass runs before the test, so queued changes are applied even when a room
    // request is about to end the step.
    ProcessDeferred();
    return New_Room == ROOM_REQUEST_NONE;
}

}  // namespace

int MainLoop_Speed() {
    if (Game_LayerEra) {
        return Game_FrameTimer.targetRate > 0 ? static_cast<int>(Game_FrameTimer.GetFPS()) : 60;
    }
    if (!Run_CurrentRoom) return 60;
    // The correction is written back to the room, so a speed of 0 or less stays 1 from then on and
    // the result is always positive here.
    if (Run_CurrentRoom->m_speed <= 0) Run_CurrentRoom->m_speed = 1;
    return Run_CurrentRoom->m_speed;
}

// Microseconds left of the frame. At speed 60 with 10000 elapsed, 16666.67 - 10000 gives 6666. A
// late frame waits 0, and no wait exceeds one second.
int64_t MainLoop_WaitTime(int speed, int64_t elapsed) {
    if (speed <= 0) return 0;
    float wait = 1000000.0f / static_cast<float>(speed) - static_cast<float>(elapsed);
    if (wait < 0) wait = 0;
    if (wait > 1000000.0f) wait = 1000000.0f;
    return static_cast<int64_t>(wait);
}

// Drops the queued object and depth changes without applying them; the activation list is left
// alone.
void ClearPendingLists() {
    PendingList_Clear(&Run_ObjectChangedList);
    PendingList_Clear(&Run_DepthChangedList);
}

void StartMainLoop() {
    // The loop runs only once a room is running; the game start makes one.
    if (!Run_Running) Stage.StartGame();
    // StartGame returns without entering a room when an extension fails to start, so the current
    // room decides whether the loop runs.
    Run_Running = Run_CurrentRoom != nullptr;
    Run_DebuggerPaused = false;
    // A game built with its debug byte set is never measured.
    if (Game_DebuggerOff == 0) Profiler::Init(Run_ProfileDumpFile, Run_ProfileDumpFile ? Run_ProfileDumpCount : 0);
    const int64_t now = Timing_Time();
    g_lastTickTime = now;
    g_secondStart = now;
    Run_Fps = 0;
    g_framesThisSecond = 0;
    ProcessMessages();
    MainConsole->Output("**********************************.\n");
    MainConsole->Output("Entering main loop.\n");
    MainConsole->Output("**********************************.\n");
    MemoryManager::NoteMainLoop();
    // Read again after the messages and console output, so that the first step's delta time leaves
    // them out.
    g_lastStepTime = Timing_Time();
    Debug_MainLoopEntered();
}

int MainLoop_Tick() {
    // Argument texts converted during the last frame are no longer referenced.
    ZVScratch_Reset();
    MemoryManager::NoteFrame();
    Profiler::BeginFrame();
    const int64_t tickStart = Timing_Time();
    // A clock that went back moves the stored time back with it.
    if (tickStart < g_lastTickTime) g_lastTickTime = tickStart;
    if (Game_LayerEra) Game_FrameTimer.Tick();
    const int speed = MainLoop_Speed();
    const int64_t elapsed = tickStart - g_lastTickTime;
    // MainLoop_Speed reports 60 for a timer without a target rate, which would pace an unlimited
    // game, so that case is given no wait here.
    const int64_t wait =
        Game_LayerEra && Game_FrameTimer.targetRate <= 0 ? 0 : MainLoop_WaitTime(speed, elapsed);
    if (Run_SleepFlag) {
        TimingScope marker(0xff804040u, "TimingWait");
        // The flag is copied so that push and pop stay paired if profiling is switched during the
        // wait.
        const bool zone = Profiler_Active;
        if (zone) Profiler::Push(PROFILE_KIND_RUNTIME, PROFILE_ROOM_SPEED_SYNC);
        Timing_Wait(wait);
        if (zone) Profiler::Pop();
    }

    const int64_t now = Timing_Time();
    // Taken after the wait, so time lost by a late frame is not made up by shortening later ones.
    g_lastTickTime = now;
    if (now < g_secondStart) g_secondStart = now;
    // Whole seconds are compared, not a span: going from 1999000 to 2001000 starts a new second
    // after 2 ms. The current frame is the first of the new second, hence the count of 1.
    if (now / 1000000 > g_secondStart / 1000000) {
        Run_Fps = g_framesThisSecond;
        g_framesThisSecond = 1;
        g_secondStart = now;
    } else {
        ++g_framesThisSecond;
    }

    Facade_Tick();

    if (!Run_DebuggerPaused) {
        // A countdown of 3 calls the hook on two ticks and resets the device on the third.
        if (Run_DisplayResetCountdown >= 2) {
            Graphics_PreResetHook();
            --Run_DisplayResetCountdown;
        } else if (Run_DisplayResetCountdown == 1) {
            Graphics_ResetDevice();
            Run_DisplayResetCountdown = 0;
        }
        {
            ProfilerScope zone(PROFILE_START_FRAME);
            Graphics_BeginScene();
        }
        const bool stepZone = Profiler_Active;
        if (stepZone) Profiler::BeginStep();
        MainLoop_Step();
        if (stepZone) Profiler::EndStep();
        IO_Draw_Virtual_Buttons();
        {
            ProfilerScope zone(PROFILE_END_FRAME);
            Graphics_EndScene(Draw_EventsEnabled() && New_Room < 0);
        }
        // Takes precedence over whatever request the step left in New_Room. Like the two ending
        // requests below, it returns before the end-of-frame calls.
        if (Run_NextGame) {
            New_Room = ROOM_REQUEST_NEXT_GAME;
            Run_Running = false;
            return 60;
        }
        // Requests made by events are carried out here, after the step and the scene have ended,
        // so no event stage is still running when the rooms change.
        switch (New_Room) {
            case ROOM_REQUEST_NEXT_GAME:
            case ROOM_REQUEST_END_GAME:
                Run_Running = false;
                return 60;
            case ROOM_REQUEST_RESTART:
                EndGame();
                // A restarted game draws text as a new one does.
                GR_Text_Reset();
                Gamepad_ReportConnected();
                Debug_RearmBreakpoints();
                Stage.StartGame();
                break;
            case ROOM_REQUEST_NONE:
                break;
            default:
                Stage.SwitchRoom(New_Room);
                break;
        }
    }
    Profiler::EndFrame();
    Debug_NetworkUpdate();
    // Asked again because a restart or room switch above may have changed the speed.
    return MainLoop_Speed();
}

static bool UpdateStages();

void MainLoop_Step() {
    const int64_t now = Timing_Time();
    Run_DeltaTime = now - g_lastStepTime;
    g_lastStepTime = now;

    {
        TimingScope marker(0xff808080u, "Garbage Collector");
        GC_Step();
    }
    RenderState_ApplyAll();
    LoadGame_Execute();
    {
        TimingScope marker(0xff00ff00u, "IO&Zuvo");
        IO_Start_Frame();
        Zuvo_Functions_Update();
    }
    // A pending room request also skips drawing, scrolling and the frame count for this step.
    if (!UpdateStages()) return;
    if (Draw_EventsEnabled()) {
        TimingScope marker(0xff00ffffu, "Draw");
        ProfilerScope zone(PROFILE_DRAW_ROOM);
        Stage.Room_DrawScreen();
        // The result of a stage is not tested from here on: a room requested while drawing still
        // lets the scroll and the frame count finish, and the tick then acts on it.
        ProcessDeferred();
    }
    {
        TimingScope marker(0xff008080u, "Scroll");
        Stage.Room_ScrollBackgrounds();
    }
    ProcessDeferred();
    ++Run_FrameCount;
}

// The event and update stages of the frame step; false when a stage ends
// the step (a room change is pending).
static bool UpdateStages() {
    TimingScope marker(0xff0000ffu, "Update");
    bool anyTimeline = false, anyPath = false;
    // Timelines are noted here, before the first event stage, and the flag decides later whether
    // Perform_Timelines runs at all.
    Instance_StepPrevious(&anyTimeline, &anyPath);
    if (Game_LayerEra) Room_UpdateLayers();

    {
        ProfilerScope zone(PROFILE_HANDLE_STEP);
        // The step events run with 1 before timelines, alarms and input, with 0 between input and
        // movement, and with 2 after collisions.
        Stage.Perform_Step_Events(1);
    }
    if (!StageDone()) return false;
    Network_Poll();
    Steam_Update();
    if (!StageDone()) return false;
    if (anyTimeline) Perform_Timelines();
    if (!StageDone()) return false;
    {
        ProfilerScope zone(PROFILE_HANDLE_ALARM);
        Perform_Alarms();
    }
    if (!StageDone()) return false;
    Keyboard_PerformEvents();
    if (!StageDone()) return false;
    {
        ProfilerScope zone(PROFILE_HANDLE_MOUSE);
        Mouse_PerformEvents();
    }
    if (!StageDone()) return false;
    {
        ProfilerScope zone(PROFILE_HANDLE_STEP);
        Stage.Perform_Step_Events(0);
    }
    if (!StageDone()) return false;
    bool physics;
    {
        ProfilerScope zone(PROFILE_HANDLE_INSTANCE_MOVEMENT);
        physics = Stage.UpdateMotion();
    }
    if (!StageDone()) return false;
    {
        ProfilerScope zone(PROFILE_HANDLE_OTHER);
        Perform_Outside_And_View_Events();
    }
    if (!StageDone()) return false;
    Perform_Async_Pass();
    if (!StageDone()) return false;
    // UpdateMotion returns true when the room's physics world was stepped; the separate collision
    // stage is then skipped.
    if (!physics) {
        {
            ProfilerScope zone(PROFILE_HANDLE_COLLISION);
            Stage.Collision_PerformEvents();
        }
        if (!StageDone()) return false;
    }
    {
        ProfilerScope zone(PROFILE_HANDLE_STEP);
        Stage.Perform_Step_Events(2);
    }
    if (!StageDone()) return false;
    {
        ProfilerScope zone(PROFILE_PARTICLE_SYSTEM_UPDATE_ALL);
        ParticleSystem_UpdateAll();
    }

    // Reached only when no stage ended the step; an early return skips the removal as well as the
    // particle update.
    Room_RemoveDestroyedInstances();
    return true;
}

void ProcessDeferred() {
    // Reactivated instances are moved before relinking and depth changes. Each list is emptied
    // once its changes were handled, so the pass after the next stage does not repeat them.
    if (Run_ActivationChangedList.count > 0) {
        Stage.Room_MoveReactivatedInstances();
        PendingList_Clear(&Run_ActivationChangedList);
    }
    Stage.Instance_RelinkPending();
    PendingList_Clear(&Run_ObjectChangedList);
    if (Run_DepthChangedList.count > 0) Instance_ApplyDepthChanges();
    PendingList_Clear(&Run_DepthChangedList);
    ParticleSystem_ApplyDepthChanges();
}
