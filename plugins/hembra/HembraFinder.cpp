/*
 * Searches the dry signal for steady resonances and places cuts on them. Run drains the engine's
 * ring into a spectrum; while Find is on, Accumulate counts how often each point stands out, and
 * twice a second at most ChoosePeaks turns the counts into cuts. The records remember which cuts
 * the search placed and with which values, which is how it tells its own cuts from the user's. A
 * cut the user changes or switches off is no longer managed here.
 */
#include "plugins/hembra/HembraFinder.h"

#include <algorithm>
#include <cmath>
#include <numeric>

#include "dsp/core/Rounding.h"

namespace nuvel {
namespace {

constexpr double kLowEdgeHz = 10.0, kHighEdgeHz = 30000.0;
constexpr double kResolutionOct = 1.0 / 12.0;
constexpr double kChooseSeconds = 0.5;
// Both limits count frames loud enough to be analysed, so silence brings neither closer. From 30
// frames on cuts may be placed; from 120 on an empty result is reported as nothing found.
constexpr int kMinCountedForCuts = 30;
constexpr int kCountedForNothingRings = 120;

double octavesBetween(double a, double b) { return std::fabs(std::log2(a / b)); }

}  // namespace

HembraFinder::HembraFinder() : mHits(kNumPoints, 0.0), mSurroundSums(kNumPoints, 0.0), mPeakFlags(kNumPoints, 0) {}

// Inverse of FrequencyOf on a logarithmic grid: 10 Hz is point 0 and 30000 Hz the last.
// Frequencies beyond the edges give points outside the arrays, which the caller must check.
int HembraFinder::PointOf(double hz) const noexcept
{
    return roundToInt((kNumPoints - 1) * std::log(hz / kLowEdgeHz) / std::log(kHighEdgeHz / kLowEdgeHz));
}

double HembraFinder::FrequencyOf(int point) const noexcept
{
    return kLowEdgeHz * std::pow(kHighEdgeHz / kLowEdgeHz, static_cast<double>(point) / (kNumPoints - 1));
}

bool HembraFinder::Run(HembraFindParams& params, HembraEngine& engine, double nowSeconds, bool isPageOpen,
                       double sampleRate)
{
    const bool isFindOn = params.Value(HembraFindParams::kFind) >= 0.5;
    // Runs once when Find goes on. Clearing the records hands over the cuts of an earlier search:
    // those still on count as the user's from here.
    if (isFindOn && !mIsRunning) {
        std::fill(mHits.begin(), mHits.end(), 0.0);
        std::fill(mSurroundSums.begin(), mSurroundSums.end(), 0.0);
        mCountedFrames = 0;
        for (HembraFindRecord& r : mRecords) r = HembraFindRecord{};
        mRejectedHz.clear();
        mLastChooseSeconds = nowSeconds;
        mFindState = 1;
    }
    if (!isFindOn) mFindState = 0;
    mIsRunning = isFindOn;

    // Drained even when nothing uses the spectrum; a ring left full would drop new samples and
    // start the next search on old audio.
    engine.DrainFindRing([this](float x) { mAnalyzer.Push(x, 0.0f); });
    if (!isFindOn && !isPageOpen) return false;

    float* spectrum = mSpectrumBlock.Spectrum(0);
    mAnalyzer.Analyze(mAnalyzer.ringA, sampleRate > 0.0 ? sampleRate : 48000.0, kResolutionOct, spectrum);
    if (isFindOn) {
        const double s = std::clamp(params.Value(HembraFindParams::kFindSensitivity) / 100.0, 0.0, 1.0);
        // Sensitivity widens the search in three ways. At 0.5 it allows 3 cuts, asks for 5 dB of
        // prominence and wants a peak in 10 % of the counted frames.
        mMaxNewCuts = roundToInt(4.0 * s) + 1;
        mProminenceThresholdDb = 8.0 - 6.0 * s;
        mPresenceFraction = 0.16 - 0.12 * s;
        Accumulate(spectrum);
        if (nowSeconds - mLastChooseSeconds >= kChooseSeconds) {
            mLastChooseSeconds = nowSeconds;
            ChoosePeaks(params);
        }
    }
    return true;
}

void HembraFinder::Accumulate(const float* spectrum)
{
    const int n = kNumPoints;
    if (n < 8) return;
    const double p = (n - 1) / std::log2(kHighEdgeHz / kLowEdgeHz);
    const int half = roundToInt(p / 2.0);
    const int semitone = roundToInt(p / 12.0);
    // Keeps half an octave free on both sides, so the surrounding sum below stays inside the
    // spectrum.
    const int first = std::max(PointOf(200.0), half);
    const int last = std::min(PointOf(12000.0), n - half - 1);

    float loudest = -1e30f;
    for (int j = PointOf(200.0); j <= PointOf(10000.0); ++j) loudest = std::max(loudest, spectrum[j]);
    // Quiet frames aren't counted, otherwise pauses would lower the share of frames in which a
    // resonance shows.
    if (loudest < -50.0f) return;
    ++mCountedFrames;

    const int span = semitone >= 2 ? semitone : 1;
    // Flags cover the whole grid, not just the search range, because IsVoiceHarmonic looks for
    // partials outside it. All flags must be ready before the next loop.
    for (int j = 0; j < n; ++j) {
        bool isMax = j >= span && j <= n - 1 - span;
        for (int k = j - span; isMax && k <= j + span; ++k) isMax = spectrum[j] >= spectrum[k];
        mPeakFlags[j] = isMax ? 1 : 0;
    }
    for (int j = first; j <= last; ++j) {
        if (!mPeakFlags[j]) continue;
        double sum = 0.0;
        int count = 0;
        for (int k = j - half; k <= j + half; ++k) {
            // Leaves out the peak and its slopes, which would raise the surrounding level and hide
            // the peak.
            if (std::abs(j - k) <= semitone + 1) continue;
            sum += std::pow(10.0, spectrum[k] / 10.0);
            ++count;
        }
        const double mean = count > 0 ? sum / count : 0.0;
        const double surrounding = mean > 0.0 ? 10.0 * std::log10(mean) : spectrum[j];
        if (spectrum[j] - surrounding >= mProminenceThresholdDb && !IsVoiceHarmonic(spectrum, j, p)) {
            mHits[j] += 1.0;
            mSurroundSums[j] += surrounding;
        }
    }
}

// Tries the point as partial 1 to 8 of a fundamental between 70 and 500 Hz, and asks for peaks at
// the other low partials, no more than 30 dB weaker. For 600 Hz, divisor 2 gives 300 Hz, so peaks
// near 300 and 900 Hz make it a harmonic and not a resonance.
bool HembraFinder::IsVoiceHarmonic(const float* spectrum, int point, double pointsPerOctave) const
{
    const double b = FrequencyOf(point);
    // Above this, no divisor up to 8 brings the fundamental down to 500 Hz.
    if (b >= 4000.0) return false;
    const int tolerance = std::max(1, roundToInt(pointsPerOctave / 48.0));
    for (int d = 1; d <= 8; ++d) {
        const double e = b / d;
        if (e < 70.0 || e > 500.0) continue;
        bool isHarmonic = true;
        for (int h = 1; h <= std::max(3, d + 1) && isHarmonic; ++h) {
            if (h == d) continue;
            const int at = PointOf(h * e);
            if (at < 0 || at >= kNumPoints) {
                isHarmonic = false;
                break;
            }
            float best = -1e30f;
            bool hasPeak = false;
            for (int k = std::max(0, at - tolerance); k <= std::min(kNumPoints - 1, at + tolerance); ++k)
                if (mPeakFlags[k]) {
                    hasPeak = true;
                    best = std::max(best, spectrum[k]);
                }
            isHarmonic = hasPeak && best > spectrum[point] - 30.0f;
        }
        if (isHarmonic) return true;
    }
    return false;
}

std::vector<FindCandidate> HembraFinder::RankCandidates(const std::vector<double>& occupiedHz, int freeSlots) const
{
    std::vector<FindCandidate> accepted;
    const int limit = std::min(mMaxNewCuts, freeSlots);
    if (mCountedFrames < kMinCountedForCuts || limit <= 0) return accepted;
    std::vector<int> points;
    for (int i = 0; i < kNumPoints; ++i)
        if (mHits[i] > 0.0 && mHits[i] >= mCountedFrames * mPresenceFraction) points.push_back(i);
    // Most frequent first, so the stronger of two close peaks is accepted and blocks the other;
    // ties keep the lower frequency first.
    std::stable_sort(points.begin(), points.end(), [this](int a, int b) { return mHits[a] > mHits[b]; });
    for (int i : points) {
        const double hz = FrequencyOf(i);
        bool isNear = false;
        for (double o : occupiedHz) isNear = isNear || octavesBetween(hz, o) < 1.0 / 3.0;
        for (const FindCandidate& c : accepted) isNear = isNear || octavesBetween(hz, c.frequencyHz) < 1.0 / 6.0;
        if (isNear) continue;
        // The level is the average surrounding over the hits, plus 4 dB.
        accepted.push_back({hz, mSurroundSums[i] / mHits[i] + 4.0});
        if (static_cast<int>(accepted.size()) >= limit) break;
    }
    return accepted;
}

void HembraFinder::ChoosePeaks(HembraFindParams& params)
{
    using P = HembraFindParams;
    auto value = [&](int cut, P::CutField f) { return params.Value(P::CutParam(cut, f)); };
    for (int c = 0; c < kNumCuts; ++c) {
        HembraFindRecord& r = mRecords[c];
        if (!r.isPlaced) continue;
        // A placed cut that is now off was refused by the user; its frequency stays blocked until
        // Find is started again.
        if (value(c, P::kOn) < 0.5) {
            mRejectedHz.push_back(r.frequencyHz);
            r = HembraFindRecord{};
        } else if (value(c, P::kFreq) != r.frequencyHz || value(c, P::kWidth) != r.widthOct ||
                   value(c, P::kLine) != r.lineMode || value(c, P::kLevel) != r.levelDb ||
                   value(c, P::kAbove) != r.aboveDb) {
            r = HembraFindRecord{};  // the user changed it: the cut is theirs now
        }
    }
    // The search's own cuts are left out of occupied, so their resonances can be found again, and
    // they count as free because they may be given up.
    std::vector<double> occupied = mRejectedHz;
    int freeSlots = 0;
    for (int c = 0; c < kNumCuts; ++c) {
        const bool isOn = value(c, P::kOn) >= 0.5;
        if (isOn && !mRecords[c].isPlaced) occupied.push_back(value(c, P::kFreq));
        if (mRecords[c].isPlaced || !isOn) ++freeSlots;
    }
    const std::vector<FindCandidate> candidates = RankCandidates(occupied, freeSlots);

    bool isMatched[kNumCuts] = {};
    std::vector<FindCandidate> queue;
    for (const FindCandidate& cand : candidates) {
        // A candidate within a sixth of an octave of a placed cut updates the nearest one, so a
        // resonance keeps its slot from round to round.
        int best = -1;
        double bestDistance = 1.0 / 6.0;
        for (int c = 0; c < kNumCuts; ++c) {
            if (!mRecords[c].isPlaced || isMatched[c]) continue;
            const double distance = octavesBetween(cand.frequencyHz, mRecords[c].frequencyHz);
            if (distance < bestDistance) {
                bestDistance = distance;
                best = c;
            }
        }
        if (best >= 0) {
            isMatched[best] = true;
            PlaceCut(params, best, cand);
        } else {
            queue.push_back(cand);
        }
    }
    // Runs before the queue is placed, so the slots given up here can be used again. Clearing the
    // record also stops the next round from taking this for a refusal.
    for (int c = 0; c < kNumCuts; ++c) {
        if (!mRecords[c].isPlaced || isMatched[c]) continue;
        params.SetFromPlugin(P::CutParam(c, P::kOn), 0.0);
        mRecords[c] = HembraFindRecord{};
    }
    for (const FindCandidate& cand : queue) {
        for (int c = 0; c < kNumCuts; ++c) {
            if (mRecords[c].isPlaced || value(c, P::kOn) >= 0.5) continue;
            PlaceCut(params, c, cand);
            break;
        }
    }
    bool anyPlaced = false;
    for (const HembraFindRecord& r : mRecords) anyPlaced = anyPlaced || r.isPlaced;
    mFindState = anyPlaced ? 2 : (mCountedFrames < kCountedForNothingRings ? 1 : 3);
}

void HembraFinder::PlaceCut(HembraFindParams& params, int cut, const FindCandidate& candidate)
{
    using P = HembraFindParams;
    auto set = [&](P::CutField f, double v) {
        // Writes only real changes, since this runs again for the same cut in later rounds.
        if (params.Value(P::CutParam(cut, f)) != v) params.SetFromPlugin(P::CutParam(cut, f), v);
    };
    // About 4.77 dB is added: a surrounding of -40 dB gives a level of -36 and a line of -31.23,
    // set as -31.0. A line under -36 is out of the fixed range, so the cut follows its
    // surroundings instead.
    const double line = candidate.levelDb + 10.0 * std::log10(3.0);
    set(P::kFreq, candidate.frequencyHz);
    set(P::kWidth, 0.25);
    if (line >= -36.0) {
        set(P::kLine, 0.0);
        set(P::kLevel, roundHalfAwayFromZero(2.0 * std::min(line, 0.0)) / 2.0);
    } else {
        set(P::kLine, 1.0);
        set(P::kAbove, 4.0);
    }
    set(P::kOn, 1.0);
    HembraFindRecord& r = mRecords[cut];
    r.isPlaced = true;
    // Read back rather than copied from the candidate: ChoosePeaks compares exactly, and a value
    // the parameter had rounded would look like a change by the user.
    r.frequencyHz = params.Value(P::CutParam(cut, P::kFreq));
    r.widthOct = params.Value(P::CutParam(cut, P::kWidth));
    r.lineMode = params.Value(P::CutParam(cut, P::kLine));
    r.levelDb = params.Value(P::CutParam(cut, P::kLevel));
    r.aboveDb = params.Value(P::CutParam(cut, P::kAbove));
}

void HembraFinder::FillStateBlock(float* out, bool isFindOn, HembraEngine& engine) const
{
    HembraCutReading readings[kNumCuts];
    // This restarts the peaks, so the block holds what happened since the previous one.
    engine.TakeCutReadings(readings);
    int placed = 0;
    for (const HembraFindRecord& r : mRecords) placed += r.isPlaced ? 1 : 0;
    // Find can be on before Run has seen it; the state is then still 0 and is sent as 1,
    // searching.
    out[0] = isFindOn ? static_cast<float>(mFindState <= 0 ? 1 : mFindState) : 0.0f;
    out[1] = static_cast<float>(placed);
    for (int c = 0; c < kNumCuts; ++c) {
        // Four floats per cut after the two in front: cut 3 fills 14 to 17, and out must hold 34
        // for eight cuts.
        out[2 + 4 * c] = readings[c].cutDb;
        out[3 + 4 * c] = readings[c].bandLevelDb;
        out[4 + 4 * c] = readings[c].lineDb;
        out[5 + 4 * c] = readings[c].surroundingDb;
    }
}

}  // namespace nuvel
