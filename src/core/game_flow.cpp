// The game's flow: the runner state behind score, lives and health, starting,
// ending and restarting the game, switching rooms, and the motion stage of
// the frame step.
#include <cstdio>
#include <cstdlib>

#include "audio/audio.h"
#include "core/command_line.h"
#include "core/game_file.h"
#include "core/main_loop.h"
#include "core/options.h"
#include "core/runner_state.h"
#include "draw/draw.h"
#include "foundation/memory_manager.h"
#include "foundation/random.h"
#include "foundation/timing.h"
#include "gfx/device.h"
#include "gfx/render_state.h"
#include "gfx/window.h"
#include "input/input.h"
#include "io/io.h"
#include "objects/events.h"
#include "objects/instance.h"
#include "objects/object.h"
#include "objects/objects.h"
#include "platform/platform.h"
#include "physics/physics.h"
#include "rooms/room.h"
#include "rooms/rooms.h"
#include "script/script.h"
#include "script/value.h"
#include "runtime/runtime.h"

namespace {

void ReplaceCaption(RefString** caption, const char* text) {
    if (*caption) RefString_Release(*caption);
    *caption = text ? RefString_Create(text) : nullptr;
}

}  // namespace

void InitRunnerState() {
    Run_Running = false;
    New_Room = ROOM_REQUEST_NONE;
    Run_TransitionKind = 0;
    Run_Score = 0;
    Run_ShowScore = true;
    Run_ShowScoreSet = false;
    ReplaceCaption(&Run_CaptionScore, "Score: ");
    Run_Lives = -1;
    Run_ShowLives = false;
    ReplaceCaption(&Run_CaptionLives, "Lives: ");
    Run_Health = 100.0;
    Run_ShowHealth = false;
    ReplaceCaption(&Run_CaptionHealth, "Health: ");
    Run_ViewCurrent = 0;
    Run_CursorSprite = -1;
    Run_FrameCount = 0;
}

void FreeRunnerState() {
    ReplaceCaption(&Run_CaptionScore, nullptr);
    ReplaceCaption(&Run_CaptionLives, nullptr);
    ReplaceCaption(&Run_CaptionHealth, nullptr);
    // The game file's name lives for one pass.
    ZV_FREE(Run_GameFile);
    Run_GameFile = nullptr;
}

void StartGame() {
    if (Game_LayerEra) {
        // A restart begins in the colour the options name, not the one the
        // previous run ended with.
        if (Options_HasStartDrawColour()) Graphics_SetDrawColour(Option_StartDrawColour);
        Game_FrameTimer.SetFPS(Game_Speed);
    }
    Random_SetSeed(0);
    Object_BuildEventLists();
    Run_Score = 0;
    Run_Lives = -1;
    Run_CursorSprite = -1;
    Run_FrameCount = 0;
    Run_TransitionKind = 0;
    // An extension that fails to start leaves the game without a room.
    if (!Extension_CallInit()) return;
    Window_SetCursor(Option_ShowCursor ? 0 : -1);
    Graphics_SetTextureFilter(g_GraphicsDevice.infoInterpolate);
    Draw_ResetEventsFlag();
    // The rooms of a previous run were destroyed when it ended.
    RoomArray_SetLength(&Run_RoomCopies, 0);
    if (Room_Number() > 0) RoomArray_SetLength(&Run_RoomCopies, Room_Number());
    Room_FreeCarried();
    New_Room = Room_First();
    // Keys and buttons held when the game (re)started do not carry into it.
    IO_Clear();
    Room_Start(New_Room, true);
    if (New_Room >= 0) SwitchRoom(New_Room);
    MemoryManager::DumpMemory();
}

void EndGame() {
    Room_EndGame();
    IO_Clear_Virtual_Buttons();
    // An extension that fails to finish skips the resets below.
    if (!Extension_CallFinal()) return;
    Window_SetCursor(0);
    // A restarted game must not keep playing the old game's sounds.
    Audio_StopAll(true);
    GR_Text_Reset();
    RenderState_Init();
    Collision_ResetTree();
    // What the game's rooms held is garbage now; collect it all before a
    // restart or the next game allocates again.
    GC_MarkAndSweep(nullptr);
}

void SwitchRoom(int room) {
    if (Game_LayerEra && Game_DebuggerOff == 0)
        Debug_LogEvent(2, "Room switch from %s to %s", Room_GetName(Run_CurrentRoomIndex), Room_GetName(room));
    MemoryManager::TrackEvent("SwitchRoom to %s", Room_GetName(room));
    Room_End(false);
    IO_Clear_Virtual_Buttons();
    Room_Start(room, false);
}

void FreeCarryLists() { Room_FreeCarried(); }

void EndOrExit() {
    if (Run_ChildGame) {
        F_GameEnd(0, nullptr);
        return;
    }
    fflush(stdout);
    exit(1);
}

bool UpdateMotion() {
    CRoom* room = Run_CurrentRoom;
    if (!room) return false;
    if (room->m_physicsWorld) {
        // The world moves the instances; paths still advance when any runs.
        bool pathsActive = false;
        for (CInstance* instance = room->m_active.head; instance && !pathsActive; instance = instance->i_next)
            pathsActive = instance->i_motion && instance->i_motion->path_index >= 0;
        PhysicsWorld_Step(room->m_physicsWorld, Physics_UpdateRate(), pathsActive);
        return true;
    }
    const int64_t stamp = Instance_PassStamp++;
    CInstance* next = nullptr;
    for (CInstance* instance = room->m_active.head; instance; instance = next) {
        next = instance->i_next;
        // Most instances have neither friction, gravity nor a path: the
        // tests the calls would make first are made here, without the calls.
        if (instance->i_friction != 0.0f || instance->i_gravity != 0.0f) instance->ApplyFrictionAndGravity();
        if (instance->i_motion && instance->AdvancePath() && instance->i_creationStamp <= stamp)
            Perform_Event_Instance(instance, instance, EVENT_OTHER, EVENT_OTHER_END_OF_PATH);
        const float x = instance->i_x + instance->i_hspeed, y = instance->i_y + instance->i_vspeed;
        // An instance that stays where it is and has no skeleton state is
        // left alone by the setter, once the state is made for a skeleton
        // sprite; that check is all it needs.
        if (x == instance->i_x && y == instance->i_y && !instance->i_skeleton && !instance->GetSkeletonAnimation())
            continue;
        instance->SetPosition(x, y);
    }
    return false;
}
