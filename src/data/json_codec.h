// JSON text for maps: a ds_map, with the maps and lists nested in it, printed
// as JSON, and JSON text read into a new or an existing ds_map with nested
// ds_maps and ds_lists. Parsing and printing are json-c's.
//
// Nested structures are values whose kind word carries a marker (bit 31 a
// map index, bit 30 a list index; data/ds_value.h). Every read or creation of
// a data structure here happens under "DsMutex".
//
// JSON text comes from files and the network, so reading it is bounded: at
// most JSON_MAX_DEPTH levels of nesting are accepted (deeper text does not
// parse), and printing stops at the same depth and at structures that
// contain themselves, which print as null, so that what is written can be
// read back.
#pragma once
#include <cstddef>
#include <cstdint>

#include "script/value.h"

struct json_object;
class CDS_Map;
class CDS_List;
class ZVObjectBase;

constexpr int JSON_MAX_DEPTH = 256;

// When the index names a live map, replaces *text with a new memory-manager
// JSON text of it (the old text is not freed); otherwise leaves it.
void JSON_EncodeMap(int32_t mapIndex, char** text);
// Parses the JSON text (an object); -1 when it does not parse or is not an
// object. With index < 0 builds a new map and returns its index; else adds
// the members to the map of that index (when it exists) and returns -1.
int32_t JSON_DecodeToMap(const char* text, int32_t index);

// A new JSON object with one member per entry of the map, in its bucket
// order (read under "DsMutex"). The caller releases the result
// (json_object_put); null for a null map.
json_object* JSON_FromMap(CDS_Map* map);
// The JSON value of a script value; null (JSON null) for undefined and for
// kinds with no JSON form.
json_object* JSON_FromRValue(const RValue* value);

// A new ds_map holding the members of the JSON object, stored in a free map
// slot (under "DsMutex"); its index, or -1 when no slot could be had.
int32_t JSON_ToNewMap(json_object* object);
// Adds the members of the JSON object to the map (members whose value is
// null are skipped; a key already present keeps its value).
void JSON_FillMap(json_object* object, CDS_Map* map);
// Appends the elements of the JSON array to the list (null as undefined).
void JSON_FillList(json_object* array, CDS_List* list);
// out (raw storage) becomes the script value of a JSON boolean, number or
// string (booleans as the real 1 or 0); anything else gives undefined.
void JSON_ToRValue(json_object* value, RValue* out);

// The text json-c's printer makes of the value (blanks after "{", around ":"
// and "," and before "}"; reals with six decimals), as a new memory-manager
// text; null when printing fails.
char* JSON_PrintText(json_object* value);
// Parses a whole NUL-terminated text; null when it does not parse (including
// nesting deeper than JSON_MAX_DEPTH). The caller releases the result.
json_object* JSON_ParseText(const char* text);
// Parses length bytes of text (then its terminating NUL, which ends a bare
// number or word) with the same bounds. *failed tells whether it parsed; *end
// is where the value ended, in bytes of text. Integers outside the signed
// 64-bit range are read as reals (json-c alone would clamp them).
json_object* JSON_ParseTokens(const char* text, size_t length, bool* failed, size_t* end);
