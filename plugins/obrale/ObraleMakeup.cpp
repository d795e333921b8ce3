// The calculations on settings rather than audio: the clamps, the stage shape, the make-up gain that keeps the
// loudness as Obrale goes up, and the page's transfer curve.

#include <algorithm>
#include <cmath>
#include <complex>
#include <numbers>
#include <optional>

#include "dsp/saturation/MakeupLevels.h"
#include "dsp/core/Rounding.h"
#include "plugins/obrale/ObraleEngine.h"
#include "plugins/obrale/ObraleModes.h"

namespace nuvel {

namespace {

using Complex = std::complex<double>;
constexpr Complex kJ{0.0, 1.0};

constexpr int kNumFrequencies = 64;

// Residuals in dB at gain 0, 6, ..., 60 dB.
constexpr double kTrimDrive[11] = {0.0, 0.373, 0.546, 0.446, 0.202, -0.022, -0.169, -0.296, -0.32, -0.317, -0.316};
constexpr double kTrimDistortion[11] = {0.0, 0.908, 0.904, 0.815, 0.66, 0.506, 0.408, 0.285, 0.293, 0.296, 0.296};
constexpr double kTrimFuzzSag0[11] = {0.0, 0.366, 0.124, -0.063, -0.185, -0.287, -0.281, -0.28, -0.279, -0.279, -0.279};
constexpr double kTrimFuzzSagHalf[11] = {0.0, 0.379, 0.248, 0.164, 0.123, 0.063, -0.037, -0.016, -0.006, -0.001, 0.002};
constexpr double kTrimFuzzSag1[11] = {0.0, 0.158, 0.04, -0.049, -0.101, -0.078, -0.022, -0.003, -0.027, -0.163, -0.372};

// NaN is the one value unequal to itself, so it takes the fallback; an infinity lands on the
// nearer end.
double clampOr(double v, double lo, double hi, double fallback) noexcept
{
    return v == v ? std::clamp(v, lo, hi) : fallback;
}

// Level loss of the Fold stage against the prediction, dB over gain dB (0 below 35 dB).
double foldCorrectionDb(double gainDb) noexcept
{
    // The points lie 5 dB apart, which the division by 5.0 below relies on. At 42.5 dB the loss is
    // 0.75 + (1.92 - 0.75) * 2.5 / 5 = 1.335 dB; above 60 dB it stays at 5.73.
    constexpr double kGain[6] = {35.0, 40.0, 45.0, 50.0, 55.0, 60.0};
    constexpr double kDb[6] = {0.0, 0.75, 1.92, 3.28, 4.54, 5.73};
    if (gainDb <= kGain[0]) return 0.0;
    for (int i = 1; i < 6; ++i)
        if (gainDb <= kGain[i]) return kDb[i - 1] + (kDb[i] - kDb[i - 1]) * (gainDb - kGain[i - 1]) / 5.0;
    return kDb[5];
}

}  // namespace

PedalParams clampPedalParams(const PedalParams& p) noexcept
{
    const PedalParams d;
    PedalParams c = p;
    c.gainDb = clampOr(p.gainDb, 0.0, 60.0, d.gainDb);
    c.mode = std::clamp<int32_t>(p.mode, 0, 2);
    c.focusHz = clampOr(p.focusHz, 20.0, 500.0, d.focusHz);
    c.toneHz = clampOr(p.toneHz, 1000.0, 12000.0, d.toneHz);
    c.sag = clampOr(p.sag, 0.0, 1.0, d.sag);
    c.speaker = clampOr(p.speaker, 0.0, 1.0, d.speaker);
    c.mix = clampOr(p.mix, 0.0, 1.0, d.mix);
    c.outputTrimDb = clampOr(p.outputTrimDb, -12.0, 12.0, d.outputTrimDb);
    c.style = std::clamp<int32_t>(p.style, 0, 2);
    c.heavy = clampOr(p.heavy, 0.0, 1.0, d.heavy);
    return c;
}

SaturationShape stageShapeFor(const PedalParams& raw) noexcept
{
    const PedalParams p = clampPedalParams(raw);
    const ModeRow& row = modeRow(p.mode);
    // Sag counts in Fuzz alone, where full sag lifts the asymmetry from 0.45 to 0.85.
    const double sag = p.mode == 2 ? p.sag : 0.0;
    SaturationShape s;
    s.hardness = row.hardness;
    s.asymmetry = std::clamp(row.asymmetry + 0.4 * sag, 0.0, 1.0);
    s.ceiling = 0.5;
    // The clipped share fades in over the first 6 dB: 3 dB gives 0.5, and 0 dB gives none, the
    // case AutoGainDb returns early for.
    s.mix = std::clamp(p.gainDb / 6.0, 0.0, 1.0);
    s.deadZone = sag;
    s.knee = -1.0;
    return s;
}

double autoGainTrim(const PedalParams& raw) noexcept
{
    const PedalParams p = clampPedalParams(raw);
    const double x = p.gainDb / 6.0;
    auto at = [x](const double(&row)[11]) { return trimAt(row, x); };
    if (p.mode == 0) return at(kTrimDrive);
    if (p.mode == 1) return at(kTrimDistortion);
    const double s = std::clamp(p.sag, 0.0, 1.0);
    // Fuzz has tables at sag 0, 0.5 and 1. Sag 0.25 weighs the first two equally, and both
    // branches give the middle table at 0.5, so there is no jump.
    if (s <= 0.5) return at(kTrimFuzzSag0) + (at(kTrimFuzzSagHalf) - at(kTrimFuzzSag0)) * 2.0 * s;
    return at(kTrimFuzzSagHalf) + (at(kTrimFuzzSag1) - at(kTrimFuzzSagHalf)) * 2.0 * (s - 0.5);
}

namespace {

// What the pre-clip response takes from the settings alone, so that the make-up's sweep over frequencies works it
// out once rather than at each of them (the gains are powers, the focus blend two logarithms).
// The pre-clip chain's mode filters at f: the 720 Hz high-pass, and the mode's high-pass and low-pass.
struct ModeFilters {
    Complex hp720, hpB, lpA;

