// No processing call allocates: a counting global operator new is armed around every kind of call the owner
// makes on the audio thread, through mode switches, quality and rate changes, resets and snaps.

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>

#include "tests/dsp/eq/EqEngineTestSupport.h"
#include "dsp/eq/EqEngine.h"

// The replacement operators below are the only allocator of this program, so memory from operator new
// is malloc memory and free is the matching release; GCC cannot see that once they are inlined.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
#endif

namespace {

// Constant-initialised, so both atomics are valid even when operator new runs during the static
// initialisation of another translation unit.
std::atomic<bool> gCounting{false};
std::atomic<long> gAllocations{0};

// Counts the request before trying it, so a failed allocation counts too. Returns null on failure
// and leaves throwing to the callers; an alignment of 0 means the plain form.
void* CountedAlloc(std::size_t size, std::size_t alignment) {
    if (gCounting.load(std::memory_order_relaxed)) gAllocations.fetch_add(1, std::memory_order_relaxed);
    // malloc(0) may return null, which the throwing operators would turn into bad_alloc, while
    // operator new must return a real pointer for size 0.
    if (size == 0) size = 1;
    void* p = nullptr;
    if (alignment <= alignof(std::max_align_t)) {
        p = std::malloc(size);
    } else {
#if defined(_WIN32)
        p = _aligned_malloc(size, alignment);
#else
        // The contents of p are unspecified after a failure, so it is set back to null. Alignments
        // here exceed max_align_t, which meets the call's minimum.
        if (posix_memalign(&p, alignment, size) != 0) p = nullptr;
#endif
    }
    return p;
}

void CountedFree(void* p, std::size_t alignment) noexcept {
#if defined(_WIN32)
    // Must be the same threshold as in CountedAlloc: _aligned_malloc memory may only go to
    // _aligned_free. Elsewhere free releases both kinds.
    if (alignment > alignof(std::max_align_t)) {
        _aligned_free(p);
        return;
    }
#endif
    std::free(p);
}

}  // namespace

void* operator new(std::size_t size) {
    if (void* p = CountedAlloc(size, 0)) return p;
    throw std::bad_alloc();
}
void* operator new[](std::size_t size) {
    if (void* p = CountedAlloc(size, 0)) return p;
    throw std::bad_alloc();
}
void* operator new(std::size_t size, std::align_val_t al) {
    if (void* p = CountedAlloc(size, static_cast<std::size_t>(al))) return p;
    throw std::bad_alloc();
}
void* operator new[](std::size_t size, std::align_val_t al) {
    if (void* p = CountedAlloc(size, static_cast<std::size_t>(al))) return p;
    throw std::bad_alloc();
}
// The nothrow forms hand the null on instead of throwing.
void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return CountedAlloc(size, 0); }
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept { return CountedAlloc(size, 0); }
void operator delete(void* p) noexcept { CountedFree(p, 0); }
void operator delete[](void* p) noexcept { CountedFree(p, 0); }
void operator delete(void* p, std::size_t) noexcept { CountedFree(p, 0); }
void operator delete[](void* p, std::size_t) noexcept { CountedFree(p, 0); }
void operator delete(void* p, std::align_val_t al) noexcept { CountedFree(p, static_cast<std::size_t>(al)); }
void operator delete[](void* p, std::align_val_t al) noexcept { CountedFree(p, static_cast<std::size_t>(al)); }
void operator delete(void* p, std::size_t, std::align_val_t al) noexcept {
    CountedFree(p, static_cast<std::size_t>(al));
}
void operator delete[](void* p, std::size_t, std::align_val_t al) noexcept {
    CountedFree(p, static_cast<std::size_t>(al));
}

namespace nuvel {
namespace {

using namespace nuvel::test;

TEST(EqEngineAllocation, NoProcessingCallAllocates) {
    auto engine = std::make_unique<EqEngine>();
    EqEngine& e = *engine;
    Stereo in = Noise(4096, 71);
    Stereo out = Silence(4096);
    const double* ins[2] = {in.l.data(), in.r.data()};
    double* outs[2] = {out.l.data(), out.r.data()};
    // Reuses the 4096-sample buffers: an offset of at most 2047 plus a block of at most 2048 stays
    // inside them. The last block is not shortened, so run(4096, 1000) processes 5000 frames.
    auto run = [&](int frames, int block) {
        for (int done = 0; done < frames; done += block) {
            const double* i2[2] = {ins[0] + done % 2048, ins[1] + done % 2048};
            double* o2[2] = {outs[0] + done % 2048, outs[1] + done % 2048};
            e.Process(i2, o2, 2, block);
        }
    };

    EqSettings s;
    // Spreads types, slopes, channels and dynamics over the bands. Band 3, for example, gets type
    // 3, 160 Hz, +5 dB, Q 1.1, slope 3, channel 3 and is dynamic.
    for (int b = 0; b < kNumEqBands; ++b) {
        s.bands[b] = Band(b % 8, 40.0 * (b + 1), (b % 2 ? 1.0 : -1.0) * (2.0 + b % 5), 0.5 + 0.2 * b);
        s.bands[b].slope = b % 9;
        s.bands[b].channel = b % 5;
        s.bands[b].dynamic = b % 3 == 0;
    }
    EqEngine::AnalyserPair pair;

    // Armed only once the engine, buffers and settings exist, so their own allocations don't
    // count. Prepare is inside the window and must manage with memory the engine already has.
    gCounting = true;
    e.ApplySettings(s);
    e.Prepare(48000.0, 8192);
    run(4096, 64);
    s.bands[2].solo = true;
    s.autoGain = true;
    s.scale = 1.4;
    e.ApplySettings(s);
    run(4096, 1000);
    s.phase = 1;  // Minimum to Linear
    e.ApplySettings(s);
    // One second of audio, because a phase switch loads its kernel over later calls and then
    // crossfades; that work has to fall inside the window too.
    run(48000, 512);
    s.quality = 2;
    e.ApplySettings(s);
    run(24000, 300);
    e.SnapToTargets();
    e.BeginBlock();
    run(2048, 2048);
    s.quality = 0;
    s.track = true;
    s.eqIn = false;
    s.mix = 0.3;
    e.ApplySettings(s);
    // Blocks of 17 don't divide the 64-sample control blocks, so calls end in the middle of them.
    run(4096, 17);
    e.Reset();
    run(4096, 256);
    s.phase = 0;
    e.ApplySettings(s);
    e.Prepare(192000.0, 8192);
    run(8192, 1024);
    s.phase = 1;
    s.quality = 2;
    s.track = false;
    e.ApplySettings(s);
    e.Reset();
    run(8192, 1024);
    s.phase = 0;
    e.ApplySettings(s);
    run(8192, 1024);
    // Popping is counted as well. The 48000-frame run alone exceeds the ring's 32768 pairs, so
    // dropping pairs on a full ring is covered.
    while (e.PopAnalyserPair(pair)) {
    }
    // Disarmed before the expectation, since gtest may allocate when it reports.
    gCounting = false;

    EXPECT_EQ(gAllocations.load(), 0);
}

}  // namespace
}  // namespace nuvel
