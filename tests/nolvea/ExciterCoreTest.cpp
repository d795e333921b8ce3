// The exciter's core: the 8th-order design values, the Hilbert pair's quadrature over the bands it serves, a tone
// in either band giving its third harmonic and no second, the envelope's release, the cube law below the knee, the
// silent cases, and the two-sample forms giving what one sample at a time gives, to the bit.
#include <cmath>
#include <complex>
#include <numbers>
#include <vector>

#include <gtest/gtest.h>

#include "dsp/core/CpuFeatures.h"
#include "dsp/saturation/OversamplerDesign.h"
#include "plugins/nolvea/ExciterCore.h"
#include "tests/support/Noise.h"

namespace nuvel::nolvea {
namespace {

constexpr double kPi = std::numbers::pi;

// A core design as the engine makes it at host rate fs (the core runs at 2 fs).
CoreDesign MakeDesign(double fs, double midFrom, double highFrom)
{
    CoreDesign d;
    const double r = 2.0 * fs;
    const double top = std::min(0.45 * fs, 20000.0);
    designCoreCascades(d, 0.6, midFrom, highFrom, top, r);
    designPolyphaseIirHalfband(std::clamp(0.6 * 1050.0 / r, 0.0015, 0.02), AllpassNetwork::kSections, d.hilbert);
    d.attack = std::exp(-1.0 / (0.001 * 1.0 * r));
    d.release = std::exp(-1.0 / (0.001 * 40.0 * r));
    return d;
}

// The complex amplitude of x at bin k of an n-point transform (x holds n samples).
std::complex<double> Bin(const std::vector<double>& x, size_t from, size_t n, double cyclesPerSample)
{
    std::complex<double> sum = 0.0;
    for (size_t i = 0; i < n; ++i)
        sum += x[from + i] * std::polar(1.0, -2.0 * kPi * cyclesPerSample * double(i));
    return 2.0 * sum / double(n);
}

TEST(ExciterCore, ButterworthDesign)
{
    Svf8Design d;
    designButterworthSvf8(d, 1000, 48000);
    const double k[] = {0.390181, 1.111140, 1.662939, 1.961571};
    const double g = std::tan(kPi * 1000 / 48000);
    for (int i = 0; i < 4; ++i) {
        EXPECT_NEAR(d.k[i], k[i], 1e-6);
        EXPECT_DOUBLE_EQ(d.a1[i], 1.0 / ((g + d.k[i]) * g + 1.0));
        EXPECT_DOUBLE_EQ(d.a3[i], d.a1[i] * g * g);
    }
    Svf8Design limited, nan, at;
    designButterworthSvf8(limited, 50000, 96000);
    designButterworthSvf8(nan, std::nan(""), 96000);
    designButterworthSvf8(at, 43200, 96000);
    EXPECT_EQ(limited.a1[2], at.a1[2]);
    EXPECT_EQ(nan.a1[2], at.a1[2]);
}

// re and im of the Hilbert pair are 90 degrees apart at equal magnitude from 900 Hz to 0.45 fs.
TEST(ExciterCore, HilbertPairIsInQuadrature)
{
    for (double fs : {44100.0, 48000.0, 96000.0, 192000.0}) {
        const CoreDesign d = MakeDesign(fs, 3130, 8840);
        const double r = 2.0 * fs;
        const size_t n = 1 << 16;
        for (double hz : {900.0, 2000.0, 7000.0, 15000.0, 0.45 * fs}) {
            // A whole number of cycles in the window, so the bins are exact.
            const double cycles = std::round(hz / r * double(n)) / double(n);
            AllpassNetwork h;
            std::copy(std::begin(d.hilbert), std::end(d.hilbert), h.coefficients);
            h.Reset();
            std::vector<double> re, im;
            const size_t settle = 1 << 15;
            for (size_t i = 0; i < settle + n; ++i) {
                const QuadraturePair q = h.Process(std::sin(2.0 * kPi * cycles * double(i)));
                re.push_back(q.a);
                im.push_back(q.b);
            }
            const std::complex<double> a = Bin(re, settle, n, cycles);
            const std::complex<double> b = Bin(im, settle, n, cycles);
            double lag = std::arg(a / b) * 180.0 / kPi;
            EXPECT_NEAR(lag, 90.0, 0.0002) << hz << " Hz at " << fs;
            EXPECT_NEAR(std::abs(a) / std::abs(b), 1.0, 1e-5) << hz << " Hz at " << fs;
        }
    }
}

struct Run {
    std::vector<double> y;
};

// The core's output (channel 0) for a 2x-rate signal x, both channels fed alike.
std::vector<double> Play(const CoreDesign& d, const std::vector<double>& x, double midGain, double highGain, double knee,
                         double odd)
{
    ExciterCore core;
    core.ClearHilbert(d);
    const double gains[4] = {midGain, highGain, midGain, highGain};
    std::vector<double> y(x.size());
    for (size_t i = 0; i < x.size(); ++i) {
        double y1 = 0.0;
        core.Process(d, x[i], x[i], gains, knee, odd, y[i], y1);
        EXPECT_EQ(y[i], y1);
    }
    return y;
}

// Each band gives the third harmonic of a tone inside it, at gain x F x a^3 / (E + a)^2, and no second: the mid
// band a 4 kHz tone (its band 1878 .. 8840 Hz), the high band a 4.5 kHz tone with High From at 5 kHz (its band
// 3 kHz .. 20 kHz), each with the other band's amount at 0 or at a residue of its own.
TEST(ExciterCore, AToneGivesItsBandsThirdHarmonicAndNoSecond)
{
    struct Row {
        const char* band;
        double midFrom, highFrom, toneHz, midGain, highGain;
    };
    const Row rows[] = {
        {"mid", 3130, 8840, 4000, 2.532, 6.622}, // the high lane keeps only a residue (its input high-pass at 5304 Hz)
        {"high", 2000, 5000, 4500, 0.0, 6.622},
    };
    const double fs = 48000, r = 2 * fs, amplitude = 0.3, knee = 0.433, odd = 0.0312;
    const size_t n = 24576; // whole cycles of the tones and their harmonics at 96 kHz: the bins are exact
    for (const Row& row : rows) {
        SCOPED_TRACE(row.band);
        const CoreDesign d = MakeDesign(fs, row.midFrom, row.highFrom);
        std::vector<double> x(2 * n);
        for (size_t i = 0; i < x.size(); ++i)
            x[i] = amplitude * std::sin(2 * kPi * row.toneHz / r * double(i));
        const std::vector<double> y = Play(d, x, row.midGain, row.highGain, knee, odd);
        const double third = std::abs(Bin(y, n, n, 3 * row.toneHz / r));
        const double second = std::abs(Bin(y, n, n, 2 * row.toneHz / r));
        const double fundamental = std::abs(Bin(y, n, n, row.toneHz / r));
        const double bandGain = row.midGain > 0.0 ? row.midGain : row.highGain;
        const double law = bandGain * odd * std::pow(amplitude, 3) / std::pow(knee + amplitude, 2);
        EXPECT_NEAR(20 * std::log10(third / law), 0.0, 0.5);
        EXPECT_LT(second, 1e-4 * third);
        EXPECT_LT(fundamental, 0.05 * third) << "the output high-pass keeps the tone itself out";
    }
}

// The envelope that normalises the harmonic releases through four one-pole stages of 40 ms: after the power
// falls from A^2 to a^2 at t = 0 it stands at a^2 + (A^2 - a^2) Q, Q = e^-u (1 + u + u^2 / 2 + u^3 / 6), u = t / 40 ms.
// Far above the knee the harmonic is gain x F x a^3 / r^2, so against its settled level it lies at
// (a / r)^2: 20 dB down in level, 29 dB under 200 ms after the fall and 17 dB under at 300 ms.
TEST(ExciterCore, TheEnvelopeReleasesThroughFourFortyMillisecondStages)
{
    const double fs = 48000, r = 2 * fs, loud = 0.5, quiet = 0.05;
    const CoreDesign d = MakeDesign(fs, 3130, 8840);
    const size_t fall = size_t(0.3 * r), window = 480; // 5 ms: whole cycles of 4 and 12 kHz
    std::vector<double> x(fall + size_t(1.5 * r));
    for (size_t i = 0; i < x.size(); ++i)
        x[i] = (i < fall ? loud : quiet) * std::sin(2 * kPi * 4000.0 / r * double(i));
    const std::vector<double> y = Play(d, x, 1.0, 0.0, 1e-4, 0.05);
    auto thirdAt = [&](double ms) {
        return std::abs(Bin(y, fall + size_t(ms * 0.001 * r) - window / 2, window, 12000.0 / r));
    };
    const double settled = thirdAt(1400.0);
    for (const double ms : {200.0, 300.0}) {
        const double u = ms / 40.0;
        const double q = std::exp(-u) * (1 + u + u * u / 2 + u * u * u / 6);
        const double power = quiet * quiet + (loud * loud - quiet * quiet) * q;
        const double expectedDb = 20 * std::log10(quiet * quiet / power);
        EXPECT_NEAR(20 * std::log10(thirdAt(ms) / settled), expectedDb, 1.0) << ms << " ms after the fall";
    }
}

TEST(ExciterCore, CubeLawBelowTheKneeAndSilentCases)
{
    const double fs = 48000;
    const CoreDesign d = MakeDesign(fs, 3130, 8840);
    const double r = 2 * fs;
    const size_t n = 24576;
    auto thirdAt = [&](double amplitude, double knee, double odd) {
        std::vector<double> x(2 * n);
        for (size_t i = 0; i < x.size(); ++i)
            x[i] = amplitude * std::sin(2 * kPi * 4000.0 / r * double(i));
        const std::vector<double> y = Play(d, x, 2.532, 0.0, knee, odd);
        return std::abs(Bin(y, n, n, 12000.0 / r));
    };
    // Well below a large knee: 10 dB less level gives 30 dB less harmonic.
    const double ratio = 20 * std::log10(thirdAt(0.01, 10.0, 0.05) / thirdAt(0.01 / std::sqrt(10.0), 10.0, 0.05));
    EXPECT_NEAR(ratio, 30.0, 0.5);
    // Well above a small knee: in proportion to the level.
    const double linear = 20 * std::log10(thirdAt(0.5, 1e-4, 0.05) / thirdAt(0.5 / std::sqrt(10.0), 1e-4, 0.05));
    EXPECT_NEAR(linear, 10.0, 0.5);
    // Drive 0 (F = 0), silence and DC give 0.
    EXPECT_EQ(thirdAt(0.3, 0.433, 0.0), 0.0);
    for (const double level : {0.0, 0.5}) {
        const std::vector<double> y = Play(d, std::vector<double>(n, level), 2.5, 6.6, 0.433, 0.0312);
        EXPECT_LT(std::fabs(y.back()), 1e-9) << "constant " << level;
    }
}

// Two 2x samples at once overlap the two chains and, where the processor has AVX, run four lanes to a register:
// every form must leave each sample's arithmetic as one sample at a time does it. Per case, a core stepped one
// sample at a time is the reference for a core run by each two-sample form, the two channels on different
// signals, the settings changing between pairs as the engine's smoothers move them; the outputs and the states
// left behind (a second run after a stretch of the other form) must match to the bit.
TEST(ExciterCore, TwoSampleFormsMatchOneSampleAtATime)
{
    struct Case {
        const char* name;
        double fs, midFrom, highFrom;
        double level;     // input scale: quiet, normal, and far past the harmonic's clamp
        double knee, odd; // the knee and the odd coefficient at the start; both glide
    };
    const Case cases[] = {
        {"48 kHz default", 48000, 3130, 8840, 0.3, 0.433, 0.0312},
        {"44.1 kHz low corners, drive 0", 44100, 1500, 5000, 0.3, 0.2, 0.0},
        {"96 kHz high corners, quiet", 96000, 5000, 12000, 1e-4, 0.05, 0.0624},
        {"48 kHz loud into the clamp", 48000, 2500, 7000, 40.0, 1e-3, 0.0624},
    };
    using TwoForm = void (ExciterCore::*)(const CoreDesign&, const double (&)[2], const double (&)[2],
                                          const double*, double, double, double (&)[2], double (&)[2]) noexcept;
    struct Form {
        const char* name;
        TwoForm run;
        bool isAvailable;
    };
    const Form forms[] = {{"chosen", &ExciterCore::ProcessTwo, true},
                          {"plain", &ExciterCore::ProcessTwoPlain, true},
                          {"AVX", &ExciterCore::ProcessTwoAvx, hasAvx()}};
    const int pairs = 6000;
    for (const Case& c : cases) {
        const CoreDesign d = MakeDesign(c.fs, c.midFrom, c.highFrom);
        const std::vector<double> left = test::RealNoise(2 * pairs, 11), right = test::RealNoise(2 * pairs, 12);
        auto input = [&](const std::vector<double>& x, int i) {
            // Noise, then silence, then full-scale steps: the followers rise, fall to 0 and rise again.
            if (i >= pairs && i < 3 * pairs / 2)
                return 0.0;
            if (i >= 3 * pairs / 2)
                return (i / 7) % 2 ? c.level : -c.level;
            return c.level * x[size_t(i)];
        };
        for (const Form& form : forms) {
            if (!form.isAvailable)
                continue;
            SCOPED_TRACE(testing::Message() << c.name << ", " << form.name << " form");
            ExciterCore reference, tested;
            reference.ClearHilbert(d);
            tested.ClearHilbert(d);
            for (int p = 0; p < pairs; ++p) {
                const double gains[4] = {2.5 * p / pairs, 6.6, 2.5, 6.6 * (pairs - p) / pairs};
                const double knee = c.knee * (1.0 + 0.5 * p / pairs);
                const double odd = c.odd * (1.0 - 0.5 * p / pairs);
                const double first[2] = {input(left, 2 * p), input(right, 2 * p)};
                const double second[2] = {input(left, 2 * p + 1), input(right, 2 * p + 1)};
                double expected[4];
                reference.Process(d, first[0], first[1], gains, knee, odd, expected[0], expected[1]);
                reference.Process(d, second[0], second[1], gains, knee, odd, expected[2], expected[3]);
                double firstOut[2], secondOut[2];
                if (p >= pairs / 2 && p < pairs / 2 + 100) {
                    // A stretch one sample at a time: the two-sample form takes over the states it leaves.
                    tested.Process(d, first[0], first[1], gains, knee, odd, firstOut[0], firstOut[1]);
                    tested.Process(d, second[0], second[1], gains, knee, odd, secondOut[0], secondOut[1]);
                } else {
                    (tested.*form.run)(d, first, second, gains, knee, odd, firstOut, secondOut);
                }
                const double got[4] = {firstOut[0], firstOut[1], secondOut[0], secondOut[1]};
                for (int k = 0; k < 4; ++k)
                    ASSERT_EQ(got[k], expected[k]) << "pair " << p << ", output " << k;
            }
        }
    }
}

} // namespace
} // namespace nuvel::nolvea
