// The action builtins: the runtime side of the drag-and-drop action library.
// Most are thin: they apply the relative flag (coordinates gain the caller's
// position, values the current value of what they set) and call the
// operation another builtin or command performs. The few that are exactly
// another builtin are registered with that builtin's own handler.
//
// Handlers read only the arguments they were passed: a missing argument
// reads as 0, false or an empty text.
#include <cmath>
#include <cstdio>
#include <cstring>

#include "assets/assets.h"
#include "data/data.h"
#include "foundation/colour.h"
#include "foundation/console.h"
#include "foundation/file_utils.h"
#include "foundation/memory_manager.h"
#include "foundation/random.h"
#include "foundation/text.h"
#include "foundation/timing.h"
#include "gfx/device.h"
#include "gfx/gfx.h"
#include "gfx/primitives.h"
#include "gfx/window.h"
#include "objects/action_entries.h"
#include "objects/builtin_lookup.h"
#include "objects/builtins_collision.h"
#include "objects/events.h"
#include "objects/instance.h"
#include "objects/instance_queries.h"
#include "objects/motion_planning.h"
#include "objects/object.h"
#include "objects/objects.h"
#include "runtime/runtime.h"
#include "script/builtin_variables.h"
#include "script/coercion.h"
#include "script/function_table.h"
#include "script/runtime_error.h"
#include "script/script.h"
#include "script/scripts.h"
#include "script/text_form.h"
#include "script/value.h"

// The splash settings: the video action sets them, the platform's splash
// builtins set and read them.
bool Splash_FullScreen = false;
// F_ActionShowVideo keeps this the opposite of Splash_FullScreen.
bool Splash_MainWindow = true;

namespace {

using R = RValue;
// Given as the object designator to Command_PlaceEmpty and both motion planners, so that the test
// is not tied to one object.
constexpr int32_t kAll = -3;
constexpr uint32_t kWhite = 0xFFFFFF;
constexpr int kSlots = 16;
// Other events performed when lives or health run out.
constexpr int32_t kNoMoreLives = 6;
constexpr int32_t kNoMoreHealth = 9;
// Copies of the life images drawn at most, whatever lives holds.
constexpr int32_t kMaxLifeImages = 10000;

// The relative flag is one global, read afresh by each action that honours it. No handler here
// clears it after use, so it goes on applying to later actions until it is set again.
bool Rel() { return ArgumentRelative_Get(); }
// Without a caller there is no position to add, so the coordinate stays absolute. With the flag on
// and the caller at x 100, an argument of 10 gives 110.
float RelX(const CInstance* self, float x) { return Rel() && self ? x + self->i_x : x; }
float RelY(const CInstance* self, float y) { return Rel() && self ? y + self->i_y : y; }

void SetNumber(R* result, double value) {
    // The old value is released first, since overwriting it would lose the reference it holds.
    if (RValue_KindNeedsRelease(result->kind)) RValue_Free(result);
    RValue_SetReal(result, value);
}
void SetFlag(R* result, bool value) { SetNumber(result, value ? 1 : 0); }

// 32-bit sums that wrap instead of overflowing.
int32_t WrapAdd(int32_t a, int32_t b) {
    // Signed overflow is undefined in C++, so the sum is made unsigned: 2147483647 plus 1 gives
    // -2147483648.
    return static_cast<int32_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b));
}

// The text form of a value, a private copy freed with ZVFree; "" for a
// missing argument. With legacy set, '#' newlines are rewritten.
class ActionText {
public:
    ActionText(int argc, const R* args, int index, bool legacy) {
        // An index past the arguments leaves m_text null, and Text then answers with m_empty, so
        // callers get a text they can read in that case too.
        if (index < argc) {
            char* position = nullptr;
            int32_t capacity = 0;
            RValue_ToString(&position, &m_text, &capacity, &args[index]);
        }
        // The rewriting is done in place, which is why a private copy is needed: the argument
        // itself stays as it was.
        if (m_text && legacy) ConvertLegacyNewlines(m_text);
    }
    ~ActionText() { ZVFree(m_text); }
    // A copy would hold the same buffer and free it a second time.
    ActionText(const ActionText&) = delete;
    ActionText& operator=(const ActionText&) = delete;
    char* Text() { return m_text ? m_text : m_empty; }

private:
    char* m_text = nullptr;
    // A member rather than a literal, because Text returns a pointer to writable characters.
    char m_empty[1] = {0};
};

// ---------------------------------------------------------------- stubs

void F_ActionStub(R*, CInstance*, CInstance*, int, R*) {}
void F_ActionCdStop(R*, CInstance*, CInstance*, int, R*) {}
void F_ActionCdPause(R*, CInstance*, CInstance*, int, R*) {}
void F_ActionCdResume(R*, CInstance*, CInstance*, int, R*) {}
// Plays nothing, but still converts both arguments, so an argument ZVArgInt32 objects to is
// treated as in the other actions.
void F_ActionCdPlay(R*, CInstance*, CInstance*, int argc, R* args) {
    (void)ZVArgInt32(argc, args, 0);
    (void)ZVArgInt32(argc, args, 1);
}
// Claims a disc is present while F_ActionCdPlaying answers that none is playing, so code that
// waits for the music to end goes on at once.
void F_ActionCdPresent(R* result, CInstance*, CInstance*, int, R*) { SetNumber(result, 1); }
void F_ActionCdPlaying(R* result, CInstance*, CInstance*, int, R*) { SetNumber(result, 0); }

// ---------------------------------------------------------------- motion

void F_ActionSetRelative(R*, CInstance*, CInstance*, int argc, R* args) {
    Action_SetRelative(ZVArgBool(argc, args, 0));
}

// The text is a grid of nine cells, three to a row, in which 1 marks an allowed direction; one
// marked cell is picked at random. For 100000001 the choice is between cells 0 and 8, directions
// 225 and 45.
void F_ActionMove(R*, CInstance* self, CInstance*, int argc, R* args) {
    if (!self) return;
    const char* directions = ZVArgString(argc, args, 0);
    if (!directions || std::strlen(directions) != 9) {
        Error_ReportRuntime("Wrong argument to action_move().", false);
        return;
    }
    // With no cell marked the draw below would never end.
    if (!std::strchr(directions, '1')) return;
    const float speed = ZVArgFloat(argc, args, 1);
    // Relative mode adds to the current speed: 3 with an argument of 2 gives 5. The direction is
    // not summed.
    self->SetSpeed(Rel() ? speed + self->i_speed : speed);
    int32_t pick;
    // Drawing again until a marked cell comes up gives every marked cell the same chance, however
    // many there are.
    do pick = Random_Int(9);
    while (directions[pick] != '1');
    static const float kDirections[9] = {225, 270, 315, 180, 0, 0, 135, 90, 45};
    self->SetDirection(kDirections[pick]);
    // The middle cell means standing still. Its entry in the table is only a filler, and the zero
    // speed has to come last to override the one set above.
    if (pick == 4) self->SetSpeed(0);
}

void F_ActionSetMotion(R*, CInstance* self, CInstance*, int argc, R* args) {
    if (!self) return;
    const float direction = ZVArgFloat(argc, args, 0), speed = ZVArgFloat(argc, args, 1);
    // In relative mode direction and speed are handed to AddMotion together as one motion, not
    // summed field by field.
    if (Rel()) {
        self->AddMotion(direction, speed);
    } else {
        self->SetDirection(direction);
        self->SetSpeed(speed);
    }
}

void F_ActionSetHSpeed(R*, CInstance* self, CInstance*, int argc, R* args) {
    if (self) self->SetHSpeed(ZVArgFloat(argc, args, 0) + (Rel() ? self->i_hspeed : 0.0f));
}

void F_ActionSetVSpeed(R*, CInstance* self, CInstance*, int argc, R* args) {
    if (self) self->SetVSpeed(ZVArgFloat(argc, args, 0) + (Rel() ? self->i_vspeed : 0.0f));
}

void F_ActionSetGravity(R*, CInstance* self, CInstance*, int argc, R* args) {
    Action_SetGravity(self, ZVArgFloat(argc, args, 0), ZVArgFloat(argc, args, 1));
}

void F_ActionSetFriction(R*, CInstance* self, CInstance*, int argc, R* args) {
    // Friction is written straight to its field, whereas the speeds above go through setters.
    if (self) self->i_friction = ZVArgFloat(argc, args, 0) + (Rel() ? self->i_friction : 0.0f);
}

void F_ActionMovePoint(R*, CInstance* self, CInstance*, int argc, R* args) {
    Action_MovePoint(self, ZVArgFloat(argc, args, 0), ZVArgFloat(argc, args, 1), ZVArgFloat(argc, args, 2));
}

void F_ActionMoveTo(R*, CInstance* self, CInstance*, int argc, R* args) {
    if (self) self->SetPosition(RelX(self, ZVArgFloat(argc, args, 0)), RelY(self, ZVArgFloat(argc, args, 1)));
}

void F_ActionMoveStart(R*, CInstance* self, CInstance*, int, R*) {
    if (self) self->SetPosition(self->i_xstart, self->i_ystart);
}

// Kept as designed: the action gives up one candidate earlier than
// move_random does.
void F_ActionMoveRandom(R*, CInstance* self, CInstance*, int argc, R* args) {
    Instance_MoveRandom(self, ZVArgInt32(argc, args, 0), ZVArgInt32(argc, args, 1), 99);
}

void F_ActionWrap(R*, CInstance* self, CInstance*, int argc, R* args) {
    const int32_t which = ZVArgInt32(argc, args, 0);
    // 0 sets the first flag, 1 the second and 2 both; any other value passes neither.
    if (self) Command_MoveWrap(self, which == 0 || which == 2, which == 1 || which == 2);
}

