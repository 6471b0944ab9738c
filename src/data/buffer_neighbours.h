// What the buffers and the secure map files call in subsystems that are not
// built yet. Each owner takes its declarations into its own public header and
// deletes its empty step from buffer_neighbours_pending.cpp when it builds
// the real one.
#pragma once
#include <cstdint>

// Drawing and display: whether a surface of that id exists.
bool Surface_Exists(int32_t id);

// Files and networking, JSON: JSON_EncodeMap and JSON_DecodeToMap.
#include "io/json.h"

// Platform: the device identifier (the machine-id file's text), a new
// memory-manager copy.
void OS_GetDeviceId(char** text);
