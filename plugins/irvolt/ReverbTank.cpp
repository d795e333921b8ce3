#include "plugins/irvolt/ReverbTank.h"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <complex>
#include <limits>
#include <numbers>

#include "dsp/fx/FxCommon.h"
#include "plugins/irvolt/ReverbEngine.h"
#include "dsp/core/CpuFeatures.h"
#include "dsp/core/Rounding.h"

namespace nuvel {

const ReverbAlgorithmRow ReverbAlgorithmTable[kNumReverbAlgorithms] = {
    // shortest, longest line; diffusers 1..4; right stretch; earliest, latest reflection; level; low-pass; seed
    {14.3, 61.7, {1.31, 2.23, 3.47, 5.59}, 1.13, 1.5, 18.0, 0.35, 9000.0, 23063},   // Plate
    {31.3, 109.0, {3.93, 6.31, 10.1, 15.7}, 1.09, 9.0, 90.0, 0.6, 7000.0, 18961},   // Hall
    {15.1, 47.9, {1.07, 1.87, 2.93, 4.41}, 1.11, 2.5, 40.0, 0.85, 6000.0, 28679},   // Room
};

namespace {

constexpr std::uint64_t kGolden = 0x9e3779b97f4a7c15ull;
// The fixed signs of the two tail outputs over the sixteen line outputs.
constexpr double kTailLeftSign[ReverbTank::kNumLines] = {1, 1, -1, 1, -1, -1, 1, -1, 1, -1, -1, -1, 1, 1, 1, -1};
constexpr double kTailRightSign[ReverbTank::kNumLines] = {1, -1, -1, -1, -1, 1, 1, 1, 1, 1, -1, 1, 1, -1, 1, 1};
// Which of P, -P, Q, -Q each line receives: the left and right diffused inputs reach every line, half of
// them as their sum and half as their difference.
enum Injection { kP, kMinusP, kQ, kMinusQ };
constexpr Injection kInjection[ReverbTank::kNumLines] = {kP,  kMinusP, kQ, kQ,      kMinusP, kP, kMinusQ, kMinusQ,
                                                         kP,  kP,      kMinusQ, kQ, kP, kMinusP, kMinusQ, kQ};
constexpr double kTailScale = 0.1375;
constexpr double kLfoLowestHz = 0.31;
constexpr double kLfoRateSpread = 117.0 / 31.0;  // 0.31 Hz to 1.17 Hz over the sixteen lines
constexpr double kModulationDepthMs = 0.45;

// One stage of the in-place fast Walsh-Hadamard transform over the sixteen lines. The span is a template
// argument so that every stage unrolls into straight butterflies: a run-time span leaves a generic loop nest
// that costs several times the arithmetic.
template <int Span>
void hadamardStage(double* a) noexcept {
    for (int i = 0; i < ReverbTank::kNumLines; i += 2 * Span)
        for (int j = i; j < i + Span; ++j) {
            const double x = a[j];
            a[j] = x + a[j + Span];
            a[j + Span] = x - a[j + Span];
        }
}

const ReverbAlgorithmRow& rowOf(int algorithm) noexcept {
    return ReverbAlgorithmTable[algorithm >= 0 && algorithm < kNumReverbAlgorithms ? algorithm : 0];
}

double sizeFactor(double sizeNorm) noexcept { return std::exp2((sizeNorm - 0.5) * 2.0); }

std::uint32_t lineRingLength(int line) noexcept {
    std::int32_t longest = 0;
    for (int a = 0; a < kNumReverbAlgorithms; ++a)
        longest = std::max(longest, ReverbEngine::TankLineLengths(a, 1.0, ReverbTank::kMaxSampleRate)[line]);
    return nextPowerOfTwo(static_cast<std::uint32_t>(longest) + ReverbTank::kLineHeadroom);
}

std::uint32_t diffuserRingLength() noexcept {
    double longestMs = 0.0;
    for (const ReverbAlgorithmRow& row : ReverbAlgorithmTable)
        longestMs = std::max(longestMs, row.rightDiffuserStretch * row.diffuserMs[3]);
    return nextPowerOfTwo(static_cast<std::uint32_t>(std::ceil(std::numbers::sqrt2 * longestMs * 192.0)) + 4);
}

// The bilinear one-pole low-pass a (1 + z^-1) / ((1 + a) + (a - 1) z^-1) at the angle w: the shelves' own
// low-pass, so their response at 1 kHz can be divided out of the line gain.
std::complex<double> bilinearLowpass(double a, double w) noexcept {
    const std::complex<double> zInv = std::polar(1.0, -w);
    return a * (1.0 + zInv) / ((1.0 + a) + (a - 1.0) * zInv);
}

// The two shelves every line has at a rate, and one line's coefficients: 60 dB per decay time at 1 kHz, faster
// below 250 Hz by 1 / (1 - 0.8 low damp) and above 3 kHz by 1 / (1 - 0.9 damping).
struct LineShelves {
    struct Line {
        double exponent;   // log10 of the plain line gain: 60 dB per decay time
        double lowAmount;  // low shelf: 1 + lowAmount x low-pass
        double highAmount; // high shelf: 1 + highAmount x (1 - low-pass)
        double gain;       // the line gain with the shelves' response at 1 kHz divided out
    };

