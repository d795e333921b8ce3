/*
 * Runs the vocal through an equaliser with two level-following dips, then two compressors in
 * series, output gain, dry/wet mix and a faded bypass. ApplySettings only sets smoother targets;
 * Process steps the smoothers sample by sample and redesigns filters as their gains move. Prepare
 * must set the sample rate before targets are computed, since time coefficients depend on it, and
 * ends in Reset so playback starts on the targets. DesignCurve and ResponseDb rebuild the same
 * equaliser for drawing without touching the running filters.
 */
#include "plugins/mirdas/VocalStrip.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <numbers>

#include "dsp/filters/BandFilter.h"
#include "dsp/core/DenormalGuard.h"
#include "dsp/core/ExpKernels.h"
#include "dsp/core/LogKernels.h"
#include "dsp/filters/Svf.h"

namespace nuvel {
namespace {

constexpr double kSmoothingSeconds = 0.02;
constexpr double kInSwitchSeconds = 0.03;
// This pair belongs together: 10 log10(1e-24) is -240 dB, so levels meet the floor without a jump.
constexpr double kSilentPower = 1e-24;
constexpr double kSilentDb = -240.0;
// A gain far beyond what the settings can give. Stored as the last designed gain, it makes the
// next comparison differ and forces a new design.
constexpr double kRedesignDue = 1e9;

double clampOrLow(double value, double lo, double hi) noexcept
{
    // NaN is the one value unequal to itself, and it becomes the low limit; std::clamp alone would
    // let it through. Infinities land on the nearer limit.
    return value == value ? std::clamp(value, lo, hi) : lo;
}

// exp(-1 / (T x 0.001 x fs)); 0 (no smoothing) when T or fs is not positive.
double timeCoeff(double ms, double sampleRate) noexcept
{
    // At 48 kHz, 20 ms is 960 samples, giving exp(-1/960), about 0.99896. The coefficient is the
    // share of the old value kept at each sample.
    return ms > 0.0 && sampleRate > 0.0 ? std::exp(-1.0 / (ms * 0.001 * sampleRate)) : 0.0;
}

constexpr double kLn10Over20 = std::numbers::ln10 / 20.0;
constexpr double kLn10Over40 = std::numbers::ln10 / 40.0;

// Powers to levels in dB in place, a run at a time; at or under the silent power the silent level.
void powerDbRun(double* power, int count) noexcept
{
    levelDbArrayPointwise(power, power, count, 10.0, kSilentPower, kSilentDb);
}

// The bell on an integrator gain g already computed for its frequency, for the amplitude a = 10^(gain dB / 40).
StripSection bellFromA(double g, double q, double a) noexcept
{
    StripSection s;
    s.g = g;
    s.k = 1.0 / (a * q);
    s.a1 = 1.0 / (g * (g + s.k) + 1.0);
    s.a2 = g * s.a1;
    s.a3 = g * s.a2;
    s.m0 = 1.0;
    // At the centre the band output has gain 1 / k, so x plus this term gives 1 + (a * a - 1) = a
    // * a, the wanted linear gain. For 6 dB, a is about 1.413 and a * a about 1.995. At 0 dB the
    // weight is 0 and the input comes through alone.
    s.m1 = s.k * (a * a - 1.0);
    s.m2 = 0.0;
    return s;
}

StripSection bellFromG(double g, double q, double gainDb) noexcept
{
    return bellFromA(g, q, std::pow(10.0, gainDb / 40.0));
}

// The biquad (b0, b1, b2, a1, a2) as a state-variable section with outputs taken from x, band and low.
void realiseShelf(StripSection& s) noexcept
{
    Biquad bq;
    bq.b0 = s.b0;
    bq.b1 = s.b1;
    bq.b2 = s.b2;
    bq.a1 = s.ba1;
    bq.a2 = s.ba2;
    const SvfCoefficients c = svfFromBiquad(bq);
    s.g = c.g;
    s.k = c.k;
    s.a1 = 1.0 / ((c.g + c.k) * c.g + 1.0);
    s.a2 = s.a1 * c.g;
    s.a3 = s.a2 * c.g;
    // svfFromBiquad weighs high, band and low; here x = high + k band + low carries the first weight.
    s.m0 = c.m0;
    s.m1 = c.m1 - c.m0 * c.k;
    s.m2 = c.m2 - c.m0;
}

double runSection(const StripSection& s, double x, double (&state)[2]) noexcept
{
    // The filter step runs even for a pass-through section, so its state keeps following the
    // signal and is ready when the gain leaves 0.
    const SvfOutputs o = svfStep(s.a1, s.a2, s.a3, s.k, x, state[0], state[1]);
    return s.isPassThrough ? x : s.m0 * x + s.m1 * o.bp + s.m2 * o.lp;
}

// The section at w = tan(pi f / fs) / g: x, band and low are 1, jw / D and 1 / D with D = 1 - w^2 + j k w. The
// band is the integrator's own (its gain at the centre is 1 / k), as the section step weighs it.
double bellResponsePower(const StripSection& s, double w) noexcept
{
    const std::complex<double> jw(0.0, w);
    const std::complex<double> den = 1.0 - w * w + s.k * jw;
    const std::complex<double> h = s.m0 + s.m1 * jw / den + s.m2 / den;
    return std::norm(h);
}

// Evaluates the shelf from its biquad coefficients, with omega in radians per sample. It returns
// squared magnitude, hence the factor of 10, not 20, in ResponseDb.
double shelfResponsePower(const StripSection& s, double omega) noexcept
{
    const std::complex<double> z1 = std::polar(1.0, -omega);
    const std::complex<double> z2 = z1 * z1;
    const double num = std::norm(s.b0 + s.b1 * z1 + s.b2 * z2);
    const double den = std::norm(1.0 + s.ba1 * z1 + s.ba2 * z2);
    return num / std::max(den, 1e-300);
}

} // namespace

// Brings each numeric setting into range, with NaN going to the low end; the switches are copied
// as they are. Both compressors share one set of limits, so the first accepts a ratio up to 30
// here although its parameter stops at 10. A ratio of at least 1 keeps the slope 1 / ratio between
// 0 and 1.
VocalStripSettings VocalStripSettings::Clamped() const noexcept
{
    VocalStripSettings s = *this;
    s.lowShelfDb = clampOrLow(lowShelfDb, -6.0, 12.0);
    s.bodyDb = clampOrLow(bodyDb, -6.0, 12.0);
    s.lowMidDipDb = clampOrLow(lowMidDipDb, -12.0, 0.0);
    s.presenceDipDb = clampOrLow(presenceDipDb, -12.0, 0.0);
    s.highShelfDb = clampOrLow(highShelfDb, -6.0, 6.0);
    s.eqAmount = clampOrLow(eqAmount, 0.0, 1.0);
    for (VocalStripCompressorSettings& c : s.comp) {
        c.thresholdDb = clampOrLow(c.thresholdDb, -60.0, 0.0);
        c.ratio = clampOrLow(c.ratio, 1.0, 30.0);
        c.attackMs = clampOrLow(c.attackMs, 0.05, 300.0);
        c.releaseMs = clampOrLow(c.releaseMs, 5.0, 5000.0);
        c.blend = clampOrLow(c.blend, 0.0, 1.0);
    }
    s.outputDb = clampOrLow(outputDb, -12.0, 12.0);
    s.mix = clampOrLow(mix, 0.0, 1.0);
    return s;
}

// These values repeat the parameter defaults in engine units, and the factory presets take their
// ratios and times from here, so a change must be made in both places. Each compressor row reads
// threshold, ratio, attack, release, blend.
VocalStripSettings VocalStrip::Nominal() noexcept
{
    VocalStripSettings s;
    s.lowShelfDb = 1.68;
    s.bodyDb = 4.12;
    s.lowMidDipDb = -3.93;
    s.presenceDipDb = -3.74;
    s.highShelfDb = 2.34;
    s.dipsFollow = true;
    s.eqAmount = 1.0;
    s.comp[0] = {-20.0, 1.53, 53.59, 169.34, 1.0};
    s.comp[1] = {-20.33, 7.33, 0.74, 2750.84, 0.8};
    s.outputDb = 0.61;
    s.mix = 1.0;
    s.isIn = true;
    s.track = false;
    s.autoLevel = false;
    return s;
}

// Preparing at 48 kHz gives the filters and smoothers valid coefficients before the host reports
// its rate.
VocalStrip::VocalStrip() { Prepare(48000.0); }

// ---- Designs ----------------------------------------------------------------------------------------------

StripSection VocalStrip::DesignBell(double freqHz, double q, double gainDb, double sampleRate) noexcept
{
    return bellFromG(svfGain(freqHz, sampleRate), q, gainDb);
}

// Squared magnitude of the analog shelf at v = frequency / shelf frequency. For a low shelf, v = 0
// gives a^4, the full gain as a power, and a large v tends to 1; a high shelf swaps the two ends.
// At v = 1 both give a * a, which is half the gain in dB.
double VocalStrip::ShelfMagnitude(bool isHigh, double a, double q, double v) noexcept
{
    const double v2 = v * v;
    double n = a - v2;
    double d = 1.0 - a * v2;
    if (isHigh)
        std::swap(n, d);
    const double c = a * v2 / (q * q);
    return a * a * (n * n + c) / std::max(d * d + c, 1e-300);
}

// The analog shelf's poles mapped by the matched z-transform; the zeros chosen so that the magnitude matches the
// analog one at 0 Hz, at half the rate and at the shelf's frequency.
StripSection VocalStrip::DesignShelf(bool isHigh, double freqHz, double q, double gainDb, double sampleRate) noexcept
{
    StripSection s;
    // At exactly 0 dB the shelf is flat, so the section is marked to return its input and the pole
    // and zero fitting is skipped.
    if (gainDb == 0.0) {
        s.isPassThrough = true;
        realiseShelf(s);
        return s;
    }
    const double a = std::pow(10.0, gainDb / 40.0);
    // Stays below half the rate, at most 19845 Hz for 44.1 kHz. With w strictly between 0 and pi,
    // p2 below is positive and the division by it is defined.
    const double f0 = std::clamp(freqHz, 1.0, 0.45 * sampleRate);
    const double qq = std::max(q, 0.02);
    const double w = 2.0 * std::numbers::pi * f0 / sampleRate;

    const double sqrtA = std::sqrt(a);
    // The analog denominator is s^2 + beta s + tau, with s measured in units of the shelf
    // frequency.
    const double beta = isHigh ? sqrtA / qq : 1.0 / (qq * sqrtA);
    const double tau = isHigh ? a : 1.0 / a;
    const double disc = beta * beta - 4.0 * tau;
    double a1;
    // Two real poles are mapped one by one; a complex pair is mapped through its radius exp(-beta
    // w / 2) and its angle. Either way a1 is minus the sum of the mapped poles.
    if (disc >= 0.0) {
        const double root = std::sqrt(disc);
        const double r1 = (-beta - root) / 2.0;
        const double r2 = (-beta + root) / 2.0;
        a1 = -(std::exp(r1 * w) + std::exp(r2 * w));
    } else {
        a1 = -2.0 * std::exp(-beta * w / 2.0) * std::cos(std::sqrt(tau - beta * beta / 4.0) * w);
    }
    // The product of the mapped poles. The analog poles add up to -beta, so one formula serves
    // both cases.
    const double a2 = std::exp(-beta * w);

    // For a quadratic in 1/z, the squared magnitude at the shelf frequency is a sum weighted by
    // p0, p1 and p2. A0 and A1 are the denominator's values at 0 Hz and at half the rate, and A2
    // carries the remaining term.
    const double sinHalf = std::sin(w / 2.0);
    const double p1 = sinHalf * sinHalf;
    const double p0 = 1.0 - p1;
    const double p2 = 4.0 * p0 * p1;
    const double A0 = (1.0 + a1 + a2) * (1.0 + a1 + a2);
    const double A1 = (1.0 - a1 + a2) * (1.0 - a1 + a2);
    const double A2 = -4.0 * a2;
    // The numerator's power must be the denominator's times the wanted magnitude. B0 and B1 set it
    // at the two ends; B2 is then solved from the shelf frequency.
    const double B0 = A0 * ShelfMagnitude(isHigh, a, qq, 0.0);
    const double B1 = A1 * ShelfMagnitude(isHigh, a, qq, sampleRate / (2.0 * f0));
    const double B2 = (ShelfMagnitude(isHigh, a, qq, 1.0) * (A0 * p0 + A1 * p1 + A2 * p2) - B0 * p0 - B1 * p1) / p2;
    // The roots of B0 and B1 stand for b0 + b1 + b2 and b0 - b1 + b2, so W is b0 + b2 and half
    // their difference is b1. B2 is -4 b0 b2, which leaves a quadratic whose larger root goes to
    // b0. A negative value under the root is held at 0.
    const double W = (std::sqrt(B0) + std::sqrt(B1)) / 2.0;
    s.b0 = (W + std::sqrt(std::max(W * W + B2, 0.0))) / 2.0;
    s.b1 = (std::sqrt(B0) - std::sqrt(B1)) / 2.0;
    s.b2 = s.b0 > 0.0 ? -B2 / (4.0 * s.b0) : 0.0;
    s.ba1 = a1;
    s.ba2 = a2;
    realiseShelf(s);
    return s;
}

// The bell narrows as its gain grows, for boost and cut alike. It has the profile's Q at
// bodyQAtDb, and 12 dB more multiplies that by 10^0.3, about 2, within 0.1 to 40.
double VocalStrip::BodyQ(double gainDb) noexcept
{
    const VocalStripProfile p;
    return std::clamp(p.bodyQ * std::pow(10.0, (std::fabs(gainDb) - p.bodyQAtDb) / 40.0), 0.1, 40.0);
}

// The order is fixed: ResponseDb takes sections 0, 4 and 5 as shelves and the rest as bells. The
// gain formulas match ApplySettings and the designs match Process, so the drawn curve follows the
// sound only while they change together. The dip gains are used as given, because callers pass
// them already scaled by EQ Amount.
void VocalStrip::DesignCurve(const VocalStripSettings& settings, double d1Db, double d2Db, double sampleRate,
                             StripSection (&sections)[kNumSections]) noexcept
{
    const VocalStripProfile p;
    const VocalStripSettings s = settings.Clamped();
    const double fs = sampleRate > 0.0 ? sampleRate : 48000.0;
    const double low = s.lowShelfDb * s.eqAmount * p.lowShelf.gainScale;
    const double body = s.bodyDb * s.eqAmount * p.bodyGainScale;
    const double high = s.highShelfDb * s.eqAmount * p.highShelf1.gainScale;
    sections[0] = DesignShelf(false, p.lowShelf.freqHz, p.lowShelf.q, low, fs);
    sections[1] = DesignBell(p.bodyHz, BodyQ(body), body, fs);
    sections[2] = DesignBell(p.dips[0].freqHz, p.dips[0].q, d1Db, fs);
    sections[3] = DesignBell(p.dips[1].freqHz, p.dips[1].q, d2Db, fs);
    sections[4] = DesignShelf(true, p.highShelf1.freqHz, p.highShelf1.q, high, fs);
    sections[5] = DesignShelf(true, p.highShelf2Hz, p.highShelf2Q, high * p.highShelf2Factor, fs);
}

// The dip at full depth, before any following. Process scales this down by the follower; with a
// gain scale of 1, -4 dB at an EQ Amount of 0.5 gives -2 dB.
double VocalStrip::StaticDipDb(const VocalStripSettings& settings, int dip) noexcept
{
    const VocalStripProfile p;
    const VocalStripSettings s = settings.Clamped();
    const double gain = dip == 0 ? s.lowMidDipDb : s.presenceDipDb;
    return gain * s.eqAmount * p.dips[dip == 0 ? 0 : 1].gainScale;
}

void VocalStrip::ResponseDb(const StripSection (&sections)[kNumSections], double sampleRate, const double* freqsHz,
                            float* out, int numPoints) noexcept
{
    const double fs = sampleRate > 0.0 ? sampleRate : 48000.0;
    for (int i = 0; i < numPoints; ++i) {
        const double f = freqsHz[i];
        // Nothing exists at or above half the rate, and the tangent below has its pole there. At
        // 32 kHz, points from 16 kHz up are marked this way.
        if (f >= 0.5 * fs) {
            out[i] = -INFINITY;
            continue;
        }
        const double omega = 2.0 * std::numbers::pi * f / fs;
        const double warped = std::tan(std::numbers::pi * f / fs);
        double db = 0.0;
        for (int k = 0; k < kNumSections; ++k) {
            const StripSection& s = sections[k];
            const bool isShelf = k == 0 || k >= 4;
            // Shelves are evaluated from their biquad form in omega, bells from their integrator
            // form in warped frequency, where 1 is the bell's centre.
            const double power = isShelf ? shelfResponsePower(s, omega) : bellResponsePower(s, warped / s.g);
            // Sections run in series, so their decibels add. The floor keeps the logarithm finite
            // at a null.
            db += 10.0 * std::log10(std::max(power, 1e-30));
        }
        out[i] = float(db);
    }
}

// ---- Set-up -----------------------------------------------------------------------------------------------

void VocalStrip::Prepare(double sampleRate) noexcept
{
    mSampleRate = sampleRate > 0.0 ? sampleRate : 48000.0;
    SetSmootherTimes();
    mLoudness.Prepare(mSampleRate);
    mBypass.SetTime(kInSwitchSeconds, mSampleRate);
    meters.Prepare(mSampleRate);
    // The body's frequency is fixed, so its integrator gain is computed once here and Process can
    // redesign the bell without it.
    mBodyG = svfGain(mProfile.bodyHz, mSampleRate);
    DesignDetectors();
    // The settings are applied again because attack, release and detector coefficients depend on
    // the rate. Reset must follow, so that the smoothers snap to the new targets instead of
    // gliding from the old ones.
    ApplySettings(mSettings);
    Reset();
}

void VocalStrip::SetSmootherTimes() noexcept
{
    const double fs = mSampleRate;
    ForEachSmoother(this, [](Smoother& s, double rate) { s.SetTime(kSmoothingSeconds, rate); }, fs);
}

void VocalStrip::DesignDetectors() noexcept
{
    for (int d = 0; d < 2; ++d) {
        const VocalStripProfile::Dip& p = mProfile.dips[d];
        Dip& dip = mDips[d];
        const double g = svfGain(p.freqHz, mSampleRate);
        dip.bellG = g;
        // The detector shares the bell's frequency but has its own width. The floor on Q limits
        // the damping to 10.
        dip.detK = 1.0 / std::max(p.q * p.detectorQFactor, 0.1);
        dip.detA1 = 1.0 / ((dip.detK + g) * g + 1.0);
        dip.detA2 = dip.detA1 * g;
        dip.detA3 = dip.detA1 * g * g;
        dip.envelopeCoeff = timeCoeff(p.envelopeMs, mSampleRate);
        dip.attackCoeff = timeCoeff(p.attackMs, mSampleRate);
        dip.releaseCoeff = timeCoeff(p.releaseMs, mSampleRate);
        // A bell designed for the old rate is wrong even if its gain is unchanged, so it is marked
        // for redesign, as are the curve's sections below.
        dip.designedDb = kRedesignDue;
    }
    for (double& designed : mDesignedDb)
        designed = kRedesignDue;
}

// Filter and follower state is left alone, so settings can change during playback; the smoothers
// carry the sound to the new values.
void VocalStrip::ApplySettings(const VocalStripSettings& settings) noexcept
{
    mSettings = settings.Clamped();
    const VocalStripSettings& s = mSettings;
    const VocalStripProfile& p = mProfile;
    mEqGain[kLowShelf].SetTarget(s.lowShelfDb * s.eqAmount * p.lowShelf.gainScale);
    mEqGain[kBody].SetTarget(s.bodyDb * s.eqAmount * p.bodyGainScale);
    mEqGain[kHighShelf].SetTarget(s.highShelfDb * s.eqAmount * p.highShelf1.gainScale);
    for (int d = 0; d < 2; ++d) {
        mDips[d].gain.SetTarget(StaticDipDb(s, d));
        mDips[d].follow.SetTarget(s.dipsFollow ? std::clamp(p.dips[d].followAmount, 0.0, 1.0) : 0.0);
    }
    for (int n = 0; n < 2; ++n) {
        const VocalStripCompressorSettings& c = s.comp[n];
        const VocalStripProfile::Compressor& cp = p.comps[n];
        Compressor& comp = mComps[n];
        comp.threshold.SetTarget(c.thresholdDb - cp.thresholdOffsetDb);
        // The slope is output dB per input dB above the threshold: a ratio of 4 gives 0.25.
        comp.slope.SetTarget(1.0 / c.ratio);
        comp.blend.SetTarget(c.blend);
        // The coefficient is smoothed, not the time, which spares an exponential per sample.
        comp.attack.SetTarget(timeCoeff(c.attackMs * cp.attackScale, mSampleRate));
        comp.release.SetTarget(timeCoeff(c.releaseMs * cp.releaseScale, mSampleRate));
        comp.detector.SetTarget(timeCoeff(cp.detectorMs, mSampleRate));
    }
    mMix.SetTarget(s.mix);
    mOutputDb.SetTarget(s.outputDb);
    mAutoLevel.SetTarget(s.autoLevel ? 1.0 : 0.0);
    // The bypass weight is the share of dry signal, so it is 0 when the strip is in.
    mBypass.SetTarget(s.isIn ? 0.0 : 1.0);
}

// Clears the signal history but keeps the settings. The followers start at 0, so a fully following
// dip begins flat and a compressor begins without reduction.
void VocalStrip::Reset() noexcept
{
    ForEachSmoother(this, [](Smoother& s, double) { s.SnapToTarget(); }, 0.0);
    for (double& designed : mDesignedDb)
        designed = kRedesignDue;
    // Holds the low shelf, body and two high shelves; the dips keep their filter state in their
    // own structs.
    for (auto& section : mState)
        for (auto& channel : section)
            channel[0] = channel[1] = 0.0;
    for (Dip& dip : mDips) {
        for (int c = 0; c < kMaxChannels; ++c)
            dip.bellState[c][0] = dip.bellState[c][1] = dip.detState[c][0] = dip.detState[c][1] = 0.0;
        dip.envelope = 0.0;
        dip.follower = 0.0;
        dip.gainDb = 0.0;
        dip.designedDb = kRedesignDue;
    }
    for (Compressor& comp : mComps) {
        comp.envelope = 0.0;
        comp.followerDb = 0.0;
    }
    mBypass.SnapToTarget();
    mLoudness.Reset();
    mAutoLevelDb = 0.0;
    mOutputDbUsed = kRedesignDue;
}

// Jumps to the targets without clearing filters, envelopes or followers, unlike Reset.
void VocalStrip::SnapSmoothers() noexcept
{
    ForEachSmoother(this, [](Smoother& s, double) { s.SnapToTarget(); }, 0.0);
    mBypass.SnapToTarget();
}

// The single list used for setting smoother times and for snapping. A smoother left out would get
// neither. The bypass fade is absent because it has its own time, so callers handle it separately.
template <class Fn>
void VocalStrip::ForEachSmoother(VocalStrip* self, Fn fn, double rate) noexcept
{
    for (Smoother& s : self->mEqGain)
        fn(s, rate);
    for (Dip& dip : self->mDips) {
        fn(dip.gain, rate);
        fn(dip.follow, rate);
    }
    for (Compressor& c : self->mComps)
        for (Smoother* s : {&c.detector, &c.threshold, &c.slope, &c.blend, &c.attack, &c.release})
            fn(*s, rate);
    fn(self->mOutputDb, rate);
    fn(self->mMix, rate);
    fn(self->mAutoLevel, rate);
}

// ---- Processing -------------------------------------------------------------------------------------------

void VocalStrip::RunCompressor(Compressor& c, const VocalStripProfile::Compressor& profile, const double* power,
                               const double* offsetDb, double* gain, int count) noexcept
{
    // Works in two passes so the dB conversion can take a whole run: powers become smoothed
    // levels, then levels become gains. `gain` holds the reduction in positive dB until the last
    // loop turns it into a linear factor.
    double level[kRun] = {};
    for (int i = 0; i < count; ++i) {
        const double detector = c.detector.Step();
        c.envelope = power[i] + (c.envelope - power[i]) * detector;
        if (c.envelope < kSilentPower)
            c.envelope = 0.0;
        level[i] = c.envelope;
    }
    powerDbRun(level, count);

    double blend[kRun];
    for (int i = 0; i < count; ++i) {
        double threshold = c.threshold.Step();
        // Auto level moves the threshold instead of the signal: an input 6 dB louder raises a -20
        // dB threshold to -14 dB, leaving the compression alike.
        if (offsetDb[i] != 0.0)
            threshold += offsetDb[i];
        const double slope = c.slope.Step();
        blend[i] = c.blend.Step();
        const double attack = c.attack.Step();
        const double release = c.release.Step();

        const double over = level[i] - threshold;
        // Inside the knee the change grows as a square and meets the straight line at its upper
        // edge: with slope 0.5, a 6 dB knee and over = 3, it is -0.5 * 36 / 12 = -1.5 dB, equal to
        // -0.5 * 3. A knee near 0 uses the straight line alone, which avoids dividing by it.
        const double knee = profile.kneeDb;
        double change = 0.0;
        if (knee > 1e-9 && 2.0 * std::fabs(over) <= knee)
            change = (slope - 1.0) * (over + knee / 2.0) * (over + knee / 2.0) / (2.0 * knee);
        else if (over > 0.0)
            change = (slope - 1.0) * over;
        const double reduction = -change;

        // Growing reduction uses the attack time, shrinking reduction the release time.
        const double coeff = reduction > c.followerDb ? attack : release;
        c.followerDb = reduction + coeff * (c.followerDb - reduction);
        // An exponential approach may never land on its goal. Snapping the last tiny distance lets
        // the follower rest at exactly 0, which the final loop tests for.
        if (std::fabs(c.followerDb - reduction) <= 1e-12)
            c.followerDb = reduction;
        gain[i] = c.followerDb;
    }
    // 10^(-follower / 20), blended; exactly 1 while the follower rests on 0.
    double reductionGain[kRun];
    expArrayScaledPointwise(gain, reductionGain, count, -kLn10Over20);
    // Blends compressed and uncompressed signal within one gain: a reduction gain of 0.5 at blend
    // 0.8 gives 0.8 * 0.5 + 0.2 = 0.6.
    for (int i = 0; i < count; ++i)
        gain[i] = gain[i] == 0.0 ? 1.0 : blend[i] * reductionGain[i] + (1.0 - blend[i]);
}

void VocalStrip::Process(const double* const* inputs, double* const* outputs, int numChannels, int numFrames) noexcept
{
    DenormalGuard guard;
    const int n = std::clamp(numChannels, 0, kMaxChannels);
    // Averages power over the channels, so one level drives the same gain in each and the stereo
    // balance holds. With no channels it is 0, not a division by zero.
    const double share = n > 0 ? 1.0 / n : 0.0;
    const double fs = mSampleRate;
    const VocalStripProfile& p = mProfile;

    // Each stage hears only what the stages before it give, so the block goes through a run at a time, stage by
    // stage, and the levels in dB and the gains of a run are converted in one pass each.
    for (int t0 = 0; t0 < numFrames; t0 += kRun) {
        const int count = std::min(kRun, numFrames - t0);
        double x[kMaxChannels][kRun] = {};
        double offset[kRun];
        double dipLevel[2][kRun];
        for (int i = 0; i < count; ++i) {
            double xs[kMaxChannels] = {0.0, 0.0};
            for (int c = 0; c < n; ++c) {
                const double v = inputs[c][t0 + i];
                // A NaN or infinity entering a recursive filter would stay in its state, so such
                // samples become silence.
                xs[c] = std::isfinite(v) ? v : 0.0;
                // The run's input is kept here because the dry mix and bypass need it after
                // outputs are written, which also lets a channel use one buffer for input and
                // output.
                x[c][i] = xs[c];
            }

            // Auto level: how far the input's loudness lies above -24 LUFS, brought in by its smoother.
            mLoudness.Push(xs, n);
            const double autoWeight = mAutoLevel.Step();
            // Loudness is measured even while auto level is off, so the reading is current when it
            // is switched on. At weight 0.5, a 6 dB difference shifts the thresholds by 3 dB.
            mAutoLevelDb = autoWeight > 0.0 ? autoWeight * mLoudness.smoothedDb : 0.0;
            offset[i] = mAutoLevelDb;

            // The dips' detectors hear the input.
            for (int d = 0; d < 2; ++d) {
                Dip& dip = mDips[d];
                double sum = 0.0;
                for (int c = 0; c < n; ++c) {
                    const SvfOutputs o = svfStep(dip.detA1, dip.detA2, dip.detA3, dip.detK, xs[c], dip.detState[c][0],
                                                 dip.detState[c][1]);
                    // The band output peaks at 1 / k, so multiplying by k gives unit gain at the
                    // centre.
                    const double band = dip.detK * o.bp;
                    sum += band * band;
                }
                const double mean = share * sum;
                dip.envelope = mean + (dip.envelope - mean) * dip.envelopeCoeff;
                if (dip.envelope < kSilentPower)
                    dip.envelope = 0.0;
                dipLevel[d][i] = dip.envelope;
            }
        }

        // The dips follow their band's level.
        double dipBellA[2][kRun];
        for (int d = 0; d < 2; ++d) {
            Dip& dip = mDips[d];
            const VocalStripProfile::Dip& dp = p.dips[d];
            double* const level = dipLevel[d];
            powerDbRun(level, count);
            for (int i = 0; i < count; ++i) {
                double threshold = dp.thresholdDb;
                if (offset[i] != 0.0)
                    threshold += offset[i];
                // deeperAbove decides whether a loud or a quiet band deepens the dip. With a range
                // of 6 dB, 3 dB past the threshold asks for half the depth, and the clamp stops at
                // full depth.
                const double over = dp.deeperAbove ? level[i] - threshold : threshold - level[i];
                const double drive = std::clamp(over / std::max(dp.rangeDb, 0.01), 0.0, 1.0);
                const double coeff = drive > dip.follower ? dip.attackCoeff : dip.releaseCoeff;
                dip.follower = drive + coeff * (dip.follower - drive);
                const double gain = dip.gain.Step();
                const double follow = dip.follow.Step();
                // The run's gains in dB take the level's place.
                level[i] = gain * ((1.0 - follow) + follow * dip.follower);
            }
            // Converting the whole run here gives bellFromA its amplitudes, so a dip that moves at
            // each sample needs no pow call per redesign.
            expArrayScaledPointwise(level, dipBellA[d], count, kLn10Over40);
        }

        double e[kMaxChannels][kRun] = {};
        double power[kRun], gain1[kRun], gain2[kRun];
        for (int i = 0; i < count; ++i) {
            // The curve's gains; a section is redesigned only while its gain moves.
            const double lowDb = mEqGain[kLowShelf].Step();
            if (lowDb != mDesignedDb[kLowShelf]) {
                mLowShelf = DesignShelf(false, p.lowShelf.freqHz, p.lowShelf.q, lowDb, fs);
                mDesignedDb[kLowShelf] = lowDb;
            }
            const double bodyDb = mEqGain[kBody].Step();
            if (bodyDb != mDesignedDb[kBody]) {
                mBody = bellFromG(mBodyG, BodyQ(bodyDb), bodyDb);
                mDesignedDb[kBody] = bodyDb;
            }
            const double highDb = mEqGain[kHighShelf].Step();
            if (highDb != mDesignedDb[kHighShelf]) {
                mHighShelf1 = DesignShelf(true, p.highShelf1.freqHz, p.highShelf1.q, highDb, fs);
                mHighShelf2 = DesignShelf(true, p.highShelf2Hz, p.highShelf2Q, highDb * p.highShelf2Factor, fs);
                // One record covers both high shelves, since the second's gain is a fixed multiple
                // of the first's.
                mDesignedDb[kHighShelf] = highDb;
            }
            for (int d = 0; d < 2; ++d) {
                Dip& dip = mDips[d];
                dip.gainDb = dipLevel[d][i];
                if (dip.gainDb != dip.designedDb) {
                    dip.bell = bellFromA(dip.bellG, p.dips[d].q, dipBellA[d][i]);
                    dip.designedDb = dip.gainDb;
                }
            }

            double power1 = 0.0;
            for (int c = 0; c < n; ++c) {
                // The order matches the sections of DesignCurve. The state index skips the dips,
                // so the high shelves use 2 and 3.
                double v = runSection(mLowShelf, x[c][i], mState[0][c]);
                v = runSection(mBody, v, mState[1][c]);
                v = runSection(mDips[0].bell, v, mDips[0].bellState[c]);
                v = runSection(mDips[1].bell, v, mDips[1].bellState[c]);
                v = runSection(mHighShelf1, v, mState[2][c]);
                v = runSection(mHighShelf2, v, mState[3][c]);
                e[c][i] = v;
                power1 += v * v;
            }
            power[i] = share * power1;
        }
        RunCompressor(mComps[0], p.comps[0], power, offset, gain1, count);
        // The second compressor hears the equalised signal after the first one's gain, before
        // output gain and mix. `power` is reused because the first has finished with it.
        for (int i = 0; i < count; ++i) {
            double power2 = 0.0;
            for (int c = 0; c < n; ++c)
                power2 += (gain1[i] * e[c][i]) * (gain1[i] * e[c][i]);
            power[i] = share * power2;
        }
        RunCompressor(mComps[1], p.comps[1], power, offset, gain2, count);

        double product[kRun], largestIn[kRun], largestOut[kRun];
        bool bypassed[kRun];
        for (int i = 0; i < count; ++i) {
            const double outputDb = mOutputDb.Step();
            if (outputDb != mOutputDbUsed) {
                mOutputGain = std::pow(10.0, outputDb / 20.0);
                mOutputDbUsed = outputDb;
            }
            const double mix = mMix.Step();
            // The equaliser and compressors keep running while bypassed, so switching back in
            // fades to a settled signal.
            mBypass.Advance();
            const double z = mBypass.Weight();

            const double wetGain = mOutputGain * gain1[i] * gain2[i];
            double largestInHere = 0.0;
            double largestOutHere = 0.0;
            double sumIn = 0.0;
            for (int c = 0; c < n; ++c) {
                const double xc = x[c][i];
                const double wet = wetGain * e[c][i];
                // At full mix the dry term is left out, so the result is exactly the wet signal. A
                // mix of 0.25 gives 0.75 dry plus 0.25 wet.
                double y = mix >= 1.0 ? wet : (1.0 - mix) * xc + mix * wet;
                // At full bypass the input sample is copied as it is; between the ends y moves
                // towards it by z.
                if (z >= 1.0)
                    y = xc;
                else if (z > 0.0)
                    y = y + z * (xc - y);
                outputs[c][t0 + i] = y;
                largestInHere = std::max(largestInHere, xc * xc);
                largestOutHere = std::max(largestOutHere, y * y);
                sumIn += xc;
            }
            largestIn[i] = largestInHere;
            largestOut[i] = largestOutHere;
            bypassed[i] = z >= 1.0;
            product[i] = gain1[i] * gain2[i];
            spectrumRing.Push(float(sumIn * share));
        }
        double reductionDb[kRun];
        // The meter shows both compressors' gains together, blends included, as positive dB: a
        // product of 0.5 reads about 6.02.
        log10ArrayAffinePointwise(product, reductionDb, count, 0.0, -20.0);
        for (int i = 0; i < count; ++i) {
            // Bypass reads as no reduction. A product at or below 1e-12 is reported as 240 dB, the
            // value of that limit.
            const double db = bypassed[i] ? 0.0 : product[i] <= 1e-12 ? 240.0 : reductionDb[i];
            meters.Push(db, largestIn[i], largestOut[i]);
        }
    }

    // Published once per block with the last sample's depth, for the response drawing on another
    // thread.
    for (int d = 0; d < 2; ++d)
        dipGainDb[d].store(float(mDips[d].gainDb), std::memory_order_relaxed);
    // Channels beyond kMaxChannels pass through unprocessed; a shared buffer already holds the
    // right samples.
    for (int c = n; c < numChannels; ++c)
        if (inputs[c] != outputs[c])
            std::copy(inputs[c], inputs[c] + numFrames, outputs[c]);
}

} // namespace nuvel
