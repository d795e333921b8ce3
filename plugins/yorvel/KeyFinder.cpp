/*
 * Estimates the musical key of a sample stream. PushSamples folds the input to mono into a ring;
 * Step empties the ring into a circular frame and, once per hop, has AnalyzeFrame take a spectrum,
 * ProcessCentredFrame gather its peaks into pitch histograms, and Decide score those against 24
 * keys. Publish and Snapshot exchange the result under a mutex. The histograms and decision flags
 * have no lock, so Prepare, Reset and Step must not overlap. StartOver touches just the shared
 * result and a request flag, and a generation number keeps out results from evidence about to be
 * dropped.
 */
#include "plugins/yorvel/KeyFinder.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace nuvel {

namespace {

constexpr double kTwoPi = 2.0 * std::numbers::pi;

// The 17-value median by insertion sort (the 9th smallest).
double Median17(const double* values) noexcept
{
    double v[KeyAnalyzer::kHistory];
    int n = 0;
    for (int i = 0; i < KeyAnalyzer::kHistory; ++i) {
        const double x = values[i];
        int j = n++;
        for (; j > 0 && v[j - 1] > x; --j)
            v[j] = v[j - 1];
        v[j] = x;
    }
    // Index 8 of 17 ascending values. The sorting is done on a copy because callers still need
    // their values in time order.
    return v[KeyAnalyzer::kHistory / 2];
}

// Bins below 60 Hz count a quarter, in the energies as well as in the peak weights.
double BinWeight(int k, double df) noexcept { return double(k) * df < 60.0 ? 0.25 : 1.0; }

// Bin i of a 1200-cent histogram belongs to the pitch class nearest to it after the tuning is taken out.
std::array<double, 12> Regroup(const std::vector<double>& histogram, double cents) noexcept
{
    std::array<double, 12> chroma{};
    for (int i = 0; i < KeyAnalyzer::kHistogramBins; ++i) {
        // With a tuning of 20 cents, bin 730 gives 7.1 and so class 7. Bin 1180 at 0 cents rounds
        // to 12 and wraps to class 0; a negative result such as -1 wraps to 11.
        const int64_t cls = int64_t(std::round((double(i) - cents) / 100.0));
        chroma[size_t(((cls % 12) + 12) % 12)] += histogram[size_t(i)];
    }
    return chroma;
}

// Scales the largest value to 1. An empty histogram stays all zero instead of dividing by zero.
std::array<float, 12> Normalised(const std::array<double, 12>& x) noexcept
{
    const double top = *std::max_element(x.begin(), x.end());
    std::array<float, 12> out{};
    if (top > 0.0)
        for (size_t i = 0; i < 12; ++i)
            out[i] = float(x[i] / top);
    return out;
}

bool IsPowerOfTwo(int64_t h) noexcept { return h > 0 && (h & (h - 1)) == 0; }

} // namespace

// Shifts to mean 0 and scales to standard deviation 1, dividing by 12 rather than 11. Twelve equal
// values have no spread and come back as zeros.
std::array<double, 12> zScore12(const std::array<double, 12>& x) noexcept
{
    double mean = 0.0;
    for (double v : x)
        mean += v;
    mean /= 12.0;
    double var = 0.0;
    for (double v : x)
        var += (v - mean) * (v - mean);
    const double sd = std::sqrt(var / 12.0);
    std::array<double, 12> out{};
    if (sd > 0.0)
        for (size_t i = 0; i < 12; ++i)
            out[i] = (x[i] - mean) / sd;
    return out;
}

// Index 0 of a profile is the tonic. Each mode averages two published-style weight sets, which are
// brought to one scale first: one peaks at 6.35 and the other at 0.748, so a plain average would
// almost ignore the second. The table is built on the first call.
const std::array<double, 12>& keyProfile(bool minor) noexcept
{
    static const std::array<std::array<double, 12>, 2> profiles = [] {
        const std::array<double, 12> kkMajor{6.35, 2.23, 3.48, 2.33, 4.38, 4.09, 2.52, 5.19, 2.39, 3.66, 2.29, 2.88};
        const std::array<double, 12> kkMinor{6.33, 2.68, 3.52, 5.38, 2.60, 3.53, 2.54, 4.75, 3.98, 2.69, 3.34, 3.17};
        const std::array<double, 12> tMajor{0.748, 0.060, 0.488, 0.082, 0.670, 0.460,
                                            0.096, 0.715, 0.104, 0.366, 0.057, 0.400};
        const std::array<double, 12> tMinor{0.712, 0.084, 0.474, 0.618, 0.049, 0.460,
                                            0.105, 0.747, 0.404, 0.067, 0.133, 0.330};
        std::array<std::array<double, 12>, 2> out{};
        const auto a = zScore12(kkMajor), b = zScore12(tMajor), c = zScore12(kkMinor), d = zScore12(tMinor);
        for (size_t i = 0; i < 12; ++i) {
            out[0][i] = 0.5 * (a[i] + b[i]);
            out[1][i] = 0.5 * (c[i] + d[i]);
        }
        return out;
    }();
    return profiles[minor ? 1 : 0];
}

