// external_free through the real runner: a library is freed by the path it
// was resolved to (a bundle library by its bundle path, a system library by
// its name), every entry of it stops calling, and a library that received
// the runtime's entry points is closed like any other, so that a later
// definition opens it afresh.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "file_game.h"

namespace {

using namespace filegame;

// external_define(library, symbol, cdecl, real result, the argument kinds).
std::string Define(const std::string& library, const std::string& symbol, const std::vector<int>& kinds = {}) {
    std::vector<std::string> args = {S(library), S(symbol), I(0), I(0), I(static_cast<int>(kinds.size()))};
    for (int kind : kinds) args.push_back(I(kind));
    return Fn("external_define", args);
}
std::string CallOf(const std::string& id, const std::vector<std::string>& args = {}) {
    std::vector<std::string> all = {G(id)};
    all.insert(all.end(), args.begin(), args.end());
    return Fn("external_call", all);
}
// Prints "label a b c": the values given as text joined by blanks.
std::string Line(const std::string& label, const std::vector<std::string>& values) {
    std::string e = S(label);
    for (const std::string& v : values) e += S(" ") + "add.v.v\n" + Fn("string", {v}) + "add.v.v\n";
    return Print(e);
}

TEST(ExtensionFree, FreeingGoesByTheResolvedPathAndClosesTheLibrary) {
    const std::string body = Set("register", Define("zvtext.so", "Ext_RegisterCallbacks", {1, 1, 1, 1})) +
                             Set("calls", Define("zvtext.so", "zvt_register_calls")) +
                             Set("shape", Define("ZVTEXT.so", "shape_1")) +
                             Set("cosine", Define("libm.so.6", "cos", {0})) +
                             Line("defined", {CallOf("calls"), CallOf("shape"), CallOf("cosine", {I(0)})}) +
                             // The names as given are not the bundle library's resolved path.
                             Do("external_free", {S("zvtext.so")}) + Do("external_free", {S("ZVTEXT.so")}) +
                             Line("given names", {CallOf("calls"), CallOf("shape")}) +
                             Do("external_free", {S("assets/zvtext.so")}) + Do("external_free", {S("libm.so.6")}) +
                             Line("resolved paths", {CallOf("register", {S("a"), S("b"), S("c"), S("d")}),
                                                     CallOf("calls"), CallOf("shape"), CallOf("cosine", {I(0)})}) +
                             // Opened afresh: the entry points are handed over once more, to a
                             // library that counts from nothing again.
                             Set("register", Define("zvtext.so", "Ext_RegisterCallbacks", {1, 1, 1, 1})) +
                             Set("calls", Define("assets/zvtext.so", "zvt_register_calls")) +
                             Line("defined again", {CallOf("calls"), CallOf("shape")});
    zvtools::DataFileWriter w;
    CreateGame(w, body);
    RunnerSandbox sandbox;
    std::string error;
    ASSERT_TRUE(sandbox.WriteGame(w, &error)) << error;
    std::ifstream in(ZV_EXT_TEST_LIB, std::ios::binary);
    std::stringstream bytes;
    bytes << in.rdbuf();
    sandbox.WriteFile("assets/zvtext.so", bytes.str());
    const RunResult r = sandbox.Run({"-headless", "-noaudio"});
    ASSERT_FALSE(r.timedOut);
    EXPECT_EQ(r.errors.find("Sanitizer"), std::string::npos) << r.errors;
    EXPECT_EQ(r.exitStatus, 0) << r.output << r.errors;
    const std::string expected = "defined 1 1.50 1\ngiven names 1 1.50\nresolved paths 0 0 0 0\ndefined again 1 0\n";
    EXPECT_NE(r.output.find(expected), std::string::npos) << r.output;
}

}  // namespace
