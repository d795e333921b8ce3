// The dual-tap shifter voice and the doubler engine measured from outside: the voice's delay at ratio 1 and its
// level through the tap hand-overs; the doubler's fixed delays and detunes, voices and width, the four-voice
// fade, Doubles off, the time glide, Send, the mono fold, the rate limit, meters and bad input.
//
// In Send mode with detune, humanize and tone at 0 each voice is a plain delay of 7 ms plus its share of Time,
// heard 144 samples later (the look-ahead): the probe for positions and gains.

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "dsp/core/CpuFeatures.h"
#include "tests/support/AllocationCounter.h"
#include "tests/support/SpaceTestSupport.h"
#include "plugins/tivarn/DoublerEngine.h"
#include "plugins/tivarn/DualTapShifter.h"

namespace nuvel {
namespace {

using test::Stereo;

constexpr double kRate = 48000.0;
constexpr std::size_t kL = 144;

// ---------------------------------------------------------------------------------------------------------
// The voice

// Feeds the voice a signal sample by sample through its own ring.
std::vector<double> RunVoice(dsp::DualTapShifter& voice, const std::vector<double>& in, double baseDelay, double ratio) {
    auto ring = std::make_unique<dsp::DoublerRing>();
    std::vector<double> out(in.size());
    for (std::size_t n = 0; n < in.size(); ++n) {
        ring->newest = (ring->newest + 1) & dsp::DoublerRing::kMask;
        ring->samples[ring->newest] = in[n];
        out[n] = voice.Process(*ring, baseDelay, ratio);
    }
    return out;
}

TEST(DualTapShifter, RatioOneIsADelayOfSevenMillisecondsPlusTheBase) {
    struct Row {
        double rate;
        double baseDelay;
        double expectedDelay;
    };
    const Row rows[] = {
        {48000.0, 720.0, 1056.0},   // 0.35 x 960 + 720
        {48000.0, 0.3, 337.0},      // a base under one sample counts as one
        {48000.0, -5.0, 337.0},
        {96000.0, 10.0, 682.0},
        {44100.0, 100.0, 408.7},    // 0.35 x 882 + 100: between samples
        {1.0, 100.0, 100.007},      // any positive rate, however low: a window of 0.02 samples
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::Message() << row.baseDelay << " at " << row.rate);
        dsp::DualTapShifter voice;
        voice.Init(row.rate);
        std::vector<double> impulse(2000, 0.0);
        impulse[0] = 1.0;
        const std::vector<double> out = RunVoice(voice, impulse, row.baseDelay, 1.0);
        double sum = 0.0, moment = 0.0;
        for (std::size_t n = 0; n < out.size(); ++n) {
            sum += out[n];
            moment += out[n] * static_cast<double>(n);
        }
        EXPECT_NEAR(sum, 1.0, 1e-12);  // unchanged in level
        EXPECT_NEAR(moment / sum, row.expectedDelay, 1e-9);
        if (row.expectedDelay == std::floor(row.expectedDelay)) {
            EXPECT_EQ(test::NonZeroAt(out, 1e-12), std::vector<std::size_t>{static_cast<std::size_t>(row.expectedDelay)});
        }
        EXPECT_EQ(voice.Phase(), 0.35);
    }
}

// Called directly with a window and a base delay that together reach past the ring, the voice still reads only
// what the ring holds: an impulse comes back once, whole, from the oldest samples, never from a wrapped read of
// the newest.
TEST(DualTapShifter, DelaysBeyondTheRingStayInsideIt) {
    struct Row {
        double rate;
        double baseDelay;
    };
    const Row rows[] = {{192000.0, 20000.0}, {3e6, 1.0}, {1e6, 16384.0}};
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::Message() << row.baseDelay << " at " << row.rate);
        dsp::DualTapShifter voice;
        voice.Init(row.rate);
        std::vector<double> impulse(dsp::DoublerRing::kLength, 0.0);
        impulse[0] = 1.0;
        const std::vector<double> out = RunVoice(voice, impulse, row.baseDelay, 1.0);
        double sum = 0.0;
        for (std::size_t n = 0; n < out.size(); ++n) {
            if (n < 16000) {
                ASSERT_EQ(out[n], 0.0) << n;
            }
            sum += out[n];
        }
        EXPECT_NEAR(sum, 1.0, 1e-12);
    }
}