// Correlation of the chroma with the key's profile, from -1 to 1. The chroma is read from the root
// upwards: for root 9, step 3 reads class 0, the minor third of A.
double scoreKey(const std::array<double, 12>& chroma, int root, bool minor) noexcept
{
    const std::array<double, 12>& profile = keyProfile(minor);
    double mx = 0.0, my = 0.0;
    for (int i = 0; i < 12; ++i) {
        mx += chroma[size_t((root + i) % 12)];
        my += profile[size_t(i)];
    }
    mx /= 12.0;
    my /= 12.0;
    double sxy = 0.0, sxx = 0.0, syy = 0.0;
    for (int i = 0; i < 12; ++i) {
        const double dx = chroma[size_t((root + i) % 12)] - mx, dy = profile[size_t(i)] - my;
        sxy += dx * dy;
        sxx += dx * dx;
        syy += dy * dy;
    }
    // A flat or empty chroma has no spread and scores 0 for every key; the negated tests catch NaN
    // as well.
    if (!(sxx > 0.0) || !(syy > 0.0))
        return 0.0;
    return sxy / std::sqrt(sxx * syy);
}

// Two limits keep the flag from flickering: it comes on within 2 cents and goes off beyond 4. At 3
// cents the former answer stands.
bool near440After(bool wasNear, double cents) noexcept
{
    const double off = std::fabs(cents);
    return off <= 2.0 || (wasNear && off <= 4.0);
}

bool majorLeadsAfter(bool wasLeading, double bassLean) noexcept
{
    return bassLean >= 0.9 || (wasLeading && bassLean >= 0.6);
}

// Chooses which of two relative keys is shown, without touching the evidence. Naming 1 forces the
// major name, 2 takes the mode that scored best, and any other value follows majorLeads.
void applyNaming(KeyResult& r, int naming) noexcept
{
    const int32_t t = MinorTonic(r.keyRoot, r.keyMinor);
    bool showMinor = !r.majorLeads;
    if (naming == 1)
        showMinor = false;
    else if (naming == 2)
        showMinor = r.keyMinor;
    if (r.state == 2) {
        r.minor = showMinor;
        // The major tonic lies three semitones above the minor one: t = 9, A minor, gives 0, C
        // major.
        r.root = showMinor ? t : (t + 3) % 12;
        r.relative = showMinor ? (t + 3) % 12 : t;
    }
    // The runner-up is shown in the same mode as the key: beside a minor name, G major becomes E
    // minor.
    if (showMinor != r.nextMinor) {
        r.nextRoot = RelativeRoot(r.nextRoot, r.nextMinor);
        r.nextMinor = showMinor;
    }
}

// ---- Set-up ------------------------------------------------------------------------------------------------

KeyAnalyzer::KeyAnalyzer()
    : mWindow(kMaxFrame), mFrame(kMaxFrame), mWork(kMaxFrame), mMagRows(size_t(kHistory) * kMaxStoredBins),
      mMedRows(size_t(kHistory) * kMaxStoredBins), mSelect(kHistory), mHarmonic(kMaxStoredBins),
      mMask(kMaxStoredBins), mChroma(kHistogramBins), mTuning(kHistogramBins), mBass(kHistogramBins)
{
    // No peak list grows past kMaxPeaks, so with this room reserved the analysis adds peaks
    // without allocating.
    mPeaks.reserve(kMaxPeaks);
    mStrong.reserve(kMaxPeaks);
    for (auto& list : mPrevious)
        list.reserve(kMaxPeaks);
    Prepare(48000.0);
}

