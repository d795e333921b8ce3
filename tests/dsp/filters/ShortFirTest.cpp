#include "dsp/filters/ShortFir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <random>
#include <vector>

namespace nuvel {
namespace {

constexpr int kTaps = ShortFir::kNumTaps;

std::vector<double> RandomVector(size_t n, unsigned seed, double scale = 1.0)
{
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> dist(-scale, scale);
    std::vector<double> v(n);
    for (auto& x : v)
        x = dist(rng);
    return v;
}

// The same products summed in the same tap order can differ only where a compiler fuses a multiply-add in
// one loop and not the other; 1e-12 on outputs of order 1 allows that and nothing else.
constexpr double kSumTol = 1e-12;

// Plain FIR on x[i - j], j = 0..127, taps in order.
double DirectTap(const double* kernel, const double* x)
{
    double acc = 0.0;
    for (int j = 0; j < kTaps; ++j)
        acc += kernel[j] * x[-j];
    return acc;
}

// Both inner loops against the plain sum over sizes around the 16-sample chunk and misaligned pointers,
// with guard samples around the output catching stray writes.
TEST(ShortFirTest, InnerLoopsMatchPlainSum)
{
    constexpr int kGuard = 8;
    constexpr double kGuardValue = 12345.0;
    const std::vector<double> kernel0 = RandomVector(kTaps, 1);
    const std::vector<double> target = RandomVector(kTaps, 2);
    for (int n : {0, 1, 2, 15, 16, 17, 31, 32, 33, 40, 100}) {
        for (int offset : {0, 1, 3}) {
            SCOPED_TRACE(testing::Message() << "n " << n << " offset " << offset);
            const std::vector<double> input = RandomVector(static_cast<size_t>(kTaps + n + offset + 4), 3 + n);
            const double* x = input.data() + (kTaps - 1) + offset;

            std::vector<double> out(static_cast<size_t>(n + 2 * kGuard + offset), kGuardValue);
            double* y = out.data() + kGuard + offset;
            firBlockStatic(kernel0.data(), x, y, n);
            for (int i = 0; i < n; ++i)
                ASSERT_NEAR(y[i], DirectTap(kernel0.data(), x + i), kSumTol) << "static sample " << i;
            for (int g = 0; g < kGuard; ++g) {
                ASSERT_EQ(out[g], kGuardValue);
                ASSERT_EQ(out[out.size() - 1 - g], kGuardValue);
            }

            for (int lastStep : {-1, 0, n / 2, n - 1}) {
                if (lastStep >= n)
                    continue;
                std::vector<double> kernel = kernel0;
                std::vector<double> increment(kTaps);
                for (int j = 0; j < kTaps; ++j)
                    increment[j] = (target[j] - kernel0[j]) / 64.0;
                std::fill(out.begin(), out.end(), kGuardValue);
                firBlockRamp(kernel.data(), increment.data(), target.data(), lastStep, x, y, n);

                std::vector<double> ref = kernel0;
                for (int i = 0; i < n; ++i) {
                    for (int j = 0; j < kTaps; ++j)
                        ref[j] = i == lastStep ? target[j] : ref[j] + increment[j];
                    ASSERT_NEAR(y[i], DirectTap(ref.data(), x + i), kSumTol) << "ramp sample " << i;
                }
                ASSERT_EQ(kernel, ref);
                for (int g = 0; g < kGuard; ++g) {
                    ASSERT_EQ(out[g], kGuardValue);
                    ASSERT_EQ(out[out.size() - 1 - g], kGuardValue);
                }
            }
        }
    }
}

TEST(ShortFirTest, UnitImpulsePassesAndInactiveLeavesBlockUntouched)
{
    auto fir = std::make_unique<ShortFir>();
    fir->Reset();
    const std::vector<double> in = RandomVector(300, 4);

    // Inactive: untouched, whatever the kernel holds.
    std::vector<double> block = in;
    std::copy_n(RandomVector(kTaps, 5).begin(), kTaps, fir->kernel);
    fir->Process(block.data(), static_cast<int>(block.size()));
    EXPECT_EQ(block, in);

    fir->Activate();
    EXPECT_TRUE(fir->HasUnitImpulse());
    block = in;
    fir->Process(block.data(), 100);
    fir->Process(block.data() + 100, 200);
    EXPECT_EQ(block, in);
}

// The engine designs a chain's target before it takes the filter into use: activation keeps that target, so
// the first snap gives the designed response.
TEST(ShortFirTest, ActivationKeepsATargetDesignedBeforeIt)
{
    auto fir = std::make_unique<ShortFir>();
    fir->Reset();
    const std::vector<double> designed = RandomVector(kTaps, 12, 0.3);
    std::copy_n(designed.begin(), kTaps, fir->target);
    fir->Activate();
    fir->SnapToTarget();
    std::vector<double> impulse(kTaps + 16, 0.0);
    impulse[0] = 1.0;
    fir->Process(impulse.data(), static_cast<int>(impulse.size()));
    for (int i = 0; i < kTaps; ++i)
        ASSERT_EQ(impulse[i], designed[i]) << "tap " << i;
}

// Only the exact unit impulse lets the engine switch a chain's filter off: one tap off by any amount, the first,
// the second, one in the middle or the last, is not one.
TEST(ShortFirTest, UnitImpulseIsExact)
{
    struct Row {
        int tap;
        double value;
    };
    for (const Row row : {Row{0, 0.5}, Row{1, 1e-300}, Row{2, -0.25}, Row{64, -0.25}, Row{127, 1e-17}}) {
        SCOPED_TRACE(testing::Message() << "tap " << row.tap);
        auto fir = std::make_unique<ShortFir>();
        ShortFir::SetUnitImpulse(fir->kernel);
        EXPECT_TRUE(fir->HasUnitImpulse());
        fir->kernel[row.tap] = row.value;
        EXPECT_FALSE(fir->HasUnitImpulse());
    }
}

// A glide runs across exactly its length whatever the block sizes, the last step lands on the target
// exactly, and a 40-sample block of a 64-sample glide leaves 24 samples to run.
TEST(ShortFirTest, GlideLandsExactlyOnTarget)
{
    auto fir = std::make_unique<ShortFir>();
    fir->Reset();
    fir->Activate();
    std::copy_n(RandomVector(kTaps, 6, 0.3).begin(), kTaps, fir->target);
    fir->GlideToTarget(64);
    EXPECT_EQ(fir->rampLeft, 64);

    std::vector<double> block = RandomVector(64, 7);
    fir->Process(block.data(), 40);
    EXPECT_EQ(fir->rampLeft, 24);
    EXPECT_FALSE(std::equal(fir->kernel, fir->kernel + kTaps, fir->target));
    fir->Process(block.data() + 40, 24);
    EXPECT_EQ(fir->rampLeft, 0);
    EXPECT_TRUE(std::equal(fir->kernel, fir->kernel + kTaps, fir->target));

    // Gliding back to the unit impulse ends exactly on it, so the filter may be deactivated.
    ShortFir::SetUnitImpulse(fir->target);
    fir->GlideToTarget(64);
    std::vector<double> more = RandomVector(64, 8);
    fir->Process(more.data(), 64);
    EXPECT_TRUE(fir->HasUnitImpulse());
}

// A reference filter that takes one sample at a time.
struct ReferenceFir {
    std::vector<double> kernel = std::vector<double>(kTaps, 0.0);
    std::vector<double> increment = std::vector<double>(kTaps, 0.0);
    std::vector<double> target = std::vector<double>(kTaps, 0.0);
    int rampLeft = 0;
    std::vector<double> past = std::vector<double>(kTaps, 0.0);  // past[0] newest

