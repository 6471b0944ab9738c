// Operands and results of the operator, conversion and comparison tables.
//
// An operand is written "type:value": d f i l b s for typed stack items
// ("s:abc" a string from the table), and v followed by a kind for a variable
// read from self: vd vb vi vl vs (number, bool, int32, int64, string), and
// va vp vu vo vn vx (array, pointer, undefined, object, null, unset) which
// take no value.
#pragma once
#include <cstdlib>
#include <cstring>
#include <string>

#include "script/array.h"
#include "vm_harness.h"

namespace vmtest {

// The type letter an operand is pushed as.
inline char DeclaredType(const std::string& spec) { return spec[0]; }

// Prepares a variable operand in self.<slot> and returns the instructions
// that push the operand.
inline std::string PushOperand(Harness& h, const std::string& spec, const char* slot) {
    const std::string value = spec.find(':') == std::string::npos ? "" : spec.substr(spec.find(':') + 1);
    switch (spec[0]) {
        case 'd':
        case 'f':
        case 'i':
        case 'l':
        case 'b':
            return std::string("push.") + spec[0] + " " + value + "\n";
        case 's':
            return "push.s \"" + value + "\"\n";
        default:
            break;
    }
    RValue* cell = h.InstanceSlot(h.self, slot);
    if (RValue_KindNeedsRelease(cell->kind)) RValue_Free(cell);
    switch (spec[1]) {
        case 'd': RValue_SetReal(cell, strtod(value.c_str(), nullptr)); break;
        case 'b': RValue_SetBool(cell, atoi(value.c_str()) != 0); break;
        case 'i': RValue_SetInt32(cell, static_cast<int32_t>(strtol(value.c_str(), nullptr, 10))); break;
        case 'l': RValue_SetInt64(cell, strtoll(value.c_str(), nullptr, 10)); break;
        case 's': RValue_InitString(cell, value.c_str()); cell->flags = 0; cell->kind = VALUE_STRING; break;
        case 'a': {
            RValue element;
            RValue_SetReal(&element, 1);
            RValue_SetUndefined(cell);
            RValue_AssignIndexed(cell, &element, 0);
            break;
        }
        case 'p': RValue_SetPtr(cell, reinterpret_cast<void*>(0x1000)); break;
        case 'u': RValue_SetUndefined(cell); break;
        case 'o': RValue_SetObject(cell, h.other); break;
        case 'n': RValue_SetNull(cell); break;
        default: RValue_SetUnset(cell); break;
    }
    return std::string("push.v self.") + slot + "\n";
}

// The result as the table writes it: "d:3.5", "i:-1", "l:4", "b:1", "s:ab"
// for typed items, "vd:3.5" etc. for a value item, "none" when nothing was
// pushed (the stack top is then the code's own first item, "d:-12345").
inline std::string Describe(const RValue& top, char type) {
    char text[128];
    switch (type) {
        case 'd': snprintf(text, sizeof text, "d:%.17g", top.real); break;
        case 'f': {
            float f;
            memcpy(&f, &top, sizeof f);
            snprintf(text, sizeof text, "f:%.9g", static_cast<double>(f));
            break;
        }
        case 'i': snprintf(text, sizeof text, "i:%d", top.i32); break;
        case 'b': snprintf(text, sizeof text, "b:%d", top.i32); break;
        case 'l': snprintf(text, sizeof text, "l:%lld", static_cast<long long>(top.i64)); break;
        case 's': snprintf(text, sizeof text, "s:%s", top.str && top.str->text ? top.str->text : ""); break;
        default:
            switch (top.kind) {
                case VALUE_REAL: snprintf(text, sizeof text, "vd:%.17g", top.real); break;
                case VALUE_BOOL: snprintf(text, sizeof text, "vb:%.17g", top.real); break;
                case VALUE_INT32: snprintf(text, sizeof text, "vi:%d", top.i32); break;
                case VALUE_INT64: snprintf(text, sizeof text, "vl:%lld", static_cast<long long>(top.i64)); break;
                case VALUE_STRING: snprintf(text, sizeof text, "vs:%s", top.str && top.str->text ? top.str->text : ""); break;
                case VALUE_UNDEFINED: snprintf(text, sizeof text, "vu"); break;
                default: snprintf(text, sizeof text, "v?%u", top.kind); break;
            }
            break;
    }
    return text;
}

// Runs body after a marker item, returns the top 16 bytes raw.
inline RValue RunRaw(Harness& h, const std::string& body) {
    RValue result;
    memset(&result, 0, sizeof result);
    CCode* code = h.Code("push.d -12345\n" + body);
    if (code) Code_Execute(h.self, h.other, code, &result);
    return result;
}

// Releases a string result read raw.
inline void ReleaseRaw(const RValue& top, char type) {
    if (type == 's' && top.str) RefString_Release(top.str);
    if (type == 'v' && top.kind == VALUE_STRING && top.str) RefString_Release(top.str);
}

}  // namespace vmtest
