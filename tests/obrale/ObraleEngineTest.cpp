// OBRALE's engine measured at its outputs: silence and meter records, latency of both paths and of the
// bypass, the transparent clean path at 0 dB gain and its share below 6 dB, the Track crossfade, Crush holds and
// grid on both paths, the Heavy corner at each rate, the speaker voicing's response and its glide, Focus's glide,
// settings moved while audio runs, Fold on a held input, Auto Level while settings glide and at any recording
// level, non-finite input, block-size independence, Reset, and no allocation while processing.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <numbers>
#include <random>
#include <vector>

#include "tests/support/EngineTestSupport.h"
#include "tests/support/SaturationTestSupport.h"
#include "plugins/obrale/ObraleEngine.h"
#include "tests/support/AllocationCounter.h"

namespace nuvel {
namespace {

using namespace nuvel::test;

// Left x, right -0.5 x.
Stereo both(const std::vector<double>& x) { return test::both(x, -0.5); }

std::unique_ptr<ObraleEngine> makeEngine(const PedalParams& p, double rate = 48000.0)
{
    auto e = std::make_unique<ObraleEngine>();
    e->Prepare(rate, 512);
    e->SetParams(p);
    e->SnapAll();
    return e;
}

// Gain 0 dB with focus, tone and speaker out of the way: the clean path alone, with no make-up.
PedalParams transparent()
{
    PedalParams p;
    p.gainDb = 0.0;
    p.focusHz = 20.0;
    p.toneHz = 12000.0;
    p.speaker = 0.0;
    return p;
}

std::vector<double> noise(size_t n, unsigned seed, double amplitude)
{
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> dist(-amplitude, amplitude);
    std::vector<double> x(n);
    for (double& v : x) v = dist(rng);
    return x;
}

std::vector<MeterRecord> drain(ObraleEngine& e) { return test::drain<MeterRecord>(e); }

TEST(ObraleEngine, SilenceGivesSilenceAndQuietMeters)
{
    auto e = makeEngine(PedalParams{});
    const Stereo out = render(*e, Stereo(48000));
    for (size_t n = 0; n < out.l.size(); ++n) {
        EXPECT_EQ(out.l[n], 0.0);
        EXPECT_EQ(out.r[n], 0.0);
    }
    const std::vector<MeterRecord> records = drain(*e);
    EXPECT_EQ(records.size(), 48000u / 192u);
    for (const MeterRecord& r : records) {
        EXPECT_EQ(r.inputRmsDb, -120.0f);
        EXPECT_EQ(r.outputRmsDb, -120.0f);
        EXPECT_EQ(r.inputPeak, 0.0f);
        EXPECT_EQ(r.clipDb, 0.0f);
    }
}

TEST(ObraleEngine, CleanPathAtZeroGainIsTheDelayedInput)
{
    for (bool track : {false, true})
        for (double rate : {44100.0, 48000.0, 96000.0}) {
            PedalParams p = transparent();
            p.track = track;
            auto e = makeEngine(p, rate);
            EXPECT_EQ(e->LatencySamples(), track ? 10 : 81);
            const Stereo in = both(noise(3000, 3, 0.9));
            const Stereo out = render(*e, in, 97);
            const int latency = e->LatencySamples();
            for (size_t n = latency; n < in.l.size(); ++n) {
                ASSERT_EQ(out.l[n], in.l[n - latency]) << n << " " << rate << " " << track;
                ASSERT_EQ(out.r[n], in.r[n - latency]) << n;
            }
        }
}

// Focus at 20 Hz is off and the high-pass fades in up to 25 Hz: a 12 Hz tone through the clean path loses level
// step by step across that range, from all of it at 20 Hz to the 25 Hz high-pass's cut; above, the corner moves.
TEST(ObraleEngine, FocusFadesInItsHighPassBetween20And25Hz)
{
    const double rate = 48000.0;
    const std::vector<double> tone = sine(96000, 12.0, rate, 0.1);
    std::vector<double> levels;
    for (double focus : {20.0, 21.0, 22.5, 24.0, 25.0, 26.0}) {
        PedalParams p = transparent();
        p.focusHz = focus;
        auto e = makeEngine(p, rate);
        const Stereo out = render(*e, both(tone));
        levels.push_back(rms(out.l.data() + 48000, 48000) / rms(tone.data() + 48000, 48000));
    }
    EXPECT_NEAR(levels[0], 1.0, 1e-9);
    EXPECT_LT(levels[4], 0.6);
    for (size_t i = 1; i < levels.size(); ++i) EXPECT_LT(levels[i], levels[i - 1]) << i;
}

// Below the knee both wet paths carry the same signal: the FIR path's output 81 samples late matches the IIR
// path's 10 samples late (the IIR path's delay at 200 Hz is 10.0 within 0.01 sample).
TEST(ObraleEngine, WetPathsAlignToTheirLatencies)
{
    for (int mode : {0, 1, 2}) {
        PedalParams p;
        p.mode = mode;
        p.gainDb = 6.0;
        const Stereo in = both(sine(9600, 200.0, 48000.0, 0.002));
        auto fir = makeEngine(p);
        p.track = true;
        auto iir = makeEngine(p);
        const Stereo a = render(*fir, in), b = render(*iir, in);
        double worst = 0.0, level = 0.0;
        for (size_t n = 4800; n < in.l.size(); ++n) {
            worst = std::max(worst, std::fabs(a.l[n] - b.l[n - 71]));
            level = std::max(level, std::fabs(a.l[n]));
        }
        EXPECT_GT(level, 1e-3) << mode;
        EXPECT_LT(worst, 2e-3 * level) << mode;  // one sample off would be 2.6e-2
    }
}

TEST(ObraleEngine, PedalOutGivesTheRawInputDelayed)
{
    for (bool track : {false, true}) {
        PedalParams p;
        p.gainDb = 45.0;
        p.mode = 2;
        p.track = track;
        auto e = makeEngine(p);
        const Stereo in = both(noise(9600, 9, 0.7));
        p.pedalIn = false;
        e->SetParams(p);
        const Stereo out = render(*e, in, 64);
        const int latency = track ? 10 : 81;
        for (size_t n = 1440; n < in.l.size(); ++n) {  // after the 30 ms fade
            ASSERT_EQ(out.l[n], in.l[n - latency]) << n;
            ASSERT_EQ(out.r[n], in.r[n - latency]) << n;
        }
        // During the fade the processed signal is still heard.
        double difference = 0.0;
        for (size_t n = 100; n < 700; ++n) difference += std::fabs(out.l[n] - in.l[n - latency]);
        EXPECT_GT(difference, 1.0);
    }
}

TEST(ObraleEngine, TrackCrossfadesOver30Ms)
{
    auto e = makeEngine(transparent());
    const Stereo in = both(noise(6000, 4, 0.5));
    Stereo out(in.l.size());
    const double* ins[2] = {in.l.data(), in.r.data()};
    double* outs[2] = {out.l.data(), out.r.data()};
    e->Process(ins, outs, 2, 1000);
    PedalParams p = transparent();
    p.track = true;
    e->SetParams(p);
    EXPECT_EQ(e->LatencySamples(), 10);
    for (int at = 1000; at < 6000; at += 100) {
        const double* i2[2] = {ins[0] + at, ins[1] + at};
        double* o2[2] = {outs[0] + at, outs[1] + at};
        e->Process(i2, o2, 2, 100);
    }
    // Sample 1000 + k carries the raised-cosine weight of k / 1440 between the 81- and the 10-sample dry.
    for (int k = 0; k < 2000; ++k) {
        const size_t n = 1000 + k;
        const double pos = std::min(1.0, (k + 1) / 1440.0);
        const double w = 0.5 - 0.5 * std::cos(std::numbers::pi * pos);
        EXPECT_NEAR(out.l[n], (1.0 - w) * in.l[n - 81] + w * in.l[n - 10], 1e-12) << k;
    }
}

TEST(ObraleEngine, CrushHoldsAndQuantises)
{
    struct Row {
        double gainDb;
        int period;
        double step;
        bool track;
    };
    const Row rows[] = {{30.0, 4, 1.0 / 256.0, false}, {60.0, 8, 1.0 / 16.0, false},
                        {30.0, 4, 1.0 / 256.0, true},  {60.0, 8, 1.0 / 16.0, true}};
    for (const Row& row : rows) {
        PedalParams p = transparent();
        p.gainDb = row.gainDb;
        p.style = 2;
        p.autoGain = false;
        p.track = row.track;
        auto e = makeEngine(p);
        const Stereo out = render(*e, both(sine(4800, 220.0, 48000.0, 0.3)), 64);
        for (size_t n = 1000; n + row.period < out.l.size(); n += row.period) {
            for (int k = 1; k < row.period; ++k) ASSERT_EQ(out.l[n + k], out.l[n]) << n << " " << k;
            ASSERT_EQ(std::round(out.l[n] / row.step) * row.step, out.l[n]) << n;
        }
        // The held wet is the clipped sine, not a grid step near 0.
        EXPECT_GT(rms(out.l.data() + 1000, 3000), 0.2) << row.gainDb << " " << row.track;
    }
}

// Between 0 and 6 dB of gain the stage mixes (1 - g/6) of the clean path, the input at the drive N = 10^(g/20),
// with the clipped wet. A loud input shows the clean share: the wet stays under its ceiling of 0.5, a hundredth of
// the input's peak here.
TEST(ObraleEngine, CleanShareCarriesTheDriveBelow6dB)
{
    for (double gainDb : {1.5, 3.0, 4.5}) {
        PedalParams p = transparent();
        p.gainDb = gainDb;
        p.autoGain = false;
        auto e = makeEngine(p);
        const double amplitude = 50.0;
        const Stereo out = render(*e, both(sine(9600, 100.0, 48000.0, amplitude)));
        const double share = amplitudeAt(out.l.data() + 4800, 4800, 100.0, 48000.0) / amplitude;
        EXPECT_NEAR(share, (1.0 - gainDb / 6.0) * std::pow(10.0, gainDb / 20.0), 0.015) << gainDb;
    }
}

// The chain after the clipper measured on the clean path: flat at speaker 0, the voicing at speaker 1.
TEST(ObraleEngine, SpeakerVoicing)
{
    auto impulseResponse = [](double speaker) {
        PedalParams p = transparent();
        p.speaker = speaker;
        auto e = makeEngine(p, 192000.0);
        const Stereo out = render(*e, both(impulse(1 << 15, 0)));
        return std::vector<double>(out.l.begin() + 81, out.l.end());
    };
    const std::vector<double> flat = impulseResponse(0.0);
    EXPECT_EQ(flat[0], 1.0);
    for (size_t n = 1; n < 100; ++n) EXPECT_EQ(flat[n], 0.0);

    const std::vector<double> h = impulseResponse(1.0);
    auto db = [&](double hz) { return responseDb(h, hz / 192000.0); };
    // The 4500 Hz low-pass takes 0.04 dB at 2500 Hz.
    EXPECT_NEAR(db(2500.0), 4.0, 0.2);
    EXPECT_NEAR(db(20.0) - db(40.0), -12.0, 0.6);     // second order below 90 Hz
    // Fourth order above 4500 Hz; at 192 kHz the bilinear map stretches this octave to 1.03 octaves.
    EXPECT_NEAR(db(9000.0) - db(18000.0), 24.0, 1.5);

    // Half way the two 4500 Hz shelves give G^2 each with G = ((1 - w)^3)^(1/4): (1/2)^3 in all far above them,
    // -18.1 dB (the 2500 Hz bell's +2 dB is 0.1 dB at 40 kHz).
    const std::vector<double> half = impulseResponse(0.5);
    EXPECT_NEAR(responseDb(half, 40000.0 / 192000.0), 20.0 * std::log10(0.125), 0.3);
    // Far under 90 Hz the high-pass section's low-pass share leaves t90 = (1 - w)^2 of the signal: a quarter.
    EXPECT_NEAR(responseDb(half, 5.0 / 192000.0), 20.0 * std::log10(0.25), 0.3);
}

// A Speaker glide re-voices the chain sample by sample: a 200 Hz tone through the clean path while Speaker moves
// from 0 to 1 keeps its spectrum near 200 Hz. A voicing held over the 16-sample control chunks would put
// sidebands around 3 kHz (48 kHz / 16).
TEST(ObraleEngine, SpeakerGlidesSmoothly)
{
    PedalParams p = transparent();
    auto e = makeEngine(p);
    const std::vector<double> tone = sine(9600, 200.0, 48000.0, 0.5);
    p.speaker = 1.0;
    const Stereo out = render(*e, both(tone), 100, 2, 4800, [&] { e->SetParams(p); });
    // The first 40 ms of the glide, windowed.
    std::vector<double> glide(out.l.begin() + 4800, out.l.begin() + 4800 + 1920);
    for (size_t n = 0; n < glide.size(); ++n)
        glide[n] *= 0.5 - 0.5 * std::cos(2.0 * std::numbers::pi * double(n) / double(glide.size()));
    auto db = [&](double hz) { return responseDb(glide, hz / 48000.0); };
    for (double hz : {2800.0, 3000.0, 3200.0, 5800.0, 6200.0}) EXPECT_LT(db(hz) - db(200.0), -70.0) << hz;
}

// The Heavy stage's low-pass sits at min(7000 Hz, 0.16 fs) after its 1 kHz high-pass: the difference tone of two
// small tones (Heavy squares its band) drops from a pair in the pass band to a pair near the corner by what a
// fourth-order Butterworth at that corner and the high-pass give, at rates where the corner is below 7 kHz and at
// 48 kHz where it is 7 kHz.
TEST(ObraleEngine, HeavyLowPassCornerFollowsTheRate)
{
    struct Row {
        double rate, cornerHz, lowHz, highHz;
    };
    const Row rows[] = {{22050.0, 3528.0, 1500.0, 4000.0}, {32000.0, 5120.0, 1500.0, 5800.0},
                        {48000.0, 7000.0, 1500.0, 8000.0}};
    for (const Row& row : rows) {
        auto tanOf = [&](double hz) { return std::tan(std::numbers::pi * hz / row.rate); };
        // The bilinear one-pole high-pass at 1 kHz and the fourth-order Butterworth low-pass, magnitude.
        auto bandDb = [&](double hz) {
            const double t = tanOf(hz), highPass = t / std::hypot(t, tanOf(1000.0));
            const double lowPass = 1.0 / std::sqrt(1.0 + std::pow(t / tanOf(row.cornerHz), 8.0));
            return 20.0 * std::log10(highPass * lowPass);
        };
        auto differenceDb = [&](double hz) {
            PedalParams p = transparent();
            p.heavy = 0.1;  // small squares: the stage's soft limit stays out of the way
            auto e = makeEngine(p, row.rate);
            const int length = static_cast<int>(row.rate);
            std::vector<double> x = sine(length, hz, row.rate, 0.05);
            const std::vector<double> y = sine(length, hz + 200.0, row.rate, 0.05);
            for (int n = 0; n < length; ++n) x[n] += y[n];
            const Stereo out = render(*e, both(x));
            return toDb(amplitudeAt(out.l.data() + length / 2, length / 2, 200.0, row.rate));
        };
        const double expected = bandDb(row.highHz) + bandDb(row.highHz + 200.0) - bandDb(row.lowHz) -
                                bandDb(row.lowHz + 200.0);
        EXPECT_NEAR(differenceDb(row.highHz) - differenceDb(row.lowHz), expected, 1.0) << row.rate;
    }
}

// Focus glides in the log of its frequency with a 20 ms time constant: moved from 500 to 25 Hz, the corner passes
// 25 x 20^0.8 and then 25 x 20^0.4 Hz ln 2 time constants (13.9 ms) apart, read where a 120 Hz tone through the
// clean path reaches the levels it has with Focus standing at those corners.
TEST(ObraleEngine, FocusGlidesWith20MsTimeConstant)
{
    constexpr double kHz = 120.0, kRate = 48000.0;
    constexpr int kPeriod = 400;
    const std::vector<double> tone = sine(24000, kHz, kRate, 0.1);
    auto play = [&](double focusHz, double movedHz) {
        PedalParams p = transparent();
        p.focusHz = focusHz;
        auto e = makeEngine(p);
        p.focusHz = movedHz;
        return render(*e, both(tone), 64, 2, 9600, [&] { e->SetParams(p); }).l;
    };
    // The tone's amplitude over the period centred on n.
    auto envelope = [&](const std::vector<double>& y, int n) {
        return amplitudeAt(y.data() + n - kPeriod / 2, kPeriod, kHz, kRate);
    };
    const double early = 25.0 * std::pow(20.0, 0.8), late = 25.0 * std::pow(20.0, 0.4);
    const double earlyLevel = envelope(play(early, early), 20000), lateLevel = envelope(play(late, late), 20000);
    const std::vector<double> glide = play(500.0, 25.0);
    auto crossing = [&](double level) {
        for (int n = 9600; n < 20000; ++n)
            if (envelope(glide, n) >= level) return n;
        return -1;
    };
    // Measured 13.6 ms; a 25 ms constant reads 15.3 ms through the period-long envelope.
    EXPECT_NEAR((crossing(lateLevel) - crossing(earlyLevel)) / kRate, 0.02 * std::log(2.0), 0.0006);
}

// A setting moved while audio runs ends where a pedal set up that way from the start plays, once its glide is
// over: Tone opened above 12 kHz, Speaker, Focus, Mode, Style and Mix.
TEST(ObraleEngine, AMovedSettingEndsWhereAFreshPedalStarts)
{
    struct Row {
        const char* name;
        void (*change)(PedalParams&);
    };
    const Row rows[] = {
        {"tone open", [](PedalParams& p) { p.toneHz = 12000.0; }}, {"tone 3 kHz", [](PedalParams& p) { p.toneHz = 3000.0; }},
        {"speaker", [](PedalParams& p) { p.speaker = 0.9; }},       {"focus", [](PedalParams& p) { p.focusHz = 300.0; }},
        {"mode", [](PedalParams& p) { p.mode = 2; }},               {"style", [](PedalParams& p) { p.style = 1; }},
        {"mix", [](PedalParams& p) { p.mix = 0.4; }},
    };
    const Stereo in = both(noise(72000, 14, 0.3));
    PedalParams start;
    start.autoGain = false;
    for (const Row& row : rows) {
        PedalParams moved = start;
        row.change(moved);
        auto gliding = makeEngine(start);
        const Stereo a = render(*gliding, in, 128, 2, 4096, [&] { gliding->SetParams(moved); });
        const Stereo b = render(*makeEngine(moved), in, 128);
        double worst = 0.0, peak = 0.0;
        for (size_t n = 60000; n < in.size(); ++n) {  // 1.2 s after the change, twenty 60 ms time constants
            worst = std::max(worst, std::fabs(a.l[n] - b.l[n]));
            peak = std::max(peak, std::fabs(b.l[n]));
        }
        EXPECT_LT(worst, 1e-6 * peak) << row.name;
    }
}

// Two channels through the paired form of the filters before the stage against the per-channel form, bit for
// bit: different signals on the two sides (a bad sample on each), settings moved part-way, and Heavy and Fold,
// which the paired form leaves to the per-channel one, switched on or off so that it hands over both ways (Heavy
// snapped off: its band still rings out after its amount is 0).
TEST(ObraleEngine, PairedChannelsMatchThePerChannelForm)
{
    struct Row {
        const char* name;
        void (*start)(PedalParams&);
        void (*change)(PedalParams&);
        bool isSnapped;
    };
    const Row rows[] = {
        {"defaults", [](PedalParams&) {}, [](PedalParams&) {}, false},
        {"focus, mode and gain glide", [](PedalParams&) {},
         [](PedalParams& p) {
             p.focusHz = 400.0;
             p.mode = 1;
             p.gainDb = 45.0;
         },
         false},
        {"auto level and track", [](PedalParams& p) { p.autoLevel = true; },
         [](PedalParams& p) {
             p.autoLevel = true;
             p.track = true;
         },
         false},
        {"heavy on", [](PedalParams&) {}, [](PedalParams& p) { p.heavy = 1.0; }, false},
        {"heavy off", [](PedalParams& p) { p.heavy = 1.0; }, [](PedalParams& p) { p.heavy = 0.0; }, true},
        {"fold on", [](PedalParams&) {}, [](PedalParams& p) { p.style = 1; }, false},
        {"fold off", [](PedalParams& p) { p.style = 1; }, [](PedalParams& p) { p.style = 0; }, false},
    };
    Stereo in(12000);
    const std::vector<double> a = noise(in.size(), 21, 0.4);
    for (size_t n = 0; n < in.size(); ++n) {
        in.l[n] = a[n];
        in.r[n] = 0.5 * std::sin(0.017 * double(n)) - 0.3 * a[(n * 5) % a.size()];
    }
    in.l[2345] = std::numeric_limits<double>::quiet_NaN();
    in.r[7654] = -std::numeric_limits<double>::infinity();
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        PedalParams start, changed;
        row.start(start);
        row.change(changed);
        Stereo results[2];
        for (bool isPaired : {true, false}) {
            ObraleEngine::AllowPairedChannels(isPaired);
            auto e = makeEngine(start);
            results[isPaired] = render(*e, in, 100, 2, 4000, [&] {
                e->SetParams(changed);
                if (row.isSnapped) e->SnapAll();
            });
        }
        ObraleEngine::AllowPairedChannels(true);
        for (size_t n = 0; n < in.size(); ++n) {
            ASSERT_EQ(results[1].l[n], results[0].l[n]) << n;
            ASSERT_EQ(results[1].r[n], results[0].r[n]) << n;
        }
    }
}

// Fold's anti-aliased curve has one value whatever the step between two samples: where the input holds still (the
// flat tops of a slow square wave in Drive with Focus off, which the clean share carries through) the pedal plays
// what it plays for flat tops that creep by 1e-7 a sample, too fast for the steps to count as still.
TEST(ObraleEngine, FoldIsTheSameWhereTheInputHolds)
{
    PedalParams p = transparent();
    p.gainDb = 24.0;
    p.style = 1;
    p.autoGain = false;
    std::vector<double> square(24000), creeping(24000);
    for (size_t n = 0; n < square.size(); ++n) {
        square[n] = (n / 2400) % 2 ? 0.2 : -0.2;
        creeping[n] = square[n] + 1e-7 * double(n % 2400);
    }
    const Stereo held = render(*makeEngine(p), both(square)), crept = render(*makeEngine(p), both(creeping));
    // Inside each flat top, from 10 ms after its edge (81 samples late) to where the next edge's ringing begins.
    double worst = 0.0, level = 0.0;
    for (size_t edge = 2400; edge + 2400 <= square.size(); edge += 2400)
        for (size_t n = edge + 81 + 480; n < edge + 2400; ++n) {
            worst = std::max(worst, std::fabs(held.l[n] - crept.l[n]));
            level = std::max(level, std::fabs(held.l[n]));
        }
    EXPECT_GT(level, 0.05);
    EXPECT_LT(worst, 1e-3 * level);
}

// Auto Level reads every input sample also while settings glide: a pedal whose Output is nudged by a thousandth of
// a dB every block (every chunk then steps its controls) plays within that nudge of one left alone.
TEST(ObraleEngine, AutoLevelReadsTheInputWhileSettingsGlide)
{
    PedalParams p;
    p.autoLevel = true;
    std::vector<double> x = noise(96000, 15, 0.3);
    for (size_t n = 0; n < x.size(); ++n) x[n] *= (n / 4800) % 2 ? 1.0 : 0.1;  // a level the gains follow
    const Stereo in = both(x);
    auto still = makeEngine(p);
    const Stereo a = render(*still, in, 480);
    auto nudged = makeEngine(p);
    Stereo b(in.size());
    for (size_t at = 0; at < in.size(); at += 480) {
        p.outputTrimDb = (at / 480) % 2 ? 0.001 : 0.0;
        nudged->SetParams(p);
        const double* ins[2] = {in.l.data() + at, in.r.data() + at};
        double* outs[2] = {b.l.data() + at, b.r.data() + at};
        nudged->Process(ins, outs, 2, 480);
    }
    double worst = 0.0, peak = 0.0;
    for (size_t n = 0; n < in.size(); ++n) {
        worst = std::max(worst, std::fabs(a.l[n] - b.l[n]));
        peak = std::max(peak, std::fabs(a.l[n]));
    }
    EXPECT_GT(peak, 0.01);
    EXPECT_LT(worst, 2e-4 * peak);  // 0.001 dB is 1.2e-4
}

// Auto Level brings the input to one level before the effect and undoes that after it, so a take recorded 20 dB
// hotter plays the quiet take's sound 20 dB louder, and a clean pedal sounds as it does without Auto Level, once
// the meter has learnt the level.
TEST(ObraleEngine, AutoLevelPlaysAnyRecordingLevelAlike)
{
    for (double gainDb : {0.0, 30.0}) {
        SCOPED_TRACE(testing::Message() << "gain " << gainDb << " dB");
        PedalParams p = transparent();
        p.gainDb = gainDb;
        p.autoLevel = true;
        const std::vector<double> take = noise(6 * 48000, 31, 0.05);
        std::vector<double> hotTake(take);
        for (double& v : hotTake) v *= 10.0;
        const Stereo quiet = render(*makeEngine(p), both(take), 480);
        const Stereo hot = render(*makeEngine(p), both(hotTake), 480);
        p.autoLevel = false;
        const Stereo plain = render(*makeEngine(p), both(take), 480);
        // The last two seconds.
        double hotError = 0.0, plainError = 0.0, level = 0.0;
        for (size_t n = 4 * 48000; n < take.size(); ++n) {
            hotError += std::pow(hot.l[n] / 10.0 - quiet.l[n], 2.0);
            plainError += std::pow(plain.l[n] - quiet.l[n], 2.0);
            level += quiet.l[n] * quiet.l[n];
        }
        EXPECT_GT(level, 1e-4 * 2 * 48000);  // above -40 dB
        EXPECT_LT(std::sqrt(hotError / level), 1e-4);
        if (gainDb == 0.0) {
            EXPECT_LT(std::sqrt(plainError / level), 1e-4);
        }
    }
}

TEST(ObraleEngine, NonFiniteInputLeavesStateFinite)
{
    PedalParams p;
    p.heavy = 0.5;
    p.style = 1;
    p.autoLevel = true;
    auto e = makeEngine(p);
    Stereo in = both(sine(9600, 300.0, 48000.0, 0.4));
    in.l[1000] = std::numeric_limits<double>::quiet_NaN();
    in.r[1001] = std::numeric_limits<double>::infinity();
    in.l[3000] = -std::numeric_limits<double>::infinity();
    const Stereo out = render(*e, in, 128);
    for (size_t n = 0; n < out.l.size(); ++n) {
        ASSERT_TRUE(std::isfinite(out.l[n])) << n;  // mix 1: the raw dry is not heard
        ASSERT_TRUE(std::isfinite(out.r[n])) << n;
    }
    for (const MeterRecord& r : drain(*e)) {
        EXPECT_TRUE(std::isfinite(r.inputRmsDb));
        EXPECT_TRUE(std::isfinite(r.outputRmsDb));
        EXPECT_TRUE(std::isfinite(r.clipDb));
    }
}

TEST(ObraleEngine, BlockSizeDoesNotChangeTheOutput)
{
    PedalParams p;
    p.heavy = 0.3;
    p.style = 2;
    p.mode = 1;
    const Stereo in = both(noise(5000, 12, 0.6));
    for (int channels : {1, 2}) {
        auto reference = makeEngine(p);
        const Stereo expected = render(*reference, in, 5000, channels);
        for (int block : {1, 3, 64, 511}) {
            auto e = makeEngine(p);
            // A parameter change at the same sample in both renders.
            const Stereo out = render(*e, in, block, channels);
            for (size_t n = 0; n < in.l.size(); ++n) ASSERT_EQ(out.l[n], expected.l[n]) << block << " " << n;
        }
    }
}

// A rate that is no rate (0, negative, not finite) prepares the engine as 48 kHz does.
TEST(ObraleEngine, ARateThatIsNoRateActsAs48kHz)
{
    PedalParams p;
    p.mode = 1;
    p.heavy = 0.4;
    const Stereo in = both(noise(3000, 4, 0.5));
    const Stereo reference = render(*makeEngine(p, 48000.0), in);
    constexpr double kNaN = std::numeric_limits<double>::quiet_NaN(), kInf = std::numeric_limits<double>::infinity();
    for (double rate : {0.0, -44100.0, kNaN, kInf}) {
        const Stereo out = render(*makeEngine(p, rate), in);
        EXPECT_EQ(out.l, reference.l) << rate;
    }
}

TEST(ObraleEngine, ResetGivesTheFirstRunAgain)
{
    PedalParams p;
    p.mode = 2;
    p.sag = 0.6;
    p.heavy = 0.4;
    auto e = makeEngine(p);
    const Stereo in = both(noise(3000, 2, 0.5));
    const Stereo first = render(*e, in);
    e->Reset();
    const Stereo second = render(*e, in);
    EXPECT_EQ(first.l, second.l);
    EXPECT_EQ(first.r, second.r);
}

TEST(ObraleEngine, MeterRecordsOfASine)
{
    auto e = makeEngine(PedalParams{});
    render(*e, both(sine(9600, 1000.0, 48000.0, 1.0)));
    const std::vector<MeterRecord> records = drain(*e);
    ASSERT_EQ(records.size(), 50u);
    const MeterRecord& r = records.back();
    // The larger of the two channels' powers per sample: the full-scale left channel, 0.5 in mean square.
    EXPECT_NEAR(r.inputRmsDb, -3.01, 0.05);
    EXPECT_NEAR(r.inputPeak, 1.0, 1e-3);
    EXPECT_GT(r.clipDb, 10.0);  // 30 dB of drive into a 0.5 ceiling
    EXPECT_GT(r.outputRmsDb, -30.0);

    e->SetMetering(false);
    render(*e, both(sine(9600, 1000.0, 48000.0, 1.0)));
    EXPECT_TRUE(drain(*e).empty());
}

TEST(ObraleEngine, ProcessDoesNotAllocate)
{
    PedalParams p;
    p.autoLevel = true;
    p.heavy = 0.2;
    auto e = makeEngine(p);
    const Stereo in = both(noise(4096, 5, 0.5));
    Stereo out(4096);
    const double* ins[2] = {in.l.data(), in.r.data()};
    double* outs[2] = {out.l.data(), out.r.data()};
    ScopedAllocationCount count;
    for (int i = 0; i < 8; ++i) {
        p.gainDb = 10.0 + 5.0 * i;
        p.track = i % 2 == 1;
        e->SetParams(p);
        e->Process(ins, outs, 2, 512);
    }
    e->Reset();
    EXPECT_EQ(count.Count(), 0);
}

// Settings A, audio, settings B, Reset (or a new rate): a fresh engine given B, whatever A left in the Heavy and
// fold states, the crush holds, the fades and the glides.
TEST(ObraleEngine, ResetAfterNewSettingsSoundsLikeAFreshEngine)
{
    PedalParams fuzz;
    fuzz.mode = 2;
    fuzz.sag = 0.6;
    fuzz.heavy = 0.4;
    fuzz.style = 1;
    auto with = [&](auto change) { return changed(fuzz, change); };
    const std::vector<ResetCase<PedalParams>> cases = {
        {"same settings", fuzz, fuzz},
        {"drive, crush", fuzz, with([](PedalParams& p) {
             p.mode = 0;
             p.gainDb = 12.0;
             p.style = 2;
             p.heavy = 0.8;
         })},
        {"distortion, focus, tone, speaker", fuzz, with([](PedalParams& p) {
             p.mode = 1;
             p.focusHz = 300.0;
             p.toneHz = 2000.0;
             p.speaker = 0.9;
         })},
        {"mix, trim, no make-up", fuzz, with([](PedalParams& p) {
             p.mix = 0.3;
             p.outputTrimDb = -6.0;
             p.autoGain = false;
         })},
        {"track on", fuzz, with([](PedalParams& p) { p.track = true; })},
        {"effect out", fuzz, with([](PedalParams& p) { p.pedalIn = false; })},
    };
    const Stereo in = both(noise(3000, 2, 0.5));
    auto make = [](const PedalParams& p, double rate) { return makeEngine(p, rate); };
    ExpectResetSoundsFresh(make, cases, in, {48000.0, 96000.0});
}

}  // namespace
}  // namespace nuvel
