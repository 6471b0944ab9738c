// Empty steps for frame_stages.h until their owners exist.
#include "core/frame_stages.h"

#define ZV_PENDING __attribute__((weak))

ZV_PENDING void Sound_Tick() {}
ZV_PENDING void Graphics_PreResetHook() {}
ZV_PENDING void Graphics_ResetDevice() {}
ZV_PENDING void IO_Draw_Virtual_Buttons() {}
ZV_PENDING void Debug_NetworkUpdate() {}
ZV_PENDING void Gamepad_ReportConnected() {}

ZV_PENDING void GC_CollectStep() {}
ZV_PENDING void RenderState_ApplyAll() {}
ZV_PENDING void LoadGame_Execute() {}
ZV_PENDING void IO_Start_Frame() {}
ZV_PENDING void Pause_Check() {}
ZV_PENDING void Room_UpdateLayers() {}
ZV_PENDING void Network_Poll() {}
ZV_PENDING void Steam_Update() {}
ZV_PENDING void Keyboard_PerformEvents() {}
ZV_PENDING void Mouse_PerformEvents() {}
ZV_PENDING void Collision_PerformEvents() {}
ZV_PENDING void ParticleSystem_UpdateAll() {}
ZV_PENDING bool Draw_EventsEnabled() { return true; }
ZV_PENDING void Room_DrawScreen() {}
ZV_PENDING void Room_ScrollBackgrounds() {}

ZV_PENDING void ParticleSystem_ApplyDepthChanges() {}
