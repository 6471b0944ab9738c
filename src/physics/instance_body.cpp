// The instance's link to the physics world. Until rooms get physics worlds no
// room has one, so no body is ever made; the physics bodies replace these.
#include "foundation/stand_in.h"
#include "objects/instance.h"

ZV_PENDING void CInstance::DestroyPhysicsBody() { i_physicsBody = nullptr; }

ZV_PENDING void CInstance::RecreatePhysicsBody(CRoom* room) {
    DestroyPhysicsBody();
    CreatePhysicsFixture(room);
}

ZV_PENDING void CInstance::CreatePhysicsFixture(CRoom*) {}
