#include "plugins/ophran/NoiseReductionBins.h"

#include <cstdint>

#include "dsp/core/CpuFeatures.h"

// The file is compiled without trapping floating-point math (see CMakeLists.txt): the selects then become vector
// blends instead of branches. That changes no value, only which exceptions could be flagged.

namespace nuvel {
namespace bins_plain {

#include "plugins/ophran/NoiseReductionBinLoops.inc"
}  // namespace bins_plain
}  // namespace nuvel

#if NUVEL_HAS_AVX2_KERNELS
// AVX2 without FMA, so that no multiply and add can be fused.
#if defined(__clang__)
#pragma clang attribute push(__attribute__((target("avx2"))), apply_to = function)
#else
#pragma GCC push_options
#pragma GCC target("avx2")
#endif
namespace nuvel {
namespace bins_avx2 {

#include "plugins/ophran/NoiseReductionBinLoops.inc"
}  // namespace bins_avx2
}  // namespace nuvel
#if defined(__clang__)
#pragma clang attribute pop
#else
#pragma GCC pop_options
#endif
#endif

namespace nuvel {

const NoiseReductionBins& noiseReductionBinsPlain() noexcept { return bins_plain::kBins; }

#if NUVEL_HAS_AVX2_KERNELS
const NoiseReductionBins& noiseReductionBinsAvx2() noexcept { return bins_avx2::kBins; }
#else
const NoiseReductionBins& noiseReductionBinsAvx2() noexcept { return bins_plain::kBins; }
#endif

const NoiseReductionBins& noiseReductionBins() noexcept
{
    return hasAvx2Fma() ? noiseReductionBinsAvx2() : noiseReductionBinsPlain();
}

}  // namespace nuvel
