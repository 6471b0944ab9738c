// Helpers for the library objects' tests: method calls on any value (a
// primitive this is wrapped as the interpreter wraps it), constructors,
// Arrays from values and the text of an Array's elements.
#pragma once
#include <string>
#include <utility>
#include <vector>

#include "jslib_harness.h"

namespace jstest {

// Every text and result a test makes is kept and released at its end.
class LibraryTest : public JsLibTest {
protected:
    void TearDown() override {
        for (RValue& v : kept_) JS_Release(&v);
        kept_.clear();
        JsLibTest::TearDown();
    }
    RValue Keep(RValue v) {
        kept_.push_back(v);
        return v;
    }
    RValue Str(const char* text) { return Keep(jstest::Str(text)); }
    RValue CallGlobal(const char* name, std::vector<RValue> args = {}) {
        return Keep(JsLibTest::CallGlobal(name, std::move(args)));
    }
    ZVObjectBase* Wrap(const RValue& v) {
        if (JS_IsObject(&v)) return v.obj;
        RValue o;
        RValue_SetUndefined(&o);
        if (F_JS_ToObject(&o, &v) != 0 || !JS_IsObject(&o)) return nullptr;
        return o.obj;
    }
    // value.name(args...)
    RValue M(const RValue& value, const char* name, std::vector<RValue> args = {}) {
        ZVObjectBase* self = Wrap(value);
        EXPECT_NE(self, nullptr) << name;
        if (!self) return Undefined();
        return Keep(Call(self, name, self, args));
    }
    // Global.member(args...)
    RValue G(const char* holder, const char* name, std::vector<RValue> args = {}) {
        ZVObjectBase* h = Global(holder);
        EXPECT_NE(h, nullptr) << holder;
        if (!h) return Undefined();
        return Keep(Call(h, name, h, args));
    }
    // new Global(args...)
    RValue New(const char* constructor, std::vector<RValue> args = {}) {
        RValue result;
        RValue_SetUndefined(&result);
        ZVObjectBase* f = Global(constructor);
        EXPECT_TRUE(f && JS_IsFunctionObject(f)) << constructor;
        if (!f) return result;
        CScriptRef* ref = static_cast<CScriptRef*>(f);
        EXPECT_NE(ref->m_construct, nullptr) << constructor;
        if (ref->m_construct)
            ref->m_construct(&result, ref, nullptr, static_cast<int>(args.size()), args.empty() ? nullptr : args.data());
        return Keep(result);
    }
    // An array literal.
    RValue List(std::vector<RValue> items) {
        RValue a;
        RValue_SetUndefined(&a);
        JS_NewArrayBuiltin(&a, nullptr, nullptr, static_cast<int>(items.size()), items.empty() ? nullptr : items.data());
        return Keep(a);
    }
    // Elements joined by "|", holes as "<hole>".
    std::string Elements(const RValue& array) {
        if (!JS_IsObject(&array)) return "<not an object: " + Text(array) + ">";
        ZVObjectBase* store = JS_ElementStore(array.obj);
        if (!store) return "<no store>";
        std::string out;
        for (int32_t i = 0; i < store->m_slotCount; ++i) {
            if (i) out += "|";
            const RValue& e = store->m_slots[i];
            out += e.kind == VALUE_UNSET ? "<hole>" : Text(e);
        }
        return out;
    }
    double N(const RValue& v) { return JS_NumberOf(&v); }

private:
    std::vector<RValue> kept_;
};

}  // namespace jstest
