// The "phy_" built-in variables over the instance's body, in room units:
// pixels, degrees, and pixels per step for the speed variables.
#include <cmath>

#include "objects/instance.h"
#include "objects/objects.h"
#include "physics/physics_internal.h"
#include "script/value.h"

namespace {

// Reads and writes the physics values of one instance by a numeric id, converting between the
// library's metres, radians and seconds and the room's units. Reads go two ways: the collision ids
// query the current room's world, while the others need the instance's body. Writes cover only
// some of the ids and go either through the PhysicsObject setters or straight to the body. The
// order of the ids matters, because the reader picks its branch with range comparisons.
enum PhysicsVariable : int32_t {
    PHY_ROTATION,
    PHY_POSITION_X,
    PHY_POSITION_Y,
    PHY_ANGULAR_VELOCITY,
    PHY_LINEAR_VELOCITY_X,
    PHY_LINEAR_VELOCITY_Y,
    PHY_SPEED_X,
    PHY_SPEED_Y,
    PHY_ANGULAR_DAMPING,
    PHY_LINEAR_DAMPING,
    PHY_BULLET,
    PHY_FIXED_ROTATION,
    PHY_ACTIVE,
    PHY_MASS,
    PHY_INERTIA,
    PHY_COM_X,
    PHY_COM_Y,
    PHY_SPEED,
    PHY_DYNAMIC,
    PHY_KINEMATIC,
    PHY_SLEEPING,
    PHY_POSITION_XPREVIOUS,
    PHY_POSITION_YPREVIOUS,
    PHY_COLLISION_POINTS,
    PHY_COLLISION_X,
    PHY_COLLISION_Y,
    PHY_COL_NORMAL_X,
    PHY_COL_NORMAL_Y,
};

// Returns true so that a case can store its result and leave in one statement. Undefined does the
// same, so a read never reports failure through its return value.
bool Number(RValue* result, double value) {
    RValue_SetReal(result, value);
    return true;
}

bool Undefined(RValue* result) {
    RValue_SetUndefined(result);
    return true;
}

// A quarter turn of about 1.5708 radians becomes 90.
float ToDegrees(float radians) { return radians * 180.0f / PHYSICS_PI; }

}  // namespace

// A value that cannot be read comes back as undefined in the result, still with true. arrayIndex
// matters only to the ids for collision points and normals.
bool PhysicsVariable_Get(CInstance* self, int32_t variable, int32_t arrayIndex, RValue* result) {
    PhysicsWorld* world = Physics_Host.Room_CurrentPhysicsWorld();
    // The collision ids stand last in the enum, so one comparison picks them out. They are
    // answered before the body check, which means self is passed on here untested.
    if (variable >= PHY_COLLISION_POINTS) {
        if (!world) return Undefined(result);
        if (variable == PHY_COLLISION_POINTS) return Number(result, PhysicsWorld_GetCollisionPointCount(world, self));
        float x = 0.0f, y = 0.0f;
        // Ids up to PHY_COLLISION_Y want a point, the later ones a normal. Either helper fills x
        // and y together, and the last return of this branch keeps one of them.
        const bool found = variable <= PHY_COLLISION_Y
                               ? PhysicsWorld_GetCollisionPoint(world, self, arrayIndex, &x, &y)
                               : PhysicsWorld_GetCollisionNormal(world, self, arrayIndex, &x, &y);
        // With no entry at arrayIndex the result stays as the caller passed it.
        if (!found) return true;
        return Number(result, variable == PHY_COLLISION_X || variable == PHY_COL_NORMAL_X ? x : y);
    }
    PhysicsObject* object = self ? self->i_physicsBody : nullptr;
    if (!object || !object->body) return Undefined(result);
    b2Body* body = object->body;
    // Lists the ids whose case divides by scale. A new case that uses scale must be added here, or
    // without a world it would return metres as if they were pixels.
    const bool needsWorld = variable == PHY_POSITION_X || variable == PHY_POSITION_Y ||
                            variable == PHY_LINEAR_VELOCITY_X || variable == PHY_LINEAR_VELOCITY_Y ||
                            variable == PHY_SPEED_X || variable == PHY_SPEED_Y || variable == PHY_COM_X ||
                            variable == PHY_COM_Y || variable == PHY_SPEED || variable == PHY_POSITION_XPREVIOUS ||
                            variable == PHY_POSITION_YPREVIOUS;
    if (needsWorld && !world) return Undefined(result);
    // The fallback of 1 never takes part in a division: without a world, the ids that use scale
    // have already returned.
    const float scale = world ? world->scale : 1.0f;
    const float rate = static_cast<float>(Physics_UpdateRate());
    switch (variable) {
        case PHY_ROTATION: return Number(result, ToDegrees(body->GetAngle()));
        // The scale is metres per pixel, so dividing gives pixels: 3.2 metres at scale 0.1 is 32.
        case PHY_POSITION_X: return Number(result, body->GetPosition().x / scale);
        case PHY_POSITION_Y: return Number(result, body->GetPosition().y / scale);
        case PHY_ANGULAR_VELOCITY: return Number(result, ToDegrees(body->GetAngularVelocity()));
        case PHY_LINEAR_VELOCITY_X: return Number(result, body->GetLinearVelocity().x / scale);
        case PHY_LINEAR_VELOCITY_Y: return Number(result, body->GetLinearVelocity().y / scale);
        // Metres per second become pixels per second, then pixels per step: 3 at scale 0.1 is 30,
        // and at a rate of 30 that is 1.
        case PHY_SPEED_X: return Number(result, body->GetLinearVelocity().x / scale / rate);
        case PHY_SPEED_Y: return Number(result, body->GetLinearVelocity().y / scale / rate);
        case PHY_ANGULAR_DAMPING: return Number(result, body->GetAngularDamping());
        case PHY_LINEAR_DAMPING: return Number(result, body->GetLinearDamping());
        case PHY_BULLET: return Number(result, body->IsBullet() ? 1 : 0);
        case PHY_FIXED_ROTATION: return Number(result, body->IsFixedRotation() ? 1 : 0);
        case PHY_ACTIVE: return Number(result, body->IsEnabled() ? 1 : 0);
        case PHY_MASS: return Number(result, body->GetMass());
        // The library's inertia is already about the body origin.
        case PHY_INERTIA: return Number(result, body->GetInertia());
        case PHY_COM_X: return Number(result, body->GetWorldCenter().x / scale);
        case PHY_COM_Y: return Number(result, body->GetWorldCenter().y / scale);
        // The length is taken after both components are converted: 3 and 4 pixels per step give 5.
        // This id can only be read.
        case PHY_SPEED: {
            const float sx = body->GetLinearVelocity().x / scale / rate;
            const float sy = body->GetLinearVelocity().y / scale / rate;
            return Number(result, std::sqrt(sx * sx + sy * sy));
        }
        case PHY_DYNAMIC: return Number(result, body->GetType() == b2_dynamicBody ? 1 : 0);
        case PHY_KINEMATIC: return Number(result, body->GetType() == b2_kinematicBody ? 1 : 0);
        case PHY_SLEEPING: return Number(result, body->IsAwake() ? 0 : 1);
        // PhysicsWorld_Step saves the previous position in metres before its substeps, hence the
        // same division as for the current position.
        case PHY_POSITION_XPREVIOUS: return Number(result, object->previousX / scale);
        case PHY_POSITION_YPREVIOUS: return Number(result, object->previousY / scale);
        default: return Undefined(result);
    }
}

