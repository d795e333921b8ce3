/*
 * Checks how CreatePluginInstance builds and hands over plug-ins: storage aligned to 64 bytes,
 * constructors that do not overlap across threads, null when a constructor throws, and a result
 * that the caller deletes. SlowToBuild reports an overlap through two atomics at namespace scope,
 * shared by the tests that build it. The remaining tests look at which thread counts as the UI
 * thread and at the idle timer, whose test depends on the platform.
 */
#include <atomic>
#include <cstdint>
#include <stdexcept>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#ifdef _WIN32
#include <windows.h>
#endif

#include "tests/kit/KitTestPlugin.h"

namespace nuvel {
namespace {

using test::MakeConfig;
using test::RecordingPlugin;

std::atomic<int> gInside{0};
std::atomic<bool> gOverlapped{false};

// A constructor that notices when another constructor runs at the same time.
class SlowToBuild : public RecordingPlugin {
public:
    explicit SlowToBuild(bool fail = false)
        : RecordingPlugin(MakeConfig(8))
    {
        // fetch_add returns the count from before the increment, so 0 means nobody else is inside.
        // A second constructor entering before the first has left sees 1 and sets the flag.
        if (gInside.fetch_add(1) != 0)
            gOverlapped = true;
        for (int i = 0; i < 200; ++i)
            std::this_thread::yield();
        // The count drops before the throw. Otherwise a failed build would leave it at 1 and the
        // next constructor would report an overlap that never happened.
        gInside.fetch_sub(1);
        if (fail)
            throw std::runtime_error("no");
    }
};

TEST(InstanceAllocation, AlignedAndOneConstructorAtATime)
{
    std::vector<std::thread> threads;
    std::atomic<int> misaligned{0}, made{0};
    for (int t = 0; t < 6; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < 10; ++i) {
                SlowToBuild* instance = CreatePluginInstance<SlowToBuild>();
                if (instance == nullptr)
                    continue;
                ++made;
                if (reinterpret_cast<uintptr_t>(instance) % 64 != 0)
                    ++misaligned;
                delete instance;
            }
        });
    }
    for (std::thread& t : threads)
        t.join();
    // 6 threads times 10 rounds. A null result is skipped uncounted, so this also proves that no
    // creation failed.
    EXPECT_EQ(made.load(), 60);
    EXPECT_EQ(misaligned.load(), 0);
    EXPECT_FALSE(gOverlapped.load());
}

TEST(InstanceAllocation, ThrowingConstructorGivesNull)
{
    EXPECT_EQ(CreatePluginInstance<SlowToBuild>(true), nullptr);
    // The lock was released: the next creation goes through.
    SlowToBuild* instance = CreatePluginInstance<SlowToBuild>();
    ASSERT_NE(instance, nullptr);
    delete instance;
}

TEST(InstanceAllocation, CreatingThreadIsTheUIThread)
{
    RecordingPlugin* instance = nullptr;
    std::thread factory([&] { instance = CreatePluginInstance<RecordingPlugin>(MakeConfig(1)); });
    factory.join();
    ASSERT_NE(instance, nullptr);
    // The factory thread built the instance, so the thread running the test must not count as the
    // UI thread.
    EXPECT_FALSE(instance->IsOnUIThread());
    delete instance;
}

#ifdef _WIN32
// The idle timer is a real thread timer: it ticks while the creating thread pumps its messages, and stops with
// the instance.
TEST(IdleTimer, TicksThroughTheMessageLoopOnWindows)
{
    RecordingPlugin* instance = CreatePluginInstance<RecordingPlugin>(MakeConfig(1));
    ASSERT_NE(instance, nullptr);
    // Waits at most 400 rounds of 50 ms, about 20 seconds, and leaves the loop at the third tick.
    for (int round = 0; round < 400 && instance->idleTicks < 3; ++round) {
        MsgWaitForMultipleObjects(0, nullptr, FALSE, 50, QS_ALLINPUT);
        MSG msg;
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE))
            DispatchMessageW(&msg);
    }
    EXPECT_GE(instance->idleTicks, 3);
    delete instance;
    // No tick may reach the deleted instance.
    MSG msg;
    for (int round = 0; round < 3; ++round) {
        MsgWaitForMultipleObjects(0, nullptr, FALSE, 30, QS_ALLINPUT);
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE))
            DispatchMessageW(&msg);
    }
}
#else
TEST(IdleTimer, NoOsTimerOffWindows)
{
    EXPECT_EQ(IdleTimer::Create([] {}, 20), nullptr);
}
#endif

} // namespace
} // namespace nuvel