void F_ActionReverseXDir(R*, CInstance* self, CInstance*, int, R*) { Action_ReverseXDir(self); }
void F_ActionReverseYDir(R*, CInstance* self, CInstance*, int, R*) { Action_ReverseYDir(self); }

void F_ActionMoveContact(R*, CInstance* self, CInstance*, int argc, R* args) {
    // The command takes the third argument first, then the first two.
    if (self)
        Command_MoveContact(self, ZVArgBool(argc, args, 2), ZVArgFloat(argc, args, 0), ZVArgFloat(argc, args, 1));
}

void F_ActionBounce(R*, CInstance* self, CInstance*, int argc, R* args) {
    if (self) Command_MoveBounce(self, ZVArgBool(argc, args, 0), ZVArgBool(argc, args, 1));
}

// ---------------------------------------------------------------- paths and planning

void F_ActionPathPosition(R*, CInstance* self, CInstance*, int argc, R* args) {
    if (!self) return;
    // The record is read directly through i_motion, where null counts as position 0.
    const float current = Rel() && self->i_motion ? self->i_motion->path_position : 0.0f;
    self->SetPathPosition(ZVArgFloat(argc, args, 0) + current);
}

void F_ActionPathSpeed(R*, CInstance* self, CInstance*, int argc, R* args) {
    if (!self) return;
    const float current = Rel() && self->i_motion ? self->i_motion->path_speed : 0.0f;
    // GetMotion can still answer null, and then the speed is dropped.
    if (CInstanceMotion* motion = self->GetMotion()) motion->path_speed = ZVArgFloat(argc, args, 0) + current;
}

void F_ActionLinearStep(R*, CInstance* self, CInstance*, int argc, R* args) {
    Action_LinearStep(self, ZVArgFloat(argc, args, 0), ZVArgFloat(argc, args, 1), ZVArgFloat(argc, args, 2),
                      ZVArgBool(argc, args, 3));
}

void F_ActionPotentialStep(R*, CInstance* self, CInstance*, int argc, R* args) {
    if (!self) return;
    // A fourth argument above 0 turns on what Action_LinearStep calls checkAll. The relative flag
    // shifts the target only; the step size is passed on as given.
    MotionPlan_PotentialStep(self, kAll, ZVArgInt32(argc, args, 3) > 0, RelX(self, ZVArgFloat(argc, args, 0)),
                             RelY(self, ZVArgFloat(argc, args, 1)), ZVArgFloat(argc, args, 2));
}

// ---------------------------------------------------------------- instances

// A new instance with its PreCreate and Create events; speed and direction,
// when given, are set before the events run.
void CreateInstance(int32_t object, float x, float y, const float* speed, const float* direction) {
    // Null means the room made no instance, and the action ends without a report.
    CInstance* created = Objects_Host.Room_AddInstance(object, x, y);
    if (!created) return;
    // Null pointers leave the motion at what the new instance starts with.
    if (speed) created->SetSpeed(*speed);
    if (direction) created->SetDirection(*direction);
    // The new instance is both self and other in its own events, so these do not see the action's
    // caller as other.
    Perform_Event_Instance(created, created, EVENT_PRECREATE, 0);
    Perform_Event_Instance(created, created, EVENT_CREATE, 0);
    // Set after both events, so while they run this function has not yet marked the instance as
    // created.
    created->i_flags |= INSTANCE_CREATED;
}

// Reports a missing object and lets the caller return before anything is added to the room.
bool ObjectOrReport(int32_t object) {
    if (Object_Exists(object)) return true;
    char message[256];
    snprintf(message, sizeof message, "Creating instance for non-existing object: %d", object);
    Error_ReportRuntime(message, false);
    return false;
}

void F_ActionKillObject(R*, CInstance* self, CInstance*, int, R*) { Action_KillObject(self); }

void F_ActionCreateObject(R*, CInstance* self, CInstance*, int argc, R* args) {
    const int32_t object = ZVArgInt32(argc, args, 0);
    if (!ObjectOrReport(object)) return;
    CreateInstance(object, RelX(self, ZVArgFloat(argc, args, 1)), RelY(self, ZVArgFloat(argc, args, 2)), nullptr,
                   nullptr);
}

void F_ActionCreateObjectMotion(R*, CInstance* self, CInstance*, int argc, R* args) {
    const int32_t object = ZVArgInt32(argc, args, 0);
    if (!ObjectOrReport(object)) return;
    // Speed and direction are taken as given even in relative mode; the position alone is shifted.
    const float speed = ZVArgFloat(argc, args, 3), direction = ZVArgFloat(argc, args, 4);
    CreateInstance(object, RelX(self, ZVArgFloat(argc, args, 1)), RelY(self, ZVArgFloat(argc, args, 2)), &speed,
                   &direction);
}

void F_ActionCreateObjectRandom(R*, CInstance* self, CInstance*, int argc, R* args) {
    int32_t objects[4];
    bool any = false;
    for (int i = 0; i < 4; ++i) {
        objects[i] = ZVArgInt32(argc, args, i);
        any = any || Object_Exists(objects[i]);
    }
    // Without one existing object the draw below would never end. Unlike the other create actions,
    // this one gives no report.
    if (!any) return;
    int32_t pick;
    // All four slots are drawn equally and missing objects are drawn again, so a repeated object
    // weighs more: with 5, 5, 7 and a missing one, 5 comes up two times in three.
    do pick = objects[Random_Int(4)];
    while (!Object_Exists(pick));
    CreateInstance(pick, RelX(self, ZVArgFloat(argc, args, 4)), RelY(self, ZVArgFloat(argc, args, 5)), nullptr,
                   nullptr);
}

void F_ActionKillPosition(R*, CInstance* self, CInstance*, int argc, R* args) {
    // Works without a caller as well; the coordinates are then absolute.
    Command_PositionDestroy(RelX(self, ZVArgFloat(argc, args, 0)), RelY(self, ZVArgFloat(argc, args, 1)));
}

// ---------------------------------------------------------------- the caller's sprite

void F_ActionSetSprite(R*, CInstance* self, CInstance*, int argc, R* args) {
    if (!self) return;
    Command_SetSprite(self, ZVArgInt32(argc, args, 0));
    const float scale = ZVArgFloat(argc, args, 1);
    // A scale of 0 or below, which includes a missing argument, leaves the current scaling.
    if (scale > 0) {
        self->SetImageXScale(scale);
        self->SetImageYScale(scale);
    }
}

void F_ActionSpriteSet(R*, CInstance* self, CInstance*, int argc, R* args) {
    if (!self) return;
    Command_SetSprite(self, ZVArgInt32(argc, args, 0));
    const float subimage = ZVArgFloat(argc, args, 1);
    // A negative subimage keeps the current one. The image speed has no such exception, so a
    // missing third argument stops the animation with 0.
    if (subimage >= 0) self->i_imageIndex = subimage;
    self->i_imageSpeed = ZVArgFloat(argc, args, 2);
}

void F_ActionSpriteTransform(R*, CInstance* self, CInstance*, int argc, R* args) {
    if (!self) return;
    self->SetImageXScale(ZVArgFloat(argc, args, 0));
    self->SetImageYScale(ZVArgFloat(argc, args, 1));
    self->SetImageAngle(ZVArgFloat(argc, args, 2));
    // The scales are set first because mirroring negates what is now stored: x scale 2 with mirror
    // 1 or 3 becomes -2. Mirror 2 or 3 does the same for y, and other values flip nothing.
    const int32_t mirror = ZVArgInt32(argc, args, 3);
    if (mirror == 1 || mirror == 3) self->SetImageXScale(-self->i_imageXScale);
    if (mirror == 2 || mirror == 3) self->SetImageYScale(-self->i_imageYScale);
}

void F_ActionSpriteColour(R*, CInstance* self, CInstance*, int argc, R* args) {
    if (!self) return;
    // Blend and alpha are written straight to the fields, so the untransformed flag has to be
    // refreshed by hand afterwards.
    self->i_imageBlend = static_cast<uint32_t>(ZVArgInt32(argc, args, 0));
    self->i_imageAlpha = ZVArgFloat(argc, args, 1);
    self->UpdateUntransformedFlag();
}

// ---------------------------------------------------------------- sound

void F_ActionSound(R*, CInstance*, CInstance*, int argc, R* args) {
    Action_Sound(ZVArgInt32(argc, args, 0), ZVArgBool(argc, args, 1));
}

void F_ActionEndSound(R*, CInstance*, CInstance*, int argc, R* args) { Action_EndSound(ZVArgInt32(argc, args, 0)); }

void F_ActionIfSound(R* result, CInstance*, CInstance*, int argc, R* args) {
    const int32_t sound = ZVArgInt32(argc, args, 0);
    // The new engine is asked by sound index. The old one needs the sound's name and its play
    // data, so an index without data answers 0 before either is looked up.
    if (Option_NewAudio) return SetFlag(result, Objects_Host.Audio_IsPlaying(sound));
    CSound* data = Objects_Host.Sound_Data(sound);
    SetFlag(result,
            data && Objects_Host.Sound_IsPlaying(Objects_Host.Sound_GetName(sound), Objects_Host.CSound_Play(data)));
}

// ---------------------------------------------------------------- rooms, alarms, sleeping

