#include "dsp/core/DenormalGuard.h"

#include <gtest/gtest.h>

#include <cfloat>

namespace nuvel {
namespace {

#if NUVEL_HAS_MXCSR
constexpr unsigned kFtzDaz = _MM_FLUSH_ZERO_ON | _MM_DENORMALS_ZERO_ON;

// Out of line, through volatile operands, so the products are computed at run time under the mode in force.
[[gnu::noinline]] double Product(double a, double b)
{
    volatile double x = a;
    volatile double y = b;
    return x * y;
}

TEST(DenormalGuard, FlushesInsideAndRestoresTheCallersModeExactly)
{
    const unsigned original = _mm_getcsr();
    // The default mode, and one with round-toward-zero and an unmasked-flag pattern the guard must not touch.
    const unsigned modes[] = {original & ~kFtzDaz, (original & ~kFtzDaz) | _MM_ROUND_TOWARD_ZERO};
    for (unsigned mode : modes) {
        _mm_setcsr(mode);
        // Without the guard a tiny product stays denormal and a denormal operand counts.
        EXPECT_GT(Product(1e-300, 1e-10), 0.0);
        EXPECT_GT(Product(DBL_TRUE_MIN, 0x1p52), 0.0);
        // The sticky exception flags those products raised are part of what comes back.
        const unsigned before = _mm_getcsr();
        {
            const DenormalGuard guard;
            EXPECT_EQ(_mm_getcsr() & kFtzDaz, kFtzDaz);
            EXPECT_EQ(Product(1e-300, 1e-10), 0.0);         // flush to zero: a denormal result becomes 0
            EXPECT_EQ(Product(DBL_TRUE_MIN, 0x1p52), 0.0);  // denormals are zero: 2^-1074 x 2^52 would be normal
            EXPECT_NEAR(Product(1e-200, 1e-100), 1e-300, 1e-315);  // normal arithmetic is untouched
        }
        EXPECT_EQ(_mm_getcsr(), before);
        EXPECT_EQ(before & ~0x3Fu, mode & ~0x3Fu);  // beyond the six flags, the mode set above
        EXPECT_GT(Product(1e-300, 1e-10), 0.0);
    }
    // A caller that already flushes keeps flushing.
    _mm_setcsr(original | kFtzDaz);
    { const DenormalGuard guard; }
    EXPECT_EQ(_mm_getcsr(), original | kFtzDaz);
    _mm_setcsr(original);
}
#else
TEST(DenormalGuard, FlushesInsideAndRestoresTheCallersModeExactly)
{
    GTEST_SKIP() << "no SSE control register on this processor";
}
#endif

}  // namespace
}  // namespace nuvel
