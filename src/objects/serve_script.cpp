// What the interpreter below asks of this subsystem: the entries of its
// service table that this subsystem fills.
#include "objects/objects.h"

void Objects_ServeScript() {
    Script_Host.Object_Exists.Fill(&Object_Exists);
    Script_Host.Object_Name.Fill(&Object_Name);
    Script_Host.Object_Find.Fill(&Object_Find);
    Script_Host.RegisterInstanceBuiltinVariables.Fill(&RegisterInstanceBuiltinVariables);
    Script_Host.RegisterGlobalBuiltinVariables.Fill(&RegisterGlobalBuiltinVariables);
    Script_Host.InstanceIterator_Start.Fill(&InstanceIterator_Start);
    Script_Host.InstanceIterator_Current.Fill(&InstanceIterator_Current);
    Script_Host.InstanceIterator_Next.Fill(&InstanceIterator_Next);
    Script_Host.Event_Description.Fill(&Event_Description);
    Script_Host.F_GameEnd.Fill(&F_GameEnd);
    Script_Host.Path_Find.Fill(&Path_Find);
    Script_Host.Instance_VisitCollectorRoots.Fill(&Instance_VisitCollectorRoots);
}
