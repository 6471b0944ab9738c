// The asynchronous request list: ids from one counter for every kind of
// entry, posted events handled in posting order with their maps destroyed
// whatever the event number, completion by id, and the game-end clean-up.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "data/async_requests.h"
#include "data/data.h"

namespace {

// Exercises the global request list by adding entries, completing them or leaving them pending,
// and then running Async_ProcessRequests or Async_DeleteAll. Record appends the id of each entry
// it is called for to this vector, which gives the tests the order of handling. The list and the
// vector outlive a single test, so the fixture empties both before each one and the list again
// afterwards.
std::vector<int32_t> g_seen;

// Passes the call on to Async_CompleteEvent, so recording does not replace the normal handling of
// the event and its map.
int32_t Record(HTTP_REQ_CONTEXT* r, void* user, int32_t* map) {
    g_seen.push_back(r->requestId);
    return Async_CompleteEvent(r, user, map);
}

class AsyncRequests : public ::testing::Test {
protected:
    void SetUp() override {
        Async_DeleteAll();
        g_seen.clear();
    }
    void TearDown() override { Async_DeleteAll(); }
};

TEST_F(AsyncRequests, PostedEventsRunInOrderAndTheirMapsGoWhateverTheNumber) {
    const int32_t maps[] = {CreateDsMap(1, "k", 1.0, nullptr), CreateDsMap(1, "k", 2.0, nullptr),
                            CreateDsMap(1, "k", 3.0, nullptr), CreateDsMap(1, "k", 4.0, nullptr)};
    const int32_t events[] = {63, 65, 68, 12};
    for (int i = 0; i < 4; ++i) PostAsyncEvent(maps[i], events[i]);
    int32_t ids[4];
    int i = 0;
    // Posting only queues the events, so there is still time to swap in Record before they are
    // processed.
    for (HTTP_REQ_CONTEXT* r = Async_RequestList(); r; r = r->next) {
        r->onComplete = Record;
        ids[i++] = r->requestId;
    }
    ASSERT_EQ(i, 4);
    // Consecutive ids along the list show that it is kept in posting order.
    for (int k = 1; k < 4; ++k) EXPECT_EQ(ids[k], ids[k - 1] + 1);
    Async_ProcessRequests();
    EXPECT_EQ(g_seen, (std::vector<int32_t>{ids[0], ids[1], ids[2], ids[3]}));
    for (int32_t map : maps) EXPECT_EQ(GetDsMap(map), nullptr);
    EXPECT_EQ(Async_LoadMap, -1);
    EXPECT_EQ(Async_RequestList(), nullptr);
}

TEST_F(AsyncRequests, CompletionByIdFinishesThatEntryOnly) {
    // The list owns its entries: construction alone adds them, and the test never deletes them.
    HTTP_REQ_CONTEXT* a = new HTTP_REQ_CONTEXT("a", 0, nullptr, nullptr, nullptr, false);
    HTTP_REQ_CONTEXT* b = new HTTP_REQ_CONTEXT("b", 0, nullptr, nullptr, nullptr, false);
    // Saved now because b no longer exists once the requests have been processed.
    const int32_t headerMap = b->headerMap;
    EXPECT_EQ(b->requestId, a->requestId + 1);
    // Completion only stores the answer and state; the entry stays listed, and b readable, until
    // Async_ProcessRequests.
    EXPECT_TRUE(Async_CompleteById(b->requestId, 1, "answer"));
    EXPECT_FALSE(Async_CompleteById(b->requestId + 100, 1, "none"));
    EXPECT_EQ(b->state, HTTP_STATE_COMPLETE);
    EXPECT_EQ(b->httpStatus, 1);
    // The length leaves out the terminator, although the stored data can be read as a C string.
    EXPECT_EQ(b->responseLength, 6);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(b->responseData)), "answer");
    EXPECT_EQ(a->state, HTTP_STATE_ACTIVE);
    Async_ProcessRequests();
    EXPECT_EQ(Async_RequestList(), a);
    EXPECT_EQ(a->next, nullptr);
    // The header map went with its entry.
    EXPECT_EQ(GetDsMap(headerMap), nullptr);
}

TEST_F(AsyncRequests, GameEndDeletesEveryEntryWithItsCleanUpAndNoEvent) {
    const int32_t map = CreateDsMap(1, "k", 1.0, nullptr);
    PostAsyncEvent(map, 62);
    // Record is this entry's callback, so an empty g_seen proves that deletion did not call it.
    new HTTP_REQ_CONTEXT("waiting", 16, Record, nullptr, nullptr, false);
    Async_DeleteAll();
    EXPECT_EQ(Async_RequestList(), nullptr);
    EXPECT_TRUE(g_seen.empty());
    EXPECT_EQ(GetDsMap(map), nullptr);
}

}  // namespace
