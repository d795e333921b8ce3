#include "frame/ParamSeqLock.h"

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <stdexcept>
#include <thread>

namespace nuvel {
namespace {

TEST(ParamSeqLock, WindowNestsOnItsThreadAndClosesOnException)
{
    ParamSeqLock lock;
    EXPECT_TRUE(ParamSeqLock::IsEven(lock.Load()));
    {
        WriteWindow outer(lock);
        EXPECT_FALSE(ParamSeqLock::IsEven(lock.Load()));
        EXPECT_TRUE(lock.IsHeldByThisThread());
        {
            TryWriteWindow inner(lock);
            EXPECT_TRUE(inner.IsOpen());
        }
        EXPECT_FALSE(ParamSeqLock::IsEven(lock.Load())); // the inner window did not close the outer one
        bool isOpenElsewhere = true;
        bool isHeldElsewhere = true;
        std::thread other([&] {
            TryWriteWindow attempt(lock);
            isOpenElsewhere = attempt.IsOpen();
            isHeldElsewhere = lock.IsHeldByThisThread();
        });
        other.join();
        EXPECT_FALSE(isOpenElsewhere); // odd because of another thread's window is not "already mine"
        EXPECT_FALSE(isHeldElsewhere);
    }
    EXPECT_EQ(lock.Load(), 2u);
    EXPECT_FALSE(lock.IsHeldByThisThread());
    try {
        WriteWindow window(lock);
        throw std::runtime_error("write failed");
    } catch (const std::runtime_error&) {
    }
    EXPECT_EQ(lock.Load(), 4u);
}

TEST(ParamSeqLock, ReaderBuildsOnlyWhileEvenAndUnchanged)
{
    ParamSeqLock lock;
    int builds = 0;
    EXPECT_TRUE(lock.TryRead([&] { ++builds; }));
    {
        WriteWindow window(lock);
        EXPECT_FALSE(lock.TryRead([&] { ++builds; }));
    }
    EXPECT_EQ(builds, 1); // not built while odd
    // A window opened and closed while the reader builds changes the counter.
    EXPECT_FALSE(lock.TryRead([&] { WriteWindow window(lock); }));
}

// Two writers (a waiting one, as the user-interface thread, and a spin-free one, as the audio thread) stamp every
// value of a group with their own number; a reader must never adopt a group with two different stamps.
TEST(ParamSeqLock, TwoWritersNeverGiveTheReaderATornSnapshot)
{
    constexpr int kValues = 16;
    constexpr int kRounds = 20000;
    ParamSeqLock lock;
    std::array<std::atomic<int64_t>, kValues> values{};
    std::atomic<bool> isDone{false};

    auto stamp = [&](int64_t mark) {
        for (int k = 0; k < kValues; ++k) {
            values[static_cast<size_t>(k)].store(mark, std::memory_order_relaxed);
            if (k == kValues / 2) {
                WriteWindow nested(lock); // a hook writing inside the window its caller opened
                std::this_thread::yield();
            }
        }
    };
    std::thread uiWriter([&] {
        for (int64_t round = 1; round <= kRounds; ++round) {
            WriteWindow window(lock);
            stamp(2 * round);
        }
    });
    int64_t audioWrites = 0;
    std::thread audioWriter([&] {
        for (int64_t round = 1; round <= kRounds; ++round) {
            TryWriteWindow window(lock);
            if (!window.IsOpen())
                continue; // the audio thread hands its work on instead of waiting
            stamp(2 * round + 1);
            ++audioWrites;
        }
    });
    int64_t torn = 0;
    std::thread reader([&] {
        std::array<int64_t, kValues> copy{};
        while (!isDone.load()) {
            const bool isAdopted = lock.TryRead([&] {
                for (int k = 0; k < kValues; ++k)
                    copy[static_cast<size_t>(k)] = values[static_cast<size_t>(k)].load(std::memory_order_relaxed);
            });
            if (!isAdopted)
                continue;
            for (int k = 1; k < kValues; ++k)
                if (copy[static_cast<size_t>(k)] != copy[0])
                    ++torn;
        }
    });
    uiWriter.join();
    audioWriter.join();
    isDone.store(true);
    reader.join();

    EXPECT_EQ(torn, 0);
    EXPECT_TRUE(ParamSeqLock::IsEven(lock.Load()));
    // Every window opened is closed once: the counter advanced by two per write group.
    EXPECT_EQ(lock.Load(), static_cast<uint32_t>(2 * (kRounds + audioWrites)));
    std::array<int64_t, kValues> last{};
    ASSERT_TRUE(lock.TryRead([&] {
        for (int k = 0; k < kValues; ++k)
            last[static_cast<size_t>(k)] = values[static_cast<size_t>(k)].load();
    }));
    for (int k = 1; k < kValues; ++k)
        EXPECT_EQ(last[static_cast<size_t>(k)], last[0]);
}

} // namespace
} // namespace nuvel
