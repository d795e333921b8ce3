// The resonance suppressor from outside: frame sizes and latency, the paths that pass the input (Depth 0,
// Res In off, Track, Delta), channel handling, the frame-size switch, settings edge cases, robustness and
// what it does to a resonant voice.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>

#include "BirselTestSupport.h"
#include "plugins/birsel/ResonanceSuppressor.h"

namespace nuvel {
namespace {

using test::Stereo;

TEST(ResonanceSuppressor, FftSizeFollowsQualityAndRate)
{
    struct Row {
        int quality;
        double rate;
        int size;
    };
    const Row rows[] = {
        {0, 48000.0, 1024},  {1, 48000.0, 2048},  {2, 48000.0, 4096},   {1, 44100.0, 2048}, {1, 96000.0, 4096},
        {2, 88200.0, 8192},  {2, 192000.0, 16384}, {2, 176400.0, 16384}, {2, 22050.0, 2048}, {1, 24000.0, 1024},
        {2, 384000.0, 16384},  // the exponent stops at 2
        {1, 16000.0, 512},     // below 48000 x 2^-1.5 Hz: base / 4
        {0, 8000.0, 256},      // and never less
        {1, 0.0, 2048},        {1, -5.0, 2048},  // no rate counts as 48 kHz
        {7, 48000.0, 4096},    {-1, 48000.0, 1024},  // quality limited to 0..2
    };
    for (const Row& r : rows)
        EXPECT_EQ(ResonanceSuppressor::FftSize(r.quality, r.rate), r.size) << r.quality << " at " << r.rate;
}

// Each path that hands the input through, and its delay: Depth 0 through the FFT (within its rounding), Res In
// off and Track exactly. Compared after the first 2N samples, when the analysis has settled.
TEST(ResonanceSuppressor, PassingPathsDelayTheInputByTheirLatency)
{
    struct Row {
        const char* name;
        double rate;
        int quality;
        double depth;
        bool resIn, track;
        int delay;
        double tolerance;  // FFT round-trip error of a frame at this size; 0: the path copies samples
    };
    const Row rows[] = {
        {"depth 0, Low", 48000.0, 0, 0.0, true, false, 1024, 1e-12},
        {"depth 0, Medium 44.1k", 44100.0, 1, 0.0, true, false, 2048, 1e-12},
        {"depth 0, High 96k", 96000.0, 2, 0.0, true, false, 8192, 1e-12},
        {"Res In off", 48000.0, 1, 12.0, false, false, 2048, 0.0},
        {"Track", 48000.0, 1, 12.0, true, true, 0, 0.0},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        ResonanceSettings s;
        s.quality = r.quality;
        s.depth = r.depth;
        s.resIn = r.resIn;
        s.track = r.track;
        auto engine = test::MakeSuppressor(s, r.rate);
        const Stereo in = test::Noise(6 * 8192, 0.2);
        for (int block : {512, 37}) {
            engine->Reset();
            const Stereo out = test::Run(*engine, in, block);
            double worst = 0.0;
            const int n = ResonanceSuppressor::FftSize(r.quality, r.rate);
            for (size_t i = 2 * n; i < in.Frames(); ++i) {
                worst = std::max(worst, std::fabs(out.left[i] - in.left[i - r.delay]));
                worst = std::max(worst, std::fabs(out.right[i] - in.right[i - r.delay]));
            }
            EXPECT_LE(worst, r.tolerance) << "block " << block;
        }
    }
}

// Delta at Mix 100 %: what the processing removed. Silence when nothing is cut, and in any case the plain
// output plus the Delta output give back the delayed input.
TEST(ResonanceSuppressor, DeltaIsTheRemovedPart)
{
    const double rate = 48000.0;
    Stereo in(4 * 48000);
    in.left = test::ResonantVoice(in.Frames(), rate, 3000.0, 15.0);
    in.right = in.left;
    for (double depth : {0.0, 12.0}) {
        SCOPED_TRACE(depth);
        ResonanceSettings s;
        s.depth = depth;
        auto plain = test::MakeSuppressor(s, rate);
        s.delta = true;
        auto delta = test::MakeSuppressor(s, rate);
        const Stereo a = test::Run(*plain, in), b = test::Run(*delta, in);
        double worstSum = 0.0, worstDelta = 0.0;
        for (size_t i = 4096; i < in.Frames(); ++i) {
            worstSum = std::max(worstSum, std::fabs(a.left[i] + b.left[i] - in.left[i - 2048]));
            worstDelta = std::max(worstDelta, std::fabs(b.left[i]));
        }
        EXPECT_LE(worstSum, 1e-12);
        if (depth == 0.0)
            EXPECT_LE(worstDelta, 1e-12);
        else
            EXPECT_GT(worstDelta, 1e-3);  // something was cut, so the null above means something
    }
}

// A resonance that stays in place while the voice moves is lowered; the rest stays within what the engine
// may do: no band cut by more than Depth, nothing raised, nothing touched far below the focus band.
TEST(ResonanceSuppressor, LowersTheResonanceOfAVoiceAndLeavesTheRest)
{
    const double rate = 48000.0;
    Stereo in(8 * 48000);
    in.left = test::ResonantVoice(in.Frames(), rate, 3000.0, 15.0);
    in.right = in.left;
    ResonanceSettings s;  // defaults: Depth 6 dB, focus 1 .. 10 kHz
    auto engine = test::MakeSuppressor(s, rate);
    const Stereo out = test::Run(*engine, in);
    const int latency = 2048;
    const size_t from = 4 * 48000;  // after the learning; 1.4 s
    std::vector<double> delayed(out.left.begin() + latency, out.left.end());
    const std::vector<double> before = test::PowerSpectrum(in.left, from, 65536);
    const std::vector<double> after = test::PowerSpectrum(delayed, from, 65536);
    auto change = [&](double lo, double hi) {
        return test::BandDb(after, lo, hi, rate) - test::BandDb(before, lo, hi, rate);
    };
    const double atResonance = change(2850.0, 3150.0);
    EXPECT_LT(atResonance, -2.0);
    EXPECT_GE(atResonance, -s.depth - 0.5);
    struct Band {
        double lo, hi, mostCut;  // dB
    };
    const Band others[] = {{150.0, 450.0, 0.3}, {1000.0, 1800.0, s.depth}, {6000.0, 9000.0, s.depth}};
    for (const Band& b : others) {
        const double c = change(b.lo, b.hi);
        EXPECT_LE(c, 0.3) << b.lo;
        EXPECT_GE(c, -b.mostCut) << b.lo;
        EXPECT_GT(c, atResonance) << b.lo;  // the resonance is the spot cut most
    }
}

// Identical left and right in Stereo mode are analysed once: both outputs are bit-identical, and a mono input
// gives that same output.
TEST(ResonanceSuppressor, IdenticalChannelsAndMonoGiveOneOutput)
{
    const double rate = 48000.0;
    Stereo in(2 * 48000);
    in.left = test::ResonantVoice(in.Frames(), rate, 2500.0, 15.0);
    in.right = in.left;
    ResonanceSettings s;
    s.depth = 12.0;
    auto stereo = test::MakeSuppressor(s, rate);
    auto mono = test::MakeSuppressor(s, rate);
    const Stereo a = test::Run(*stereo, in, 256, 2);
    const Stereo m = test::Run(*mono, in, 256, 1);
    size_t differing = 0, monoDiffering = 0;
    double largestCut = 0.0;
    for (size_t i = 4096; i < in.Frames(); ++i) {
        differing += a.left[i] != a.right[i];
        monoDiffering += a.left[i] != m.left[i];
        largestCut = std::max(largestCut, std::fabs(a.left[i] - in.left[i - 2048]));
    }
    EXPECT_EQ(differing, 0u);
    EXPECT_EQ(monoDiffering, 0u);
    EXPECT_GT(largestCut, 1e-3);  // the channels were processed, not just passed
}

// Digital silence gives digital silence; a NaN or infinite sample is processed as 0, on every path.
TEST(ResonanceSuppressor, SilenceAndNonFiniteInput)
{
    const double rate = 48000.0;
    const Stereo quiet(48000);
    auto engine = test::MakeSuppressor(ResonanceSettings{}, rate);
    const Stereo out = test::Run(*engine, quiet);
    for (size_t i = 0; i < quiet.Frames(); ++i) ASSERT_EQ(out.left[i], 0.0) << i;

    Stereo clean = test::Noise(3 * 48000, 0.1);
    test::ApplyPeak(clean.left, 3000.0, 15.0, 8.0, rate);
    Stereo bad = clean;
    for (size_t i = 30000; i < 30100; ++i) {
        clean.left[i] = 0.0;
        bad.left[i] = i % 2 ? std::numeric_limits<double>::quiet_NaN() : std::numeric_limits<double>::infinity();
    }
    for (bool track : {false, true}) {
        SCOPED_TRACE(track);
        ResonanceSettings s;
        s.track = track;
        auto a = test::MakeSuppressor(s, rate);
        auto b = test::MakeSuppressor(s, rate);
        const Stereo outClean = test::Run(*a, clean), outBad = test::Run(*b, bad);
        size_t differing = 0;
        for (size_t i = 0; i < clean.Frames(); ++i) differing += outClean.left[i] != outBad.left[i];
        EXPECT_EQ(differing, 0u);
    }
}

// Processing in blocks of any size gives the same output, and Reset gives the first run's output again.
TEST(ResonanceSuppressor, BlockSizesAndResetRepeatTheOutput)
{
    const double rate = 44100.0;
    Stereo in = test::Noise(3 * 44100, 0.1, 3);
    test::ApplyPeak(in.left, 2000.0, 18.0, 10.0, rate);
    ResonanceSettings s;
    s.depth = 10.0;
    s.stereoMode = 1;
    auto engine = test::MakeSuppressor(s, rate);
    const Stereo whole = test::Run(*engine, in, 8192);
    for (int block : {1, 3, 64, 511}) {
        engine->Reset();
        const Stereo pieces = test::Run(*engine, in, block);
        size_t differing = 0;
        for (size_t i = 0; i < in.Frames(); ++i)
            differing += pieces.left[i] != whole.left[i] || pieces.right[i] != whole.right[i];
        EXPECT_EQ(differing, 0u) << "block " << block;
    }
}

// Changing Quality while audio runs: the old size plays on while the new one's pre-roll runs, then both run
// together for 30 ms and the new one starts with complete output (its pre-roll filled the overlap-add ring), so
// at Depth 0 the output is exactly the old latency's input, then the raised-cosine crossfade of the input at the
// two latencies. At 192 kHz the pre-roll spans more than the overlap-add ring.
TEST(ResonanceSuppressor, QualitySwitchCrossfadesCompleteOutputs)
{
    struct Row {
        double rate;
        int fromQuality, toQuality;
    };
    for (const Row& r : {Row{48000.0, 1, 2}, Row{48000.0, 2, 0}, Row{192000.0, 1, 2}}) {
        SCOPED_TRACE(r.rate);
        ResonanceSettings s;
        s.depth = 0.0;
        s.quality = r.fromQuality;
        auto engine = test::MakeSuppressor(s, r.rate);
        const Stereo in = test::Noise(static_cast<size_t>(1.5 * r.rate), 0.2);
        Stereo out(in.Frames());
        const size_t switchAt = static_cast<size_t>(0.5 * r.rate) + 77;
        const int oldN = ResonanceSuppressor::FftSize(r.fromQuality, r.rate);
        const int newN = ResonanceSuppressor::FftSize(r.toQuality, r.rate);
        for (size_t pos = 0; pos < in.Frames(); pos += 100) {
            if (pos <= switchAt && switchAt < pos + 100) {
                const double* ins[2] = {in.left.data() + pos, in.right.data() + pos};
                double* outs[2] = {out.left.data() + pos, out.right.data() + pos};
                const int before = static_cast<int>(switchAt - pos);
                engine->Process(ins, outs, 2, before);
                s.quality = r.toQuality;
                engine->ApplySettings(s);
                const double* ins2[2] = {ins[0] + before, ins[1] + before};
                double* outs2[2] = {outs[0] + before, outs[1] + before};
                engine->Process(ins2, outs2, 2, 100 - before);
                EXPECT_TRUE(engine->IsSwitching());
                continue;
            }
            const int n = static_cast<int>(std::min<size_t>(100, in.Frames() - pos));
            const double* ins[2] = {in.left.data() + pos, in.right.data() + pos};
            double* outs[2] = {out.left.data() + pos, out.right.data() + pos};
            engine->Process(ins, outs, 2, n);
        }
        // The pre-roll runs over the samples before the crossfade, which starts that much later.
        const size_t fadeStart = switchAt + ResonanceSuppressor::SwitchDelaySamples(newN, r.rate);
        ASSERT_LT(fadeStart + 0.03 * r.rate, in.Frames());
        const double fadeSamples = 0.03 * r.rate;
        double worst = 0.0;
        for (size_t i = switchAt; i < in.Frames(); ++i) {
            const double x = std::clamp((static_cast<double>(i) - fadeStart + 1) / fadeSamples, 0.0, 1.0);
            const double w = 0.5 - 0.5 * std::cos(std::numbers::pi * x);
            const double expected = (1.0 - w) * in.left[i - oldN] + w * in.left[i - newN];
            worst = std::max(worst, std::fabs(out.left[i] - expected));
        }
        EXPECT_LE(worst, 1e-9);
        EXPECT_FALSE(engine->IsSwitching());
        EXPECT_EQ(engine->ActiveFrameSize(), newN);
    }
}

// A switch still being prepared follows the latest settings: a change back cancels it, and a transport start
// (SoftReset) completes it at once.
TEST(ResonanceSuppressor, PendingSwitchFollowsTheLatestSettings)
{
    const double rate = 48000.0;
    ResonanceSettings s;
    auto engine = test::MakeSuppressor(s, rate);
    const Stereo in = test::Noise(48000, 0.2);
    Stereo out(100);
    auto play = [&](size_t from) {
        const double* ins[2] = {in.left.data() + from, in.right.data() + from};
        double* outs[2] = {out.left.data(), out.right.data()};
        engine->Process(ins, outs, 2, 100);
    };
    for (size_t pos = 0; pos < 24000; pos += 100) play(pos);
    s.quality = 2;
    engine->ApplySettings(s);
    play(24000);
    EXPECT_TRUE(engine->IsSwitching());
    EXPECT_EQ(engine->ActiveFrameSize(), 2048) << "the old size plays while the new one's pre-roll runs";
    s.quality = 1;
    engine->ApplySettings(s);
    play(24100);
    EXPECT_FALSE(engine->IsSwitching()) << "changed back before it was heard";
    EXPECT_EQ(engine->ActiveFrameSize(), 2048);
    s.quality = 0;
    engine->ApplySettings(s);
    play(24200);
    EXPECT_TRUE(engine->IsSwitching());
    engine->SoftReset();
    EXPECT_FALSE(engine->IsSwitching());
    EXPECT_EQ(engine->ActiveFrameSize(), 1024);
    play(24300);
    EXPECT_FALSE(engine->IsSwitching()) << "the new processor took over at once";
}

// Non-finite settings fall back to defaults in range; Focus Low and High to their own defaults (1 and 10 kHz),
// not to the generic 0.5. Switching the threshold on jumps to it; moving it glides.
TEST(ResonanceSuppressor, SettingsFallBackAndThresholdJumps)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    ResonanceSuppressor engine;
    ResonanceSettings s;
    s.focusLow = nan;
    s.focusHigh = std::numeric_limits<double>::infinity();
    s.depth = nan;
    s.attackMs = nan;
    s.nodes[2].freqHz = nan;
    s.lowEdge = nan;
    s.lowOrder = 3;
    s.highOrder = 9;
    engine.ApplySettings(s);
    engine.Reset();
    const ResonanceSettings& c = engine.Current();
    EXPECT_EQ(c.focusLow, 1000.0);
    EXPECT_EQ(c.focusHigh, 10000.0);
    EXPECT_EQ(c.depth, 0.5);
    EXPECT_EQ(c.attackMs, 4.47);
    EXPECT_EQ(c.nodes[2].freqHz, 1000.0);
    EXPECT_EQ(c.lowEdge, 200.0);
    EXPECT_EQ(c.lowOrder, 4);
    EXPECT_EQ(c.highOrder, 8);
    const FrameSettings f = engine.BuildFrameSettings();
    EXPECT_NEAR(f.focusLow, 1000.0, 1e-9);
    EXPECT_NEAR(f.focusHigh, 10000.0, 1e-9);

