// The collector's roots held by the script object library. The library's
// prototypes and constructors do not exist yet, so there is nothing to
// visit or forget; the library replaces these.
#include "foundation/stand_in.h"
#include "script/script.h"

ZV_PENDING void ScriptObjects_VisitCollectorRoots(GCRootVisitor, void*) {}
ZV_PENDING void ScriptObjects_ForgetRoots() {}
