// What the interpreter below asks of this subsystem: the entries of its
// service table that this subsystem fills.
#include "data/data.h"

void Data_ServeScript() {
    Script_Host.DS_CompareValues.Fill(&DS_CompareValues);
    Script_Host.DS_VisitCollectorRoots.Fill(&DS_VisitCollectorRoots);
}
