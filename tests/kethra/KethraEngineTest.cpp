// KETHRA's engine measured at its outputs: the documented edge cases as one table (pass-through at the
// defaults, mix 0, Clip In off, Delta, the Limit ceiling with its true peak, Sample Clip hard and soft and its
// ceiling glide, the Track, Limit and Sample Clip settles and crossfades, Auto Level, the 44.1 kHz figures, the
// engine as constructed, the meters' louder channel), the latency of every path, a non-finite burst under Limit,
// one channel against two, block-size independence, Reset, meters and no allocation while processing.

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <numbers>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/EngineTestSupport.h"
#include "tests/support/SaturationTestSupport.h"
#include "dsp/dynamics/LoudnessMeter.h"
#include "plugins/kethra/KethraEngine.h"
#include "tests/support/AllocationCounter.h"
#include "tests/support/Noise.h"

namespace nuvel {
namespace {

using namespace nuvel::test;

std::vector<double> scaled(std::vector<double> x, double by)
{
    for (double& v : x) v *= by;
    return x;
}

std::vector<double> tones(int n, double rate, double amplitude)
{
    std::vector<double> x = sine(n, 997.0, rate, 0.5 * amplitude);
    const std::vector<double> y = sine(n, 3001.0, rate, 0.5 * amplitude, 1.0);
    for (int i = 0; i < n; ++i) x[i] += y[i];
    return x;
}

std::unique_ptr<KethraEngine> makeEngine(const KethraSettings& s, double rate = 48000.0)
{
    auto e = std::make_unique<KethraEngine>();
    e->SetParams(s);
    e->Prepare(rate, 512);  // resets: every ramp at its setting
    return e;
}

// Renders with `change` taking effect at frame changeAt.
Stereo render(KethraEngine& e, const Stereo& in, int block = 256, int channels = 2,
              const std::optional<KethraSettings>& change = std::nullopt, size_t changeAt = 0)
{
    if (!change) return test::render(e, in, block, channels);
    return test::render(e, in, block, channels, changeAt, [&] { e.SetParams(*change); });
}

std::vector<KethraMeterRecord> drain(KethraEngine& e) { return test::drain<KethraMeterRecord>(e); }

double delayed(const std::vector<double>& x, size_t n, int latency)
{
    return n >= size_t(latency) ? x[n - latency] : 0.0;
}

double raisedCosine(double position)
{
    return position >= 1.0 ? 1.0 : 0.5 - 0.5 * std::cos(std::numbers::pi * position);
}

// The largest magnitude between samples: 16x band-limited interpolation by a Kaiser-windowed sinc of 64 taps
// each side (independent of the engine's 4x detector).
double truePeak(const std::vector<double>& x, size_t from)
{
    constexpr int kHalf = 64;
    constexpr double kBeta = 10.0;
    double taps[16][2 * kHalf];
    for (int p = 0; p < 16; ++p)
        for (int i = 0; i < 2 * kHalf; ++i) {
            const double d = i - (kHalf - 1) - p / 16.0;
            const double sinc = d == 0.0 ? 1.0 : std::sin(std::numbers::pi * d) / (std::numbers::pi * d);
            const double r = d / kHalf;
            taps[p][i] = std::fabs(r) < 1.0 ? sinc * std::cyl_bessel_i(0.0, kBeta * std::sqrt(1.0 - r * r)) /
                                                  std::cyl_bessel_i(0.0, kBeta)
                                            : 0.0;
        }
    double peak = 0.0;
    for (size_t n = from + kHalf; n + kHalf < x.size(); ++n)
        for (int p = 0; p < 16; ++p) {
            double v = 0.0;
            for (int i = 0; i < 2 * kHalf; ++i) v += x[n - (kHalf - 1) + i] * taps[p][i];
            peak = std::max(peak, std::fabs(v));
        }
    return peak;
}

// Input amplitude of a 997 Hz sine whose gated loudness, as the engine's meter measures it, lies `dbAbove`
// dB above the meter's -24 LUFS reference.
double sineAmplitudeFor(double dbAbove, double rate)
{
    LoudnessMeter meter;
    meter.Prepare(rate);
    const std::vector<double> x = sine(static_cast<int>(3 * rate), 997.0, rate, 0.1);
    for (double v : x) {
        const double frame[2] = {v, v};
        meter.Push(frame, 2);
    }
    return 0.1 * std::pow(10.0, (dbAbove - meter.smoothedDb) / 20.0);
}

struct EdgeCase {
    std::string name;
    double rate;
    KethraSettings settings;
    std::function<Stereo(double rate)> input;
    std::optional<KethraSettings> change;  // applied at frame changeAt
    size_t changeAt;
    // Checks the output; may render further engines of its own.
    std::function<void(const Stereo& in, const Stereo& out, KethraEngine& e)> check;
};

KethraSettings with(std::function<void(KethraSettings&)> edit)
{
    KethraSettings s;
    edit(s);
    return s;
}

// A switch at frame 2048 with mix 0, where every path carries the input delayed by its latency: after `settle`
// frames, the raised cosine over 30 ms from the latency `from` to the latency `to`.
void checkFade(const Stereo& in, const Stereo& out, double rate, int from, int to, int settle)
{
    const int ramp = static_cast<int>(std::lround(0.03 * rate));
    for (size_t n = 0; n < 2048 + size_t(settle); ++n) ASSERT_EQ(out.l[n], delayed(in.l, n, from)) << n;
    for (int k = 0; k < ramp + 200; ++k) {
        const size_t n = 2048 + settle + k;
        const double w = raisedCosine((k + 1.0) / ramp);
        ASSERT_NEAR(out.l[n], (1.0 - w) * in.l[n - from] + w * in.l[n - to], 1e-12) << k;
    }
}

// Track switched (the two dry paths): the path that starts again settles (16 frames for the 10-frame path, 96 for
// the 81-frame path) before the crossfade.
void checkTrackFade(const Stereo& in, const Stereo& out, double rate, bool isTrackOn = true)
{
    checkFade(in, out, rate, isTrackOn ? 81 : 10, isTrackOn ? 10 : 81, isTrackOn ? 16 : 96);
}

std::vector<EdgeCase> edgeCases()
{
    const double kCeilingMinus03 = std::pow(10.0, -0.3 / 20.0);
    std::vector<EdgeCase> rows;

    rows.push_back({"DefaultsPassAQuietSignalDelayed81", 48000.0, KethraSettings{},
                    [=](double rate) { return both(tones(9600, rate, 0.6 * kCeilingMinus03), -1.0); }, {}, 0,
                    [](const Stereo& in, const Stereo& out, KethraEngine& e) {
                        EXPECT_EQ(e.LatencySamples(), 81);
                        // Ripple of the oversampling filters and the 5 Hz DC blocker's phase at 1 kHz (a
                        // sample off would be 0.2).
                        for (size_t n = 4800; n < in.size(); ++n) {
                            ASSERT_NEAR(out.l[n], in.l[n - 81], 5e-3) << n;
                            ASSERT_NEAR(out.r[n], in.r[n - 81], 5e-3) << n;
                        }
                    }});

    for (bool track : {false, true})
        rows.push_back({track ? "MixZeroWithTrackIsTheInputDelayed10" : "MixZeroIsTheInputDelayed81", 48000.0,
                        with([&](KethraSettings& s) {
                            s.mix = 0.0;
                            s.driveDb = 24.0;
                            s.track = track;
                        }),
                        [](double) { return both(scaled(RealNoise(4000, 3), 0.99), -0.5); }, {}, 0,
                        [track](const Stereo& in, const Stereo& out, KethraEngine&) {
                            const int d = track ? 10 : 81;
                            for (size_t n = 0; n < in.size(); ++n) {
                                ASSERT_EQ(out.l[n], delayed(in.l, n, d)) << n;
                                ASSERT_EQ(out.r[n], delayed(in.r, n, d)) << n;
                            }
                        }});

    rows.push_back({"ClipInOffGivesTheRawInputAfter30Ms", 48000.0, with([](KethraSettings& s) { s.driveDb = 18.0; }),
                    [](double) {
                        Stereo s = both(scaled(RealNoise(6000, 4), 0.9), 1.0);
                        s.l[4000] = std::numeric_limits<double>::quiet_NaN();
                        s.r[4100] = -std::numeric_limits<double>::infinity();
                        return s;
                    },
                    with([](KethraSettings& s) {
                        s.driveDb = 18.0;
                        s.clipIn = false;
                    }),
                    1024,
                    [](const Stereo& in, const Stereo& out, KethraEngine&) {
                        double heard = 0.0;  // the processed signal during the fade
                        for (size_t n = 1100; n < 2000; ++n) heard += std::fabs(out.l[n] - in.l[n - 81]);
                        EXPECT_GT(heard, 1.0);
                        for (size_t n = 1024 + 1440; n < in.size(); ++n) {
                            if (std::isnan(in.l[n - 81]))
                                ASSERT_TRUE(std::isnan(out.l[n]));
                            else
                                ASSERT_EQ(out.l[n], in.l[n - 81]) << n;
                            ASSERT_EQ(out.r[n], in.r[n - 81]) << n;  // the infinity as well
                        }
                    }});

    rows.push_back({"DeltaIsTheDrivenInputMinusTheOutput", 48000.0, with([](KethraSettings& s) {
                        s.delta = true;
                        s.driveDb = 12.0;
                    }),
                    [](double) { return both(scaled(RealNoise(6000, 6), 0.5), 1.0); }, {}, 0,
                    [](const Stereo& in, const Stereo& out, KethraEngine&) {
                        KethraSettings plain;
                        plain.driveDb = 12.0;
                        auto normal = makeEngine(plain);
                        const Stereo y = render(*normal, in);
                        const double drive = std::pow(10.0, 12.0 / 20.0);
                        double shaved = 0.0;
                        for (size_t n = 81; n < in.size(); ++n) {
                            ASSERT_NEAR(out.l[n], drive * in.l[n - 81] - y.l[n], 1e-12) << n;
                            shaved = std::max(shaved, std::fabs(out.l[n]));
                        }
                        EXPECT_GT(shaved, 0.3);
                        // Drive 0 and a signal well below the ceiling: next to nothing is shaved off.
                        auto quiet = makeEngine(with([](KethraSettings& s) { s.delta = true; }));
                        const Stereo small = both(tones(9600, 48000.0, 0.3), 1.0);
                        const Stereo d = render(*quiet, small);
                        // What is left is the filters' ripple and the DC blocker's phase (measured -49 dB).
                        EXPECT_LT(rms(d.l.data() + 4800, 4800), 1e-2 * rms(small.l.data() + 4800, 4800));
                    }});

    rows.push_back({"LimitKeepsSamplesAndTruePeaksAtTheCeiling", 48000.0,
                    with([](KethraSettings& s) {
                        s.ceilingDb = -1.0;
                        s.driveDb = 12.0;
                        s.soft = 0.6;
                    }),
                    [](double rate) {
                        // Noise bursts and a sine near a quarter of the rate, both driven far into the clipper.
                        std::vector<double> x = scaled(RealNoise(24000, 7), 0.5);
                        const std::vector<double> high = sine(24000, 11000.0, rate, 0.6);
                        for (size_t n = 0; n < x.size(); ++n)
                            x[n] = (n / 3000) % 2 == 0 ? x[n] : high[n];
                        return both(x, 0.8);
                    },
                    with([](KethraSettings& s) {
                        s.ceilingDb = -1.0;
                        s.driveDb = 12.0;
                        s.soft = 0.6;
                        s.limit = true;
                    }),
                    2048,
                    [](const Stereo& in, const Stereo& out, KethraEngine& e) {
                        EXPECT_EQ(e.LatencySamples(), 153);
                        const double ceiling = std::pow(10.0, -1.0 / 20.0);
                        const size_t settled = 2048 + 1440;
                        double samplePeak = 0.0;
                        for (size_t n = settled; n < in.size(); ++n) {
                            ASSERT_LE(std::fabs(out.l[n]), ceiling) << n;
                            ASSERT_LE(std::fabs(out.r[n]), ceiling) << n;
                            samplePeak = std::max(samplePeak, std::fabs(out.l[n]));
                        }
                        EXPECT_GT(samplePeak, 0.9 * ceiling);
                        EXPECT_LE(truePeak(out.l, settled), ceiling);
                        EXPECT_LE(truePeak(out.r, settled), ceiling);
                    }});

    // Limit switched on 2 ms after a loud passage has left the clipper: the limiter starts from what it hears
    // from then on, so a quiet tone comes out at gain 1, exactly the unlimited output 72 frames later, well
    // inside the 50 ms the loud passage's reduction would still be held.
    rows.push_back({"LimitSwitchedOnAfterALoudPassageStartsUnreduced", 48000.0,
                    with([](KethraSettings& s) { s.ceilingDb = -6.0; }),
                    [](double rate) {
                        std::vector<double> x = scaled(RealNoise(9000, 12), 0.99);
                        const std::vector<double> quiet = sine(9000, 440.0, rate, 0.2);
                        for (size_t n = 3000; n < x.size(); ++n) x[n] = quiet[n];
                        return both(x, 1.0);
                    },
                    with([](KethraSettings& s) {
                        s.ceilingDb = -6.0;
                        s.limit = true;
                    }),
                    3000 + 81 + 96,
                    [](const Stereo& in, const Stereo& out, KethraEngine&) {
                        auto unlimited = makeEngine(with([](KethraSettings& s) { s.ceilingDb = -6.0; }));
                        const Stereo plain = render(*unlimited, in);
                        for (size_t n = 3177 + 1440; n < in.size(); ++n) {
                            ASSERT_EQ(out.l[n], plain.l[n - 72]) << n;
                            ASSERT_EQ(out.r[n], plain.r[n - 72]) << n;
                        }
                    }});

    rows.push_back({"SampleClipSitsExactlyOnTheCeiling", 48000.0, with([](KethraSettings& s) {
                        s.sampleClip = true;
                        s.soft = 0.0;
                        s.driveDb = 6.0;
                    }),
                    [](double rate) { return both(sine(4800, 450.0, rate, 0.9), -0.3); }, {}, 0,
                    [=](const Stereo& in, const Stereo& out, KethraEngine&) {
                        const double drive = std::pow(10.0, 6.0 / 20.0);
                        int onCeiling = 0;
                        for (size_t n = 81; n < in.size(); ++n) {
                            const double v = drive * in.l[n - 81];
                            ASSERT_LE(std::fabs(out.l[n]), kCeilingMinus03) << n;
                            if (std::fabs(v) >= kCeilingMinus03) {
                                ASSERT_EQ(std::fabs(out.l[n]), kCeilingMinus03) << n;
                                ++onCeiling;
                            } else {
                                ASSERT_EQ(out.l[n], v) << n;
                            }
                            ASSERT_EQ(out.r[n], drive * in.r[n - 81]) << n;  // 0.54 stays under
                        }
                        EXPECT_GT(onCeiling, 1000);
                    }});

    for (double rate : {48000.0, 44100.0})
        rows.push_back({rate == 48000.0 ? "TrackSettlesThenCrossfades" : "TrackRampAt44kIs1323Frames", rate,
                        with([](KethraSettings& s) { s.mix = 0.0; }),
                        [](double) { return both(scaled(RealNoise(6000, 9), 0.7), 1.0); },
                        with([](KethraSettings& s) {
                            s.mix = 0.0;
                            s.track = true;
                        }),
                        2048,
                        [rate](const Stereo& in, const Stereo& out, KethraEngine& e) {
                            EXPECT_EQ(e.LatencySamples(), 10);
                            checkTrackFade(in, out, rate);
                        }});

    rows.push_back({"TrackOffSettlesTheFirPathThenCrossfades", 48000.0, with([](KethraSettings& s) {
                        s.mix = 0.0;
                        s.track = true;
                    }),
                    [](double) { return both(scaled(RealNoise(6000, 9), 0.7), 1.0); },
                    with([](KethraSettings& s) { s.mix = 0.0; }), 2048,
                    [](const Stereo& in, const Stereo& out, KethraEngine& e) {
                        EXPECT_EQ(e.LatencySamples(), 81);
                        checkTrackFade(in, out, 48000.0, false);
                    }});

    rows.push_back({"TrackStopsMeteringTheLimiterAtHalfWeight", 48000.0, with([](KethraSettings& s) {
                        s.limit = true;
                        s.ceilingDb = -6.0;
                    }),
                    [](double) { return both(scaled(RealNoise(192 * 40, 10), 0.99), 1.0); },
                    with([](KethraSettings& s) {
                        s.limit = true;
                        s.ceilingDb = -6.0;
                        s.track = true;
                    }),
                    192 * 10,
                    [](const Stereo&, const Stereo&, KethraEngine& e) {
                        const std::vector<KethraMeterRecord> records = drain(e);
                        ASSERT_EQ(records.size(), 40u);
                        // Weight 0.5 is reached 16 + 720 frames after the switch, in record 14.
                        for (int i = 1; i < 10; ++i) EXPECT_GT(records[i].limiterReductionDb, 1.0) << i;
                        EXPECT_GT(records[13].limiterReductionDb, 1.0);
                        for (int i = 15; i < 40; ++i) EXPECT_EQ(records[i].limiterReductionDb, 0.0f) << i;
                    }});

    for (double dbAbove : {-6.0, 6.0})
        rows.push_back({dbAbove < 0 ? "AutoLevelLowersTheCeilingAtMinus30Lufs" : "AutoLevelKeepsTheCeilingAtMinus18Lufs",
                        48000.0, with([](KethraSettings& s) {
                            s.autoLevel = true;
                            s.sampleClip = true;
                            s.soft = 0.0;
                            s.driveDb = 24.0;
                        }),
                        [dbAbove](double rate) {
                            return both(sine(static_cast<int>(3 * rate), 997.0, rate, sineAmplitudeFor(dbAbove, rate)), 1.0);
                        },
                        {}, 0,
                        [dbAbove](const Stereo& in, const Stereo& out, KethraEngine&) {
                            double peak = 0.0;
                            for (size_t n = out.size() - 24000; n < out.size(); ++n)
                                peak = std::max(peak, std::fabs(out.l[n]));
                            const double expectedDb = dbAbove < 0 ? -0.3 + dbAbove : -0.3;
                            EXPECT_NEAR(toDb(peak), expectedDb, 0.01);
                        }});

    // Limit switched on with mix 0 and a signal under the ceiling: the FIR path already runs, so no settling,
    // and the limiter passes it unchanged 66 frames later; the crossfade takes 30 ms at this rate too.
    rows.push_back({"LimitRampAt44kIs1323Frames", 44100.0, with([](KethraSettings& s) { s.mix = 0.0; }),
                    [](double) { return both(scaled(RealNoise(6000, 14), 0.5), 1.0); },
                    with([](KethraSettings& s) {
                        s.mix = 0.0;
                        s.limit = true;
                    }),
                    2048,
                    [](const Stereo& in, const Stereo& out, KethraEngine& e) {
                        EXPECT_EQ(e.LatencySamples(), 81 + 66);
                        checkFade(in, out, 44100.0, 81, 81 + 66, 0);
                    }});

    // Sample Clip switched off: the FIR path, stopped while the clip was fully on, starts again and settles for
    // 96 frames, the output staying the clip's, before the 30 ms crossfade moves.
    rows.push_back({"SampleClipOffSettlesTheFirPathThenCrossfades", 48000.0, with([](KethraSettings& s) {
                        s.sampleClip = true;
                        s.driveDb = 12.0;
                    }),
                    [](double) { return both(scaled(RealNoise(6000, 15), 0.5), 0.7); },
                    with([](KethraSettings& s) { s.driveDb = 12.0; }), 2048,
                    [](const Stereo& in, const Stereo& out, KethraEngine&) {
                        auto clipping = makeEngine(with([](KethraSettings& s) {
                            s.sampleClip = true;
                            s.driveDb = 12.0;
                        }));
                        const Stereo clipped = render(*clipping, in);
                        for (size_t n = 0; n < 2048 + 96; ++n) ASSERT_EQ(out.l[n], clipped.l[n]) << n;
                        double moved = 0.0;
                        for (size_t n = 2048 + 96; n < 2048 + 96 + 1440; ++n)
                            moved += std::fabs(out.l[n] - clipped.l[n]);
                        EXPECT_GT(moved, 1.0);
                    }});

    // A soft sample clip is the knee curve scaled to the ceiling: what lies under the knee, (1 - Soft) of the
    // ceiling, passes as it came; far over it the output sits on the ceiling.
    rows.push_back({"SoftSampleClipPassesWhatLiesUnderTheKnee", 48000.0, with([](KethraSettings& s) {
                        s.sampleClip = true;
                        s.soft = 0.5;
                        s.ceilingDb = -6.0;
                    }),
                    [](double rate) {
                        std::vector<double> x = sine(9600, 450.0, rate, 0.2);
                        for (size_t n = 4800; n < x.size(); ++n) x[n] *= 10.0;
                        return both(x, 1.0);
                    },
                    {}, 0,
                    [](const Stereo& in, const Stereo& out, KethraEngine&) {
                        const double ceiling = std::pow(10.0, -6.0 / 20.0);
                        for (size_t n = 81; n < 4800 + 81; ++n) ASSERT_NEAR(out.l[n], in.l[n - 81], 1e-12) << n;
                        double peak = 0.0;
                        for (size_t n = 4800 + 81; n < in.size(); ++n) {
                            ASSERT_LE(std::fabs(out.l[n]), ceiling) << n;
                            peak = std::max(peak, std::fabs(out.l[n]));
                        }
                        EXPECT_EQ(peak, ceiling);
                    }});

    // A ceiling moved while playing glides there in 20 ms steps: 160 ms on, the sample clip holds the new one.
    rows.push_back({"SampleClipFollowsACeilingChange", 48000.0, with([](KethraSettings& s) {
                        s.sampleClip = true;
                        s.soft = 0.0;
                        s.driveDb = 12.0;
                    }),
                    [](double rate) { return both(sine(12000, 450.0, rate, 0.9), 1.0); },
                    with([](KethraSettings& s) {
                        s.sampleClip = true;
                        s.soft = 0.0;
                        s.driveDb = 12.0;
                        s.ceilingDb = -6.0;
                    }),
                    2048,
                    [](const Stereo& in, const Stereo& out, KethraEngine&) {
                        double peak = 0.0;
                        for (size_t n = 2048 + 7680; n < in.size(); ++n) peak = std::max(peak, std::fabs(out.l[n]));
                        EXPECT_NEAR(toDb(peak), -6.0, 0.01);
                    }});

    // Clip In off under Limit: each channel's own input, delayed by the latency with the look-ahead.
    rows.push_back({"ClipInOffUnderLimitGivesEachChannelItsInput", 48000.0, with([](KethraSettings& s) {
                        s.limit = true;
                        s.clipIn = false;
                        s.driveDb = 12.0;
                    }),
                    [](double) { return both(scaled(RealNoise(4000, 16), 0.9), -0.4); }, {}, 0,
                    [](const Stereo& in, const Stereo& out, KethraEngine& e) {
                        EXPECT_EQ(e.LatencySamples(), 153);
                        for (size_t n = 0; n < in.size(); ++n) {
                            ASSERT_EQ(out.l[n], delayed(in.l, n, 153)) << n;
                            ASSERT_EQ(out.r[n], delayed(in.r, n, 153)) << n;
                        }
                    }});

    // An engine used as constructed runs at 48 kHz, as one prepared for it.
    rows.push_back({"AnEngineNotYetPreparedRunsAt48k", 48000.0, KethraSettings{},
                    [](double) { return both(scaled(RealNoise(4000, 17), 0.99), 0.5); }, {}, 0,
                    [](const Stereo& in, const Stereo& out, KethraEngine& e) {
                        KethraEngine asBuilt;
                        EXPECT_EQ(asBuilt.LatencySamples(), e.LatencySamples());
                        const Stereo y = render(asBuilt, in);
                        for (size_t n = 0; n < in.size(); ++n) ASSERT_EQ(y.l[n], out.l[n]) << n;
                    }});

    // The meters read the louder channel, the right one carrying a quarter of the left; an infinity in the input
    // counts as silence. Frames start with the first sample: the third frame's silence is its own.
    rows.push_back({"MeterFramesAt44kAre176Samples", 44100.0, with([](KethraSettings& s) { s.driveDb = 12.0; }),
                    [](double rate) {
                        Stereo s = both(sine(176 * 25, 1000.0, rate, 0.5), 0.25);
                        for (size_t n = 176 * 2; n < 176 * 3; ++n) s.l[n] = s.r[n] = 0.0;
                        s.l[176 * 3 + 50] = std::numeric_limits<double>::infinity();
                        return s;
                    },
                    {}, 0,
                    [](const Stereo&, const Stereo& out, KethraEngine& e) {
                        const std::vector<KethraMeterRecord> records = drain(e);
                        ASSERT_EQ(records.size(), 25u);
                        for (const KethraMeterRecord& r : records) EXPECT_TRUE(std::isfinite(r.inputRmsDb));
                        EXPECT_GT(records[1].inputRmsDb, -10.0f);
                        EXPECT_EQ(records[2].inputRmsDb, -120.0f);
                        EXPECT_NEAR(records.back().inputRmsDb, toDb(0.5 / std::sqrt(2.0)), 0.05);
                        EXPECT_NEAR(records.back().outputRmsDb, toDb(rms(out.l.data() + 176 * 24, 176)), 0.01);
                        EXPECT_GT(records.back().clipperReductionDb, 3.0);
                        EXPECT_EQ(records.back().limiterReductionDb, 0.0f);
                    }});
    return rows;
}

TEST(KethraEngine, EdgeCases)
{
    for (const EdgeCase& row : edgeCases()) {
        SCOPED_TRACE(row.name);
        auto e = makeEngine(row.settings, row.rate);
        const Stereo in = row.input(row.rate);
        const Stereo out = render(*e, in, 256, 2, row.change, row.changeAt);
        row.check(in, out, *e);
    }
}

TEST(KethraEngine, LatencyOfEveryPath)
{
    struct Row {
        double rate;
        bool limit, track;
        int latency;
    };
    const Row rows[] = {
        {48000.0, false, false, 81}, {48000.0, true, false, 153}, {44100.0, true, false, 147},
        {44100.0, false, false, 81}, {48000.0, true, true, 10},   {48000.0, false, true, 10},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::Message() << row.rate << " limit " << row.limit << " track " << row.track);
        KethraSettings s;
        s.limit = row.limit;
        s.track = row.track;
        auto wet = makeEngine(s, row.rate);
        EXPECT_EQ(wet->LatencySamples(), row.latency);
        // The processed path: a small impulse peaks where the latency says (the IIR path is not linear phase).
        std::vector<double> x(1024, 0.0);
        x[100] = 0.2;
        const Stereo out = render(*wet, both(x, 1.0));
        size_t at = 0;
        for (size_t n = 0; n < out.size(); ++n)
            if (std::fabs(out.l[n]) > std::fabs(out.l[at])) at = n;
        if (row.track)
            EXPECT_NEAR(static_cast<double>(at), 100.0 + row.latency, 1.0);
        else
            EXPECT_EQ(at, 100u + row.latency);
        // The bypass keeps the latency of the path it replaces, exactly.
        s.clipIn = false;
        auto bypassed = makeEngine(s, row.rate);
        const Stereo in = both(scaled(RealNoise(2000, 11), 0.9), 1.0);
        const Stereo dry = render(*bypassed, in, 100);
        for (size_t n = 0; n < in.size(); ++n) ASSERT_EQ(dry.l[n], delayed(in.l, n, row.latency)) << n;
    }
}

// A mix below 1 puts the raw input into the limited path; non-finite samples there must not reach the
// limiter's delay, or the ceiling breaks with them.
TEST(KethraEngine, NonFiniteBurstUnderLimitStaysUnderTheCeilingAndRecovers)
{
    KethraSettings s;
    s.limit = true;
    s.mix = 0.5;
    s.ceilingDb = -3.0;
    s.driveDb = 6.0;
    auto e = makeEngine(s);
    Stereo in = both(sine(12000, 700.0, 48000.0, 0.95), -1.0);
    for (int n = 3000; n < 3040; ++n) in.l[n] = (n % 2) ? std::numeric_limits<double>::quiet_NaN() : INFINITY;
    in.r[3005] = -INFINITY;
    const Stereo out = render(*e, in, 128);
    const double ceiling = std::pow(10.0, -3.0 / 20.0);
    for (size_t n = 0; n < out.size(); ++n) {
        ASSERT_TRUE(std::isfinite(out.l[n])) << n;
        ASSERT_TRUE(std::isfinite(out.r[n])) << n;
        ASSERT_LE(std::fabs(out.l[n]), ceiling) << n;
        ASSERT_LE(std::fabs(out.r[n]), ceiling) << n;
    }
    // With Limit fully on the output is what the same input with silence in place of the bad samples gives.
    Stereo cleaned = in;
    for (std::vector<double>* ch : {&cleaned.l, &cleaned.r})
        for (double& v : *ch)
            if (!std::isfinite(v)) v = 0.0;
    auto reference = makeEngine(s);
    const Stereo expected = render(*reference, cleaned, 128);
    EXPECT_EQ(out.l, expected.l);
    EXPECT_EQ(out.r, expected.r);
    double peak = 0.0;
    for (size_t n = 9000; n < out.size(); ++n) peak = std::max(peak, std::fabs(out.l[n]));
    EXPECT_GT(peak, 0.95 * ceiling);
}

TEST(KethraEngine, OneChannelMatchesTheStereoPathOnDualMono)
{
    for (bool limit : {false, true}) {
        KethraSettings s;
        s.driveDb = 9.0;
        s.limit = limit;
        s.ceilingDb = -2.0;
        const Stereo in = both(scaled(RealNoise(5000, 13), 0.8), 1.0);
        auto mono = makeEngine(s), stereo = makeEngine(s);
        const Stereo a = render(*mono, in, 256, 1), b = render(*stereo, in, 256, 2);
        for (size_t n = 0; n < in.size(); ++n) ASSERT_NEAR(a.l[n], b.l[n], 1e-12) << limit << " " << n;
    }
}

TEST(KethraEngine, BlockSizeDoesNotChangeTheOutput)
{
    for (bool autoLevel : {false, true}) {
        KethraSettings s;
        s.driveDb = 10.0;
        s.limit = true;
        s.autoLevel = autoLevel;
        KethraSettings later = s;
        later.track = true;
        later.sampleClip = true;
        // Auto Level: a second of a quiet signal, so that its corrections, taken every 16 frames, move the ceiling.
        const Stereo in = autoLevel ? both(scaled(RealNoise(48000, 14), 0.02), 0.7)
                                    : both(scaled(RealNoise(6000, 14), 0.3), 0.7);
        auto reference = makeEngine(s);
        const Stereo expected = render(*reference, in, 3000, 2, later, 3000);
        for (int block : {1, 3, 64, 500}) {
            auto e = makeEngine(s);
            const Stereo out = render(*e, in, block, 2, later, 3000);
            for (size_t n = 0; n < in.size(); ++n) {
                ASSERT_EQ(out.l[n], expected.l[n]) << block << " " << n;
                ASSERT_EQ(out.r[n], expected.r[n]) << block << " " << n;
            }
        }
    }
}

// A change while running glides or ramps at its own pace, whatever the rest does: 30 ms after Delta comes on the
// output is that of an engine with Delta on from the start (the fade sits after everything with a state), 30 ms
// after Clip In goes off it is the input delayed, and 200 ms after Mix goes to 0 (ten of its time constants) it is
// all but the input delayed.
TEST(KethraEngine, ChangesWhileRunningTakeTheirOwnTime)
{
    KethraSettings s;
    s.driveDb = 10.0;
    s.limit = true;
    // Quiet enough that Limit leaves the dry path as it is.
    const Stereo in = both(scaled(RealNoise(24000, 15), 0.1), 0.7);
    const size_t changeAt = 4096, ramp = 1440, glide = 9600;
    struct Case {
        const char* name;
        void (*change)(KethraSettings&);
        size_t settledAfter;
        bool isDelayedInput;  // else: an engine with the change from the start
        double tolerance;
    };
    const Case cases[] = {
        {"Delta on", [](KethraSettings& k) { k.delta = true; }, ramp, false, 0.0},
        {"Clip In off", [](KethraSettings& k) { k.clipIn = false; }, ramp, true, 0.0},
        {"Mix 0", [](KethraSettings& k) { k.mix = 0.0; }, glide, true, 1e-3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        KethraSettings later = s;
        c.change(later);
        auto e = makeEngine(s);
        const int latency = e->LatencySamples();
        const Stereo out = render(*e, in, 64, 2, later, changeAt);
        auto fromStart = makeEngine(later);
        const Stereo reference = render(*fromStart, in, 64);
        double largest = 0.0;
        for (size_t n = changeAt + c.settledAfter; n < in.size(); ++n) {
            const double expected = c.isDelayedInput ? delayed(in.l, n, latency) : reference.l[n];
            largest = std::max(largest, std::fabs(out.l[n] - expected));
        }
        EXPECT_LE(largest, c.tolerance);
    }
}

TEST(KethraEngine, ResetGivesTheFirstRunAgain)
{
    KethraSettings s;
    s.driveDb = 15.0;
    s.limit = true;
    s.soft = 0.1;
    auto e = makeEngine(s);
    const Stereo in = both(scaled(RealNoise(4000, 15), 0.7), -0.2);
    const Stereo first = render(*e, in);
    const std::vector<KethraMeterRecord> firstMeters = drain(*e);
    e->Reset();
    const Stereo second = render(*e, in);
    EXPECT_EQ(first.l, second.l);
    EXPECT_EQ(first.r, second.r);
    // The run ends inside a meter frame: Reset drops what that frame had gathered.
    ASSERT_NE(in.size() % 192, 0u);
    const std::vector<KethraMeterRecord> secondMeters = drain(*e);
    ASSERT_EQ(secondMeters.size(), firstMeters.size());
    for (size_t i = 0; i < firstMeters.size(); ++i) {
        EXPECT_EQ(secondMeters[i].inputRmsDb, firstMeters[i].inputRmsDb) << i;
        EXPECT_EQ(secondMeters[i].outputRmsDb, firstMeters[i].outputRmsDb) << i;
        EXPECT_EQ(secondMeters[i].clipperReductionDb, firstMeters[i].clipperReductionDb) << i;
        EXPECT_EQ(secondMeters[i].limiterReductionDb, firstMeters[i].limiterReductionDb) << i;
        EXPECT_EQ(secondMeters[i].outputPeak, firstMeters[i].outputPeak) << i;
    }
}

TEST(KethraEngine, SilenceGivesSilenceAndQuietMeters)
{
    KethraSettings s;
    s.limit = true;
    auto e = makeEngine(s);
    const Stereo out = render(*e, Stereo(19200));
    for (size_t n = 0; n < out.size(); ++n) {
        ASSERT_EQ(out.l[n], 0.0);
        ASSERT_EQ(out.r[n], 0.0);
    }
    const std::vector<KethraMeterRecord> records = drain(*e);
    ASSERT_EQ(records.size(), 100u);
    for (const KethraMeterRecord& r : records) {
        EXPECT_EQ(r.inputRmsDb, -120.0f);
        EXPECT_EQ(r.outputRmsDb, -120.0f);
        EXPECT_EQ(r.clipperReductionDb, 0.0f);
        EXPECT_EQ(r.limiterReductionDb, 0.0f);
        EXPECT_EQ(r.outputPeak, 0.0f);
    }
    // Just over the floor the input meter still reads the level: a steady -119.5 dB.
    const double quiet = std::pow(10.0, -119.5 / 20.0);
    render(*e, both(std::vector<double>(1920, quiet), 1.0));
    const std::vector<KethraMeterRecord> low = drain(*e);
    ASSERT_EQ(low.size(), 10u);
    EXPECT_NEAR(low.back().inputRmsDb, -119.5f, 0.01f);
    e->SetMeterEnabled(false);
    render(*e, Stereo(4800));
    EXPECT_TRUE(drain(*e).empty());
}

// A processed signal whose output stays under 1e-30 leaves as exact silence, on every path.
TEST(KethraEngine, AnOutputUnderTheFloorIsSilence)
{
    for (bool limit : {false, true})
        for (bool track : {false, true}) {
            SCOPED_TRACE(testing::Message() << "limit " << limit << " track " << track);
            KethraSettings s;
            s.limit = limit;
            s.track = track;
            auto e = makeEngine(s);
            const Stereo out = render(*e, both(scaled(RealNoise(4800, 17), 1e-32), -0.5));
            for (size_t n = 0; n < out.size(); ++n) {
                ASSERT_EQ(out.l[n], 0.0) << n;
                ASSERT_EQ(out.r[n], 0.0) << n;
            }
        }
}

TEST(KethraEngine, FurtherChannelsAreCopied)
{
    auto e = makeEngine(KethraSettings{});
    const std::vector<double> a = scaled(RealNoise(300, 16), 0.5), b = scaled(RealNoise(300, 17), 0.5);
    std::vector<double> o0(300), o1(300), o2(300);
    const double* ins[3] = {a.data(), a.data(), b.data()};
    double* outs[3] = {o0.data(), o1.data(), o2.data()};
    e->Process(ins, outs, 3, 300);
    EXPECT_EQ(o2, b);
}

TEST(KethraEngine, ProcessDoesNotAllocate)
{
    KethraSettings s;
    s.autoLevel = true;
    auto e = makeEngine(s);
    const Stereo in = both(scaled(RealNoise(4096, 18), 0.9), 1.0);
    Stereo out(4096);
    const double* ins[2] = {in.l.data(), in.r.data()};
    double* outs[2] = {out.l.data(), out.r.data()};
    ScopedAllocationCount count;
    for (int i = 0; i < 16; ++i) {
        s.driveDb = 2.0 * i;
        s.limit = i % 2 == 0;
        s.track = i % 4 == 1;
        s.sampleClip = i % 3 == 2;
        s.delta = i == 7;
        e->SetParams(s);
        e->Process(ins, outs, 2, 512);
    }
    e->Reset();
    e->Prepare(44100.0, 512);
    EXPECT_EQ(count.Count(), 0);
}

// Settings A, audio, settings B, Reset (or a new rate): a fresh engine given B, whatever A left in the limiter,
// the alignment rings, the ramps and the glides.
TEST(KethraEngine, ResetAfterNewSettingsSoundsLikeAFreshEngine)
{
    KethraSettings loud;
    loud.driveDb = 15.0;
    loud.limit = true;
    loud.soft = 0.1;
    auto with = [&](auto change) { return changed(loud, change); };
    const std::vector<ResetCase<KethraSettings>> cases = {
        {"same settings", loud, loud},
        {"drive, ceiling, knee", loud, with([](KethraSettings& s) {
             s.driveDb = 3.0;
             s.ceilingDb = -6.0;
             s.soft = 0.9;
             s.ceilingLiftDb = 4.0;
         })},
        {"limiter off, mix", loud, with([](KethraSettings& s) {
             s.limit = false;
             s.mix = 0.5;
         })},
        {"delta", loud, with([](KethraSettings& s) { s.delta = true; })},
        {"track on", loud, with([](KethraSettings& s) { s.track = true; })},
        {"sample clip", loud, with([](KethraSettings& s) { s.sampleClip = true; })},
        {"effect out", loud, with([](KethraSettings& s) { s.clipIn = false; })},
    };
    const Stereo in = both(scaled(RealNoise(4000, 15), 0.7), -0.2);
    auto make = [](const KethraSettings& s, double rate) { return makeEngine(s, rate); };
    ExpectResetSoundsFresh(make, cases, in, {48000.0, 96000.0});
}

}  // namespace
}  // namespace nuvel