// Away from 1 the taps take turns; their weights always sum to 1, so a steady level stays steady, and while one
// tap sounds alone its delay falls by ratio - 1 per sample (rises below 1).
TEST(DualTapShifter, LevelStaysConstantThroughTheHandOvers) {
    for (double cents : {30.0, 5.0, -30.0}) {
        SCOPED_TRACE(cents);
        const double ratio = std::exp2(cents / 1200.0);
        dsp::DualTapShifter voice;
        voice.Init(kRate);
        const std::size_t frames = 200000;
        const std::vector<double> dc = RunVoice(voice, std::vector<double>(frames, 0.5), 40.0, ratio);
        for (std::size_t n = 2000; n < frames; ++n) ASSERT_NEAR(dc[n], 0.5, 1e-12) << n;

        voice.Reset();
        EXPECT_EQ(voice.Phase(), 0.35);
        std::vector<double> ramp(frames);
        for (std::size_t n = 0; n < frames; ++n) ramp[n] = static_cast<double>(n);
        const std::vector<double> out = RunVoice(voice, ramp, 40.0, ratio);
        int alone = 0;
        double lo = 1e9, hi = -1e9;
        for (std::size_t n = 2001; n < frames; ++n) {
            const double delay = static_cast<double>(n) - out[n];
            const double step = delay - (static_cast<double>(n - 1) - out[n - 1]);
            lo = std::min(lo, delay);
            hi = std::max(hi, delay);
            if (std::fabs(step + (ratio - 1.0)) < 1e-9) ++alone;
        }
        // The taps sweep the whole window and spend most of the time alone.
        EXPECT_GE(lo, 40.0 - 1e-9);
        EXPECT_LE(hi, 40.0 + 0.7 * 960.0 + 1e-9);
        EXPECT_GT(alone, static_cast<int>(0.5 * (frames - 2001)));
    }
}

// A voice that is not heard only advances: afterwards it reads as the voice that sounded all along, bit for bit,
// through ratios between 1 and 3 semitones up (the phase wrapping twice) and a non-finite one.
TEST(DualTapShifter, AdvancingUnheardComesBackWhereSoundingWouldBe) {
    auto ring = std::make_unique<dsp::DoublerRing>();
    dsp::DualTapShifter heard, unheard;
    heard.Init(kRate);
    unheard.Init(kRate);
    const std::vector<double> in = test::Noise(30000, 0.5).left;
    for (std::size_t n = 0; n < in.size(); ++n) {
        ring->newest = (ring->newest + 1) & dsp::DoublerRing::kMask;
        ring->samples[ring->newest] = in[n];
        const double ratio = n == 5000 ? std::nan("") : std::exp2((200.0 + 100.0 * std::sin(n * 1e-3)) / 1200.0);
        const double y = heard.Process(*ring, 300.0, ratio);
        if (n < 20000) {
            unheard.Advance(ratio);
            continue;
        }
        ASSERT_EQ(unheard.Process(*ring, 300.0, ratio), y) << n;
    }
    EXPECT_NE(heard.Phase(), 0.35);
}

// The AVX form gives the plain form's output to the bit: two voices alike, one stepped by each form, over noise
// with a moving ratio (up, down, a non-finite one), at base delays near the ring's start and far into it.
TEST(DualTapShifter, AvxFormMatchesThePlainForm) {
    if (!hasAvx()) GTEST_SKIP() << "no AVX on this processor";
    for (double baseDelay : {0.0, 37.25, 9000.0}) {
        auto ring = std::make_unique<dsp::DoublerRing>();
        dsp::DualTapShifter plain, avx;
        plain.Init(44100.0);
        avx.Init(44100.0);
        const std::vector<double> in = test::Noise(20000, 0.5).left;
        for (std::size_t n = 0; n < in.size(); ++n) {
            ring->newest = (ring->newest + 1) & dsp::DoublerRing::kMask;
            ring->samples[ring->newest] = in[n];
            const double ratio = n == 777 ? std::nan("") : std::exp2(300.0 * std::sin(n * 7e-4) / 1200.0);
            ASSERT_EQ(plain.ProcessPlain(*ring, baseDelay, ratio), avx.ProcessAvx(*ring, baseDelay, ratio))
                << baseDelay << " at " << n;
        }
        EXPECT_EQ(plain.Phase(), avx.Phase());
    }
}

