// The tape voicing: the filter designs after the speed and drive, the playback filters, and the two level
// models on the same chain (the make-up gain and the page's transfer curve).

#include <algorithm>
#include <cmath>
#include <numbers>

#include "dsp/saturation/MakeupLevels.h"
#include "plugins/luvian/LuvianEngine.h"

namespace nuvel {

namespace {

constexpr double kDipRatio = 2.2;

double clampOrLow(double v, double lo, double hi) noexcept { return v == v ? std::clamp(v, lo, hi) : lo; }

double emphasisCornerHz(int speed) noexcept
{
    return 1.0 / (2.0 * std::numbers::pi * luvianSpeedTable[speed].emphasisTauUs * 1e-6);
}

SaturationShape tapeShape(const LuvianSettings& s, double mix) noexcept
{
    SaturationShape shape;
    shape.hardness = s.round;
    shape.asymmetry = 0.06;
    shape.ceiling = 1.0;
    shape.mix = mix;
    shape.deadZone = 0.0;
    shape.knee = -1.0;
    return shape;
}

}  // namespace

LuvianSettings clampLuvianSettings(const LuvianSettings& s) noexcept
{
    LuvianSettings c = s;
    c.drive = clampOrLow(s.drive, 0.0, 24.0);
    c.round = clampOrLow(s.round, 0.0, 1.0);
    c.tone = clampOrLow(s.tone, -6.0, 6.0);
    c.bump = clampOrLow(s.bump, 0.0, 6.0);
    c.speed = std::clamp<int32_t>(s.speed, 0, 2);
    c.mix = clampOrLow(s.mix, 0.0, 1.0);
    c.output = clampOrLow(s.output, -12.0, 12.0);
    return c;
}

double luvianTrimDb(const LuvianSettings& raw) noexcept
{
    const LuvianSettings s = clampLuvianSettings(raw);
    return trimAt(luvianTrimTable[s.speed], s.drive / 2.4);
}

void PlaybackEq::Clear() noexcept
{
    deEmphasis.Reset();
    tone.Reset();
    bumpSection.Reset();
    dipSection.Reset();
}

void LuvianEngine::UpdateFilters() noexcept
{
    const double fs = mSampleRate;
    const double gE = svfGain(std::exp2(mEmphasisCorner.current), fs);
    mEmphasisWarp = gE;
    // The shelf corner falls by up to an octave as the drive rises to 24 dB.
    mHighCornerHz = std::exp2(mHighCorner.current - mDrive.current / 24.0);
    const double bumpHz = std::exp2(mHeadBump.current);
    mToneCornerHz = 1000.0 * std::pow(10.0, mTone.current / 20.0);

    const double emphasis = gE / (1.0 + gE);
    const double shelfG = svfGain(mHighCornerHz, fs);
    // The warped value divided by four (not the warp of a quarter of the corner): the exact inverse of the
    // emphasis in the trapezoidal form.
    const double deEmphasis = (gE / 4.0) / (1.0 + gE / 4.0);
    const double tone = onePoleCoefficient(mToneCornerHz, fs);
    const double bumpG = svfGain(bumpHz, fs), dipG = svfGain(kDipRatio * bumpHz, fs);
    for (Channel& ch : mChannels) {
        ch.emphasis.coefficient = emphasis;
        ch.shelf.SetGk(shelfG, std::numbers::sqrt2);
        for (PlaybackEq* eq : {&ch.full, &ch.low}) {
            eq->deEmphasis.coefficient = deEmphasis;
            eq->tone.coefficient = tone;
            eq->bumpSection.SetGk(bumpG, PlaybackEq::kBumpK);
            eq->dipSection.SetGk(dipG, PlaybackEq::kDipK);
        }
    }
    mAreFiltersDirty = false;
}

double LuvianEngine::ShelfCornerHz() const noexcept { return std::min(mHighCornerHz, 0.49 * mSampleRate); }

double LuvianEngine::AutoGainDb(const LuvianSettings& raw) noexcept
{
    const LuvianSettings s = clampLuvianSettings(raw);
    if (!s.autoGain) return 0.0;
    const double d = s.drive;
    const double m = std::clamp(d / 2.4, 0.0, 1.0);
    if (m <= 0.0) return 0.0;
    const double g = std::pow(10.0, d / 20.0);
    const double c = d / 24.0;
    const double fc = emphasisCornerHz(s.speed);
    const double u = 20000.0 / fc, v = 20.0 / fc;
    const double l = std::log(1000.0);
    // RMS gain of the emphasis for pink noise over 20 Hz..20 kHz, and the level the stage then sees.
    const double a = std::sqrt(1.0 + 15.0 / (2.0 * l) * (std::log1p(u * u) - std::log1p(v * v)));
    const double level = g * kMakeupReferenceRms * a;
    const double q = level * level / 0.49;
    const double p = std::pow(10.0, -(15.0 * q / (1.0 + q) * (0.75 * c + 0.25) + 3.0) / 20.0);
    const double f = luvianSpeedTable[s.speed].highCornerHz * std::exp2(-c);
    const double r1 = 20000.0 / f, r2 = 20.0 / f;
    const double b = std::sqrt(1.0 + (p * p - 1.0) / (4.0 * l) *
                                         (std::log1p(r1 * r1 * r1 * r1) - std::log1p(r2 * r2 * r2 * r2)));
    const double k = tapeShape(s, 1.0).RmsGain(b * level);
    // The wet path's level gain without the emphasis, blended with the driven dry by the stage mix.
    const double w = k * b * level / a * m / kMakeupReferenceRms + (1.0 - m) * g;
    return -ratioToDb(w) - luvianTrimDb(s);
}

void LuvianEngine::TransferCurve(const LuvianSettings& raw, double loDb, double hiDb, float* out, int n) noexcept
{
    const LuvianSettings s = clampLuvianSettings(raw);
    const double g = std::pow(10.0, s.drive / 20.0);
    const SaturationShape shape = tapeShape(s, std::clamp(s.drive / 2.4, 0.0, 1.0));
    for (int i = 0; i < n; ++i) {
        const double levelDb = n == 1 ? loDb : loDb + i * (hiDb - loDb) / (n - 1);
        out[i] = static_cast<float>(ratioToDb(std::fabs(shape.Curve(g * std::pow(10.0, levelDb / 20.0)))));
    }
}

}  // namespace nuvel