    ModeFilters() = default;
    ModeFilters(const ModeRow& row, double f) noexcept
        : hp720(kJ * (f / 720.0) / (1.0 + kJ * f / 720.0)),
          hpB(kJ * (f / row.highPassHz) / (1.0 + kJ * f / row.highPassHz)),
          lpA(1.0 / (1.0 + kJ * f / row.lowPassHz))
    {
    }
};

// Expects clamped settings: with gain at 0 dB or more, n is at least 1 and At can divide by it.
// The row refers to the constant mode table, so it outlives the chain.
struct PreClipChain {
    const ModeRow& row;
    double n, nt, v, rootV, focusCorner;

    explicit PreClipChain(const PedalParams& p) noexcept
        : row(modeRow(p.mode))
    {
        n = std::pow(10.0, p.gainDb / 20.0);
        nt = n * std::pow(10.0, row.extraDb / 20.0);
        const double fc = std::clamp(p.focusHz, 20.0, 500.0);
        // The focus high-pass's gain towards 0 Hz: 1 (flat) up to 20 Hz, 0 from 25 Hz, logarithmic
        // between, so 22 Hz gives about 0.57. The corner waits at 25 Hz meanwhile, so the filter
        // fades in without a jump.
        v = fc <= 20.0 ? 1.0 : (fc >= 25.0 ? 0.0 : 1.0 - std::log(fc / 20.0) / std::log(1.25));
        rootV = std::sqrt(v);
        focusCorner = std::max(25.0, fc);
    }

