#include "plugins/ophran/NoiseReductionBins.h"

#include <cstdint>

#include "dsp/CpuFeatures.h"

#if NUVEL_HAS_AVX2_KERNELS
#include <immintrin.h>
#endif

// The file is compiled without trapping floating-point math (see CMakeLists.txt): the selects then become vector
// blends instead of branches. That changes no value, only which exceptions could be flagged.

namespace nuvel {
namespace bins_plain {

void applyGains(double* spectrum, const double* gain, int n) noexcept
{
    for (int k = 0; k < n; ++k) {
        spectrum[2 * k] *= gain[k];
        spectrum[2 * k + 1] *= gain[k];
    }
}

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

// Each gain doubled across its bin's two parts by a lane permute: the compiler's own form took the spectrum apart
// into real and imaginary parts and put it together again, three times the shuffles. The same products.
void applyGains(double* spectrum, const double* gain, int n) noexcept
{
    int k = 0;
    for (; k + 4 <= n; k += 4) {
        const __m256d g = _mm256_loadu_pd(gain + k);
        double* z = spectrum + 2 * k;
        _mm256_storeu_pd(z, _mm256_mul_pd(_mm256_loadu_pd(z), _mm256_permute4x64_pd(g, 0x50)));
        _mm256_storeu_pd(z + 4, _mm256_mul_pd(_mm256_loadu_pd(z + 4), _mm256_permute4x64_pd(g, 0xFA)));
    }
    for (; k < n; ++k) {
        spectrum[2 * k] *= gain[k];
        spectrum[2 * k + 1] *= gain[k];
    }
}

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
