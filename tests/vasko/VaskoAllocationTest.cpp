// The audio thread allocates nothing: every processing callback, including those that take new settings, switch
// Phase, Quality and Track, rebuild linear-phase kernels and run dynamic bands, is counted by the replaced global
// allocation functions.
#include "tests/vasko/VaskoTestKit.h"
#include "tests/support/AllocationCounter.h"

#include <atomic>
#include <thread>
#include <vector>

namespace nuvel::vasko::test {
namespace {

using nuvel::test::AllocationCounter;

// The counter sees the thread that started it, not a worker thread allocating meanwhile (YORVEL's analyser does).
TEST(AllocationCounter, CountsOnlyTheThreadThatStartedIt)
{
    std::atomic<bool> go{false};
    std::thread worker([&go] {
        while (!go.load())
            std::this_thread::yield();
        delete new std::vector<int>(64);
    });
    AllocationCounter::Start(); // after the thread's own start, which allocates on this thread
    go.store(true);
    worker.join();
    const int64_t whileWorkerAllocated = AllocationCounter::Count();
    delete new std::vector<int>(64);
    AllocationCounter::Stop();
    EXPECT_EQ(whileWorkerAllocated, 0);
    EXPECT_EQ(AllocationCounter::Count(), 2); // the vector and its elements
}

TEST(VaskoAllocation, ProcessingAllocatesNothing)
{
    auto plugin = MakeVasko();
    int64_t allocations = 0;
    ASSERT_TRUE(plugin->PrepareProcessing(48000, 512));
    std::vector<double> noise(512);
    uint32_t seed = 1;
    auto block = [&](int numInputs) {
        for (double& x : noise) {
            seed = seed * 1664525u + 1013904223u;
            x = (double(seed >> 8) / double(1u << 24) - 0.5) * 0.5;
        }
        std::vector<double> left = noise, right = noise;
        double* ins[2] = {left.data(), right.data()};
        double* outs[2] = {left.data(), right.data()};
        AllocationCounter::Start();
        plugin->ProcessBuffers(ins, numInputs, outs, 2, 512);
        AllocationCounter::Stop();
        allocations += AllocationCounter::Count();
    };
    struct Change {
        int index;
        double value;
    };
    // Each change is followed by enough blocks for fades, kernel loads and rebuilds to run their course.
    const Change changes[] = {
        {kOutputGain, -3},    {kPhase, 1},           {kQuality, 2},  {BandParam(2, kBandGain), 6},
        {kQuality, 0},        {kTrack, 1},           {kTrack, 0},    {BandParam(7, kBandOn), 1},
        {BandParam(7, kBandDynamic), 1}, {BandParam(7, kBandChannel), 3}, {BandParam(3, kBandSolo), 1},
        {kBody, 90},          {kPhase, 0},           {kEqIn, 0},     {kMix, 40},
    };
    for (const Change& c : changes) {
        SetParam(*plugin, c.index, c.value);
        for (int i = 0; i < 40; ++i)
            block(i % 2 == 0 ? 2 : 1);
        EXPECT_EQ(allocations, 0) << "after " << plugin->GetParam(c.index)->GetName() << " = " << c.value;
    }
}

} // namespace
} // namespace nuvel::vasko::test
