// Games in instance-reference mode (the collector flag of the header) that
// use the script object library through the real runner: try records with
// natively raised errors, finally-only records that rethrow, uncaught
// exceptions, the global set-up and the "resource" object, and instances as
// objects.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "lib/assembler.h"
#include "lib/data_file_writer.h"
#include "lib/graphic_chunks.h"
#include "lib/object_chunks.h"
#include "lib/room_chunks.h"
#include "collector_forms.h"
#include "game_snippets.h"
#include "support_harness.h"

namespace {

using zvtools::DataFileWriter;

// Goes into the header's optionFlags for a collector game; Game(false) writes 0 there instead.
constexpr uint32_t kCollectorOn = 0x8000;
// The event numbers fill the first field of an object's event entries, and the second field is 0
// throughout this file.
constexpr int kCreate = 0;
constexpr int kStep = 3;

using snippets::WithOffsets;

// Assembles the body and returns its index in the code table, which events, scripts and global
// init code then refer to. A failure is reported with EXPECT because ASSERT needs a function that
// returns void, so the test carries on with the negative index and the assembler's message is in
// the log.
int Code(DataFileWriter& w, const std::string& name, const std::string& body) {
    std::string error;
    const int index = w.AddCode(name, WithOffsets(body), &error);
    EXPECT_GE(index, 0) << name << ": " << error;
    return index;
}

// The text is pasted unescaped between the assembler's quotes, so it must not contain a double
// quote, and a line break is written "\\n" in C++ for the assembler to turn into a newline. The
// call's result is popped again, which leaves the stack as it was and lets the snippet stand
// anywhere in a body.
std::string Print(const std::string& text) { return "push.s \"" + text + "\"\nconv.s.v\ncall.i $PRINT, 1\npopz.v\n"; }
// Prints the value on top of the stack and a line break.
const char kPrintTop[] = "call.i $PRINT, 1\npopz.v\npush.s \"\\n\"\nconv.s.v\ncall.i $PRINT, 1\npopz.v\n";

// The form the running test writes its collector games in.
const CollectorForm* g_form = &kCollectorForms[0];

// Each TEST_P below runs once for each entry of COLLECTOR_FORMS.
class ScriptObjectGames : public testing::TestWithParam<CollectorForm> {
protected:
    // Has to happen before a test constructs its Game, because that constructor reads g_form.
    void SetUp() override { g_form = &GetParam(); }
};

INSTANTIATE_TEST_SUITE_P(Forms, ScriptObjectGames, COLLECTOR_FORMS, CollectorFormName);

// One room (or more) with one instance of obj_main running create and step.
struct Game {
    DataFileWriter w;
    // The collector form is applied first, so the header assignments that follow replace whatever
    // it left in those fields.
    explicit Game(bool collector = true) {
        if (collector) ApplyCollectorForm(w, *g_form);
        w.Header().optionFlags = collector ? kCollectorOn : 0;
        w.Header().gameSpeed = 600.0f;
        // Lies above the ids that the rooms place by hand, 100001 and 100002, so that instances
        // created while the game runs do not collide with them.
        w.Header().lastInstanceId = 100100;
        // Only room 0 is in the order. A test that adds a second room to travel to must set the
        // order again.
        w.Header().roomOrder = {0};
        // Slots 0 and 1 of script objects are addressed by number (a
        // function's prototype, an Array's elements): as a compiler does, the
        // game's instance variables give them their names first.
        w.DeclareVariable(zvtools::VarKind::Instance, "prototype", 0);
        w.DeclareVariable(zvtools::VarKind::Instance, "__elements", 1);
    }
    // Must be the first object added to the game: Room() places object index 0 and expects it to
    // be obj_main. Both bodies get a closing exit.i here, so callers leave it off, and an empty
    // step text means that no step event is written at all.
    void Object(const std::string& create, const std::string& step = "") {
        zvtools::ObjectDef object;
        object.name = "obj_main";
        object.events = {{kCreate, 0, Code(w, "qxl_Object_obj_main_Create_0", create + "exit.i\n")}};
        if (!step.empty()) object.events.push_back({kStep, 0, Code(w, "qxl_Object_obj_main_Step_0", step + "exit.i\n")});
        zvtools::AddObject(w, object);
    }
    // Rooms are numbered in the order of the calls, and the first one is where the game starts.
    // The placed instance has a fixed id, so at most one room of a game should ask for it.
    void Room(const std::string& name, bool withInstance, int persistent = 0) {
        zvtools::RoomEntry room;
        room.name = name;
        room.persistent = persistent;
        if (withInstance) {
            zvtools::RoomInstanceEntry placed;
            placed.objectIndex = 0;
            placed.id = 100001;
            room.instances = {placed};
        }
        w.Chunk<zvtools::RoomChunk>().rooms.push_back(room);
    }
    // Builds the data file from everything added so far and runs it in a sandbox that lives only
    // for this call; what is left for the test is the returned output, errors and exit status. A
    // failed build is reported but does not stop the run, so the build error in the log is the one
    // to read first.
    RunResult Play(int timeLimit = 60) {
        std::vector<uint8_t> bytes;
        std::string error;
        EXPECT_TRUE(w.Build(&bytes, &error)) << error;
        RunnerSandbox sandbox;
        sandbox.WriteFile("assets/game.unx", std::string(bytes.begin(), bytes.end()));
        return sandbox.Run({}, timeLimit);
    }
};

// A script that raises a TypeError natively (Object.keys of a number) once
// the game has armed it; the collector's preparation runs every script once
// before that.
const char kThrower[] = R"(
push.v global.armed
push.i 0
set.i.v eq
bt quiet
push.d 5
conv.d.v
push.v global.Object
push.v global.Object
push.v -9.keys
call.v 1
popz.v
quiet:
exit.i
)";

