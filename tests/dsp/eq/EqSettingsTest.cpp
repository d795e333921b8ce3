// Settings record: defaults, the band clamps and the engine's global clamps, measured at the output.

#include <gtest/gtest.h>

#include <limits>

#include "tests/dsp/eq/EqEngineTestSupport.h"
#include "dsp/eq/EqSettings.h"

namespace nuvel {
namespace {

using namespace nuvel::test;

// NaN compares false with everything, itself included, so where a clamp sends it depends on how
// its comparisons are written; the tests below pin the lower bound.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

TEST(EqSettings, DefaultsAreThePluginDefaults) {
    const EqSettings s;
    for (const EqBandSettings& b : s.bands) {
        EXPECT_FALSE(b.on);
        EXPECT_EQ(b.type, 0);
        EXPECT_EQ(b.freq, 1000.0);
        EXPECT_EQ(b.gain, 0.0);
        EXPECT_EQ(b.q, 1.0);
        EXPECT_FALSE(b.propQ);
        EXPECT_EQ(b.slope, 1);
        EXPECT_EQ(b.channel, 0);
        EXPECT_FALSE(b.solo || b.bypass || b.dynamic || b.macro);
        EXPECT_TRUE(b.autoThresh && b.autoTimes);
        EXPECT_EQ(b.threshold, 0.0);
        EXPECT_EQ(b.range, -6.0);
        EXPECT_EQ(b.attack, 5.0);
        EXPECT_EQ(b.release, 120.0);
    }
    EXPECT_EQ(s.outputDb, 0.0);
    EXPECT_EQ(s.scale, 1.0);
    EXPECT_FALSE(s.autoGain);
    EXPECT_EQ(s.phase, 0);
    EXPECT_EQ(s.quality, 1);
    EXPECT_TRUE(s.eqIn);
    EXPECT_FALSE(s.track);
    EXPECT_EQ(s.mix, 1.0);
}

// Each row changes one field of a default band, clamps the band and tests that field in the
// result. Valid values, such as type 7 or channel 4, must survive, so a clamp that resets
// everything to 0 fails.
TEST(EqSettings, BandClampsTable) {
    struct Row {
        const char* what;
        // Lambdas that capture nothing convert to plain function pointers; kNaN needs no capture
        // because it is at namespace scope.
        void (*set)(EqBandSettings&);
        bool (*holds)(const EqBandSettings&);
    };
    // Out of range is handled in two ways. An unknown type or channel falls back to 0, while slope
    // and the continuous fields move to the nearer bound: slope 12 gives 8, release 1e9 gives
    // 2000. NaN takes the lower bound, so a NaN gain becomes -30 dB, not 0.
    const Row rows[] = {
        {"type 9 is Bell", [](EqBandSettings& b) { b.type = 9; }, [](const EqBandSettings& b) { return b.type == 0; }},
        {"type -1 is Bell", [](EqBandSettings& b) { b.type = -1; }, [](const EqBandSettings& b) { return b.type == 0; }},
        {"type 7 stays", [](EqBandSettings& b) { b.type = 7; }, [](const EqBandSettings& b) { return b.type == 7; }},
        {"channel 7 is Stereo", [](EqBandSettings& b) { b.channel = 7; },
         [](const EqBandSettings& b) { return b.channel == 0; }},
        {"channel 4 stays", [](EqBandSettings& b) { b.channel = 4; },
         [](const EqBandSettings& b) { return b.channel == 4; }},
        {"slope -3 is 6 dB/oct", [](EqBandSettings& b) { b.slope = -3; },
         [](const EqBandSettings& b) { return b.slope == 0; }},
        {"slope 12 is Brickwall", [](EqBandSettings& b) { b.slope = 12; },
         [](const EqBandSettings& b) { return b.slope == 8; }},
        {"freq 5 Hz", [](EqBandSettings& b) { b.freq = 5.0; }, [](const EqBandSettings& b) { return b.freq == 10.0; }},
        {"freq 40 kHz", [](EqBandSettings& b) { b.freq = 40000.0; },
         [](const EqBandSettings& b) { return b.freq == 30000.0; }},
        {"freq NaN", [](EqBandSettings& b) { b.freq = kNaN; }, [](const EqBandSettings& b) { return b.freq == 10.0; }},
        {"gain 31", [](EqBandSettings& b) { b.gain = 31.0; }, [](const EqBandSettings& b) { return b.gain == 30.0; }},
        {"gain NaN", [](EqBandSettings& b) { b.gain = kNaN; }, [](const EqBandSettings& b) { return b.gain == -30.0; }},
        {"q 0", [](EqBandSettings& b) { b.q = 0.0; }, [](const EqBandSettings& b) { return b.q == 0.1; }},
        {"q 50", [](EqBandSettings& b) { b.q = 50.0; }, [](const EqBandSettings& b) { return b.q == 40.0; }},
        {"attack 0", [](EqBandSettings& b) { b.attack = 0.0; }, [](const EqBandSettings& b) { return b.attack == 0.5; }},
        {"release 3", [](EqBandSettings& b) { b.release = 3.0; },
         [](const EqBandSettings& b) { return b.release == 5.0; }},
        {"release 1e9", [](EqBandSettings& b) { b.release = 1e9; },
         [](const EqBandSettings& b) { return b.release == 2000.0; }},
        {"threshold -100", [](EqBandSettings& b) { b.threshold = -100.0; },
         [](const EqBandSettings& b) { return b.threshold == -60.0; }},
        {"threshold NaN", [](EqBandSettings& b) { b.threshold = kNaN; },
         [](const EqBandSettings& b) { return b.threshold == -60.0; }},
        {"range 40", [](EqBandSettings& b) { b.range = 40.0; }, [](const EqBandSettings& b) { return b.range == 30.0; }},
        {"flags copied", [](EqBandSettings& b) { b.on = b.propQ = b.solo = b.bypass = b.dynamic = b.macro = true; },
         [](const EqBandSettings& b) { return b.on && b.propQ && b.solo && b.bypass && b.dynamic && b.macro; }},
    };
    for (const Row& row : rows) {
        EqBandSettings band;
        row.set(band);
        EXPECT_TRUE(row.holds(clampBandSettings(band))) << row.what;
    }
}

TEST(EqSettings, NotANumberIsNeverEqual) {
    EqSettings a;
    // Two default records must compare equal first; otherwise the false results below would prove
    // nothing about NaN.
    EXPECT_TRUE(a == EqSettings{});
    // One NaN inside the band array shows that the comparison goes down into the bands; mix below
    // covers the fields of the record itself.
    a.bands[5].gain = kNaN;
    EXPECT_FALSE(a == a);
    EqSettings b;
    b.mix = kNaN;
    EXPECT_FALSE(b == b);
}

// The engine clamps the globals it takes; the clamped values are measured at the output.
TEST(EqSettings, EngineClampsGlobals) {
    const Stereo in = Noise(4096, 7);
    {
        EqSettings s;
        s.outputDb = 30.0;  // becomes 24 dB
        auto e = MakeEngine(s, 48000.0);
        const Stereo out = Render(*e, in);
        // 24 dB is a factor of about 15.85 and the requested 30 dB about 31.6, so the tolerance
        // cannot mistake one for the other.
        for (int i = 0; i < 4096; ++i) ASSERT_NEAR(out.l[i], in.l[i] * std::pow(10.0, 24.0 / 20.0), 1e-12);
        // Settings() must report the value in force, not the 30 that was passed in.
        EXPECT_EQ(e->Settings().outputDb, 24.0);
    }
    {
        EqSettings s;
        s.scale = -1.0;  // becomes 0: every band without a macro is flat and the output is the input
        // The 12 dB bell gives the scale something to flatten; with no band on, the output would
        // equal the input whatever the scale.
        s.bands[0] = Band(0, 1000.0, 12.0);
        auto e = MakeEngine(s, 48000.0);
        const Stereo out = Render(*e, in);
        // Exact equality, so a flat band may add neither rounding nor delay.
        EXPECT_EQ(out.l, in.l);
        EXPECT_EQ(out.r, in.r);
    }
    {
        EqSettings s;
        s.mix = 1.5;  // becomes 1: fully wet, no dry added
        // Wet and dry must differ for the mix to show. At -6 dB the wet signal is 0.501 of the
        // input; a linear mix left at 1.5 would give 1.5 x 0.501 - 0.5 = 0.252 instead.
        s.outputDb = -6.0;
        auto e = MakeEngine(s, 48000.0);
        const Stereo out = Render(*e, in);
        for (int i = 0; i < 4096; ++i) ASSERT_NEAR(out.l[i], in.l[i] * std::pow(10.0, -6.0 / 20.0), 1e-12);
    }
    {
        EqSettings s;
        s.outputDb = kNaN;  // not a number takes the lower bound
        s.mix = kNaN;       // mix 0: only the dry input is heard
        auto e = MakeEngine(s, 48000.0);
        EXPECT_EQ(e->Settings().outputDb, -24.0);
        const Stereo out = Render(*e, in);
        // Matching the input exactly also shows that the output gain, now -24 dB, leaves the dry
        // signal alone; that is why the gain itself is read from the settings above.
        EXPECT_EQ(out.l, in.l);
    }
}

}  // namespace
}  // namespace nuvel