    PreClipResponse At(double f) const noexcept { return At(f, ModeFilters(row, f)); }
    PreClipResponse At(double f, const ModeFilters& m) const noexcept
    {
        const double h = f / focusCorner;
        const Complex d = 1.0 - h * h + kJ * std::numbers::sqrt2 * h;
        // The sum equals (v - h^2 + j sqrt(2 v) h) / d. With v = 1 that is exactly 1; with v = 0
        // it is -h^2 / d, a second-order high-pass 3 dB down at its corner.
        const Complex focus = 1.0 + (rootV - 1.0) * std::numbers::sqrt2 * (kJ * h) / d + (v - 1.0) / d;

        const double beta = row.blend;
        // With blend 1 and no extra drive this comes to 1 + (n - 1) lpA hp720, so the lows stay at
        // unity; with blend 0 it is nt lpA hpB.
        const Complex pre = (beta / n + m.lpA * ((1.0 - beta) * m.hpB + beta * (1.0 - 1.0 / n) * m.hp720)) * nt;
        return {pre * focus, focus};
    }
};

// The make-up's sweep at a rate for a mode: its frequencies, the mode's filters at each, and the Heavy band's
// power summed over them. Every rate from 44.45 kHz up sweeps the same frequencies (20 Hz .. 20 kHz) with the
// same Heavy low-pass (7 kHz), so those rates share tables made when the library loads.
struct MakeupSweep {
    double frequencies[kNumFrequencies];
    ModeFilters filters[kNumFrequencies];
    double fmax, heavyLowPassHz;
    double heavyPower = 0.0;

