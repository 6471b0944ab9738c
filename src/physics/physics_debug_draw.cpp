// Debug drawing: the library's drawing requests in room pixels through the
// runner's 2D primitives, and one instance's fixtures and joints drawn with
// the current draw colour.
#include <cmath>

#include "gfx/device.h"
#include "gfx/primitives.h"
#include "objects/instance.h"
#include "physics/physics_internal.h"

// Lines and shapes leave through this table of four function pointers, so their destination can be
// swapped without touching the drawing code. There are two routes to it. The CPhysicsDebugRender
// overrides answer the library's requests, setting a colour each time and scaling by the inverse
// of m_world->scale, so m_world must be set before the library draws. PhysicsObject_DrawDebug
// walks one body's fixtures and joints itself, takes the scaling factor from its caller and sets
// no colour.
PhysicsDebugPrimitives PhysicsDebug_Primitives = {Graphics_SetDrawColour, Graphics_DrawLine, Graphics_DrawTriangle,
                                                  Graphics_DrawEllipse};

namespace {
void SetColour(uint32_t c) { PhysicsDebug_Primitives.setColour(c); }
void Line(float x1, float y1, float x2, float y2) { PhysicsDebug_Primitives.line(x1, y1, x2, y2); }
void Triangle(bool o, float x1, float y1, float x2, float y2, float x3, float y3) {
    PhysicsDebug_Primitives.triangle(o, x1, y1, x2, y2, x3, y3);
}
void Ellipse(bool o, float x1, float y1, float x2, float y2) {
    PhysicsDebug_Primitives.ellipse(o, x1, y1, x2, y2);
}
}  // namespace

uint32_t PhysicsDebug_Colour(const b2Color& colour) {
    const auto component = [](float c) {
        const float v = c * 256.0f;
        // Written as a negation so that NaN also gives 0 and never reaches the integer cast.
        // Otherwise 0.5 gives 128, while 1.0 gives 256 and is capped at 255.
        if (!(v > 0.0f)) return 0;
        return v >= 255.0f ? 255 : static_cast<int>(v);
    };
    return Graphics_MakeColour(component(colour.r), component(colour.g), component(colour.b));
}

void CPhysicsDebugRender::DrawPolygon(const b2Vec2* vertices, int32 count, const b2Color& colour) {
    SetColour(PhysicsDebug_Colour(colour));
    const float f = 1.0f / m_world->scale;
    for (int32 i = 0; i < count; ++i) {
        const b2Vec2& a = vertices[i];
        // The remainder joins the last vertex back to the first and closes the outline.
        const b2Vec2& b = vertices[(i + 1) % count];
        Line(a.x * f, a.y * f, b.x * f, b.y * f);
    }
}

void CPhysicsDebugRender::DrawSolidPolygon(const b2Vec2* vertices, int32 count, const b2Color& colour) {
    SetColour(PhysicsDebug_Colour(colour));
    if (count < 3) return;
    const float f = 1.0f / m_world->scale;
    // A fan around vertex 0: five vertices give triangles 0-1-2, 0-2-3 and 0-3-4. This covers the
    // shape exactly only because the library's polygons are convex.
    for (int32 i = 1; i + 1 < count; ++i) {
        Triangle(false, vertices[0].x * f, vertices[0].y * f, vertices[i].x * f, vertices[i].y * f,
                              vertices[i + 1].x * f, vertices[i + 1].y * f);
    }
}

void CPhysicsDebugRender::DrawCircle(const b2Vec2& centre, float radius, const b2Color& colour) {
    SetColour(PhysicsDebug_Colour(colour));
    const float f = 1.0f / m_world->scale;
    // The ellipse is given by opposite corners of its bounding box, so centre and radius become
    // centre minus and plus radius. The leading true asks for an outline; DrawSolidCircle passes
    // false.
    Ellipse(true, (centre.x - radius) * f, (centre.y - radius) * f, (centre.x + radius) * f,
                         (centre.y + radius) * f);
}

// The axis argument is ignored, so a solid circle does not show its rotation.
void CPhysicsDebugRender::DrawSolidCircle(const b2Vec2& centre, float radius, const b2Vec2&, const b2Color& colour) {
    SetColour(PhysicsDebug_Colour(colour));
    const float f = 1.0f / m_world->scale;
    Ellipse(false, (centre.x - radius) * f, (centre.y - radius) * f, (centre.x + radius) * f,
                         (centre.y + radius) * f);
}

void CPhysicsDebugRender::DrawSegment(const b2Vec2& p1, const b2Vec2& p2, const b2Color& colour) {
    SetColour(PhysicsDebug_Colour(colour));
    const float f = 1.0f / m_world->scale;
    Line(p1.x * f, p1.y * f, p2.x * f, p2.y * f);
}

