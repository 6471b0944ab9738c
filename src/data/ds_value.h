// What every data structure shares: the comparison that decides equality and
// order, the cell arithmetic, and the value records and hex text with which a
// whole structure is written to a string and read back.
#pragma once
#include <cstdint>

#include "script/script.h"
#include "script/value.h"

class CStream;

// Marker bits a map or list puts above the 24-bit kind of a value it holds:
// the value is the index of a structure the holder owns and destroys.
constexpr uint32_t DS_NESTED_MAP = 0x80000000u;
constexpr uint32_t DS_NESTED_LIST = 0x40000000u;

// The kind id that opens each structure's text form. Readers also accept the
// id one lower, whose value records are in the older form.
enum DsTextId : int32_t {
    DS_ID_STACK = 102,
    DS_ID_QUEUE = 202,
    DS_ID_LIST = 302,
    DS_ID_MAP = 402,
    DS_ID_PRIORITY = 502,
    DS_ID_GRID = 602,
};

// Value record forms.
enum DsRecordForm : int {
    DS_FORM_CURRENT = 0,
    DS_FORM_LEGACY = 1,  // kind word, double and text, always all three
    DS_FORM_OLDER = 2,   // texts whose id is one below the current id
};

// What the collector's visitors apply to each value a structure holds.
typedef void (*DsValueVisitor)(RValue* value, void* state);

// Cell operations.
enum DsOperation : int { DS_OP_SET = 1, DS_OP_ADD = 2, DS_OP_MULTIPLY = 3 };

// DS_CompareValues (data/data.h; the array sort calls it too) gives
// -1, 0 or 1; the data structures pass report false and the data-structure
// precision.
// The comparison every data structure makes: no report, the global precision.
int DS_Compare(const RValue* a, const RValue* b);

// Applies set, add or multiply to target with operand; any other operation
// does nothing. target and operand may be the same value.
void DS_ApplyOp(int operation, RValue* target, const RValue* operand);

// Appends one current value record (the 24-bit kind, then the payload).
void DS_WriteValue(CStream* stream, const RValue* value);
// Releases out, makes it undefined, then reads one record of the given form
// into it. False when the record is malformed or runs past the end of the
// stream (out is then undefined); nothing is ever read past the end.
bool DS_ReadValue(RValue* out, CStream* stream, int form);

// Releases the value (markers and all) and leaves it undefined.
void DS_ReleaseValue(RValue* value);

// ---- helpers of the structures' text readers and writers

// Bytes left to read in the stream.
int64_t DS_StreamLeft(const CStream* stream);
// Reads a 32-bit count that announces `count` items of at least bytesEach
// bytes; false when the count is negative or the stream cannot hold them.
bool DS_ReadCount(CStream* stream, int64_t bytesEach, int32_t* count);
// Decodes the text and reads its id: true, with the record form to use, when
// the id is currentId or the one below (legacy chooses the legacy form).
bool DS_OpenText(CStream* stream, const char* text, int32_t currentId, bool legacy, int* form);
// Reads count records of the given form into a new cleared array of count
// values (null for count 0). False when a record is malformed; the values
// read so far are released and nothing is returned.
bool DS_ReadValueArray(CStream* stream, int32_t count, int form, RValue** out);
// Releases count values and frees the array.
void DS_FreeValueArray(RValue* values, int64_t count);
// Grows a value array to `wanted` slots (never shrinks it); slots never used
// before read as the number 0. False, with nothing changed, when memory runs out or the
// count does not fit 32 bits.
bool DS_GrowValues(RValue** values, int32_t* capacity, int64_t wanted);
