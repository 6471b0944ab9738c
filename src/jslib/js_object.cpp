// Object.prototype, the Object constructor (called and constructed) and the
// functions on the constructor.
#include <cstdio>
#include <cstring>

#include "foundation/console.h"
#include "jslib/js_internal.h"

namespace {

// The prototype methods below accept a null answer: hasOwnProperty and propertyIsEnumerable then
// report no property, toString falls back to its default text, and valueOf gives null through
// SetObject.
ZVObjectBase* ThisObject(CInstance* self) { return Instance_AsObject(self); }

// The first argument as an object, or the TypeError "NoMessage".
ZVObjectBase* ObjectArgument(int argc, RValue* args) {
    // JS_Arg never answers null; a missing argument comes back as a shared undefined value, so it
    // can be tested without a null check. A primitive is refused here, not wrapped. When this
    // returns nullptr the TypeError has already been raised, so callers return at once and leave
    // result untouched.
    const RValue* value = JS_Arg(argc, args, 0);
    if (argc < 1 || !JS_IsObject(value)) {
        JS_ThrowTypeError("NoMessage");
        return nullptr;
    }
    return value->obj;
}

// JS_Release frees what result held and leaves undefined there, so the setter writes over a value
// that owns nothing. Skipping it would leak a string left in result.
void SetBool(RValue* result, bool value) {
    JS_Release(result);
    RValue_SetBool(result, value);
}

// A null object is stored as a script null, not as an object value with an empty pointer. Callers
// can therefore pass on the answer of a failed allocation as it is.
void SetObject(RValue* result, ZVObjectBase* object) {
    JS_Release(result);
    if (object) {
        RValue_SetObject(result, object);
    } else {
        RValue_SetNull(result);
    }
}

// Calls visit(name) for each own property name of object with the mask
// (internal names left out); stops when visit answers false.
template <typename Visit>
void EachOwnName(ZVObjectBase* object, uint32_t mask, Visit visit) {
    JS_PropertyIterator it;
    JS_PropertyIterator::Init(&it, object, mask);
    RValue name;
    while (JS_PropertyIterator::Next(&it, &name)) {
        // The text handed to visit belongs to name, which is released right after the call. A
        // visitor that needs the name for longer has to make its own string from it, as ListNames
        // and DefineFromProperties do.
        const bool more = visit(JS_TextOf(&name));
        JS_Release(&name);
        // This is a break and not a return, so that an early stop still reaches Clear.
        if (!more) break;
    }
    JS_PropertyIterator::Clear(&it);
}

// ---------------------------------------------------------------- the constructor

ZVObjectBase* NewPlain() { return JS_NewPlainObject(JS_ObjectPrototype, "Object"); }

// Runs when Object is called without new. A number, string or bool is put in its wrapper, an
// object comes back as itself, and a missing, undefined or null argument gives a fresh plain
// object.
void ObjectCall(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    const RValue* value = JS_Arg(argc, args, 0);
    const uint32_t kind = RValue_Kind(value);
    // VALUE_UNSET is compared with the raw kind field and not with the answer of RValue_Kind; the
    // rest of this code tests it the same way.
    if (argc < 1 || kind == VALUE_UNDEFINED || kind == VALUE_NULL || value->kind == VALUE_UNSET) {
        SetObject(result, NewPlain());
        return;
    }
    // The answer is built in a local and moved into result at the end. The branch for an unhandled
    // kind can thus return with result as it was.
    RValue converted;
    RValue_SetUndefined(&converted);
    if (JS_IsNumberKind(kind)) {
        JS_NewNumberWrapper(&converted, JS_NumberOf(value));
    } else if (kind == VALUE_STRING) {
        JS_NewStringWrapper(&converted, value);
    } else if (kind == VALUE_BOOL) {
        JS_NewBooleanWrapper(&converted, value->real != 0);
    } else if (kind == VALUE_OBJECT) {
        RValue_Copy(&converted, value);
    } else {
        ZVError("Calling ToObject on an unhandled type %d", static_cast<int>(kind));
        return;
    }
    JS_Release(result);
    *result = converted;
}

// Runs for new Object(...). Only numbers, strings and bools go through F_JS_ToObject, where 0
// means success. An object argument is answered as the same object, and whatever remains,
// undefined and null included, gives a new plain object and not an error.
void ObjectConstruct(RValue* result, CScriptRef*, CInstance*, int argc, RValue* args) {
    const RValue* value = JS_Arg(argc, args, 0);
    const uint32_t kind = RValue_Kind(value);
    if (argc >= 1 && (JS_IsNumberKind(kind) || kind == VALUE_STRING || kind == VALUE_BOOL)) {
        RValue converted;
        RValue_SetUndefined(&converted);
        if (F_JS_ToObject(&converted, value) != 0) {
            JS_ThrowTypeError("Could not convert argument to new Object");
            return;
        }
        JS_Release(result);
        *result = converted;
        return;
    }
    if (argc >= 1 && JS_IsObject(value)) {
        SetObject(result, value->obj);
        return;
    }
    SetObject(result, NewPlain());
}

void GetPrototypeOf(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    ZVObjectBase* o = ObjectArgument(argc, args);
    if (!o) return;
    JS_Release(result);
    RValue_SetObject(result, o->m_prototype);
}

void GetOwnPropertyDescriptor(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    ZVObjectBase* o = ObjectArgument(argc, args);
    if (!o) return;
    RValue name;
    const int rc = F_JS_ToString(&name, JS_Arg(argc, args, 1));
    // Code 2 returns without raising anything here, while code 1 raises the TypeError. In both
    // cases name is not used again and result stays as it was.
    if (rc == 2) return;
    if (rc == 1) {
        JS_ThrowTypeError("Could not convert property name to a string");
        return;
    }
    RValue own;
    // With the default hook, own is a bitwise copy of the cell that holds no reference of its own.
    // That is why it is never released here, unlike name and the old result.
    JS_GetOwnProperty(o, &own, JS_TextOf(&name));
    JS_Release(&name);
    RValue made;
    JS_FromPropertyDescriptor(&made, &own);
    JS_Release(result);
    *result = made;
}

// Shared by getOwnPropertyNames (mask 0) and keys (JS_ATTR_E). The names are walked twice, first
// to learn the array length and then to fill it. For an object with an enumerable a and a
// non-enumerable b, the first caller gets two names and keys gets one.
void ListNames(RValue* result, int argc, RValue* args, uint32_t mask) {
    ZVObjectBase* o = ObjectArgument(argc, args);
    if (!o) return;
    int count = 0;
    EachOwnName(o, mask, [&](const char*) {
        ++count;
        return true;
    });
    ZVObjectBase* array = JS_NewArray(count);
    if (!array) return;
    // Until SetObject puts the array in result only this local refers to it, and the second walk
    // creates strings, so it is rooted for that time.
    GC_PushRoot(array);
    ZVObjectBase* store = JS_ElementStore(array);
    int i = 0;
    EachOwnName(o, mask, [&](const char* name) {
        // The array was sized by the first walk, so the second must not store more than count
        // names.
        if (i >= count) return false;
        RValue text;
        RValue_InitString(&text, name);
        JS_StoreSet(store, i++, &text, JS_ATTR_ALL);
        JS_Release(&text);
        return true;
    });
    GC_PopRoot();
    SetObject(result, array);
}

void GetOwnPropertyNames(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    ListNames(result, argc, args, 0);
}
void Keys(RValue* result, CInstance*, CInstance*, int argc, RValue* args) { ListNames(result, argc, args, JS_ATTR_E); }

// Defines the enumerable own properties of the descriptor object on o.
bool DefineFromProperties(ZVObjectBase* o, const RValue* properties) {
    const uint32_t kind = RValue_Kind(properties);
    if (JS_IsNumberKind(kind) || kind == VALUE_BOOL) {
        MainConsole->Output("should be converting this to a Boolean or Number but they don't exist yet");
        JS_ThrowTypeError("NoMessage");
        return false;
    }
    if (kind == VALUE_STRING) {
        MainConsole->Output("should be converting this to a String but they don't exist yet");
        JS_ThrowTypeError("NoMessage");
        return false;
    }
    // An object value with an empty pointer is refused like null or undefined. ZVError reports
    // only kinds that none of the tests above know; the TypeError follows in each case.
    if (kind != VALUE_OBJECT || !properties->obj) {
        if (kind != VALUE_UNDEFINED && kind != VALUE_NULL && kind != VALUE_OBJECT)
            ZVError("unhandled type for F_JS_ToObject");
        JS_ThrowTypeError("NoMessage");
        return false;
    }
    // Every descriptor is read before anything is defined.
    struct Pair {
        RValue name;
        RValue descriptor;
    };
    // The first walk only counts, to size the buffer. The count is an upper limit and not the
    // final number of pairs: with three names of which one turns out unset, count is 3 and n ends
    // at 2, so the later loops run to n.
    int count = 0;
    EachOwnName(properties->obj, JS_ATTR_E, [&](const char*) {
        ++count;
        return true;
    });
    Pair* pairs = count ? static_cast<Pair*>(ZVAlloc(sizeof(Pair) * count)) : nullptr;
    if (count && !pairs) return false;
    int n = 0;
    bool ok = true;
    EachOwnName(properties->obj, JS_ATTR_E, [&](const char* name) {
        // JS_Get below can run a getter, and script code may add properties to the object being
        // walked. This bound keeps the extra names from being written past the end of pairs.
        if (n >= count) return false;
        RValue value;
        JS_Get(properties->obj, &value, name);
        // A getter that threw ends the walk. The pairs gathered so far are not defined, because ok
        // is false, but the last loop still releases them.
        if (VM_PendingException.pending) {
            JS_Release(&value);
            ok = false;
            return false;
        }
        if (value.kind == VALUE_UNSET) return true;
        RValue descriptor;
        const int rc = JS_ToPropertyDescriptor(&descriptor, &value);
        // JS_ToPropertyDescriptor has taken its own copy of what it needs, so value is released on
        // both outcomes, before rc is looked at.
        JS_Release(&value);
        if (rc != 0) {
            JS_ThrowTypeError("NoMessage");
            ok = false;
            return false;
        }
        RValue_InitString(&pairs[n].name, name);
        // Plain assignment moves the descriptor into the buffer. It must not be released here as
        // well, since the loop at the end does that once for each pair.
        pairs[n].descriptor = descriptor;
        ++n;
        return true;
    });
    // Stops at the first refusal without undoing earlier work. If a, b and c are given and b is
    // refused, a stays defined on o and c is never tried.
    for (int i = 0; i < n && ok; ++i) {
        if (JS_DefineOwnProperty(o, JS_TextOf(&pairs[i].name), &pairs[i].descriptor, true) != 1) {
            JS_ThrowTypeError("NoMessage");
            ok = false;
        }
    }
    // Releases all n pairs, whether they were defined or not. A definition that was stored is not
    // harmed, as JS_StoreCell keeps its own copy of the value.
    for (int i = 0; i < n; ++i) {
        JS_Release(&pairs[i].name);
        JS_Release(&pairs[i].descriptor);
    }
    ZVFree(pairs);
    return ok;
}

void Create(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    const RValue* proto = JS_Arg(argc, args, 0);
    // Null is accepted and makes an object without a prototype. A missing or undefined first
    // argument is a TypeError.
    if (argc < 1 || !(JS_IsObject(proto) || RValue_Kind(proto) == VALUE_NULL)) {
        JS_ThrowTypeError("NoMessage");
        return;
    }
    ZVObjectBase* o = JS_NewPlainObject(JS_IsObject(proto) ? proto->obj : nullptr, "Object");
    if (!o) return;
    // Reading the descriptors can run getters and allocate while only this local refers to o, so
    // it stays rooted until it is ready for result.
    GC_PushRoot(o);
    // The argc test matters: a missing argument would arrive from JS_Arg as undefined, and
    // DefineFromProperties answers undefined with a TypeError.
    if (argc > 1) DefineFromProperties(o, &args[1]);
    GC_PopRoot();
    SetObject(result, o);
}

void DefineProperty(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    ZVObjectBase* o = ObjectArgument(argc, args);
    if (!o) return;
    RValue name;
    const int rc = F_JS_ToString(&name, JS_Arg(argc, args, 1));
    if (rc == 2) return;
    if (rc == 1) {
        JS_ThrowTypeError("NoMessage");
        return;
    }
    RValue descriptor;
    if (JS_ToPropertyDescriptor(&descriptor, JS_Arg(argc, args, 2)) != 0) {
        JS_Release(&name);
        JS_ThrowTypeError("NoMessage");
        return;
    }
    // JS_TextOf(&name) points into name, so name can only be released after the call. With the
    // throw flag set, the default hook answers 1 when done and 2 when refused, and raises nothing
    // itself; the TypeError is raised below.
    const int status = JS_DefineOwnProperty(o, JS_TextOf(&name), &descriptor, true);
    JS_Release(&name);
    JS_Release(&descriptor);
    if (status != 1) {
        JS_ThrowTypeError("NoMessage");
        return;
    }
    SetObject(result, o);
}

void DefineProperties(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    ZVObjectBase* o = ObjectArgument(argc, args);
    if (!o) return;
    if (DefineFromProperties(o, JS_Arg(argc, args, 1))) SetObject(result, o);
}

// Clears attribute bits of every own property, then the extensible flag.
void Restrict(RValue* result, int argc, RValue* args, uint32_t cleared) {
    ZVObjectBase* o = ObjectArgument(argc, args);
    if (!o) return;
    bool ok = true;
    EachOwnName(o, 0, [&](const char* name) {
        RValue own;
        JS_GetOwnProperty(o, &own, name);
        // own is a copy of the cell with its present flags, so clearing bits here and defining it
        // again changes the attributes and keeps the value. Sealing a property with all three
        // attributes leaves it enumerable and writable; freezing leaves it only enumerable.
        own.flags &= ~cleared;
        if (JS_DefaultDefineOwnProperty(o, name, &own, true) != 1) {
            JS_ThrowTypeError("NoMessage");
            ok = false;
            return false;
        }
        return true;
    });
    if (!ok) return;
    // The flag is cleared after the walk, not before. JS_DefaultDefineOwnProperty treats a
    // property holding undefined as one to be created and refuses that on an object that is not
    // extensible, so the other order would make such a property fail.
    o->m_flags &= ~OBJECT_FLAG_EXTENSIBLE;
    SetObject(result, o);
}

void Seal(RValue* result, CInstance*, CInstance*, int argc, RValue* args) { Restrict(result, argc, args, JS_ATTR_C); }
void Freeze(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    Restrict(result, argc, args, JS_ATTR_C | JS_ATTR_W);
}

void PreventExtensions(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    ZVObjectBase* o = ObjectArgument(argc, args);
    if (!o) return;
    // Only new properties are ruled out. Existing ones keep their attributes and can still be
    // changed or deleted.
    o->m_flags &= ~OBJECT_FLAG_EXTENSIBLE;
    SetObject(result, o);
}

// Shared by isSealed and isFrozen. One property that breaks the rule settles the answer and ends
// the walk. The writable flag counts only for frozen, and only on data properties, since an
// accessor pair has no use for it.
void Test(RValue* result, int argc, RValue* args, bool frozen) {
    ZVObjectBase* o = ObjectArgument(argc, args);
    if (!o) return;
    bool answer = true;
    EachOwnName(o, JS_ATTR_E, [&](const char* name) {
        RValue own;
        JS_GetOwnProperty(o, &own, name);
        if ((own.flags & JS_ATTR_C) ||
            (frozen && own.kind != VALUE_UNSET && !JS_IsAccessorPair(&own) && (own.flags & JS_ATTR_W))) {
            answer = false;
            return false;
        }
        return true;
    });
    // Without this test an empty object would pass, having no property to object to it. So {} is
    // neither sealed nor frozen until its extensible flag is cleared, and then it is both.
    if (answer && o->IsExtensible()) answer = false;
    SetBool(result, answer);
}

void IsSealed(RValue* result, CInstance*, CInstance*, int argc, RValue* args) { Test(result, argc, args, false); }
void IsFrozen(RValue* result, CInstance*, CInstance*, int argc, RValue* args) { Test(result, argc, args, true); }

void IsExtensible(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    ZVObjectBase* o = ObjectArgument(argc, args);
    if (o) SetBool(result, o->IsExtensible());
}

// ---------------------------------------------------------------- Object.prototype

void ProtoToString(RValue* result, CInstance* self, CInstance*, int, RValue*) {
    ZVObjectBase* o = ThisObject(self);
    char text[256];
    // The buffer keeps 255 characters and the fixed part takes 9 of them, so a class name longer
    // than 246 characters is cut off. An object of class Array reads "[object Array]".
    snprintf(text, sizeof text, "[object %s]", o && o->m_className ? o->m_className : "Object");
    JS_Release(result);
    RValue_InitString(result, text);
}

void ProtoToLocaleString(RValue* result, CInstance* self, CInstance*, int, RValue*) {
    ZVObjectBase* o = ThisObject(self);
    RValue member;
    RValue_SetUnset(&member);
    // toString is searched along the prototype chain, so an override nearer to the object wins and
    // is called with o as its self. member is only borrowed from the cell and therefore not
    // released.
    if (o) JS_GetProperty(o, &member, "toString");
    if (JS_IsObject(&member) && JS_IsFunctionObject(member.obj)) {
        JS_CallFunctionObject(o, result, static_cast<CScriptRef*>(member.obj), 0, nullptr);
        return;
    }
    const uint32_t kind = RValue_Kind(&member);
    if (member.kind != VALUE_UNSET && kind != VALUE_OBJECT && kind != VALUE_STRING && !JS_IsNumberKind(kind) &&
        kind != VALUE_UNDEFINED && kind != VALUE_NULL && kind != VALUE_BOOL)
        ZVError("unhandled type for JS_IsCallable %d", static_cast<int>(kind));
    JS_ThrowTypeError("NoMessage");
}

void ProtoValueOf(RValue* result, CInstance* self, CInstance*, int, RValue*) { SetObject(result, ThisObject(self)); }

// Answers true only when the conversion gave code 0. On false the callers return with result as it
// was.
bool NameOf(int argc, RValue* args, RValue* name) {
    RValue_SetUndefined(name);
    return F_JS_ToString(name, JS_Arg(argc, args, 0)) == 0;
}

void ProtoHasOwnProperty(RValue* result, CInstance* self, CInstance*, int argc, RValue* args) {
    ZVObjectBase* o = ThisObject(self);
    RValue name;
    if (!NameOf(argc, args, &name)) return;
    RValue own;
    RValue_SetUnset(&own);
    if (o) JS_GetOwnProperty(o, &own, JS_TextOf(&name));
    JS_Release(&name);
    // Only an unset value means there is no such property. One that exists and holds undefined
    // still answers true.
    SetBool(result, own.kind != VALUE_UNSET);
}

void ProtoIsPrototypeOf(RValue* result, CInstance* self, CInstance*, int argc, RValue* args) {
    ZVObjectBase* o = ThisObject(self);
    const RValue* v = JS_Arg(argc, args, 0);
    bool answer = false;
    if (JS_IsObject(v)) {
        int depth = 0;
        // The walk starts at the prototype of the argument, so an object is not its own prototype.
        // If A is the prototype of B and B that of C, asking A about C meets B, then A, and
        // answers true. The depth limit ends a chain that loops, and a null o matches nothing
        // because p is never null inside the loop.
        for (ZVObjectBase* p = v->obj->m_prototype; p && depth < 10000; p = p->m_prototype, ++depth) {
            if (p == o) {
                answer = true;
                break;
            }
        }
    }
    SetBool(result, answer);
}

void ProtoPropertyIsEnumerable(RValue* result, CInstance* self, CInstance*, int argc, RValue* args) {
    ZVObjectBase* o = ThisObject(self);
    RValue name;
    if (!NameOf(argc, args, &name)) return;
    RValue own;
    RValue_SetUnset(&own);
    if (o) JS_GetOwnProperty(o, &own, JS_TextOf(&name));
    JS_Release(&name);
    double answer = 0;
    if (own.kind != VALUE_UNSET && RValue_Kind(&own) != VALUE_UNDEFINED) answer = (own.flags & JS_ATTR_E) ? 1 : 0;
    JS_Release(result);
    RValue_SetReal(result, answer);
}

}  // namespace