// ---------------------------------------------------------------------------------------------------------
// The doubler

std::unique_ptr<DoublerEngine> Make(const DoublerSettings& s, double rate = kRate) { return test::MakeEngine<DoublerEngine>(s, rate); }

Stereo RunDoubler(DoublerEngine& engine, const Stereo& in, int blockFrames = 512) { return test::RunEngine(engine, in, blockFrames); }

// Send mode with every colour off: each voice a plain delay.
DoublerSettings PlainSend(int numVoices = 2, double widthNorm = 0.0) {
    DoublerSettings s;
    s.mode = 1;
    s.numVoices = numVoices;
    s.timeMs = 20.0;
    s.detuneCents = 0.0;
    s.humanizeNorm = 0.0;
    s.toneDb = 0.0;
    s.widthNorm = widthNorm;
    s.doublesDb = 0.0;
    s.mixNorm = 0.0;
    return s;
}

// The AVX form of the doubler's block gives the plain form's output to the bit: two engines alike, one run by each
// form, over noise and through a change of voices, detune, time and width, in Insert and Send, with and without
// the look-ahead, at two rates.
TEST(DoublerEngine, AvxFormMatchesThePlainForm) {
    if (!hasAvx()) GTEST_SKIP() << "no AVX on this processor";
    for (double rate : {44100.0, 96000.0}) {
        for (std::int32_t mode : {0, 1}) {
            for (bool track : {false, true}) {
                DoublerSettings s;
                s.mode = mode;
                s.track = track;
                DoublerSettings after = s;
                after.numVoices = 4;
                after.detuneCents = 25.0;
                after.timeMs = 35.0;
                after.widthNorm = 0.2;
                auto plain = Make(s, rate), avx = Make(s, rate);
                const Stereo in = test::Noise(static_cast<std::size_t>(rate / 2), 0.3);
                const auto [a, b] = test::RunBothForms(*plain, &DoublerEngine::processPlain, *avx, &DoublerEngine::processAvx,
                                                       in, in.Frames() / 2,
                                                       [&](DoublerEngine& e) { e.SetSettings(after); });
                EXPECT_EQ(a.left, b.left) << rate << " mode " << mode << " track " << track;
                EXPECT_EQ(a.right, b.right) << rate << " mode " << mode << " track " << track;
                EXPECT_NE(a.left, in.left) << rate << " mode " << mode << " track " << track;
            }
        }
    }
}

TEST(DoublerSettings, SanitiseClampsAndReplacesNonFiniteFields) {
    DoublerSettings low, high, bad;
    low.mode = -3;
    low.numVoices = 3;
    low.detuneCents = low.humanizeNorm = low.widthNorm = low.mixNorm = -1.0;
    low.timeMs = 1.0;
    low.toneDb = -10.0;
    low.doublesDb = -80.0;
    high.mode = 1;
    high.numVoices = 9;
    high.detuneCents = 99.0;
    high.timeMs = 99.0;
    high.humanizeNorm = high.widthNorm = high.mixNorm = 2.0;
    high.toneDb = 3.0;
    high.doublesDb = 12.0;
    bad.detuneCents = bad.timeMs = NAN;
    bad.humanizeNorm = INFINITY;
    bad.toneDb = -INFINITY;
    bad.widthNorm = bad.doublesDb = bad.mixNorm = NAN;
    const DoublerSettings a = sanitizeDoublerSettings(low), b = sanitizeDoublerSettings(high), c = sanitizeDoublerSettings(bad);
    const DoublerSettings d;
    EXPECT_EQ(a.mode, 0);
    EXPECT_EQ(a.numVoices, 2);
    EXPECT_EQ(a.detuneCents, 0.0);
    EXPECT_EQ(a.timeMs, 5.0);
    EXPECT_EQ(a.toneDb, -6.0);
    EXPECT_EQ(a.doublesDb, -36.0);
    EXPECT_EQ(b.mode, 1);
    EXPECT_EQ(b.numVoices, 4);
    EXPECT_EQ(b.detuneCents, 30.0);
    EXPECT_EQ(b.timeMs, 40.0);
    EXPECT_EQ(b.mixNorm, 1.0);
    EXPECT_EQ(b.toneDb, 0.0);
    EXPECT_EQ(b.doublesDb, 6.0);
    for (auto field : {&DoublerSettings::detuneCents, &DoublerSettings::timeMs, &DoublerSettings::humanizeNorm,
                       &DoublerSettings::toneDb, &DoublerSettings::widthNorm, &DoublerSettings::doublesDb,
                       &DoublerSettings::mixNorm})
        EXPECT_EQ(c.*field, d.*field);
    const Stereo in = test::Noise(9600, 0.3);
    EXPECT_EQ(RunDoubler(*Make(bad), in).left, RunDoubler(*Make(d), in).left);
}

