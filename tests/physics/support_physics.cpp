/*
 * Lets the physics code run without real rooms by putting functions that answer from two globals,
 * the world and the speed, into the room entries of the service table. The entries are swapped
 * before the first test and put back after the last. A test begins a world, which becomes the
 * current one, then makes instances and binds fixtures to them through that table. Ending the
 * world deletes the collected instances first and then the world itself.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "objects/events.h"
#include "physics_support.h"
#include "script/runtime_error.h"
#include "script/value.h"

namespace {
PhysicsWorld* g_world = nullptr;
// Beginning or ending a world does not reset the speed, so a test that changes it has to put 60
// back.
int32_t g_speed = 60;

PhysicsWorld* FakeRoom_PhysicsWorld(CRoom*) { return g_world; }
PhysicsWorld* FakeRoom_CurrentPhysicsWorld() { return g_world; }
// Replacing the world destroys the old one, and passing null just destroys it. Setting the same
// world again must not, hence the comparison.
void FakeRoom_SetCurrentPhysicsWorld(PhysicsWorld* world) {
    if (g_world && g_world != world) PhysicsWorld_Destroy(g_world);
    g_world = world;
}
int32_t FakeRoom_CurrentSpeed() { return g_speed; }

// The room entries of the physics' service table answer with the test's
// world and speed while the tests run; the rooms' own come back after.
class FakeRoomEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        // The real entries are read before they are overwritten below; the other way round, the
        // teardown would restore the fakes.
        m_world = Physics_Host.Room_PhysicsWorld.Get();
        m_currentWorld = Physics_Host.Room_CurrentPhysicsWorld.Get();
        m_setCurrentWorld = Physics_Host.Room_SetCurrentPhysicsWorld.Get();
        m_speed = Physics_Host.Room_CurrentSpeed.Get();
        Physics_Host.Room_PhysicsWorld.Fill(&FakeRoom_PhysicsWorld);
        Physics_Host.Room_CurrentPhysicsWorld.Fill(&FakeRoom_CurrentPhysicsWorld);
        Physics_Host.Room_SetCurrentPhysicsWorld.Fill(&FakeRoom_SetCurrentPhysicsWorld);
        Physics_Host.Room_CurrentSpeed.Fill(&FakeRoom_CurrentSpeed);
    }
    void TearDown() override {
        Physics_Host.Room_PhysicsWorld.Fill(m_world);
        Physics_Host.Room_CurrentPhysicsWorld.Fill(m_currentWorld);
        Physics_Host.Room_SetCurrentPhysicsWorld.Fill(m_setCurrentWorld);
        Physics_Host.Room_CurrentSpeed.Fill(m_speed);
    }

private:
    decltype(Physics_Host.Room_PhysicsWorld.Get()) m_world = nullptr;
    decltype(Physics_Host.Room_CurrentPhysicsWorld.Get()) m_currentWorld = nullptr;
    decltype(Physics_Host.Room_SetCurrentPhysicsWorld.Get()) m_setCurrentWorld = nullptr;
    decltype(Physics_Host.Room_CurrentSpeed.Get()) m_speed = nullptr;
};

::testing::Environment* const g_fakeRoom = ::testing::AddGlobalTestEnvironment(new FakeRoomEnvironment);
}  // namespace

// Unlike the table's setter, this only swaps the pointer and destroys nothing. A test can hide its
// world with null and show it again.
void TestRoom_SetWorld(PhysicsWorld* world) { g_world = world; }
void TestRoom_SetSpeed(int32_t speed) { g_speed = speed; }

void TestObjects_Reset() {
    Object_FreeEventLists();
    Object_InitTable();
}

CObject* TestObjects_Add(int32_t index, int32_t parent) {
    CObject* object = new CObject(index);
    object->m_parent = parent;
    Object_Table->Insert(index, object);
    // The count is one past the highest index, not the number of objects: adding only index 5 to
    // an empty table gives 6.
    if (index >= Object_Count) Object_Count = index + 1;
    return object;
}

// The object must have been added already, as the lookup is used unchecked. The event goes into
// this object's list only, not into the other's.
void TestObjects_AddCollision(int32_t object, int32_t with) {
    CEvent* event = new CEvent();
    event->m_owner = object;  // so that the object table frees it
    Object_Lookup(object)->m_events->Insert(Event_Key(4, with), event);
}

void TestErrors_Clear() {
    Error_FatalShown = false;
    Error_DialogsEnabled = false;
    Error_Silent = true;
    if (Error_LastText) RefString_Release(Error_LastText);
    // Without the null, the next clear would release the same text twice.
    Error_LastText = nullptr;
}

std::string TestErrors_Last() {
    if (!Error_LastText || !Error_LastText->text) return "";
    return Error_LastText->text;
}

namespace {
std::vector<CInstance*> g_instances;
// The ids run on across tests, so no two instances made here share one.
int32_t g_nextId = 100001;
}  // namespace

PhysicsWorld* TestWorld_Begin(float scale, int32_t updateSpeed) {
    TestErrors_Clear();
    PhysicsWorld* world = PhysicsWorld_Create(scale, updateSpeed);
    Physics_Host.Room_SetCurrentPhysicsWorld(world);
    return world;
}

void TestWorld_End() {
    for (CInstance* instance : g_instances) delete instance;
    g_instances.clear();
    // Passing null makes the setter destroy the world, which is why the instances go first.
    Physics_Host.Room_SetCurrentPhysicsWorld(nullptr);
}

CInstance* TestInstance(int32_t objectIndex, float x, float y) {
    CInstance* instance = new CInstance(g_nextId++, objectIndex, false, x, y);
    g_instances.push_back(instance);
    return instance;
}

namespace {
// The fixture serves as a template: binding returns the id of the one on the body, and the
// template is then deleted. Tests must use the returned id.
int32_t Bind(CInstance* instance, PhysicsFixture* fixture, float density, bool kinematic) {
    PhysicsFixture_SetDensity(fixture, density);
    if (kinematic) fixture->kinematic = true;
    const int32_t id = PhysicsWorld_BindFixture(Physics_Host.Room_CurrentPhysicsWorld(), fixture, instance, 0, 0);
    PhysicsFixture_Delete(fixture->id);
    return id;
}
}  // namespace

int32_t TestBindBox(CInstance* instance, float halfWidth, float halfHeight, float density, bool kinematic) {
    PhysicsFixture* fixture = PhysicsFixture_Create();
    PhysicsFixture_SetBox(fixture, halfWidth, halfHeight);
    return Bind(instance, fixture, density, kinematic);
}

int32_t TestBindCircle(CInstance* instance, float radius, float density) {
    PhysicsFixture* fixture = PhysicsFixture_Create();
    PhysicsFixture_SetCircle(fixture, radius);
    return Bind(instance, fixture, density, false);
}