void CPhysicsDebugRender::DrawTransform(const b2Transform& xf) {
    const float f = 1.0f / m_world->scale;
    const b2Vec2 p = xf.p;
    // Each axis is 0.4 physics units long, so its length on screen follows the scale: 4 pixels at
    // scale 0.1.
    const b2Vec2 xAxis = p + 0.4f * xf.q.GetXAxis();
    const b2Vec2 yAxis = p + 0.4f * xf.q.GetYAxis();
    SetColour(255);
    Line(p.x * f, p.y * f, xAxis.x * f, xAxis.y * f);
    SetColour(0xFF0000);
    Line(p.x * f, p.y * f, yAxis.x * f, yAxis.y * f);
}

namespace {

// Only polygons and circles are drawn; edge and chain fixtures leave no mark.
void DrawFixtures(PhysicsObject* object, float factor) {
    b2Body* body = object->body;
    const float a = body->GetAngle();
    const float c = std::cos(a), s = std::sin(a);
    const b2Vec2 p = body->GetPosition();
    for (b2Fixture* f = body->GetFixtureList(); f; f = f->GetNext()) {
        const b2Shape* shape = f->GetShape();
        if (shape->GetType() == b2Shape::e_polygon) {
            const auto* polygon = static_cast<const b2PolygonShape*>(shape);
            const int32 n = polygon->m_count;
            for (int32 i = 0; i < n; ++i) {
                const b2Vec2& u = polygon->m_vertices[i];
                const b2Vec2& v = polygon->m_vertices[(i + 1) % n];
                // Polygon vertices are local to the body, so each is rotated, moved to the body's
                // position and only then scaled. At a quarter turn (c = 0, s = 1) with the body at
                // (2, 3), vertex (1, 0) lands on (2, 4) before scaling.
                Line((u.x * c - u.y * s + p.x) * factor, (u.x * s + u.y * c + p.y) * factor,
                                  (v.x * c - v.y * s + p.x) * factor, (v.x * s + v.y * c + p.y) * factor);
            }
        } else if (shape->GetType() == b2Shape::e_circle) {
            // Around the body origin: the circle's own offset is not drawn.
            const float r = shape->m_radius;
            Ellipse(true, (p.x - r) * factor, (p.y - r) * factor, (p.x + r) * factor,
                                 (p.y + r) * factor);
        }
    }
}

void DrawJoints(PhysicsObject* object, float factor) {
    b2Body* body = object->body;
    // The library lists a joint with both of its bodies, so drawing both instances draws the joint
    // twice.
    for (b2JointEdge* edge = body->GetJointList(); edge; edge = edge->next) {
        b2Joint* joint = edge->joint;
        const b2Vec2 a = joint->GetAnchorA();
        const b2Vec2 b = joint->GetAnchorB();
        switch (joint->GetType()) {
            case e_revoluteJoint: {
                // The anchor is scaled first and the offset of 2 added afterwards, so the cross
                // keeps its size at any scale.
                const float x = a.x * factor, y = a.y * factor;
                Line(x - 2.0f, y - 2.0f, x + 2.0f, y + 2.0f);
                Line(x - 2.0f, y + 2.0f, x + 2.0f, y - 2.0f);
                break;
            }
            case e_prismaticJoint:
                Line(a.x * factor, a.y * factor, body->GetPosition().x * factor,
                                  body->GetPosition().y * factor);
                break;
            case e_distanceJoint: {
                const PhysicsJoint* entry = PhysicsJoint_FindByJoint(joint);
                // A rope joint is a distance joint to the library and only the runner's own entry
                // tells them apart. Ropes are not drawn; a joint without an entry is drawn as a
                // plain distance joint.
                if (entry && entry->kind == PHYSICS_JOINT_ROPE) break;
                Line(a.x * factor, a.y * factor, b.x * factor, b.y * factor);
                break;
            }
            case e_pulleyJoint: {
                const auto* pulley = static_cast<b2PulleyJoint*>(joint);
                const b2Vec2 ga = pulley->GetGroundAnchorA();
                const b2Vec2 gb = pulley->GetGroundAnchorB();
                // Only this body's side of the pulley is drawn, with the line between the ground
                // anchors. The other side appears when the other body is drawn.
                if (joint->GetBodyA() == body)
                    Line(a.x * factor, a.y * factor, ga.x * factor, ga.y * factor);
                else
                    Line(b.x * factor, b.y * factor, gb.x * factor, gb.y * factor);
                Line(ga.x * factor, ga.y * factor, gb.x * factor, gb.y * factor);
                break;
            }
            default:
                break;
        }
    }
}

}  // namespace

void PhysicsObject_DrawDebug(PhysicsObject* object, float factor) {
    // An object may outlive its body here; without one there is nothing to draw.
    if (!object || !object->body) return;
    DrawFixtures(object, factor);
    DrawJoints(object, factor);
}