    double Step(double x)
    {
        std::rotate(past.rbegin(), past.rbegin() + 1, past.rend());
        past[0] = x;
        if (rampLeft > 0) {
            for (int j = 0; j < kTaps; ++j)
                kernel[j] = rampLeft == 1 ? target[j] : kernel[j] + increment[j];
            --rampLeft;
        }
        double acc = 0.0;
        for (int j = 0; j < kTaps; ++j)
            acc += kernel[j] * past[j];
        return acc;
    }
};

// Streams with glides starting at control-block boundaries, cut into host calls of 1, 3, 64, 511, 2048
// (the largest call the history holds; the next call moves the last 127 samples to the front) and a call
// longer than the history, all equal the sample-by-sample reference.
TEST(ShortFirTest, AnyCallSizeMatchesSampleBySampleReference)
{
    const std::vector<double> in = RandomVector(9000, 9);
    const std::vector<double> targetA = RandomVector(kTaps, 10, 0.2);
    const std::vector<double> targetB = RandomVector(kTaps, 11, 0.2);
    // (sample, target, glide length)
    struct Change {
        size_t at;
        const std::vector<double>* target;
        int length;
    };
    const Change changes[] = {{0, &targetA, 64}, {2200, &targetB, 256}, {6144, &targetA, 128}};

    ReferenceFir ref;
    ref.kernel[0] = 1.0;
    std::vector<double> want(in.size());
    size_t next = 0;
    for (size_t i = 0; i < in.size(); ++i) {
        if (next < std::size(changes) && changes[next].at == i) {
            ref.target = *changes[next].target;
            for (int j = 0; j < kTaps; ++j)
                ref.increment[j] = (ref.target[j] - ref.kernel[j]) / changes[next].length;
            ref.rampLeft = changes[next].length;
            ++next;
        }
        want[i] = ref.Step(in[i]);
    }

    for (size_t call : {size_t{1}, size_t{3}, size_t{64}, size_t{511}, size_t{2048}, size_t{5000}}) {
        SCOPED_TRACE(testing::Message() << "call " << call);
        auto fir = std::make_unique<ShortFir>();
        fir->Reset();
        fir->Activate();
        std::vector<double> got = in;
        size_t pos = 0;
        size_t change = 0;
        while (pos < got.size()) {
            if (change < std::size(changes) && changes[change].at == pos) {
                std::copy_n(changes[change].target->begin(), kTaps, fir->target);
                fir->GlideToTarget(changes[change].length);
                ++change;
            }
            size_t len = std::min(call, got.size() - pos);
            if (change < std::size(changes))
                len = std::min(len, changes[change].at - pos);
            const int fillBefore = fir->fill;
            fir->Process(got.data() + pos, static_cast<int>(len));
            if (len <= static_cast<size_t>(ShortFir::kMaxBlock)) {
                const int expectFill = fillBefore + static_cast<int>(len) > ShortFir::kHistorySize
                                           ? ShortFir::kNumPast + static_cast<int>(len)
                                           : fillBefore + static_cast<int>(len);
                ASSERT_EQ(fir->fill, expectFill);
            }
            pos += len;
        }
        for (size_t i = 0; i < in.size(); ++i)
            ASSERT_NEAR(got[i], want[i], kSumTol) << "sample " << i;
    }
}

// Taking an idle filter back into use clears the past samples it last saw, so nothing old leaks into the
// first block; Reset gives the state of a new filter.
TEST(ShortFirTest, ActivationStartsFromSilence)
{
    auto fir = std::make_unique<ShortFir>();
    fir->Reset();
    fir->Activate();
    std::vector<double> noise = RandomVector(500, 12);
    fir->Process(noise.data(), 500);
    fir->active = 0;

    const std::vector<double> taps = RandomVector(kTaps, 13);
    fir->Activate();
    std::copy(taps.begin(), taps.end(), fir->target);
    fir->SnapToTarget();
    std::vector<double> impulse(200, 0.0);
    impulse[0] = 1.0;
    fir->Process(impulse.data(), 200);
    for (int i = 0; i < kTaps; ++i)
        ASSERT_EQ(impulse[i], taps[i]) << "tap " << i;
    for (int i = kTaps; i < 200; ++i)
        ASSERT_EQ(impulse[i], 0.0);

    fir->Reset();
    EXPECT_EQ(fir->active, 0);
    EXPECT_EQ(fir->fill, ShortFir::kNumPast);
    EXPECT_EQ(fir->rampLeft, 0);
    EXPECT_TRUE(std::all_of(fir->history, fir->history + ShortFir::kNumPast, [](double v) { return v == 0.0; }));
    EXPECT_TRUE(std::all_of(fir->kernel, fir->kernel + kTaps, [](double v) { return v == 0.0; }));
}

}  // namespace
}  // namespace nuvel
