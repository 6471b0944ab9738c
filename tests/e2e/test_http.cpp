// HTTP requests through the real runner against the tests' Python server on
// 127.0.0.1: one event 62 per request, in the order the requests were made,
// with the status code, the body and the response headers, whose map is gone
// after the event.
#include <gtest/gtest.h>

#include <sys/resource.h>

#include <sstream>
#include <string>
#include <vector>

#include "file_game.h"
#include "http_test_server.h"

namespace {

using namespace filegame;
using snippets::EventLines;

constexpr int kCreate = 0, kStep = 3, kOther = 7, kAsyncHttp = 62;

size_t Count(const std::string& text, const std::string& part) {
    size_t n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++n;
    return n;
}

std::string Key(const std::string& key) { return Fn("ds_map_find_value", {"push.v self.async_load\n", S(key)}); }

// Makes the requests in Create; each event prints one line group; the game
// ends once `expected` events came (or after 600 frames).
// With `brief`, the length and start of "result" are printed only when
// "status" is 0 (else "-" twice), since what a failed transfer received
// depends on timing; `chain` runs at the end of each event.
RunResult RunHttp(RunnerSandbox& sandbox, const std::string& requests, int expected,
                  const std::vector<std::string>& environment = {}, bool brief = false,
                  const std::string& chain = "") {
    zvtools::DataFileWriter w;
    w.Header().majorVersion = 1;
    w.Header().lastInstanceId = 100100;
    w.Header().roomOrder.push_back(0);
    zvtools::ObjectDef o;
    o.name = "obj_http";
    const std::string result = Print(Fn("string_length", {Key("result")})) +
                               Print(Fn("string_copy", {Key("result"), I(1), I(16)}));
    const std::string event =
        ".var builtin async_load\n" + Print(S("event")) + Print(Key("id")) + Print(Key("http_status")) + Print(Key("status")) +
        (brief ? Set("st", Key("status")) + snippets::When("global.st", 0, result + "b resdone\n", "resfail") +
                     Print(S("-")) + Print(S("-")) + "resdone:\n"
               : result) +
        Print(Fn("ds_map_find_value", {Key("response_headers"), S("X-Test")})) +
        Print(Fn("ds_map_find_value", {Key("response_headers"), S("X-Dup")})) +
        Set("headers", Key("response_headers")) + "push.v global.done\npush.i 1\nadd.i.v\npop.v.v global.done\n" +
        // The game may destroy the map itself: the pass then finds its slot empty.
        Do("ds_map_destroy", {"push.v self.async_load\n"}) + chain;
    const std::string step =
        "push.v global.frames\npush.i 1\nadd.i.v\npop.v.v global.frames\n" +
        snippets::When("global.done", expected,
                       Print(S("after")) + Print(Fn("ds_exists", {G("headers"), I(1)})) +
                           Print(".var builtin async_load\npush.v self.async_load\n") + Do("game_end"),
                       "finished") +
        "push.v global.frames\npush.i 600\nset.i.v gt\nbf going\n" + Print(S("gave up")) + Do("game_end") +
        "going:\n";
    o.events = {
        {kCreate, 0,
         snippets::Code(w, "qxl_Object_obj_http_Create_0",
                        "push.i 0\npop.v.i global.done\npush.i 0\npop.v.i global.frames\npush.i -1\npop.v.i "
                        "global.headers\n" +
                            requests)},
        {kStep, 0, snippets::Code(w, "qxl_Object_obj_http_Step_0", step)},
        {kOther, kAsyncHttp, snippets::Code(w, "qxl_Object_obj_http_Other_62", event)},
    };
    zvtools::AddObject(w, o);
    zvtools::RoomEntry room;
    room.name = "rm";
    room.instances = {snippets::Placed(0, 100001)};
    w.Chunk<zvtools::RoomChunk>().rooms.push_back(room);
    std::string error;
    EXPECT_TRUE(sandbox.WriteGame(w, &error)) << error;
    RunResult r = sandbox.Run({"-headless", "-noaudio"}, 60, environment);
    EXPECT_FALSE(r.timedOut);
    EXPECT_EQ(r.errors.find("Sanitizer"), std::string::npos) << r.errors;
    return r;
}

// The event groups: each the lines after "event" (id, status code, status,
// length, start of result, X-Test, X-Dup).
std::vector<std::vector<std::string>> Events(const std::string& output) {
    std::vector<std::vector<std::string>> events;
    std::istringstream in(output);
    std::string line;
    while (std::getline(in, line)) {
        if (line == "event") {
            events.emplace_back();
            for (int i = 0; i < 7 && std::getline(in, line); ++i) events.back().push_back(line);
        }
    }
    return events;
}

TEST(Http, EachRequestGivesOneEventInOrderWithItsStatusBodyAndHeaders) {
    HttpTestServer server(HttpTestServerScript());
    ASSERT_GT(server.Port(), 0);
    RunnerSandbox sandbox;
    const std::string requests =
        Print(Fn("http_get", {S(server.Url("/hello"))})) + Print(Fn("http_get", {S(server.Url("/big"))})) +
        Print(Fn("http_get", {S(server.Url("/missing"))})) +
        Print(Fn("http_get", {S("ftp://127.0.0.1/x")})) +
        Print(Fn("http_post_string", {S(server.Url("/echo")), S("abc")})) +
        Print(Fn("http_get", {S(server.Url("/dup"))})) +
        Print(Fn("http_get_file", {S(server.Url("/hello")), S("Saved/Hello.TXT")})) +
        Print(Fn("http_get", {S("http://127.0.0.1:1/refused")}));
    RunResult r = RunHttp(sandbox, requests, 7);
    const std::string lines = EventLines(r.output);
    // Ids of the requests made, the ftp one refused.
    ASSERT_NE(lines.find("0\n1\n2\n-1\n3\n4\n5\n6\n"), std::string::npos) << r.output;
    auto events = Events(lines);
    ASSERT_EQ(events.size(), 7u) << r.output;
    const std::vector<std::vector<std::string>> expected = {
        {"0", "200", "0", "5", "hello", "one", "undefined"},
        {"1", "200", "0", "300000", " !\"#$%&'()*+,-./", "undefined", "undefined"},
        {"2", "404", "0", "8", "not here", "undefined", "undefined"},
        {"3", "200", "0", "8", "POST abc", "undefined", "undefined"},
        {"4", "200", "0", "3", "dup", "undefined", "first"},
        {"5", "200", "0", "", "", "one", "undefined"},
        {"6", "0", "-1", "0", "", "undefined", "undefined"},
    };
    for (size_t i = 0; i < expected.size(); ++i) {
        for (size_t k = 0; k < 7; ++k) {
            if (i == 5 && (k == 3 || k == 4)) continue;  // the saved path, checked below
            EXPECT_EQ(events[i][k], expected[i][k]) << "event " << i << " line " << k << "\n" << r.output;
        }
    }
    EXPECT_EQ(events[5][4].substr(0, 1), "/") << events[5][4];
    EXPECT_EQ(ReadAll(SaveArea(sandbox) + "saved/hello.txt"), "hello");
    // The header map went with its request; async_load reads -1 outside events.
    EXPECT_NE(lines.find("after\n0\n-1\n"), std::string::npos) << r.output;
    EXPECT_EQ(r.output.find("ERROR"), std::string::npos) << r.output;
}

TEST(Http, RequestBodiesHeadersAndBufferTargets) {
    HttpTestServer server(HttpTestServerScript());
    ASSERT_GT(server.Port(), 0);
    RunnerSandbox sandbox;
    const std::string requests =
        Set("map", Fn("ds_map_create")) + Do("ds_map_add", {G("map"), S("Content-Length"), I(2)}) +
        Do("ds_map_add", {G("map"), S("X-A"), S("b")}) +
        Print(Fn("http_request", {S(server.Url("/echo")), S("PUT"), G("map"), S("hello")})) +
        Set("buf", Fn("buffer_create", {I(1), I(1), I(1)})) +
        Print(Fn("http_request", {S(server.Url("/hello")), S("GET"), I(-1), G("buf")})) +
        Print(Fn("http_request", {S(server.Url("/echo")), S("DELETE"), I(-1), I(999)}));
    RunResult r = RunHttp(sandbox, requests, 3);
    auto events = Events(EventLines(r.output));
    ASSERT_EQ(events.size(), 3u) << r.output;
    EXPECT_EQ(events[0][4], "PUT he") << r.output;
    // The buffer received the body; "result" is the position after it.
    EXPECT_EQ(events[1][4], "5") << r.output;
    EXPECT_EQ(events[2][4], "DELETE ") << r.output;
}

TEST(Http, AGameEndingWithARequestInFlightLeavesNothingBehind) {
    HttpTestServer server(HttpTestServerScript());
    ASSERT_GT(server.Port(), 0);
    RunnerSandbox sandbox;
    // No event is awaited: the game ends on its first step, the transfer
    // still waiting for the stalled answer and another request queued.
    RunResult r = RunHttp(sandbox,
                          Print(Fn("http_get", {S(server.Url("/stall"))})) +
                              Print(Fn("http_get_file", {S(server.Url("/hello")), S("queued.txt")})),
                          0);
    EXPECT_EQ(r.exitStatus, 0) << r.output << r.errors;
    EXPECT_TRUE(Events(EventLines(r.output)).empty()) << r.output;
}

// A response past the cap (256 MiB, as an archive entry) ends at once with
// status -1 and an empty result, whether the server announced its length or
// not; an over-cap download writes no file; the runner never holds much more
// than the cap.
TEST(Http, AResponsePastTheCapEndsTheRequest) {
    HttpTestServer server(HttpTestServerScript());
    ASSERT_GT(server.Port(), 0);
    // What a runner holds without a large response: the largest child this
    // process has waited for so far is a runner.
    {
        RunnerSandbox small;
        RunHttp(small, Do("http_get", {S(server.Url("/hello"))}), 1);
    }
    rusage before{};
    getrusage(RUSAGE_CHILDREN, &before);
    RunnerSandbox sandbox;
    // Each request is made once the one before has ended, so that /sent
    // speaks of the one just before it.
    const std::string requests = Print(Fn("http_get", {S(server.Url("/endless"))}));
    const std::string chain =
        snippets::When("global.done", 1, Do("http_get", {S(server.Url("/sent"))}), "s1") +
        snippets::When("global.done", 2, Do("http_get", {S(server.Url("/huge"))}), "s2") +
        snippets::When("global.done", 3, Do("http_get", {S(server.Url("/sent"))}), "s3") +
        snippets::When("global.done", 4, Do("http_get_file", {S(server.Url("/endless")), S("big.bin")}), "s4") +
        snippets::When("global.done", 5, Do("http_get", {S(server.Url("/sent"))}), "s5");
    RunResult r = RunHttp(sandbox, requests, 6, {}, true, chain);
    auto events = Events(EventLines(r.output));
    ASSERT_EQ(events.size(), 6u) << r.output;
    for (int i : {0, 2, 4}) {
        EXPECT_EQ(events[i][1], "200") << i << "\n" << r.output;
        EXPECT_EQ(events[i][2], "-1") << i << "\n" << r.output;
    }
    EXPECT_EQ(events[0][3], "-") << r.output;
    // The server could pour no more than the system's buffers past the cap.
    for (int i : {1, 3, 5}) EXPECT_EQ(events[i][4], "ok") << i << "\n" << r.output;
    EXPECT_EQ(Count(r.output, "passes 268435456 bytes: request ended"), 3u) << r.output;
    EXPECT_FALSE(sandbox.Exists("home/.config/Project/big.bin"));
#ifndef ZV_SANITIZED
    // The sanitizers keep freed blocks for a while, so only the plain build
    // measures.
    rusage after{};
    getrusage(RUSAGE_CHILDREN, &after);
    const int64_t grown = (static_cast<int64_t>(after.ru_maxrss) - before.ru_maxrss) * 1024;
    EXPECT_LT(grown, (256ll << 20) * 3 / 2) << before.ru_maxrss << " KiB, then " << after.ru_maxrss << " KiB";
#endif
}

// A server that trickles 2 bytes a second, never below the low-speed limit,
// holds the queue only until the transfer's deadline (shortened here).
TEST(Http, AStalledTransferEndsAtItsDeadlineAndTheNextRequestRuns) {
    HttpTestServer server(HttpTestServerScript());
    ASSERT_GT(server.Port(), 0);
    RunnerSandbox sandbox;
    const std::string requests = Print(Fn("http_get", {S(server.Url("/trickle"))})) +
                                 Print(Fn("http_get", {S(server.Url("/hello"))}));
    RunResult r = RunHttp(sandbox, requests, 2, {"ZV_HTTP_DEADLINE_MS=2000"}, true);
    const std::string lines = EventLines(r.output);
    EXPECT_EQ(lines.find("gave up"), std::string::npos) << r.output;
    auto events = Events(lines);
    ASSERT_EQ(events.size(), 2u) << r.output;
    EXPECT_EQ(events[0][0], "0");
    EXPECT_EQ(events[0][2], "-1");
    EXPECT_EQ(events[1][0], "1");
    EXPECT_EQ(events[1][1], "200");
    EXPECT_EQ(events[1][4], "hello");
    EXPECT_EQ(events[0][3], "-");
    EXPECT_EQ(Count(r.output, "/trickle timed out"), 1u) << r.output;
}

}  // namespace