    MakeupSweep(double fs, const ModeRow& row, bool withHeavy) noexcept
        : fmax(std::min(20000.0, 0.45 * fs)), heavyLowPassHz(std::min(7000.0, 0.16 * fs))
    {
        for (int k = 0; k < kNumFrequencies; ++k) {
            // Midpoints of 64 equal steps in log frequency, so each octave weighs the same. With
            // fmax at 20 kHz the first is about 21.1 Hz and the last about 18.9 kHz.
            frequencies[k] = 20.0 * std::pow(fmax / 20.0, (k + 0.5) / kNumFrequencies);
            filters[k] = ModeFilters(row, frequencies[k]);
        }
        // AutoGainDb reads heavyPower only with Heavy up, so the second sum can be left out
        // otherwise.
        if (!withHeavy) return;
        for (int k = 0; k < kNumFrequencies; ++k) {
            const double f = frequencies[k];
            const double r = f / heavyLowPassHz;
            const Complex hh = kJ * (f / 1000.0) / (1.0 + kJ * f / 1000.0) /
                               ((1.0 - r * r + kJ * 0.7653668647301796 * r) * (1.0 - r * r + kJ * 1.8477590650225735 * r));
            heavyPower += std::norm(hh);
        }
    }
};

const MakeupSweep kFullBandSweeps[3] = {{48000.0, kModeTable[0], true},
                                        {48000.0, kModeTable[1], true},
                                        {48000.0, kModeTable[2], true}};

}  // namespace

PreClipResponse preClipResponse(const PedalParams& raw, double f) noexcept
{
    return PreClipChain(clampPedalParams(raw)).At(f);
}

double ObraleEngine::AutoGainDb(const PedalParams& raw, double sampleRate) noexcept
{
    const PedalParams p = clampPedalParams(raw);
    if (!p.autoGain) return 0.0;
    const SaturationShape s = stageShapeFor(p);
    const double fs = sampleRate > 0.0 ? sampleRate : 48000.0;
    const MakeupSweep* sweep = &kFullBandSweeps[std::clamp<int32_t>(p.mode, 0, 2)];
    std::optional<MakeupSweep> ownSweep;
    // The two limits are compared, not the rate, so 96 kHz uses the shared tables. At 44.1 kHz the
    // top is 19845 Hz, and a separate sweep is built inside the optional, without heap allocation.
    if (std::min(20000.0, 0.45 * fs) != sweep->fmax || std::min(7000.0, 0.16 * fs) != sweep->heavyLowPassHz)
        sweep = &ownSweep.emplace(fs, modeRow(p.mode), p.heavy > 0.0);

    double a = 1.0;
    if (p.heavy > 0.0) {
        const double m = 10.0 * p.heavy;
        const double rho = kMakeupReferenceRms * std::sqrt(sweep->heavyPower / kNumFrequencies);
        // Heavy adds m times the square of its band. For a Gaussian band of RMS rho that term
        // varies with power 2 m^2 rho^4, and a is the growth in level when this joins the
        // reference power.
        a = std::sqrt(1.0 + 2.0 * m * m * rho * rho * rho * rho / (kMakeupReferenceRms * kMakeupReferenceRms));
    }
    // At 0 dB gain nothing is clipped and only Heavy's growth is undone. The ratio below would
    // come to the same 1 / a, and each trim table starts at 0, so the make-up does not jump as
    // gain leaves 0.
    if (s.mix == 0.0) return p.heavy > 0.0 ? ratioToDb(1.0 / a) : 0.0;

    double focusPower = 0.0, fullPower = 0.0;
    const PreClipChain chain(p);
    for (int k = 0; k < kNumFrequencies; ++k) {
        const PreClipResponse r = chain.At(sweep->frequencies[k], sweep->filters[k]);
        focusPower += std::norm(r.focus);
        fullPower += std::norm(r.full);
    }
    // The level after the focus filter alone is the one to keep; c is the level going into the
    // clipper. Heavy scales bh and c but not b, so the make-up takes its growth back out too.
    const double b = kMakeupReferenceRms * std::sqrt(focusPower / kNumFrequencies);
    double c = kMakeupReferenceRms * std::sqrt(fullPower / kNumFrequencies);
    double bh = b;
    if (p.heavy > 0.0) {
        bh = a * b;
        c = a * c;
    }

    SaturationShape clipped = s;
    clipped.mix = 1.0;
    double v;
    if (p.style == 1) {
        // Half the gain in dB is taken back before the sine, so 40 dB gives a factor of 0.1.
        const double foldGain = std::pow(10.0, -p.gainDb / 40.0);
        const double d = gaussianRms([&](double t) {
            return clipped.Curve(std::sin(std::numbers::pi * t * c * foldGain) / std::numbers::pi);
        });
        v = d * std::pow(10.0, -foldCorrectionDb(p.gainDb) / 20.0);
    } else {
        // Crush comes here as well; its rounding does not enter the estimate.
        v = clipped.RmsGain(c) * c;
    }
    // The shares add as levels, not powers. At 3 dB gain each weighs 0.5, and from 6 dB up only v
    // is left.
    const double ratio = b / ((1.0 - s.mix) * std::pow(10.0, p.gainDb / 20.0) * bh + s.mix * v);
    return ratioToDb(ratio) - autoGainTrim(p);
}

void transferCurve(const PedalParams& raw, double x, float* values, int n) noexcept
{
    const PedalParams p = clampPedalParams(raw);
    const double a = std::abs(preClipResponse(p, 1000.0).full);
    const double e = 1.0 / std::numbers::sqrt2;  // the Heavy high-pass at 1 kHz
    const double heavy = 10.0 * p.heavy;
    const SaturationShape s = stageShapeFor(p);
    if (p.style == 0 && heavy == 0.0) {
        s.CurveTable(a * x, values, n);
        return;
    }
    const double foldGain = std::pow(10.0, -p.gainDb / 40.0);
    // Crush goes from 4096 steps per unit at 0 dB through 256 at 30 dB to 16 at 60 dB.
    const double steps = std::exp2(12.0 - 8.0 * std::clamp(p.gainDb / 60.0, 0.0, 1.0));
    for (int i = 0; i < n; ++i) {
        // Inputs run evenly from -x to x, ends included; a single point sits at 0, which avoids
        // dividing by n - 1 = 0.
        const double o = n < 2 ? 0.0 : i * 2.0 * x / (n - 1) - x;
        const double t = heavy * (o * e) * (o * e);
        // The Heavy term is even in o and stays below 0.5: at full Heavy, o = 1 and o = -1 both
        // give t = 5 and add 5 / 11, about 0.45.
        double u = (t / (2.0 * t + 1.0) + o) * a;
        if (p.style == 1) u = std::sin(std::numbers::pi * u * foldGain) / std::numbers::pi;
        double y = s.Curve(u);
        if (p.style == 2) y = roundHalfAwayFromZero(y * steps) / steps;
        values[i] = static_cast<float>(y);
    }
}

}  // namespace nuvel
