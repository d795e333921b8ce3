#include "dsp/CpuFeatures.h"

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

// 0 not asked yet, 1 no, 2 yes. Constant-initialised and without a guard lock, so the first question may come
// from the audio thread or from a static initialiser; two threads asking at once store the same answer.
std::atomic<int> gAvx2Fma{0};

}  // namespace

bool hasAvx2Fma() noexcept
{
    int state = gAvx2Fma.load(std::memory_order_relaxed);
    if (state == 0) {
        state = queryAvx2Fma() ? 2 : 1;
        gAvx2Fma.store(state, std::memory_order_relaxed);
    }
    return state == 2;
}

}  // namespace nuvel