void F_ActionAnotherRoom(R*, CInstance*, CInstance*, int argc, R* args) { Command_RoomGoto(ZVArgInt32(argc, args, 0)); }
void F_ActionCurrentRoom(R*, CInstance*, CInstance*, int, R*) { Command_RoomRestart(); }
void F_ActionPreviousRoom(R*, CInstance*, CInstance*, int, R*) { Command_RoomGotoPrevious(); }
void F_ActionNextRoom(R*, CInstance*, CInstance*, int, R*) { Action_NextRoom(); }
void F_ActionIfPreviousRoom(R* result, CInstance*, CInstance*, int, R*) {
    // Compares with the first room alone: every other room counts as having a previous one.
    SetFlag(result, Run_CurrentRoomIndex != Objects_Host.Room_First());
}
void F_ActionIfNextRoom(R* result, CInstance*, CInstance*, int, R*) {
    SetFlag(result, Run_CurrentRoomIndex != Objects_Host.Room_Last());
}

void F_ActionSetAlarm(R*, CInstance* self, CInstance*, int argc, R* args) {
    Action_SetAlarm(self, ZVArgInt32(argc, args, 0), ZVArgInt32(argc, args, 1));
}

void F_ActionSleep(R*, CInstance*, CInstance*, int argc, R* args) {
    const double milliseconds = ZVArgReal(argc, args, 0);
    // The second argument asks for the screen to be redrawn first. The scene is ended to bring
    // that picture out and begun again, so that drawing can go on after the sleep.
    if (ZVArgBool(argc, args, 1)) {
        Objects_Host.Room_DrawScreen();
        Graphics_EndScene(true);
        Graphics_BeginScene();
    }
    // NaN or a negative time sleeps nothing; a huge one sleeps as asked,
    // held at the 64-bit range.
    if (!(milliseconds > 0)) return;
    const double microseconds = milliseconds * 1000.0;
    // 9.2e18 lies just under the largest int64_t, about 9.223e18, so the conversion stays in
    // range. An argument of 1.5 sleeps 1500 microseconds.
    Timing_Sleep(microseconds >= 9.2e18 ? INT64_MAX : static_cast<int64_t>(std::llrint(microseconds)));
}

// ---------------------------------------------------------------- timelines

void F_ActionSetTimeline(R*, CInstance* self, CInstance*, int argc, R* args) {
    // Without a caller or a record nothing is set, and the running flag is left alone too.
    CInstanceMotion* motion = self ? self->GetMotion() : nullptr;
    if (!motion) return;
    motion->timeline_index = ZVArgInt32(argc, args, 0);
    motion->timeline_position = ZVArgFloat(argc, args, 1);
    // Setting a timeline also starts it, while the looping flag stays as it was.
    // F_ActionTimelineSet controls both.
    self->i_flags |= INSTANCE_TIMELINE_RUNNING;
}

// Kept as designed: without a record the current position and speed read as
// -1, as the built-in variables read them, and enter relative sums so.
float TimelineCurrent(const CInstance* self, bool position) {
    if (!self->i_motion) return -1.0f;
    return position ? self->i_motion->timeline_position : self->i_motion->timeline_speed;
}

void F_ActionSetTimelinePosition(R*, CInstance* self, CInstance*, int argc, R* args) {
    if (!self) return;
    // Taken before GetMotion is called. For an instance without a record a relative 5 starts from
    // -1 and so asks for position 4.
    const float current = Rel() ? TimelineCurrent(self, true) : 0.0f;
    if (CInstanceMotion* motion = self->GetMotion()) motion->timeline_position = ZVArgFloat(argc, args, 0) + current;
}

void F_ActionSetTimelineSpeed(R*, CInstance* self, CInstance*, int argc, R* args) {
    if (!self) return;
    const float current = Rel() ? TimelineCurrent(self, false) : 0.0f;
    if (CInstanceMotion* motion = self->GetMotion()) motion->timeline_speed = ZVArgFloat(argc, args, 0) + current;
}

void SetInstanceFlag(CInstance* self, uint32_t flag, bool on) {
    if (on) self->i_flags |= flag;
    else self->i_flags &= ~flag;
}

// Kept as designed: the timeline runs when start is 0.
void F_ActionTimelineSet(R*, CInstance* self, CInstance*, int argc, R* args) {
    CInstanceMotion* motion = self ? self->GetMotion() : nullptr;
    if (!motion) return;
    motion->timeline_index = ZVArgInt32(argc, args, 0);
    motion->timeline_position = ZVArgFloat(argc, args, 1);
    SetInstanceFlag(self, INSTANCE_TIMELINE_RUNNING, ZVArgInt32(argc, args, 2) == 0);
    // Only exactly 1 loops; any other value clears the flag.
    SetInstanceFlag(self, INSTANCE_TIMELINE_LOOPS, ZVArgInt32(argc, args, 3) == 1);
}

void F_ActionTimelineStart(R*, CInstance* self, CInstance*, int, R*) {
    if (self) self->i_flags |= INSTANCE_TIMELINE_RUNNING;
}

// Leaves the position alone, so F_ActionTimelineStart carries on from there, while
// F_ActionTimelineStop goes back to 0.
void F_ActionTimelinePause(R*, CInstance* self, CInstance*, int, R*) {
    if (self) self->i_flags &= ~INSTANCE_TIMELINE_RUNNING;
}

void F_ActionTimelineStop(R*, CInstance* self, CInstance*, int, R*) {
    CInstanceMotion* motion = self ? self->GetMotion() : nullptr;
    if (!motion) return;
    motion->timeline_position = 0;
    self->i_flags &= ~INSTANCE_TIMELINE_RUNNING;
}

// ---------------------------------------------------------------- messages and game control

void F_ActionMessage(R*, CInstance*, CInstance*, int argc, R* args) {
    ActionText text(argc, args, 0, true);
    ShowMessage(text.Text());
    // Input is cleared after the dialog, so that keys and clicks meant for it do not reach the
    // game. The question and video actions do the same.
    Objects_Host.IO_Clear();
}

// Opens no window; all the action does is clear the input.
void F_ActionShowInfo(R*, CInstance*, CInstance*, int, R*) { Objects_Host.IO_Clear(); }

void F_ActionShowVideo(R*, CInstance*, CInstance*, int argc, R* args) {
    const bool fullScreen = ZVArgBool(argc, args, 1);
    // Both settings are stored before the video starts and are not put back after it, also when
    // the file is not found.
    Splash_FullScreen = fullScreen;
    Splash_MainWindow = !fullScreen;
    const char* file = ZVArgString(argc, args, 0);
    if (!Objects_Host.ShowVideo(file ? file : "", fullScreen, ZVArgBool(argc, args, 2)))
        Error_ReportRuntime("Video file not found (or name too long).", false);
    Objects_Host.IO_Clear();
}

void F_ActionEndGame(R*, CInstance*, CInstance*, int, R*) { Command_GameEnd(); }
void F_ActionRestartGame(R*, CInstance*, CInstance*, int, R*) { Command_GameRestart(); }
void F_ActionSaveGame(R*, CInstance*, CInstance*, int argc, R* args) {
    Objects_Host.SaveGame_ToFile(ZVArgString(argc, args, 0));
}
void F_ActionLoadGame(R*, CInstance*, CInstance*, int argc, R* args) {
    const char* name = ZVArgString(argc, args, 0);
    if (name) Objects_Host.LoadGame_FromFile(name);
}

// ---------------------------------------------------------------- resource replacement

bool ReplaceChecks(bool exists, const char* file) {
    // The resource is checked before the file, so at most one report is made. A missing file
    // argument counts as a file that does not exist.
    if (!exists) {
        Error_ReportRuntime("Trying to replace non-existing resource.", false);
        return false;
    }
    if (!file || !File_Exists(file)) {
        Error_ReportRuntime("File does not exist.", false);
        return false;
    }
    return true;
}

void F_ActionReplaceSprite(R*, CInstance*, CInstance*, int argc, R* args) {
    const int32_t index = ZVArgInt32(argc, args, 0);
    const char* file = ZVArgString(argc, args, 1);
    CSprite* sprite = Sprite_Data(index);
    // The sprite's fields are read below only after this test has ruled out null.
    if (!ReplaceChecks(sprite != nullptr, file)) return;
    // Only the index, the file and the third argument come from the action. The other settings are
    // the current sprite's own, so a replacement keeps its origin and flags.
    Sprite_Replace(index, file, ZVArgInt32(argc, args, 2), sprite->m_precise, sprite->m_transparent,
                   sprite->m_smooth, sprite->m_preload, sprite->m_xOrigin, sprite->m_yOrigin);
}

void F_ActionReplaceSound(R*, CInstance*, CInstance*, int argc, R* args) {
    const int32_t index = ZVArgInt32(argc, args, 0);
    const char* file = ZVArgString(argc, args, 1);
    if (!ReplaceChecks(Objects_Host.Sound_Exists(index), file)) return;
    // The sound's kind and preload setting, as the sound builtins read them.
    const int32_t kind = static_cast<int32_t>(Builtin_NumberOf("sound_get_kind", index, 0));
    // If either builtin is not registered, the fallback gives kind 0 or no preloading.
    const bool preload = Builtin_NumberOf("sound_get_preload", index, 0) != 0;
    Objects_Host.Sound_Replace(index, file, kind, preload);
}

void F_ActionReplaceBackground(R*, CInstance*, CInstance*, int argc, R* args) {
    const int32_t index = ZVArgInt32(argc, args, 0);
    const char* file = ZVArgString(argc, args, 1);
    CBackground* background = Background_Data(index);
    // Both the index and the data pointer must hold, since the pointer is read below for the
    // settings to carry over.
    if (!ReplaceChecks(Background_Exists(index) && background, file)) return;
    Background_Replace(index, file, background->m_transparent, background->m_smooth, background->m_preload);
}

