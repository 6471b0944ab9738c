// The stages the tick and the frame step call in the other subsystems and
// in the parts of the core not built yet. Until their owners exist,
// frame_stages_pending.cpp holds them as empty steps (weak, so that owners
// and tests may stand in); each owner replaces its entries and deletes them
// there.
#pragma once

// Tick.
void Sound_Tick();  // the legacy sound layer, then the audio tick (not under "-noaudio")
void Graphics_PreResetHook();
void Graphics_ResetDevice();
void IO_Draw_Virtual_Buttons();
void Debug_NetworkUpdate();
void Gamepad_ReportConnected();
// Game flow.
void StartGame();
void SwitchRoom(int room);

// Frame step.
void GC_CollectStep();
void RenderState_ApplyAll();
void LoadGame_Execute();
void IO_Start_Frame();
void Pause_Check();
// Previous positions and image animation of every active instance; reports
// whether any runs a timeline and whether any is on a path.
void Instance_StepPrevious(bool* anyTimeline, bool* anyPath);
void Room_UpdateLayers();
void Perform_Step_Events(int stage);
void Network_Poll();
void Steam_Update();
void Perform_Timelines();
void Perform_Alarms();
void Keyboard_PerformEvents();
void Mouse_PerformEvents();
// The motion stage; true when the room has a physics world.
bool UpdateMotion();
void Perform_Outside_And_View_Events();
void Perform_Async_Pass();
void Collision_PerformEvents();
void ParticleSystem_UpdateAll();
void Room_RemoveDestroyedInstances();
bool Draw_EventsEnabled();
void Room_DrawScreen();
void Room_ScrollBackgrounds();

// Deferred pass.
void Room_MoveReactivatedInstances();
void Instance_RelinkPending();
void Instance_ApplyDepthChanges();
void ParticleSystem_ApplyDepthChanges();