void JS_SetUpObject() {
    // Calls and construction take different routes: ObjectCall is given here, and m_construct is
    // set to ObjectConstruct further down.
    CScriptRef* constructor = JS_NewNativeFunction(ObjectCall, 0, false);
    // The prototype itself has none, which is what ends the chains that lead to it.
    ZVObjectBase* prototype = JS_NewPlainObject(nullptr, "[[Object]]");
    if (!constructor || !prototype) return;
    // Set before the members are added and before any script runs, because NewPlain and
    // JS_FromPropertyDescriptor read this global whenever they make an object.
    JS_ObjectPrototype = prototype;
    JS_SetOwnObject(prototype, "constructor", constructor, JS_ATTR_WC);
    JS_AddMethod(prototype, "toString", ProtoToString, 0, JS_ATTR_WC);
    JS_AddMethod(prototype, "toLocaleString", ProtoToLocaleString, 0, JS_ATTR_WC);
    JS_AddMethod(prototype, "valueOf", ProtoValueOf, 0, JS_ATTR_WC);
    JS_AddMethod(prototype, "hasOwnProperty", ProtoHasOwnProperty, 0, JS_ATTR_WC);
    JS_AddMethod(prototype, "isPrototypeOf", ProtoIsPrototypeOf, 0, JS_ATTR_WC);
    JS_AddMethod(prototype, "propertyIsEnumerable", ProtoPropertyIsEnumerable, 0, JS_ATTR_WC);
    JS_InitObject(prototype, nullptr, "[[Object]]");
    if (JS_FunctionPrototype) {
        // Links functions to the methods of Object.prototype through their own prototype. The
        // write barrier follows because a pointer was stored straight into an existing object.
        JS_FunctionPrototype->m_prototype = prototype;
        GC_WriteBarrier(JS_FunctionPrototype, prototype);
    }
    JS_SetOwnReal(constructor, "length", 1, 0);
    struct Member {
        const char* name;
        int length;
        BuiltinHandler routine;
    };
    static const Member kMembers[] = {
        {"getPrototypeOf", 1, GetPrototypeOf},   {"getOwnPropertyDescriptor", 2, GetOwnPropertyDescriptor},
        {"getOwnPropertyNames", 1, GetOwnPropertyNames}, {"create", 2, Create},
        {"defineProperty", 3, DefineProperty},   {"defineProperties", 2, DefineProperties},
        {"seal", 1, Seal},                       {"freeze", 1, Freeze},
        {"preventExtensions", 1, PreventExtensions}, {"isSealed", 1, IsSealed},
        {"isFrozen", 1, IsFrozen},               {"isExtensible", 1, IsExtensible},
        {"keys", 1, Keys},
    };
    for (const Member& m : kMembers) JS_AddMethod(constructor, m.name, m.routine, m.length, JS_ATTR_WC);
    // From here on new Object(...) no longer depends on ObjectCall.
    constructor->m_construct = ObjectConstruct;
    RValue v;
    RValue_SetObject(&v, prototype);
    JS_StoreCell(constructor, JS_SlotCell(constructor, 0, true), &v, JS_ATTR_WC);
    // Done last, when the constructor is complete. With attributes 0 the global refuses ordinary
    // assignment in JS_CanPut and deletion in JS_DefaultDeleteProperty.
    JS_SetOwnObject(Global_Object, "Object", constructor, 0);
}