// ---------------------------------------------------------------- tests

bool PlaceEmptyTest(CInstance* self, int argc, R* args) {
    // A third argument other than 0 asks Command_PlaceEmpty; 0 or a missing one asks
    // Command_PlaceFree. F_ActionIfEmpty and F_ActionIfCollision are opposites built on this one
    // answer.
    const float x = RelX(self, ZVArgFloat(argc, args, 0)), y = RelY(self, ZVArgFloat(argc, args, 1));
    return ZVArgInt32(argc, args, 2) != 0 ? Command_PlaceEmpty(self, kAll, x, y) : Command_PlaceFree(self, x, y);
}

void F_ActionIfEmpty(R* result, CInstance* self, CInstance*, int argc, R* args) {
    if (self) SetFlag(result, PlaceEmptyTest(self, argc, args));
}

void F_ActionIfCollision(R* result, CInstance* self, CInstance*, int argc, R* args) {
    // Without a caller no answer is written, so result keeps what it held.
    if (self) SetFlag(result, !PlaceEmptyTest(self, argc, args));
}

void F_ActionIf(R* result, CInstance*, CInstance*, int argc, R* args) {
    if (argc < 1) return SetNumber(result, 0);
    // The value itself is copied, not reduced to 0 or 1; judging it is left to whoever reads
    // result.
    if (RValue_KindNeedsRelease(result->kind)) RValue_Free(result);
    RValue_Copy(result, &args[0]);
}

void F_ActionIfNumber(R* result, CInstance*, CInstance*, int argc, R* args) {
    SetFlag(result, Action_IfNumber(ZVArgInt32(argc, args, 0), ZVArgReal(argc, args, 1), ZVArgInt32(argc, args, 2)));
}

void F_ActionIfObject(R* result, CInstance* self, CInstance*, int argc, R* args) {
    if (!self) return;
    SetFlag(result, Command_PlaceMeeting(self, ZVArgInt32(argc, args, 0), RelX(self, ZVArgFloat(argc, args, 1)),
                                         RelY(self, ZVArgFloat(argc, args, 2))));
}

void F_ActionIfQuestion(R* result, CInstance*, CInstance*, int argc, R* args) {
    ActionText text(argc, args, 0, true);
    SetNumber(result, Objects_Host.ShowQuestion("", text.Text()));
    Objects_Host.IO_Clear();
}

// Kept as designed: 1001 of every sides x 1000 draws pass, a shade more than
// one in sides. The count saturates at the int32 range; NaN sides pass never.
void F_ActionIfDice(R* result, CInstance*, CInstance*, int argc, R* args) {
    const double sides = ZVArgReal(argc, args, 0);
    if (std::isnan(sides)) return SetNumber(result, 0);
    // One side or fewer, negative numbers included, passes without a draw.
    if (sides <= 1) return SetNumber(result, 1);
    // For 6 sides count is 6000, and 1001 of the draws 0 to 5999 pass, about 0.1668 against an
    // exact sixth of 0.1667. Sides of 1 or less were answered before, so count is at least 1000.
    const double scaled = sides * 1000.0;
    const int32_t count = scaled >= 2147483647.0 ? INT32_MAX : static_cast<int32_t>(std::lrint(scaled));
    SetFlag(result, Random_Int(count) < 1001);
}

void F_ActionIfMouse(R* result, CInstance*, CInstance*, int argc, R* args) {
    const int32_t button = ZVArgInt32(argc, args, 0);
    // Buttons 1 to 3 also count when they were just released. Any other number, 0 included, asks
    // that no button be the current one.
    if (button >= 1 && button <= 3)
        return SetFlag(result, Objects_Host.IO_Button_Down(button, 0) || Objects_Host.IO_Button_Released(button, 0));
    SetFlag(result, Objects_Host.IO_Current_Button(0) == 0);
}

void F_ActionIfVariable(R* result, CInstance*, CInstance*, int argc, R* args) {
    R undefined;
    RValue_SetUndefined(&undefined);
    // Missing operands compare as undefined values, so both pointers are valid for the comparison.
    const R* a = argc > 0 ? &args[0] : &undefined;
    const R* b = argc > 1 ? &args[1] : &undefined;
    SetFlag(result, Action_CompareValues(a, b, ZVArgInt32(argc, args, 2)));
}

// ---------------------------------------------------------------- code execution

void F_ActionExecuteScript(R* result, CInstance* self, CInstance* other, int argc, R* args) {
    constexpr int kArguments = 5;
    // The script gets five arguments however many were passed. With argc 3, values 0 and 1 are
    // copies of args 1 and 2 and the other three are undefined.
    R values[kArguments];
    for (int i = 0; i < kArguments; ++i) {
        if (i + 1 < argc) RValue_Copy(&values[i], &args[i + 1]);
        else RValue_SetUndefined(&values[i]);
    }
    // The script works on the copies, which are freed below; its return value goes straight into
    // result.
    ScriptArguments arguments{kArguments, values};
    Script_Perform(ZVArgInt32(argc, args, 0), self, other, kArguments, result, &arguments);
    for (int i = 0; i < kArguments; ++i)
        if (RValue_KindNeedsRelease(values[i].kind)) RValue_Free(&values[i]);
}

// ---------------------------------------------------------------- score, lives and health

bool Compare(double have, double value, int32_t op) {
    // Any op but 1 and 2 tests equality, so the 3 and 4 that Action_CompareValues knows as at most
    // and at least mean equal here.
    return op == 1 ? have < value : op == 2 ? have > value : have == value;
}

// The caption's text ('#' newlines rewritten) followed by the number.
void DrawCaptioned(CInstance* self, int argc, R* args, int32_t number) {
    const float x = RelX(self, ZVArgFloat(argc, args, 0)), y = RelY(self, ZVArgFloat(argc, args, 1));
    // The caption must outlive the copying below, and its destructor frees it on the early return
    // as well.
    ActionText caption(argc, args, 2, true);
    char digits[64];
    snprintf(digits, sizeof digits, "%d", number);
    const size_t head = std::strlen(caption.Text()), tail = std::strlen(digits);
    // One extra byte holds the terminating zero, which the second copy brings along: a caption of
    // 6 characters before the number 25 needs 6 + 2 + 1. Without memory nothing is drawn.
    char* text = static_cast<char*>(ZV_ALLOC(head + tail + 1, false));
    if (!text) return;
    std::memcpy(text, caption.Text(), head);
    std::memcpy(text + head, digits, tail + 1);
    Objects_Host.GR_Text_Draw(text, -1, -1, x, y);
    ZV_FREE(text);
}

void F_ActionDrawVariable(R*, CInstance* self, CInstance*, int argc, R* args) {
    // The value is drawn without rewriting '#', unlike the captions and texts of the other draw
    // actions.
    ActionText text(argc, args, 0, false);
    Objects_Host.GR_Text_Draw(text.Text(), -1, -1, RelX(self, ZVArgFloat(argc, args, 1)),
                              RelY(self, ZVArgFloat(argc, args, 2)));
}

void F_ActionSetScore(R*, CInstance*, CInstance*, int argc, R* args) {
    const int32_t value = ZVArgInt32(argc, args, 0);
    // A relative sum past the int32 range wraps.
    Run_Score = Rel() ? WrapAdd(Run_Score, value) : value;
}

void F_ActionIfScore(R* result, CInstance*, CInstance*, int argc, R* args) {
    SetFlag(result, Compare(Run_Score, ZVArgReal(argc, args, 0), ZVArgInt32(argc, args, 1)));
}

void F_ActionDrawScore(R*, CInstance* self, CInstance*, int argc, R* args) { DrawCaptioned(self, argc, args, Run_Score); }

void F_ActionHighscoreShow(R*, CInstance*, CInstance*, int, R*) {
    // The table goes into a box of 200 by 200 about the room's centre: a room of 640 by 480 gives
    // 220, 140 to 420, 340. The action's own arguments are not read.
    const int32_t w = Objects_Host.Room_CurrentWidth() / 2, h = Objects_Host.Room_CurrentHeight() / 2;
    R box[4];
    RValue_SetReal(&box[0], w - 100);
    RValue_SetReal(&box[1], h - 100);
    RValue_SetReal(&box[2], w + 100);
    RValue_SetReal(&box[3], h + 100);
    R result;
    RValue_SetUndefined(&result);
    Objects_Host.F_DrawHighscore(&result, nullptr, nullptr, 4, box);
    // The builtin's answer is of no use here, but it may hold a reference that has to be dropped.
    if (RValue_KindNeedsRelease(result.kind)) RValue_Free(&result);
}

void F_ActionHighscoreClear(R*, CInstance*, CInstance*, int, R*) { Objects_Host.HighScore_Clear(); }

void F_ActionSetLife(R*, CInstance*, CInstance*, int argc, R* args) {
    // before is kept to catch the step from positive to 0 or less. Losing the last of 1 life
    // performs the event; setting 0 again afterwards does not.
    const int32_t before = Run_Lives, value = ZVArgInt32(argc, args, 0);
    Run_Lives = Rel() ? WrapAdd(Run_Lives, value) : value;
    // Run_Lives already holds the new value, so the event's code can read it or give new lives.
    if (before > 0 && Run_Lives <= 0) Perform_Event_All(EVENT_OTHER, kNoMoreLives);
}

void F_ActionIfLife(R* result, CInstance*, CInstance*, int argc, R* args) {
    // The value is taken as a 32-bit integer here, while score and health compare with a real
    // number.
    SetFlag(result, Compare(Run_Lives, ZVArgInt32(argc, args, 0), ZVArgInt32(argc, args, 1)));
}