    LineShelves(const ReverbTankControls& controls, double fs) noexcept
        : wl(std::tan(std::numbers::pi * std::min(250.0, 0.49 * fs) / fs)),
          wh(std::tan(std::numbers::pi * std::min(3000.0, 0.49 * fs) / fs)),
          lowPole(wl / (1.0 + wl)),
          highPole(wh / (1.0 + wh)),
          lowFactor(1.0 - 0.8 * controls.lowDampNorm),
          highFactor(1.0 - 0.9 * controls.dampingNorm),
          sampleRate(fs),
          lowAt1k(bilinearLowpass(wl, 2.0 * std::numbers::pi * 1000.0 / fs)),
          highAt1k(bilinearLowpass(wh, 2.0 * std::numbers::pi * 1000.0 / fs)) {}

    Line ForLine(double lengthSamples, double decaySeconds) const noexcept {
        Line line;
        line.exponent = -3.0 * lengthSamples / (sampleRate * decaySeconds);  // 60 dB per decay time
        const double g = std::pow(10.0, line.exponent);
        line.lowAmount = std::pow(10.0, line.exponent / lowFactor) / g - 1.0;
        line.highAmount = std::pow(10.0, line.exponent / highFactor) / g - 1.0;
        // The shelves' response at 1 kHz is divided out, so the decay time holds exactly there.
        const double at1k = std::abs(Shelves(line, lowAt1k, highAt1k));
        line.gain = g / std::max(at1k, 1e-12);
        return line;
    }
    // The shelves' response where the low-passes answer lowPass and highPass.
    static std::complex<double> Shelves(const Line& line, std::complex<double> lowPass, std::complex<double> highPass) noexcept {
        return (1.0 + line.lowAmount * lowPass) * (1.0 + line.highAmount * (1.0 - highPass));
    }

