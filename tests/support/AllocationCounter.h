#pragma once
// Counts heap allocations made while counting is on, in any thread, through every form of operator new
// (plain, array, aligned, nothrow). Linking nuvel_alloc_counter replaces the global allocation functions of
// the whole program, so a program links it at most once.
#include <cstdint>

namespace nuvel::test {

class AllocationCounter {
public:
    static void Start() noexcept;   // counting on, count back to zero
    static void Stop() noexcept;    // counting off; the count stays readable
    static int64_t Count() noexcept;
};

// Counts the allocations of one scope: `ScopedAllocationCount count; ...; EXPECT_EQ(count.Count(), 0);`
class ScopedAllocationCount {
public:
    ScopedAllocationCount() noexcept { AllocationCounter::Start(); }
    ~ScopedAllocationCount() { AllocationCounter::Stop(); }
    ScopedAllocationCount(const ScopedAllocationCount&) = delete;
    ScopedAllocationCount& operator=(const ScopedAllocationCount&) = delete;
    int64_t Count() const noexcept { return AllocationCounter::Count(); }
};

} // namespace nuvel::test