void F_ActionDrawLife(R*, CInstance* self, CInstance*, int argc, R* args) { DrawCaptioned(self, argc, args, Run_Lives); }

void F_ActionDrawLifeImages(R*, CInstance* self, CInstance*, int argc, R* args) {
    CSprite* sprite = Sprite_Data(ZVArgInt32(argc, args, 2));
    if (!sprite || Run_Lives <= 0) return;
    const float x = RelX(self, ZVArgFloat(argc, args, 0)), y = RelY(self, ZVArgFloat(argc, args, 1));
    // Copies stand one sprite width apart: 3 lives with a width of 16 from x 10 land at 10, 26 and
    // 42.
    const int32_t copies = Run_Lives < kMaxLifeImages ? Run_Lives : kMaxLifeImages;
    for (int32_t i = 0; i < copies; ++i)
        sprite->DrawExt(0, x + static_cast<float>(i) * static_cast<float>(sprite->m_width), y, 1, 1, 0, kWhite, 1);
}

void F_ActionSetHealth(R*, CInstance*, CInstance*, int argc, R* args) {
    // Health is a real number, so the sum needs no wrapping. The event follows the same rule as in
    // F_ActionSetLife: 5 less 10 performs it, a further loss does not.
    const double before = Run_Health, value = ZVArgReal(argc, args, 0);
    Run_Health = Rel() ? Run_Health + value : value;
    if (before > 0 && Run_Health <= 0) Perform_Event_All(EVENT_OTHER, kNoMoreHealth);
}

void F_ActionIfHealth(R* result, CInstance*, CInstance*, int argc, R* args) {
    SetFlag(result, Compare(Run_Health, ZVArgReal(argc, args, 0), ZVArgInt32(argc, args, 1)));
}

void F_ActionDrawHealth(R*, CInstance* self, CInstance*, int argc, R* args) {
    const int32_t back = ZVArgInt32(argc, args, 4), bar = ZVArgInt32(argc, args, 5);
    // back serves twice, as the index of the back colour and, when it is not 0, as the order to
    // draw the back. Both corners follow the relative flag.
    HealthBarColours colours = Action_HealthBarColours(back, bar);
    Graphics_DrawHealthbar(colours.back, colours.empty, colours.half, colours.full, 0, back != 0,
                           RelX(self, ZVArgFloat(argc, args, 0)), RelY(self, ZVArgFloat(argc, args, 1)),
                           RelX(self, ZVArgFloat(argc, args, 2)), RelY(self, ZVArgFloat(argc, args, 3)),
                           static_cast<float>(Run_Health), true);
}

void SetCaption(RefString** caption, const char* text) {
    // The new text is made before the old one is released, so text may point into the caption it
    // replaces.
    RefString* copy = RefString_Create(text ? text : "");
    if (*caption) RefString_Release(*caption);
    *caption = copy;
}

void F_ActionSetCaption(R*, CInstance*, CInstance*, int argc, R* args) {
    // Records that the action has run, whatever the three switches below are set to.
    Run_ShowScoreSet = true;
    Run_ShowScore = ZVArgBool(argc, args, 0);
    SetCaption(&Run_CaptionScore, ZVArgString(argc, args, 1));
    Run_ShowLives = ZVArgBool(argc, args, 2);
    SetCaption(&Run_CaptionLives, ZVArgString(argc, args, 3));
    Run_ShowHealth = ZVArgBool(argc, args, 4);
    SetCaption(&Run_CaptionHealth, ZVArgString(argc, args, 5));
}

// ---------------------------------------------------------------- particles

// One private particle system with sixteen type and sixteen emitter slots.
// Slot arguments outside 0 to 15 make an action do nothing.
int32_t g_partSystem = -1;
// An empty slot holds -1. Static storage starts at 0, which would pass for a filled slot, so
// ClearSlots has to run first; Action_RegisterFunctions sees to that.
int32_t g_partTypes[kSlots];
int32_t g_partEmitters[kSlots];

bool SlotOk(int32_t slot) { return slot >= 0 && slot < kSlots; }

void EnsureSystem() {
    // Made on first use, so a type or emitter action works without action_partsyst_create before
    // it.
    if (g_partSystem < 0) g_partSystem = Objects_Host.ParticleSystem_Create(-1, true);
}

void ClearSlots() {
    for (int i = 0; i < kSlots; ++i) g_partTypes[i] = g_partEmitters[i] = -1;
}

// The slot's type, made when the slot is empty; -1 for a bad slot.
int32_t SlotType(int32_t slot) {
    if (!SlotOk(slot)) return -1;
    EnsureSystem();
    // A slot that is already filled keeps its type, so a later action changes the existing one
    // instead of making another.
    if (g_partTypes[slot] == -1) g_partTypes[slot] = Objects_Host.ParticleType_Create();
    return g_partTypes[slot];
}

void F_ActionPartsystCreate(R*, CInstance*, CInstance*, int argc, R* args) {
    EnsureSystem();
    // Starts afresh on the existing system instead of making a second. The slots are emptied, so
    // types and emitters have to be set up after this action, not before.
    Objects_Host.ParticleSystem_Clear(g_partSystem);
    Objects_Host.ParticleSystem_Depth(g_partSystem, ZVArgFloat(argc, args, 0));
    ClearSlots();
}

void F_ActionPartsystDestroy(R*, CInstance*, CInstance*, int, R*) {
    if (g_partSystem < 0) return;
    Objects_Host.ParticleSystem_Destroy(g_partSystem);
    // Back to -1, so that the next EnsureSystem makes a new system and a second destroy does
    // nothing.
    g_partSystem = -1;
}

void F_ActionPartsystClear(R*, CInstance*, CInstance*, int, R*) {
    // Does not make a system just to clear it.
    if (g_partSystem >= 0) Objects_Host.ParticleSystem_ClearParticles(g_partSystem);
}

void F_ActionParttypeCreateOld(R*, CInstance*, CInstance*, int argc, R* args) {
    // The slot is tested here as well, because SlotType answers -1 for a bad one and that would be
    // passed on as a type id.
    if (!SlotOk(ZVArgInt32(argc, args, 0))) return;
    const int32_t type = SlotType(ZVArgInt32(argc, args, 0));
    // Applied to the slot's existing type when there is one, so calling the action again restyles
    // it.
    Objects_Host.ParticleType_Shape(type, ZVArgInt32(argc, args, 1));
    Objects_Host.ParticleType_Size(type, ZVArgFloat(argc, args, 2), ZVArgFloat(argc, args, 3), 0, 0);
    Objects_Host.ParticleType_Color2(type, ZVArgInt32(argc, args, 4), ZVArgInt32(argc, args, 5));
}

void F_ActionParttypeCreate(R*, CInstance*, CInstance*, int argc, R* args) {
    if (!SlotOk(ZVArgInt32(argc, args, 0))) return;
    const int32_t type = SlotType(ZVArgInt32(argc, args, 0));
    Objects_Host.ParticleType_Shape(type, ZVArgInt32(argc, args, 1));
    Objects_Host.ParticleType_Sprite(type, ZVArgInt32(argc, args, 2), true, false, false);
    Objects_Host.ParticleType_Size(type, ZVArgFloat(argc, args, 3), ZVArgFloat(argc, args, 4),
                                   ZVArgFloat(argc, args, 5), 0);
}

void F_ActionParttypeColour(R*, CInstance*, CInstance*, int argc, R* args) {
    if (!SlotOk(ZVArgInt32(argc, args, 0))) return;
    const int32_t type = SlotType(ZVArgInt32(argc, args, 0));
    const int32_t c1 = ZVArgInt32(argc, args, 2), c2 = ZVArgInt32(argc, args, 3);
    // The second argument picks the call: non-zero takes Color2, 0 takes ColorMix, both with the
    // same two colours.
    if (ZVArgInt32(argc, args, 1) != 0) Objects_Host.ParticleType_Color2(type, c1, c2);
    else Objects_Host.ParticleType_ColorMix(type, c1, c2);
    Objects_Host.ParticleType_Alpha2(type, ZVArgFloat(argc, args, 4), ZVArgFloat(argc, args, 5));
}

void F_ActionParttypeLife(R*, CInstance*, CInstance*, int argc, R* args) {
    if (!SlotOk(ZVArgInt32(argc, args, 0))) return;
    Objects_Host.ParticleType_Life(SlotType(ZVArgInt32(argc, args, 0)), ZVArgInt32(argc, args, 1),
                                   ZVArgInt32(argc, args, 2));
}

void F_ActionParttypeSpeed(R*, CInstance*, CInstance*, int argc, R* args) {
    if (!SlotOk(ZVArgInt32(argc, args, 0))) return;
    const int32_t type = SlotType(ZVArgInt32(argc, args, 0));
    // The sixth argument is negated, so a positive number makes the particles lose speed as they
    // go.
    Objects_Host.ParticleType_Speed(type, ZVArgFloat(argc, args, 1), ZVArgFloat(argc, args, 2),
                                    -ZVArgFloat(argc, args, 5), 0);
    Objects_Host.ParticleType_Direction(type, ZVArgFloat(argc, args, 3), ZVArgFloat(argc, args, 4), 0, 0);
}

void F_ActionParttypeGravity(R*, CInstance*, CInstance*, int argc, R* args) {
    if (!SlotOk(ZVArgInt32(argc, args, 0))) return;
    Objects_Host.ParticleType_Gravity(SlotType(ZVArgInt32(argc, args, 0)), ZVArgFloat(argc, args, 1),
                                      ZVArgFloat(argc, args, 2));
}