// Send, two voices, Time 20 ms, the rest at 0: an impulse comes out on both sides as 0.7071 at +1200 and +1680
// samples exactly, and nowhere else. The voices hear the mean of the two inputs, so an impulse on one input
// alone comes out at half that height on both sides.
TEST(DoublerEngine, SendImpulseLandsOnTheVoiceDelays) {
    struct Row {
        double left, right, height;
    };
    const Row rows[] = {{1.0, 1.0, 0.7071067811865476}, {1.0, 0.0, 0.3535533905932738}, {0.0, 1.0, 0.3535533905932738}};
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::Message() << "impulse " << row.left << " left, " << row.right << " right");
        Stereo in(4000);
        in.left[0] = row.left;
        in.right[0] = row.right;
        const Stereo out = RunDoubler(*Make(PlainSend()), in);
        for (const std::vector<double>* side : {&out.left, &out.right}) {
            EXPECT_EQ(test::NonZeroAt(*side, 1e-9), (std::vector<std::size_t>{1200, 1680}));
            EXPECT_NEAR((*side)[1200], row.height, 1e-12);
            EXPECT_NEAR((*side)[1680], row.height, 1e-12);
        }
    }
}

// Humanize 0: fixed delays of 0.75, 1.25, 1.125 and 0.875 x Time; width places voices 1 and 2 at the sides,
// 3 and 4 half-way; four voices share the level by 1 / sqrt 2.
TEST(DoublerEngine, VoicesSitAtTheirDelaysAndPlaces) {
    struct Row {
        int numVoices;
        double widthNorm;
    };
    const Row rows[] = {{2, 0.0}, {2, 1.0}, {2, 0.5}, {4, 1.0}, {4, 0.0}, {4, 0.7}};
    const std::size_t at[4] = {336 + 720 + kL, 336 + 1200 + kL, 336 + 1080 + kL, 336 + 840 + kL};
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::Message() << row.numVoices << " voices, width " << row.widthNorm);
        // Two impulses a second apart: the delays do not drift.
        Stereo in(60000);
        in.left[0] = in.right[0] = in.left[48000] = in.right[48000] = 1.0;
        const Stereo out = RunDoubler(*Make(PlainSend(row.numVoices, row.widthNorm)), in);
        const double gain = row.numVoices == 4 ? std::sqrt(0.5) : 1.0;
        for (std::size_t offset : {std::size_t{0}, std::size_t{48000}}) {
            for (int k = 0; k < row.numVoices; ++k) {
                const double angle = (1.0 + row.widthNorm * DoublerVoiceTable[k].pan) * std::numbers::pi / 4.0;
                EXPECT_NEAR(out.left[offset + at[k]], gain * std::cos(angle), 1e-12) << k;
                EXPECT_NEAR(out.right[offset + at[k]], gain * std::sin(angle), 1e-12) << k;
            }
        }
        // Nothing anywhere else.
        for (const std::vector<double>* side : {&out.left, &out.right})
            for (std::size_t n : test::NonZeroAt(*side, 1e-9)) {
                bool isVoice = false;
                for (std::size_t offset : {std::size_t{0}, std::size_t{48000}})
                    for (int k = 0; k < row.numVoices; ++k) isVoice = isVoice || n == offset + at[k];
                ASSERT_TRUE(isVoice) << n;
            }
    }
}