// Lays out frame, window and bin ranges for a rate, then drops all evidence, which was gathered on
// the former bin grid. A rate that is not finite and positive counts as 48000.
void KeyAnalyzer::Prepare(double rate) noexcept
{
    mRate = std::isfinite(rate) && rate > 0.0 ? rate : 48000.0;
    const double target = 0.186 * mRate;
    // Doubles the length while that brings it nearer to 0.186 s on a logarithmic scale. At 48 kHz
    // the target is 8928 samples, so 8192 is chosen if kMaxFrame allows it: a hop of 2048 and bins
    // 5.86 Hz wide.
    int n = 1024;
    while (n < kMaxFrame && std::fabs(std::log2(2.0 * n / target)) < std::fabs(std::log2(double(n) / target)))
        n *= 2;
    mN = n;
    mHop = n / 4;
    for (int i = 0; i < n; ++i)
        mWindow[size_t(i)] = 0.5 - 0.5 * std::cos(kTwoPi * double(i) / double(n));
    mDf = mRate / double(n);
    // The key range starts at bin 2 or higher and the stored rows at least one bin below it, so
    // reading the neighbour k - 1 stays inside a row.
    mMinBin = std::max(2, int(std::floor(50.0 / mDf)));
    mMaxBin = std::min(int(std::floor(5000.0 / mDf)) + 1, n / 2 - 2);
    mLo = mMinBin - 10 < 2 ? 1 : mMinBin - 10;
    mHi = std::min(mMaxBin + 10, n / 2);
    if (mHi - mLo + 1 > kMaxStoredBins) {
        mHi = mLo + kMaxStoredBins - 1;
        // The harmonic spectrum reads one bin beyond the key range: it stays inside the stored rows.
        mMaxBin = std::min(mMaxBin, mHi - 1);
    }
    // Samples taken at the former rate would be analysed as if at the new one.
    float unused = 0.0f;
    // Bounded by the count at the start, so a producer that goes on pushing cannot hold the loop.
    for (uint64_t unread = mRing.Size(); unread > 0 && mRing.Pop(unused); --unread) {
    }
    Reset();
}

double KeyAnalyzer::Sensitivity() const noexcept
{
    const double s = mSensitivity.load(std::memory_order_relaxed);
    return std::isfinite(s) ? std::clamp(s, 0.0, 1.0) : 0.5;
}

KeyResult KeyAnalyzer::ClearedResult(int64_t frames) const noexcept
{
    KeyResult r;
    // Seconds of music needed: 12 at sensitivity 0, 8.5 at 0.5, 5 at 1. Decide uses the same
    // formula, so change both together.
    r.toGoSeconds = 12.0 - 7.0 * Sensitivity();
    r.frames = frames;
    return r;
}

// Forgets samples, spectra, histograms and the decision, then publishes an empty result.
// mFrameCounter runs on. With mFill at 0 the next analysis waits for a whole new frame.
void KeyAnalyzer::Reset() noexcept
{
    std::fill(mFrame.begin(), mFrame.end(), 0.0f);
    mPosition = mFill = mHopCount = 0;
    std::fill(mChroma.begin(), mChroma.end(), 0.0);
    std::fill(mTuning.begin(), mTuning.end(), 0.0);
    std::fill(mBass.begin(), mBass.end(), 0.0);
    for (auto& list : mPrevious)
        list.clear();
    mPeaks.clear();
    mListIndex = 0;
    std::fill(mMagRows.begin(), mMagRows.end(), 0.0);
    std::fill(mMedRows.begin(), mMedRows.end(), 0.0);
    mRecords.fill(FrameRecord{});
    mSlot = 0;
    mPercussive = mHarmonicEnergy = mDrumOnsets = mSignalSeconds = 0.0;
    mPrevDrum = false;
    mMusicSeconds = 0.0;
    mFramesWithPeaks = mLoneFrames = 0;
    mFound = false;
    mRoot = 0;
    mMinor = false;
    mNear440 = false;
    mMajorLeads = false;
    mLeanFamily = -1;
    Publish(ClearedResult(mFrameCounter));
}

// ---- Threads ------------------------------------------------------------------------------------------------

void KeyAnalyzer::PushSamples(const double* const* channels, int channelCount, int frameCount) noexcept
{
    if (channelCount <= 0 || frameCount <= 0)
        return;
    // Channels after the second are ignored; two are averaged, not summed.
    channelCount = std::min(channelCount, 2);
    const double scale = 1.0 / double(channelCount);
    for (int i = 0; i < frameCount; ++i) {
        double sum = 0.0;
        for (int ch = 0; ch < channelCount; ++ch)
            sum += channels[ch][i];
        const double mono = sum * scale;
        // Non-finite as 0; a finite value beyond the float range is clipped there rather than converted blindly.
        const float stored = std::isfinite(mono) ? float(std::clamp(mono, -3.0e38, 3.0e38)) : 0.0f;
        mRing.Push(stored); // a full ring drops the sample
    }
}

