// Reference counts under the runtime's two-thread pattern: the main thread
// copies shared strings and arrays (raising counts without the lock) while a
// collector-like thread releases values handed to it. Every count must come
// back exactly; the ThreadSanitizer build checks there is no data race.
#include <gtest/gtest.h>

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

#include "error_capture.h"
#include "script/array.h"
#include "script/value.h"

namespace {

// Work handed to the releasing thread: values moved bitwise (no count
// change), released there.
template <typename T>
class ReleaseQueue {
public:
    void Push(const T& v) {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_values.push_back(v);
        m_ready.notify_one();
    }
    void Finish() {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_done = true;
        m_ready.notify_one();
    }
    // Releases everything pushed until Finish.
    template <typename Release>
    void Drain(Release release) {
        std::deque<T> batch;
        for (;;) {
            {
                std::unique_lock<std::mutex> lock(m_mutex);
                m_ready.wait(lock, [this] { return m_done || !m_values.empty(); });
                if (m_values.empty() && m_done) return;
                batch.swap(m_values);
            }
            for (T& v : batch) release(v);
            batch.clear();
        }
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_ready;
    std::deque<T> m_values;
    bool m_done = false;
};

void PutReal(RValue* array, int32_t index, double d) {
    RValue n;
    RValue_SetReal(&n, d);
    RValue_AssignIndexed(array, &n, index);
}

TEST(RefCountThreads, MainThreadCopiesWhileAnotherThreadReleases) {
    constexpr int kRounds = 20000;
    RValue text, array, inner;
    RValue_SetUndefined(&text);
    RValue_SetUndefined(&array);
    RValue_SetUndefined(&inner);
    ZVCreateString(&text, "shared text");
    PutReal(&inner, 0, 1);
    RValue_AssignIndexed(&array, &text, 0);
    RValue_AssignIndexed(&array, &inner, 1);

    ReleaseQueue<RValue> queue;
    std::thread releaser([&queue] { queue.Drain([](RValue& v) { RValue_Free(&v); }); });

    for (int i = 0; i < kRounds; ++i) {
        RValue copy;
        RValue_Copy(&copy, &text);  // count raised here, lowered on the other thread
        queue.Push(copy);
        RValue_Copy(&copy, &array);
        queue.Push(copy);

        // A fresh record shared by a value the other thread releases and by
        // b, which writes at once: the copy-on-write copy and the release
        // race to drop the last reference of the shared record.
        RValue x, b;
        RValue_SetUndefined(&x);
        RValue_SetUndefined(&b);
        RValue_AssignIndexed(&x, &text, 0);
        RValue_AssignIndexed(&x, &inner, 1);
        RValue_AssignIndexed(&b, &x, ARRAY_NO_INDEX);
        queue.Push(x);
        PutReal(&b, 2, i);
        RValue_Free(&b);
    }
    queue.Finish();
    releaser.join();

    // Every shared record is back to the references held here.
    EXPECT_EQ(text.str->refCount.load(), 2);   // text itself and array[0]
    EXPECT_EQ(array.arr->refCount.load(), 1);
    EXPECT_EQ(inner.arr->refCount.load(), 2);  // inner itself and array[1]
    RValue_Free(&array);
    EXPECT_EQ(text.str->refCount.load(), 1);
    EXPECT_EQ(inner.arr->refCount.load(), 1);
    RValue_Free(&inner);
    RValue_Free(&text);
    EXPECT_TRUE(CapturedErrors().empty());
}

TEST(RefCountThreads, OwnerLinkIsClearedByAReleaseOnAnotherThread) {
    // Owners live in slots that the other thread releases in place (as the
    // collector releases object slots) while the main thread keeps copying
    // the records through a second holder.
    constexpr int kRounds = 5000;
    std::vector<RValue> slots(kRounds), holders(kRounds);
    ReleaseQueue<RValue*> queue;
    std::thread releaser([&queue] { queue.Drain([](RValue* slot) { RValue_Free(slot); }); });
    for (int i = 0; i < kRounds; ++i) {
        RValue_SetUndefined(&slots[i]);
        PutReal(&slots[i], 0, i);
        ASSERT_EQ(slots[i].arr->owner.load(), &slots[i]);
        RValue_Copy(&holders[i], &slots[i]);
        queue.Push(&slots[i]);
        RValue again;
        RValue_Copy(&again, &holders[i]);  // may claim the record once the owner is gone
        RValue_Free(&again);
    }
    queue.Finish();
    releaser.join();
    for (int i = 0; i < kRounds; ++i) {
        RValue& holder = holders[i];
        ASSERT_EQ(holder.arr->refCount.load(), 1) << i;
        EXPECT_NE(holder.arr->owner.load(), &slots[i]) << i;
        RValue out;
        RValue_SetUndefined(&out);
        ASSERT_TRUE(RValue_GetIndexed(&out, &holder, 0));
        EXPECT_EQ(out.real, i);
        RValue_Free(&holder);
    }
}

}  // namespace
