// Shared by the data-structure tests: script values that release themselves,
// calls of builtins by name through the builtin table, and the reports and
// console lines the calls make.
#pragma once
#include <gtest/gtest.h>

#include <functional>
#include <initializer_list>
#include <string>

#include "script/value.h"

// A script value that owns its references.
class Value {
public:
    Value() { RValue_SetUndefined(&m_v); }
    Value(const Value& other) { RValue_Copy(&m_v, &other.m_v); }
    Value& operator=(const Value& other) {
        RValue_Assign(&m_v, &other.m_v);
        return *this;
    }
    ~Value();
    // Takes over a raw value's references.
    static Value Adopt(const RValue& raw);

    static Value Real(double d);
    static Value Int32(int32_t n);
    static Value Int64(int64_t n);
    static Value Bool(bool b);
    static Value String(const char* text);
    static Value Undefined() { return Value(); }
    // An array of one row holding the values.
    static Value Array(std::initializer_list<Value> elements);

    RValue* raw() { return &m_v; }
    const RValue* raw() const { return &m_v; }
    uint32_t kind() const { return m_v.kind & 0xffffff; }
    uint32_t kindWord() const { return m_v.kind; }
    double real() const { return m_v.real; }
    // The text of a string value ("" for none).
    std::string text() const;

private:
    RValue m_v;
};

// Calls a data-structure builtin by name through the builtin table (the
// builtins are registered on first use). The result starts undefined, as
// compiled code prepares it.
Value Call(const char* name, std::initializer_list<Value> args);
// The same with a result prepared by the caller.
void CallInto(Value* result, const char* name, std::initializer_list<Value> args);

// Reports made through the runtime-error routine since the last reset.
void ResetErrors();
bool ErrorReported();
// The last report's text contains the message.
bool LastErrorHas(const char* message);

// Runs fn and returns what it printed on the main and debug consoles.
std::string ConsoleOf(const std::function<void()>& fn);

// Every test starts and ends with empty tables, the initial precision,
// checked grid accessors and no error dialogs.
class DsTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;
};
