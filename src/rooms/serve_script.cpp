// What the interpreter below asks of this subsystem: the entries of its
// service table that this subsystem fills.
#include "rooms/rooms.h"

void Rooms_ServeScript() {
    Script_Host.Room_Name.Fill(&Room_Name);
    Script_Host.Room_Find.Fill(&Room_Find);
    Script_Host.Room_VisitCollectorRoots.Fill(&Room_VisitCollectorRoots);
}
