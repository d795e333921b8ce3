#include "dsp/core/CpuFeatures.h"

#include <atomic>

namespace nuvel {

namespace {

bool queryAvx2Fma() noexcept
{
#if NUVEL_HAS_AVX2_KERNELS
    // GCC's feature query reads CPUID and checks XCR0 for the saved YMM state.
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");
#else
    return false;
#endif
}

bool queryAvx() noexcept
{
#if NUVEL_HAS_AVX2_KERNELS
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx");
#else
    return false;
#endif
}

// 0 not asked yet, 1 no, 2 yes. Constant-initialised and without a guard lock, so the first question may come
// from the audio thread or from a static initialiser; two threads asking at once store the same answer.
std::atomic<int> gAvx2Fma{0};
std::atomic<int> gAvx{0};

bool cachedAnswer(std::atomic<int>& answer, bool (*query)() noexcept) noexcept
{
    int state = answer.load(std::memory_order_relaxed);
    if (state == 0) {
        state = query() ? 2 : 1;
        answer.store(state, std::memory_order_relaxed);
    }
    return state == 2;
}

}  // namespace

bool hasAvx2Fma() noexcept { return cachedAnswer(gAvx2Fma, queryAvx2Fma); }

bool hasAvx() noexcept { return cachedAnswer(gAvx, queryAvx); }

}  // namespace nuvel