// Ids without a case here, such as the mass or the previous position, are ignored without an
// error, and so is a write to an instance that has no body.
void PhysicsVariable_Set(CInstance* self, int32_t variable, float value) {
    PhysicsObject* object = self ? self->i_physicsBody : nullptr;
    if (!object || !object->body) return;
    b2Body* body = object->body;
    PhysicsWorld* world = Physics_Host.Room_CurrentPhysicsWorld();
    // When the room has no current world, the scale of the world that the object belongs to is
    // used.
    const float scale = world ? world->scale : object->world->scale;
    const float rate = static_cast<float>(Physics_UpdateRate());
    // The setters take both axes at once, so a write to one axis must hand back the present value
    // of the other.
    const b2Vec2 position = body->GetPosition();
    const b2Vec2 velocity = body->GetLinearVelocity();
    switch (variable) {
        case PHY_ROTATION: PhysicsObject_SetRotation(object, value); return;
        case PHY_POSITION_X: PhysicsObject_SetPosition(object, value * scale, position.y); return;
        case PHY_POSITION_Y: PhysicsObject_SetPosition(object, position.x, value * scale); return;
        case PHY_ANGULAR_VELOCITY: PhysicsObject_SetAngularVelocity(object, value); return;
        case PHY_LINEAR_VELOCITY_X: PhysicsObject_SetLinearVelocity(object, value * scale, velocity.y); return;
        case PHY_LINEAR_VELOCITY_Y: PhysicsObject_SetLinearVelocity(object, velocity.x, value * scale); return;
        // The reverse of the read: 1 pixel per step at scale 0.1 and a rate of 30 is 3 metres per
        // second.
        case PHY_SPEED_X: PhysicsObject_SetLinearVelocity(object, value * scale * rate, velocity.y); return;
        case PHY_SPEED_Y: PhysicsObject_SetLinearVelocity(object, velocity.x, value * scale * rate); return;
        case PHY_ANGULAR_DAMPING:
            // This value goes straight to the body, so it is checked here: NaN and infinity leave
            // the old damping, -0.5 becomes 0, and large values stop at PHYSICS_LIMIT.
            if (std::isfinite(value)) body->SetAngularDamping(value < 0.0f ? 0.0f : std::fmin(value, PHYSICS_LIMIT));
            return;
        case PHY_LINEAR_DAMPING:
            if (std::isfinite(value)) body->SetLinearDamping(value < 0.0f ? 0.0f : std::fmin(value, PHYSICS_LIMIT));
            return;
        case PHY_BULLET: body->SetBullet(value > 0.5f); return;
        case PHY_FIXED_ROTATION: {
            const bool on = value > 0.5f;
            // Releasing the rotation makes the library work out the inertia again, and it asserts
            // that the result is above 0. The test is needed only when a dynamic body really
            // changes from fixed to free.
            if (!on && body->IsFixedRotation() && body->GetType() == b2_dynamicBody &&
                !Physics_MassDataUsable(body, nullptr, nullptr, 0.0f, true)) {
                Physics_Refuse("b2Body::ResetMassData: m_I > 0.0f");
                return;
            }
            body->SetFixedRotation(on);
            return;
        }
        // Values above 0.5 enable the body. NaN fails that comparison, so it counts as off both in
        // the gear test and in the call to SetEnabled.
        case PHY_ACTIVE:
            // The library solves a gear with all four bodies of its two
            // joints; with one of them disabled it reads past its arrays.
            if (!(value > 0.5f) && Physics_BodyInGear(body)) {
                Physics_Refuse("b2Body::SetEnabled: the body turns a gear joint");
                return;
            }
            body->SetEnabled(value > 0.5f);
            return;
        default: return;
    }
}
