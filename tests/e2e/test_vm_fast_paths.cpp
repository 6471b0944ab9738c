// Games written the way a compiler writes them (16-bit and 32-bit integer
// constants, stores of integers into locals, set + bf loop tests, arguments
// made variables with conv.i.v and read through argument0.., instance
// variables, x and y, array elements with their index checks) print what
// they computed; and games whose values make those paths fall back (a
// string, an argument not passed, an index out of range) end with the
// report of the instruction that failed. The fusion differential runs this
// program with the fast paths on and off and compares the two.
#include <gtest/gtest.h>

#include <string>

#include "game_snippets.h"

namespace {

using snippets::Code;
using snippets::EventLines;
using snippets::Placed;
using snippets::Play;

constexpr int kCreate = 0;

std::string Print(const std::string& push) { return push + "call.i show_debug_message, 1\npopz.v\n"; }

// A game of one instance whose Create event runs `create` and ends the
// game; script "add3" adds its three arguments, "first" returns its first.
void BuildGame(zvtools::DataFileWriter& w, const std::string& create) {
    const int add3 = Code(w, "qxl_Script_add3",
                          "push.v builtin.argument0\npush.v builtin.argument1\nadd.v.v\npush.v builtin.argument2\n"
                          "add.v.v\nret.v\n");
    w.AddScript("add3", add3);
    w.AddScript("first", Code(w, "qxl_Script_first", "push.v builtin.argument0\nret.v\n"));
    w.Header().lastInstanceId = 100100;
    w.Header().roomOrder.push_back(0);
    zvtools::ObjectDef main;
    main.name = "obj_main";
    main.events = {{kCreate, 0, Code(w, "qxl_Object_obj_main_Create_0", ".var builtin x y\n" + create + "call.i game_end, 0\npopz.v\n")}};
    zvtools::AddObject(w, main);
    zvtools::RoomEntry room;
    room.name = "rm_main";
    room.instances = {Placed(0, 100001)};
    w.Chunk<zvtools::RoomChunk>().rooms.push_back(room);
}

// for (i = 0; i < n; i++) body, with local.i.
std::string Loop(int n, const std::string& body, const std::string& label) {
    return "push.i.e 0\npop.v.i local.i\n" + label + ":\npush.l.v local.i\npush.i " + std::to_string(n) +
           "\nset.i.v lt\nbf " + label + "_end\n" + body + "push.l.v local.i\npush.i.e 1\nadd.i.v\npop.v.v local.i\nb " +
           label + "\n" + label + "_end:\n";
}

}  // namespace