void F_ActionParttypeSecondary(R*, CInstance*, CInstance*, int argc, R* args) {
    const int32_t slot = ZVArgInt32(argc, args, 0), stepSlot = ZVArgInt32(argc, args, 1);
    const int32_t deathSlot = ZVArgInt32(argc, args, 3);
    // All three slots must be in range, even when only one follow-up is wanted.
    if (!SlotOk(slot) || !SlotOk(stepSlot) || !SlotOk(deathSlot)) return;
    const int32_t type = SlotType(slot);
    // The follow-up types are read as they stand: only the first slot is filled on demand, so an
    // empty one passes -1.
    Objects_Host.ParticleType_Step(type, ZVArgInt32(argc, args, 2), g_partTypes[stepSlot]);
    Objects_Host.ParticleType_Death(type, ZVArgInt32(argc, args, 4), g_partTypes[deathSlot]);
}

void F_ActionPartemitCreate(R*, CInstance*, CInstance*, int argc, R* args) {
    const int32_t slot = ZVArgInt32(argc, args, 0);
    if (!SlotOk(slot)) return;
    EnsureSystem();
    // A second call for a filled slot keeps the emitter and gives it a new region. The action's
    // second argument goes after the four bounds in that call.
    if (g_partEmitters[slot] == -1) g_partEmitters[slot] = Objects_Host.ParticleEmitter_Create(g_partSystem);
    Objects_Host.ParticleEmitter_Region(g_partSystem, g_partEmitters[slot], ZVArgFloat(argc, args, 2),
                                        ZVArgFloat(argc, args, 3), ZVArgFloat(argc, args, 4), ZVArgFloat(argc, args, 5),
                                        ZVArgInt32(argc, args, 1), 0);
}

void F_ActionPartemitDestroy(R*, CInstance*, CInstance*, int argc, R* args) {
    const int32_t slot = ZVArgInt32(argc, args, 0);
    if (!SlotOk(slot)) return;
    EnsureSystem();
    if (g_partEmitters[slot] >= 0) Objects_Host.ParticleEmitter_Destroy(g_partSystem, g_partEmitters[slot]);
}

// The emitter and type of a burst or stream; false after the report when
// the emitter slot was never filled.
bool EmitterAndType(int argc, R* args, int32_t* emitter, int32_t* type) {
    const int32_t emitterSlot = ZVArgInt32(argc, args, 0), typeSlot = ZVArgInt32(argc, args, 1);
    if (!SlotOk(emitterSlot) || !SlotOk(typeSlot)) return false;
    EnsureSystem();
    // An unfilled emitter slot is reported. The type slot is not tested for that and may hand on
    // -1.
    if (g_partEmitters[emitterSlot] == -1) {
        Error_ReportRuntime("The particle emitter must first be created.", false);
        return false;
    }
    *emitter = g_partEmitters[emitterSlot];
    *type = g_partTypes[typeSlot];
    return true;
}

void F_ActionPartemitBurst(R*, CInstance*, CInstance*, int argc, R* args) {
    // Both stay unset when EmitterAndType answers false, so they are used only behind that test.
    int32_t emitter, type;
    if (EmitterAndType(argc, args, &emitter, &type))
        Objects_Host.ParticleEmitter_Burst(g_partSystem, emitter, type, ZVArgInt32(argc, args, 2));
}

void F_ActionPartemitStream(R*, CInstance*, CInstance*, int argc, R* args) {
    int32_t emitter, type;
    if (EmitterAndType(argc, args, &emitter, &type))
        Objects_Host.ParticleEmitter_Stream(g_partSystem, emitter, type, ZVArgInt32(argc, args, 2));
}

// ---------------------------------------------------------------- cursor and web

void F_ActionSetCursor(R*, CInstance*, CInstance*, int argc, R* args) {
    Run_CursorSprite = ZVArgInt32(argc, args, 0);
    // Showing passes 0 to Window_SetCursor, hiding passes -1, and the choice is also kept in
    // Option_ShowCursor. The cursor sprite is stored either way.
    const bool show = ZVArgInt32(argc, args, 1) > 0;
    Option_ShowCursor = show;
    Window_SetCursor(show ? 0 : -1);
}

// Kept as designed: this platform opens no web pages, so the call fails and
// the failure is reported.
void F_ActionWebpage(R*, CInstance*, CInstance*, int argc, R* args) {
    const char* url = ZVArgString(argc, args, 0);
    // A missing address skips the platform call and gives the same report.
    if (!url || !Platform_ShellExecute(url)) Error_ReportRuntime("Failed to open the webpage.", false);
}

// ---------------------------------------------------------------- drawing

void F_ActionDrawSprite(R*, CInstance* self, CInstance*, int argc, R* args) {
    CSprite* sprite = Sprite_Data(ZVArgInt32(argc, args, 0));
    if (!sprite) {
        Error_ReportRuntime("Trying to draw a non-existing sprite.", false);
        return;
    }
    int32_t subimage = ZVArgInt32(argc, args, 3);
    // A negative subimage stands for the caller's current one, cut to a whole number: 2.7 draws 2.
    if (subimage < 0 && self) subimage = static_cast<int32_t>(self->GetImageIndex());
    sprite->DrawExt(static_cast<float>(subimage), RelX(self, ZVArgFloat(argc, args, 1)),
                    RelY(self, ZVArgFloat(argc, args, 2)), 1, 1, 0, kWhite, 1);
}

void F_ActionDrawBackground(R*, CInstance* self, CInstance*, int argc, R* args) {
    CBackground* background = Background_Data(ZVArgInt32(argc, args, 0));
    if (!background) {
        Error_ReportRuntime("Trying to draw a non-existing background.", false);
        return;
    }
    // One argument tiles in both directions or in neither; the room's size is passed along with
    // it.
    const bool tiled = ZVArgInt32(argc, args, 3) > 0;
    background->DrawTiled(
        tiled, tiled, kWhite, RelX(self, ZVArgFloat(argc, args, 1)), RelY(self, ZVArgFloat(argc, args, 2)), 1, 1, 0, 0,
        static_cast<float>(Objects_Host.Room_CurrentWidth()), static_cast<float>(Objects_Host.Room_CurrentHeight()), 1);
}

void F_ActionDrawText(R*, CInstance* self, CInstance*, int argc, R* args) {
    ActionText text(argc, args, 0, true);
    Objects_Host.GR_Text_Draw(text.Text(), -1, -1, RelX(self, ZVArgFloat(argc, args, 1)),
                              RelY(self, ZVArgFloat(argc, args, 2)));
}

void F_ActionDrawTextTransformed(R*, CInstance* self, CInstance*, int argc, R* args) {
    ActionText text(argc, args, 0, true);
    // Only the position follows the relative flag; the last three arguments are used as given.
    Objects_Host.GR_Text_DrawTransformed(text.Text(), -1, -1, RelX(self, ZVArgFloat(argc, args, 1)),
                                         RelY(self, ZVArgFloat(argc, args, 2)), ZVArgFloat(argc, args, 3),
                                         ZVArgFloat(argc, args, 4), ZVArgFloat(argc, args, 5));
}

// The four corner coordinates of a shape action, relative when asked.
struct Corners {
    float x1, y1, x2, y2;
};
// Both corners are shifted, so relative mode moves a shape without resizing it: a caller at 100,
// 50 turns 0, 0, 20, 10 into 100, 50, 120, 60.
Corners ShapeCorners(const CInstance* self, int argc, R* args) {
    return {RelX(self, ZVArgFloat(argc, args, 0)), RelY(self, ZVArgFloat(argc, args, 1)),
            RelX(self, ZVArgFloat(argc, args, 2)), RelY(self, ZVArgFloat(argc, args, 3))};
}

void F_ActionDrawRectangle(R*, CInstance* self, CInstance*, int argc, R* args) {
    const Corners c = ShapeCorners(self, argc, args);
    Graphics_DrawRectangle(ZVArgInt32(argc, args, 4) > 0, c.x1, c.y1, c.x2, c.y2);
}

void F_ActionDrawGradientHor(R*, CInstance* self, CInstance*, int argc, R* args) {
    const Corners c = ShapeCorners(self, argc, args);
    const uint32_t left = static_cast<uint32_t>(ZVArgInt32(argc, args, 4));
    const uint32_t right = static_cast<uint32_t>(ZVArgInt32(argc, args, 5));
    // The colours go round the corners, top left, top right, bottom right, bottom left, so left
    // appears first and last.
    Graphics_DrawRectangleColour(left, right, right, left, false, c.x1, c.y1, c.x2, c.y2);
}

void F_ActionDrawGradientVert(R*, CInstance* self, CInstance*, int argc, R* args) {
    const Corners c = ShapeCorners(self, argc, args);
    const uint32_t top = static_cast<uint32_t>(ZVArgInt32(argc, args, 4));
    const uint32_t bottom = static_cast<uint32_t>(ZVArgInt32(argc, args, 5));
    // In the same corner order the first two are the upper edge and the last two the lower.
    Graphics_DrawRectangleColour(top, top, bottom, bottom, false, c.x1, c.y1, c.x2, c.y2);
}

void F_ActionDrawEllipse(R*, CInstance* self, CInstance*, int argc, R* args) {
    const Corners c = ShapeCorners(self, argc, args);
    Graphics_DrawEllipse(ZVArgBool(argc, args, 4), c.x1, c.y1, c.x2, c.y2);
}

