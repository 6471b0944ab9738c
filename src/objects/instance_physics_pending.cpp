// Empty steps for the instance's link to the physics world until the physics
// subsystem exists: no room has a physics world, so no body is ever made.
// They are weak; the physics subsystem replaces them in place and deletes
// them here.
#include "script/instance.h"

#define ZV_PENDING __attribute__((weak))

ZV_PENDING void CInstance::DestroyPhysicsBody() { i_physicsBody = nullptr; }

ZV_PENDING void CInstance::RecreatePhysicsBody(CRoom* room) {
    DestroyPhysicsBody();
    CreatePhysicsFixture(room);
}

ZV_PENDING void CInstance::CreatePhysicsFixture(CRoom*) {}
