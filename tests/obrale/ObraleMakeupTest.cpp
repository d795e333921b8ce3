// The make-up gain and the transfer picture: the documented residuals and their interpolation, Auto Gain off,
// the Heavy offset at 0 dB, the make-up at rates below and above 48 kHz, the make-up holding the loudness of a
// -18 dB RMS pink noise through the engine, worked out again when a setting it depends on changes, and the
// transfer curve's shape, grid and degenerate length.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <memory>
#include <random>
#include <utility>
#include <vector>

#include "plugins/obrale/ObraleEngine.h"
#include "tests/support/SpaceTestSupport.h"

namespace nuvel {
namespace {

PedalParams withGain(double gainDb, int mode = 0)
{
    PedalParams p;
    p.gainDb = gainDb;
    p.mode = mode;
    return p;
}

TEST(ObraleMakeup, ResidualTable)
{
    struct Row {
        PedalParams p;
        double expectedDb;
    };
    auto fuzz = [](double gainDb, double sag) {
        PedalParams p = withGain(gainDb, 2);
        p.sag = sag;
        return p;
    };
    const Row rows[] = {
        {withGain(0.0), 0.0},
        {withGain(30.0), -0.022},
        {withGain(33.0), -0.0955},  // halfway between the 30 and 36 dB entries
        {withGain(60.0), -0.316},
        {withGain(6.0, 1), 0.908},
        {withGain(57.0, 1), 0.296},
        {fuzz(12.0, 0.0), 0.124},
        {fuzz(12.0, 0.5), 0.248},
        {fuzz(12.0, 1.0), 0.04},
        {fuzz(12.0, 0.25), (0.124 + 0.248) / 2.0},
        {fuzz(60.0, 0.75), (0.002 - 0.372) / 2.0},
        {fuzz(90.0, 2.0), -0.372},  // clamped
    };
    for (const Row& r : rows) EXPECT_NEAR(autoGainTrim(r.p), r.expectedDb, 1e-12) << r.p.gainDb << " " << r.p.mode;
}

TEST(ObraleMakeup, OffAndZeroGain)
{
    for (double gain : {0.0, 20.0, 60.0}) {
        PedalParams p = withGain(gain, 1);
        p.autoGain = false;
        p.heavy = 0.7;
        EXPECT_EQ(ObraleEngine::AutoGainDb(p, 48000.0), 0.0);
    }
    EXPECT_EQ(ObraleEngine::AutoGainDb(withGain(0.0), 48000.0), 0.0);
    PedalParams heavy = withGain(0.0);
    heavy.heavy = 0.8;
    EXPECT_LT(ObraleEngine::AutoGainDb(heavy, 48000.0), -0.1);
}

// The make-up works at every rate: below 44.45 kHz its sweep stops under 20 kHz and the Heavy low-pass under 7 kHz,
// and is worked out on the spot; from there up the sweep is the same at every rate. Each mode, Heavy alone (gain 0)
// and the stage with Heavy and without, at 44.1 and 32 kHz reads within 0.3 dB of 48 kHz but not the same
// (the band the sweep loses carries little), and 96 and 192 kHz read exactly what 48 kHz reads.
TEST(ObraleMakeup, RatesBelowAndAbove48Kilohertz)
{
    for (int mode = 0; mode < 3; ++mode) {
        for (const auto& [gainDb, heavy] : {std::pair{0.0, 1.0}, std::pair{36.0, 0.0}, std::pair{36.0, 1.0}}) {
            PedalParams p = withGain(gainDb, mode);
            p.heavy = heavy;
            const double at48 = ObraleEngine::AutoGainDb(p, 48000.0);
            EXPECT_EQ(ObraleEngine::AutoGainDb(p, 96000.0), at48) << mode << " " << gainDb << " " << heavy;
            EXPECT_EQ(ObraleEngine::AutoGainDb(p, 192000.0), at48) << mode << " " << gainDb << " " << heavy;
            for (double rate : {44100.0, 32000.0}) {
                const double db = ObraleEngine::AutoGainDb(p, rate);
                EXPECT_NE(db, at48) << mode << " " << gainDb << " " << heavy << " " << rate;
                EXPECT_NEAR(db, at48, 0.3) << mode << " " << gainDb << " " << heavy << " " << rate;
            }
        }
    }
}

// Pink noise (equal power per octave, as the prediction weights its frequencies) at -18 dB RMS.
std::vector<double> pinkNoise(int n)
{
    std::mt19937 rng(21);
    std::normal_distribution<double> gauss(0.0, 1.0);
    std::vector<double> x(n);
    double b[7] = {};
    for (double& v : x) {
        const double w = gauss(rng);
        b[0] = 0.99886 * b[0] + w * 0.0555179;
        b[1] = 0.99332 * b[1] + w * 0.0750759;
        b[2] = 0.96900 * b[2] + w * 0.1538520;
        b[3] = 0.86650 * b[3] + w * 0.3104856;
        b[4] = 0.55000 * b[4] + w * 0.5329522;
        b[5] = -0.7616 * b[5] - w * 0.0168980;
        v = b[0] + b[1] + b[2] + b[3] + b[4] + b[5] + b[6] + w * 0.5362;
        b[6] = w * 0.115926;
    }
    // Limited to the band the prediction averages over: two one-pole high-passes at 20 Hz.
    const double g = 1.0 - std::exp(-2.0 * 3.141592653589793 * 20.0 / 48000.0);
    for (int pass = 0; pass < 2; ++pass) {
        double low = 0.0;
        for (double& v : x) {
            low += (v - low) * g;
            v -= low;
        }
    }
    double sum = 0.0;
    for (double v : x) sum += v * v;
    const double scale = 0.12589254117941673 / std::sqrt(sum / n);
    for (double& v : x) v *= scale;
    return x;
}

// The left output of an engine set up with `first` and given `then` at frame changeAt (a multiple of 480).
std::vector<double> playLeft(const PedalParams& first, const std::vector<double>& in, size_t changeAt = SIZE_MAX,
                             const PedalParams& then = {})
{
    auto e = std::make_unique<ObraleEngine>();
    e->Prepare(48000.0, 512);
    e->SetParams(first);
    e->SnapAll();
    std::vector<double> l(in), r(in), outL(in.size()), outR(in.size());
    for (size_t at = 0; at < in.size(); at += 480) {
        if (at == changeAt) e->SetParams(then);
        const double* ins[2] = {l.data() + at, r.data() + at};
        double* outs[2] = {outL.data() + at, outR.data() + at};
        e->Process(ins, outs, 2, static_cast<int>(std::min<size_t>(480, in.size() - at)));
    }
    return outL;
}

double levelChangeDb(const PedalParams& p, const std::vector<double>& in)
{
    const std::vector<double> out = playLeft(p, in);
    double inSum = 0.0, outSum = 0.0;
    for (size_t n = 9600; n < in.size(); ++n) {
        inSum += in[n] * in[n];
        outSum += out[n] * out[n];
    }
    return 10.0 * std::log10(outSum / inSum);
}

// "Same loudness as Obrale goes up": with Auto Gain the pedal's level follows the input's.
TEST(ObraleMakeup, HoldsTheLevelOfTheReferenceInput)
{
    const std::vector<double> in = pinkNoise(96000);
    struct Row {
        int mode;
        double gainDb, sag, heavy;
        int style;
    };
    const Row rows[] = {{0, 0, 0, 0, 0},   {0, 12, 0, 0, 0},  {0, 30, 0, 0, 0},   {0, 60, 0, 0, 0},
                        {1, 24, 0, 0, 0},  {1, 54, 0, 0, 0},  {2, 18, 0, 0, 0},   {2, 42, 0.5, 0, 0},
                        {2, 60, 1.0, 0, 0}, {0, 0, 0, 0.8, 0}, {0, 36, 0, 0.5, 0}, {1, 48, 0, 0, 1},
                        {0, 12, 0, 0, 1},  {2, 24, 0, 0, 1},  {0, 30, 0, 0, 2}};
    for (const Row& r : rows) {
        PedalParams p = withGain(r.gainDb, r.mode);
        p.sag = r.sag;
        p.heavy = r.heavy;
        p.style = r.style;
        // Focus, speaker and tone take their share of the spectrum outside the prediction, which holds the level
        // of the focused input.
        p.focusHz = 20.0;
        p.speaker = 0.0;
        p.toneHz = 12000.0;
        const double change = levelChangeDb(p, in);
        // Measured: within 0.7 dB; Fold's breakpoint correction leaves 1.6 dB at 48 dB of Distortion.
        EXPECT_NEAR(change, 0.0, r.style == 1 ? 2.0 : 1.0) << r.mode << " " << r.gainDb << " sag " << r.sag << " heavy " << r.heavy
                                      << " style " << r.style;
    }
}

// With Focus up the make-up holds the level of the focused input: at gain 0 the pedal plays that input clean (no
// make-up), and each gain with Auto Gain comes out as loud as that.
TEST(ObraleMakeup, HoldsTheLevelOfTheFocusedInput)
{
    const std::vector<double> in = pinkNoise(96000);
    struct Row {
        int mode;
        double gainDb, focusHz;
    };
    const Row rows[] = {{0, 30, 300}, {1, 24, 150}, {2, 42, 500}, {0, 60, 400}};
    for (const Row& r : rows) {
        auto at = [&](double gainDb) {
            PedalParams p = withGain(gainDb, r.mode);
            p.focusHz = r.focusHz;
            p.speaker = 0.0;
            p.toneHz = 12000.0;
            return levelChangeDb(p, in);
        };
        const double focused = at(0.0);
        // The focus takes a real share of the noise's power, so the test sees it.
        EXPECT_LT(focused, -0.5) << r.focusHz;
        // Measured 0.5-1.0 dB under it; a make-up that took the focus's power the wrong way round read 2-5 dB over.
        EXPECT_NEAR(at(r.gainDb), focused, 1.5) << r.mode << " " << r.gainDb << " focus " << r.focusHz;
    }
}

// The prediction's focus response is the filter the sound goes through: at gain 0 the pedal plays its input
// through the focus high-pass alone (Tone fully open, no speaker), and a steady sine from an octave under the
// corner to two over comes out at the level the prediction's focus response gives it (the Tone low-pass takes
// at most 0.03 dB this low; a prediction off by its own filter's shape reads a dB and more away near the corner).
TEST(ObraleMakeup, FocusResponseIsTheFocusFilterHeard)
{
    for (double focusHz : {60.0, 150.0, 400.0}) {
        PedalParams p = withGain(0.0, 0);
        p.autoGain = false;
        p.focusHz = focusHz;
        p.speaker = 0.0;
        p.toneHz = 12000.0;
        for (double ratio : {0.5, 0.7, 1.0, 1.4, 2.0, 4.0}) {
            const double hz = focusHz * ratio;
            std::vector<double> in(48000);
            for (size_t n = 0; n < in.size(); ++n) in[n] = 0.1 * std::sin(2.0 * 3.141592653589793 * hz * n / 48000.0);
            const std::vector<double> out = playLeft(p, in);
            // The sine's amplitude over whole cycles of the steady second half.
            const size_t from = 24000, cycles = static_cast<size_t>(std::floor(24000 * hz / 48000.0));
            const size_t to = from + static_cast<size_t>(std::round(cycles * 48000.0 / hz));
            const double heardDb = 20.0 * std::log10(test::ToneAmplitude(out, from, to, hz, 48000.0) / 0.1);
            const double predictedDb = 20.0 * std::log10(std::abs(preClipResponse(p, hz).focus));
            EXPECT_NEAR(heardDb, predictedDb, 0.1) << "focus " << focusHz << " Hz, at " << hz << " Hz";
        }
    }
}

// The make-up is worked out again whenever one of the settings it depends on changes, Auto Gain itself among them:
// after the 500 ms glide the pedal plays as loud as one set up that way from the start.
TEST(ObraleMakeup, FollowsEachSettingItDependsOn)
{
    struct Row {
        const char* name;
        double gainDb;  // of the Fuzz (sag 0.2) the change starts from
        void (*change)(PedalParams&);
    };
    const Row rows[] = {
        {"gain", 12.0, [](PedalParams& p) { p.gainDb = 30.0; }},
        {"mode", 12.0, [](PedalParams& p) { p.mode = 1; }},
        {"focus", 12.0, [](PedalParams& p) { p.focusHz = 400.0; }},
        {"sag", 12.0, [](PedalParams& p) { p.sag = 0.9; }},
        {"Auto Gain off", 12.0, [](PedalParams& p) { p.autoGain = false; }},
        {"style", 12.0, [](PedalParams& p) { p.style = 1; }},
        {"heavy", 0.0, [](PedalParams& p) { p.heavy = 0.8; }},
    };
    const std::vector<double> in = pinkNoise(4 * 48000);
    auto render = [&](const PedalParams& first, const PedalParams& then) {
        const std::vector<double> out = playLeft(first, in, 24000, then);
        double sum = 0.0;
        for (size_t n = in.size() - 24000; n < in.size(); ++n) sum += out[n] * out[n];
        return 10.0 * std::log10(sum);
    };
    for (const Row& row : rows) {
        PedalParams base = withGain(row.gainDb, 2);
        base.sag = 0.2;
        PedalParams changed = base;
        row.change(changed);
        // Only settings that move the make-up make the case.
        ASSERT_GT(std::fabs(ObraleEngine::AutoGainDb(changed, 48000.0) - ObraleEngine::AutoGainDb(base, 48000.0)), 0.1)
            << row.name;
        EXPECT_NEAR(render(base, changed), render(changed, changed), 0.05) << row.name;
    }
}

// The picture's input scale is the gain a 1 kHz tone meets before the stage: a quiet 1 kHz sine through the pedal
// (Auto Gain off, Tone open, no speaker) comes out as much louder as the picture is steep at its centre. The
// Drive chain rises 0.5 dB from 1 to 1.25 kHz, so a picture scaled at another frequency reads beside it.
TEST(ObraleMakeup, TransferPictureIsAsSteepAsAQuietToneIsAmplified)
{
    struct Row {
        int mode;
        double gainDb;
    };
    for (const Row& r : {Row{0, 12.0}, Row{0, 24.0}, Row{0, 42.0}, Row{1, 24.0}, Row{2, 18.0}}) {
        PedalParams p = withGain(r.gainDb, r.mode);
        p.autoGain = false;
        p.speaker = 0.0;
        p.toneHz = 12000.0;
        constexpr double kX = 1e-4;  // far under the stage's knee
        float picture[3];
        transferCurve(p, kX, picture, 3);
        const double slopeDb = 20.0 * std::log10((double(picture[2]) - double(picture[0])) / (2.0 * kX));
        std::vector<double> in(48000);
        for (size_t n = 0; n < in.size(); ++n) in[n] = kX * std::sin(2.0 * 3.141592653589793 * 1000.0 * n / 48000.0);
        const std::vector<double> out = playLeft(p, in);
        const double heardDb = 20.0 * std::log10(test::ToneAmplitude(out, 24000, 48000, 1000.0, 48000.0) / kX);
        EXPECT_NEAR(heardDb, slopeDb, 0.1) << "mode " << r.mode << " gain " << r.gainDb;
    }
}

TEST(ObraleMakeup, TransferCurve)
{
    PedalParams p = withGain(24.0, 2);  // Fuzz, no Heavy: the stage curve over the scaled input
    std::vector<float> v(512);
    transferCurve(p, 1.0, v.data(), 512);
    const SaturationShape s = stageShapeFor(p);
    const double a = std::abs(preClipResponse(p, 1000.0).full);
    EXPECT_EQ(v.front(), static_cast<float>(s.Curve(-a)));
    EXPECT_EQ(v.back(), static_cast<float>(s.Curve(a)));
    for (size_t i = 1; i < v.size(); ++i) EXPECT_GE(v[i], v[i - 1]) << i;
    EXPECT_NEAR(v.back(), 0.5, 1e-3);  // driven far past the ceiling
    EXPECT_GT(v.front(), -0.5);        // the asymmetric negative side clips lower

    p.style = 2;  // Crush: a grid of 2^-bits, 12 - 8 (24 / 60) = 8.8 bits
    transferCurve(p, 1.0, v.data(), 512);
    const double steps = std::exp2(12.0 - 8.0 * 24.0 / 60.0);
    for (float value : v) EXPECT_NEAR(std::round(value * steps), value * steps, 1e-4);

    float single = -1.0f;
    transferCurve(p, 1.0, &single, 1);
    EXPECT_EQ(single, 0.0f);
}

}  // namespace
}  // namespace nuvel
