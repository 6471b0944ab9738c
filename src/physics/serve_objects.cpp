// What the objects and instances below ask of this subsystem: the entries of their
// service table that this subsystem fills.
#include "objects/objects.h"
#include "physics/physics.h"
#include "physics/physics_internal.h"

void Physics_ServeObjects() {
    Objects_Host.DestroyPhysicsBody.Fill(&Physics_DestroyInstanceBody);
    Objects_Host.CreatePhysicsFixture.Fill(&Physics_CreateInstanceFixture);
    Objects_Host.PhysicsVariable_Get.Fill(&PhysicsVariable_Get);
    Objects_Host.PhysicsVariable_Set.Fill(&PhysicsVariable_Set);
}
