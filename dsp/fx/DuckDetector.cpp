/*
 * Turns a dry level into a wet gain one sample at a time. An envelope sets a target in dB, the
 * gain approaches it exponentially, and the linear value is cached until the dB value changes.
 * Prepare comes first, since the coefficients start at zero and SetReleaseMs relies on the stored
 * rate.
 */
#include "dsp/fx/DuckDetector.h"

#include <algorithm>
#include <cmath>

#include "dsp/core/Smoother.h"

namespace nuvel {
namespace {

// Just above -38 dB and just below -50 dB: the weight reaches 1 and 0 a hair inside the linear ramp
// ((dB + 50) / 12), so a level on either threshold lands on the documented end of it.
const double kUpperThreshold = std::pow(10.0, -1.8995);
const double kLowerThreshold = std::pow(10.0, -2.5005);
constexpr double kFullDuckDb = -24.0;

}  // namespace

void DuckDetector::Prepare(double sampleRate, double releaseMs) noexcept {
    mSampleRate = sampleRate > 0.0 ? sampleRate : 48000.0;
    mEnvelopeRelease = Smoother::CoefficientFor(0.01, mSampleRate);
    mGainAttack = mEnvelopeRelease;
    mReleaseMs = releaseMs;
    mGainRelease = Smoother::CoefficientFor(releaseMs * 0.001, mSampleRate);
    Reset();
}

void DuckDetector::SetReleaseMs(double releaseMs) noexcept {
    if (releaseMs == mReleaseMs) return;
    mReleaseMs = releaseMs;
    mGainRelease = Smoother::CoefficientFor(releaseMs * 0.001, mSampleRate);
}

void DuckDetector::Reset() noexcept {
    mEnvelope = 0.0;
    mGainDb = 0.0;
    mConvertedDb = 0.0;
    mGainLin = 1.0;
}

double DuckDetector::Process(double level, double duckNorm) noexcept {
    if (level >= mEnvelope)
        mEnvelope = level;
    else
        mEnvelope = (mEnvelope - level) * mEnvelopeRelease + level;
    // Ends the exponential decay at exact zero instead of letting it shrink into denormals during
    // silence.
    if (mEnvelope < 1e-20) mEnvelope = 0.0;

    double targetDb = 0.0;
    if (duckNorm > 0.0) {
        double weight;
        if (mEnvelope >= kUpperThreshold)
            weight = 1.0;
        else if (mEnvelope <= kLowerThreshold)
            weight = 0.0;
        else
            weight = std::clamp((20.0 * std::log10(mEnvelope) + 50.0) / 12.0, 0.0, 1.0);
        // An envelope of -44 dB gives weight (-44 + 50) / 12 = 0.5; with duckNorm 0.5 the target
        // is -6 dB.
        targetDb = kFullDuckDb * duckNorm * weight;
    }

    if (mGainDb != targetDb) {
        const double coefficient = targetDb < mGainDb ? mGainAttack : mGainRelease;
        mGainDb = (mGainDb - targetDb) * coefficient + targetDb;
        // Snapping ends the otherwise endless approach, so a settled gain skips both the smoothing
        // and the pow below.
        if (std::fabs(mGainDb - targetDb) < 1e-9) mGainDb = targetDb;
    }
    if (mGainDb != mConvertedDb) {
        mConvertedDb = mGainDb;
        mGainLin = mGainDb == 0.0 ? 1.0 : std::pow(10.0, mGainDb * 0.05);
    }
    return mGainLin;
}

}  // namespace nuvel