TEST(VMFastPaths, CompilerShapedGamesComputeWhatTheyShould) {
    const std::string create =
        // sum of i for i < 100, and of add3(i, 1, 2)
        "push.i.e 0\npop.v.i local.s\npush.i.e 0\npop.v.i local.t\n" +
        Loop(100,
             "push.l.v local.s\npush.l.v local.i\nadd.v.v\npop.v.v local.s\n"
             "push.l.v local.t\npush.i.e 2\nconv.i.v\npush.i.e 1\nconv.i.v\npush.l.v local.i\ncall.i add3, 3\n"
             "add.v.v\npop.v.v local.t\n",
             "sums") +
        Print("push.l.v local.s\n") + Print("push.l.v local.t\n") +
        // an instance variable and x, counted up 50 times; y from x
        "push.i.e 10\npop.v.i self.hp\npush.i.e 0\npop.v.i self.x\n" +
        Loop(50,
             "push.v self.hp\npush.i.e 3\nadd.i.v\npop.v.v self.hp\npush.v self.x\npush.i.e 1\nadd.i.v\npop.v.v self.x\n",
             "moves") +
        "push.v self.x\npush.i.e 2\nmul.i.v\npop.v.v self.y\n" + Print("push.v self.hp\n") + Print("push.v self.x\n") +
        Print("push.v self.y\n") +
        // a[i] = i * i for i < 20, then their sum; a 2-index grid g[i, j] = i + j
        Loop(20, "push.l.v local.i\npush.l.v local.i\nmul.v.v\npush.l.v local.i\nconv.v.i\nbreak.e -1\npop.v.v local.a[]\n",
             "fill") +
        "push.i.e 0\npop.v.i local.s\n" +
        Loop(20, "push.l.v local.s\npush.l.v local.i\nconv.v.i\nbreak.e -1\npush.v local.a[]\nadd.v.v\npop.v.v local.s\n",
             "sum") +
        Print("push.l.v local.s\n") +
        Loop(4, "push.l.v local.i\npush.i.e 3\nadd.i.v\npush.l.v local.i\nconv.v.i\nbreak.e -1\npush.i 32000\nmul.i.i\n"
                "push.i.e 2\nadd.i.i\npop.v.v local.g[]\n",
             "grid") +
        "push.i.e 3\nbreak.e -1\npush.i 32000\nmul.i.i\npush.i.e 2\nadd.i.i\npush.v local.g[]\n"
        "conv.v.i\nconv.i.v\n" +
        "call.i show_debug_message, 1\npopz.v\n" +
        // 64-bit integers stay integers; a typed boolean against a real
        "push.l 5000000000\nconv.l.v\npop.v.v local.k\npush.l.v local.k\npush.i.e 7\nadd.i.v\npop.v.v local.k\n" +
        Print("push.l.v local.k\n") +
        "push.d 0.6\nconv.d.v\npop.v.v local.f\npush.l.v local.f\npush.b true\nset.b.v eq\nbf unequal\n" +
        Print("push.s \"equal\"\nconv.s.v\n") + "unequal:\n" +
        // a text against constants (equal, ordered, unequal), and a number
        // against a constant text, which converts it
        "push.s \"abc\"\nconv.s.v\npop.v.v local.w\n"
        "push.l.v local.w\npush.s \"abc\"\nset.s.v eq\nbf notsame\n" + Print("push.s \"same\"\nconv.s.v\n") +
        "notsame:\npush.l.v local.w\npush.s \"abd\"\nset.s.v lt\nbf notbefore\n" +
        Print("push.s \"before\"\nconv.s.v\n") +
        "notbefore:\npush.l.v local.w\npush.s \"abc\"\nset.s.v ne\nbf notdiffer\n" +
        Print("push.s \"differ\"\nconv.s.v\n") +
        "notdiffer:\npush.l.v local.s\npush.s \"2470\"\nset.s.v eq\nbf notnumber\n" +
        Print("push.s \"number\"\nconv.s.v\n") + "notnumber:\n" +
        // a call's result plus a constant
        "push.i.e 3\nconv.i.v\npush.i.e 2\nconv.i.v\npush.i.e 1\nconv.i.v\ncall.i add3, 3\npush.i.e 10\nadd.i.v\n" +
        "call.i show_debug_message, 1\npopz.v\n" +
        // a script returning its first argument, given one and given none
        "push.i.e 7\nconv.i.v\ncall.i first, 1\ncall.i show_debug_message, 1\npopz.v\n"
        "call.i first, 0\ncall.i show_debug_message, 1\npopz.v\n" +
        // texts through the argument built-ins leave the number paths
        "push.s \"c\"\nconv.s.v\npush.s \"b\"\nconv.s.v\npush.s \"a\"\nconv.s.v\ncall.i add3, 3\n"
        "call.i show_debug_message, 1\npopz.v\n" +
        // a second holder of the array grows its own copy past the end
        "push.l.v local.a\npop.v.v local.b\n" +
        Loop(22, "push.l.v local.i\npush.l.v local.i\nconv.v.i\nbreak.e -1\npop.v.v local.b[]\n", "grow") +
        Print("push.l.v local.a\ncall.i array_length_1d, 1\n") + Print("push.i.e 21\nbreak.e -1\npush.v local.b[]\n") +
        Print("push.i.e 3\nbreak.e -1\npush.v local.a[]\n") + Print("push.i.e 3\nbreak.e -1\npush.v local.b[]\n");
    zvtools::DataFileWriter w;
    BuildGame(w, create);
    const RunResult r = Play(w, {"-headless"});
    ASSERT_FALSE(r.timedOut);
    EXPECT_EQ(r.exitStatus, 0) << r.output << r.errors;
    EXPECT_NE(EventLines(r.output).find("4950\n5250\n160\n50\n100\n2470\n6\n5000000007\nequal\nsame\nbefore\nnumber\n16\n7\nundefined\nabc\n20\n21\n9\n3\n"), std::string::npos)
        << r.output;
}