// Takes a waiting request first, then analyses what the ring holds; true if at least one frame was
// analysed.
bool KeyAnalyzer::Step(const std::atomic<bool>* stop) noexcept
{
    // The exchange takes the request once; 0 means none. A rate equal to the present one still
    // resets. If a StartOver waits as well, its flag stays set for the next Step, and Publish
    // holds results back until then.
    const double rate = mPendingRate.exchange(0.0, std::memory_order_acq_rel);
    if (rate > 0.0 && rate != mRate) {
        Prepare(rate);
    } else if (rate > 0.0) {
        Reset();
    } else if (mResetRequest.exchange(false, std::memory_order_acq_rel)) {
        // Read after the flag, so it is at least as new as the request, and before Reset, whose
        // Publish would otherwise be refused.
        mAnalysisGeneration = mGeneration.load(std::memory_order_acquire);
        Reset();
    }
    // Only what was written before the step: a producer faster than the analysis cannot keep it here forever.
    uint64_t available = mRing.Size();
    bool analysed = false;
    for (float x; available > 0 && mRing.Pop(x); --available) {
        mFrame[size_t(mPosition)] = x;
        // Once the frame is full, mPosition points at its oldest sample.
        mPosition = (mPosition + 1) % mN;
        if (mFill < mN)
            ++mFill;
        // The first analysis comes when the frame has filled, later ones every quarter frame, so
        // neighbouring frames overlap by three quarters.
        if (++mHopCount >= mHop && mFill == mN) {
            mHopCount = 0;
            AnalyzeFrame();
            analysed = true;
            // Samples not yet taken stay in the ring for the next Step.
            if (stop && stop->load(std::memory_order_acquire))
                break;
        }
    }
    return analysed;
}

// Clears the visible result at once but leaves the evidence to Step, since the analysis may be in
// the middle of a frame. The frame count is carried over.
void KeyAnalyzer::StartOver() noexcept
{
    std::lock_guard<std::mutex> lock(mResultMutex);
    const int64_t generation = mGeneration.fetch_add(1, std::memory_order_acq_rel) + 1;
    KeyResult cleared = ClearedResult(mResult.frames);
    cleared.generation = generation;
    mResult = cleared;
    mResetRequest.store(true, std::memory_order_release);
}

KeyResult KeyAnalyzer::Snapshot() const noexcept
{
    std::lock_guard<std::mutex> lock(mResultMutex);
    return mResult;
}

void KeyAnalyzer::Publish(const KeyResult& result) noexcept
{
    // The lock covers the test and the write together; otherwise a StartOver between them could
    // have its cleared result overwritten.
    std::lock_guard<std::mutex> lock(mResultMutex);
    // A Start over the worker has not taken yet: what it holds belongs to the evidence being dropped.
    if (mAnalysisGeneration != mGeneration.load(std::memory_order_acquire))
        return;
    mResult = result;
    mResult.generation = mAnalysisGeneration;
}

// ---- Frames -------------------------------------------------------------------------------------------------

void KeyAnalyzer::AddToHistogram(std::vector<double>& histogram, double hz, double value) noexcept
{
    if (!(hz > 0.0) || !std::isfinite(value))
        return;
    // 440 Hz lands on 900 and middle C, 261.63 Hz, on 0, so class 0 is C. Octaves fold together,
    // and fmod keeps the sign, hence the correction below.
    double cents = std::fmod(1200.0 * std::log2(hz / 440.0) + 900.0, 1200.0);
    if (cents < 0.0)
        cents += 1200.0;
    const int i = int(std::floor(cents));
    const double frac = cents - double(i);
    // Splits the value between two neighbouring bins: 900.3 cents puts 0.7 in bin 900 and 0.3 in
    // 901. The modulo also covers cents that rounded up to exactly 1200.
    histogram[size_t(i % kHistogramBins)] += (1.0 - frac) * value;
    histogram[size_t((i + 1) % kHistogramBins)] += frac * value;
}

