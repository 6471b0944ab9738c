// Empty steps for the services of chunk_owners.h, and for the file settings
// of the options file that the files subsystem reads, until their owners
// build them. They are weak so that the owners' definitions replace them and
// a test may stand in.
#include "core/chunk_owners.h"
#include "foundation/stand_in.h"
#include "io/io.h"

ZV_PENDING void CameraManager_Reset() {}
ZV_PENDING void Camera_CreateDefault() {}

ZV_PENDING void ScriptObjects_Init() {}
ZV_PENDING void GC_StartThread() {}

ZV_PENDING void LoadSave_IniHook(IniFile*) {}
