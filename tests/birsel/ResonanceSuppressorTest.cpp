// The resonance suppressor from outside: frame sizes and latency, the paths that pass the input (Depth 0,
// Res In off, Track, Delta), the rest of an unheard wet path and its return, channel handling, the frame-size
// switch, settings edge cases, robustness, what it does to a resonant voice and how Smooth mode's envelope follows.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>
#include <vector>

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

// Smooth mode measures each region against an envelope that follows the spectrum over the Persistence time
// (200 ms at 50 %): when the whole spectrum steps up by 20 dB the envelope lags, so the step is held down at
// first and let through once the envelope has caught up.
TEST(ResonanceSuppressor, SmoothModesEnvelopeFollowsOverThePersistenceTime)
{
    const double rate = 48000.0;
    const size_t step = 2 * 48000;
    Stereo in = test::Noise(4 * 48000, 0.01, 5);
    for (size_t i = step; i < in.Frames(); ++i) {
        in.left[i] *= 10.0;
        in.right[i] *= 10.0;
    }
    ResonanceSettings s;
    s.smoothMode = 1;
    auto engine = test::MakeSuppressor(s, rate);
    const Stereo out = test::Run(*engine, in);
    const int latency = 2048;
    std::vector<double> delayed(out.left.begin() + latency, out.left.end());
    auto change = [&](size_t from) {
        const std::vector<double> before = test::PowerSpectrum(in.left, from, 4096);
        const std::vector<double> after = test::PowerSpectrum(delayed, from, 4096);
        return test::BandDb(after, 1000.0, 10000.0, rate) - test::BandDb(before, 1000.0, 10000.0, rate);
    };
    EXPECT_NEAR(change(step - 8192), 0.0, 0.3);  // steady noise stands out nowhere
    const double early = change(step + 1440);     // 30 .. 115 ms after the step
    EXPECT_LT(early, -3.0);
    EXPECT_GE(early, -s.depth - 0.5);
    EXPECT_NEAR(change(step + 72000), 0.0, 0.3);  // 1.5 s after it
}