void KeyAnalyzer::AnalyzeFrame() noexcept
{
    ++mFrameCounter;
    const double dt = double(mHop) / mRate;
    // Evidence 30 s old weighs 0.37 of new. Totals that are later divided by each other fade
    // together, so their ratios stay meaningful; mMusicSeconds and the frame counts do not fade.
    if (mMemoryLast30.load(std::memory_order_relaxed)) {
        const double decay = std::exp(-dt / 30.0);
        for (auto* h : {&mChroma, &mTuning, &mBass})
            for (double& v : *h)
                v *= decay;
        mPercussive *= decay;
        mHarmonicEnergy *= decay;
        mDrumOnsets *= decay;
        mSignalSeconds *= decay;
    }

    double energy = 0.0;
    for (int i = 0; i < mN; ++i) {
        // Starts at the oldest sample to put the circular frame in time order. The energy is taken
        // before the window is applied.
        const double x = mFrame[size_t((mPosition + i) % mN)];
        energy += x * x;
        mWork[size_t(i)] = FftComplex(x * mWindow[size_t(i)], 0.0);
    }

    const int b = mSlot;
    FrameRecord& record = mRecords[size_t(b)];
    record = FrameRecord{};
    double* mag = MagRow(b);
    double* med = MedRow(b);
    // Below -60 dB mean square the frame counts as silence. It still takes its slot, with zero
    // rows, so the history keeps one row per hop.
    if (10.0 * std::log10(std::max(1e-30, energy / double(mN))) < -60.0) {
        std::fill(mag, mag + kMaxStoredBins, 0.0);
        std::fill(med, med + kMaxStoredBins, 0.0);
    } else {
        mPlan.Transform(mWork.data(), mN, false);
        for (int k = mLo; k <= mHi; ++k)
            mag[k - mLo] = std::abs(mWork[size_t(k)]);
        double peakMax = 0.0;
        for (int k = std::max(mLo, mMinBin - 2); k <= std::min(mHi, mMaxBin + 2); ++k)
            peakMax = std::max(peakMax, mag[k - mLo]);
        std::fill(med, med + kMaxStoredBins, 0.0);
        for (int k = mMinBin; k <= mMaxBin; ++k) {
            // Median across up to 17 neighbouring bins: a narrow tone hardly moves it, a broadband
            // click raises it. At the edges fewer bins are left; with 16 the ninth smallest is
            // taken.
            const int from = std::max(mLo, k - 8), to = std::min(mHi, k + 8);
            const int n = to - from + 1;
            std::copy(mag + (from - mLo), mag + (to - mLo) + 1, mSelect.begin());
            std::nth_element(mSelect.begin(), mSelect.begin() + n / 2, mSelect.begin() + n);
            const double m = mSelect[size_t(n / 2)];
            med[k - mLo] = m;
            const double x = mag[k - mLo];
            const double v = BinWeight(k, mDf);
            // e0 and e1 carry the low-bin weight, e2 and e3 do not, so each pair can be compared
            // like with like in ProcessCentredFrame.
            record.e0 += v * m * m;
            record.e1 += v * x * x;
            record.e3 += x * x;
            if (double(k) * mDf < 150.0)
                record.e2 += x * x;
        }
        double total = 0.0, low = 0.0;
        for (int k = std::max(1, int(std::floor(20.0 / mDf))); k <= mMaxBin; ++k) {
            const double p = std::norm(mWork[size_t(k)]);
            total += p;
            if (double(k) * mDf < 80.0)
                low += p;
        }
        // True when the power below 80 Hz is under a thousandth of the total; the floor keeps the
        // logarithm finite.
        record.noLowEnd = total > 0.0 && 10.0 * std::log10(std::max(1e-30, low) / total) < -30.0;
        record.signal = peakMax > 0.0;
    }
    if (record.signal)
        mMusicSeconds += dt;
    mSlot = (b + 1) % kHistory;
    // With 17 slots, b + 9 is the frame eight hops back: b = 3 gives 12. It has eight frames on
    // either side for the median over time. The first eight frames after a Reset reach slots that
    // are still empty.
    ProcessCentredFrame((b + 9) % kHistory);
    Decide();
}

// Marks overtones of lower peaks and peaks without a predecessor. Both lists must rise in
// frequency: the inner loop looks for fundamentals among earlier peaks, and the binary search
// needs sorted input.
void KeyAnalyzer::PrunePeaks(std::vector<SpectralPeak>& peaks, const std::vector<double>& previous) noexcept
{
    for (size_t i = 1; i < peaks.size(); ++i) {
        SpectralPeak& p = peaks[i];
        for (size_t j = 0; j < i; ++j) {
            const SpectralPeak& q = peaks[j];
            if (!(q.mag >= 0.25 * p.mag) || !(q.f1 > 0.0))
                continue;
            const double ratio = p.f1 / q.f1;
            const int64_t h = int64_t(std::round(ratio));
            // 660 Hz over 220 Hz is overtone 3 and is marked; 880 Hz is overtone 4, an octave of
            // the same pitch class, and is left alone.
            if (h < 3 || h > 15 || IsPowerOfTwo(h) || !(std::fabs(1200.0 * std::log2(ratio / double(h))) < 20.0))
                continue;
            p.keep = false;
            // Overtones 3, 5, 6 and 7 would add notes that were not played, so they count a
            // quarter. The break applies this once; after a higher overtone the search goes on, as
            // another fundamental may still match.
            if (h == 3 || h == 5 || h == 6 || h == 7) {
                p.weight *= 0.25;
                p.bassWeight *= 0.25;
                break;
            }
        }
    }
    // A ratio of 10 cents: a peak persists if the earlier list has one within 10 cents on either
    // side.
    const double c10 = std::exp2(1.0 / 120.0);
    for (SpectralPeak& p : peaks) {
        const auto it = std::lower_bound(previous.begin(), previous.end(), p.f1 / c10);
        p.persisted = it != previous.end() && *it <= p.f1 * c10;
        p.keep = p.keep && p.persisted;
    }
}

