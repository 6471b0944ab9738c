// Secure map files: a map's JSON text in base64 behind an 80-character header
// that binds it to this machine and to its own payload, so that only the same
// machine reads it back and a changed or cut payload is refused whole.
//
// The text: 40 lower-case hex digits that name the machine, 40 of a keyed
// SHA-1 digest (HMAC) of the payload, then the payload: standard base64 of the
// JSON text and its terminating zero byte. Nothing separates or ends them.
#pragma once
#include <cstddef>
#include <cstdint>

constexpr size_t SECURE_MAP_HEADER_LENGTH = 80;

// The machine key (SecureMap_SetMachineKey): data/data.h.
// A new 80-character header for that payload (the caller frees it).
char* SecureMap_MachineHeader(const char* payload, size_t length);
// True when the block is at least a header long and its first 80 characters
// are the header of the payload that follows them.
bool SecureMap_HeaderMatches(const char* block, size_t length);
// A new secure text of the map (of "{ }" when the index names no map).
char* SecureMap_BuildText(int32_t mapIndex);
// A new map read from a secure text; -1 for a text of another machine, a
// changed or cut payload, or JSON that does not parse.
int32_t SecureMap_Decode(const char* block, size_t length);