// Switched into Smooth on a running engine, the envelope starts from the spectrum of the moment, not from what
// Smooth last saw or from nothing: steady noise stands out nowhere from the first frames on, also when Smooth
// ran before at another level. Each row plays its segments in turn (mode, noise level, seconds).
TEST(ResonanceSuppressor, SwitchedIntoSmoothTheEnvelopeStartsFromTheSpectrumThen)
{
    const double rate = 48000.0;
    struct Segment {
        int smoothMode;
        double level;
        double seconds;
    };
    struct Row {
        const char* name;
        std::vector<Segment> segments;
    };
    const Row rows[] = {
        {"Resonance, then Smooth", {{0, 0.05, 1.0}, {1, 0.05, 1.0}}},
        {"Smooth on quiet noise, Resonance 20 dB louder, Smooth again", {{1, 0.01, 1.0}, {0, 0.1, 1.0}, {1, 0.1, 1.0}}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ResonanceSettings s;
        s.smoothMode = row.segments.front().smoothMode;
        auto engine = test::MakeSuppressor(s, rate);
        Stereo in, out;
        size_t lastSwitch = 0;
        unsigned seed = 3;
        for (const Segment& segment : row.segments) {
            s.smoothMode = segment.smoothMode;
            engine->ApplySettings(s);
            const Stereo part = test::Noise(static_cast<size_t>(segment.seconds * rate), segment.level, seed++);
            const Stereo played = test::Run(*engine, part);
            lastSwitch = in.Frames();
            for (const Stereo* from : {&part, &played}) {
                Stereo& to = from == &part ? in : out;
                to.left.insert(to.left.end(), from->left.begin(), from->left.end());
                to.right.insert(to.right.end(), from->right.begin(), from->right.end());
            }
        }
        const int latency = 2048;
        std::vector<double> delayed(out.left.begin() + latency, out.left.end());
        // 20 .. 105 ms after the switch, and a quarter of a second on.
        for (size_t from : {lastSwitch + 960, lastSwitch + 12000}) {
            const std::vector<double> before = test::PowerSpectrum(in.left, from, 4096);
            const std::vector<double> after = test::PowerSpectrum(delayed, from, 4096);
            EXPECT_NEAR(test::BandDb(after, 1000.0, 10000.0, rate) - test::BandDb(before, 1000.0, 10000.0, rate), 0.0, 0.3)
                << (from - lastSwitch) / 48 << " ms after the switch";
        }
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

// A wet path nobody hears rests and comes back without a click. Both engines hear a resonant voice, one all along
// (the reference), the other with the wet path kept out from 2 s to 3 s. Once that one's control has settled its
// output is exactly the path's own (the input delayed by the latency, the undelayed input, the delayed input x
// Output, silence for Delta) and its picture shows the voice with nothing cut; a Quality change meanwhile moves
// the delayed input as a switch does. Heard again, it holds while the pre-roll runs, then lies between its
// resting output and the reference, steps no further than those two do, and from 0.1 s after its fade equals the
// reference within 3 % of the peak (what it learnt stood still while it rested; the voice's pitch moved on).
TEST(ResonanceSuppressor, UnheardWetPathRestsAndComesBackWithoutAClick)
{
    struct Row {
        const char* name;
        ResonanceSettings unheard, heard;
        double settleSeconds;     // until the control keeping the wet path out has settled
        int unheardQualityLater;  // Quality set at 2.3 s, still unheard; -1: none
        int flicker;              // heard this many samples, ending 1000 before the return; 0: never
    };
    const ResonanceSettings voice{.depth = 12.0};
    const auto with = [&](auto change) {
        ResonanceSettings s = voice;
        change(s);
        return s;
    };
    const auto resInOut = with([](auto& s) { s.resIn = false; });
    const auto high = with([](auto& s) { s.quality = 2; });
    const double fadeSeconds = 0.03, mixSeconds = 0.45;  // the 20 ms smoother lands on 0 within 1e-9
    const Row rows[] = {
        {"Res In out", resInOut, voice, fadeSeconds, -1, 0},
        {"Track in", with([](auto& s) { s.track = true; }), voice, fadeSeconds, -1, 0},
        {"Mix 0 at Output -6 dB", with([](auto& s) { s.mix = 0.0, s.outputDb = -6.0; }),
         with([](auto& s) { s.outputDb = -6.0; }), mixSeconds, -1, 0},
        {"Mix 0 with Delta", with([](auto& s) { s.mix = 0.0, s.delta = true; }), with([](auto& s) { s.delta = true; }),
         mixSeconds, -1, 0},
        {"Res In out, in for a moment before the return", resInOut, voice, fadeSeconds, -1, 1400},
        {"Res In out, Quality High meanwhile", resInOut, high, fadeSeconds, 2, 0},
        {"Res In in together with Quality High", resInOut, high, fadeSeconds, -1, 0},
    };
    const double rate = 48000.0;
    Stereo in(static_cast<size_t>(4.5 * rate));
    in.left = test::ResonantVoice(in.Frames(), rate, 3000.0, 15.0);
    in.right = in.left;
    const int64_t restFrom = static_cast<int64_t>(2.0 * rate), laterAt = static_cast<int64_t>(2.3 * rate) + 13;
    const int64_t returnAt = static_cast<int64_t>(3.0 * rate) + 29;
    const int fade = static_cast<int>(fadeSeconds * rate);
    constexpr int kBands = SpectralProcessor::kNumBands;
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        ResonanceSettings unheard = r.unheard, referenceSettings = r.heard;
        referenceSettings.quality = voice.quality;
        auto engine = test::MakeSuppressor(voice, rate);
        auto reference = test::MakeSuppressor(referenceSettings, rate);
        // The settings each engine takes, and when; blocks of 64 are cut there.
        enum What { kUnheard, kHeard, kLaterQuality };
        std::vector<std::pair<int64_t, What>> changes = {{restFrom, kUnheard}};
        if (r.unheardQualityLater >= 0) changes.push_back({laterAt, kLaterQuality});
        if (r.flicker > 0) {
            changes.push_back({returnAt - 1000 - r.flicker, kHeard});
            changes.push_back({returnAt - 1000, kUnheard});
        }
        changes.push_back({returnAt, kHeard});
        const int64_t restEnd = returnAt - 1000 - r.flicker;
        const int64_t restSettled = restFrom + static_cast<int64_t>(r.settleSeconds * rate);

        Stereo out(in.Frames()), ref(in.Frames());
        float frame[ResonanceSuppressor::kDisplayFloats];
        float picture[ResonanceSuppressor::kDisplayFloats] = {}, referencePicture[ResonanceSuppressor::kDisplayFloats] = {};
        size_t next = 0;
        for (int64_t pos = 0; pos < static_cast<int64_t>(in.Frames());) {
            if (next < changes.size() && changes[next].first == pos) {
                const What what = changes[next++].second;
                if (what == kLaterQuality) unheard.quality = referenceSettings.quality = r.unheardQualityLater;
                if (what == kHeard) referenceSettings.quality = r.heard.quality;
                engine->ApplySettings(what == kHeard ? r.heard : unheard);
                reference->ApplySettings(referenceSettings);
                continue;
            }
            int64_t end = std::min<int64_t>(pos + 64, in.Frames());
            if (next < changes.size()) end = std::min(end, changes[next].first);
            const double* ins[2] = {in.left.data() + pos, in.right.data() + pos};
            double* outs[2] = {out.left.data() + pos, out.right.data() + pos};
            double* refs[2] = {ref.left.data() + pos, ref.right.data() + pos};
            engine->Process(ins, outs, 2, static_cast<int>(end - pos));
            reference->Process(ins, refs, 2, static_cast<int>(end - pos));
            while (engine->PopDisplayFrame(frame)) std::copy(std::begin(frame), std::end(frame), picture);
            while (reference->PopDisplayFrame(frame)) std::copy(std::begin(frame), std::end(frame), referencePicture);
            if (pos >= restSettled + 4096 && end <= restEnd) {
                ASSERT_TRUE(engine->IsResting()) << "at " << pos;
            }
            if (end == restEnd) {
                EXPECT_EQ(*std::max_element(picture + kBands, picture + 2 * kBands), 0.0f) << "nothing is cut";
                EXPECT_GT(*std::max_element(picture, picture + kBands), -40.0f) << "the voice shows";
                EXPECT_GT(*std::max_element(referencePicture + kBands, referencePicture + 2 * kBands), 1.0f);
            }
            pos = end;
        }
        EXPECT_FALSE(engine->IsResting());

        // The resting output; the delayed input moves to another latency as a switch moves it.
        const double gain = r.unheard.outputDb == 0.0 ? 1.0 : std::pow(10.0, r.unheard.outputDb / 20.0);
        const int oldN = ResonanceSuppressor::FftSize(voice.quality, rate);
        const int newN = ResonanceSuppressor::FftSize(r.heard.quality, rate);
        const int64_t movedAt = r.unheardQualityLater >= 0 ? laterAt : returnAt;
        const int64_t moveStart = movedAt + ResonanceSuppressor::SwitchDelaySamples(newN, rate);
        const auto resting = [&](int64_t i) {
            if (r.unheard.track) return in.left[i];
            if (r.unheard.delta) return 0.0;
            const double x = std::clamp((static_cast<double>(i) - moveStart + 1) / fade, 0.0, 1.0);
            const double w = 0.5 - 0.5 * std::cos(std::numbers::pi * x);
            return ((1.0 - w) * in.left[i - oldN] + w * in.left[i - newN]) * gain;
        };
        // Heard once the pre-roll has run, and the delayed input has moved when the size changed with the return.
        const int64_t heardFrom = returnAt + ResonanceSuppressor::SwitchDelaySamples(newN, rate) +
                                  (oldN != newN && movedAt == returnAt ? fade : 0);
        double worstRest = 0.0;
        for (int64_t i = restSettled; i < heardFrom; ++i) {
            const double e = std::fabs(out.left[i] - resting(i));
            if (i >= moveStart && i < moveStart + fade ? e > 1e-9 : e != 0.0) worstRest = std::max(worstRest, e);
        }
        EXPECT_EQ(worstRest, 0.0);

        double peak = 0.0, worstBeyond = 0.0, worstLater = 0.0, largestStep = 0.0, ownStep = 0.0;
        const int64_t equalFrom = heardFrom + fade + static_cast<int64_t>(0.1 * rate);
        for (int64_t i = heardFrom; i < static_cast<int64_t>(in.Frames()); ++i) {
            const double a = resting(i), b = ref.left[i], y = out.left[i];
            peak = std::max(peak, std::fabs(b));
            if (i < equalFrom) worstBeyond = std::max({worstBeyond, y - std::max(a, b), std::min(a, b) - y});
            else worstLater = std::max(worstLater, std::fabs(y - b));
        }
        for (int64_t i = returnAt - fade; i < equalFrom; ++i) {
            largestStep = std::max(largestStep, std::fabs(out.left[i] - out.left[i - 1]));
            ownStep = std::max({ownStep, std::fabs(resting(i) - resting(i - 1)), std::fabs(ref.left[i] - ref.left[i - 1])});
        }
        EXPECT_LE(worstBeyond, 0.03 * peak);
        EXPECT_LE(worstLater, 0.03 * peak);
        EXPECT_LE(largestStep, 1.02 * ownStep);
        EXPECT_GT(ownStep, 0.0);
    }
}

// Applied settings keep what lies in range and clamp what lies outside to the documented limits; a non-finite node
// Q becomes 1.
TEST(ResonanceSuppressor, SettingsKeepTheirValuesWithinTheDocumentedRanges)
{
    struct Row {
        const char* name;
        void (*set)(ResonanceSettings&);
        double (*get)(const ResonanceSettings&);
        double expected;
    };
    const Row rows[] = {
        {"attack in range", [](ResonanceSettings& s) { s.attackMs = 20.0; }, [](const ResonanceSettings& c) { return c.attackMs; }, 20.0},
        {"release in range", [](ResonanceSettings& s) { s.releaseMs = 900.0; }, [](const ResonanceSettings& c) { return c.releaseMs; }, 900.0},
        {"persistence over", [](ResonanceSettings& s) { s.persistence = 1.2; }, [](const ResonanceSettings& c) { return c.persistence; }, 1.0},
        {"output under", [](ResonanceSettings& s) { s.outputDb = -14.0; }, [](const ResonanceSettings& c) { return c.outputDb; }, -12.0},
        {"output over", [](ResonanceSettings& s) { s.outputDb = 14.0; }, [](const ResonanceSettings& c) { return c.outputDb; }, 12.0},
        {"node Q not finite", [](ResonanceSettings& s) { s.nodes[1].q = std::numeric_limits<double>::quiet_NaN(); },
         [](const ResonanceSettings& c) { return c.nodes[1].q; }, 1.0},
        {"node Q over", [](ResonanceSettings& s) { s.nodes[3].q = 9.0; }, [](const ResonanceSettings& c) { return c.nodes[3].q; }, 6.0},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        ResonanceSuppressor engine;
        ResonanceSettings s;
        r.set(s);
        engine.ApplySettings(s);
        EXPECT_EQ(r.get(engine.Current()), r.expected);
    }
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

// Picture frames leave only while the display is enabled, each once and in order, and a FIFO nobody reads fills up
// and drops frames without ever holding the audio back.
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
    int popped = 0, repeated = 0;
    std::vector<float> last;
    while (engine.PopDisplayFrame(frame)) {
        // Each frame is a new hop of noise: a frame that equals the one before was read from the wrong slot.
        if (std::equal(last.begin(), last.end(), std::begin(frame)) && !last.empty()) ++repeated;
        last.assign(std::begin(frame), std::end(frame));
        ++popped;
    }
    EXPECT_EQ(popped, ResonanceSuppressor::kFifoSlots);
    EXPECT_EQ(repeated, 0);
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

// The last picture frame of a second of a tone at 0.3 on both channels, display on.
std::vector<float> LastPictureOfATone(double hz)
{
    Stereo in(48000);
    for (size_t n = 0; n < in.left.size(); ++n)
        in.left[n] = in.right[n] = 0.3 * std::sin(2.0 * std::numbers::pi * hz * static_cast<double>(n) / 48000.0);
    ResonanceSuppressor engine;
    engine.SetDisplayEnabled(true);
    test::Run(engine, in);
    float frame[ResonanceSuppressor::kDisplayFloats];
    std::vector<float> last(ResonanceSuppressor::kDisplayFloats, 0.0f);
    while (engine.PopDisplayFrame(frame)) last.assign(std::begin(frame), std::end(frame));
    return last;
}

// The picture's 256 bands lie on a logarithmic axis from 20 Hz to 20 kHz: a tone shows loudest in the band at its
// frequency's place on that axis (from 2 kHz up, where each band holds a bin of its own).
TEST(ResonanceSuppressor, PictureBandsSpanTwentyHertzToTwentyKilohertz)
{
    for (double hz : {2000.0, 4000.0, 6000.0, 10000.0, 15000.0}) {
        SCOPED_TRACE(hz);
        const std::vector<float> last = LastPictureOfATone(hz);
        const int loudest = static_cast<int>(std::max_element(last.begin(), last.begin() + 256) - last.begin());
        EXPECT_NEAR(loudest, 255.0 * std::log10(hz / 20.0) / 3.0, 1.0);
    }
}

// The analysis window is Hann's: a tone that falls between bins leaks nothing that shows an octave away (its side
// lobes fall 18 dB an octave), where a window with hard edges would leave it some 50 dB under the tone.
TEST(ResonanceSuppressor, ATonesLeakageStaysNearIt)
{
    const double hz = 3017.0;  // between bins at every frame size
    const std::vector<float> last = LastPictureOfATone(hz);
    auto bandOf = [](double f) { return static_cast<int>(std::lround(255.0 * std::log10(f / 20.0) / 3.0)); };
    const float tone = *std::max_element(last.begin() + bandOf(hz) - 2, last.begin() + bandOf(hz) + 3);
    EXPECT_LT(last[bandOf(2.0 * hz)], tone - 80.0f);
    EXPECT_LT(last[bandOf(0.5 * hz)], tone - 80.0f);
}

// An edge's slope moved on a running engine is taken up as a fresh engine with that slope has it, whether the other
// edge's slope moves with it or not.
TEST(ResonanceSuppressor, EdgeSlopesMovedWhileRunningTakeEffect)
{
    struct Row {
        int lowOrder, highOrder;
    };
    for (const Row& r : {Row{8, 0}, Row{0, 8}, Row{8, 8}}) {
        SCOPED_TRACE(testing::Message() << "low " << r.lowOrder << ", high " << r.highOrder);
        Stereo in = test::Noise(3 * 48000, 0.05);
        for (size_t n = 0; n < in.left.size(); ++n) {
            const double t = static_cast<double>(n) / 48000.0;
            const double ring = 0.2 * std::sin(2.0 * std::numbers::pi * 1500.0 * t) + 0.2 * std::sin(2.0 * std::numbers::pi * 9000.0 * t);
            in.left[n] += ring;
            in.right[n] += ring;
        }
        ResonanceSettings before;
        before.lowEdge = 3000.0;
        before.highEdge = 5000.0;
        ResonanceSettings after = before;
        after.lowOrder = r.lowOrder;
        after.highOrder = r.highOrder;
        ResonanceSuppressor moved, fresh;
        moved.ApplySettings(before);
        moved.Reset();
        fresh.ApplySettings(after);
        fresh.Reset();
        Stereo first(48000), rest(in.left.size() - 48000);
        std::copy(in.left.begin(), in.left.begin() + 48000, first.left.begin());
        std::copy(in.right.begin(), in.right.begin() + 48000, first.right.begin());
        std::copy(in.left.begin() + 48000, in.left.end(), rest.left.begin());
        std::copy(in.right.begin() + 48000, in.right.end(), rest.right.begin());
        test::Run(moved, first);
        moved.ApplySettings(after);
        const Stereo a = test::Run(moved, rest);
        const Stereo b = test::Run(fresh, in);
        double difference = 0.0, level = 0.0;
        for (size_t n = a.left.size() - 48000; n < a.left.size(); ++n) {
            const double d = a.left[n] - b.left[n + 48000];
            difference += d * d;
            level += b.left[n + 48000] * b.left[n + 48000];
        }
        EXPECT_LT(10.0 * std::log10(difference / level), -40.0);
        ResonanceSuppressor plain;
        plain.ApplySettings(before);
        plain.Reset();
        const Stereo c = test::Run(plain, in);
        double apart = 0.0;
        for (size_t n = in.left.size() - 48000; n < in.left.size(); ++n) apart += (c.left[n] - b.left[n]) * (c.left[n] - b.left[n]);
        // The slopes decide what is cut here, so a slope left behind shows.
        EXPECT_GT(10.0 * std::log10(apart / level), -20.0);
    }
}

}  // namespace
}  // namespace nuvel