void KeyAnalyzer::ProcessCentredFrame(int c) noexcept
{
    mPeaks.clear();
    const FrameRecord& record = mRecords[size_t(c)];
    // This slot holds the peak frequencies of kPeakLists hops ago. They are compared first and
    // overwritten at the end.
    std::vector<double>& previous = mPrevious[size_t(mListIndex)];
    if (record.signal) {
        const double dt = double(mHop) / mRate;
        const double* mag = MagRow(c);
        const double* med = MedRow(c);
        auto M = [&](int k) { return k < mLo || k > mHi ? 0.0 : mag[k - mLo]; };

        // Harmonic spectrum: the median over time of each bin.
        double column[kHistory];
        for (int k = mMinBin - 1; k <= mMaxBin + 1; ++k) {
            for (int s = 0; s < kHistory; ++s)
                column[s] = MagRow(s)[k - mLo];
            mHarmonic[size_t(k - mLo)] = Median17(column);
        }
        for (int k = mMinBin; k <= mMaxBin; ++k) {
            // The strongest of three bins lets a tone that drifts by one bin still pass as steady.
            // With hs = 3 and p = 1 the mask is 9 / 10 = 0.9; a click has a small hs and gets a
            // mask near 0.
            const double hs = std::max({mHarmonic[size_t(k - 1 - mLo)], mHarmonic[size_t(k - mLo)],
                                        mHarmonic[size_t(k + 1 - mLo)]});
            const double p = med[k - mLo];
            const double sum = hs * hs + p * p;
            const double mask = sum > 0.0 ? hs * hs / sum : 0.0;
            mMask[size_t(k - mLo)] = mask;
            const double x = mag[k - mLo];
            const double v = BinWeight(k, mDf);
            mPercussive += (1.0 - mask) * v * x * x;
            mHarmonicEnergy += mask * v * x * x;
        }

        double e0[kHistory], e2[kHistory];
        for (int s = 0; s < kHistory; ++s) {
            e0[s] = mRecords[size_t(s)].e0;
            e2[s] = mRecords[size_t(s)].e2;
        }
        // Broadband energy must be over twice its median of 17 frames and over a quarter of the
        // whole. A drum must also jump below 150 Hz and hold a tenth of the energy there.
        const bool transient = record.e0 > 2.0 * Median17(e0) && record.e0 > 0.25 * record.e1;
        const bool drum = transient && record.e2 > 2.0 * Median17(e2) && record.e2 >= 0.1 * record.e3;
        // One hit spans several overlapping frames, so just the first of a run is counted.
        if (drum && !mPrevDrum)
            mDrumOnsets += 1.0;
        mPrevDrum = drum;
        mSignalSeconds += dt;

        double top = 0.0;
        for (int k = std::max(mLo, mMinBin - 2); k <= std::min(mHi, mMaxBin + 2); ++k)
            top = std::max(top, mag[k - mLo]);
        // Peaks more than 60 dB below the strongest bin are left out.
        const double thr = 0.001 * top;
        for (int k = mMinBin; k <= mMaxBin && int(mPeaks.size()) < kMaxPeaks; ++k) {
            const double m = M(k), l = M(k - 1), r = M(k + 1), l2 = M(k - 2), r2 = M(k + 2);
            // Strict towards lower bins and not towards higher ones, so two equal neighbours give
            // one peak, the lower.
            if (!(m > thr && m > l && m >= r && m > l2 && m >= r2))
                continue;
            // Two estimates of the peak's place between bins, each held to half a bin. With l = 1,
            // m = 4, r = 3, d1 is 2 x 2 / 12 = 0.33; d2 fits a parabola to the logarithms. f1
            // serves ratios, persistence and tuning, f2 the pitch histograms.
            const double den = l + 2.0 * m + r;
            const double d1 = den > 0.0 ? std::clamp(2.0 * (r - l) / den, -0.5, 0.5) : 0.0;
            const double lL = std::log(std::max(l, 1e-30)), lR = std::log(std::max(r, 1e-30)), lM = std::log(m);
            const double curv = lL - 2.0 * lM + lR;
            const double d2 = curv < 0.0 ? std::clamp(0.5 * (lL - lR) / curv, -0.5, 0.5) : 0.0;
            SpectralPeak peak;
            peak.f1 = (double(k) + d1) * mDf;
            peak.f2 = (double(k) + d2) * mDf;
            peak.mag = m;
            peak.maskWeight = BinWeight(k, mDf) * mMask[size_t(k - mLo)];
            // The square root softens loudness: a peak 100 times stronger counts 10 times as much.
            // The bass weight below leaves out the reduction under 60 Hz, where bass notes lie.
            peak.weight = std::sqrt(m) * peak.maskWeight;
            peak.bassWeight = peak.f2 < 127.0 ? std::sqrt(m) * mMask[size_t(k - mLo)] : 0.0;
            peak.keep = true;
            mPeaks.push_back(peak);
        }
        PrunePeaks(mPeaks, previous);

        // A transient frame adds no pitches, though its peaks still serve the tests below and
        // later persistence. Marked overtones stay in the chroma at their reduced weight but are
        // kept out of the tuning.
        if (!transient) {
            for (const SpectralPeak& p : mPeaks) {
                if (p.persisted && p.weight > 0.0)
                    AddToHistogram(mChroma, p.f2, p.weight);
                if (p.persisted && p.bassWeight > 0.0)
                    AddToHistogram(mBass, p.f2, p.bassWeight);
                if (p.keep && p.maskWeight > 0.0)
                    AddToHistogram(mTuning, p.f1, std::sqrt(p.mag) * p.maskWeight);
            }
        }

        if (!mPeaks.empty()) {
            ++mFramesWithPeaks;
            // The reference level comes from 60 to 2000 Hz, while peaks at any frequency count as
            // strong from a tenth of it.
            double strongest = 0.0;
            for (const SpectralPeak& p : mPeaks)
                if (p.f1 >= 60.0 && p.f1 <= 2000.0)
                    strongest = std::max(strongest, p.mag);
            mStrong.clear();
            double total = 0.0;
            for (size_t i = 0; i < mPeaks.size(); ++i)
                if (strongest > 0.0 && mPeaks[i].mag >= 0.1 * strongest) {
                    mStrong.push_back(i);
                    total += mPeaks[i].mag * mPeaks[i].mag;
                }
            double best = 0.0;
            // Tries the six lowest strong peaks as harmonic 1, 2 or 3 of a fundamental: 330 Hz
            // suggests 330, 165 and 110 Hz. Below 60 Hz it stops, since larger divisors go lower
            // still.
            for (size_t a = 0; a < std::min<size_t>(6, mStrong.size()); ++a) {
                for (int h = 1; h <= 3; ++h) {
                    const double g = mPeaks[mStrong[a]].f1 / double(h);
                    if (g < 60.0)
                        break;
                    double support = 0.0;
                    for (size_t q : mStrong) {
                        const double ratio = mPeaks[q].f1 / g;
                        const double n = std::round(ratio);
                        if (n >= 1.0 && n <= 16.0 && std::fabs(1200.0 * std::log2(ratio / n)) < 35.0)
                            support += mPeaks[q].mag * mPeaks[q].mag;
                    }
                    best = std::max(best, support);
                }
            }
            // Counts frames where one harmonic series explains at least 60% of the strong peaks'
            // energy and there is no low end.
            if (record.noLowEnd && total > 0.0 && best / total >= 0.6)
                ++mLoneFrames;
        }
    }
    // Also done without a signal: the empty list keeps peaks after a pause from passing as
    // persistent.
    previous.clear();
    for (const SpectralPeak& p : mPeaks)
        previous.push_back(p.f1);
    mListIndex = (mListIndex + 1) % kPeakLists;
}

