// The self of layer scripts through the real runner: the global object in
// instance-reference mode (header bit 15), else the layer-script instance.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "play_faults_support.h"

namespace {

using namespace playfaults;

// A layer's begin script marks its self; with header bit 15 the mark lands
// on the global object, otherwise on the layer-script instance.
TEST(PlayFaults, LayerScriptsRunOnTheGlobalObjectWithInstanceReferences) {
    // Each pass writes and plays a game of its own, so a mark left on the global object in the
    // first pass cannot show up in the second.
    for (bool bit15 : {true, false}) {
        SCOPED_TRACE(bit15 ? "bit 15 set" : "bit 15 clear");
        zvtools::DataFileWriter w;
        w.Header().majorVersion = 2;
        w.Header().windowWidth = 64;
        w.Header().windowHeight = 64;
        w.Header().lastInstanceId = 100100;
        // 0x8000 is 1 << 15. It is the one setting that differs between the passes, so a change in
        // the output comes from it.
        w.Header().optionFlags = bit15 ? 0x8000u : 0u;
        w.Header().roomOrder.push_back(0);
        const int mark = Code(w, "qxl_Script_scr_mark", ".var instance seen\npush.i 7\nconv.i.v\npop.v.v self.seen\n");
        // The returned index goes into the Create text below as a plain number, so the script must
        // be added before that text is built.
        const int script = w.AddScript("scr_mark", mark);
        const std::string create = ".var global lay\n.var instance n\npush.i 0\nconv.i.v\npop.v.v self.n\n" +
                                   Store("global.lay", "layer_create", {Num(-100), Text("scripted")}) +
                                   Call("layer_script_begin", {Var("global.lay"), Num(script)});
        // The read waits until the counter reaches 3, leaving earlier frames in which the layer is
        // drawn and its begin script runs. Create zeroes the counter first.
        const std::string step = ".var instance n\n" + snippets::Bump("self.n") +
                                 snippets::When("self.n", 3,
                                                snippets::Say("global seen") +
                                                    Print("variable_global_get", {Text("seen")}) +
                                                    Call("game_end", {}),
                                                "report");
        zvtools::ObjectDef o;
        o.name = "obj_layers";
        o.events = {{kCreate, 0, Code(w, "qxl_Object_obj_layers_Create_0", create)},
                    {kStep, 0, Code(w, "qxl_Object_obj_layers_Step_0", step)}};
        const int index = zvtools::AddObject(w, o);
        zvtools::RoomEntry room;
        room.name = "rm_layers";
        room.width = 64;
        room.height = 64;
        room.instances = {snippets::Placed(index, 100001)};
        w.Chunk<zvtools::RoomChunk>().rooms.push_back(room);
        const RunResult r = snippets::Play(w);
        ASSERT_FALSE(r.timedOut);
        // The label and the value must stand on adjacent lines. A 7 means the script wrote to the
        // global object; "undefined" means no global of that name was ever set.
        const std::string lines = snippets::EventLines(r.output);
        EXPECT_NE(lines.find(std::string("global seen\n") + (bit15 ? "7" : "undefined") + "\n"), std::string::npos)
            << lines << r.errors;
    }
}


}  // namespace