// The frequency of the strongest component of x[begin, end) near hz, to 0.05 Hz.
double PeakFrequency(const std::vector<double>& x, std::size_t begin, std::size_t end, double hz) {
    double best = hz, bestAmplitude = -1.0;
    for (double step : {1.0, 0.05}) {
        const double centre = best;
        for (double f = centre - 30.0 * step; f <= centre + 30.0 * step; f += step) {
            const double a = test::ToneAmplitude(x, begin, end, f, kRate);
            if (a > bestAmplitude) {
                bestAmplitude = a;
                best = f;
            }
        }
    }
    return best;
}

TEST(DoublerEngine, DetuneShiftsEachVoiceByItsShare) {
    for (double detune : {0.0, 10.0, 30.0}) {
        SCOPED_TRACE(detune);
        DoublerSettings s = PlainSend(2, 1.0);  // voice 1 alone on the left, voice 2 on the right
        s.detuneCents = detune;
        const Stereo out = RunDoubler(*Make(s), test::Sine(96000, 1000.0, 0.5, kRate));
        EXPECT_NEAR(PeakFrequency(out.left, 24000, 96000, 1000.0), 1000.0 * std::exp2(-detune / 1200.0), 0.1);
        EXPECT_NEAR(PeakFrequency(out.right, 24000, 96000, 1000.0), 1000.0 * std::exp2(detune / 1200.0), 0.1);
    }
}

// Tone is a shelf above 2 kHz: the lows pass untouched and the top of the band is lowered by Tone's decibels.
TEST(DoublerEngine, ToneLowersTheHighsByItsDecibels) {
    for (double toneDb : {-6.0, -3.0, -1.0}) {
        SCOPED_TRACE(toneDb);
        for (double hz : {100.0, 20000.0}) {
            SCOPED_TRACE(hz);
            const Stereo in = test::Sine(48000, hz, 0.5, kRate);
            DoublerSettings flat = PlainSend(2, 1.0), shelved = flat;
            shelved.toneDb = toneDb;
            const Stereo a = RunDoubler(*Make(flat), in), b = RunDoubler(*Make(shelved), in);
            const double db = 20.0 * std::log10(test::ToneAmplitude(b.left, 24000, 48000, hz, kRate) /
                                                 test::ToneAmplitude(a.left, 24000, 48000, hz, kRate));
            // 20 kHz sits 3.3 octaves over the shelf's corner, where it is within 0.03 dB of its full depth.
            EXPECT_NEAR(db, hz < 1000.0 ? 0.0 : toneDb, 0.1);
        }
    }
}

// Humanize moves the delays of a fixed setting: the same impulse a second later comes out elsewhere.
TEST(DoublerEngine, HumanizeDriftsTheVoices) {
    DoublerSettings s = PlainSend(2, 1.0);
    s.humanizeNorm = 1.0;
    Stereo in(100000);
    in.left[0] = in.right[0] = in.left[48000] = in.right[48000] = 1.0;
    const Stereo out = RunDoubler(*Make(s), in);
    auto centre = [&](std::size_t begin) {
        double sum = 0.0, moment = 0.0;
        for (std::size_t n = begin; n < begin + 4000; ++n) {
            sum += std::fabs(out.left[n]);
            moment += std::fabs(out.left[n]) * static_cast<double>(n - begin);
        }
        return moment / sum;
    };
    const double first = centre(0), second = centre(48000);
    EXPECT_GT(std::fabs(first - second), 1.0);
    // Within the 2 ms of time drift and what 4 cents of pitch drift moved the taps in a second.
    EXPECT_NEAR(first, 1200.0, 96.0 + 0.0024 * 48000.0);
    EXPECT_NEAR(second, 1200.0, 96.0 + 0.0024 * 96000.0);
}

// Humanize's curves are slow random ones: a voice's pitch wanders above and below the note within a few cents
// over seconds, it neither stays put nor runs off.
TEST(DoublerEngine, HumanizeWandersAboveAndBelowTheNote) {
    DoublerSettings s = PlainSend(2, 1.0);  // voice 1 alone on the left
    s.humanizeNorm = 1.0;
    const Stereo out = RunDoubler(*Make(s), test::Sine(48000 * 10, 1000.0, 0.5, kRate));
    int signChanges = 0, lastSign = 0;
    double lowest = 1e9, highest = -1e9;
    for (std::size_t begin = 4800; begin + 4800 <= out.Frames(); begin += 4800) {
        const double cents = 1200.0 * std::log2(PeakFrequency(out.left, begin, begin + 4800, 1000.0) / 1000.0);
        lowest = std::min(lowest, cents);
        highest = std::max(highest, cents);
        const int sign = cents > 0.5 ? 1 : cents < -0.5 ? -1 : 0;
        if (sign != 0 && lastSign != 0 && sign != lastSign) ++signChanges;
        if (sign != 0) lastSign = sign;
    }
    EXPECT_GE(signChanges, 3);
    // 4 cents of pitch drift and what 2 ms of time drift over about a second adds as Doppler.
    EXPECT_GT(lowest, -15.0);
    EXPECT_LT(highest, 15.0);
}

