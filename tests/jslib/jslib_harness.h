// A test bed for the script object library: the global object with the
// library's set-up, error reports recorded instead of ending the process,
// and helpers that call function objects the way native code does.
#pragma once
#include <gtest/gtest.h>

#include <cmath>
#include <initializer_list>
#include <string>
#include <vector>

#include "jslib/js_internal.h"
#include "jslib/jslib.h"
#include "script/error_capture.h"
#include "script/script.h"
#include "script/script_object.h"
#include "script/variable_names.h"
#include "script/vm.h"

namespace jstest {

inline RValue Num(double d) {
    RValue v;
    RValue_SetReal(&v, d);
    return v;
}
inline RValue Str(const char* text) {
    RValue v;
    RValue_InitString(&v, text);
    return v;
}
inline RValue Obj(ZVObjectBase* o) {
    RValue v;
    RValue_SetObject(&v, o);
    return v;
}
inline RValue Undefined() {
    RValue v;
    RValue_SetUndefined(&v);
    return v;
}

// The library's text of a value.
inline std::string Text(const RValue& v) {
    RValue out;
    RValue_SetUndefined(&out);
    if (F_JS_ToString(&out, &v) != 0) return "<no text>";
    std::string text = JS_TextOf(&out);
    JS_Release(&out);
    return text;
}

class JsLibTest : public ::testing::Test {
protected:
    void SetUp() override {
        CapturedErrors().clear();
        Game_CollectorOn = true;
        GC_Reset();
        Variable_InitTables(0, 0);
        Global_Object = ZVObjectBase_Alloc(2, VALUE_UNSET, false);
        JS_SetUpGlobals();
        ClearException();
    }
    void TearDown() override {
        ClearException();
        ScriptObjects_ForgetRoots();
        Global_Object = nullptr;
        Game_CollectorOn = false;
        // The name tables otherwise live until the process ends.
        Variable_Free();
    }

    // The exception thrown since the last call as text ("" when none), then
    // forgotten.
    std::string Thrown() {
        if (!JS_ThrownFlag) return "";
        std::string text;
        if (JS_IsObject(&JS_CurrentException) && JS_CurrentException.obj->m_className &&
            std::string(JS_CurrentException.obj->m_className) == "Error") {
            char buffer[512];
            JS_ErrorToText(JS_CurrentException.obj, buffer, sizeof buffer);
            text = buffer;
        } else {
            text = Text(JS_CurrentException);
        }
        ClearException();
        return text;
    }
    void ClearException() {
        JS_ThrownFlag = false;
        VM_PendingException.pending = false;
        VM_PendingException.handler = nullptr;
        CapturedErrors().clear();
    }

    ZVObjectBase* Global(const char* name) {
        RValue v;
        JS_Get(Global_Object, &v, name);
        return JS_IsObject(&v) ? v.obj : nullptr;
    }
    ZVObjectBase* Member(ZVObjectBase* holder, const char* name) {
        RValue v;
        JS_Get(holder, &v, name);
        return JS_IsObject(&v) ? v.obj : nullptr;
    }
    // Calls holder[name] with self as this.
    RValue Call(ZVObjectBase* holder, const char* name, ZVObjectBase* self, std::vector<RValue> args = {}) {
        RValue result;
        RValue_SetUndefined(&result);
        ZVObjectBase* f = Member(holder, name);
        EXPECT_TRUE(f && JS_IsFunctionObject(f)) << name;
        if (!f || !JS_IsFunctionObject(f)) return result;
        JS_CallFunctionObject(self, &result, static_cast<CScriptRef*>(f), static_cast<int>(args.size()),
                              args.empty() ? nullptr : args.data());
        return result;
    }
    RValue CallGlobal(const char* name, std::vector<RValue> args = {}) {
        return Call(Global_Object, name, Global_Object, args);
    }
    ZVObjectBase* Plain() { return JS_NewPlainObject(JS_ObjectPrototype, "Object"); }
};

}  // namespace jstest
