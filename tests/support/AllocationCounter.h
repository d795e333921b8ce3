#pragma once
// Counts heap allocations made while counting is on, on the thread that started it (a plug-in's worker thread
// allocates as it likes), through every form of operator new (plain, array, aligned, nothrow). Linking nuvel_alloc_counter replaces the global allocation functions of
// the whole program, so a program links it at most once.
#include <cstdint>

namespace nuvel::test {

class AllocationCounter {
public:
    static void Start() noexcept;   // counting on, count back to zero
    static void Stop() noexcept;    // counting off; the count stays readable
    static int64_t Count() noexcept;
    // Counts the heap allocations of a loaded library too (its handle as the system's loader gives it), and
    // returns how many of its imports now go through the counter. A Linux library's operator new already is this
    // program's (the program's definitions come first in the global lookup): 0, nothing to redirect. A Windows
    // library carries its own C++ runtime, whose operator new calls the system C runtime's malloc: its imports of
    // the C runtime's and the system's heap functions are redirected, in its own import table, to counting
    // wrappers; 0 there means none were found and the library's allocations are not seen. UI thread, before the
    // library processes; the redirection lasts as long as the library is loaded.
    static int CountLibrary(void* nativeHandle) noexcept;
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
