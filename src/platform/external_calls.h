// Calls into native shared libraries: the table of defined external
// functions, the loading of their libraries and the call itself.
#pragma once
#include <cstdint>

struct RValue;

constexpr int EXTERNAL_MAX_ARGS = 16;
// Library and symbol texts longer than this are refused.
constexpr int EXTERNAL_MAX_NAME = 1023;

// Where a library may come from: a file of the bundle (its real path must stay
// inside the bundle folder), else, for a bare name without '/', the system's
// library search. Absolute names and names with a ".." part are refused, and
// the save area is never tried: the game and its downloads write there, and
// loading a library runs its code. Returns the handle (shared with earlier
// entries of the same resolved path) or null after one console line; the
// resolved path (the bundle path of a bundle file, else the name) goes to
// resolved (a memory-manager text, may be null).
void* External_LoadLibrary(const char* given, char** resolved);
// A new entry of the table: its id, or -1 (nothing recorded) when the library
// or symbol cannot be found or the arguments are not allowed. argKinds holds
// argCount flags, 1 for a string argument. A symbol containing
// "RegisterCallbacks" is called at once with the four entry points.
int External_Define(const char* library, const char* symbol, int callType, int argCount, const int* argKinds,
                    bool resultIsString);
// Calls entry id with the arguments; result is always written (real 0 when
// nothing is called). Allocates nothing on its way to the library.
void External_Call(int id, int argCount, RValue* args, RValue* result);
// Detaches every entry whose resolved path is the text byte for byte (a
// bundle library by its bundle path, "assets/name.so"; a system library by
// its name) and closes the library once; a later definition opens it again.
void External_Free(const char* library);
// Frees every library (no step of the run calls it).
void External_FreeAll();
// Number of entries defined.
int External_Count();
