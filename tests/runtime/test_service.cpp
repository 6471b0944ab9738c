/*
 * Checks that a service entry passes calls on to the function it was last filled with, and that
 * calling an empty entry ends the process with a message naming it. Both tests share one host
 * object: the first leaves the original function in place, and nothing fills the entry the second
 * one calls.
 */
#include <gtest/gtest.h>

#include <string>

#include "runtime/service.h"

namespace {

struct SampleHost {
    Service<int(int, const std::string&)> Measure{"SampleHost.Measure"};
    Service<void()> Poke{"SampleHost.Poke"};
};
SampleHost Sample_Host;

int Measure(int base, const std::string& text) { return base + static_cast<int>(text.size()); }

TEST(Service, AFilledEntryForwardsItsArgumentsAndResult) {
    EXPECT_FALSE(Sample_Host.Measure.Filled());
    Sample_Host.Measure.Fill(&Measure);
    EXPECT_TRUE(Sample_Host.Measure.Filled());
    EXPECT_EQ(Sample_Host.Measure.Get(), &Measure);
    EXPECT_EQ(Sample_Host.Measure(40, "ab"), 42);
    // A test swaps in its own fake and puts the real entry back.
    auto real = Sample_Host.Measure.Get();
    Sample_Host.Measure.Fill([](int, const std::string&) { return -1; });
    EXPECT_EQ(Sample_Host.Measure(40, "ab"), -1);
    Sample_Host.Measure.Fill(real);
    EXPECT_EQ(Sample_Host.Measure(1, "x"), 2);
}

TEST(ServiceDeathTest, AnEntryCalledBeforeItIsFilledStopsWithItsName) {
    // The pattern is a regular expression, so the dot is escaped.
    EXPECT_DEATH(Sample_Host.Poke(), "Service SampleHost\\.Poke was called before it was filled");
}

}  // namespace
