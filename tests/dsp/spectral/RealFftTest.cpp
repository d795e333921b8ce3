/*
 * Tests the real FFT, which turns n real samples into n / 2 + 1 complex bins and back, with a
 * scratch of n / 2 complex values supplied by the caller. The plain correctness tests come first
 * in kind: they compare with the complex transform of the same data, with a round trip and with
 * known spectra, within a tolerance. The other tests compare the forms with each other, mostly bit
 * for bit: pruned against whole, vector against plain, weighted or power input against bins
 * prepared beforehand, and shared arrays against separate ones. A reference form that is itself
 * wrong would therefore show in the first group, not in the second.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <utility>
#include <vector>

#include "dsp/core/CpuFeatures.h"
#include "dsp/spectral/FftPlan.h"
#include "dsp/spectral/RealFft.h"
#include "tests/support/FftTestSupport.h"

namespace nuvel {
namespace {

using test::Spectrum;

// Fill values for the guarded bin and sample arrays. A write outside the range handed to a call
// replaces one of them and is then found by GuardsIntact.
const FftComplex kGuardBin(-777.0, 777.0);
constexpr double kGuardSample = -777.0;

// Real lengths 2 .. 65536, each on its exact plan and on a plan four times larger (strided twiddles).
struct Case {
    int n;
    int planSize;
};
// Starts at 2, the smallest length with a whole half: one scratch value and two bins. The sixteen
// lengths give 32 cases, and the largest plan has 4 * 65536 = 262144 points.
std::vector<Case> Cases()
{
    std::vector<Case> v;
    for (int n = 2; n <= 65536; n *= 2) {
        v.push_back({n, n});
        v.push_back({n, 4 * n});
    }
    return v;
}

TEST(RealFft, ForwardMatchesComplexTransformOfTheRealSignal)
{
    for (const Case& c : Cases()) {
        SCOPED_TRACE(testing::Message() << "n " << c.n << " plan " << c.planSize);
        const FftPlan plan(c.planSize);
        const std::vector<double> input = test::RealNoise(c.n, 11u + static_cast<uint32_t>(c.n));
        // Building complex values from doubles sets each imaginary part to zero, which makes this
        // the same signal in complex form.
        Spectrum full(input.begin(), input.end());
        plan.Transform(full.data(), c.n, false);
        // The bins above n / 2 are the conjugates of those below for a real signal, so the real
        // transform does not return them. For n = 8, bins 0 to 4 stay and 5 to 7 are dropped.
        full.resize(static_cast<size_t>(c.n / 2 + 1));

        test::GuardedArray<FftComplex> output(c.n / 2 + 1, 8, kGuardBin);
        // Exactly n / 2 values between guards, which pins the scratch size a caller has to
        // provide.
        test::GuardedArray<FftComplex> scratch(c.n / 2, 0, kGuardBin);
        RealFft::Forward(plan, input.data(), output.Data(), c.n, scratch.Data());
        EXPECT_TRUE(output.GuardsIntact());
        EXPECT_TRUE(scratch.GuardsIntact());
        // Twice the usual allowance, because the complex result used as the expected value has
        // rounding errors of its own.
        EXPECT_LE(test::MaxAbsDifference(output.Data(), full.data(), c.n / 2 + 1),
                  2.0 * test::FftTolerance(c.n, test::Rms(full)));
        // Bins 0 and n / 2 are sums of the samples with weights of +1 and -1, so their imaginary
        // parts must be exactly zero and not just small.
        EXPECT_EQ(output.Data()[0].imag(), 0.0);
        EXPECT_EQ(output.Data()[c.n / 2].imag(), 0.0);
    }
}

// The pruned forms against the whole ones, for ordinary and special values: the forward of a signal whose upper
// half is zero (held as NaNs, which would reach the bins if read) gives the bins, and the inverse power's lower half
// the whole one's samples, bit for bit up to the sign of a zero or a NaN.
TEST(RealFft, PrunedFormsGiveTheWholeFormsValues)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    for (const Case& c : Cases()) {
        const FftPlan plan(c.planSize);
        const int half = c.n / 2;
        for (test::ValueKind kind : test::kValueKinds) {
            SCOPED_TRACE(testing::Message() << "n " << c.n << " plan " << c.planSize << " " << test::KindName(kind));
            const std::vector<double> values = test::ValuesOfKind(kind, c.n, 51u + static_cast<uint32_t>(c.n));
            // The whole form reads true zeros in the upper half, the pruned form gets NaNs there,
            // and both start from the same lower half. For n = 2 that is one sample and one
            // replaced value.
            std::vector<double> zeroUpper = values, poisonedUpper = values;
            std::fill(zeroUpper.begin() + half, zeroUpper.end(), 0.0);
            std::fill(poisonedUpper.begin() + half, poisonedUpper.end(), nan);
            Spectrum expected(static_cast<size_t>(half + 1)), scratch(static_cast<size_t>(half));
            RealFft::Forward(plan, zeroUpper.data(), expected.data(), c.n, scratch.data());
            test::GuardedArray<FftComplex> bins(half + 1, 8, kGuardBin);
            RealFft::ForwardZeroUpperHalf(plan, poisonedUpper.data(), bins.Data(), c.n, scratch.data());
            EXPECT_TRUE(bins.GuardsIntact());
            for (int k = 0; k <= half; ++k) {
                // SameValue is applied to the two parts separately, as the special values can make
                // one part NaN while the other is not.
                const FftComplex got = bins.Data()[k], want = expected[static_cast<size_t>(k)];
                ASSERT_TRUE(test::SameValue(got.real(), want.real()) &&
                            test::SameValue(got.imag(), want.imag()))
                    << "bin " << k << ": " << got << " against " << want;
            }

            // Bins of the same kind, as InversePower takes them.
            const std::vector<double> parts = test::ValuesOfKind(kind, 2 * (half + 1), 61u + static_cast<uint32_t>(c.n));
            // A complex value is stored as its real part followed by its imaginary part, so 2 *
            // (half + 1) doubles can be read as half + 1 bins: 10 doubles make 5 bins for n = 8.
            const auto* input = reinterpret_cast<const FftComplex*>(parts.data());
            std::vector<double> whole(static_cast<size_t>(c.n));
            RealFft::InversePower(plan, input, whole.data(), c.n, scratch.data());
            // Both rows have the same type, as the list requires, because the deduced pair stores
            // the names as pointers and not as arrays of different lengths.
            for (auto [name, lowerHalf] : {std::pair{"two at a time", &RealFft::InversePowerLowerHalf},
                                           std::pair{"plain", &RealFft::InversePowerLowerHalfPlain}}) {
                SCOPED_TRACE(name);
                // The output has room for all n samples even though only the first half is
                // compared. What the upper half holds afterwards is left open here, but the guards
                // beyond n must survive.
                test::GuardedArray<double> lower(c.n, 24, kGuardSample);
                lowerHalf(plan, input, lower.Data(), c.n, scratch.data());
                EXPECT_TRUE(lower.GuardsIntact());
                for (int t = 0; t < half; ++t)
                    ASSERT_TRUE(test::SameValue(lower.Data()[t], whole[static_cast<size_t>(t)]))
                        << "sample " << t << ": " << lower.Data()[t] << " against " << whole[static_cast<size_t>(t)];
            }
        }
    }
}

TEST(RealFft, InverseMatchesComplexInverseOfTheWholeSpectrum)
{
    for (const Case& c : Cases()) {
        SCOPED_TRACE(testing::Message() << "n " << c.n << " plan " << c.planSize);
        const FftPlan plan(c.planSize);
        const int half = c.n / 2;
        // A half spectrum of a real signal: bins 0 and n/2 real; the other half mirrors it conjugated.
        Spectrum bins = test::ComplexNoise(half + 1, 21u + static_cast<uint32_t>(c.n));
        // Without this the mirrored spectrum would not be Hermitian: bins 0 and n / 2 are their
        // own mirror images, so each has to equal its own conjugate.
        bins[0] = bins[0].real();
        bins[static_cast<size_t>(half)] = bins[static_cast<size_t>(half)].real();
        Spectrum full(static_cast<size_t>(c.n));
        for (int k = 0; k <= half; ++k)
            full[static_cast<size_t>(k)] = bins[static_cast<size_t>(k)];
        // Starts at 1 and stops before half, because the two end bins have no partner. For n = 8,
        // bins 1, 2 and 3 go to 7, 6 and 5.
        for (int k = 1; k < half; ++k)
            full[static_cast<size_t>(c.n - k)] = std::conj(bins[static_cast<size_t>(k)]);
        plan.Transform(full.data(), c.n, true);

        test::GuardedArray<double> output(c.n, 8, kGuardSample);
        test::GuardedArray<FftComplex> scratch(half, 24, kGuardBin);
        RealFft::Inverse(plan, bins.data(), output.Data(), c.n, scratch.Data());
        EXPECT_TRUE(output.GuardsIntact());
        EXPECT_TRUE(scratch.GuardsIntact());
        // The whole spectrum is Hermitian, so its complex inverse is real: both parts are checked.
        double worstReal = 0.0, worstImag = 0.0;
        for (int t = 0; t < c.n; ++t) {
            worstReal = std::max(worstReal, std::abs(output.Data()[t] - full[static_cast<size_t>(t)].real()));
            worstImag = std::max(worstImag, std::abs(full[static_cast<size_t>(t)].imag()));
        }
        const double tolerance = test::FftTolerance(c.n, test::Rms(full));
        // Checks the reference itself first: an imaginary part beyond rounding would mean that the
        // spectrum built above is not that of a real signal. The real parts get twice the
        // allowance since both sides of that comparison are rounded.
        EXPECT_LE(worstImag, tolerance);
        EXPECT_LE(worstReal, 2.0 * tolerance);
    }
}

TEST(RealFft, InverseOfForwardIsNTimesTheInput)
{
    for (const Case& c : Cases()) {
        SCOPED_TRACE(testing::Message() << "n " << c.n << " plan " << c.planSize);
        const FftPlan plan(c.planSize);
        // A fixed seed is enough here, as the expected value is the input itself and nothing is
        // kept between cases.
        const std::vector<double> input = test::RealNoise(c.n, 5u);
        Spectrum bins(static_cast<size_t>(c.n / 2 + 1)), scratch(static_cast<size_t>(c.n / 2));
        std::vector<double> output(static_cast<size_t>(c.n));
        RealFft::Forward(plan, input.data(), bins.data(), c.n, scratch.data());
        RealFft::Inverse(plan, bins.data(), output.data(), c.n, scratch.data());
        double worst = 0.0, sumSquares = 0.0;
        for (int t = 0; t < c.n; ++t) {
            // Neither direction scales, so the samples come back n times as large: 0.5 returns as
            // 4 for n = 8.
            worst = std::max(worst, std::abs(output[static_cast<size_t>(t)] - c.n * input[static_cast<size_t>(t)]));
            sumSquares += input[static_cast<size_t>(t)] * input[static_cast<size_t>(t)];
        }
        // The RMS of the expected output is n times the RMS of the input, taken from the mean
        // square. The factor of 4 leaves room for the errors of two real transforms in a row.
        EXPECT_LE(worst, 4.0 * test::FftTolerance(c.n, c.n * std::sqrt(sumSquares / c.n)));
    }
}

TEST(RealFft, ImpulseAndConstantGiveTheirKnownSpectra)
{
    for (const Case& c : Cases()) {
        SCOPED_TRACE(testing::Message() << "n " << c.n << " plan " << c.planSize);
        const FftPlan plan(c.planSize);
        Spectrum bins(static_cast<size_t>(c.n / 2 + 1)), scratch(static_cast<size_t>(c.n / 2));

        std::vector<double> impulse(static_cast<size_t>(c.n), 0.0);
        // All of the signal sits at sample 0, whose twiddle is 1 in each bin. No rounding takes
        // place, so the bins are compared for equality.
        impulse[0] = 1.0;
        RealFft::Forward(plan, impulse.data(), bins.data(), c.n, scratch.data());
        for (const FftComplex& b : bins)
            ASSERT_EQ(b, FftComplex(1.0, 0.0));

        const std::vector<double> constant(static_cast<size_t>(c.n), 1.0);
        RealFft::Forward(plan, constant.data(), bins.data(), c.n, scratch.data());
        // Adding up a power of two of ones is exact in doubles, so bin 0 must be n itself. The
        // remaining bins cancel and only have to be close to zero.
        EXPECT_EQ(bins[0], FftComplex(c.n, 0.0));
        double worst = 0.0;
        for (size_t k = 1; k < bins.size(); ++k)
            worst = std::max(worst, std::abs(bins[k]));
        // The limit is scaled by the samples' own size, 1.0, and not by the n that stands in bin
        // 0.
        EXPECT_LE(worst, test::FftTolerance(c.n, 1.0));
    }
}

// Where the processor has AVX the pair loops run two bins at a time in the plain loops' own operations: every
// bin and sample must come out bit for bit as the plain form gives it, including zero signs (an impulse, and a
// spectrum with zero imaginary parts as the kernel design feeds it).
TEST(RealFft, PairLoopsTwoAtATimeMatchThePlainFormBitForBit)
{
    // The test is reported as skipped, not as passed, on a processor without AVX, since there is
    // then no vector loop to compare.
    if (!hasAvx())
        GTEST_SKIP() << "no AVX on this processor";
    // Compares the bytes, because == would accept 0.0 for -0.0 and would reject a NaN against
    // itself.
    const auto isSame = [](double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; };
    for (const Case& c : Cases()) {
        SCOPED_TRACE(testing::Message() << "n " << c.n << " plan " << c.planSize);
        const FftPlan plan(c.planSize);
        const int half = c.n / 2;
        // The dense pass uses noise, in which zeros are not to be expected. The sparse pass brings
        // in exact zeros, where a changed order or sign of an operation shows up in the sign of
        // the result.
        for (bool isSparse : {false, true}) {
            std::vector<double> input = test::RealNoise(c.n, 31u + static_cast<uint32_t>(c.n));
            Spectrum bins = test::ComplexNoise(half + 1, 41u + static_cast<uint32_t>(c.n));
            if (isSparse) {
                // An impulse: every bin is exactly (1, 0), so the imaginary parts are exact zeros.
                std::fill(input.begin(), input.end(), 0.0);
                input[0] = 1.0;
                for (int k = 0; k <= half; ++k) {
                    const double magnitude = std::abs(bins[static_cast<size_t>(k)].real());
                    // Real bins with alternating signs: +|re| at even k and -|re| at odd k, with
                    // imaginary parts of exactly zero. In the dense pass the two end bins keep the
                    // imaginary parts of the noise, and both forms have to treat those alike.
                    bins[static_cast<size_t>(k)] = FftComplex((k & 1) ? -magnitude : magnitude, 0.0);
                }
            }
            Spectrum plainBins(static_cast<size_t>(half + 1)), vectorBins(static_cast<size_t>(half + 1));
            Spectrum scratch(static_cast<size_t>(half));
            RealFft::ForwardPlain(plan, input.data(), plainBins.data(), c.n, scratch.data());
            RealFft::Forward(plan, input.data(), vectorBins.data(), c.n, scratch.data());
            for (int k = 0; k <= half; ++k) {
                // The parts are compared one by one, so a zero of the wrong sign in either of them
                // fails the bin.
                ASSERT_TRUE(isSame(plainBins[k].real(), vectorBins[k].real()) &&
                            isSame(plainBins[k].imag(), vectorBins[k].imag()))
                    << "forward bin " << k;
            }

            std::vector<double> plainOut(static_cast<size_t>(c.n)), vectorOut(static_cast<size_t>(c.n));
            RealFft::InversePlain(plan, bins.data(), plainOut.data(), c.n, scratch.data());
            RealFft::Inverse(plan, bins.data(), vectorOut.data(), c.n, scratch.data());
            for (int t = 0; t < c.n; ++t)
                ASSERT_TRUE(isSame(plainOut[t], vectorOut[t])) << "inverse sample " << t;
        }
    }
}

// A length on a larger plan reads that plan's twiddles at a stride of a power of two, which are the exact plan's
// values bit for bit: forward and inverse, both forms, give the same bits on either plan.
TEST(RealFft, ALargerPlanGivesTheExactPlansResultsBitForBit)
{
    // Compares both parts of a complex value at once by their bytes, so signed zeros count as
    // different.
    const auto isSame = [](FftComplex a, FftComplex b) { return std::memcmp(&a, &b, sizeof a) == 0; };
    // Stops at 16384 because the larger factor below already makes that a plan of 1048576 points.
    for (int n = 2; n <= 16384; n *= 2) {
        const FftPlan exact(n);
        // The factor is also the stride. With n = 8 and factor 2 the larger plan has 8 twiddles,
        // and its entries 0, 2, 4 and 6 must equal the 4 entries of the exact plan. The factor 64
        // checks the same over a wide gap.
        for (int factor : {2, 64}) {
            SCOPED_TRACE(testing::Message() << "n " << n << " plan " << n * factor);
            const FftPlan larger(n * factor);
            const std::vector<double> input = test::RealNoise(n, 51u + static_cast<uint32_t>(n));
            const Spectrum bins = test::ComplexNoise(n / 2 + 1, 61u + static_cast<uint32_t>(n));
            for (bool plain : {false, true}) {
                // The results of the exact plan go into a and those of the larger plan into b. The
                // inputs and the form are the same for both, so the plan is the only thing that
                // differs.
                Spectrum a(static_cast<size_t>(n / 2 + 1)), b(a.size()), scratch(static_cast<size_t>(n / 2));
                (plain ? RealFft::ForwardPlain : RealFft::Forward)(exact, input.data(), a.data(), n, scratch.data());
                (plain ? RealFft::ForwardPlain : RealFft::Forward)(larger, input.data(), b.data(), n, scratch.data());
                for (size_t k = 0; k < a.size(); ++k) ASSERT_TRUE(isSame(a[k], b[k])) << "forward bin " << k;
                std::vector<double> x(static_cast<size_t>(n)), y(x.size());
                (plain ? RealFft::InversePlain : RealFft::Inverse)(exact, bins.data(), x.data(), n, scratch.data());
                (plain ? RealFft::InversePlain : RealFft::Inverse)(larger, bins.data(), y.data(), n, scratch.data());
                // The whole output is compared as bytes at once, so the message cannot name a
                // sample.
                ASSERT_EQ(std::memcmp(x.data(), y.data(), x.size() * sizeof(double)), 0) << "inverse";
            }
        }
    }
}

// The weights folded into the inverse's first pass give what weighting the bins first gives, in both forms; the
// bins are left as they were. Weights of 0 and 1, negative ones and bins of exact zeros included.
TEST(RealFft, InverseWeightedIsTheInverseOfTheWeightedBinsBitForBit)
{
    const auto isSame = [](double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; };
    for (const Case& c : Cases()) {
        SCOPED_TRACE(testing::Message() << "n " << c.n << " plan " << c.planSize);
        const FftPlan plan(c.planSize);
        const int half = c.n / 2;
        Spectrum bins = test::ComplexNoise(half + 1, 51u + static_cast<uint32_t>(c.n));
        std::vector<double> weight = test::RealNoise(half + 1, 61u + static_cast<uint32_t>(c.n));
        // Every third weight is replaced, alternately by 0 and 1: k = 0 gets 0, k = 3 gets 1, k =
        // 6 gets 0. The other weights stay noise.
        for (int k = 0; k <= half; k += 3) weight[static_cast<size_t>(k)] = (k / 3) % 2 == 0 ? 0.0 : 1.0;
        // Bins 0, 7, 14 and so on become zeros of both signs. A negative weight flips the sign of
        // a zero, so a form that applied the weight at another point of its arithmetic could
        // differ in that bit.
        for (int k = 0; k <= half; k += 7) bins[static_cast<size_t>(k)] = FftComplex(0.0, -0.0);
        Spectrum weighted = bins;
        // A real factor scales the two parts separately. The folded form has to match exactly this
        // product, rounding included.
        for (int k = 0; k <= half; ++k) weighted[static_cast<size_t>(k)] *= weight[static_cast<size_t>(k)];
        // Kept to show after each call that the bins were only read. The scratch is a separate
        // array here, so a change could not come from the caller's own overlap.
        const Spectrum original = bins;
        Spectrum scratch(static_cast<size_t>(half));
        using Inverse = void (*)(const FftPlan&, const FftComplex*, double*, int, FftComplex*) noexcept;
        using Weighted = void (*)(const FftPlan&, const FftComplex*, const double*, double*, int, FftComplex*) noexcept;
        // Each weighted form is paired with the plain inverse of its own kind, so that a mismatch
        // points at the folding of the weights and not at a difference between the kernels.
        const std::pair<Inverse, Weighted> forms[] = {{RealFft::Inverse, RealFft::InverseWeighted},
                                                      {RealFft::InversePlain, RealFft::InverseWeightedPlain}};
        for (const auto& [inverse, inverseWeighted] : forms) {
            std::vector<double> expected(static_cast<size_t>(c.n)), actual(static_cast<size_t>(c.n));
            inverse(plan, weighted.data(), expected.data(), c.n, scratch.data());
            inverseWeighted(plan, bins.data(), weight.data(), actual.data(), c.n, scratch.data());
            for (int t = 0; t < c.n; ++t) ASSERT_TRUE(isSame(expected[t], actual[t])) << "sample " << t;
            ASSERT_TRUE(std::equal(bins.begin(), bins.end(), original.begin()));
        }
    }
}

// The squared magnitudes taken in the inverse's first pass give what the array of (|X[k]|^2, 0) gives, in both forms
// (bins of zeros, of negative zeros and of one part alone included); the bins are left as they were.
TEST(RealFft, InversePowerIsTheInverseOfTheSquaredMagnitudesBitForBit)
{
    for (const Case& c : Cases()) {
        SCOPED_TRACE(testing::Message() << "n " << c.n << " plan " << c.planSize);
        const FftPlan plan(c.planSize);
        const int half = c.n / 2;
        Spectrum bins = test::ComplexNoise(half + 1, 71u + static_cast<uint32_t>(c.n));
        // Every fifth bin loses its noise: even k gets (-0.0, 3.0), whose power is 9, and odd k
        // gets (-0.0, 0.0), whose power is 0. So k = 0 and 10 have one part alone and k = 5 has
        // none.
        for (int k = 0; k <= half; k += 5) bins[static_cast<size_t>(k)] = FftComplex(-0.0, k % 2 ? 0.0 : 3.0);
        Spectrum power(bins.size());
        // std::norm is the squared magnitude, re * re + im * im, with no square root. The
        // imaginary part is a positive zero, and the folded form has to act as if it had read that
        // same zero.
        for (size_t k = 0; k < bins.size(); ++k) power[k] = FftComplex(std::norm(bins[k]), 0.0);
        const Spectrum original = bins;
        Spectrum scratch(static_cast<size_t>(half));
        using Inverse = void (*)(const FftPlan&, const FftComplex*, double*, int, FftComplex*) noexcept;
        const std::pair<Inverse, Inverse> forms[] = {{RealFft::Inverse, RealFft::InversePower},
                                                     {RealFft::InversePlain, RealFft::InversePowerPlain}};
        for (const auto& [inverse, inversePower] : forms) {
            std::vector<double> expected(static_cast<size_t>(c.n)), actual(static_cast<size_t>(c.n));
            // The expected samples come from the ordinary inverse on the prepared array. The power
            // form then gets the raw bins and has to square them on the way.
            inverse(plan, power.data(), expected.data(), c.n, scratch.data());
            inversePower(plan, bins.data(), actual.data(), c.n, scratch.data());
            ASSERT_EQ(std::memcmp(expected.data(), actual.data(), expected.size() * sizeof(double)), 0);
            ASSERT_TRUE(std::equal(bins.begin(), bins.end(), original.begin()));
        }
    }
}

// Every form run in the arrays it fills (the forward's bins in its scratch, an inverse's samples in its scratch, its
// scratch over its own bins, and both) gives the values it gives with arrays apart, bit for bit.
TEST(RealFft, FormsRunInTheirOwnArraysGiveTheSameValuesBitForBit)
{
    using Forward = void (*)(const FftPlan&, const double*, FftComplex*, int, FftComplex*) noexcept;
    using Inverse = void (*)(const FftPlan&, const FftComplex*, double*, int, FftComplex*) noexcept;
    // The form for a zero upper half has to stay last, because the loop clears half of the shared
    // signal for it and the forms after it would see that too.
    const std::pair<const char*, Forward> forwards[] = {
        {"forward", RealFft::Forward}, {"forward plain", RealFft::ForwardPlain},
        {"forward, zero upper half", RealFft::ForwardZeroUpperHalf}};
    // The lower-half forms give only the first n/2 samples.
    const struct {
        const char* name;
        Inverse form;
        // True where only the first n / 2 samples are defined by the form. It sets how many
        // doubles are compared.
        bool lowerHalf;
    } inverses[] = {{"inverse", RealFft::Inverse, false},
                    {"inverse plain", RealFft::InversePlain, false},
                    {"power", RealFft::InversePower, false},
                    {"power plain", RealFft::InversePowerPlain, false},
                    {"power, lower half", RealFft::InversePowerLowerHalf, true},
                    {"power, lower half plain", RealFft::InversePowerLowerHalfPlain, true}};
    // Takes untyped pointers and a count in doubles, so that samples stored in a complex array can
    // be compared with samples in a plain one.
    const auto same = [](const void* a, const void* b, size_t doubles) {
        return std::memcmp(a, b, doubles * sizeof(double)) == 0;
    };
    for (const Case& c : Cases()) {
        SCOPED_TRACE(testing::Message() << "n " << c.n << " plan " << c.planSize);
        const FftPlan plan(c.planSize);
        const int half = c.n / 2;
        std::vector<double> signal = test::RealNoise(c.n, 81u + static_cast<uint32_t>(c.n));
        for (const auto& [name, forward] : forwards) {
            SCOPED_TRACE(name);
            // Meets the condition of this form: its result is the transform of the signal only if
            // the upper half really is zero.
            if (forward == RealFft::ForwardZeroUpperHalf) std::fill(signal.begin() + half, signal.end(), 0.0);
            Spectrum apart(static_cast<size_t>(half + 1)), scratch(static_cast<size_t>(half));
            // Serves as both output and scratch, so it needs the larger of the two sizes: n / 2 +
            // 1 for the bins against n / 2 for the scratch.
            Spectrum own(static_cast<size_t>(half + 1));
            forward(plan, signal.data(), apart.data(), c.n, scratch.data());
            forward(plan, signal.data(), own.data(), c.n, own.data());
            ASSERT_TRUE(same(own.data(), apart.data(), 2 * apart.size()));
        }

        // Stays constant, as the calls below that share arrays destroy their bins and work on
        // copies of these.
        const Spectrum bins = test::ComplexNoise(half + 1, 91u + static_cast<uint32_t>(c.n));
        for (const auto& inverse : inverses) {
            SCOPED_TRACE(inverse.name);
            const size_t compared = static_cast<size_t>(inverse.lowerHalf ? half : c.n);
            std::vector<double> apart(static_cast<size_t>(c.n));
            Spectrum scratch(static_cast<size_t>(half));
            inverse.form(plan, bins.data(), apart.data(), c.n, scratch.data());

            // n / 2 complex values are exactly n doubles, so the samples fill the scratch without
            // a gap: 4 values hold the 8 samples for n = 8.
            Spectrum inScratch(static_cast<size_t>(half));
            inverse.form(plan, bins.data(), reinterpret_cast<double*>(inScratch.data()), c.n, inScratch.data());
            EXPECT_TRUE(same(inScratch.data(), apart.data(), compared)) << "samples in the scratch";

            // The bins array has one value more than the scratch needs, so it can take over that
            // role. The call overwrites its own input, which is allowed only because the form
            // reads each bin before it stores over it.
            Spectrum overBins = bins;
            std::vector<double> samples(static_cast<size_t>(c.n));
            inverse.form(plan, overBins.data(), samples.data(), c.n, overBins.data());
            EXPECT_TRUE(same(samples.data(), apart.data(), compared)) << "scratch over the bins";

            // The previous call used this array as its scratch, so the bins have to be copied in
            // again.
            overBins = bins;
            // One array is bins, samples and scratch at the same time. It holds n + 2 doubles, of
            // which the samples take the first n.
            inverse.form(plan, overBins.data(), reinterpret_cast<double*>(overBins.data()), c.n, overBins.data());
            EXPECT_TRUE(same(overBins.data(), apart.data(), compared)) << "samples over the bins";
        }
    }
}

}  // namespace
}  // namespace nuvel