// Operators and loop steps of two reals take a path of their own; any other
// kinds (a boolean in a local, a 64-bit counter) and runs that end the code
// (where no instruction follows them) take the general one, with the same
// results.
TEST(VMFastPaths, RealsOtherKindsAndRunsAtTheEndOfTheCode) {
    const std::string create =
        // q + 0.25 four times, over a counter stepped by a double; then an
        // instance variable and a 64-bit constant added to the real
        "push.i.e 160\npop.v.i self.hp\npush.i.e 0\npop.v.i local.q\npush.i.e 0\npop.v.i local.h\n"
        "halves:\npush.l.v local.h\npush.i 2\nset.i.v lt\nbf halves_end\n"
        "push.l.v local.q\npush.d 0.25\nadd.d.v\npop.v.v local.q\n"
        "push.l.v local.h\npush.d 0.5\nadd.d.v\npop.v.v local.h\nb halves\nhalves_end:\n"
        "push.l.v local.q\npush.v self.hp\nadd.v.v\npop.v.v local.q\n" +
        Print("push.l.v local.q\n") +
        "push.l.v local.q\npush.l 5000000000\nsub.l.v\npop.v.v local.q\n" + Print("push.l.v local.q\n") +
        // a boolean in a local plus an immediate
        "push.b true\nconv.b.v\npop.v.v local.bb\npush.l.v local.bb\npush.i.e 1\nadd.i.v\npop.v.v local.bb\n" +
        Print("push.l.v local.bb\n") +
        // a 64-bit counter: the step and its test stay integers
        "push.l 0\nconv.l.v\npop.v.v local.j\nlong:\npush.l.v local.j\npush.i 4\nset.i.v lt\nbf long_end\n"
        "push.l.v local.j\npop.v.v global.m\npush.l.v local.j\npush.i.e 1\nadd.i.v\npop.v.v local.j\nb long\n"
        "long_end:\n" +
        Print("push.v global.m\n") + Print("push.l.v local.j\n") +
        // scripts whose code ends with a store, a compare and its branch, and
        // a loop
        "call.i tail_store, 0\npopz.v\ncall.i tail_loop, 0\npopz.v\n" + Print("push.v global.n\n");
    zvtools::DataFileWriter w;
    w.AddScript("tail_store",
                Code(w, "qxl_Script_tail_store",
                     "push.i.e 5\npop.v.i local.s\npush.l.v local.s\npush.i.e 3\nset.i.v lt\nbf out\nout:\n"
                     "push.l.v local.s\npush.i.e 2\nadd.i.v\npop.v.v local.s\n"));
    w.AddScript("tail_loop", Code(w, "qxl_Script_tail_loop", Loop(3, "push.l.v local.i\npop.v.v global.n\n", "t")));
    BuildGame(w, create);
    const RunResult r = Play(w, {"-headless"});
    ASSERT_FALSE(r.timedOut);
    EXPECT_EQ(r.exitStatus, 0) << r.output << r.errors;
    EXPECT_NE(EventLines(r.output).find("161\n-4999999839\n2\n3\n4\n2\n"), std::string::npos) << r.output;
}

// Each game ends on the error of the instruction its value reaches, with the
// same report whichever decoding runs it.
TEST(VMFastPaths, ValuesThatLeaveTheFastPathsEndWithTheirReports) {
    struct Case {
        const char* name;
        std::string create;
        const char* message;
    };
    const Case cases[] = {
        {"a string instance variable plus an immediate",
         "push.s \"s\"\nconv.s.v\npop.v.v self.hp\npush.v self.hp\npush.i.e 1\nadd.i.v\npop.v.v self.hp\n",
         "DoAdd :: Execution Error"},
        {"an argument not passed, read through its built-in",
         "push.i.e 1\nconv.i.v\npush.i.e 2\nconv.i.v\ncall.i add3, 2\npopz.v\n", "undefined value"},
        {"an element beyond the array",
         "push.i.e 1\nconv.i.v\npush.i.e 0\nbreak.e -1\npop.v.v local.a[]\npush.i.e 4\nbreak.e -1\npush.v local.a[]\n"
         "popz.v\n",
         "Push :: Execution Error - Variable Index [0,4] out of range [1,1]"},
        {"an index past the check", "push.i 32000\nbreak.e -1\npopz.i\n", "Array index must be < 32000"},
        {"a text on the stack plus an immediate",
         "push.s \"s\"\nconv.s.v\npush.i.e 1\nadd.i.v\npopz.v\n", "DoAdd :: Execution Error"},
        {"a text plus an element, stored into a local",
         "push.i.e 1\nconv.i.v\npush.i.e 0\nbreak.e -1\npop.v.v local.a[]\npush.s \"t\"\nconv.s.v\npop.v.v local.s\n"
         "push.l.v local.s\npush.i.e 0\nconv.i.v\npop.v.v local.i\npush.l.v local.i\nconv.v.i\nbreak.e -1\n"
         "push.v local.a[]\nadd.v.v\npop.v.v local.s\n",
         "DoAdd :: Execution Error"},
        {"an unset local against a constant text", "push.l.v local.never\npush.s \"a\"\nset.s.v eq\nbf out\nout:\n",
         "not set before reading it."},
        {"an unset local in a compare", "push.l.v local.never\npush.i.e 3\nset.i.v lt\nbf out\nout:\n",
         "not set before reading it."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        zvtools::DataFileWriter w;
        BuildGame(w, c.create);
        const RunResult r = Play(w, {"-headless"});
        ASSERT_FALSE(r.timedOut);
        EXPECT_NE(r.exitStatus, 0) << r.output;
        EXPECT_NE(r.output.find(c.message), std::string::npos) << r.output;
    }
}
