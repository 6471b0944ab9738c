// What the buffers and the secure map files call in subsystems that are not
// built yet. Each owner takes its declarations into its own public header and
// deletes its empty step from buffer_neighbours_pending.cpp when it builds
// the real one.
#pragma once
#include <cstdint>

// Drawing and display: whether a surface of that id exists.
bool Surface_Exists(int32_t id);

// Files and networking, JSON: when the index names a live map, replaces
// *text with a new memory-manager JSON text of it; otherwise leaves it.
void JSON_EncodeMap(int32_t mapIndex, char** text);
// Parses the JSON text; -1 when it does not parse; with index < 0 builds a
// new map and returns its index.
int32_t JSON_DecodeToMap(const char* text, int32_t index);

// Platform: the device identifier (the machine-id file's text), a new
// memory-manager copy.
void OS_GetDeviceId(char** text);