    double wl, wh, lowPole, highPole, lowFactor, highFactor, sampleRate;
    std::complex<double> lowAt1k, highAt1k;
};

}  // namespace

double ReverbTank::DecayStretch(const ReverbTankControls& controls, const std::array<std::int32_t, kNumLines>& lengths,
                                double sampleRate) noexcept {
    constexpr int kNumProbes = 64;
    const double decaySeconds = std::exp(controls.logDecay);
    const LineShelves shelves(controls, sampleRate);
    std::array<LineShelves::Line, kNumLines> lines{};
    for (int i = 0; i < kNumLines; ++i) lines[i] = shelves.ForLine(lengths[i], decaySeconds);
    // The feedback matrix mixes every line into every other, so the network falls at the lines' mean rate.
    double slowestDbPerSecond = std::numeric_limits<double>::infinity();
    for (int k = 0; k <= kNumProbes; ++k) {
        const double w = std::numbers::pi * k / kNumProbes;
        const std::complex<double> lowPass = bilinearLowpass(shelves.wl, w), highPass = bilinearLowpass(shelves.wh, w);
        double sumDbPerSecond = 0.0;
        for (int i = 0; i < kNumLines; ++i) {
            const double magnitude = lines[i].gain * std::abs(LineShelves::Shelves(lines[i], lowPass, highPass));
            sumDbPerSecond += -20.0 * std::log10(magnitude) * sampleRate / lengths[i];
        }
        slowestDbPerSecond = std::min(slowestDbPerSecond, sumDbPerSecond / kNumLines);
    }
    if (!(slowestDbPerSecond > 0.0)) return std::numeric_limits<double>::infinity();
    return std::max(1.0, 60.0 / decaySeconds / slowestDbPerSecond);
}

ReverbTank::ReverbTank() {
    std::array<std::uint32_t, kNumLines> lineLength{};
    std::size_t total = 0;
    for (int i = 0; i < kNumLines; ++i) {
        lineLength[i] = lineRingLength(i);
        total += carvedFloats(lineLength[i]);
    }
    const std::uint32_t diffuserLength = diffuserRingLength();
    total += static_cast<std::size_t>(2 * kNumDiffusers) * carvedFloats(diffuserLength);
    mStorage.assign(total, 0.0f);

    float* next = mStorage.data();
    for (int i = 0; i < kNumLines; ++i) mLines[i].Carve(next, lineLength[i]);
    for (auto& channel : mDiffusers)
        for (FloatRing& ring : channel) ring.Carve(next, diffuserLength);
}

void ReverbTank::Build(int algorithm, double sizeNorm, double sampleRate) noexcept {
    assert(sampleRate > 0.0 && sampleRate <= kMaxSampleRate);
    const ReverbAlgorithmRow& row = rowOf(algorithm);
    const double sizeScale = sizeFactor(sizeNorm);
    const double lengthScale = std::sqrt(sizeScale);
    mAlgorithm = algorithm;
    mSizeNorm = sizeNorm;
    mSampleRate = sampleRate;

    const std::array<std::int32_t, kNumLines> lengths = ReverbEngine::TankLineLengths(algorithm, sizeNorm, sampleRate);
    const std::uint32_t reach = static_cast<std::uint32_t>(std::ceil(kModulationDepthMs * 0.001 * sampleRate)) + 6;
    for (int i = 0; i < kNumLines; ++i) {
        mLineLength[i] = lengths[i];
        mLines[i].ClearBehind(static_cast<std::uint32_t>(lengths[i]) + reach);
        mInterpolatorState[i] = mLowShelfState[i] = mHighShelfState[i] = 0.0;
        for (int k = 0; k < kNumCoefficients; ++k) mIncrement[k][i] = 0.0;
        const double phase = 2.0 * std::numbers::pi * i / kNumLines;
        mLfoCos[i] = std::cos(phase);
        mLfoSin[i] = std::sin(phase);
        const double step = 2.0 * std::numbers::pi * kLfoLowestHz * std::pow(kLfoRateSpread, i / 15.0) / sampleRate;
        mLfoStepCos[i] = std::cos(step);
        mLfoStepSin[i] = std::sin(step);
    }
    mIsRamping = false;

    for (int c = 0; c < 2; ++c) {
        const double stretch = c == 0 ? 1.0 : row.rightDiffuserStretch;
        for (int k = 0; k < kNumDiffusers; ++k) {
            mDiffuserLength[c][k] = std::max(1, roundToInt(stretch * row.diffuserMs[k] * lengthScale * 0.001 * sampleRate));
            mDiffusers[c][k].ClearBehind(static_cast<std::uint32_t>(mDiffuserLength[c][k]) + 2);
        }
    }

    // Early taps: fixed draws from the row's seed, so a preset sounds the same on every machine.
    const std::uint32_t signSeed = static_cast<std::uint32_t>(row.seed) ^ 0x9e37u;
    const std::uint64_t signKey = static_cast<std::uint64_t>(signSeed) | (static_cast<std::uint64_t>(signSeed) << 32);
    const double spanMs = row.latestReflectionMs - row.earliestReflectionMs;
    for (int c = 0; c < 2; ++c) {
        const std::uint32_t w = static_cast<std::uint32_t>(row.seed) + 17u * static_cast<std::uint32_t>(c);
        const std::uint64_t positionKey = static_cast<std::uint64_t>(w) | (static_cast<std::uint64_t>(w) << 32);
        double sumSquares = 0.0;
        for (int t = 0; t < kNumEarlyTaps; ++t) {
            const double u = signedUnitDraw(mixBits64((static_cast<std::uint64_t>(t) * kGolden) ^ positionKey));
            const double p = std::clamp((0.4 * u + t + 0.5) / kNumEarlyTaps, 0.0, 1.0);
            const double delayMs = row.earliestReflectionMs + spanMs * std::pow(p, 1.3);
            mTapDelay[c][t] = std::max(1, roundToInt(delayMs * sizeScale * 0.001 * sampleRate));
            const std::int64_t signIndex = 31 * t + c;
            const double signDraw = signedUnitDraw(mixBits64(signKey ^ (static_cast<std::uint64_t>(signIndex) * kGolden)));
            mTapGain[c][t] = std::exp(-2.2 * p) * (signDraw >= 0.0 ? 1.0 : -1.0);
            sumSquares += mTapGain[c][t] * mTapGain[c][t];
        }
        const double norm = 1.0 / std::sqrt(sumSquares);
        for (double& gain : mTapGain[c]) gain *= norm;
        mEarlyState[c] = 0.0;
    }
    mEarlyLevel = row.earlyLevel;
    mEarlyLowpass = 1.0 - std::exp(-2.0 * std::numbers::pi * row.earlyLowpassHz / sampleRate);
    mEnergy = 0.0;
}

void ReverbTank::UpdateCoefficients(const ReverbTankControls& controls, bool snap) noexcept {
    const double decaySeconds = std::exp(controls.logDecay);
    const double fs = mSampleRate;
    for (int c = 0; c < 2; ++c)
        for (int k = 0; k < kNumDiffusers; ++k)
            // A fall of 180 dB per decay time around the diffuser's own loop, limited by the diffusion.
            mDiffuserCoefficient[c][k] = std::min(std::pow(10.0, -9.0 * mDiffuserLength[c][k] / (fs * decaySeconds)),
                                                  0.72 * controls.diffusionNorm);

    const LineShelves shelves(controls, fs);
    std::array<double, kNumCoefficients> target{};
    for (int i = 0; i < kNumLines; ++i) {
        const LineShelves::Line line = shelves.ForLine(mLineLength[i], decaySeconds);
        target[kLowShelfAmount] = line.lowAmount;
        target[kHighShelfAmount] = line.highAmount;
        target[kLineGain] = line.gain;
        target[kLowShelfPole] = shelves.lowPole;
        target[kHighShelfPole] = shelves.highPole;
        for (int k = 0; k < kNumCoefficients; ++k) {
            if (snap) {
                mCoefficient[k][i] = target[k];
                mIncrement[k][i] = 0.0;
            } else {
                mIncrement[k][i] = (target[k] - mCoefficient[k][i]) / 16.0;
            }
        }
    }
    mIsRamping = !snap;
}

// Both forms of ProcessSample are this one body, compiled for each instruction set: the sixteen lines' loops run
// four lanes to a register under AVX, with the same operations in the same order (no fused multiply-add).
inline ReverbTankOutput ReverbTank::Step(double left, double right, const FloatRing& earlyLeft,
                                         const FloatRing& earlyRight, double modulationNorm) noexcept {
    ReverbTankOutput out;
    if (mIsInactive) return out;

    // Early reflections; a tank that rings out without input lets its low-pass settle to silence.
    const FloatRing* earlySource[2] = {&earlyLeft, &earlyRight};
    double early[2];
    for (int c = 0; c < 2; ++c) {
        double x = 0.0;
        if (mInputGain > 0.0) {
            for (int t = 0; t < kNumEarlyTaps; ++t)
                x += earlySource[c]->Behind(static_cast<std::uint32_t>(mTapDelay[c][t]) + 1) * mTapGain[c][t];
            x *= mInputGain * mEarlyLevel;
        }
        mEarlyState[c] += (x - mEarlyState[c]) * mEarlyLowpass;
        early[c] = mEarlyState[c] * mOutputGain;
    }
    out.earlyLeft = early[0];
    out.earlyRight = early[1];

    // Input diffusion: four Schroeder allpasses per channel.
    double diffused[2] = {mInputGain * left, mInputGain * right};
    for (int c = 0; c < 2; ++c) {
        double x = diffused[c];
        for (int k = 0; k < kNumDiffusers; ++k) {
            FloatRing& ring = mDiffusers[c][k];
            const double g = mDiffuserCoefficient[c][k];
            const double z = ring.Behind(static_cast<std::uint32_t>(mDiffuserLength[c][k]));
            const double w = x - g * z;
            ring.Write(w);
            x = g * w + z;
        }
        diffused[c] = x;
    }

    // The lines in three passes so that the LFOs and the shelves run over all sixteen lines at once: rotate
    // the LFOs, read the lines, then filter.
    const double depthSamples = modulationNorm * kModulationDepthMs * 0.001 * mSampleRate;
    for (int i = 0; i < kNumLines; ++i) {
        // A phasor rotated by a fixed step; the renormalisation keeps its radius at 1 without a square root.
        const double c = mLfoCos[i] * mLfoStepCos[i] - mLfoSin[i] * mLfoStepSin[i];
        const double s = mLfoCos[i] * mLfoStepSin[i] + mLfoSin[i] * mLfoStepCos[i];
        const double radius = 1.5 - 0.5 * (c * c + s * s);
        mLfoCos[i] = c * radius;
        mLfoSin[i] = s * radius;
    }
    double a[kNumLines];
    if (depthSamples > 0.0) {
        // First-order allpass interpolation: flat magnitude, so the modulation adds no damping.
        std::int32_t whole[kNumLines];
        double eta[kNumLines];
        for (int i = 0; i < kNumLines; ++i) {
            const double d = mLineLength[i] + mLfoSin[i] * depthSamples;
            // d - 0.5 is well above 0 (lines of at least 5 samples, swing of at most 0.45 ms): truncation
            // is the floor.
            whole[i] = static_cast<std::int32_t>(d - 0.5);
            const double f = d - whole[i];
            eta[i] = (1.0 - f) / (1.0 + f);
        }
#pragma GCC unroll 16
        for (int i = 0; i < kNumLines; ++i) {
            const std::uint32_t behind = static_cast<std::uint32_t>(whole[i]);
            mInterpolatorState[i] = a[i] = eta[i] * mLines[i].Behind(behind) + mLines[i].Behind(behind + 1) -
                                           eta[i] * mInterpolatorState[i];
        }
    } else {
        for (int i = 0; i < kNumLines; ++i)
            mInterpolatorState[i] = a[i] = mLines[i].Behind(static_cast<std::uint32_t>(mLineLength[i]));
    }
    for (int i = 0; i < kNumLines; ++i) {
        const double y = a[i];
        double v = mCoefficient[kLowShelfPole][i] * (y - mLowShelfState[i]);
        const double lowpass = mLowShelfState[i] + v;
        mLowShelfState[i] = lowpass + v;
        const double y1 = y + mCoefficient[kLowShelfAmount][i] * lowpass;
        v = mCoefficient[kHighShelfPole][i] * (y1 - mHighShelfState[i]);
        const double lowpass2 = mHighShelfState[i] + v;
        mHighShelfState[i] = lowpass2 + v;
        a[i] = (y1 + mCoefficient[kHighShelfAmount][i] * (y1 - lowpass2)) * mCoefficient[kLineGain][i];
    }
    if (mIsRamping)
        for (int k = 0; k < kNumCoefficients; ++k)
            for (int i = 0; i < kNumLines; ++i) mCoefficient[k][i] += mIncrement[k][i];

    double tailLeft = 0.0, tailRight = 0.0;
    for (int i = 0; i < kNumLines; ++i) {
        tailLeft += kTailLeftSign[i] * a[i];
        tailRight += kTailRightSign[i] * a[i];
    }
    out.tailLeft = tailLeft * kTailScale * mOutputGain;
    out.tailRight = tailRight * kTailScale * mOutputGain;

    // Feedback: in-place fast Walsh-Hadamard transform, scaled by 1/4 to make it orthonormal.
    hadamardStage<1>(a);
    hadamardStage<2>(a);
    hadamardStage<4>(a);
    hadamardStage<8>(a);
    const double p = (diffused[0] + diffused[1]) * 0.25;
    const double q = (diffused[0] - diffused[1]) * 0.25;
    const double injected[4] = {p, -p, q, -q};
    double energy = 0.0;
#pragma GCC unroll 16
    for (int i = 0; i < kNumLines; ++i) {
        const double x = a[i] * 0.25 + injected[kInjection[i]];
        mLines[i].Write(x);
        energy += x * x;
    }
    mEnergy += energy;
    return out;
}

ReverbTankOutput ReverbTank::ProcessSample(double left, double right, const FloatRing& earlyLeft,
                                           const FloatRing& earlyRight, double modulationNorm) noexcept {
    return hasAvx() ? ProcessSampleAvx(left, right, earlyLeft, earlyRight, modulationNorm)
                    : ProcessSamplePlain(left, right, earlyLeft, earlyRight, modulationNorm);
}

[[gnu::flatten]] ReverbTankOutput ReverbTank::ProcessSamplePlain(double left, double right, const FloatRing& earlyLeft,
                                                                 const FloatRing& earlyRight,
                                                                 double modulationNorm) noexcept {
    return Step(left, right, earlyLeft, earlyRight, modulationNorm);
}

[[gnu::flatten]] NUVEL_TARGET_AVX ReverbTankOutput ReverbTank::ProcessSampleAvx(double left, double right,
                                                                                const FloatRing& earlyLeft,
                                                                                const FloatRing& earlyRight,
                                                                                double modulationNorm) noexcept {
    return Step(left, right, earlyLeft, earlyRight, modulationNorm);
}

}  // namespace nuvel