TEST_P(ScriptObjectGames, CatchAndFinallyRecordsTakeNativeErrors) {
    Game g;
    // The thrower reads global.armed as its first step, so the variable has to exist, as 0, before
    // any run of the script.
    g.w.AddGlobalInitCode(Code(g.w, "qxl_GlobalScript_init", "push.i 0\npop.v.i global.armed\nexit.i\n"));
    g.w.AddScript("thrower", Code(g.w, "qxl_Script_thrower", kThrower));
    // @@try_hook@@ gets the finally target pushed first and the catch target pushed last, with -1
    // for none: -1 then @caught is a catch record, @finally then -1 a finally-only one. A handler
    // starts with the exception on the stack, which kPrintTop prints or popz.v drops. Since the
    // jump skips the unhook after the thrower call, each handler unhooks its own record. In the
    // second half the finally block removes the inner record, and @@finish_finally@@ then raises
    // the same error again for the outer one.
    const std::string create =
        "push.i 1\npop.v.i global.armed\n"
        // A catch record in this frame; the error comes from a script called here.
        "push.i -1\nconv.i.v\npush.i @caught\nconv.i.v\ncall.i @@try_hook@@, 2\npopz.v\n"
        "call.i thrower, 0\npopz.v\ncall.i @@try_unhook@@, 0\npopz.v\n" + Print("not reached\\n") +
        "b second\n"
        "caught:\n" + Print("caught: ") + kPrintTop +
        "call.i @@try_unhook@@, 0\npopz.v\ncall.i @@finish_catch@@, 0\npopz.v\n"
        // A finally-only record inside an outer catch record: the finally
        // block rethrows outward.
        "second:\n"
        "push.i -1\nconv.i.v\npush.i @outer\nconv.i.v\ncall.i @@try_hook@@, 2\npopz.v\n"
        "push.i @finally\nconv.i.v\npush.i -1\nconv.i.v\ncall.i @@try_hook@@, 2\npopz.v\n"
        "call.i thrower, 0\npopz.v\n" + Print("not reached either\\n") +
        "b done\n"
        "finally:\n"
        "popz.v\ncall.i @@try_unhook@@, 0\npopz.v\n" + Print("finally\\n") +
        "call.i @@finish_finally@@, 0\npopz.v\n" + Print("not reached after finally\\n") +
        "b done\n"
        "outer:\n" + Print("outer: ") + kPrintTop +
        "call.i @@try_unhook@@, 0\npopz.v\ncall.i @@finish_catch@@, 0\npopz.v\n"
        "done:\n" + Print("end\\n") + "call.i game_end, 0\npopz.v\n";
    g.Object(create);
    g.Room("rm_main", true);
    RunResult r = g.Play();
    ASSERT_FALSE(r.timedOut);
    EXPECT_EQ(r.exitStatus, 0) << r.output << r.errors;
    // One unbroken match also proves the order: the inner finally runs before the outer catch, and
    // execution goes on normally to the end.
    EXPECT_NE(r.output.find("caught: TypeError: NoMessage\nfinally\nouter: TypeError: NoMessage\nend\n"),
              std::string::npos)
        << r.output << r.errors;
    // All three texts for unreachable places begin with these words, so one search covers them.
    EXPECT_EQ(r.output.find("not reached"), std::string::npos) << r.output;
}