// Two to four voices: voices 3 and 4 fade in with 30 ms; on a steady input every voice reads the same value, so
// the sum grows as (2 + 2 w) / sqrt(1 + w) = 2 sqrt(1 + w).
TEST(DoublerEngine, FourVoicesFadeInWithTheLevelKept) {
    const std::size_t frames = 48000, changeAt = 24000;
    Stereo in(frames);
    std::fill(in.left.begin(), in.left.end(), 0.5);
    in.right = in.left;
    auto engine = Make(PlainSend(2, 0.0));
    const Stereo out = test::RunWithChange(
        test::ProcessOf(*engine), in, changeAt,
        [&] { engine->SetSettings(PlainSend(4, 0.0)); });
    const double perVoice = 0.5 * std::sqrt(0.5);  // the centre's cos(pi / 4)
    EXPECT_NEAR(out.left[changeAt - 1], 2.0 * perVoice, 1e-12);
    for (double ms : {10.0, 30.0, 90.0}) {
        const double w = 1.0 - std::exp(-ms / 30.0);
        const std::size_t n = changeAt + kL + static_cast<std::size_t>(ms * 48.0);
        EXPECT_NEAR(out.left[n], 2.0 * perVoice * std::sqrt(1.0 + w), 2e-3) << ms;
    }
    EXPECT_NEAR(out.left[frames - 1], 2.0 * perVoice * std::sqrt(2.0), 1e-6);
}

TEST(DoublerEngine, DoublesOffPassesTheDryAndSendLeavesItOut) {
    const Stereo in = test::Noise(48000, 0.4);
    DoublerSettings s;
    s.doublesDb = -36.0;
    for (bool track : {false, true}) {
        SCOPED_TRACE(track ? "track" : "look-ahead");
        s.track = track;
        const Stereo out = RunDoubler(*Make(s), in);
        const std::size_t delay = track ? 0 : kL;
        for (std::size_t n = delay; n < in.Frames(); ++n) ASSERT_EQ(out.left[n], in.left[n - delay]) << n;
    }
    // Send: the doubles alone, the same at any mix; with Doubles off nothing at all.
    DoublerSettings send;
    send.mode = 1;
    const Stereo a = RunDoubler(*Make(send), in);
    send.mixNorm = 0.0;
    const Stereo b = RunDoubler(*Make(send), in);
    EXPECT_EQ(a.left, b.left);
    EXPECT_EQ(a.right, b.right);
    for (std::size_t n = 0; n < kL + 300; ++n) ASSERT_EQ(a.left[n], 0.0) << n;  // no dry before the voices
    send.doublesDb = -36.0;
    const Stereo silent = RunDoubler(*Make(send), in);
    EXPECT_EQ(test::PeakAbs(silent.left, 0, in.Frames()), 0.0);
}

// Time glides at 20 ms per second: voice 1's delay (0.75 x Time + 7 ms) follows it.
TEST(DoublerEngine, TimeGlidesAtTwentyMillisecondsPerSecond) {
    DoublerSettings s = PlainSend(2, 1.0);
    s.timeMs = 10.0;
    auto engine = Make(s);
    const std::size_t frames = 48000 * 3, changeAt = 24000;
    Stereo ramp(frames);
    for (std::size_t n = 0; n < frames; ++n) ramp.left[n] = ramp.right[n] = static_cast<double>(n);
    s.timeMs = 30.0;
    const Stereo out = test::RunWithChange(
        test::ProcessOf(*engine), ramp, changeAt,
        [&] { engine->SetSettings(s); });
    auto delayAt = [&](std::size_t n) { return static_cast<double>(n - kL) - out.left[n]; };
    auto expected = [&](double timeMs) { return 336.0 + 0.75 * timeMs * 48.0; };
    EXPECT_NEAR(delayAt(changeAt - 1), expected(10.0), 1e-6);
    EXPECT_NEAR(delayAt(changeAt + kL + 24000), expected(20.0), 0.05);
    EXPECT_NEAR(delayAt(frames - 1), expected(30.0), 1e-6);
    for (std::size_t n = changeAt + kL + 1; n < frames; ++n)
        ASSERT_LE(std::fabs(delayAt(n) - delayAt(n - 1)), 0.75 * 48.0 * 20.0 / kRate + 1e-6) << n;
}

