/*
 * Implements the helpers that let tests call data-structure builtins as a script would. Value
 * wraps one raw script value and releases it on destruction; Call and CallInto look a handler up
 * by name in the function table and pass it raw copies of the arguments. Error state and tables
 * are process-wide, so DsTest resets them before and after each test.
 */
#include "ds_test_support.h"

#include <cstring>

#include "data/data.h"
#include "data/ds_value.h"
#include "foundation/colour.h"
#include "foundation/console.h"
#include "script/array.h"
#include "script/function_table.h"
#include "script/runtime_error.h"

Value::~Value() { DS_ReleaseValue(&m_v); }

// The plain struct copy adds no reference, so the caller must not release the raw value
// afterwards.
Value Value::Adopt(const RValue& raw) {
    Value v;
    v.m_v = raw;
    return v;
}

Value Value::Real(double d) {
    Value v;
    RValue_SetReal(&v.m_v, d);
    return v;
}

Value Value::Int32(int32_t n) {
    Value v;
    RValue_SetInt32(&v.m_v, n);
    return v;
}

Value Value::Int64(int64_t n) {
    Value v;
    RValue_SetInt64(&v.m_v, n);
    return v;
}

Value Value::Bool(bool b) {
    Value v;
    RValue_SetBool(&v.m_v, b);
    return v;
}

Value Value::String(const char* text) {
    Value v;
    ZVCreateString(&v.m_v, text);
    return v;
}

Value Value::Array(std::initializer_list<Value> elements) {
    Value v;
    int32_t i = 0;
    for (const Value& e : elements) RValue_AssignIndexed(&v.m_v, e.raw(), i++);
    // Indexed assignment is what turns the undefined value into an array; with no elements it
    // never runs, so the empty array is built by hand.
    if (elements.size() == 0) {
        v.m_v.kind = VALUE_ARRAY;
        v.m_v.flags = 0;
        v.m_v.arr = RefArray_Create(&v.m_v);
    }
    return v;
}

std::string Value::text() const {
    if (kind() != VALUE_STRING || !m_v.str || !m_v.str->text) return "";
    // Uses the stored length, so the text is not cut at an embedded zero byte.
    return std::string(m_v.str->text, static_cast<size_t>(m_v.str->length));
}

namespace {

// Registers the builtins on first use. An unknown name fails the test and returns null, and
// CallInto then leaves the result as it was.
BuiltinHandler Find(const char* name) {
    static bool registered = false;
    if (!registered) {
        DS_RegisterBuiltins();
        registered = true;
    }
    for (int32_t i = 0; i < Function_Count; ++i) {
        if (strcmp(Function_Table[i].name, name) == 0) return Function_Table[i].handler;
    }
    ADD_FAILURE() << "no builtin named " << name;
    return nullptr;
}

}  // namespace

void CallInto(Value* result, const char* name, std::initializer_list<Value> args) {
    BuiltinHandler handler = Find(name);
    if (!handler) return;
    // The arguments stay owned by the list for the length of the call.
    RValue raw[16];
    int argc = 0;
    // Shallow copies that take no references; the array has room for 16 arguments.
    for (const Value& a : args) raw[argc++] = *a.raw();
    handler(result->raw(), nullptr, nullptr, argc, raw);
}

Value Call(const char* name, std::initializer_list<Value> args) {
    Value result;
    CallInto(&result, name, args);
    return result;
}

void ResetErrors() {
    Error_WasShown = false;
    Error_Occurred = false;
    if (Error_LastText) {
        RefString_Release(Error_LastText);
        Error_LastText = nullptr;
    }
}

bool ErrorReported() { return Error_WasShown; }

bool LastErrorHas(const char* message) {
    return Error_WasShown && Error_LastText && Error_LastText->text && strstr(Error_LastText->text, message);
}

// Debug output is switched on only while fn runs.
std::string ConsoleOf(const std::function<void()>& fn) {
    Console_EnableDebugOutput();
    testing::internal::CaptureStdout();
    fn();
    std::string out = testing::internal::GetCapturedStdout();
    Console_DisableDebugOutput();
    return out;
}

void DsTest::SetUp() {
    Error_DialogsEnabled = false;
    Error_Silent = false;
    DS_DestroyAll();
    DS_SetReleaseMode(false);
    SetDSPrecision(1e-8);
    ResetErrors();
}

void DsTest::TearDown() {
    DS_DestroyAll();
    DS_SetReleaseMode(false);
    SetDSPrecision(1e-8);
    Error_Silent = false;
    ResetErrors();
}