void F_ActionDrawEllipseGradient(R*, CInstance* self, CInstance*, int argc, R* args) {
    const Corners c = ShapeCorners(self, argc, args);
    Graphics_DrawEllipseColour(static_cast<uint32_t>(ZVArgInt32(argc, args, 4)),
                               static_cast<uint32_t>(ZVArgInt32(argc, args, 5)), false, c.x1, c.y1, c.x2, c.y2);
}

void F_ActionDrawLine(R*, CInstance* self, CInstance*, int argc, R* args) {
    const Corners c = ShapeCorners(self, argc, args);
    Graphics_DrawLine(c.x1, c.y1, c.x2, c.y2);
}

void F_ActionDrawArrow(R*, CInstance* self, CInstance*, int argc, R* args) {
    const Corners c = ShapeCorners(self, argc, args);
    Graphics_DrawArrow(c.x1, c.y1, c.x2, c.y2, ZVArgFloat(argc, args, 4));
}

void F_ActionColour(R*, CInstance*, CInstance*, int argc, R* args) {
    Graphics_SetDrawColour(static_cast<uint32_t>(ZVArgInt32(argc, args, 0)));
}

void F_ActionFont(R*, CInstance*, CInstance*, int argc, R* args) {
    // The one action sets font and horizontal alignment together, so a missing second argument
    // puts the alignment at 0.
    Objects_Host.GR_Text_SetFont(ZVArgInt32(argc, args, 0));
    Objects_Host.GR_Text_SetHAlign(ZVArgInt32(argc, args, 1));
}

void F_ActionFullscreen(R*, CInstance*, CInstance*, int argc, R* args) { Action_Fullscreen(ZVArgInt32(argc, args, 0)); }

void F_ActionSnapshot(R*, CInstance*, CInstance*, int argc, R* args) {
    const char* name = ZVArgString(argc, args, 0);
    Command_SaveScreenshot(name ? name : "");
}

void F_ActionEffect(R*, CInstance* self, CInstance*, int argc, R* args) {
    // The sixth argument goes first and inverted. The second and third are the position, and they
    // alone follow the relative flag.
    Objects_Host.Effect_Create(!ZVArgBool(argc, args, 5), ZVArgInt32(argc, args, 0), ZVArgInt32(argc, args, 3),
                               ZVArgInt32(argc, args, 4), RelX(self, ZVArgFloat(argc, args, 1)),
                               RelY(self, ZVArgFloat(argc, args, 2)));
}

// Registers an action with the handler of the builtin it is exactly.
void AddAlias(const char* name, const char* builtin, int32_t argumentCount) {
    // The name is looked up once, at registration. The builtin must therefore be in the table
    // already, otherwise the action quietly becomes the stub and does nothing.
    BuiltinHandler handler = Builtin_HandlerNamed(builtin);
    Function_Add(name, handler ? handler : F_ActionStub, argumentCount);
}

}  // namespace

// ---------------------------------------------------------------- typed entry points

void Action_SetRelative(bool on) { ArgumentRelative_Set(on ? 1 : 0); }

void Action_SetGravity(CInstance* self, float direction, float amount) {
    if (!self) return;
    // One reading of the flag serves both values, so direction and strength are either both sums
    // or both plain.
    const bool rel = Rel();
    self->i_gravityDirection = direction + (rel ? self->i_gravityDirection : 0.0f);
    self->i_gravity = amount + (rel ? self->i_gravity : 0.0f);
}

void Action_MovePoint(CInstance* self, float x, float y, float speed) {
    // Only the point is relative; the speed is passed on as given.
    if (self) Command_MoveTowardsPoint(self, RelX(self, x), RelY(self, y), speed);
}

void Action_ReverseXDir(CInstance* self) {
    // Flips the horizontal part alone: an hspeed of 4 becomes -4. The relative flag plays no part.
    if (self) self->SetHSpeed(-self->i_hspeed);
}

void Action_ReverseYDir(CInstance* self) {
    if (self) self->SetVSpeed(-self->i_vspeed);
}

void Action_StartPath(CInstance* self, int32_t path, float speed, int32_t endAction, bool absolute) {
    // absolute is inverted for StartPath, and the global relative flag is not consulted. The last
    // two values are fixed.
    if (self) self->StartPath(path, !absolute, endAction, speed, 1.0f, 0.0f);
}

void Action_LinearStep(CInstance* self, float x, float y, float stepSize, bool checkAll) {
    if (self) MotionPlan_LinearStep(self, kAll, checkAll, RelX(self, x), RelY(self, y), stepSize);
}

void Action_ChangeObject(CInstance* self, int32_t object, bool perf) { Command_InstanceChange(self, object, perf); }

void Action_KillObject(CInstance* self) { Command_InstanceDestroy(self); }

void Action_Sound(int32_t sound, bool loop) {
    // The engine in use decides: the new one takes the index and makes no check here, the old one
    // reports a sound without data.
    if (Option_NewAudio) {
        Objects_Host.Audio_PlaySoundNoEmitter(sound, loop ? 1 : 0, 1.0);
        return;
    }
    CSound* data = Objects_Host.Sound_Data(sound);
    if (!data) {
        Error_ReportRuntime("Trying to play non-existing sound.", false);
        return;
    }
    Objects_Host.Sound_Play(Objects_Host.Sound_GetName(sound), Objects_Host.CSound_Play(data), loop);
}

void Action_EndSound(int32_t sound) {
    if (Option_NewAudio) {
        Objects_Host.Audio_StopSound(sound);
        return;
    }
    CSound* data = Objects_Host.Sound_Data(sound);
    // Stopping a sound that has no data is reported, just as in Action_Sound, while
    // F_ActionIfSound answers 0 without a report.
    if (!data) {
        Error_ReportRuntime("Trying to stop non-existing sound.", false);
        return;
    }
    Objects_Host.Sound_Stop(Objects_Host.Sound_GetName(sound), Objects_Host.CSound_Play(data));
}

void Action_NextRoom() { Command_RoomGotoNext(); }

void Action_SetAlarm(CInstance* self, int32_t steps, int32_t alarm) {
    if (!self) return;
    // A negative alarm is not running, so relative mode adds only to 0 or more: 30 steps on a
    // current 10 give 40, while on -1 they give 30, not 29.
    const int32_t current = self->GetAlarm(alarm);
    self->SetAlarm(alarm, Rel() && current >= 0 ? WrapAdd(steps, current) : steps);
}

void Action_EndGame() { Command_GameEnd(); }
void Action_RestartGame() { Command_GameRestart(); }

bool Action_IfNumber(int32_t object, double number, int32_t op) {
    // The count becomes a double for the comparison, so number may be fractional: 2 instances are
    // above 1.5.
    return Compare(Command_InstanceNumber(object), number, op);
}

bool Action_CompareValues(const RValue* a, const RValue* b, int32_t op) {
    // The answer lies below, at or above 0, and the five tests all read it, so they share one
    // ordering and one DS_Precision.
    const int c = DS_CompareValues(a, b, false, DS_Precision);
    switch (op) {
    case 1: return c < 0;
    case 2: return c > 0;
    case 3: return c <= 0;
    case 4: return c >= 0;
    default: return c == 0;
    }
}

void Action_Fullscreen(int32_t mode) {
    // A toggle asks the window itself for its state, so it also follows a change made by other
    // means.
    if (mode == 1) Window_SetFullscreen(false);
    else if (mode == 2) Window_SetFullscreen(true);
    else Window_SetFullscreen(!Window_GetFullscreen());
}

HealthBarColours Action_HealthBarColours(int32_t back, int32_t bar) {
    static const uint32_t kBack[17] = {0,        0x000000, 0x808080, 0xC0C0C0, 0xFFFFFF, 0x000080,
                                       0x008000, 0x008080, 0x800000, 0x800080, 0x808000, 0x0000FF,
                                       0x00FF00, 0x00FFFF, 0xFF0000, 0xFF00FF, 0xFFFF00};
    // Starts as all zeros, which is what an unknown bar index returns.
    HealthBarColours c{};
    // The range is checked before indexing; 16 is the last entry.
    c.back = back >= 0 && back <= 16 ? kBack[back] : 0;
    if (bar == 0) {
        c.empty = 0x0000FF;
        c.half = 0x00FFFF;
        c.full = 0x00FF00;
    } else if (bar == 1) {
        c.empty = 0x000000;
        c.half = 0x808080;
        c.full = 0xFFFFFF;
    } else if (bar >= 2 && bar <= 17) {
        // These bars have one flat colour. They use the back table shifted by one, because bar
        // indexes 0 and 1 are the two three-colour bars: bar 3 takes kBack[2], 0x808080.
        c.empty = c.half = c.full = kBack[bar - 1];
    }
    return c;
}

// ---------------------------------------------------------------- registration

