// What the script library's fuzz targets share: a fresh global object with
// the library's set-up for each input (collected afterwards), calls of
// members by name, and the thrown exception forgotten after each call.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "foundation/console.h"
#include "foundation/memory_manager.h"
#include "jslib/js_internal.h"
#include "jslib/jslib.h"
#include "script/runtime_error.h"
#include "script/script.h"
#include "script/script_object.h"
#include "script/variable_names.h"
#include "script/vm.h"

namespace jsfuzz {

inline DummyConsole& Silent() {
    static DummyConsole console;
    return console;
}

inline void Init() {
    MemoryManager::Init();
    MainConsole = &Silent();
    DebugConsole = &Silent();
    GC_WorkerThreadRequested = false;
    // An exception nothing catches is reported and the input goes on.
    Error_Silent = true;
}

// One input's world.
struct World {
    World() {
        Game_CollectorOn = true;
        GC_Reset();
        Variable_InitTables(0, 0);
        Global_Object = ZVObjectBase_Alloc(2, VALUE_UNSET, false);
        JS_SetUpGlobals();
        Forget();
    }
    ~World() {
        Forget();
        GC_FreeAll();
        ScriptObjects_ForgetRoots();
        Global_Object = nullptr;
        Game_CollectorOn = false;
        Variable_Free();
    }
    static void Forget() {
        JS_ThrownFlag = false;
        VM_PendingException.pending = false;
        VM_PendingException.handler = nullptr;
    }
    ZVObjectBase* Get(ZVObjectBase* holder, const char* name) {
        RValue v;
        JS_Get(holder, &v, name);
        return JS_IsObject(&v) ? v.obj : nullptr;
    }
    // holder[name] called with self as this; an exception is forgotten.
    RValue Call(ZVObjectBase* holder, const char* name, ZVObjectBase* self, std::vector<RValue> args = {}) {
        RValue result;
        RValue_SetUndefined(&result);
        ZVObjectBase* f = holder ? Get(holder, name) : nullptr;
        if (f && JS_IsFunctionObject(f))
            JS_CallFunctionObject(self, &result, static_cast<CScriptRef*>(f), static_cast<int>(args.size()),
                                  args.empty() ? nullptr : args.data());
        Forget();
        return result;
    }
    RValue Construct(const char* constructor, std::vector<RValue> args) {
        RValue result;
        RValue_SetUndefined(&result);
        ZVObjectBase* f = Get(Global_Object, constructor);
        if (f && JS_IsFunctionObject(f) && static_cast<CScriptRef*>(f)->m_construct)
            static_cast<CScriptRef*>(f)->m_construct(&result, static_cast<CScriptRef*>(f), nullptr,
                                                     static_cast<int>(args.size()), args.empty() ? nullptr : args.data());
        Forget();
        return result;
    }
    // A String object of a text (the this of String methods).
    ZVObjectBase* StringObject(const RValue& text) {
        RValue o = Construct("String", {text});
        return JS_IsObject(&o) ? o.obj : nullptr;
    }
};

inline RValue Text(const std::string& text) {
    RValue v;
    RValue_SetUndefined(&v);
    RValue_InitString(&v, text.c_str());
    v.flags = 0;
    return v;
}
inline RValue Number(double d) {
    RValue v;
    RValue_SetReal(&v, d);
    return v;
}

}  // namespace jsfuzz