    EXPECT_FALSE(engine.BuildFrameSettings().thresholdOn);
    s = ResonanceSettings{};
    s.thresholdDb = -30.0;
    engine.ApplySettings(s);
    EXPECT_TRUE(engine.BuildFrameSettings().thresholdOn);
    EXPECT_EQ(engine.BuildFrameSettings().thresholdDb, -30.0);
    s.thresholdDb = -20.0;
    engine.ApplySettings(s);
    const double zeros[2][64] = {};
    double outs[2][64];
    const double* ins[2] = {zeros[0], zeros[1]};
    double* outPtrs[2] = {outs[0], outs[1]};
    engine.Process(ins, outPtrs, 2, 64);
    const double moving = engine.BuildFrameSettings().thresholdDb;
    EXPECT_GT(moving, -30.0);
    EXPECT_LT(moving, -20.0);
}

// Picture frames leave only while the display is enabled, and a FIFO nobody reads fills up and drops frames
// without ever holding the audio back.
TEST(ResonanceSuppressor, DisplayFifoDropsWhenFull)
{
    const Stereo in = test::Noise(5 * 48000, 0.1);
    ResonanceSuppressor engine;
    engine.SetDisplayEnabled(false);
    test::Run(engine, in);
    float frame[ResonanceSuppressor::kDisplayFloats];
    EXPECT_FALSE(engine.PopDisplayFrame(frame));

    engine.SetDisplayEnabled(true);
    test::Run(engine, in);  // about 470 frames
    int popped = 0;
    while (engine.PopDisplayFrame(frame)) ++popped;
    EXPECT_EQ(popped, ResonanceSuppressor::kFifoSlots);
    for (int i = 0; i < 256; ++i) {
        EXPECT_GT(frame[i], -120.0f);  // noise at -20 dBFS shows in every band
        EXPECT_GE(frame[256 + i], 0.0f);
    }
    const Stereo few = test::Noise(5 * 512, 0.1);
    test::Run(engine, few);
    popped = 0;
    while (engine.PopDisplayFrame(frame)) ++popped;
    EXPECT_EQ(popped, 5);  // one frame per hop of 512 once there is room again
}

}  // namespace
}  // namespace nuvel
