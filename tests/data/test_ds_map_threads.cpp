// A second thread builds maps through the C-level calls (as native extensions
// and the networking code do) while the main thread runs the map builtins on
// the same map and the same table. Built under ThreadSanitizer as well.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "data/data.h"
#include "data/ds_map.h"
#include "ds_test_support.h"

namespace {

class MapThreads : public DsTest {};

TEST_F(MapThreads, CLevelAddsRaceTheBuiltinsSafely) {
    constexpr int kAdds = 2000;
    const int shared = DsMap_Create();
    Value sharedIndex = Value::Real(shared);
    std::atomic<bool> done{false};
    std::vector<int> created;

    std::thread worker([&] {
        for (int i = 0; i < kAdds; ++i) {
            std::string key = "w" + std::to_string(i);
            DsMapAddDouble(shared, key.c_str(), i);
            DsMapAddString(shared, ("s" + key).c_str(), key.c_str());
            if (i % 50 == 0) created.push_back(CreateDsMap(2, "id", static_cast<double>(i), (const char*)nullptr,
                                                           "status", 0.0, "done"));
        }
        done.store(true);
    });

    // The main thread keeps reading, walking, adding and deleting meanwhile,
    // and makes and destroys maps of its own in the same table.
    int rounds = 0;
    while (!done.load() || rounds < 100) {
        std::string key = "m" + std::to_string(rounds);
        Call("ds_map_add", {sharedIndex, Value::String(key.c_str()), Value::Real(rounds)});
        Call("ds_map_find_value", {sharedIndex, Value::String("w0")});
        Call("ds_map_size", {sharedIndex});
        int walked = 0;
        for (Value k = Call("ds_map_find_first", {sharedIndex}); k.kind() != VALUE_UNDEFINED && walked < 20;
             k = Call("ds_map_find_next", {sharedIndex, k}))
            ++walked;
        if (rounds % 2) Call("ds_map_delete", {sharedIndex, Value::String(key.c_str())});
        Value own = Call("ds_map_create", {});
        Call("ds_map_add", {own, Value::String("x"), Value::Real(1)});
        Call("ds_exists", {own, Value::Real(1)});
        Call("ds_map_destroy", {own});
        ++rounds;
    }
    worker.join();

    EXPECT_EQ(Call("ds_map_size", {sharedIndex}).real(), 2.0 * kAdds + (rounds + 1) / 2);
    for (int i = 0; i < kAdds; i += 97) {
        std::string key = "w" + std::to_string(i);
        EXPECT_EQ(Call("ds_map_find_value", {sharedIndex, Value::String(key.c_str())}).real(), i);
        EXPECT_EQ(Call("ds_map_find_value", {sharedIndex, Value::String(("s" + key).c_str())}).text(), key);
    }
    ASSERT_EQ(created.size(), static_cast<size_t>(kAdds / 50));
    for (size_t n = 0; n < created.size(); ++n) {
        Value index = Value::Real(created[n]);
        EXPECT_EQ(Call("ds_map_find_value", {index, Value::String("id")}).real(), 50.0 * n);
        EXPECT_EQ(Call("ds_map_find_value", {index, Value::String("status")}).text(), "done");
    }
}

}  // namespace
