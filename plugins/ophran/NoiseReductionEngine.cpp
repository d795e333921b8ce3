#include "plugins/ophran/NoiseReductionEngine.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <emmintrin.h>
#include <limits>
#include <numbers>

#include "dsp/core/DenormalGuard.h"
#include "dsp/core/ExpKernels.h"
#include "dsp/core/LogKernels.h"
#include "dsp/spectral/RealFft.h"
#include "dsp/core/Rounding.h"
#include "plugins/ophran/NoiseReductionBins.h"

namespace nuvel {
namespace {

constexpr double kFloorDb = -300.0;
constexpr double kInf = std::numeric_limits<double>::infinity();

double dB(double power) noexcept { return 10.0 * std::log10(power); }

// dst[k] = dB(src[k] + 1e-30) for k < n, through the array logarithm (within 4 ulp of std::log10).
void dBFloored(double* dst, const double* src, int n) noexcept { log10ArrayAffine(src, dst, n, 1e-30, 10.0); }

// dst[k] = 10^(src[k] / divisor) for k < n, as e^(src[k] ln 10 / divisor) through the array exponential (within
// 2 ulp of std::exp; the product's rounding adds at most |src| ln 10 / divisor x 2^-53 relative, under 1e-14
// for levels down to -300 dB).
void dBToLinear(double* dst, const double* src, double divisor, int n) noexcept
{
    expArrayScaled(src, dst, n, std::numbers::ln10 / divisor);
}
double smoothstep(double x) noexcept { return x * x * (3.0 - 2.0 * x); }
double clamp01(double x) noexcept { return std::clamp(x, 0.0, 1.0); }

double finiteIn(double value, double lo, double hi, double fallback) noexcept
{
    return std::isfinite(value) ? std::clamp(value, lo, hi) : fallback;
}

struct LearningConstants {
    double averageSeconds, windowSeconds, riseDbPerSecond;
};
constexpr LearningConstants kLearning[3] = {{0.15, 0.8, 12.0}, {0.3, 1.6, 6.0}, {0.6, 3.2, 3.0}};

}  // namespace

OphranSettings clampOphranSettings(const OphranSettings& s) noexcept
{
    const OphranSettings d;
    OphranSettings c = s;
    c.reduction = finiteIn(s.reduction, 0.0, 30.0, d.reduction);
    c.threshold = finiteIn(s.threshold, 3.0, 24.0, d.threshold);
    c.room = finiteIn(s.room, 10.0, 60.0, d.room);
    c.top = finiteIn(s.top, 0.0, 1.0, d.top);
    c.release = finiteIn(s.release, 10.0, 500.0, d.release);
    c.learning = s.learning >= 0 && s.learning <= 2 ? s.learning : 1;
    c.mix = finiteIn(s.mix, 0.0, 1.0, d.mix);
    return c;
}

NoiseReductionEngine::NoiseReductionEngine() : mLoops(&noiseReductionBins()), mPlan(kMaxSize)
{
    mWindow.assign(kMaxSize, 0.0);
    mGivenOut.assign(kMaxSize / 4, 0.0);
    for (Channel& ch : mChannels) {
        ch.fifo.assign(kMaxSize, 0.0);
        ch.windowed.assign(kMaxSize, 0.0);
        ch.resynthesised.assign(kMaxSize, 0.0);
        ch.outBlock.assign(kMaxSize / 4, 0.0);
        ch.overlap.assign(kMaxSize, 0.0);
        ch.dry.assign(kDryRingLength, 0.0);
        ch.spectrum.assign(kMaxBins, FftComplex{});
    }
    for (auto* v : {&mPower, &mSmoothPower, &mPresence, &mNoise, &mSmoothGainDb, &mLevelDb, &mFastDb, &mSubMin,
                    &mStoredMin, &mMinDb, &mHoldDb, &mTopWeight, &mGainTargetDb, &mGainMaxDb, &mGain, &mSmoothDb,
                    &mNoiseDb, &mMinPower})
        v->assign(kMaxBins, 0.0);
    mCumSum.assign(kMaxBins + 1, 0.0);
    for (auto* v : {&mLo, &mHi, &mSpanFirst, &mSpanSecond, &mLevelRank}) v->assign(kMaxBins, 0);
    mWidth.assign(kMaxBins, 1.0);
    for (auto& v : mSpan) v.assign(kMaxBins, 0.0);
    for (auto& v : mMinRing) v.assign(kMaxBins, 0.0);
    Prepare(48000.0, 0);
}

void NoiseReductionEngine::ApplySettings(const OphranSettings& settings) noexcept
{
    mSettings = clampOphranSettings(settings);
    mWetTarget = mSettings.mix;
    mTrackTarget = mSettings.track ? 1.0 : 0.0;
}

void NoiseReductionEngine::Prepare(double sampleRate, int maxBlock) noexcept
{
    FinishFrame();
    const bool isChanged = !mIsPrepared || sampleRate != mSampleRate || maxBlock != mMaxBlock;
    mSampleRate = sampleRate > 0.0 ? sampleRate : 48000.0;
    mMaxBlock = maxBlock;
    const double fs = mSampleRate;
    mSize = fs < 64000.0 ? 1024 : fs < 128000.0 ? 2048 : 4096;
    mHop = mSize / 4;
    mBins = mSize / 2 + 1;
    for (int i = 0; i < mSize; ++i) mWindow[i] = std::sin(std::numbers::pi * i / mSize);
    BuildTables();

    const auto coefficient = [fs](double seconds) { return std::exp(-1.0 / (seconds * fs)); };
    mWetCoefficient = coefficient(0.02);
    mEnvAttack = coefficient(0.0005);
    mEnvRelease = coefficient(0.005);
    mOpenAttack = coefficient(0.0005);
    mOpenRelease = coefficient(0.01);
    mTrackStep = 1.0 / std::max(1.0, 0.03 * fs);
    mMeters.Prepare(fs);

    if (isChanged) {
        Clear();
        mSmoothReduction = mSettings.reduction;
        mSmoothThreshold = mSettings.threshold;
        mSmoothRoom = mSettings.room;
        mSmoothTop = mSettings.top;
    }
    Reset();
    mIsPrepared = true;
}

void NoiseReductionEngine::BuildTables() noexcept
{
    const double fs = mSampleRate;
    int numCrossovers = 0;
    for (int i = 0; i < kMaxCrossovers; ++i) {
        const double f = 62.5 * std::pow(2.0, i);
        if (!(f < 0.45 * fs)) break;
        mCrossoverHz[numCrossovers++] = f;
    }
    mNumBands = numCrossovers + 1;
    for (Channel& ch : mChannels) {
        Sections& s = ch.sections;
        s = Sections{};
        for (int i = 0; i < kMaxCrossovers; ++i) {
            const double f = i < numCrossovers ? std::min(mCrossoverHz[i], 0.49 * fs) : 0.0;
            s.b0[i] = 1.0;
            if (!(f > 0.0 && fs > 0.0)) continue;
            const double w = 2.0 * std::numbers::pi * f / fs;
            const double alpha = std::sin(w) / std::numbers::sqrt2;
            const double cw = std::cos(w);
            s.b0[i] = s.b2[i] = (1.0 - cw) / (2.0 * (1.0 + alpha));
            s.b1[i] = (1.0 - cw) / (1.0 + alpha);
            s.a1[i] = -2.0 * cw / (1.0 + alpha);
            s.a2[i] = (1.0 - alpha) / (1.0 + alpha);
        }
    }

    const double binHz = fs / mSize;
    const int half = mSize / 2;
    const double sixth = std::pow(2.0, 1.0 / 6.0);
    std::array<int32_t, kMaxBands> bandCount{};
    for (int j = 0; j <= half; ++j) {
        const double f = j * binHz;
        mLo[j] = std::max(0, std::min(j - 1, static_cast<int>(std::floor(j / sixth + 1e-9))));
        mHi[j] = std::min(half, std::max(j + 1, static_cast<int>(std::ceil(j * sixth - 1e-9))));
        int band = 0;
        while (band < numCrossovers && mCrossoverHz[band] <= f) ++band;
        ++bandCount[band];  // the band rises with the bin, so a band's bins follow each other
        mTopWeight[j] = smoothstep(std::clamp(std::log2(std::max(f, 1.0) / 4000.0), 0.0, 1.0));
    }
    mBandStart[0] = 0;
    for (int b = 0; b < kMaxBands; ++b) mBandStart[b + 1] = mBandStart[b] + bandCount[b];
    // The bins grouped by the span level that covers their window (a counting sort on floor(log2 length)).
    std::array<int, kMaxLevels + 1> count{};
    for (int j = 0; j <= half; ++j) {
        const int length = mHi[j] - mLo[j] + 1;
        mWidth[j] = length;
        ++count[std::bit_width(static_cast<unsigned>(length)) - 1];
    }
    mLevelStart[0] = 0;
    for (int level = 0; level < kMaxLevels; ++level) mLevelStart[level + 1] = mLevelStart[level] + count[level];
    std::array<int, kMaxLevels> at{};
    for (int level = 0; level < kMaxLevels; ++level) at[level] = mLevelStart[level];
    for (int j = 0; j <= half; ++j) {
        const int level = std::bit_width(static_cast<unsigned>(mHi[j] - mLo[j] + 1)) - 1;
        const int o = at[level]++;
        mLevelRank[j] = o;
        mSpanFirst[o] = mLo[j];
        mSpanSecond[o] = mHi[j] + 1 - (1 << level);
    }
    mVoiceLo = std::min(half, static_cast<int>(std::ceil(100.0 / binHz)));
    mVoiceHi = std::min(half, static_cast<int>(std::floor(10000.0 / binHz)));
}

int NoiseReductionEngine::SubWindowFrames(int learning) const noexcept
{
    const double frameSeconds = mHop / mSampleRate;
    const int index = learning >= 0 && learning <= 2 ? learning : 1;
    return std::max(1, roundToInt(kLearning[index].windowSeconds / (8.0 * frameSeconds)));
}

void NoiseReductionEngine::Reset() noexcept
{
    FinishFrame();
    for (Channel& ch : mChannels) {
        std::fill(ch.fifo.begin(), ch.fifo.end(), 0.0);
        std::fill(ch.outBlock.begin(), ch.outBlock.end(), 0.0);
        std::fill(ch.overlap.begin(), ch.overlap.end(), 0.0);
        std::fill(ch.dry.begin(), ch.dry.end(), 0.0);
        ch.dryWrite = 0;
        ch.sections.s1.fill(0.0);
        ch.sections.s2.fill(0.0);
    }
    std::fill(mFastDb.begin(), mFastDb.end(), kFloorDb);
    for (int b = 0; b < kMaxBands; ++b) {
        mBandGain[b] = mBandTarget[b];
        mBandStep[b] = 0.0;
    }
    mInterpCounter = mHop;
    mPos = mSize - mHop;
    mFifoStart = 0;
    mWindowed = 0;
    mOverlapChannels = 0;
    mFill = 0;
    mEnvelope = 0.0;
    mOpening = 0.0;
    mWet = mWetTarget;
    mTrack = mTrackTarget;
}

void NoiseReductionEngine::SoftReset() noexcept
{
    mWet = mWetTarget;
    mTrack = mTrackTarget;
}

void NoiseReductionEngine::Clear() noexcept
{
    FinishFrame();
    std::fill(mPresence.begin(), mPresence.end(), 0.0);
    std::fill(mNoise.begin(), mNoise.end(), 0.0);
    std::fill(mSmoothGainDb.begin(), mSmoothGainDb.end(), 0.0);
    for (auto* v : {&mLevelDb, &mSubMin, &mStoredMin, &mMinDb, &mHoldDb}) std::fill(v->begin(), v->end(), kFloorDb);
    for (auto& v : mMinRing) std::fill(v.begin(), v.end(), 0.0);
    mSubCounter = mRingIndex = mStoredCount = 0;
    mIsStoringMinima = false;
    mIsInitialised = false;
    mPeakDb = kFloorDb;
    mVoicePresence = 0.0;
    mRamp = 0.0;
    mGapSeconds = mProcessedSeconds = 0.0;
    mIsLearned = false;
    for (int b = 0; b < kMaxBands; ++b) {
        mBandTarget[b] = mBandGain[b] = 1.0;
        mBandStep[b] = 0.0;
    }
    mGainReductionDb = 0.0;
    mOpeningThreshold = kInf;
    mPublishedLearned.store(false, std::memory_order_relaxed);
    mPublishedNoiseDb.store(-120.0, std::memory_order_relaxed);
}

void NoiseReductionEngine::Process(const double* const* in, double* const* out, int numChannels,
                                   int numFrames) noexcept
{
    DenormalGuard guard;
    const int c = std::min(numChannels, kMaxChannels);
    if (c <= 0) return;
    // The work deferred to the callbacks between hops, a share per callback where there are enough of them; a call
    // that resynthesises a frame leaves it to the next (or to its own next frame).
    const bool isFinishing = mPendingChannels > 0;
    FinishFrame();
    if (!isFinishing) {
        if (mOverlapChannels > 0) {
            MoveOverlap();
        } else {
            StoreMinima();
            WindowNewSamples();
        }
    }
    for (int t = 0; t < numFrames;) {
        // A run ends where a frame is whole (the hop's work reads and sets the state the run keeps in locals) or
        // where the meter's buffer is full.
        const int run = std::min({numFrames - t, mSize - mPos, kMeterRun});
        // The full bank (every rate from 36 kHz on) with its count known to the compiler, which then unrolls it.
        const bool isFull = mNumBands == kMaxBands;
        if (c == 1) isFull ? RunSamples<1, kMaxCrossovers>(in, out, t, run) : RunSamples<1, 0>(in, out, t, run);
        else if (isFull && mIsPairedBank) RunSamples<2, kMaxCrossovers>(in, out, t, run);
        else RunSamples<2, 0>(in, out, t, run);
        t += run;
        mPos += run;
        mFill = std::min(mFill + run, mSize);
        if (mPos == mSize) {
            AnalyseFrame(c);
            // The next frame starts a hop on, its first N - H samples those of this one.
            mFifoStart = (mFifoStart + mHop) & (mSize - 1);
            mPos = mSize - mHop;
            mWindowed = 0;
            // A frame that ends the block is resynthesised at the start of the next one, where its output is first
            // needed: the hop's work is shared between two callbacks instead of falling on one.
            mPendingChannels = c;
            if (t < numFrames) FinishFrame();
        }
    }

    for (int ch = c; ch < numChannels; ++ch)
        if (in[ch] != out[ch]) std::copy(in[ch], in[ch] + numFrames, out[ch]);
}

template <int kChannels, int kCrossovers>
void NoiseReductionEngine::RunSamples(const double* const* in, double* const* out, int t0, int n) noexcept
{
    // The state the samples carry lives in locals for the run: the compiler keeps it in registers, where stores
    // through the output pointers would otherwise make it reload every member after each one.
    const int nb = kCrossovers > 0 ? kCrossovers + 1 : mNumBands;
    const int numCrossovers = nb - 1;
    constexpr int ringMask = kDryRingLength - 1;
    const int size = mSize, hop = mHop, pos = mPos, fifoStart = mFifoStart;
    double wet = mWet, track = mTrack, envelope = mEnvelope, opening = mOpening;
    const double wetTarget = mWetTarget, trackTarget = mTrackTarget, wetCoefficient = mWetCoefficient;
    const double trackStep = mTrackStep, openingThreshold = mOpeningThreshold;
    const double envAttack = mEnvAttack, envRelease = mEnvRelease, openAttack = mOpenAttack, openRelease = mOpenRelease;
    int interpCounter = mInterpCounter;
    double bandGain[kMaxBands], bandStep[kMaxBands], bandTarget[kMaxBands];
    for (int b = 0; b < kMaxBands; ++b) {
        bandGain[b] = mBandGain[b];
        bandStep[b] = mBandStep[b];
        bandTarget[b] = mBandTarget[b];
    }
    double* fifo[kChannels];
    double* dry[kChannels];
    const double* outBlock[kChannels];
    int dryWrite[kChannels];
    Sections sections[kChannels];
    for (int ch = 0; ch < kChannels; ++ch) {
        sections[ch] = mChannels[ch].sections;
        fifo[ch] = mChannels[ch].fifo.data();
        dry[ch] = mChannels[ch].dry.data();
        outBlock[ch] = mChannels[ch].outBlock.data();
        dryWrite[ch] = mChannels[ch].dryWrite;
    }
    double meterIn[kMeterRun], meterOut[kMeterRun];
    // A stereo full bank: the two channels' sections in the two lanes of a vector, each lane the same products and
    // sums in the same order as the plain form, so the same bits.
    constexpr bool isPaired = kChannels == 2 && kCrossovers == kMaxCrossovers;
    [[maybe_unused]] __m128d b0[kMaxCrossovers], b1[kMaxCrossovers], b2[kMaxCrossovers], a1[kMaxCrossovers],
        a2[kMaxCrossovers], s1[kMaxCrossovers], s2[kMaxCrossovers];
    if constexpr (isPaired) {
        const Sections& l = sections[0];
        const Sections& r = sections[1];
        for (int m = 0; m < kMaxCrossovers; ++m) {
            b0[m] = _mm_set_pd(r.b0[m], l.b0[m]);
            b1[m] = _mm_set_pd(r.b1[m], l.b1[m]);
            b2[m] = _mm_set_pd(r.b2[m], l.b2[m]);
            a1[m] = _mm_set_pd(r.a1[m], l.a1[m]);
            a2[m] = _mm_set_pd(r.a2[m], l.a2[m]);
            s1[m] = _mm_set_pd(r.s1[m], l.s1[m]);
            s2[m] = _mm_set_pd(r.s2[m], l.s2[m]);
        }
    }

    for (int i = 0; i < n; ++i) {
        const int t = t0 + i;
        if (wet != wetTarget) {
            wet = wetTarget + (wet - wetTarget) * wetCoefficient;
            if (std::fabs(wet - wetTarget) <= 1e-9) wet = wetTarget;
        }
        if (track < trackTarget) track = std::min(trackTarget, track + trackStep);
        else if (track > trackTarget) track = std::max(trackTarget, track - trackStep);
        const double bc = track <= 0.0 ? 0.0 : track >= 1.0 ? 1.0 : 0.5 - 0.5 * std::cos(std::numbers::pi * track);

        if (interpCounter < hop) {
            ++interpCounter;
            for (int b = 0; b < nb; ++b)
                bandGain[b] = interpCounter == hop ? bandTarget[b] : bandGain[b] + bandStep[b];
        }

        double x[kChannels];
        double e = 0.0;
        for (int ch = 0; ch < kChannels; ++ch) {
            const double v = in[ch][t];
            x[ch] = std::isfinite(v) ? v : 0.0;
            e = std::max(e, x[ch] * x[ch]);
        }
        envelope = e + (envelope - e) * (e > envelope ? envAttack : envRelease);
        const double gate = envelope > openingThreshold ? 1.0 : 0.0;
        opening = gate + (opening - gate) * (gate > opening ? openAttack : openRelease);
        const double open = opening < 1e-9 ? 0.0 : opening;

        double opened[kMaxBands];
        for (int b = 0; b < nb; ++b) opened[b] = bandGain[b] + open * (1.0 - bandGain[b]);

        double outPower = 0.0;
        const int blockIndex = pos + i - (size - hop);
        const int fifoWrite = (fifoStart + pos + i) & (size - 1);
        double q[kChannels];
        if constexpr (isPaired) {
            const __m128d xv = _mm_set_pd(x[1], x[0]);
            __m128d y[kMaxCrossovers];
            for (int m = 0; m < kMaxCrossovers; ++m) {
                y[m] = _mm_add_pd(_mm_mul_pd(b0[m], xv), s1[m]);
                s1[m] = _mm_add_pd(_mm_sub_pd(_mm_mul_pd(b1[m], xv), _mm_mul_pd(a1[m], y[m])), s2[m]);
                s2[m] = _mm_sub_pd(_mm_mul_pd(b2[m], xv), _mm_mul_pd(a2[m], y[m]));
            }
            __m128d qv = _mm_mul_pd(xv, _mm_set1_pd(opened[kMaxCrossovers]));
            for (int m = 1; m <= kMaxCrossovers; ++m)
                qv = _mm_add_pd(qv, _mm_mul_pd(y[m - 1], _mm_set1_pd(opened[m - 1] - opened[m])));
            _mm_storeu_pd(q, qv);
        } else {
            for (int ch = 0; ch < kChannels; ++ch) {
                const double xs = x[ch];
                Sections& s = sections[ch];
                double y[kMaxCrossovers];
                for (int m = 0; m < numCrossovers; ++m) {
                    y[m] = s.b0[m] * xs + s.s1[m];
                    s.s1[m] = s.b1[m] * xs - s.a1[m] * y[m] + s.s2[m];
                    s.s2[m] = s.b2[m] * xs - s.a2[m] * y[m];
                }
                q[ch] = xs * opened[nb - 1];
                for (int m = 1; m <= numCrossovers; ++m) q[ch] += y[m - 1] * (opened[m - 1] - opened[m]);
            }
        }

        for (int ch = 0; ch < kChannels; ++ch) {
            const double xs = x[ch];
            fifo[ch][fifoWrite] = xs;
            dry[ch][dryWrite[ch]] = xs;
            const double d = dry[ch][(dryWrite[ch] - size) & ringMask];
            dryWrite[ch] = (dryWrite[ch] + 1) & ringMask;
            double p = outBlock[ch][blockIndex];
            double qc = q[ch];
            if (wet < 1.0) {
                p = wet <= 0.0 ? d : d + wet * (p - d);
                qc = wet <= 0.0 ? xs : xs + wet * (qc - xs);
            }
            if (bc > 0.0) p = bc >= 1.0 ? qc : p + bc * (qc - p);
            out[ch][t] = p;
            outPower = std::max(outPower, p * p);
        }
        meterIn[i] = e;
        meterOut[i] = outPower;
    }

    if constexpr (isPaired) {
        for (int m = 0; m < kMaxCrossovers; ++m) {
            _mm_storel_pd(&sections[0].s1[m], s1[m]);
            _mm_storeh_pd(&sections[1].s1[m], s1[m]);
            _mm_storel_pd(&sections[0].s2[m], s2[m]);
            _mm_storeh_pd(&sections[1].s2[m], s2[m]);
        }
    }
    mWet = wet;
    mTrack = track;
    mEnvelope = envelope;
    mOpening = opening;
    mInterpCounter = interpCounter;
    for (int b = 0; b < kMaxBands; ++b) mBandGain[b] = bandGain[b];
    for (int ch = 0; ch < kChannels; ++ch) {
        mChannels[ch].dryWrite = dryWrite[ch];
        mChannels[ch].sections.s1 = sections[ch].s1;
        mChannels[ch].sections.s2 = sections[ch].s2;
    }
    for (int i = 0; i < n; ++i) mMeters.Push(mGainReductionDb, meterIn[i], meterOut[i]);
}

void NoiseReductionEngine::AnalyseFrame(int c) noexcept
{
    StoreMinima();
    const int n = mSize, half = n / 2, bins = mBins;
    const double frameSeconds = mHop / mSampleRate;

    // Analysis: the sine window makes the summed power the mean square of a steady signal.
    const NoiseReductionBins& loops = *mLoops;
    WindowNewSamples();
    for (int ch = 0; ch < c; ++ch) {
        Channel& chan = mChannels[ch];
        // Both transforms run in the arrays they fill, without a scratch array to bring in per hop.
        RealFft::Forward(mPlan, chan.windowed.data(), chan.spectrum.data(), n, chan.spectrum.data());
    }
    const double scale = 2.0 / (static_cast<double>(n) * n * c);
    // Both channels' powers in one pass (a complex value is an array of its two parts; the bins between 0 and N/2
    // count twice, for the mirrored half), then the running total in a register: through mCumSum every bin waited
    // for the store before.
    const double* first = reinterpret_cast<const double*>(mChannels[0].spectrum.data());
    const double* second = c > 1 ? reinterpret_cast<const double*>(mChannels[1].spectrum.data()) : nullptr;
    const auto at = [](const double* spectrum, int k) { return spectrum != nullptr ? spectrum + 2 * k : nullptr; };
    loops.powers(mPower.data(), first, second, scale, 1);
    loops.powers(mPower.data() + 1, at(first, 1), at(second, 1), scale * 2.0, half - 1);
    loops.powers(mPower.data() + half, at(first, half), at(second, half), scale, 1);
    const double* power = mPower.data();
    double total = 0.0;
    mCumSum[0] = total;
    for (int k = 0; k < bins; ++k) {
        total += power[k];
        mCumSum[k + 1] = total;
    }
    loops.windowMeanPowers(mSmoothPower.data(), mCumSum.data(), mLo.data(), mHi.data(), mWidth.data(), bins);
    // The learning's slow level and the gain rule's fast level both follow this one conversion.
    dBFloored(mSmoothDb.data(), mSmoothPower.data(), bins);
    double voicePower = 0.0;
    for (int k = mVoiceLo; k <= mVoiceHi; ++k) voicePower += mPower[k];
    const double voiceDb = dB(voicePower + 1e-30);

    // Digital silence (or a FIFO not yet full) must neither lower the noise nor count as a gap.
    if (mFill >= n && total >= 1e-11) LearnNoise(frameSeconds, voicePower, voiceDb);

    double voiceNoise = 0.0;
    for (int k = mVoiceLo; k <= mVoiceHi; ++k) voiceNoise += mNoise[k];
    const double noiseDb = dB(voiceNoise + 1e-30);
    const double presence = std::min(clamp01((voiceDb - noiseDb - 10.0) / 10.0),
                                     clamp01((voiceDb - (mPeakDb - 26.0)) / 10.0));
    const double target = smoothstep(presence);
    if (target >= mVoicePresence) mVoicePresence = target;
    else mVoicePresence = target + std::pow(10.0, -frameSeconds / 0.03) * (mVoicePresence - target);

    const double smoothing = std::exp(-frameSeconds / 0.02);
    const auto approach = [smoothing](double& value, double setting) {
        value = setting + (value - setting) * smoothing;
        if (std::fabs(value - setting) <= 1e-9) value = setting;
    };
    approach(mSmoothReduction, mSettings.reduction);
    approach(mSmoothThreshold, mSettings.threshold);
    approach(mSmoothRoom, mSettings.room);
    approach(mSmoothTop, mSettings.top);
    if (mIsLearned) mRamp = std::min(1.0, mRamp + frameSeconds / 0.3);
    const double effectiveReduction = mSmoothReduction * mRamp;
    const double noiseTotal = FollowLevels(frameSeconds, effectiveReduction);
    // The gain rule runs with the resynthesis; settings handed over before then belong to the next frame.
    mFrameReduction = effectiveReduction;
    mFrameRelease = mSettings.release;

    mPublishedNoiseDb.store(mIsInitialised && noiseTotal > 1e-12 ? dB(noiseTotal) : -120.0,
                            std::memory_order_relaxed);
    mPublishedLearned.store(mIsLearned, std::memory_order_relaxed);
    mOpeningThreshold = mIsLearned && effectiveReduction > 0.0
                            ? std::max(std::pow(10.0, (mPeakDb - 16.0) / 10.0), 100.0 * noiseTotal)
                            : kInf;
}

void NoiseReductionEngine::StoreMinima() noexcept
{
    if (!mIsStoringMinima) return;
    mIsStoringMinima = false;
    const int bins = mBins;
    std::copy(mSubMin.begin(), mSubMin.begin() + bins, mMinRing[mRingIndex].begin());
    mRingIndex = (mRingIndex + 1) % kStoredMinima;
    mStoredCount = std::min(mStoredCount + 1, kStoredMinima);
    // Row by row, the same minimum per bin as taken over the rows in order, as vector arithmetic.
    double* stored = mStoredMin.data();
    std::fill(stored, stored + bins, kInf);
    for (int r = 0; r < mStoredCount; ++r) {
        const double* row = mMinRing[r].data();
        for (int k = 0; k < bins; ++k) stored[k] = std::min(stored[k], row[k]);
    }
}

void NoiseReductionEngine::WindowNewSamples() noexcept
{
    const int from = mWindowed, count = mPos - mWindowed;
    if (count <= 0) return;
    // Every channel, also one this call leaves out: a later call may process it with this frame.
    const int at = (mFifoStart + from) & (mSize - 1);
    const int first = std::min(count, mSize - at);
    for (Channel& chan : mChannels) {
        double* windowed = chan.windowed.data() + from;
        const double* window = mWindow.data() + from;
        mLoops->product(windowed, window, chan.fifo.data() + at, first);
        mLoops->product(windowed + first, window + first, chan.fifo.data(), count - first);
    }
    mWindowed = mPos;
}

void NoiseReductionEngine::MoveOverlap() noexcept
{
    const int c = mOverlapChannels;
    mOverlapChannels = 0;
    const double synthesis = SynthesisScale();
    for (int ch = 0; ch < c; ++ch) {
        Channel& chan = mChannels[ch];
        mLoops->overlapAdd(chan.overlap.data(), mGivenOut.data(), mWindow.data(), chan.resynthesised.data(), synthesis,
                           mSize, mHop);
    }
}

void NoiseReductionEngine::FinishFrame() noexcept
{
    const int c = mPendingChannels;
    if (c <= 0) return;
    mPendingChannels = 0;
    MoveOverlap();
    const int n = mSize;
    const NoiseReductionBins& loops = *mLoops;

    ComputeGains(mHop / mSampleRate, mFrameReduction, mFrameRelease);
    double sumPower = 0.0, sumGained = 0.0;
    for (int k = mVoiceLo; k <= mVoiceHi; ++k) {
        sumPower += mPower[k];
        sumGained += mPower[k] * mGain[k] * mGain[k];
    }
    mGainReductionDb = sumPower > 1e-14 && sumGained > 0.0 ? std::max(0.0, dB(sumPower / sumGained)) : 0.0;

    const double synthesis = SynthesisScale();
    for (int ch = 0; ch < c; ++ch) {
        Channel& chan = mChannels[ch];
        RealFft::InverseWeighted(mPlan, chan.spectrum.data(), mGain.data(), chan.resynthesised.data(), n,
                                 reinterpret_cast<FftComplex*>(chan.resynthesised.data()));
        // The first hop alone, what the next output samples read: as a frame of one hop it leaves the hop it has
        // given out 0 in the overlap, and MoveOverlap sums the rest of the frame as a whole frame.
        loops.overlapAdd(chan.overlap.data(), chan.outBlock.data(), mWindow.data(), chan.resynthesised.data(),
                         synthesis, mHop, mHop);
    }
    mOverlapChannels = c;

    SetBandTargets();
}

void NoiseReductionEngine::LearnNoise(double frameSeconds, double voicePower, double voiceDb) noexcept
{
    const int bins = mBins;
    const NoiseReductionBins& loops = *mLoops;
    const LearningConstants& constants = kLearning[mSettings.learning];
    if (!mIsInitialised) {
        for (int k = 0; k < bins; ++k) {
            mLevelDb[k] = mSmoothDb[k];
            mNoise[k] = mSmoothPower[k];
            mStoredMin[k] = kInf;
            mPresence[k] = 0.0;
        }
        mSubCounter = mRingIndex = mStoredCount = 0;
        mIsInitialised = true;
    } else {
        loops.follow(mLevelDb.data(), mSmoothDb.data(), std::exp(-frameSeconds / 0.03), bins);
    }

    // Minimum statistics over eight sub-windows plus the running one.
    loops.minima(mSubMin.data(), mMinDb.data(), mLevelDb.data(), mStoredMin.data(), mSubCounter == 0, bins);
    // The minimum as a power, for the noise bounds and the gap test.
    dBToLinear(mMinPower.data(), mMinDb.data(), 10.0, bins);
    if (++mSubCounter >= SubWindowFrames(mSettings.learning)) {
        // The stored minima serve from the next frame on: the closed sub-window is filed by StoreMinima, in a
        // later call than this frame's own work where the host's blocks allow.
        mIsStoringMinima = true;
        mSubCounter = 0;
    }

    const bool isUpdating = mSettings.keepLearning || !mIsLearned;
    const double beta = std::exp(-frameSeconds / constants.averageSeconds);
    const double rise = std::pow(10.0, constants.riseDbPerSecond * frameSeconds / 10.0);
    loops.presence(mPresence.data(), mLevelDb.data(), mMinDb.data(), bins);
    if (isUpdating)
        loops.noise(mNoise.data(), mPresence.data(), mMinPower.data(), mSmoothPower.data(), beta, rise, bins);

    mPeakDb = std::max(mPeakDb - 6.0 * frameSeconds, voiceDb);
    double minimumPower = 0.0;
    for (int k = mVoiceLo; k <= mVoiceHi; ++k) minimumPower += mMinPower[k];
    if (voicePower <= 4.0 * minimumPower && mPeakDb > voiceDb + 12.0) mGapSeconds += frameSeconds;
    mProcessedSeconds += frameSeconds;
    if (!mIsLearned && mGapSeconds >= 0.06 && mProcessedSeconds >= 0.25) mIsLearned = true;
}

double NoiseReductionEngine::FollowLevels(double frameSeconds, double effectiveReduction) noexcept
{
    const int bins = mBins;
    const NoiseReductionBins& loops = *mLoops;
    loops.fastAndHeld(mFastDb.data(), mHoldDb.data(), mSmoothDb.data(), std::exp(-frameSeconds / 0.008),
                      10.0 * frameSeconds, mVoicePresence > 0.5, kFloorDb, bins);
    // The conversion a short run at a time, each run's noise added to the total after it: the total's chain of
    // additions then runs beside the next run's conversion instead of alone after it. Runs of a multiple of the
    // array logarithm's groups of four give the values of one call over the whole range.
    constexpr int kRun = 32;
    const double* noise = mNoise.data();
    double total = 0.0;
    int k = 0;
    if (effectiveReduction > 0.0) {
        for (const int split = NoiseDbSplit(); k < split;) {
            const int end = std::min(k + kRun, split);
            dBFloored(mNoiseDb.data() + k, noise + k, end - k);
            for (; k < end; ++k) total += noise[k];
        }
    }
    for (; k < bins; ++k) total += noise[k];
    return total;
}

void NoiseReductionEngine::ComputeGains(double frameSeconds, double effectiveReduction, double releaseMs) noexcept
{
    const int bins = mBins;
    const NoiseReductionBins& loops = *mLoops;
    if (effectiveReduction > 0.0) {
        // The rest of the noise in dB, as this frame's learning left it (nothing changes it before the frame is
        // finished).
        const int split = NoiseDbSplit();
        dBFloored(mNoiseDb.data() + split, mNoise.data() + split, bins - split);
        const NoiseReductionBins::TargetSettings settings = {mSmoothThreshold,         mSmoothRoom,
                                                             std::min(3.0, mSmoothThreshold), 1.0 - mVoicePresence,
                                                             1.0 - mSmoothTop,         effectiveReduction,
                                                             mSmoothRoom < 60.0};
        loops.gainTargets(mGainTargetDb.data(), mNoiseDb.data(), mHoldDb.data(), mFastDb.data(), mTopWeight.data(),
                          settings, bins);
    } else {
        std::fill(mGainTargetDb.begin(), mGainTargetDb.begin() + bins, 0.0);
    }
    SmoothAcrossFrequency();

    const double deeper = std::pow(10.0, -frameSeconds / (releaseMs / 1000.0));
    const double lifting = std::exp(-frameSeconds / 0.003);
    loops.smoothGains(mSmoothGainDb.data(), mGainTargetDb.data(), deeper, lifting, bins);
    // 10^(0 / 20) is exactly 1 in both forms of the exponential, so a bin without reduction passes untouched.
    dBToLinear(mGain.data(), mSmoothGainDb.data(), 20.0, bins);
}

void NoiseReductionEngine::SmoothAcrossFrequency() noexcept
{
    // Window maximum first (an isolated deep cut gives way to its neighbours), then the window mean. The
    // maximum comes from doubling spans: span[i] is the maximum of [i, i + 2^level), and a window of length L
    // with 2^level <= L < 2^(level + 1) is covered by the two spans that start at its ends. Plain passes over
    // arrays, with no data-dependent branches, where a monotone queue mispredicted about every bin. (Where two
    // zeros of opposite sign tie, the sign picked may differ, which the running sum below does not keep.)
    const int bins = mBins;
    const double* span = mGainTargetDb.data();
    for (int level = 0; level < kMaxLevels && mLevelStart[level] < bins; ++level) {
        if (level > 0) {
            // Entries past bins - 2^level are left partial: no window reads them.
            double* next = mSpan[level & 1].data();
            const int half = 1 << (level - 1);
            mLoops->spanMaxima(next, span, half, bins - half);
            span = next;
        }
        const int first = mLevelStart[level], last = mLevelStart[level + 1];
        mLoops->pairMaxima(mGainMaxDb.data() + first, span, mSpanFirst.data() + first, mSpanSecond.data() + first,
                           last - first);
    }
    // The maxima back in bin order as the running sum reads them: the loads wait on nothing, the additions on
    // each other.
    const double* maxima = mGainMaxDb.data();
    const int32_t* rank = mLevelRank.data();
    double sum = 0.0;
    mCumSum[0] = sum;
    for (int k = 0; k < bins; ++k) {
        sum += maxima[rank[k]];
        mCumSum[k + 1] = sum;
    }
    mLoops->windowMeans(mGainTargetDb.data(), mCumSum.data(), mLo.data(), mHi.data(), mWidth.data(), bins);
}

void NoiseReductionEngine::SetBandTargets() noexcept
{
    const int nb = mNumBands;
    // Each band's largest gain over its run of bins, two lanes at a time: max taken in any order is the same value
    // (the gains are not below +0), and maxpd with the bin first passes over a NaN as std::max(largest, gain) does.
    double largest[kMaxBands] = {};
    const double* gain = mGain.data();
    for (int b = 0; b < nb; ++b) {
        int k = mBandStart[b];
        const int end = mBandStart[b + 1];
        __m128d pair = _mm_setzero_pd();
        for (; k + 2 <= end; k += 2) pair = _mm_max_pd(_mm_loadu_pd(gain + k), pair);
        double a = std::max(_mm_cvtsd_f64(pair), _mm_cvtsd_f64(_mm_unpackhi_pd(pair, pair)));
        for (; k < end; ++k) a = std::max(a, gain[k]);
        largest[b] = a;
    }
    for (int b = 0; b < nb; ++b) {
        double a = 0.0;
        for (int o = std::max(0, b - 2); o <= std::min(nb - 1, b + 2); ++o) a = std::max(a, largest[o]);
        mBandTarget[b] = a;
        mBandStep[b] = (a - mBandGain[b]) / mHop;
    }
    mInterpCounter = 0;
}

}  // namespace nuvel
