/*
 * Finds the formants of a voice by linear prediction and corrects them with a cascade of
 * second-order sections: the zeros of a section flatten a resonance at factor times the tracked
 * frequency, its poles restore one at the tracked frequency. Prepare derives every size and window
 * from the sample rate. Analyze turns the frame in mFrame into predictor coefficients, roots,
 * tracks and finally target sections with a matching gain. Process filters one sample per channel
 * and moves the running coefficients to those targets over mHop calls. Both work on the same
 * sections, gain and memories without locking, so their calls must not overlap.
 */
#include "dsp/voice/FormantEstimator.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <numbers>

#include "dsp/core/Rounding.h"

namespace nuvel {

namespace {

constexpr double kLagWindowHz = 20.0;
constexpr double kFrameMs = 30.0;
constexpr double kHopMs = 4.0;
constexpr double kPreEmphasis = 0.97;
constexpr double kMinFormantHz = 150.0, kMaxFormantHz = 4000.0;
// The two limits act differently: a root wider than the upper one is dropped, a root narrower than
// the lower one is kept and widened to it, which bounds how sharp a section can get.
constexpr double kMinBandwidthHz = 100.0, kMaxBandwidthHz = 400.0;
constexpr double kTrackSmoothing = 0.5;
constexpr int kRequestedOrder = 12;

// Largest sizes, at 192 kHz: frame round(0.03 x 192000), decimation round(192000 / 11025) = 17.
constexpr int kMaxFrame = 5760;
constexpr int kMaxFir = 8 * 17 + 1;
// The decimated frame is longest where the decimation is still 1: at 16500 Hz, 495 samples and 9
// taps give 487 values.
constexpr int kMaxDecimated = 1024;

using Complex = std::complex<double>;

}  // namespace

// The buffers get their largest sizes here, so that Prepare can change the rate without
// allocating.
FormantEstimator::FormantEstimator()
    : mFrame(kMaxFrame, 0.0), mDecimated(kMaxDecimated, 0.0), mAnalysisWindow(kMaxDecimated, 0.0), mDecimationFir(kMaxFir, 0.0)
{
    Prepare(48000.0);
}

void FormantEstimator::Prepare(double sampleRate) noexcept
{
    // The shifter hands 8..192 kHz; the clamp keeps every size inside the buffers of the constructor.
    mSampleRate = sampleRate > 0.0 ? std::clamp(sampleRate, 8000.0, 192000.0) : 48000.0;
    // At 48 kHz: decimation round(4.35) = 4, analysis rate 12000 Hz, frame 1440, hop 192, 33 taps,
    // and (1440 - 33) / 4 + 1 = 352 decimated values.
    mDecimation = std::max(1, roundToInt(mSampleRate / 11025.0));
    mAnalysisRate = mSampleRate / mDecimation;
    mOrder = std::clamp(kRequestedOrder / 2 * 2, 4, kMaxOrder);
    mFrameLength = std::max(64, roundToInt(kFrameMs * 0.001 * mSampleRate));
    mHop = std::max(16, roundToInt(kHopMs * 0.001 * mSampleRate));
    mFirLength = 8 * mDecimation + 1;
    mDecimatedLength = std::max(mOrder + 2, (mFrameLength - mFirLength) / mDecimation + 1);

    // Cutoff in cycles per input sample, just below the Nyquist frequency of the decimated rate:
    // 5400 Hz at 48 kHz, where that Nyquist is 6000 Hz.
    const double fc = 0.45 * mAnalysisRate / mSampleRate;
    double sum = 0.0;
    for (int j = 0; j < mFirLength; ++j) {
        const double t = j - (mFirLength - 1) / 2.0;
        const double sinc = t == 0.0 ? 2.0 * fc : std::sin(2.0 * std::numbers::pi * fc * t) / (std::numbers::pi * t);
        mDecimationFir[j] = sinc * (0.5 - 0.5 * std::cos(2.0 * std::numbers::pi * (j + 0.5) / mFirLength));
        sum += mDecimationFir[j];
    }
    // Unit gain at DC, whatever the number of taps.
    for (int j = 0; j < mFirLength; ++j) mDecimationFir[j] /= sum;
    for (int i = 0; i < mDecimatedLength; ++i)
        mAnalysisWindow[i] = 0.5 - 0.5 * std::cos(2.0 * std::numbers::pi * (i + 0.5) / mDecimatedLength);
    // A Gaussian taper of the autocorrelation smooths the spectrum by about kLagWindowHz, which
    // keeps the predictor from settling on single harmonics with extremely sharp peaks.
    for (int i = 0; i <= kMaxOrder; ++i) {
        const double x = 2.0 * std::numbers::pi * kLagWindowHz * i / mAnalysisRate;
        mLagWindow[i] = i <= mOrder ? std::exp(-0.5 * x * x) : 0.0;
    }
    Reset();
}

void FormantEstimator::Reset() noexcept
{
    for (int s = 0; s < kMaxTracks; ++s) {
        mTracks[s] = FormantTrack{};
        mCurrent[s] = mStep[s] = mTarget[s] = FormantSection{};
    }
    mGain = mTargetGain = 1.0;
    mGainStep = 0.0;
    mRampLeft = 0;
    mNeutral = true;
    for (auto& channel : mState)
        for (Memory& m : channel) m = Memory{};
}

// Fills a with the monic predictor polynomial (a[0] = 1) of the frame: decimation, pre-emphasis
// and window, autocorrelation, then the Levinson-Durbin recursion. On false the contents of a are
// not to be used.
bool FormantEstimator::predict(std::array<double, kMaxOrder + 1>& a) noexcept
{
    const int p = mOrder;
    int produced = 0;
    for (int i = 0; i * mDecimation + mFirLength <= mFrameLength && i < mDecimatedLength; ++i) {
        double acc = 0.0;
        const double* x = mFrame.data() + i * mDecimation;
        for (int j = 0; j < mFirLength; ++j) acc += x[j] * mDecimationFir[j];
        mDecimated[i] = acc;
        produced = i + 1;
    }
    if (produced < p + 2) return false;
    // Pre-emphasis and window in place, newest first so each step still sees the unemphasised previous sample.
    for (int j = produced - 1; j >= 0; --j) {
        const double previous = j > 0 ? mDecimated[j - 1] : mDecimated[0];
        mDecimated[j] = (mDecimated[j] - kPreEmphasis * previous) * mAnalysisWindow[std::min(j, mDecimatedLength - 1)];
    }
    double r[kMaxOrder + 1];
    for (int k = 0; k <= p; ++k) {
        double acc = 0.0;
        for (int j = k; j < produced; ++j) acc += mDecimated[j - k] * mDecimated[j];
        r[k] = acc * mLagWindow[k];
    }
    // Silence has no envelope to model. The negated comparison also turns a NaN away, and isfinite
    // an infinite energy.
    if (!(r[0] > produced * 1e-12) || !std::isfinite(r[0])) return false;
    // A noise floor 40 dB below the signal power keeps the recursion well conditioned for nearly
    // pure tones.
    r[0] *= 1.0001;

    a.fill(0.0);
    a[0] = 1.0;
    double error = r[0];
    for (int m = 1; m <= p; ++m) {
        double acc = r[m];
        for (int k = 1; k < m; ++k) acc += a[k] * r[m - k];
        // A reflection coefficient inside (-1, 1) keeps the roots of the polynomial inside the
        // unit circle and the remaining error positive.
        const double reflection = std::clamp(-acc / error, -0.9999, 0.9999);
        // The update reads a[k] and a[m - k] of the previous order, so it needs a copy.
        std::array<double, kMaxOrder + 1> before = a;
        for (int k = 1; k < m; ++k) a[k] = before[k] + reflection * before[m - k];
        a[m] = reflection;
        error *= 1.0 - reflection * reflection;
        if (!(error > 0.0)) return false;
    }
    return true;
}

// Finds all roots at once by the Aberth iteration, then keeps those that look like formants,
// sorted by frequency. Returns how many were written to out, at most kMaxTracks, and 0 if the
// iteration leaves the finite range.
int FormantEstimator::findFormants(const std::array<double, kMaxOrder + 1>& a, Formant* out) const noexcept
{
    const int p = mOrder;
    Complex z[kMaxOrder];
    // The angle offset keeps the starting points from lying symmetrically about the real axis;
    // from conjugate starts the iteration could not separate two real roots.
    for (int k = 0; k < p; ++k) z[k] = std::polar(0.9, 2.0 * std::numbers::pi * (k + 0.25) / p + 0.4);
    for (int sweep = 0; sweep < 100; ++sweep) {
        double largest = 0.0;
        for (int k = 0; k < p; ++k) {
            // Monic polynomial z^p + a1 z^(p-1) + ... + ap and its derivative by Horner.
            Complex value = 1.0, slope = 0.0;
            for (int m = 1; m <= p; ++m) {
                slope = slope * z[k] + value;
                value = value * z[k] + a[m];
            }
            if (std::abs(slope) < 1e-300) continue;
            const Complex q = value / slope;
            Complex s = 0.0;
            for (int l = 0; l < p; ++l) {
                if (l == k) continue;
                const Complex d = z[k] - z[l];
                if (std::abs(d) < 1e-300) continue;
                s += 1.0 / d;
            }
            // A Newton step corrected by the pull of the other estimates, so that no two of them
            // settle on the same simple root.
            const Complex den = 1.0 - q * s;
            const Complex w = std::abs(den) <= 1e-300 ? q : q / den;
            if (!std::isfinite(w.real()) || !std::isfinite(w.imag())) return 0;
            z[k] -= w;
            largest = std::max(largest, std::abs(w));
        }
        if (largest < 1e-11) break;
    }
    int count = 0;
    for (int k = 0; k < p && count < kMaxTracks; ++k) {
        const double magnitude = std::abs(z[k]);
        // Complex roots come in conjugate pairs; the upper one stands for both, and real roots
        // carry no resonance.
        if (!(z[k].imag() > 0.0) || !(magnitude < 1.0)) continue;
        const double f = mAnalysisRate * std::arg(z[k]) / (2.0 * std::numbers::pi);
        // At an analysis rate of 12000 Hz, a root of magnitude 0.95 at 30 degrees is a formant at
        // 1000 Hz, 196 Hz wide; its radius at 48 kHz is 0.987.
        const double b = -mAnalysisRate * std::log(magnitude) / std::numbers::pi;
        if (f < kMinFormantHz || f > kMaxFormantHz || b > kMaxBandwidthHz) continue;
        out[count++] = {f, std::exp(-std::numbers::pi * std::max(b, kMinBandwidthHz) / mSampleRate)};
    }
    std::sort(out, out + count, [](const Formant& x, const Formant& y) { return x.freqHz < y.freqHz; });
    return count;
}

// c0 and c1 hold the zeros, c2 and c3 the poles. Raising the radius to the exponent scales the
// bandwidth as the angle scales the frequency. The angle limit keeps the zeros below Nyquist: at 8
// kHz, 3000 Hz with exponent 2 would otherwise fold from 6000 down to 2000 Hz.
FormantEstimator::FormantSection FormantEstimator::design(const FormantTrack& t, double exponent) const noexcept
{
    const double theta = 2.0 * std::numbers::pi * t.freqHz / mSampleRate;
    const double rho = std::pow(t.radius, exponent);
    return {-2.0 * rho * std::cos(std::min(exponent * theta, 0.95 * std::numbers::pi)), rho * rho,
            -2.0 * t.radius * std::cos(theta), t.radius * t.radius};
}

void FormantEstimator::Analyze(double factor, bool snap) noexcept
{
    const double d = std::isfinite(factor) ? std::clamp(factor, 0.5, 2.0) : 1.0;
    std::array<double, kMaxOrder + 1> a{};
    Formant found[kMaxTracks];
    int numFound = 0;
    // With a factor of 1 nothing is to be corrected: no formant is found, so the tracks fade out
    // below.
    if (d != 1.0 && predict(a)) numFound = findFormants(a, found);

    bool taken[kMaxTracks] = {};
    for (FormantTrack& t : mTracks) {
        if (!t.active) continue;
        int match = -1;
        double distance = 0.0;
        for (int i = 0; i < numFound; ++i) {
            if (taken[i]) continue;
            const double dist = std::fabs(found[i].freqHz / t.freqHz - 1.0);
            if (match < 0 || dist < distance) {
                match = i;
                distance = dist;
            }
        }
        // Nearest free formant within 20 percent: a track at 500 Hz takes one at 560 Hz and moves
        // halfway, to 530 Hz. Otherwise weight 0 gives the track exponent 1, whose zeros cancel
        // its poles.
        if (match >= 0 && distance < 0.2) {
            taken[match] = true;
            t.freqHz += kTrackSmoothing * (found[match].freqHz - t.freqHz);
            t.radius += kTrackSmoothing * (found[match].radius - t.radius);
            t.weight = 1.0;
        } else {
            t.weight = 0.0;
        }
    }
    for (int i = 0; i < numFound; ++i) {
        if (taken[i]) continue;
        for (int s = 0; s < kMaxTracks; ++s) {
            if (mTracks[s].active) continue;
            mTracks[s] = {true, found[i].freqHz, found[i].radius, 1.0};
            // A new track fades in from its own poles and zeros cancelling: a neutral response.
            if (!snap) mCurrent[s] = design(mTracks[s], 1.0);
            break;
        }
    }

    for (int s = 0; s < kMaxTracks; ++s) {
        const FormantTrack& t = mTracks[s];
        // An inactive slot holds the coefficients it has. They are the faded-out ones only if the
        // previous ramp has finished, which takes mHop calls of Process.
        mTarget[s] = t.active ? design(t, 1.0 + (d - 1.0) * t.weight) : mCurrent[s];
    }
    mTargetGain = 1.0;
    if (numFound > 0) {
        double s1 = 0.0, s2 = 0.0;
        for (int k = 0; k < 96; ++k) {
            const double hz = 100.0 + 4900.0 * k / 95.0;
            const Complex zi = std::polar(1.0, -2.0 * std::numbers::pi * hz / mSampleRate);  // z^-1
            double h = 1.0;
            for (int s = 0; s < kMaxTracks; ++s) {
                if (!mTracks[s].active) continue;
                const FormantSection& c = mTarget[s];
                const Complex num = 1.0 + zi * (c.c0 + zi * c.c1);
                const Complex den = 1.0 + zi * (c.c2 + zi * c.c3);
                h *= std::norm(num) / std::max(1e-30, std::norm(den));
            }
            const double w = 2.0 * std::numbers::pi * hz / mAnalysisRate;
            const Complex wi = std::polar(1.0, -w);
            Complex envelope = 0.0, power = 1.0;
            for (int m = 0; m <= mOrder; ++m) {
                envelope += a[m] * power;
                power *= wi;
            }
            // The power envelope of the voice with the pre-emphasis undone. It weights the
            // cascade's power response h, so the gain keeps the overall power: if h were 4
            // throughout, the gain would be 0.5.
            const double weight = 1.0 / std::max(1e-30, std::norm(1.0 - kPreEmphasis * wi) * std::norm(envelope));
            s1 += weight;
            s2 += weight * h;
        }
        mTargetGain = s2 > 0.0 ? std::clamp(std::sqrt(s1 / s2), 0.25, 4.0) : 1.0;
    }

    mNeutral = true;
    for (FormantTrack& t : mTracks) {
        // Cleared only after the targets are set, so a lost track still ramps to its neutral
        // section; its slot is free from the next analysis on.
        if (t.weight == 0.0) t.active = false;
        if (t.active) mNeutral = false;
    }
    if (!snap) {
        for (int s = 0; s < kMaxTracks; ++s) {
            // Straight-line ramps are stable between two stable sections, because the stable pairs
            // (c2, c3) form a triangle, which is convex.
            mStep[s] = {(mTarget[s].c0 - mCurrent[s].c0) / mHop, (mTarget[s].c1 - mCurrent[s].c1) / mHop,
                        (mTarget[s].c2 - mCurrent[s].c2) / mHop, (mTarget[s].c3 - mCurrent[s].c3) / mHop};
        }
        mGainStep = (mTargetGain - mGain) / mHop;
        mRampLeft = mHop;
    } else {
        for (int s = 0; s < kMaxTracks; ++s) {
            mCurrent[s] = mTarget[s];
            mStep[s] = FormantSection{};
        }
        mGain = mTargetGain;
        mGainStep = 0.0;
        mRampLeft = 0;
        for (auto& channel : mState)
            for (Memory& m : channel) m = Memory{};
    }
}

void FormantEstimator::Process(double* samples, std::int32_t channels) noexcept
{
    const int numChannels = std::clamp(channels, 0, 2);
    if (mRampLeft > 0) {
        if (--mRampLeft == 0) {
            // The last step copies the targets instead of adding, so rounding does not build up
            // and the gain can reach exactly 1.0, which the pass-through below tests for.
            std::copy(mTarget, mTarget + kMaxTracks, mCurrent);
            mGain = mTargetGain;
        } else {
            for (int s = 0; s < kMaxTracks; ++s) {
                mCurrent[s].c0 += mStep[s].c0;
                mCurrent[s].c1 += mStep[s].c1;
                mCurrent[s].c2 += mStep[s].c2;
                mCurrent[s].c3 += mStep[s].c3;
            }
            mGain += mGainStep;
        }
    }
    if (mRampLeft == 0 && mGain == 1.0 && mNeutral) {
        // Pass-through, with the memories kept as though every section had passed the sample.
        for (int ch = 0; ch < numChannels; ++ch)
            for (Memory& m : mState[ch]) {
                const double x = samples[ch];
                m.x2 = m.x1;
                m.y2 = m.x1;
                m.x1 = x;
                m.y1 = x;
            }
        return;
    }
    for (int ch = 0; ch < numChannels; ++ch) {
        double v = samples[ch];
        for (int s = 0; s < kMaxTracks; ++s) {
            Memory& m = mState[ch][s];
            const FormantSection& c = mCurrent[s];
            // Direct form I: each section keeps its own last two inputs and outputs, and its
            // output feeds the next section.
            const double y = v + c.c0 * m.x1 + c.c1 * m.x2 - c.c2 * m.y1 - c.c3 * m.y2;
            m.x2 = m.x1;
            m.x1 = v;
            m.y2 = m.y1;
            m.y1 = y;
            v = y;
        }
        v *= mGain;
        if (!std::isfinite(v)) {
            // An overflow must not stay in the memories: this channel starts again from silence.
            for (Memory& m : mState[ch]) m = Memory{};
            v = 0.0;
        }
        samples[ch] = v;
    }
}

}  // namespace nuvel
