/*
 * Tests the complex FFT plan: its size and twiddle table first, then its transforms against a
 * direct DFT, against the plan's own reference transform and against identities such as Parseval
 * and linearity. The optimised kernels are held to the reference within a tolerance, while the
 * out-of-place and pruned overloads must reproduce the values of the whole transform of the same
 * kernel. Many tests run a length on a plan of its own size and on a larger one, because the
 * larger table is then read at a stride. Guarded arrays around the data show writes outside the
 * range a call was given.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <map>
#include <utility>
#include <vector>

#include "dsp/spectral/FftPlan.h"
#include "tests/support/FftTestSupport.h"

namespace nuvel {
namespace {

using test::Spectrum;

// Bounds the lengths of the sweeps. Where a test multiplies the length to get its plan size, the
// plans themselves go beyond this, up to 4 * 65536 = 262144.
constexpr int kLargestPlan = 65536;
// The direct DFT is O(N^2): lengths up to here are checked bin by bin, longer ones at sampled bins.
constexpr int kLargestFullDft = 8192;

// Lists 1, 2, 4 and so on up to and including largest: 8 gives {1, 2, 4, 8}, 9 gives the same list
// and 0 gives an empty one. Keep largest below 2^30, since n would otherwise overflow int when it
// is doubled past that value.
std::vector<int> PowersOfTwo(int largest)
{
    std::vector<int> v;
    for (int n = 1; n <= largest; n *= 2)
        v.push_back(n);
    return v;
}

// The constructor rounds a request up and never fails on a small one: zero and negative requests
// give the smallest plan, size 1. The rows on either side of 8192 pin the rounding: 8191 goes up
// to 8192, 8192 stays, and 8193 doubles to 16384.
TEST(FftPlan, SizeIsTheNextPowerOfTwo)
{
    struct Case {
        int requested;
        int size;
    };
    const Case cases[] = {
        {-7, 1}, {0, 1}, {1, 1}, {2, 2}, {3, 4}, {5, 8}, {1000, 1024}, {8191, 8192}, {8192, 8192}, {8193, 16384},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.requested);
        const FftPlan plan(c.requested);
        EXPECT_EQ(plan.Size(), c.size);
        // Half a circle of twiddles is kept, so size 1024 has 512 entries. Integer division makes
        // the count 0 for a plan of size 1, whose table must be empty.
        EXPECT_EQ(plan.Twiddles().size(), static_cast<size_t>(c.size / 2));
    }
}

// Entry k of the table must be e^(-2 pi i k / size), the forward sign. On 8192 entries, index 1024
// is an eighth of a turn clockwise, which is (h, -h), and index 2048 is a quarter turn, (0, -1).
// Index 4096 would be half a turn and is already past the end of the table.
TEST(FftPlan, TwiddlesAreRootsOfUnityOfThePlanSize)
{
    // Entries at the eighths of the circle have known values; 1e-15 is a few ulps of cos and sin.
    const FftPlan plan(8192);
    // The cosine and the sine of an eighth of a turn, about 0.7071.
    const double h = std::sqrt(0.5);
    struct Case {
        int index;
        double re, im;
    };
    const Case cases[] = {{0, 1.0, 0.0}, {1024, h, -h}, {2048, 0.0, -1.0}, {3072, -h, -h}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.index);
        const FftComplex w = plan.Twiddles()[static_cast<size_t>(c.index)];
        // Near rather than equal, because a rounded angle need not give an exact zero: the cosine
        // of the double closest to pi / 2 is about 6e-17, well inside the 1e-15 allowed.
        EXPECT_NEAR(w.real(), c.re, 1e-15);
        EXPECT_NEAR(w.imag(), c.im, 1e-15);
    }
}

// Every plan size up to 65536 and every length it serves up to 8192, both directions, against the direct
// DFT: this covers the stride through a larger plan's table (length 8 on a plan of 16 and so on).
TEST(FftPlan, MatchesDirectDftForEveryPlanSizeAndLength)
{
    // The direct DFT depends on the input alone, not on the plan, so it is computed once per
    // length and reused. Length 8192 costs about 67 million terms in each direction and comes up
    // for four plan sizes, from 8192 to 65536.
    std::map<int, std::pair<Spectrum, Spectrum>> reference;  // length -> (forward, inverse) of its input
    for (int planSize : PowersOfTwo(kLargestPlan)) {
        const FftPlan plan(planSize);
        // A length may not exceed the plan's size, hence the minimum: a plan of 4 runs lengths 1,
        // 2 and 4, and a plan of 65536 stops at 8192.
        for (int n : PowersOfTwo(std::min(planSize, kLargestFullDft))) {
            // The seed must depend on the length only. If the plan size went into it, the cached
            // reference would belong to a different input from the second plan size on.
            const Spectrum input = test::ComplexNoise(n, 100u + static_cast<uint32_t>(n));
            auto found = reference.find(n);
            // First use of this length: both directions are computed and stored, and found then
            // points at the new entry, so the code below need not tell the two cases apart.
            if (found == reference.end())
                found = reference.emplace(n, std::make_pair(test::Dft(input, false), test::Dft(input, true))).first;
            for (bool inverse : {false, true}) {
                SCOPED_TRACE(testing::Message() << "plan " << planSize << " length " << n << " inverse " << inverse);
                const Spectrum& expected = inverse ? found->second.second : found->second.first;
                // The transform overwrites its data, so each run starts from a fresh copy and
                // input stays as it was for the other direction.
                Spectrum data = input;
                plan.Transform(data.data(), n, inverse);
                // The allowance scales with the length and with the RMS of the expected output,
                // since rounding errors grow with the size of the values that are summed.
                EXPECT_LE(test::MaxAbsDifference(data.data(), expected.data(), n),
                          test::FftTolerance(n, test::Rms(expected)));
                // Puts the input back: data now holds the result of the previous transform. The
                // reference transform is checked here against the direct DFT because a later test
                // uses it as the expected value up to length 65536.
                data = input;
                plan.TransformReference(data.data(), n, inverse);
                EXPECT_LE(test::MaxAbsDifference(data.data(), expected.data(), n),
                          test::FftTolerance(n, test::Rms(expected)));
            }
        }
    }
}

// A single direct bin costs N terms, so thirteen bins of length 65536 take about 850 thousand
// terms where the whole DFT would take about 4.3 billion. That makes lengths above kLargestFullDft
// affordable.
TEST(FftPlan, LongLengthsMatchDirectDftAtSampledBins)
{
    struct Case {
        int planSize;
        int length;
    };
    // Plans of exactly the length, together with strides of 4 (16384 on 65536) and 2 (32768 on
    // 65536).
    const Case cases[] = {{16384, 16384}, {65536, 16384}, {65536, 32768}, {65536, 65536}};
    for (const Case& c : cases) {
        const FftPlan plan(c.planSize);
        const Spectrum input = test::ComplexNoise(c.length, 7u + static_cast<uint32_t>(c.length));
        // The RMS of the output without computing the whole output: by Parseval an unscaled DFT
        // multiplies the RMS by sqrt(N), which is 128 for length 16384. Both directions have the
        // same factor.
        const double rms = std::sqrt(static_cast<double>(c.length)) * test::Rms(input);
        const int64_t n = c.length;
        // Both ends, the neighbours of the quarter and the half, where an index error in a pass
        // tends to show, and a few bins with no special place. With the lengths above, 16384 or
        // more, each index lies inside the array.
        const int64_t bins[] = {0, 1, 2, 3, 5, n / 4 - 1, n / 4, n / 2 - 1, n / 2, n / 2 + 1, 3 * n / 4 + 7, n - 1, 12345 % n};
        for (bool inverse : {false, true}) {
            SCOPED_TRACE(testing::Message() << "plan " << c.planSize << " length " << n << " inverse " << inverse);
            Spectrum data = input;
            plan.Transform(data.data(), c.length, inverse);
            for (int64_t k : bins) {
                SCOPED_TRACE(k);
                const FftComplex expected = test::DftBin(input, k, inverse);
                EXPECT_LE(std::abs(data[static_cast<size_t>(k)] - expected), test::FftTolerance(c.length, rms));
            }
        }
    }
}

// Transform (with AVX2 where the processor has it) and its baseline x86-64 form.
TEST(FftPlan, OptimisedTransformMatchesReferenceOnMisalignedGuardedBuffers)
{
    using TransformFn = void (FftPlan::*)(FftComplex*, int, bool) const noexcept;
    // The member pointer type selects the in-place overload of Transform, which also has
    // out-of-place and pruned overloads. Without the declared type the address would be ambiguous.
    const std::pair<const char*, TransformFn> forms[] = {{"Transform", &FftPlan::Transform},
                                                         {"TransformBaseline", &FftPlan::TransformBaseline}};
    for (int n : PowersOfTwo(kLargestPlan)) {
        // Stride 1 and stride 4 through the twiddle table.
        for (int planSize : {n, 4 * n}) {
            const FftPlan plan(planSize);
            const Spectrum input = test::ComplexNoise(n, 900u + static_cast<uint32_t>(n));
            // Index 0 is the forward result and index 1 the inverse one, so that the bool can
            // index the array below: expected[inverse].
            Spectrum expected[2] = {input, input};
            plan.TransformReference(expected[0].data(), n, false);
            plan.TransformReference(expected[1].data(), n, true);
            for (const auto& [name, transform] : forms) {
                // Moves the start of the data, so that a kernel that counts on aligned loads or
                // stores does not pass by luck of the allocation.
                for (int misalign : {0, 8, 24}) {
                    for (bool inverse : {false, true}) {
                        SCOPED_TRACE(testing::Message() << name << " length " << n << " plan " << planSize
                                                        << " misalign " << misalign << " inverse " << inverse);
                        // A new array for each run: a guard damaged by one combination must not
                        // make the next ones fail as well.
                        test::GuardedArray<FftComplex> data(n, misalign, FftComplex(1234.5, -1234.5));
                        std::copy(input.begin(), input.end(), data.Data());
                        (plan.*transform)(data.Data(), n, inverse);
                        EXPECT_TRUE(data.GuardsIntact());
                        // Compared within a tolerance and not for equality, because the kernels
                        // may order their operations differently from the reference and so round
                        // differently.
                        EXPECT_LE(test::MaxAbsDifference(data.Data(), expected[inverse].data(), n),
                                  test::FftTolerance(n, test::Rms(expected[inverse])));
                    }
                }
            }
        }
    }
}

// From one array into another the first pass does the copy: the values must be the in-place ones bit for bit,
// the source untouched, and arrays that overlap without being the same handled as the in-place case.
TEST(FftPlan, OutOfPlaceTransformGivesTheInPlaceValues)
{
    using InPlaceFn = void (FftPlan::*)(FftComplex*, int, bool) const noexcept;
    using OutOfPlaceFn = void (FftPlan::*)(const double*, double*, int, bool) const noexcept;
    // Ties an in-place overload to the out-of-place overload of the same kernel. Exact equality is
    // asked for only within such a pair, not between Transform and TransformBaseline.
    struct Form {
        const char* name;
        InPlaceFn inPlace;
        OutOfPlaceFn outOfPlace;
    };
    // The same name appears twice in a row on purpose: the type of each member picks a different
    // overload.
    const Form forms[] = {{"Transform", &FftPlan::Transform, &FftPlan::Transform},
                          {"TransformBaseline", &FftPlan::TransformBaseline, &FftPlan::TransformBaseline}};
    const FftComplex guard(1234.5, -1234.5);
    for (int n : PowersOfTwo(kLargestPlan)) {
        // Twice the length, so that each length reads the table at stride 2.
        const FftPlan plan(2 * n);
        const Spectrum input = test::ComplexNoise(n, 300u + static_cast<uint32_t>(n));
        for (const Form& form : forms) {
            for (bool inverse : {false, true}) {
                SCOPED_TRACE(testing::Message() << form.name << " length " << n << " inverse " << inverse);
                Spectrum expected = input;
                (plan.*form.inPlace)(expected.data(), n, inverse);

                // The two arrays get different offsets, so source and destination do not share an
                // alignment.
                test::GuardedArray<FftComplex> source(n, 8, guard), destination(n, 24, guard);
                std::copy(input.begin(), input.end(), source.Data());
                (plan.*form.outOfPlace)(reinterpret_cast<const double*>(source.Data()),
                                        reinterpret_cast<double*>(destination.Data()), n, inverse);
                EXPECT_TRUE(source.GuardsIntact());
                EXPECT_TRUE(destination.GuardsIntact());
                EXPECT_TRUE(std::equal(input.begin(), input.end(), source.Data()));
                EXPECT_TRUE(std::equal(expected.begin(), expected.end(), destination.Data()));

                // Shifted by one value onto itself, either way.
                for (int shift : {1, -1}) {
                    SCOPED_TRACE(testing::Message() << "overlap " << shift);
                    // One value more than the length, so that both ranges fit: for shift 1 the
                    // source starts at 0 and the destination at 1, for shift -1 the other way
                    // round. The guards then lie directly beyond the two ranges.
                    test::GuardedArray<FftComplex> both(n + 1, 0, guard);
                    FftComplex* from = both.Data() + (shift > 0 ? 0 : 1);
                    FftComplex* to = from + shift;
                    std::copy(input.begin(), input.end(), from);
                    (plan.*form.outOfPlace)(reinterpret_cast<const double*>(from), reinterpret_cast<double*>(to), n,
                                            inverse);
                    EXPECT_TRUE(both.GuardsIntact());
                    // Only the destination can be checked here, since writing it also overwrites
                    // all but one value of the source. At length 1 the ranges merely touch and the
                    // call has to act as a plain copy.
                    EXPECT_TRUE(std::equal(expected.begin(), expected.end(), to));
                }
            }
        }
    }
}

// The pruned forms give the whole transform's values bit for bit up to the sign of a zero or a NaN: the lower
// half of the result, or every value when the input's zero half is skipped; on every length, both kernels, in
// place and out of place, for ordinary and special values. The half that is not to be read holds NaNs, which
// would reach the result if it were.
TEST(FftPlan, PrunedTransformsGiveTheWholeTransformsValues)
{
    using WholeFn = void (FftPlan::*)(const double*, double*, int, bool) const noexcept;
    using PrunedFn = void (FftPlan::*)(const double*, double*, int, bool, FftPruning) const noexcept;
    // Pairs the whole transform with the pruned overload of the same kernel, the one that takes an
    // FftPruning.
    struct Form {
        const char* name;
        WholeFn whole;
        PrunedFn pruned;
    };
    const Form forms[] = {{"Transform", &FftPlan::Transform, &FftPlan::Transform},
                          {"TransformBaseline", &FftPlan::TransformBaseline, &FftPlan::TransformBaseline}};
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double guard = 1234.5;
    for (int n : PowersOfTwo(kLargestPlan)) {
        // Counts in doubles, two for each complex value: n = 8 gives 16 and 8. For n = 1 half is
        // 0, so the single value belongs to the zero upper half and the pruned form must write
        // zeros although it is handed NaNs.
        const int doubles = 2 * n, half = 2 * (n / 2);
        for (int planSize : {n, 2 * n}) {
            const FftPlan plan(planSize);
            for (test::ValueKind kind : test::kValueKinds) {
                const std::vector<double> values = test::ValuesOfKind(kind, doubles, 40u + static_cast<uint32_t>(n));
                // Two versions of one input: the whole transform gets real zeros in the upper
                // half, the pruned one gets NaNs in the same places.
                std::vector<double> zeroUpper = values, poisonedUpper = values;
                std::fill(zeroUpper.begin() + half, zeroUpper.end(), 0.0);
                std::fill(poisonedUpper.begin() + half, poisonedUpper.end(), nan);
                for (const Form& form : forms) {
                    for (bool inverse : {false, true}) {
                        for (bool inPlace : {false, true}) {
                            SCOPED_TRACE(testing::Message() << form.name << " length " << n << " plan " << planSize
                                                            << " " << test::KindName(kind) << " inverse " << inverse
                                                            << " in place " << inPlace);
                            // Each pruning: the data the caller holds, the whole transform's input, the doubles
                            // compared.
                            struct Row {
                                FftPruning pruning;
                                // References to the vectors above, which outlive the rows, so no
                                // data is copied per pruning.
                                const std::vector<double>& held;
                                const std::vector<double>& whole;
                                int compared;
                            };
                            // With the upper input taken as zero, the full output is compared.
                            // With only the lower output asked for, both calls get the same input
                            // and the comparison stops at half, because the rest is not part of
                            // the promise.
                            const Row rows[] = {{FftPruning::ZeroUpperInput, poisonedUpper, zeroUpper, doubles},
                                                {FftPruning::LowerOutputOnly, values, values, half}};
                            for (const Row& row : rows) {
                                SCOPED_TRACE(testing::Message() << "pruning " << static_cast<int>(row.pruning));
                                std::vector<double> expected(static_cast<size_t>(doubles));
                                (plan.*form.whole)(row.whole.data(), expected.data(), n, inverse);
                                test::GuardedArray<double> out(doubles, 24, guard);
                                // In place, the output array is loaded first and passed as both
                                // source and destination. Otherwise the source is the held vector
                                // itself.
                                if (inPlace) {
                                    std::copy(row.held.begin(), row.held.end(), out.Data());
                                    (plan.*form.pruned)(out.Data(), out.Data(), n, inverse, row.pruning);
                                } else {
                                    (plan.*form.pruned)(row.held.data(), out.Data(), n, inverse, row.pruning);
                                }
                                EXPECT_TRUE(out.GuardsIntact());
                                // ASSERT leaves the test at the first difference, so one wrong
                                // kernel does not print a message for each of up to 131072
                                // doubles.
                                for (int i = 0; i < row.compared; ++i)
                                    ASSERT_TRUE(test::SameValue(out.Data()[i], expected[i]))
                                        << "double " << i << ": " << out.Data()[i] << " against " << expected[i];
                            }
                        }
                    }
                }
            }
        }
    }
}

// (plan size, length) rows for the transform identities: exact plans, larger plans, odd and even log2.
struct IdentityCase {
    int planSize;
    int length;
};
// No length exceeds its plan. The rows with a larger plan give strides of 2 (8 on 16), 4 (256 on
// 1024) and 2 (8192 on 16384).
constexpr IdentityCase kIdentityCases[] = {
    {2, 2}, {4, 4}, {8, 8}, {16, 8}, {32, 32}, {64, 64}, {128, 128}, {1024, 256}, {4096, 4096}, {8192, 8192},
    {16384, 8192}, {65536, 65536},
};

// Neither direction divides by the length, so a round trip multiplies by N: a value of 0.5 comes
// back as 4 at length 8. Callers that want the input back have to scale it themselves.
TEST(FftPlan, ForwardThenInverseReturnsTheDataTimesLength)
{
    for (const IdentityCase& c : kIdentityCases) {
        SCOPED_TRACE(testing::Message() << "plan " << c.planSize << " length " << c.length);
        const FftPlan plan(c.planSize);
        const Spectrum input = test::ComplexNoise(c.length, 31u);
        Spectrum data = input;
        plan.Transform(data.data(), c.length, false);
        plan.Transform(data.data(), c.length, true);
        Spectrum expected = input;
        for (FftComplex& v : expected)
            v *= static_cast<double>(c.length);
        // Doubled because the errors of two transforms add up. The RMS is that of the scaled data,
        // N times the input's.
        EXPECT_LE(test::MaxAbsDifference(data.data(), expected.data(), c.length),
                  2.0 * test::FftTolerance(c.length, test::Rms(expected)));
    }
}

TEST(FftPlan, ParsevalHolds)
{
    // Sum |X|^2 = N sum |x|^2; a sum of N squares carries about N ulps of relative rounding at most.
    for (const IdentityCase& c : kIdentityCases) {
        for (bool inverse : {false, true}) {
            SCOPED_TRACE(testing::Message() << "plan " << c.planSize << " length " << c.length << " inverse " << inverse);
            const FftPlan plan(c.planSize);
            Spectrum data = test::ComplexNoise(c.length, 57u);
            // The transform overwrites data, so the energy on the time side has to be summed
            // before the call.
            double timeEnergy = 0.0;
            for (const FftComplex& v : data)
                timeEnergy += std::norm(v);
            plan.Transform(data.data(), c.length, inverse);
            double binEnergy = 0.0;
            for (const FftComplex& v : data)
                binEnergy += std::norm(v);
            // Dividing by N times the input energy turns the identity into a ratio of 1, so one
            // relative limit serves all lengths.
            EXPECT_NEAR(binEnergy / (timeEnergy * c.length), 1.0, 1e-12);
        }
    }
}

TEST(FftPlan, SingleBinGivesPureTone)
{
    // Inverse of a unit bin k0 is e^(+2 pi i k0 t / N); forward of that tone is N at k0 and 0 elsewhere.
    const long double pi = 3.141592653589793238462643383279502884L;
    for (const IdentityCase& c : kIdentityCases) {
        const FftPlan plan(c.planSize);
        const int n = c.length;
        // Some of these coincide at small lengths: for n = 2 they are 0, 0, 1, 1 and 1. Repeats do
        // no harm, and each one stays below n.
        for (int k0 : {0, 1, n / 4, n / 2, n - 1}) {
            SCOPED_TRACE(testing::Message() << "plan " << c.planSize << " length " << n << " bin " << k0);
            Spectrum data(static_cast<size_t>(n));
            data[static_cast<size_t>(k0)] = 1.0;
            plan.Transform(data.data(), n, true);
            double worst = 0.0;
            for (int t = 0; t < n; ++t) {
                // The product is reduced modulo n first, which keeps the angle within one turn and
                // so keeps its precision. It needs 64 bits: 65535 * 65535 is about 4.29 billion,
                // too large for int.
                const long double angle = 2.0L * pi * static_cast<long double>((int64_t{k0} * t) % n) / n;
                const FftComplex tone(static_cast<double>(std::cos(angle)), static_cast<double>(std::sin(angle)));
                worst = std::max(worst, std::abs(data[static_cast<size_t>(t)] - tone));
            }
            EXPECT_LE(worst, test::FftTolerance(n, 1.0));
            // Runs on the tone just computed, not on an ideal one, so this result carries the
            // rounding of both transforms.
            plan.Transform(data.data(), n, false);
            for (int k = 0; k < n; ++k) {
                const double expected = k == k0 ? static_cast<double>(n) : 0.0;
                worst = std::max(worst, std::abs(data[static_cast<size_t>(k)] - expected));
            }
            // The spectrum has N in one bin and zeros elsewhere, so its RMS is sqrt(N): for N = 4
            // the mean square is 16 / 4 and the RMS 2. worst still includes the error of the tone
            // from the loop before.
            EXPECT_LE(worst, 2.0 * test::FftTolerance(n, std::sqrt(static_cast<double>(n))));
        }
    }
}

// Transforming a mix must equal mixing the transforms. This needs no outside reference, so it
// holds each length and direction to account on general complex data.
TEST(FftPlan, IsLinear)
{
    const FftComplex alpha(0.75, -1.5), beta(-2.0, 0.25);
    for (const IdentityCase& c : kIdentityCases) {
        for (bool inverse : {false, true}) {
            SCOPED_TRACE(testing::Message() << "plan " << c.planSize << " length " << c.length << " inverse " << inverse);
            const FftPlan plan(c.planSize);
            Spectrum x = test::ComplexNoise(c.length, 3u), y = test::ComplexNoise(c.length, 4u);
            Spectrum mixed(x.size());
            for (size_t i = 0; i < x.size(); ++i)
                mixed[i] = alpha * x[i] + beta * y[i];
            plan.Transform(x.data(), c.length, inverse);
            plan.Transform(y.data(), c.length, inverse);
            plan.Transform(mixed.data(), c.length, inverse);
            Spectrum expected(x.size());
            for (size_t i = 0; i < x.size(); ++i)
                expected[i] = alpha * x[i] + beta * y[i];
            // Three transforms contribute errors, two of them enlarged by the factors |alpha|,
            // about 1.68, and |beta|, about 2.02, hence the wider limit.
            EXPECT_LE(test::MaxAbsDifference(mixed.data(), expected.data(), c.length),
                      4.0 * test::FftTolerance(c.length, test::Rms(expected)));
        }
    }
}

// Only x[0] is non-zero and its twiddle is 1 in each bin, so nothing is rounded and equality can
// be exact. The comparison takes -0.0 as equal to 0.0.
TEST(FftPlan, ImpulseGivesAFlatSpectrum)
{
    for (const IdentityCase& c : kIdentityCases) {
        SCOPED_TRACE(testing::Message() << "plan " << c.planSize << " length " << c.length);
        const FftPlan plan(c.planSize);
        Spectrum data(static_cast<size_t>(c.length));
        data[0] = 1.0;
        plan.Transform(data.data(), c.length, false);
        for (const FftComplex& v : data)
            ASSERT_EQ(v, FftComplex(1.0, 0.0));
    }
}

TEST(FftPlan, ZeroOrOneElementIsLeftUnchanged)
{
    const FftPlan plan(16);
    for (int count : {0, 1}) {
        for (bool inverse : {false, true}) {
            // The second element lies beyond both counts and has to keep its value, which shows
            // that a short count does not run a larger pass.
            FftComplex data[2] = {{0.25, -3.0}, {7.0, 8.0}};
            plan.Transform(data, count, inverse);
            EXPECT_EQ(data[0], FftComplex(0.25, -3.0));
            EXPECT_EQ(data[1], FftComplex(7.0, 8.0));
            plan.TransformReference(data, count, inverse);
            EXPECT_EQ(data[0], FftComplex(0.25, -3.0));
            EXPECT_EQ(data[1], FftComplex(7.0, 8.0));
        }
    }
    // A plan of size 1 serves only those lengths.
    const FftPlan unit(1);
    FftComplex one(2.0, 5.0);
    unit.Transform(&one, 1, false);
    EXPECT_EQ(one, FftComplex(2.0, 5.0));
}

}  // namespace
}  // namespace nuvel
