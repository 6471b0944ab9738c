// What the interpreter below asks of this subsystem: the entries of its
// service table that this subsystem fills.
#include "jslib/jslib.h"

// Points each table entry at the function of the same name, so that the interpreter can call up
// into this subsystem without naming it. A function whose signature changes has to change together
// with its entry. Until this has run, the entries do not lead here.
void Jslib_ServeScript() {
    Script_Host.F_JS_ToPrimitive.Fill(&F_JS_ToPrimitive);
    Script_Host.F_JS_ToString.Fill(&F_JS_ToString);
    Script_Host.F_JS_ToInt32.Fill(&F_JS_ToInt32);
    Script_Host.F_JS_ToUint32.Fill(&F_JS_ToUint32);
    Script_Host.F_JS_ToObject.Fill(&F_JS_ToObject);
    Script_Host.JS_ToBoolean.Fill(&JS_ToBoolean);
    Script_Host.JS_RelationalCompare.Fill(&JS_RelationalCompare);
    Script_Host.JS_LooseEquals.Fill(&JS_LooseEquals);
    Script_Host.JS_StrictEquals.Fill(&JS_StrictEquals);
    Script_Host.JS_GetProperty.Fill(&JS_GetProperty);
    Script_Host.JS_GetNamedProperty.Fill(&JS_GetNamedProperty);
    Script_Host.JS_PutNamedProperty.Fill(&JS_PutNamedProperty);
    Script_Host.JS_CanPut.Fill(&JS_CanPut);
    Script_Host.JS_ArrayGetElement.Fill(&JS_ArrayGetElement);
    Script_Host.JS_OwnPropertyCell.Fill(&JS_OwnPropertyCell);
    Script_Host.JS_PropertyCell.Fill(&JS_PropertyCell);
    Script_Host.JS_MakeArgumentsObject.Fill(&JS_MakeArgumentsObject);
    Script_Host.JS_IsCallable.Fill(&JS_IsCallable);
    Script_Host.JS_Call.Fill(&JS_Call);
    Script_Host.JS_Accessor_Get.Fill(&JS_Accessor_Get);
    Script_Host.JS_Accessor_Set.Fill(&JS_Accessor_Set);
    // Releases the compiled pattern in an object's m_pattern. PCRE2 allocated it, so it has to go
    // back through PCRE2 and not through the ordinary memory manager.
    Script_Host.JS_RegExpFree.Fill(&JS_RegExpFree);
    Script_Host.ScriptObjects_VisitCollectorRoots.Fill(&ScriptObjects_VisitCollectorRoots);
    Script_Host.ScriptObjects_ForgetRoots.Fill(&ScriptObjects_ForgetRoots);
    Script_Host.JS_ThrowTypeError.Fill(&JS_ThrowTypeError);
    Script_Host.JS_ThrowReferenceError.Fill(&JS_ThrowReferenceError);
}
