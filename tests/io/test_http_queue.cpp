// The HTTP queue behind its transport seam: one transfer at a time, waiting
// requests started oldest first as each one ends, a request that cannot
// start completed at once; and, over real libcurl against the tests' Python
// server, a request queued behind a stalled one completes once that one
// times out.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "../e2e/http_test_server.h"
#include "data/async_requests.h"
#include "io/http_request.h"
#include "io/io.h"

namespace {

std::vector<std::string> g_started;
std::vector<std::string> g_completed;
int g_performsLeft = 0;
bool g_refuse = false;

bool FakeStart(HTTP_REQ_CONTEXT_LINUX* r) {
    if (g_refuse && std::string(r->url).find("refuse") != std::string::npos) return false;
    g_started.push_back(r->url);
    r->transfer = r;
    return true;
}
bool FakePerform(HTTP_REQ_CONTEXT_LINUX* r) {
    if (g_performsLeft-- > 0) return true;
    r->httpStatus = 200;
    return false;
}
void FakeStop(HTTP_REQ_CONTEXT_LINUX* r) { r->transfer = nullptr; }
void FakeShutdown() {}
const HttpTransport kFake = {FakeStart, FakePerform, FakeStop, FakeShutdown};

int32_t Complete(HTTP_REQ_CONTEXT* r, void*, int32_t* map) {
    g_completed.push_back(std::string(r->url) + " " + std::to_string(r->httpStatus) + " " +
                          std::to_string(r->responseLength));
    *map = -1;
    return 0;  // no event to perform
}

class HttpQueue : public ::testing::Test {
protected:
    void SetUp() override {
        g_started.clear();
        g_completed.clear();
        g_performsLeft = 0;
        g_refuse = false;
        HTTP_SetTransport(&kFake);
    }
    void TearDown() override {
        HTTP_StopRunning();
        Async_DeleteAll();
        HTTP_SetTransport(nullptr);
    }
};

TEST_F(HttpQueue, RequestsRunOneAtATimeOldestFirst) {
    HTTP_Get("http://a", 0, Complete, nullptr, nullptr);
    HTTP_Post("http://b", "body", Complete, nullptr, nullptr);
    HTTP_Get("http://c", 0, Complete, nullptr, nullptr);
    ASSERT_EQ(g_started, std::vector<std::string>{"http://a"});
    // b has a body, c none: they wait in states 8 and 9.
    int waitingBody = 0, waiting = 0;
    for (HTTP_REQ_CONTEXT* r = Async_RequestList(); r; r = r->next) {
        waitingBody += r->state == HTTP_STATE_WAIT_BODY;
        waiting += r->state == HTTP_STATE_WAIT;
    }
    EXPECT_EQ(waitingBody, 1);
    EXPECT_EQ(waiting, 1);
    g_performsLeft = 2;
    for (int i = 0; i < 8; ++i) Async_ProcessRequests();
    EXPECT_EQ(g_started, (std::vector<std::string>{"http://a", "http://b", "http://c"}));
    EXPECT_EQ(g_completed, (std::vector<std::string>{"http://a 200 0", "http://b 200 0", "http://c 200 0"}));
    EXPECT_EQ(HTTP_Running(), nullptr);
    EXPECT_EQ(Async_RequestList(), nullptr);
}

TEST_F(HttpQueue, ARequestThatCannotStartCompletesAtOnceAndTheQueueGoesOn) {
    HTTP_Get("http://a", 0, Complete, nullptr, nullptr);
    HTTP_Get("http://refuse", 0, Complete, nullptr, nullptr);
    HTTP_Get("http://c", 0, Complete, nullptr, nullptr);
    g_refuse = true;
    for (int i = 0; i < 4; ++i) Async_ProcessRequests();
    EXPECT_EQ(g_started, (std::vector<std::string>{"http://a", "http://c"}));
    ASSERT_EQ(g_completed.size(), 3u);
    // Finished in the same pump as the request before it; the pass walks from
    // the newest entry, so it is reported first.
    EXPECT_EQ(g_completed[0], "http://refuse 0 0");
    EXPECT_EQ(g_completed[1], "http://a 200 0");
}

TEST_F(HttpQueue, GameEndForgetsRunningAndWaitingRequestsWithTheirCleanUp) {
    static int cleaned = 0;
    cleaned = 0;
    auto cleanup = [](HTTP_REQ_CONTEXT*) { ++cleaned; };
    g_performsLeft = 1000;
    HTTP_Get("http://a", 0, Complete, cleanup, nullptr);
    HTTP_Get("http://b", 0, Complete, cleanup, nullptr);
    HTTP_StopRunning();
    Async_DeleteAll();
    EXPECT_EQ(cleaned, 2);
    EXPECT_TRUE(g_completed.empty());
    EXPECT_EQ(Async_RequestList(), nullptr);
}

TEST(HttpTimeouts, ARequestBehindAStalledOneCompletesOnceThatOneTimesOut) {
    HttpTestServer server(HttpTestServerScript());
    ASSERT_GT(server.Port(), 0);
    g_completed.clear();
    HTTP_SetTimeouts(2, 1);
    HTTP_Get(server.Url("/stall").c_str(), 0, Complete, nullptr, nullptr);
    HTTP_Get(server.Url("/hello").c_str(), 0, Complete, nullptr, nullptr);
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (g_completed.size() < 2 && std::chrono::steady_clock::now() < limit) {
        Async_ProcessRequests();
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    HTTP_SetTimeouts(30, 60);
    ASSERT_EQ(g_completed.size(), 2u);
    EXPECT_EQ(g_completed[0], server.Url("/stall") + " 0 0");
    EXPECT_EQ(g_completed[1], server.Url("/hello") + " 200 5");
    HTTP_Shutdown();
}

// What File_CloseAll and HTTP_Shutdown do at game end, with a transfer under
// way over real libcurl and another waiting: nothing is left (the leak check
// of the sanitizer build covers this test).
TEST(HttpGameEnd, ATransferInFlightAndAWaitingRequestLeaveNothing) {
    HttpTestServer server(HttpTestServerScript());
    ASSERT_GT(server.Port(), 0);
    g_completed.clear();
    char* path = static_cast<char*>(malloc(8));
    HTTP_Get(server.Url("/stall").c_str(), 0, Complete, [](HTTP_REQ_CONTEXT* r) { free(r->userData); }, path);
    HTTP_Post(server.Url("/echo").c_str(), "body", Complete, nullptr, nullptr);
    for (int i = 0; i < 5; ++i) Async_ProcessRequests();
    ASSERT_NE(HTTP_Running(), nullptr);
    File_CloseAll();
    EXPECT_EQ(HTTP_Running(), nullptr);
    EXPECT_EQ(Async_RequestList(), nullptr);
    EXPECT_TRUE(g_completed.empty());
    HTTP_Shutdown();
}

}  // namespace