// One output channel folds the voices into one with 0.7071; the tone filter and level are linear, so in Send
// mode it is the fold of the two sides.
TEST(DoublerEngine, MonoOutputFoldsTheSides) {
    DoublerSettings s;
    s.mode = 1;
    s.numVoices = 4;
    Stereo in = test::Noise(30000, 0.4);
    in.right = in.left;
    const Stereo stereo = RunDoubler(*Make(s), in);
    auto engine = Make(s);
    const std::vector<double> mono = test::RunMono(
        test::ProcessOf(*engine), in.left);
    for (std::size_t n = 0; n < in.Frames(); ++n)
        ASSERT_NEAR(mono[n], 0.7071067811865476 * (stereo.left[n] + stereo.right[n]), 1e-12) << n;
}

// Above 192 kHz the engine runs at 192 kHz, where the longest delay (1.25 x 40 ms + 7 ms) still fits the ring:
// no read wraps onto newer samples.
TEST(DoublerEngine, RateAbove192kHzIsLimitedSoNoReadWraps) {
    DoublerSettings s = PlainSend(2, 0.0);
    s.timeMs = 40.0;
    auto engine = Make(s, 384000.0);
    EXPECT_EQ(engine->SampleRate(), 192000.0);
    EXPECT_EQ(engine->LatencySamples(), 576);
    const Stereo out = RunDoubler(*engine, test::Impulse(20000));
    // 0.35 x 3840 + 0.75 x 7680 + 576 and 0.35 x 3840 + 1.25 x 7680 + 576.
    EXPECT_EQ(test::NonZeroAt(out.left, 1e-9), (std::vector<std::size_t>{7680, 11520}));

    for (double rate : {0.0, -1.0, static_cast<double>(NAN)}) {
        DoublerEngine e;
        e.Prepare(rate);
        EXPECT_EQ(e.SampleRate(), 48000.0);
    }
}

TEST(DoublerEngine, InAndTrackSwitches) {
    const Stereo in = test::Noise(30000, 0.4);
    const std::size_t changeAt = 9600, fade = 1440;
    struct Row {
        const char* what;
        DoublerSettings before, after;
        std::size_t delayAfter;  // the output after the fade is the input this much later
    };
    DoublerSettings off;
    off.isOn = false;
    DoublerSettings offTrack = off;
    offTrack.track = true;
    DoublerSettings dryOnly;
    dryOnly.doublesDb = -36.0;
    DoublerSettings dryOnlyTrack = dryOnly;
    dryOnlyTrack.track = true;
    const Row rows[] = {
        {"In off: the dry signal as late as the processed", DoublerSettings{}, off, kL},
        {"In off with Track: the dry signal at once", DoublerSettings{}, offTrack, 0},
        {"Track off: back to the look-ahead path", dryOnlyTrack, dryOnly, kL},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        auto engine = Make(row.before);
        const Stereo out = test::RunWithChange(
            test::ProcessOf(*engine), in, changeAt,
            [&] { engine->SetSettings(row.after); });
        for (std::size_t n = changeAt + fade; n < in.Frames(); ++n) ASSERT_EQ(out.left[n], in.left[n - row.delayAfter]) << n;
        EXPECT_NE(out.left[changeAt + fade / 2], in.left[changeAt + fade / 2 - row.delayAfter]);
        // Both paths sound through the fade: no drop-out, at worst the dip of two unrelated signals crossing.
        const std::size_t window = 96;
        const auto windowDb = [&](const std::vector<double>& x, std::size_t from) {
            double sum = 0.0;
            for (std::size_t k = from; k < from + window; ++k) sum += x[k] * x[k];
            return 10.0 * std::log10(std::max(sum / window, 1e-300));
        };
        for (std::size_t n = changeAt; n + window <= changeAt + fade; n += window)
            EXPECT_GT(windowDb(out.left, n), windowDb(in.left, n) - 8.0) << n;
    }
}

