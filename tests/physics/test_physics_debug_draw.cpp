// Debug drawing: what the library's requests and one instance's fixtures
// and joints become in room pixels, seen through recording primitives.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "physics_support.h"

namespace {

// The primitives are plain function pointers with no context argument, so their calls can only be
// collected in a global. SetUp empties it, and tests empty it again between requests.
std::vector<std::string> g_calls;

// Formats that use fewer than four numbers leave the rest unread, as the second call in
// RecordTriangle does. %g drops trailing zeros, so 2.0 prints as "2" and the expected strings can
// be compared whole.
std::string Text(const char* format, double a, double b, double c, double d) {
    char buffer[160];
    std::snprintf(buffer, sizeof buffer, format, a, b, c, d);
    return buffer;
}

void RecordColour(uint32_t colour) { g_calls.push_back("colour " + std::to_string(colour)); }
void RecordLine(float x1, float y1, float x2, float y2) {
    g_calls.push_back(Text("line %g,%g %g,%g", x1, y1, x2, y2));
}
void RecordTriangle(bool outline, float x1, float y1, float x2, float y2, float x3, float y3) {
    g_calls.push_back(Text("triangle %g,%g %g,%g", x1, y1, x2, y2) + Text(" %g,%g", x3, y3, 0, 0) +
                      (outline ? " outline" : ""));
}
void RecordEllipse(bool outline, float x1, float y1, float x2, float y2) {
    g_calls.push_back(Text("ellipse %g,%g %g,%g", x1, y1, x2, y2) + (outline ? " outline" : ""));
}

std::string Calls() {
    std::string all;
    for (const std::string& c : g_calls) all += c + "\n";
    return all;
}

// Puts recording functions into the global primitive table for the length of one test and restores
// the saved table afterwards, since the table outlives the test. The world has 0.5 m per pixel, so
// every metre becomes two pixels in the expected strings.
class PhysicsDebugDrawTest : public ::testing::Test {
protected:
    void SetUp() override {
        saved = PhysicsDebug_Primitives;
        PhysicsDebug_Primitives = {RecordColour, RecordLine, RecordTriangle, RecordEllipse};
        g_calls.clear();
        TestObjects_Reset();
        world = TestWorld_Begin(0.5f, 60);
    }
    void TearDown() override {
        PhysicsDebug_Primitives = saved;
        TestWorld_End();
        Object_FreeAll();
    }
    PhysicsDebugPrimitives saved{};
    PhysicsWorld* world = nullptr;
};

TEST_F(PhysicsDebugDrawTest, LibraryRequestsBecomeRoomPixels) {
    CPhysicsDebugRender render(world);
    const b2Vec2 quad[4] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
    const b2Color colour(0.5f, 0.5f, 0.3f);
    const std::string c = "colour " + std::to_string(PhysicsDebug_Colour(colour)) + "\n";
    // The polygon is filled as a fan from vertex 0, so four vertices give two triangles that share
    // the corner 0,0.
    render.DrawSolidPolygon(quad, 4, colour);
    EXPECT_EQ(Calls(), c + "triangle 0,0 2,0 2,2\ntriangle 0,0 2,2 0,2\n");
    g_calls.clear();
    render.DrawSolidPolygon(quad, 2, colour);
    EXPECT_EQ(Calls(), c) << "two vertices fill nothing";
    g_calls.clear();
    // The outline closes itself: the third line runs from the last vertex back to the first.
    render.DrawPolygon(quad, 3, colour);
    EXPECT_EQ(Calls(), c + "line 0,0 2,0\nline 2,0 2,2\nline 2,2 0,0\n");
    g_calls.clear();
    // A centre of 1 m and a radius of 0.5 m reach from 0.5 to 1.5 m, which is pixels 1 to 3.
    render.DrawCircle(b2Vec2(1, 1), 0.5f, colour);
    render.DrawSolidCircle(b2Vec2(1, 1), 0.5f, b2Vec2(1, 0), colour);
    EXPECT_EQ(Calls(), c + "ellipse 1,1 3,3 outline\n" + c + "ellipse 1,1 3,3\n");
    g_calls.clear();
    // Each axis is drawn 0.4 m long, 0.8 pixels here, in its own colour: from 2 to 2.8 along x and
    // then along y.
    render.DrawTransform(b2Transform(b2Vec2(1, 1), b2Rot(0)));
    EXPECT_EQ(Calls(), "colour 255\nline 2,2 2.8,2\ncolour 16711680\nline 2,2 2,2.8\n");
}

TEST_F(PhysicsDebugDrawTest, OnlyTheMappedFlagsDrawAndTheFlagsAreClearedAfter) {
    TestBindBox(TestInstance(0, 10, 10), 1, 1, 1);
    // Bits 16 and 32 map to no drawing flag, so not even a colour change may be recorded.
    PhysicsWorld_DrawDebug(world, 16 | 32);
    EXPECT_TRUE(g_calls.empty()) << Calls();
    PhysicsWorld_DrawDebug(world, 1);
    EXPECT_FALSE(g_calls.empty());
    EXPECT_EQ(world->debugRender->GetFlags(), 0u);
}

TEST_F(PhysicsDebugDrawTest, AnInstancesCircleIsDrawnAroundItsBodyOriginAndItsJointsByKind) {
    CInstance* a = TestInstance(0, 10, 10);
    PhysicsFixture* offset = PhysicsFixture_Create();
    PhysicsFixture_SetCircle(offset, 1);
    // The circle's centre is moved 3 m from the body's origin. The expected ellipse still
    // surrounds pixel (10, 10), two pixels each way for the radius of 1 m.
    static_cast<b2CircleShape*>(const_cast<b2Shape*>(offset->definition.shape))->m_p.Set(3, 0);
    PhysicsFixture_SetDensity(offset, 1);
    PhysicsWorld_BindFixture(world, offset, a, 0, 0);
    PhysicsFixture_Delete(offset->id);
    // The second argument is pixels per metre, the inverse of the world's scale: 1 / 0.5 = 2.
    PhysicsObject_DrawDebug(a->i_physicsBody, 1.0f / world->scale);
    EXPECT_EQ(Calls(), "ellipse 8,8 12,12 outline\n") << "the circle's own offset is not drawn";
    CInstance* b = TestInstance(0, 30, 10);
    TestBindBox(b, 1, 1, 1);
    // The revolute joint is expected as a cross reaching two pixels each way from its anchor (20,
    // 10). The distance joint made after it is a line between its two anchors and comes first in
    // the output.
    PhysicsWorld_CreateRevoluteJoint(world, a->i_physicsBody, b->i_physicsBody, 20, 10, 0, 0, false, 0, 0, false,
                                     false);
    PhysicsWorld_CreateDistanceJoint(world, a->i_physicsBody, b->i_physicsBody, 10, 10, 30, 10, false);
    g_calls.clear();
    PhysicsObject_DrawDebug(b->i_physicsBody, 1.0f / world->scale);
    EXPECT_EQ(Calls(),
              "line 28,8 32,8\nline 32,8 32,12\nline 32,12 28,12\nline 28,12 28,8\n"
              "line 10,10 30,10\nline 18,8 22,12\nline 18,12 22,8\n")
        << "the box's four sides, then the joints newest first";
}

}  // namespace