void Action_RegisterFunctions() {
    // The particle slots are brought to empty before an action can use them.
    g_partSystem = -1;
    ClearSlots();

    // Actions without an effect are still registered, so that code naming them finds a handler.
    // The last number is the argument count.
    Function_Add("action_path_old", F_ActionStub, 3);
    Function_Add("action_set_sprite", F_ActionSetSprite, 2);
    Function_Add("action_draw_font", F_ActionStub, 1);
    Function_Add("action_draw_font_old", F_ActionStub, 6);
    Function_Add("action_fill_color", F_ActionStub, 1);
    Function_Add("action_fill_colour", F_ActionStub, 1);
    Function_Add("action_line_color", F_ActionStub, 1);
    Function_Add("action_line_colour", F_ActionStub, 1);
    Function_Add("action_highscore", F_ActionStub, 0);
    Function_Add("action_set_relative", F_ActionSetRelative, 1);
    Function_Add("action_move", F_ActionMove, 2);
    Function_Add("action_set_motion", F_ActionSetMotion, 2);
    Function_Add("action_set_hspeed", F_ActionSetHSpeed, 1);
    Function_Add("action_set_vspeed", F_ActionSetVSpeed, 1);
    Function_Add("action_set_gravity", F_ActionSetGravity, 2);
    Function_Add("action_set_friction", F_ActionSetFriction, 1);
    Function_Add("action_move_point", F_ActionMovePoint, 3);
    Function_Add("action_move_to", F_ActionMoveTo, 2);
    Function_Add("action_move_start", F_ActionMoveStart, 0);
    Function_Add("action_move_random", F_ActionMoveRandom, 2);
    // This action, action_if_aligned and action_inherited name their handlers directly, so they
    // need no lookup and no earlier registration.
    Function_Add("action_snap", F_MoveSnap, 2);
    Function_Add("action_wrap", F_ActionWrap, 1);
    Function_Add("action_reverse_xdir", F_ActionReverseXDir, 0);
    Function_Add("action_reverse_ydir", F_ActionReverseYDir, 0);
    Function_Add("action_move_contact", F_ActionMoveContact, 3);
    Function_Add("action_bounce", F_ActionBounce, 2);
    // path_start, path_end and, further down, instance_change must be registered before this
    // function runs.
    AddAlias("action_path", "path_start", 4);
    AddAlias("action_path_end", "path_end", 0);
    Function_Add("action_path_position", F_ActionPathPosition, 1);
    Function_Add("action_path_speed", F_ActionPathSpeed, 1);
    Function_Add("action_linear_step", F_ActionLinearStep, 4);
    Function_Add("action_potential_step", F_ActionPotentialStep, 4);
    Function_Add("action_kill_object", F_ActionKillObject, 0);
    Function_Add("action_create_object", F_ActionCreateObject, 3);
    Function_Add("action_create_object_motion", F_ActionCreateObjectMotion, 5);
    Function_Add("action_create_object_random", F_ActionCreateObjectRandom, 6);
    AddAlias("action_change_object", "instance_change", 2);
    Function_Add("action_kill_position", F_ActionKillPosition, 2);
    Function_Add("action_sprite_set", F_ActionSpriteSet, 3);
    Function_Add("action_sprite_transform", F_ActionSpriteTransform, 4);
    Function_Add("action_sprite_color", F_ActionSpriteColour, 2);
    // The two spellings share one handler, as do the particle and draw colour pairs below.
    Function_Add("action_sprite_colour", F_ActionSpriteColour, 2);
    Function_Add("action_sound", F_ActionSound, 2);
    Function_Add("action_end_sound", F_ActionEndSound, 1);
    Function_Add("action_if_sound", F_ActionIfSound, 1);
    Function_Add("action_another_room", F_ActionAnotherRoom, 1);
    Function_Add("action_current_room", F_ActionCurrentRoom, 0);
    Function_Add("action_previous_room", F_ActionPreviousRoom, 0);
    Function_Add("action_next_room", F_ActionNextRoom, 0);
    Function_Add("action_if_previous_room", F_ActionIfPreviousRoom, 0);
    Function_Add("action_if_next_room", F_ActionIfNextRoom, 0);
    Function_Add("action_set_alarm", F_ActionSetAlarm, 2);
    Function_Add("action_sleep", F_ActionSleep, 2);
    Function_Add("action_set_timeline", F_ActionSetTimeline, 2);
    Function_Add("action_set_timeline_position", F_ActionSetTimelinePosition, 1);
    Function_Add("action_set_timeline_speed", F_ActionSetTimelineSpeed, 1);
    Function_Add("action_timeline_set", F_ActionTimelineSet, 4);
    Function_Add("action_timeline_start", F_ActionTimelineStart, 0);
    Function_Add("action_timeline_pause", F_ActionTimelinePause, 0);
    Function_Add("action_timeline_stop", F_ActionTimelineStop, 0);
    Function_Add("action_message", F_ActionMessage, 1);
    Function_Add("action_show_info", F_ActionShowInfo, 0);
    Function_Add("action_show_video", F_ActionShowVideo, 3);
    Function_Add("action_end_game", F_ActionEndGame, 0);
    Function_Add("action_restart_game", F_ActionRestartGame, 0);
    Function_Add("action_save_game", F_ActionSaveGame, 1);
    Function_Add("action_load_game", F_ActionLoadGame, 1);
    Function_Add("action_replace_sprite", F_ActionReplaceSprite, 3);
    Function_Add("action_replace_sound", F_ActionReplaceSound, 2);
    Function_Add("action_replace_background", F_ActionReplaceBackground, 2);
    Function_Add("action_if_empty", F_ActionIfEmpty, 3);
    Function_Add("action_if_collision", F_ActionIfCollision, 3);
    Function_Add("action_if", F_ActionIf, 1);
    Function_Add("action_if_number", F_ActionIfNumber, 3);
    Function_Add("action_if_object", F_ActionIfObject, 3);
    Function_Add("action_if_question", F_ActionIfQuestion, 1);
    Function_Add("action_if_dice", F_ActionIfDice, 1);
    Function_Add("action_if_mouse", F_ActionIfMouse, 1);
    Function_Add("action_if_aligned", F_PlaceSnapped, 2);
    Function_Add("action_execute_script", F_ActionExecuteScript, 6);
    Function_Add("action_inherited", F_EventInherited, 0);
    Function_Add("action_if_variable", F_ActionIfVariable, 3);

    Function_Add("action_draw_variable", F_ActionDrawVariable, 3);
    Function_Add("action_set_score", F_ActionSetScore, 1);
    Function_Add("action_if_score", F_ActionIfScore, 2);
    Function_Add("action_draw_score", F_ActionDrawScore, 3);
    // Eleven arguments are declared although the handler reads none.
    Function_Add("action_highscore_show", F_ActionHighscoreShow, 11);
    Function_Add("action_highscore_clear", F_ActionHighscoreClear, 0);
    Function_Add("action_set_life", F_ActionSetLife, 1);
    Function_Add("action_if_life", F_ActionIfLife, 2);
    Function_Add("action_draw_life", F_ActionDrawLife, 3);
    Function_Add("action_draw_life_images", F_ActionDrawLifeImages, 3);
    Function_Add("action_set_health", F_ActionSetHealth, 1);
    Function_Add("action_if_health", F_ActionIfHealth, 2);
    Function_Add("action_draw_health", F_ActionDrawHealth, 6);
    Function_Add("action_set_caption", F_ActionSetCaption, 6);
    Function_Add("action_partsyst_create", F_ActionPartsystCreate, 1);
    Function_Add("action_partsyst_destroy", F_ActionPartsystDestroy, 0);
    Function_Add("action_partsyst_clear", F_ActionPartsystClear, 0);
    Function_Add("action_parttype_create_old", F_ActionParttypeCreateOld, 6);
    Function_Add("action_parttype_create", F_ActionParttypeCreate, 6);
    Function_Add("action_parttype_color", F_ActionParttypeColour, 6);
    Function_Add("action_parttype_colour", F_ActionParttypeColour, 6);
    Function_Add("action_parttype_life", F_ActionParttypeLife, 3);
    Function_Add("action_parttype_speed", F_ActionParttypeSpeed, 6);
    Function_Add("action_parttype_gravity", F_ActionParttypeGravity, 3);
    Function_Add("action_parttype_secondary", F_ActionParttypeSecondary, 5);
    Function_Add("action_partemit_create", F_ActionPartemitCreate, 6);
    Function_Add("action_partemit_destroy", F_ActionPartemitDestroy, 1);
    Function_Add("action_partemit_burst", F_ActionPartemitBurst, 3);
    Function_Add("action_partemit_stream", F_ActionPartemitStream, 3);
    Function_Add("action_cd_play", F_ActionCdPlay, 2);
    Function_Add("action_cd_stop", F_ActionCdStop, 0);
    Function_Add("action_cd_pause", F_ActionCdPause, 0);
    Function_Add("action_cd_resume", F_ActionCdResume, 0);
    Function_Add("action_cd_present", F_ActionCdPresent, 0);
    Function_Add("action_cd_playing", F_ActionCdPlaying, 0);
    Function_Add("action_set_cursor", F_ActionSetCursor, 2);
    Function_Add("action_webpage", F_ActionWebpage, 1);
    Function_Add("action_draw_sprite", F_ActionDrawSprite, 4);
    Function_Add("action_draw_background", F_ActionDrawBackground, 4);
    Function_Add("action_draw_text", F_ActionDrawText, 3);
    Function_Add("action_draw_text_transformed", F_ActionDrawTextTransformed, 6);
    Function_Add("action_draw_rectangle", F_ActionDrawRectangle, 5);
    Function_Add("action_draw_gradient_hor", F_ActionDrawGradientHor, 6);
    Function_Add("action_draw_gradient_vert", F_ActionDrawGradientVert, 6);
    Function_Add("action_draw_ellipse", F_ActionDrawEllipse, 5);
    Function_Add("action_draw_ellipse_gradient", F_ActionDrawEllipseGradient, 6);
    Function_Add("action_draw_line", F_ActionDrawLine, 4);
    Function_Add("action_draw_arrow", F_ActionDrawArrow, 5);
    Function_Add("action_color", F_ActionColour, 1);
    Function_Add("action_colour", F_ActionColour, 1);
    Function_Add("action_font", F_ActionFont, 2);
    Function_Add("action_fullscreen", F_ActionFullscreen, 1);
    Function_Add("action_snapshot", F_ActionSnapshot, 1);
    Function_Add("action_effect", F_ActionEffect, 6);
}