TEST(DoublerEngine, NonFiniteInputSubBlocksAndExtraChannels) {
    DoublerSettings s;
    s.numVoices = 4;
    Stereo in = test::Noise(30000, 0.3), zeroed = in;
    for (std::size_t n : {3u, 900u, 15000u}) {
        in.left[n] = NAN;
        in.right[n] = INFINITY;
        zeroed.left[n] = zeroed.right[n] = 0.0;
    }
    const Stereo out = RunDoubler(*Make(s), in);
    const Stereo expected = RunDoubler(*Make(s), zeroed);
    ASSERT_EQ(out.left, expected.left);
    ASSERT_EQ(out.right, expected.right);

    auto engine = Make(s);
    const Stereo pieces = test::RunRandomBlocks(
        test::ProcessOf(*engine), zeroed, 5, 400);
    ASSERT_EQ(pieces.left, expected.left);
    engine->Reset();
    EXPECT_EQ(RunDoubler(*engine, zeroed).left, expected.left);

    std::vector<double> a(64, 0.1), b(64, 0.2), c(64, 0.3), oa(64), ob(64), oc(64);
    const double* ins[3] = {a.data(), b.data(), c.data()};
    double* outs[3] = {oa.data(), ob.data(), oc.data()};
    engine->process(ins, outs, 3, 64);
    EXPECT_EQ(oc, c);
}

TEST(DoublerEngine, MeterFramesCarryLevelsCorrelationAndEnergy) {
    struct Row {
        double widthNorm;
        double correlation;
    };
    // A steady input: every voice reads the same value. Width 0 puts all on both sides alike.
    const Row rows[] = {{0.0, 1.0}, {1.0, 1.0}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.widthNorm);
        auto engine = Make(PlainSend(2, row.widthNorm));
        Stereo in(144000);  // the products' 300 ms smoothing settles
        std::fill(in.left.begin(), in.left.end(), 0.5);
        in.right = in.left;
        const Stereo out = RunDoubler(*engine, in);
        DoublerEngine::MeterRing::Record record{}, last{};
        int count = 0;
        while (engine->Meters().Pop(record)) {
            last = record;
            ++count;
        }
        EXPECT_EQ(count, 750);
        EXPECT_NEAR(last[0], test::Db(0.5), 1e-4);  // the input, delayed like the output
        const double l = out.left.back(), r = out.right.back();
        EXPECT_NEAR(last[1], test::Db(std::max(std::fabs(l), std::fabs(r))), 1e-4);
        EXPECT_NEAR(last[2], row.correlation, 1e-6);
        EXPECT_NEAR(last[3], 10.0 * std::log10((l * l + r * r) / 2.0), 1e-3);
    }
    // Opposite sides: a voice on the left alone and one on the right alone are uncorrelated noise.
    auto engine = Make(PlainSend(2, 1.0));
    RunDoubler(*engine, test::Noise(48000, 0.5));
    DoublerEngine::MeterRing::Record record{}, last{};
    while (engine->Meters().Pop(record)) last = record;
    EXPECT_LT(std::fabs(last[2]), 0.1);
    RunDoubler(*engine, Stereo(192 * 1100));
    int count = 0;
    while (engine->Meters().Pop(record)) ++count;
    EXPECT_EQ(count, 1024);
}

TEST(SpaceAllocation, DoublerNeverAllocatesOnTheAudioThread) {
    EXPECT_EQ((test::AllocationsOfAudioThreadCalls<DoublerEngine, DoublerSettings>([](int step, DoublerSettings& s) {
                  s.mode = step % 2;
                  s.numVoices = step % 3 == 0 ? 4 : 2;
                  s.humanizeNorm = 0.1 * (step % 10);
                  s.timeMs = 5.0 + step;
                  s.isOn = step % 5 != 0;
                  s.track = step % 4 == 0;
              })),
              0);
}

}  // namespace
}  // namespace nuvel