// ---- Decision -----------------------------------------------------------------------------------------------

void KeyAnalyzer::Decide() noexcept
{
    const double s = Sensitivity();
    // At sensitivity 0.5 a key needs 8.5 s of music and a margin of 0.0625; higher sensitivity
    // lowers both.
    const double need = 12.0 - 7.0 * s;
    const double m = 0.1 - 0.075 * s;

    double tuningSum = 0.0, chromaSum = 0.0;
    for (int i = 0; i < kHistogramBins; ++i) {
        tuningSum += mTuning[size_t(i)];
        chromaSum += mChroma[size_t(i)];
    }
    const std::vector<double>& source = tuningSum > 0.0 ? mTuning : mChroma;
    double sc = 0.0, ss = 0.0;
    for (int i = 0; i < kHistogramBins; ++i) {
        // A circular mean: 100 cents make a full turn, so offsets of 49 and -49 average to the
        // edge at 50 and not to 0. All weight at bin 920 gives 20 cents.
        const double a = kTwoPi * double(i) / 100.0;
        sc += source[size_t(i)] * std::cos(a);
        ss += source[size_t(i)] * std::sin(a);
    }
    double cents = 0.0;
    if (sc != 0.0 || ss != 0.0) {
        cents = std::atan2(ss, sc) * 100.0 / kTwoPi;
        if (cents <= -50.0)
            cents += 100.0;
        if (cents > 50.0)
            cents -= 100.0;
    }
    // Without evidence cents is 0, which would wrongly read as tuned to 440, so the flag is left
    // alone.
    if (tuningSum > 0.0 || chromaSum > 0.0) {
        mNear440 = near440After(mNear440, cents);
    }

    const std::array<double, 12> chroma = Regroup(mChroma, cents);
    std::array<double, 24> score{};
    int best = 0;
    for (int u = 0; u < 24; ++u) {
        score[size_t(u)] = scoreKey(chroma, u % 12, u >= 12);
        // Keys 0 to 11 are major, 12 to 23 minor; a tie goes to the lower number.
        if (score[size_t(u)] > score[size_t(best)])
            best = u;
    }
    auto index = [](int32_t root, bool minor) { return size_t(root + (minor ? 12 : 0)); };
    const int32_t bestRoot = best % 12;
    const bool bestMinor = best >= 12;
    const size_t bestRel = index(RelativeRoot(bestRoot, bestMinor), !bestMinor);
    // Below the lowest possible score, -1. The best key's relative is left out because it shares
    // the same notes and would shrink the margin.
    double second = -2.0;
    for (size_t u = 0; u < 24; ++u)
        if (u != size_t(best) && u != bestRel)
            second = std::max(second, score[u]);
    const double margin = score[size_t(best)] - second;

    if (mMusicSeconds >= need && margin >= m) {
        if (!mFound) {
            mRoot = bestRoot;
            mMinor = bestMinor;
            mFound = true;
        } else {
            const size_t current = index(mRoot, mMinor);
            const size_t currentRel = index(RelativeRoot(mRoot, mMinor), !mMinor);
            const double bestScore = score[size_t(best)];
            // A found key is held until another beats both it and its relative by m. If the winner
            // is that relative, the first test can never pass, as it compares the score with
            // itself, so the second compares with the present key alone.
            if (bestScore - std::max(score[current], score[currentRel]) >= m ||
                (size_t(best) == currentRel && bestScore - score[current] >= m)) {
                mRoot = bestRoot;
                mMinor = bestMinor;
            }
        }
    }

    const std::array<double, 12> bass = Regroup(mBass, cents);
    const int32_t kRoot = mFound ? mRoot : bestRoot;
    const bool kMinor = mFound ? mMinor : bestMinor;
    const int32_t t = MinorTonic(kRoot, kMinor);
    const int32_t majorTonic = (t + 3) % 12;
    const double bassSum = bass[size_t(majorTonic)] + bass[size_t(t)];
    // From -1, all bass on the minor tonic, to 1, all on the major one: 3 against 1 gives 0.5.
    const double bassLean = bassSum > 0.0 ? (bass[size_t(majorTonic)] - bass[size_t(t)]) / bassSum : 0.0;

    KeyResult r;
    if (mFound) {
        // A new key family starts without a lean held over from the last one.
        mMajorLeads = majorLeadsAfter(t == mLeanFamily && mMajorLeads, bassLean);
        // Stored after the line above, which compares with the former family.
        mLeanFamily = t;
        r.state = 2;
    } else {
        mLeanFamily = -1;
        // 0 while music is still being gathered, 1 when there was enough but no key stood out, 2
        // once found.
        r.state = mMusicSeconds >= need ? 1 : 0;
    }

    r.root = mRoot;
    r.minor = mMinor;
    r.relative = RelativeRoot(mRoot, mMinor);
    r.cents = cents;
    // 20 cents sharp gives 445.1 Hz.
    r.a4Hz = 440.0 * std::exp2(cents / 1200.0);
    r.near440 = mNear440;
    r.musicSeconds = mMusicSeconds;
    r.toGoSeconds = std::max(0.0, need - mMusicSeconds);
    r.margin = margin;
    r.bestRoot = bestRoot;
    r.bestMinor = bestMinor;
    r.profile = Normalised(chroma);
    r.bassProfile = Normalised(bass);
    r.frames = mFrameCounter;

    const size_t k = index(kRoot, kMinor), kRel = index(RelativeRoot(kRoot, kMinor), !kMinor);
    int next = -1;
    for (size_t u = 0; u < 24; ++u)
        if (u != k && u != kRel && (next < 0 || score[u] > score[size_t(next)]))
            next = int(u);
    r.nextRoot = next % 12;
    r.nextMinor = next >= 12;
    // Can be negative, since a held key may already score below the runner-up.
    r.lead = std::max(score[k], score[kRel]) - score[size_t(next)];

    const double split = mPercussive + mHarmonicEnergy;
    r.percussiveShare = split > 0.0 ? mPercussive / split : 0.0;
    r.sure = r.lead >= 0.05 && r.percussiveShare <= kSurePercussive;
    r.drumRate = mSignalSeconds > 0.0 ? mDrumOnsets / mSignalSeconds : 0.0;
    // Needs 2 s of signal, so that a single early hit does not pass for a steady rate.
    r.drums = mSignalSeconds >= 2.0 && r.drumRate >= kDrumRate;
    r.loneShare = mFramesWithPeaks > 0 ? double(mLoneFrames) / double(mFramesWithPeaks) : 0.0;
    r.lone = mMusicSeconds >= 3.0 && r.loneShare >= 0.5;
    r.keyRoot = kRoot;
    r.keyMinor = kMinor;
    r.bassLean = bassLean;
    r.majorLeads = mFound && mMajorLeads;
    // Comes last because it reads the state, key, lean flag and runner-up filled in above.
    applyNaming(r, mNaming.load(std::memory_order_relaxed));
    Publish(r);
}

} // namespace nuvel
