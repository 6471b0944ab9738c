// The collector's roots of instance-reference mode (instances handed to game
// code as object values). That mode is not built yet, so an instance holds
// nothing the collector must see beyond its own properties.
#include "foundation/stand_in.h"
#include "script/script.h"

ZV_PENDING void Instance_VisitCollectorRoots(GCRootVisitor, void*) {}
