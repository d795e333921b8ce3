#include "dsp/filters/PartitionedConvolver.h"

#include <gtest/gtest.h>

#include "dsp/core/CpuFeatures.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <numbers>
#include <random>
#include <vector>

namespace nuvel {
namespace {

using Convolver = PartitionedConvolver;

// The convolver is about 11 MB; keep it on the heap.
std::unique_ptr<Convolver> MakeConvolver(int quality, double sampleRate)
{
    auto c = std::make_unique<Convolver>();
    c->Configure(quality, sampleRate);
    return c;
}

void SetFlat(Convolver& c, int k, double value)
{
    std::fill_n(c.Magnitudes(k), Convolver::kMaxMagnitudes, value);
}

// Runs a whole load at once and returns the number of steps it took.
int LoadAll(Convolver& c, bool hasCross)
{
    c.BeginKernelLoad(hasCross);
    int steps = 1;
    while (!c.LoadKernelStep())
        ++steps;
    return steps;
}

struct Stereo {
    std::vector<double> l, r;
    explicit Stereo(size_t n = 0) : l(n, 0.0), r(n, 0.0) {}
    size_t size() const { return l.size(); }
};

Stereo RandomStereo(size_t n, unsigned seed)
{
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> dist(-1.0, 1.0);
    Stereo s(n);
    for (size_t i = 0; i < n; ++i) {
        s.l[i] = dist(rng);
        s.r[i] = dist(rng);
    }
    return s;
}

Stereo RunAll(Convolver& c, const Stereo& in)
{
    Stereo out(in.size());
    for (size_t i = 0; i < in.size(); ++i) {
        c.SetRunning(true);
        c.ProcessSample(in.l[i], in.r[i], out.l[i], out.r[i]);
    }
    return out;
}

double MaxAbs(const std::vector<double>& v)
{
    double m = 0.0;
    for (double x : v)
        m = std::max(m, std::abs(x));
    return m;
}

// ---------------------------------------------------------------------------------------------------------

struct ConfigureCase {
    int quality;
    double sampleRate;
    int kernelSize, partitionSize, bins, latency;
};

TEST(PartitionedConvolverTest, ConfigureSizesFollowQualityAndRate)
{
    const ConfigureCase cases[] = {
        {1, 48000, 8192, 256, 257, 4352},
        {2, 192000, 65536, 2048, 2049, 34816},
        {0, 44100, 4096, 128, 129, 2176},
        {2, 100000, 32768, 1024, 1025, 17408},  // exactly 100 kHz still counts as x2
        {1, 50000, 8192, 256, 257, 4352},       // exactly 50 kHz still counts as x1
        {2, 96000, 32768, 1024, 1025, 17408},
        {2, 48000, 16384, 512, 513, 8704},
        {7, 48000, 16384, 512, 513, 8704},  // above 1 acts as High
        {-3, 48000, 4096, 128, 129, 2176},  // below 1 acts as Low
        {1, 0, 8192, 256, 257, 4352},       // a rate of 0 counts as 48000
        {1, -5, 8192, 256, 257, 4352},
    };
    auto c = std::make_unique<Convolver>();
    EXPECT_EQ(c->KernelSize(), 8192);
    EXPECT_EQ(c->PartitionSize(), 256);
    EXPECT_EQ(c->BinCount(), 257);
    for (const auto& tc : cases) {
        SCOPED_TRACE(testing::Message() << "quality " << tc.quality << " rate " << tc.sampleRate);
        c->Configure(tc.quality, tc.sampleRate);
        EXPECT_EQ(c->KernelSize(), tc.kernelSize);
        EXPECT_EQ(c->PartitionSize(), tc.partitionSize);
        EXPECT_EQ(c->BinCount(), tc.bins);
        EXPECT_EQ(c->LatencySamples(), tc.latency);
        EXPECT_EQ(Convolver::KernelSizeFor(tc.quality, tc.sampleRate), tc.kernelSize);
    }
}

// Flat magnitudes make the kernel a unit impulse at its centre: the output is the input delayed by exactly
// the latency, at every configuration. The impulse comes out where the reported latency says.
TEST(PartitionedConvolverTest, FlatKernelIsPureDelayOfReportedLatency)
{
    const ConfigureCase cases[] = {
        {0, 44100, 4096, 128, 129, 2176},    {1, 48000, 8192, 256, 257, 4352},
        {2, 48000, 16384, 512, 513, 8704},   {1, 96000, 16384, 512, 513, 8704},
        {2, 100000, 32768, 1024, 1025, 17408}, {2, 192000, 65536, 2048, 2049, 34816},
    };
    for (const auto& tc : cases) {
        SCOPED_TRACE(testing::Message() << "quality " << tc.quality << " rate " << tc.sampleRate);
        auto c = MakeConvolver(tc.quality, tc.sampleRate);
        SetFlat(*c, 0, 1.0);
        SetFlat(*c, 3, -0.5);
        EXPECT_EQ(LoadAll(*c, false), 4);

        const size_t n = static_cast<size_t>(tc.latency) + 3 * tc.partitionSize;
        Stereo in(n);
        in.l[0] = 1.0;
        in.r[5] = 1.0;
        const Stereo out = RunAll(*c, in);

        // Kernel bins and input spectra are 32-bit floats: about 1e-7 relative per bin, summed over the
        // 32 partitions and one inverse transform; 1e-5 leaves a wide margin.
        constexpr double kTol = 1e-5;
        for (size_t i = 0; i < n; ++i) {
            const double wantL = i == static_cast<size_t>(tc.latency) ? 1.0 : 0.0;
            const double wantR = i == static_cast<size_t>(tc.latency) + 5 ? -0.5 : 0.0;
            ASSERT_NEAR(out.l[i], wantL, kTol) << "sample " << i;
            ASSERT_NEAR(out.r[i], wantR, kTol) << "sample " << i;
        }
    }
}

// The measured impulse responses of a loaded set are linear-phase (symmetric about the centre tap) and
// their spectrum is the requested zero-phase magnitude.
TEST(PartitionedConvolverTest, KernelIsLinearPhaseWithRequestedMagnitude)
{
    auto c = MakeConvolver(0, 48000);
    const int n = c->KernelSize();
    const int p = c->PartitionSize();
    const int half = n / 2;
    // A smooth curve (a broad bump and a tilt), so the kernel has decayed long before the window.
    auto curve = [&](int i) {
        const double x = static_cast<double>(i) / half;
        return 0.6 + 0.4 * x + 0.8 * std::exp(-std::pow((x - 0.2) / 0.05, 2.0));
    };
    for (int i = 0; i <= half; ++i)
        c->Magnitudes(0)[i] = curve(i);
    SetFlat(*c, 3, 1.0);
    LoadAll(*c, false);

    Stereo in(static_cast<size_t>(n + 2 * p));
    in.l[0] = 1.0;
    const Stereo out = RunAll(*c, in);
    std::vector<double> h(out.l.begin() + p, out.l.begin() + p + n);

    // Symmetry about tap N/2 within the float storage error.
    for (int i = 1; i < half; ++i)
        ASSERT_NEAR(h[half + i], h[half - i], 2e-6) << "tap offset " << i;

    // Zero-phase amplitude at every 16th bin: A(w) = h[N/2] + 2 sum h[N/2 + i] cos(i w) (+ the unpaired h[0]).
    // The taper and float storage leave well under 1e-3 on this smooth curve.
    for (int bin = 0; bin <= half; bin += 16) {
        const double w = 2.0 * std::numbers::pi * bin / n;
        double a = h[half] + h[0] * std::cos(half * w);
        for (int i = 1; i < half; ++i)
            a += 2.0 * h[half + i] * std::cos(i * w);
        ASSERT_NEAR(a, curve(bin), 1e-3) << "bin " << bin;
    }
}

// ---------------------------------------------------------------------------------------------------------

struct Responses {
    std::vector<double> ll, lr, rl, rr;  // output X from input Y
};

// Impulse responses of the loaded set, latency included, from a fresh history.
Responses Measure(Convolver& c, bool hasCross, int length)
{
    Responses r;
    for (int input = 0; input < 2; ++input) {
        c.Reset();
        LoadAll(c, hasCross);
        Stereo in(static_cast<size_t>(length));
        (input == 0 ? in.l : in.r)[0] = 1.0;
        const Stereo out = RunAll(c, in);
        (input == 0 ? r.ll : r.lr) = out.l;
        (input == 0 ? r.rl : r.rr) = out.r;
    }
    return r;
}

double Convolve(const std::vector<double>& h, const std::vector<double>& x, size_t t)
{
    double y = 0.0;
    const size_t len = std::min(h.size(), t + 1);
    for (size_t i = 0; i < len; ++i)
        y += h[i] * x[t - i];
    return y;
}

struct DirectCase {
    int quality;
    double sampleRate;
    int hostBlock;
    bool hasCross;
    unsigned seed;
};

// Random kernels, input recorded while stopped (more than 40 blocks) in host blocks of several sizes, then
// running: from the first block end after the restart the output equals a direct convolution of the whole
// input stream with the set's impulse responses, so the restart used a complete history.
TEST(PartitionedConvolverTest, MatchesDirectConvolutionAfterRestart)
{
    const DirectCase cases[] = {
        {0, 48000, 1, false, 1},  {0, 48000, 3, true, 2},    {0, 48000, 64, false, 3},
        {0, 48000, 511, true, 4}, {0, 48000, 4096, true, 5}, {1, 48000, 64, true, 6},
    };
    for (const auto& tc : cases) {
        SCOPED_TRACE(testing::Message() << "quality " << tc.quality << " block " << tc.hostBlock << " cross "
                                        << tc.hasCross);
        auto c = MakeConvolver(tc.quality, tc.sampleRate);
        const int n = c->KernelSize();
        const int p = c->PartitionSize();

        std::mt19937 rng(tc.seed);
        std::uniform_real_distribution<double> direct(0.2, 1.5);
        std::uniform_real_distribution<double> cross(-0.6, 0.6);
        for (int k = 0; k < 4; ++k) {
            const bool isCross = k == 1 || k == 2;
            for (int i = 0; i <= n / 2; ++i)
                c->Magnitudes(k)[i] = isCross ? cross(rng) : direct(rng);
        }
        const Responses h = Measure(*c, tc.hasCross, n + 2 * p);
        // Nothing beyond N + P: the kernel has N taps after one block of latency.
        for (int i = n + p; i < n + 2 * p; ++i)
            ASSERT_NEAR(h.ll[i], 0.0, 1e-6);

        c->Reset();
        LoadAll(*c, tc.hasCross);
        const size_t restart = static_cast<size_t>(41) * p + 37;
        const size_t total = restart + static_cast<size_t>(12) * p;
        const Stereo in = RandomStereo(total, tc.seed + 100);

        Stereo out(total);
        size_t pos = 0;
        while (pos < total) {
            const size_t len = std::min<size_t>(tc.hostBlock, total - pos);
            if (pos < restart) {
                const size_t fed = std::min(len, restart - pos);
                c->FeedBlock(in.l.data() + pos, in.r.data() + pos, static_cast<int>(fed));
                pos += fed;
                continue;
            }
            for (size_t i = pos; i < pos + len; ++i) {
                c->SetRunning(true);
                c->ProcessSample(in.l[i], in.r[i], out.l[i], out.r[i]);
            }
            pos += len;
        }

        // Until the first block end after the restart the output block was cleared while stopped.
        const size_t firstFull = (restart / p + 1) * p;
        for (size_t i = restart; i < firstFull; ++i) {
            ASSERT_EQ(out.l[i], 0.0);
            ASSERT_EQ(out.r[i], 0.0);
        }
        EXPECT_GE(c->ProducedBlocks(), 1);

        // Float bins (about 6e-8 relative) summed over up to 64 products; the outputs peak near 1.7 and
        // the measured error stays below 1e-7, so 2e-6 is a wide margin yet far below any misplaced block
        // or partition, which errs by order 0.1.
        constexpr double kTol = 2e-6;
        double worst = 0.0;
        for (size_t t = firstFull; t < total; ++t) {
            double wantL = Convolve(h.ll, in.l, t);
            double wantR = Convolve(h.rr, in.r, t);
            if (tc.hasCross) {
                wantL += Convolve(h.lr, in.r, t);
                wantR += Convolve(h.rl, in.l, t);
            }
            worst = std::max({worst, std::abs(out.l[t] - wantL), std::abs(out.r[t] - wantR)});
        }
        EXPECT_LT(worst, kTol);
        if (!tc.hasCross) {
            EXPECT_EQ(MaxAbs(h.lr), 0.0);
            EXPECT_EQ(MaxAbs(h.rl), 0.0);
        }
    }
}

// Recording in host blocks of any size gives the same history, and so the same output once running;
// a reset and the same input give the first run's output again.
TEST(PartitionedConvolverTest, FeedBlockSizesGiveSameOutput)
{
    auto c = MakeConvolver(0, 48000);
    const int p = c->PartitionSize();
    std::mt19937 rng(9);
    std::uniform_real_distribution<double> dist(0.3, 1.2);
    for (int i = 0; i <= c->KernelSize() / 2; ++i) {
        c->Magnitudes(0)[i] = dist(rng);
        c->Magnitudes(3)[i] = dist(rng);
    }
    const size_t fed = static_cast<size_t>(35) * p + 5;
    const Stereo in = RandomStereo(fed + 6 * p, 77);

    auto runWithBlock = [&](size_t block) {
        c->Reset();
        LoadAll(*c, false);
        for (size_t pos = 0; pos < fed; pos += block) {
            const size_t len = std::min(block, fed - pos);
            c->FeedBlock(in.l.data() + pos, in.r.data() + pos, static_cast<int>(len));
        }
        Stereo tail(in.size() - fed);
        for (size_t i = 0; i < tail.size(); ++i) {
            c->SetRunning(true);
            c->ProcessSample(in.l[fed + i], in.r[fed + i], tail.l[i], tail.r[i]);
        }
        return tail;
    };

    const Stereo whole = runWithBlock(fed);
    EXPECT_GT(MaxAbs(whole.l), 0.1);
    for (size_t block : {size_t{1}, size_t{3}, size_t{64}, size_t{511}, size_t{4096}}) {
        SCOPED_TRACE(testing::Message() << "block " << block);
        const Stereo got = runWithBlock(block);
        EXPECT_EQ(got.l, whole.l);
        EXPECT_EQ(got.r, whole.r);
    }
}

// ---------------------------------------------------------------------------------------------------------

TEST(PartitionedConvolverTest, LoadStepsAndPendingSwap)
{
    auto c = MakeConvolver(0, 48000);
    EXPECT_TRUE(c->LoadKernelStep()) << "idle";

    SetFlat(*c, 0, 1.0);
    SetFlat(*c, 1, 0.5);
    SetFlat(*c, 2, 0.5);
    SetFlat(*c, 3, 1.0);
    EXPECT_EQ(LoadAll(*c, true), 8);  // 4 x (design + partition)
    EXPECT_TRUE(c->IsKernelLoaded());
    EXPECT_FALSE(c->IsSwapPending()) << "the first set plays at once";
    EXPECT_EQ(LoadAll(*c, false), 4);  // 2 x (design + partition)
    EXPECT_TRUE(c->IsSwapPending());
    EXPECT_TRUE(c->ActiveHasCross()) << "the old set plays until the swap";

    // A new load cannot start while the finished set waits for its swap.
    c->BeginKernelLoad(true);
    EXPECT_FALSE(c->LoadKernelStep());
    EXPECT_FALSE(c->LoadKernelStep());
    EXPECT_TRUE(c->IsSwapPending());

    // The swap happens at the next block end; then the waiting load proceeds.
    c->SetRunning(true);
    double l = 0, r = 0;
    for (int i = 0; i < c->PartitionSize(); ++i)
        c->ProcessSample(0.0, 0.0, l, r);
    EXPECT_FALSE(c->IsSwapPending());
    EXPECT_TRUE(c->IsCrossfading());
    EXPECT_FALSE(c->ActiveHasCross()) << "the swapped-in set was built without cross kernels";
    int steps = 1;
    while (!c->LoadKernelStep())
        ++steps;
    EXPECT_EQ(steps, 8);

    // Reset drops the playing set and any unfinished load.
    c->BeginKernelLoad(false);
    EXPECT_FALSE(c->LoadKernelStep());
    c->Reset();
    EXPECT_FALSE(c->IsKernelLoaded());
    EXPECT_FALSE(c->IsSwapPending());
    EXPECT_TRUE(c->LoadKernelStep());
}

// The first set after a reset plays without a crossfade; a later one swaps in with a one-block raised
// cosine whose first sample weights the new output by 0.5 - 0.5 cos(pi / (2P)).
TEST(PartitionedConvolverTest, LaterLoadsCrossfadeOverOneBlock)
{
    auto c = MakeConvolver(0, 48000);
    const int p = c->PartitionSize();
    const int latency = c->LatencySamples();
    SetFlat(*c, 0, 1.0);
    SetFlat(*c, 3, 1.0);

    auto runBlock = [&](double value) {
        Stereo out(static_cast<size_t>(p));
        for (int i = 0; i < p; ++i) {
            c->SetRunning(true);
            const bool ended = c->ProcessSample(value, value, out.l[i], out.r[i]);
            EXPECT_EQ(ended, i == p - 1);
        }
        return out;
    };

    // Constant input long enough to fill the whole kernel span, still without a kernel: silence.
    const int warmBlocks = latency / p + 2;
    for (int b = 0; b < warmBlocks; ++b)
        EXPECT_EQ(MaxAbs(runBlock(1.0).l), 0.0);

    LoadAll(*c, false);
    EXPECT_EQ(MaxAbs(runBlock(1.0).l), 0.0) << "this block's output was made before the load";
    EXPECT_FALSE(c->IsCrossfading());
    const Stereo first = runBlock(1.0);
    EXPECT_FALSE(c->IsCrossfading());
    for (int i = 0; i < p; ++i)
        ASSERT_NEAR(first.l[i], 1.0, 1e-5) << "no fade-in on the first set, sample " << i;

    SetFlat(*c, 0, 0.5);
    SetFlat(*c, 3, 0.25);
    LoadAll(*c, false);
    const Stereo before = runBlock(1.0);
    for (int i = 0; i < p; ++i)
        ASSERT_NEAR(before.l[i], 1.0, 1e-5) << "the old set plays until its block ends";
    const Stereo fade = runBlock(1.0);
    // w(s) = 0.5 - 0.5 cos(pi (s + 0.5) / P) on the new output; old 1.0 to new 0.5 (L) and 0.25 (R).
    const double firstWeight = 0.5 - 0.5 * std::cos(std::numbers::pi / (2.0 * p));
    EXPECT_NEAR(fade.l[0], 1.0 - 0.5 * firstWeight, 1e-5);
    EXPECT_NEAR(fade.r[0], 1.0 - 0.75 * firstWeight, 1e-5);
    for (int s = 0; s < p; ++s) {
        const double w = 0.5 - 0.5 * std::cos(std::numbers::pi * (s + 0.5) / p);
        ASSERT_NEAR(fade.l[s], (1.0 - w) + 0.5 * w, 1e-5) << "sample " << s;
        ASSERT_NEAR(fade.r[s], (1.0 - w) + 0.25 * w, 1e-5) << "sample " << s;
    }
    const Stereo after = runBlock(1.0);
    EXPECT_FALSE(c->IsCrossfading());
    for (int i = 0; i < p; ++i) {
        ASSERT_NEAR(after.l[i], 0.5, 1e-5);
        ASSERT_NEAR(after.r[i], 0.25, 1e-5);
    }
}

// Cross kernels mix the channels only when the set has them; without, input R never reaches output L,
// even when a cross magnitude is non-zero, and a load begun while a swap waits does not change that.
TEST(PartitionedConvolverTest, CrossPathsOnlyWithCrossKernels)
{
    auto c = MakeConvolver(0, 48000);
    const int p = c->PartitionSize();
    const int latency = c->LatencySamples();
    SetFlat(*c, 0, 1.0);
    SetFlat(*c, 1, 0.25);
    SetFlat(*c, 2, -0.5);
    SetFlat(*c, 3, 0.75);

    // Right input only.
    const Stereo noise = RandomStereo(static_cast<size_t>(latency + 8 * p), 5);
    Stereo in(noise.size());
    in.r = noise.r;

    LoadAll(*c, false);
    const Stereo direct = RunAll(*c, in);
    EXPECT_EQ(MaxAbs(direct.l), 0.0);
    EXPECT_GT(MaxAbs(direct.r), 0.1);

    c->Reset();
    LoadAll(*c, true);
    const Stereo crossed = RunAll(*c, in);
    for (size_t i = static_cast<size_t>(latency); i < in.size(); ++i) {
        ASSERT_NEAR(crossed.l[i], 0.25 * in.r[i - latency], 1e-5);
        ASSERT_NEAR(crossed.r[i], 0.75 * in.r[i - latency], 1e-5);
    }

    // Swap to a set without cross kernels; a cross load begun meanwhile must wait and not relabel it.
    LoadAll(*c, false);
    c->BeginKernelLoad(true);
    EXPECT_FALSE(c->LoadKernelStep());
    const Stereo swapped = RunAll(*c, in);  // the swap and its crossfade block happen in the first 2 blocks
    for (size_t i = static_cast<size_t>(2 * p); i < in.size(); ++i)
        ASSERT_EQ(swapped.l[i], 0.0) << "sample " << i;

    // Loaded without cross kernels, a set that held them before plays its direct paths only. (After a reset a
    // load goes to the set that played last, so both loads below fill the same set.)
    c->Reset();
    LoadAll(*c, true);
    c->Reset();
    LoadAll(*c, false);
    const Stereo reloaded = RunAll(*c, in);
    EXPECT_EQ(MaxAbs(reloaded.l), 0.0);
    EXPECT_GT(MaxAbs(reloaded.r), 0.1);
}

// A NaN or infinite input sample is read as 0: the output stays finite and equals the output for a 0
// there; after the signal, silence gives exact zeros once the history has passed.
TEST(PartitionedConvolverTest, NonFiniteInputIsReadAsZero)
{
    auto c = MakeConvolver(0, 48000);
    const int p = c->PartitionSize();
    std::mt19937 rng(3);
    std::uniform_real_distribution<double> dist(0.3, 1.2);
    for (int i = 0; i <= c->KernelSize() / 2; ++i) {
        c->Magnitudes(0)[i] = dist(rng);
        c->Magnitudes(3)[i] = dist(rng);
    }
    const size_t signal = static_cast<size_t>(20) * p;
    const size_t total = signal + static_cast<size_t>(40) * p;
    Stereo clean = RandomStereo(total, 11);
    std::fill(clean.l.begin() + signal, clean.l.end(), 0.0);
    std::fill(clean.r.begin() + signal, clean.r.end(), 0.0);
    Stereo dirty = clean;
    const double bad[] = {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(),
                          -std::numeric_limits<double>::infinity()};
    for (int k = 0; k < 3; ++k) {
        dirty.l[300 + 7 * k] = bad[k];
        dirty.r[301 + 7 * k] = bad[2 - k];
        clean.l[300 + 7 * k] = 0.0;
        clean.r[301 + 7 * k] = 0.0;
    }
    // Some of the bad samples go through the recording path.
    dirty.l[100] = bad[0];
    clean.l[100] = 0.0;

    auto run = [&](const Stereo& in) {
        c->Reset();
        LoadAll(*c, false);
        c->FeedBlock(in.l.data(), in.r.data(), 200);
        Stereo out(in.size());
        for (size_t i = 200; i < in.size(); ++i) {
            c->SetRunning(true);
            c->ProcessSample(in.l[i], in.r[i], out.l[i], out.r[i]);
        }
        return out;
    };
    const Stereo want = run(clean);
    const Stereo got = run(dirty);
    for (size_t i = 0; i < total; ++i) {
        ASSERT_TRUE(std::isfinite(got.l[i]) && std::isfinite(got.r[i])) << "sample " << i;
        ASSERT_EQ(got.l[i], want.l[i]) << "sample " << i;
        ASSERT_EQ(got.r[i], want.r[i]) << "sample " << i;
    }
    EXPECT_GT(MaxAbs(got.l), 0.1);
    // 33 blocks of history plus one of latency after the signal, the output is exactly silent.
    for (size_t i = signal + static_cast<size_t>(35) * p; i < total; ++i) {
        ASSERT_EQ(got.l[i], 0.0);
        ASSERT_EQ(got.r[i], 0.0);
    }
}

// A convolver as constructed, never configured, stands at 8192 taps with zeroed histories: it plays a kernel
// exactly as one configured for that size (Medium at 48 kHz) does, from the first sample on.
TEST(PartitionedConvolverTest, AsConstructedPlaysAsConfiguredForItsSize)
{
    auto fresh = std::make_unique<Convolver>();
    auto configured = MakeConvolver(1, 48000.0);
    for (Convolver* c : {fresh.get(), configured.get()}) {
        // A tilt, so that every partition and both halves of each block's transform carry weight.
        for (int i = 0; i < Convolver::kMaxMagnitudes; ++i) {
            c->Magnitudes(0)[i] = 1.0 / (1.0 + i / 300.0);
            c->Magnitudes(3)[i] = 0.5 + 0.5 * std::cos(i / 700.0);
        }
        LoadAll(*c, false);
    }
    const Stereo in = RandomStereo(3 * 4352, 11u);
    const Stereo a = RunAll(*fresh, in), b = RunAll(*configured, in);
    for (size_t i = 0; i < in.size(); ++i) {
        ASSERT_EQ(a.l[i], b.l[i]) << "sample " << i;
        ASSERT_EQ(a.r[i], b.r[i]) << "sample " << i;
    }
    EXPECT_GT(MaxAbs(a.l), 0.1);
}

// The partition sum's AVX form keeps the plain form's bits, over lengths around its groups of four and with
// values from tiny to huge of both signs.
TEST(PartitionedConvolverTest, AvxPartitionSumKeepsThePlainBits)
{
    if (!hasAvx()) GTEST_SKIP() << "no AVX on this processor";
    std::mt19937 rng(17);
    std::uniform_real_distribution<float> mantissa(-1.0f, 1.0f);
    std::uniform_int_distribution<int> exponent(-40, 40);
    const auto value = [&] { return std::ldexp(mantissa(rng), exponent(rng)); };
    for (int n : {0, 1, 3, 4, 5, 8, 129, 2049}) {
        SCOPED_TRACE(n);
        std::vector<float> kRe(n), kIm(n), xRe(n), xIm(n);
        std::vector<double> plainRe(n), plainIm(n);
        for (int i = 0; i < n; ++i) {
            kRe[i] = value();
            kIm[i] = value();
            xRe[i] = value();
            xIm[i] = value();
            plainRe[i] = static_cast<double>(value()) * value();
            plainIm[i] = static_cast<double>(value()) * value();
        }
        std::vector<double> avxRe = plainRe, avxIm = plainIm;
        for (int pass = 0; pass < 3; ++pass) {
            splitMultiplyAccumulatePlain(plainRe.data(), plainIm.data(), kRe.data(), kIm.data(), xRe.data(), xIm.data(),
                                         n);
            splitMultiplyAccumulateAvx(avxRe.data(), avxIm.data(), kRe.data(), kIm.data(), xRe.data(), xIm.data(), n);
        }
        for (int i = 0; i < n; ++i) {
            ASSERT_EQ(std::memcmp(&plainRe[i], &avxRe[i], sizeof(double)), 0) << "re " << i;
            ASSERT_EQ(std::memcmp(&plainIm[i], &avxIm[i], sizeof(double)), 0) << "im " << i;
        }
    }
}

}  // namespace
}  // namespace nuvel