// Neither case calls game_end, so it is the exception that has to end the run; a game that carried
// on would print "step" or hit the time limit.
TEST_P(ScriptObjectGames, UncaughtExceptionsEndTheGame) {
    struct Case {
        const char* name;
        std::string raise;
        std::string report;
    };
    // In the second case the constructor is pushed last and counted, so @@new@@ takes 2 values:
    // TypeError and its message "x". The reports differ: the thrown text is followed by NO
    // CALLSTACK, the error object by its name, its message and an empty line.
    const Case cases[] = {
        {"a thrown text", "push.s \"boom\"\nconv.s.v\ncall.i @@throw@@, 1\npopz.v\n",
         "Unable to find a handler for exception boom\nNO CALLSTACK\n"},
        {"an error object",
         "push.s \"x\"\nconv.s.v\npush.v global.TypeError\ncall.i @@new@@, 2\ncall.i @@throw@@, 1\npopz.v\n",
         "Unable to find a handler for exception TypeError: x\n\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Game g;
        g.Object(Print("before\\n") + c.raise + Print("after\\n"), Print("step\\n"));
        g.Room("rm_main", true);
        RunResult r = g.Play();
        // ASSERT leaves the whole test, so a timeout in the first case also skips the second.
        ASSERT_FALSE(r.timedOut);
        // The report is looked for in the normal output; the error stream is only added to the
        // failure message.
        EXPECT_NE(r.output.find(c.report), std::string::npos) << r.output << r.errors;
        EXPECT_NE(r.output.find("before\n"), std::string::npos) << r.output;
        EXPECT_EQ(r.output.find("after\n"), std::string::npos) << "the throw stopped the code: " << r.output;
        EXPECT_EQ(r.output.find("step\n"), std::string::npos) << "the game ended: " << r.output;
    }
}

// The expected text near the end lists one result per step of the create code, so a step added,
// removed or moved there needs the same change below.
TEST_P(ScriptObjectGames, TheGlobalSetUpAndTheResourceObject) {
    Game g;
    g.w.AddGlobalInitCode(Code(g.w, "qxl_GlobalScript_init", "push.i 7\npop.v.i global.score_of_game\nexit.i\n"));
    zvtools::SpriteDef sprite;
    // Sprite 0 shares its name with the second room, which is room 1, so the number read from
    // resource.thing tells which of the two won.
    sprite.name = "thing";
    sprite.frames = {zvtools::AddPageEntry(g.w, {})};
    sprite.masks = {{0x80}};
    zvtools::AddSprite(g.w, sprite);
    // A method call pushes the arguments, then the receiver, then the object the function is read
    // from; -9.name consumes that last one, and call.v counts the arguments alone. That is why
    // global.Object appears twice before getPrototypeOf. The global object has no prototype to
    // inherit hasOwnProperty from, so the function is read from a new empty object while the
    // global object stays the receiver.
    const std::string create =
        // Prototypes: the global object and "qx" have none; Function.prototype's is Object.prototype.
        "call.i @@GlobalScope@@, 0\npush.v global.Object\npush.v global.Object\npush.v -9.getPrototypeOf\ncall.v 1\n" +
        std::string(kPrintTop) +
        "push.v global.qx\npush.v global.Object\npush.v global.Object\npush.v -9.getPrototypeOf\ncall.v 1\n" + kPrintTop +
        "push.v global.Function\npush.v -9.prototype\npush.v global.Object\npush.v global.Object\n"
        "push.v -9.getPrototypeOf\ncall.v 1\npush.v global.Object\npush.v -9.prototype\nset.v.v js_seq\nconv.b.v\n" + kPrintTop +
        // The room's index under a name a sprite also has.
        "push.v global.resource\npush.v -9.thing\n" + kPrintTop +
        // "Object" by a global read, by hasOwnProperty and among the global object's own names.
        "push.v global.Object\ncall.i @@typeof@@, 1\n" + kPrintTop +
        "push.s \"Object\"\nconv.s.v\ncall.i @@GlobalScope@@, 0\ncall.i @@NewObject@@, 0\npush.v -9.hasOwnProperty\n"
        "call.v 1\n" + kPrintTop +
        "call.i @@GlobalScope@@, 0\npush.v global.Object\npush.v global.Object\npush.v -9.getOwnPropertyNames\ncall.v 1\n"
        "pop.v.v global.names\npush.i 0\npop.v.i global.i\n"
        "scan:\npush.v global.i\npush.v global.names\npush.v -9.length\nset.v.v ge\nbt scanned\n"
        "push.v global.i\npush.v global.names\npush.v -10.#0\npush.s \"Object\"\nconv.s.v\nset.v.v eq\nbf next\n" +
        Print("own name Object\\n") +
        "next:\npush.v global.i\npush.i 1\nadd.i.v\npop.v.v global.i\nb scan\nscanned:\n"
        // for-in over the global object lists the game's own global.
        "call.i @@GlobalScope@@, 0\ncall.i @@ForInIterator@@, 1\npop.v.v global.it\n"
        "loop:\npush.v global.it\ncall.i @@ForInIteratorGetNext@@, 1\npop.v.v global.name\n"
        "push.v global.name\ncall.i @@typeof@@, 1\npush.s \"undefined\"\nconv.s.v\nset.v.v eq\nbt looped\n"
        "push.v global.name\npush.s \"score_of_game\"\nconv.s.v\nset.v.v eq\nbf loop\n" + Print("for-in score_of_game\\n") +
        "b loop\nlooped:\npush.v global.it\ncall.i @@ForInIteratorDelete@@, 1\npopz.v\n"
        "call.i game_end, 0\npopz.v\n";
    g.Object(create);
    g.Room("rm_main", true);
    // Added second, so it gets index 1. It is not in the room order and holds no instance; only
    // its name and index matter.
    g.Room("thing", false);
    RunResult r = g.Play();
    ASSERT_FALSE(r.timedOut);
    EXPECT_EQ(r.exitStatus, 0) << r.output << r.errors;
    // In order: null for the global object and for qx, 1 for the prototype comparison, 1 for the
    // room index (the sprite would give 0), function for typeof Object, 1 for hasOwnProperty, then
    // one line from each scan. The name scan stops at i >= length, the for-in loop when the
    // iterator returns undefined.
    EXPECT_NE(r.output.find("null\nnull\n1\n1\nfunction\n1\nown name Object\nfor-in score_of_game\n"),
              std::string::npos)
        << r.output << r.errors;
}

TEST_P(ScriptObjectGames, WithoutTheFlagOnlyTheRuntimeBuiltinsExist) {
    // Skips the collector form and writes option flags of 0, so the game is the same for each form
    // the suite runs. Both lookups must then print 0.
    Game g(false);
    g.Object(Print("printed without the flag\\n") +
             "push.s \"resource\"\nconv.s.v\ncall.i variable_global_exists, 1\n" + kPrintTop +
             "push.s \"Object\"\nconv.s.v\ncall.i variable_global_exists, 1\n" + kPrintTop +
             "call.i game_end, 0\npopz.v\n");
    g.Room("rm_main", true);
    RunResult r = g.Play();
    ASSERT_FALSE(r.timedOut);
    EXPECT_EQ(r.exitStatus, 0) << r.output << r.errors;
    EXPECT_NE(r.output.find("printed without the flag\n0\n0\n"), std::string::npos) << r.output << r.errors;
}

// Calls Object.prototype.hasOwnProperty on global.inst with the name.
std::string HasOwn(const std::string& name) {
    // The function comes from a throwaway empty object and the instance is the receiver, so the
    // answer is about the instance's own properties. global.inst must be set before this snippet
    // runs.
    return "push.s \"" + name + "\"\nconv.s.v\npush.v global.inst\ncall.i @@NewObject@@, 0\npush.v -9.hasOwnProperty\n"
           "call.v 1\n" + kPrintTop;
}

TEST_P(ScriptObjectGames, InstancesAreObjectsWithTheirVariablesAsAccessors) {
    Game g;
    // Arguments are pushed last to first, so instance_create gets x 10, y 20 and object 1. Writing
    // 33 through the property must change x but leave xstart at 10.
    const std::string create =
        "push.i 1\nconv.i.v\npush.i 20\nconv.i.v\npush.i 10\nconv.i.v\ncall.i instance_create, 3\n"
        "pop.v.v global.inst\npush.v global.inst\ncall.i @@typeof@@, 1\n" + std::string(kPrintTop) +
        "push.v global.inst\npush.v -9.x\n" + kPrintTop +
        "push.d 33\nconv.d.v\npush.v global.inst\npop.v.v -9.x\n"
        "push.v global.inst\npush.v -9.x\n" + kPrintTop +
        "push.v global.inst\npush.v -9.xstart\n" + kPrintTop + HasOwn("x") + HasOwn("room") +
        // The game's end deletes the instance: nothing may refer to it then.
        "push.i 0\npop.v.i global.inst\ncall.i game_end, 0\npopz.v\n";
    g.Object(create);
    zvtools::ObjectDef other;
    other.name = "obj_other";
    // Added after obj_main, which makes it object 1, the index the create code passes to
    // instance_create. It has no events, so it adds nothing to the output.
    zvtools::AddObject(g.w, other);
    g.Room("rm_main", true);
    RunResult r = g.Play();
    ASSERT_FALSE(r.timedOut);
    EXPECT_EQ(r.exitStatus, 0) << r.output << r.errors;
    // typeof gives object, x reads 10 and then 33, xstart is still 10, and hasOwnProperty says 1
    // for x but 0 for room, which is not a variable of the instance.
    EXPECT_NE(r.output.find("object\n10\n33\n10\n1\n0\n"), std::string::npos) << r.output << r.errors;
}

// An instance of a persistent room keeps an object in its variable while
// the game spends 600 collected frames in another room that makes garbage.
TEST_P(ScriptObjectGames, APersistentRoomsInstanceKeepsItsObjectVariable) {
    Game g;
    g.w.AddGlobalInitCode(Code(g.w, "qxl_GlobalScript_init", "push.i 0\npop.v.i global.frames\nexit.i\n"));
    // The property name is pushed last and its value before it, so this makes an object whose
    // marker is 42. self.keep is the one variable that holds it.
    const std::string create =
        "push.i 42\nconv.i.v\npush.s \"marker\"\nconv.s.v\ncall.i @@NewObject@@, 2\npop.v.v self.keep\n";
    // global.frames doubles as the travel flag. At 0 the step sets it to 1 and leaves for room 1;
    // on return it is 600, so the branch to back reads the marker and ends the game.
    const std::string step =
        "push.v global.frames\npush.i 0\nset.i.v eq\nbf back\npush.i 1\npop.v.i global.frames\n"
        "push.i 1\nconv.i.v\ncall.i room_goto, 1\npopz.v\nexit.i\n"
        "back:\npush.v self.keep\npush.v -9.marker\n" + std::string(kPrintTop) + "call.i game_end, 0\npopz.v\n";
    g.Object(create, step);
    zvtools::ObjectDef tick;
    tick.name = "obj_tick";
    // Each step drops 50 new objects and adds 1 to global.frames. Counting from 1 to 600 takes 599
    // steps, so nearly 30000 objects become garbage before the game goes back to room 0.
    tick.events = {{kStep, 0,
                    Code(g.w, "qxl_Object_obj_tick_Step_0",
                         "push.i 0\npop.v.i global.i\nmake:\ncall.i @@NewObject@@, 0\npopz.v\n"
                         "push.v global.i\npush.i 1\nadd.i.v\npop.v.v global.i\npush.v global.i\npush.i 50\n"
                         "set.i.v lt\nbt make\n"
                         "push.v global.frames\npush.i 1\nadd.i.v\npop.v.v global.frames\n"
                         "push.v global.frames\npush.i 600\nset.i.v lt\nbt stay\n"
                         "push.i 0\nconv.i.v\ncall.i room_goto, 1\npopz.v\nstay:\nexit.i\n")}};
    zvtools::AddObject(g.w, tick);
    g.Room("rm_kept", true, 1);
    // Built by hand because Room() can only place object 0 with id 100001, while this room needs
    // obj_tick, object 1, under an id of its own.
    zvtools::RoomEntry busy;
    busy.name = "rm_busy";
    zvtools::RoomInstanceEntry placed;
    placed.objectIndex = 1;
    placed.id = 100002;
    busy.instances = {placed};
    g.w.Chunk<zvtools::RoomChunk>().rooms.push_back(busy);
    g.w.Header().roomOrder = {0, 1};
    // Twice the usual limit, as this game has hundreds of frames to get through.
    RunResult r = g.Play(120);
    ASSERT_FALSE(r.timedOut);
    EXPECT_EQ(r.exitStatus, 0) << r.output << r.errors;
    EXPECT_NE(r.output.find("42\n"), std::string::npos) << r.output << r.errors;
}

// A script function of three parameters called through Function.prototype.call
// with one argument sees the other two as undefined.
TEST_P(ScriptObjectGames, AScriptFunctionGetsItsMissingArgumentsUndefined) {
    Game g;
    g.w.AddGlobalInitCode(Code(g.w, "qxl_GlobalScript_init", "push.i 0\npop.v.i global.armed\nexit.i\n"));
    // The armed test keeps the script silent when it runs before the create code, so that its two
    // lines come from the call under test. Of the missing arguments, the last one is checked.
    const std::string three = ".args 3\npush.v global.armed\npush.i 0\nset.i.v eq\nbt quiet\n"
                              "push.v argument.0\n" + std::string(kPrintTop) +
                              "push.v argument.2\ncall.i @@typeof@@, 1\n" + kPrintTop + "quiet:\nexit.i\n";
    g.w.AddScript("three", Code(g.w, "qxl_Script_three", three));
    // The last value pushed is the first argument: call gets the global object as the receiver for
    // the script and 7 as its only argument. global.f is pushed twice, once as the receiver of
    // call and once to read call from.
    g.Object("push.i 1\npop.v.i global.armed\n"
             "push.i 100000\nconv.i.v\ncall.i @@script_ref@@, 1\npop.v.v global.f\n"
             "push.i 7\nconv.i.v\ncall.i @@GlobalScope@@, 0\npush.v global.f\npush.v global.f\npush.v -9.call\n"
             "call.v 2\npopz.v\n" + Print("done\\n") + "call.i game_end, 0\npopz.v\n");
    g.Room("rm_main", true);
    RunResult r = g.Play();
    ASSERT_FALSE(r.timedOut);
    EXPECT_EQ(r.exitStatus, 0) << r.output << r.errors;
    EXPECT_NE(r.output.find("7\nundefined\ndone\n"), std::string::npos) << r.output << r.errors;
}

}  // namespace
