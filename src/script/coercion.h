// Reading builtin arguments and values as numbers, integers, booleans,
// pointers and text, whatever kind the game passed. Misuse is reported
// through ZVError with the builtin's name and the argument's number; the
// reader then returns its default.
#pragma once
#include <cstdint>

#include "script/value.h"

// The name of the builtin being called; set by the callers before each call
// and quoted by every argument reader's message. Not cleared afterwards.
extern const char* CurrentBuiltinName;

// Argument readers: read args[index].
double ZVGetReal(const RValue* args, int index);
float ZVGetFloat(const RValue* args, int index);
int32_t ZVGetInt32(const RValue* args, int index);
uint32_t ZVGetUint32(const RValue* args, int index);
int64_t ZVGetInt64(const RValue* args, int index);
bool ZVGetBool(const RValue* args, int index);
int64_t ZVGetPtrOrInt(const RValue* args, int index);
void* ZVGetPointer(const RValue* args, int index);
// A string's own text, or the text form of a number, bool, int32, int64 or
// object copied into the scratch area (valid until the next reset).
const char* ZVGetString(const RValue* args, int index);

// Readers of arguments that may not have been passed: a builtin may be
// called with fewer arguments than it registered, and the missing ones read
// as 0 (false, no text) instead of past the end of the arguments.
inline double ZVArgReal(int argc, const RValue* args, int index) { return index < argc ? ZVGetReal(args, index) : 0.0; }
inline float ZVArgFloat(int argc, const RValue* args, int index) { return index < argc ? ZVGetFloat(args, index) : 0.0f; }
inline int32_t ZVArgInt32(int argc, const RValue* args, int index) { return index < argc ? ZVGetInt32(args, index) : 0; }
inline bool ZVArgBool(int argc, const RValue* args, int index) { return index < argc && ZVGetBool(args, index); }
inline const char* ZVArgString(int argc, const RValue* args, int index) {
    return index < argc ? ZVGetString(args, index) : nullptr;
}

// The scratch area that holds converted argument texts. A reservation never
// moves texts handed out earlier: when the area must grow, a new block is
// started and the older ones stay until the next reset.
char* ZVScratch_Reserve(int32_t n);
// Empties the area. Run after every builtin call, at the end of a code
// execution and once a frame.
void ZVScratch_Reset();

// Older value readers, used by built-in variable setters and compiled code.
int32_t RValue_AsInt32(const RValue* value);
double RValue_AsReal(const RValue* value);
int64_t RValue_AsInt64(const RValue* value);
bool RValue_AsBool(const RValue* value);
int64_t RValue_AsPointer(const RValue* value);

// A 32-bit key for a value.
uint32_t RValue_Hash(const RValue* value);

// Reports "invalid type for <op> lhs=... (type=..), rhs=... (type=..)".
void RValue_TypeError(const char* op, const RValue* left, const RValue* right);
// value += n for numbers, bools, int32 and int64.
void RValue_AddIntInPlace(RValue* value, int32_t n);
// destination (raw storage) = source + n.
void RValue_AddInt(RValue* destination, const RValue* source, int32_t n);
