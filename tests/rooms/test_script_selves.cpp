// The self that layer and camera scripts run on, in compiled code: the
// global object in instance-reference mode (header bit 15), else the layer
// system's or the camera manager's script instance; that script instance is
// a collector root. The running code's name inside compiled code comes from
// its call-stack frame.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "core/compiled_code.h"
#include "core/game_load_support.h"
#include "foundation/memory_manager.h"
#include "objects/instance.h"
#include "rooms/camera.h"
#include "rooms/layer.h"
#include "rooms/room.h"
#include "script/code.h"
#include "script/script.h"
#include "script/script_object.h"
#include "script/scripts.h"
#include "script/variable_names.h"
#include "script/vm.h"

namespace {

// TearDown of a gtest environment runs once, after the last test in the program, so this call is
// not repeated between tests. Once added, the environment belongs to gtest, which deletes it.
class FreeVariableNames : public ::testing::Environment {
public:
    void TearDown() override { Variable_InitTables(0, 0); }
};
::testing::Environment* const kFreeVariableNames = ::testing::AddGlobalTestEnvironment(new FreeVariableNames);

CInstance* g_seenSelf = nullptr;
std::string g_seenName;
int g_runs = 0;

// Script "seen": notes its self and the running code's name.
void ScriptSeen(CInstance* self, CInstance*, RValue*, int, RValue**) {
    // The frame is pushed before Code_RunningName is asked and stays until the function returns,
    // so the name read below is this function's.
    CompiledFrame frame("qxl_Script_seen", 1);
    g_seenSelf = self;
    const char* name = Code_RunningName();
    // Building a std::string from a null pointer is undefined, so a missing name is stored as text
    // and shows up as a failed comparison.
    g_seenName = name ? name : "<none>";
    ++g_runs;
}

CompiledVariableRef* const g_variables[] = {nullptr};
CompiledBuiltinRef* const g_builtins[] = {nullptr};
// The same name is used for the frame in ScriptSeen and for the code entry that SetUp writes into
// the data file.
CompiledFunctionEntry g_functions[] = {{"qxl_Script_seen", ScriptSeen}};
const CompiledModule kModule = {g_variables, g_builtins, g_functions, 1, {0, 0}, &CallStack_Head};

class ScriptSelves : public ::testing::Test {
protected:
    void SetUp() override {
        Code_CompiledMode = true;
        CompiledCode_Module = &kModule;
        ZV_FREE(CompiledCodeTable);
        CompiledCodeTable = static_cast<CompiledCodeTableRecord*>(ZV_ALLOC(sizeof(CompiledCodeTableRecord), true));
        CompiledCode_Fill(CompiledCodeTable);
        Code_Count = CompiledCodeTable->functionCount;
        // Dropping the old global object first makes the null check after Script_Prepare prove
        // that this set-up made a new one.
        if (Global_Object) ZVObjectBase_Free(Global_Object, false);
        Global_Object = nullptr;
        zvtools::DataFileWriter w;
        std::string error;
        // The code entry itself only exits. If the interpreter ran it, g_runs would stay 0, so a
        // counted run means ScriptSeen was called.
        EXPECT_GE(w.AddCode("qxl_Script_seen", "exit.i\n", &error), 0) << error;
        w.AddScript("seen", 0);
        LoadResult r = LoadBytes(Build(w));
        ASSERT_TRUE(r.preScan && r.dispatch) << r.output;
        ASSERT_TRUE(Script_Prepare());
        script = Script_Find("seen");
        ASSERT_GE(script, 0);
        ASSERT_NE(Global_Object, nullptr);
        g_CameraManager.FreeAll();
        g_seenSelf = nullptr;
        g_runs = 0;
    }
    void TearDown() override {
        g_CameraManager.RoomEnd();
        g_CameraManager.FreeAll();
        Layer_DestroyDummyInstance();
        // The collector root test does not set this flag, so it starts with the value left here.
        Game_CollectorOn = false;
        Script_Shutdown();
        ZV_FREE(CompiledCodeTable);
        // The next SetUp passes this pointer to ZV_FREE again, so it must not keep the freed
        // address.
        CompiledCodeTable = nullptr;
        CompiledCode_Module = nullptr;
        Code_CompiledMode = false;
        Code_Count = 0;
    }
    CInstance* Global() const { return reinterpret_cast<CInstance*>(Global_Object); }
    int32_t script = -1;
};

TEST_F(ScriptSelves, InstanceReferenceModeRunsLayerAndCameraScriptsOnTheGlobalObject) {
    Game_CollectorOn = true;
    g_CameraManager.RoomStart();
    CCamera* camera = g_CameraManager.CreateCamera();
    ASSERT_NE(camera, nullptr);
    camera->m_beginScript = script;
    camera->RunBeginScript();
    EXPECT_EQ(g_runs, 1);
    EXPECT_EQ(g_seenSelf, Global());
    EXPECT_EQ(g_seenName, "qxl_Script_seen");

    // Cleared so that the self noted by the camera run cannot satisfy the check after the layer
    // run.
    g_seenSelf = nullptr;
    Layer_RunScript(7, script, 8, 0);
    EXPECT_EQ(g_runs, 2);
    EXPECT_EQ(g_seenSelf, Global());
}

TEST_F(ScriptSelves, OtherwiseTheyRunOnTheirScriptInstances) {
    Game_CollectorOn = false;
    g_CameraManager.RoomStart();
    CCamera* camera = g_CameraManager.CreateCamera();
    ASSERT_NE(camera, nullptr);
    camera->m_beginScript = script;
    camera->RunBeginScript();
    // With a null instance and a script that never ran, the comparison below would pass as null
    // against null.
    ASSERT_NE(g_CameraManager.ScriptInstance(), nullptr);
    EXPECT_EQ(g_seenSelf, g_CameraManager.ScriptInstance());

    Layer_RunScript(7, script, 8, 0);
    ASSERT_NE(Layer_DummyInstance, nullptr);
    EXPECT_EQ(g_seenSelf, Layer_DummyInstance);
    EXPECT_EQ(g_runs, 2);
}

void Collect(ZVObjectBase* object, void* context) {
    // The context has to be the address of a std::vector<ZVObjectBase*>, as both visits below
    // pass; the cast cannot check it.
    static_cast<std::vector<ZVObjectBase*>*>(context)->push_back(object);
}

TEST_F(ScriptSelves, TheCameraScriptInstanceIsACollectorRoot) {
    g_CameraManager.RoomStart();
    CInstance* cameraSelf = g_CameraManager.ScriptInstance();
    ASSERT_NE(cameraSelf, nullptr);
    std::vector<ZVObjectBase*> roots;
    Room_VisitCollectorRoots(Collect, &roots);
    EXPECT_NE(std::find(roots.begin(), roots.end(), Instance_AsObject(cameraSelf)), roots.end());
    g_CameraManager.RoomEnd();
    // Collect only appends, so the first visit's roots have to go before the second visit is
    // judged.
    roots.clear();
    Room_VisitCollectorRoots(Collect, &roots);
    EXPECT_TRUE(roots.empty());
}

}  // namespace
