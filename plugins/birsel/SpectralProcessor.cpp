/*
 * Turns blocks of recent input into spectra, decides per bin how many dB to cut, and adds the
 * resynthesised frames into output rings. Configure sets the frame size and clears everything;
 * after that one ProcessFrame call is expected per hop of a quarter frame, since the time
 * constants and the overlap sum both assume that spacing. Within a frame, power feeds a running
 * average, detection writes a target reduction, and attack and release, then widening across bins,
 * shape the cut before the inverse transform. Input and output rings are addressed by absolute
 * sample position, so frames line up without a separate write pointer. The average, reductions and
 * ramp counters persist between frames, which is why a reconfigured processor needs run-in frames
 * before its output resembles that of a long-running one.
 */
#include "plugins/birsel/SpectralProcessor.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <numbers>

#include "dsp/spectral/RealFft.h"
#include "dsp/core/Rounding.h"

namespace nuvel {
namespace {

// exp(-dB * this) equals 10^(-dB / 20): a 6 dB cut gives a gain of about 0.501.
constexpr double kLn10Over20 = 2.302585092994046 / 20.0;

void fillZero(std::vector<double>& v) noexcept { std::fill(v.begin(), v.end(), 0.0); }

}  // namespace

// Sizes the arrays for the largest frame, so that Configure only has to overwrite or clear them
// when the frame size changes.
SpectralProcessor::SpectralProcessor() : plan(kMaxFrameSize)
{
    window.assign(kMaxFrameSize, 0.0);
    timeWork.assign(kMaxFrameSize, 0.0);
    complexWork.assign(kMaxFrameSize / 2 + 1, FftComplex{});
    logFreq.assign(kMaxBins, 0.0);
    halfWidth.assign(kMaxBins, 2);
    // Prefix sums need one element more than there are bins: the sum over lo..hi is prefix[hi + 1]
    // - prefix[lo].
    prefixA.assign(kMaxBins + 1, 0.0);
    prefixB.assign(kMaxBins + 1, 0.0);
    prefixC.assign(kMaxBins + 1, 0.0);
    dbWork.assign(kMaxBins, 0.0);
    deviation.assign(kMaxBins, 0.0);
    peakMap.assign(kMaxBins, 0.0);
    slideOut.assign(kMaxBins, 0.0);
    queue.assign(kMaxBins, 0);
    bandLow.assign(kNumBands, 0);
    bandHigh.assign(kNumBands, 0);
    for (int c = 0; c < 2; ++c) {
        spectrum[c].assign(kMaxBins, FftComplex{});
        olaRing[c].assign(kOlaSize, 0.0);
        power[c].assign(kMaxBins, 0.0);
        average[c].assign(kMaxBins, 0.0);
        target[c].assign(kMaxBins, 0.0);
        smoothedReduction[c].assign(kMaxBins, 0.0);
        finalReduction[c].assign(kMaxBins, 0.0);
        persistentProminence[c].assign(kMaxBins, 0.0);
        previousDeviation[c].assign(kMaxBins, 0.0);
        smoothEnvelope[c].assign(kMaxBins, 0.0);
    }
    peakBin.assign(kMaxBins, 0);
    for (std::vector<double>* field : {&peakLogFreq, &peakLevelDb, &peakWeight, &peakCos, &peakSin})
        field->assign(kMaxBins, 0.0);
    angles.Allocate();
    focusWeights.Allocate();
    collected.assign(kMaxBins, Collected{});
    sideRanges.assign(kMaxBins, SideRange{});
    curveTarget.assign(kMaxBins, 0.0);
    curveCurrent.assign(kMaxBins, 0.0);
    curveGain.assign(kMaxBins, 1.0);
    linkedGain.assign(kMaxBins, 1.0);
    Configure(2048, 48000.0, 0);
}

// The size is clamped and rounded down to a power of two, so 3000 becomes 2048. It ends in Reset,
// which wipes the learnt prominence too; CarryPersistentMaps therefore has to come after this
// call, not before.
void SpectralProcessor::Configure(int size, double fs, int mode) noexcept
{
    size = std::clamp(size, 64, kMaxFrameSize);
    size = static_cast<int>(std::bit_floor(static_cast<unsigned>(size)));
    frameSize = size;
    hop = size / 4;
    bins = size / 2 + 1;
    sampleRate = fs > 0.0 ? fs : 48000.0;
    stereoMode = std::clamp(mode, 0, 2);
    const double n = static_cast<double>(size);
    // Dividing by n rather than n - 1 makes the window periodic. It is applied before and after
    // the transforms, and its squares at a hop of n / 4 then add up to a constant 1.5, which
    // ProcessFrame's scale divides out.
    for (int i = 0; i < size; ++i) window[i] = 0.5 - 0.5 * std::cos(2.0 * std::numbers::pi * i / n);
    const double binHz = sampleRate / n;
    // Bin 0 has no logarithm; the huge negative value keeps it below every real frequency.
    logFreq[0] = -1e9;
    halfWidth[0] = 2;
    // The half-width is a 24th of an octave in bins: 29 at bin 1000. Through bin 85 the minimum of
    // 2 applies.
    const double spread = std::exp2(1.0 / 24.0) - 1.0;
    for (int k = 1; k < bins; ++k) {
        logFreq[k] = std::log2(k * binHz);
        halfWidth[k] = std::max(2, roundToInt(spread * k));
    }
    // Display bands are spaced evenly in log frequency from 20 Hz to 20 kHz, with edges half a
    // step either side of the centre. Low bands can fall between two bins and then take the
    // nearest: at 48 kHz and size 2048, band 0 gets lo = 1 and hi = 0, so it shows bin 1. Bands
    // above the last bin are clamped to it.
    for (int i = 0; i < kNumBands; ++i) {
        int lo = static_cast<int>(std::ceil(20.0 * std::pow(1000.0, (i - 0.5) / 255.0) / binHz));
        int hi = static_cast<int>(std::floor(20.0 * std::pow(1000.0, (i + 0.5) / 255.0) / binHz));
        if (hi < lo) lo = hi = roundToInt(20.0 * std::pow(1000.0, i / 255.0) / binHz);
        bandLow[i] = std::clamp(lo, 0, bins - 1);
        bandHigh[i] = std::clamp(hi, 0, bins - 1);
    }
    // The power of a bin-centred sine of amplitude 1 through this window, whose peak magnitude is
    // n / 4, so such a sine is drawn at 0 dB.
    reference = n * n / 16.0;
    sideRangesBins = 0;
    // The bins' log frequencies moved.
    angleFirst = -1;
    focusWeights.Invalidate();
    Reset();
}

// Clears the signal history but keeps the configuration and the cached sensitivity target. The two
// flags make the next frame start its average from its own power and make the curve jump to its
// target instead of gliding.
void SpectralProcessor::Reset() noexcept
{
    for (int c = 0; c < 2; ++c) {
        fillZero(olaRing[c]);
        fillZero(average[c]);
        fillZero(target[c]);
        fillZero(smoothedReduction[c]);
        fillZero(finalReduction[c]);
        fillZero(persistentProminence[c]);
        fillZero(previousDeviation[c]);
        fillZero(smoothEnvelope[c]);
        persistenceHasPrevious[c] = false;
        smoothHasPrevious[c] = false;
        changeAmount[c] = 0.0;
        abnormalBefore[c] = true;
        rampFrames[c] = 0;
    }
    firstFrame = true;
    curveSnap = true;
    frameCounter = 0;
}

// Pretends the averages have been running for a long time, which gives detection full weight and
// selects the exponential average. It only lasts if frames have already run: the first frame, and
// the first normal frame after an abnormal one, set the count back to 1.
void SpectralProcessor::MarkRunIn() noexcept
{
    rampFrames[0] = rampFrames[1] = 1048576;
}

// Writes the maximum of src within halfWidth of each bin. The queue holds bin indices whose values
// fall from head to tail, so the head is the maximum, and a bin enters just once, keeping the cost
// linear. src and dst must be different arrays, because earlier bins are still read after their
// result is written.
void SpectralProcessor::slidingBinMaximum(const double* src, double* dst) noexcept
{
    // Both window ends only move up with j (halfWidth grows by at most one per bin), so one monotone queue
    // serves all bins.
    int head = 0, tail = 0;
    int next = 0;  // the next bin to enter the queue
    for (int j = 0; j < bins; ++j) {
        const int lo = std::max(0, j - halfWidth[j]);
        const int hi = std::min(bins - 1, j + halfWidth[j]);
        for (; next <= hi; ++next) {
            while (tail > head && src[queue[tail - 1]] <= src[next]) --tail;
            // Bin hi is always the newest entry and is never below lo, so the queue cannot run
            // empty when old heads are dropped.
            queue[tail++] = next;
        }
        while (queue[head] < lo) ++head;
        dst[j] = src[queue[head]];
    }
}

// Rebuilds the target curve in dB only when a node or edge changed, since that costs several
// logarithms per bin, then moves the current curve towards it with a 20 ms time constant.
void SpectralProcessor::UpdateSensitivityCurve(const FrameSettings& s, double hopMs) noexcept
{
    bool same = hasCurveCache && s.lowEdge == cachedLowEdge && s.highEdge == cachedHighEdge &&
                s.lowOrder == cachedLowOrder && s.highOrder == cachedHighOrder;
    for (int i = 0; same && i < 4; ++i) same = s.nodes[i] == cachedNodes[i];
    bool targetChanged = false;
    if (!same) {
        hasCurveCache = true;
        for (int i = 0; i < 4; ++i) cachedNodes[i] = s.nodes[i];
        cachedLowEdge = s.lowEdge;
        cachedHighEdge = s.highEdge;
        cachedLowOrder = s.lowOrder;
        cachedHighOrder = s.highOrder;
        curveFlat = s.lowOrder <= 0 && s.highOrder <= 0;
        for (int i = 0; i < 4; ++i) curveFlat = curveFlat && s.nodes[i].sensDb == 0.0;
        curveTarget[0] = 0.0;
        const double binHz = sampleRate / frameSize;
        for (int k = 1; k < bins; ++k) {
            double db = 0.0;
            if (!curveFlat) {
                const double f = k * binHz;
                for (const SensitivityNode& node : s.nodes) {
                    if (node.sensDb == 0.0) continue;
                    const double h = f / node.freqHz;
                    // Bell response: at the node's frequency h = 1 and m = 0, so num / den = a^4
                    // and the result is exactly sensDb; far from it the ratio tends to 1 and adds
                    // 0 dB.
                    const double a = std::pow(10.0, node.sensDb / 40.0);
                    const double q = std::max(node.q, 0.1);
                    const double m = 1.0 - h * h;
                    const double num = (h * a / q) * (h * a / q) + m * m;
                    const double den = (h / (a * q)) * (h / (a * q)) + m * m;
                    db += 10.0 * std::log10(num / den);
                }
                // An edge costs 3 dB at its own frequency. With order 2, one octave beyond it
                // costs 10 * log10(1 + 2^4) = 12.3 dB.
                if (s.lowOrder > 0) db -= 10.0 * std::log10(1.0 + std::pow(s.lowEdge / f, 2.0 * s.lowOrder));
                if (s.highOrder > 0) db -= 10.0 * std::log10(1.0 + std::pow(f / s.highEdge, 2.0 * s.highOrder));
                // Limits how far steep edges can pull the curve down, so the glide below works on
                // finite values.
                db = std::max(db, -120.0);
            }
            curveTarget[k] = db;
        }
        targetChanged = true;
    }
    bool moved = false;
    if (curveSnap) {
        std::copy(curveTarget.begin(), curveTarget.begin() + bins, curveCurrent.begin());
        curveSnap = false;
        curveSettled = true;
        moved = true;
    } else if (targetChanged || !curveSettled) {
        // The share of the remaining distance covered per frame: with a hop of 512 at 48 kHz
        // (10.67 ms) it is 0.413.
        const double step = 1.0 - std::exp(-hopMs / 20.0);
        double largest = 0.0;
        for (int k = 0; k < bins; ++k) {
            curveCurrent[k] += (curveTarget[k] - curveCurrent[k]) * step;
            largest = std::max(largest, std::fabs(curveTarget[k] - curveCurrent[k]));
        }
        // An exponential glide never quite arrives, so within 1e-6 dB the target is copied exactly
        // and later frames skip this work until a setting changes.
        curveSettled = largest < 1e-6;
        if (curveSettled) std::copy(curveTarget.begin(), curveTarget.begin() + bins, curveCurrent.begin());
        moved = true;
    }
    if (moved && !CurveIdle())
        for (int k = 0; k < bins; ++k) curveGain[k] = std::pow(10.0, curveCurrent[k] / 20.0);
}

// Windows and transforms the n samples ending at newest and fills the power rows. The mask must be
// the ring length minus one, with a power-of-two length. Returns how many channels were
// transformed and how many rows need their own reduction.
SpectralProcessor::Analysis SpectralProcessor::AnalyseInput(const double* const* rings, int mask, int64_t newest,
                                                            int channels, int* cls) noexcept
{
    const int n = frameSize;
    const int64_t start = newest - n + 1;
    const bool isMidSide = stereoMode == 2 && channels == 2;

    channelsIdentical = false;
    if (stereoMode == 0 && channels == 2) {
        // Bit-equal stereo is transformed once and the result is written to both outputs. signbit
        // tells +0 from -0, which compare equal, so the second channel is reproduced exactly.
        channelsIdentical = true;
        for (int j = 0; j < n && channelsIdentical; ++j) {
            const double a = rings[0][(start + j) & mask], b = rings[1][(start + j) & mask];
            channelsIdentical = a == b && std::signbit(a) == std::signbit(b);
        }
    }
    const int analysed = channelsIdentical ? 1 : channels;

    for (int c = 0; c < analysed; ++c) {
        double total = 0.0, head = 0.0;
        const int headLength = n / 8;
        for (int j = 0; j < n; ++j) {
            const int64_t at = (start + j) & mask;
            double x = rings[c][at];
            // With these halves, mid + side gives left and mid - side gives right. The output
            // rings hold mid and side as well in this mode.
            if (isMidSide) x = c == 0 ? (rings[0][at] + rings[1][at]) * 0.5 : (rings[0][at] - rings[1][at]) * 0.5;
            // Energy is taken before the window, whose taper would otherwise make the start of
            // every frame look quiet.
            const double e = x * x;
            total += e;
            if (j < headLength) head += e;
            timeWork[j] = x * window[j];
        }
        // Silent means a mean square of at most 1e-14 (-140 dB). Onset means the first eighth has
        // a mean power more than 40 dB below the whole frame's: multiplying head by 8 puts both
        // sums on the same length.
        cls[c] = total <= n * 1e-14 ? 1 : (total * 1e-4 > 8.0 * head ? 2 : 0);
        RealFft::Forward(plan, timeWork.data(), spectrum[c].data(), n, complexWork.data());
        double* pw = power[c].data();
        const FftComplex* sp = spectrum[c].data();
        for (int k = 0; k < bins; ++k) pw[k] = sp[k].real() * sp[k].real() + sp[k].imag() * sp[k].imag();
    }

    const bool separate = stereoMode != 0 && channels == 2;
    // Linked stereo keeps the louder channel per bin, so a peak in either one drives the shared
    // reduction.
    if (!separate && analysed == 2)
        for (int k = 0; k < bins; ++k) power[0][k] = std::max(power[0][k], power[1][k]);
    return {analysed, separate ? 2 : 1};
}

// Each band shows its loudest bin over all rows, so a narrow peak is not averaged away. The floor
// of 1e-16 limits the level to -160 dB and avoids the logarithm of zero.
void SpectralProcessor::WritePicture(float* display, int rows, bool withReduction) const noexcept
{
    for (int i = 0; i < kNumBands; ++i) {
        double e = 0.0, f = 0.0;
        for (int r = 0; r < rows; ++r)
            for (int k = bandLow[i]; k <= bandHigh[i]; ++k) {
                e = std::max(e, average[r][k]);
                if (withReduction) f = std::max(f, finalReduction[r][k]);
            }
        display[i] = static_cast<float>(10.0 * std::log10(std::max(1e-16, e / reference)));
        display[kNumBands + i] = static_cast<float>(f);
    }
}

// Updates only the average and draws it, leaving the output rings, reductions and ramp counters
// alone. It shares average and firstFrame with ProcessFrame, so whichever runs first after a Reset
// seeds the average.
void SpectralProcessor::PictureFrame(const double* const* rings, int mask, int64_t newest, int channels,
                                     const FrameSettings& s, float* display) noexcept
{
    int cls[2] = {0, 0};
    const Analysis a = AnalyseInput(rings, mask, newest, std::clamp(channels, 1, 2), cls);
    const double gAvg = std::exp(-(hop * 1000.0 / sampleRate) / s.averageTimeMs);
    for (int r = 0; r < a.rows; ++r) {
        double* avg = average[r].data();
        const double* pw = power[r].data();
        if (firstFrame)
            std::copy(pw, pw + bins, avg);
        else
            for (int k = 0; k < bins; ++k) avg[k] = gAvg * avg[k] + (1.0 - gAvg) * pw[k];
    }
    firstFrame = false;
    WritePicture(display, a.rows, false);
}

// The frame is added to the output ring, never stored, so positions already consumed must be zero
// again before the ring comes round to them.
void SpectralProcessor::ProcessFrame(const double* const* rings, int mask, int64_t newest, int channels,
                                     const FrameSettings& s, float* display) noexcept
{
    const int n = frameSize;
    channels = std::clamp(channels, 1, 2);
    const int64_t start = newest - n + 1;

    // Class per analysed channel: 0 normal, 1 silent, 2 onset.
    int cls[2] = {0, 0};
    const Analysis a = AnalyseInput(rings, mask, newest, channels, cls);
    const int analysed = a.analysed;
    const bool separate = a.rows == 2;
    const int numRows = a.rows;
    numRowsUsed = numRows;

    const double hopMs = hop * 1000.0 / sampleRate;
    focusLowLog = std::log2(s.focusLow);
    // A reversed focus range collapses to the single point focusLow.
    focusHighLog = std::max(focusLowLog, std::log2(s.focusHigh));
    if (focusLowLog != focusCacheLow || focusHighLog != focusCacheHigh) {
        focusCacheLow = focusLowLog;
        focusCacheHigh = focusHighLog;
        focusWeights.Invalidate();
    }
    const double gAvg = std::exp(-hopMs / s.averageTimeMs);
    const double gAttack = std::exp(-hopMs / s.attackMs);
    const double gRelease = std::exp(-hopMs / s.releaseMs);
    UpdateSensitivityCurve(s, hopMs);

    for (int r = 0; r < numRows; ++r) {
        bool anyNormal = false, anyOnset = false;
        const int firstCh = separate ? r : 0, lastCh = separate ? r : analysed - 1;
        for (int c = firstCh; c <= lastCh; ++c) {
            anyNormal = anyNormal || cls[c] == 0;
            anyOnset = anyOnset || cls[c] == 2;
        }
        // A linked row still counts as normal when one channel is silent and the other is not, but
        // an onset in either makes it abnormal.
        const bool abnormal = !anyNormal || anyOnset;
        double* avg = average[r].data();
        const double* pw = power[r].data();
        if (firstFrame) {
            std::copy(pw, pw + bins, avg);
            rampFrames[r] = 1;
        } else if (!abnormal) {
            // The average held during silence or an onset does not describe the new sound, so it
            // restarts from this frame's power.
            if (abnormalBefore[r]) {
                std::copy(pw, pw + bins, avg);
                // Until averageTimeMs has passed, a plain mean weighs all frames equally, where
                // the exponential form would favour the first. With 100 ms and a 10.67 ms hop the
                // mean runs up to 10 frames, then the exponential form takes over.
                rampFrames[r] = 1;
            } else if (s.averageTimeMs > rampFrames[r] * hopMs) {
                rampFrames[r] += 1;
                const double inv = 1.0 / rampFrames[r];
                for (int k = 0; k < bins; ++k) avg[k] += (pw[k] - avg[k]) * inv;
            } else {
                for (int k = 0; k < bins; ++k) avg[k] = gAvg * avg[k] + (1.0 - gAvg) * pw[k];
                rampFrames[r] = std::min(rampFrames[r] + 1, 1 << 30);
            }
        } else {
            for (int k = 0; k < bins; ++k) avg[k] = gAvg * avg[k] + (1.0 - gAvg) * pw[k];
        }
        // Has to be read before abnormalBefore is overwritten on the next line.
        const bool restart = abnormalBefore[r] || firstFrame;
        abnormalBefore[r] = abnormal;

        double* tgt = target[r].data();
        // A zero target lets a cut already in place fade at the release rate instead of stopping
        // abruptly.
        if (abnormal) {
            std::fill(tgt, tgt + bins, 0.0);
            smoothHasPrevious[r] = false;
        } else {
            // Detection gains weight with the square of the elapsed averaging time: halfway
            // through, the weight is 0.25, so a barely settled average causes little reduction.
            const double run = std::min(1.0, rampFrames[r] * hopMs / s.averageTimeMs);
            rampWeight = run * run;
            if (s.smoothMode) {
                SmoothModeStage(r, s, hopMs, restart);
            } else {
                DetectPeaks(r, s, rampWeight, false);
                if (s.runPersistenceStage) {
                    DetectPeaks(r, s, rampWeight, true);
                    PersistenceStage(r, s, hopMs, restart);
                }
                smoothHasPrevious[r] = false;
            }
            if (s.thresholdOn) ThresholdPressStage(r, s);
        }

        double* sm = smoothedReduction[r].data();
        double largest = 0.0;
        for (int k = 0; k < bins; ++k) {
            const double j = tgt[k];
            double v = sm[k];
            v = j > v ? gAttack * v + (1.0 - gAttack) * j : gRelease * v + (1.0 - gRelease) * j;
            // Decay alone would never reach zero. An exact zero lets the row skip widening and
            // gain work below.
            if (j == 0.0 && v < 1e-6) v = 0.0;
            sm[k] = v;
            largest = std::max(largest, v);
        }
        double* fin = finalReduction[r].data();
        if (largest <= 0.0) {
            std::fill(fin, fin + bins, 0.0);
        } else {
            // A maximum followed by a mean of the same width widens a cut without losing its
            // depth. A lone 6 dB bin with half-width 2 becomes five bins of 6 dB, then 6 dB at the
            // centre and 4.8, 3.6, 2.4 and 1.2 dB going outwards.
            slidingBinMaximum(sm, slideOut.data());
            prefixC[0] = 0.0;
            for (int k = 0; k < bins; ++k) prefixC[k + 1] = prefixC[k] + slideOut[k];
            // The cap makes a lowered depth take effect at once, even while the release is still
            // falling, and absorbs rounding in the prefix sums.
            const double cap = std::min(largest, s.depth);
            for (int k = 0; k < bins; ++k) {
                const int lo = std::max(0, k - halfWidth[k]), hi = std::min(bins - 1, k + halfWidth[k]);
                const double mean = (prefixC[hi + 1] - prefixC[lo]) / (hi - lo + 1);
                fin[k] = mean > 0.0 ? std::min(cap, mean) : 0.0;
            }
        }
    }

    ++frameCounter;
    firstFrame = false;

    // n undoes the gain of the forward and inverse transforms, 1.5 that of the overlapping squared
    // windows.
    const double scale = 1.0 / (1.5 * n);
    for (int c = 0; c < analysed; ++c) {
        const int row = separate ? c : 0;
        const double* fin = finalReduction[row].data();
        FftComplex* sp = spectrum[c].data();
        // The linked pair shares one gain table; a single row works on its own values.
        const bool useLinked = !separate && analysed == 2;
        // A frame without cuts skips the gains but still goes through the inverse transform,
        // because its neighbours need its share of the overlap sum.
        bool anyCut = false;
        for (int k = 0; k < bins && !anyCut; ++k) anyCut = fin[k] > 0.0;
        if (anyCut) {
            // Built for channel 0 and reused for channel 1, so the channel order of this loop
            // matters.
            if (useLinked && c == 0)
                for (int k = 0; k < bins; ++k) linkedGain[k] = fin[k] > 0.0 ? std::exp(-fin[k] * kLn10Over20) : 1.0;
            if (useLinked) {
                for (int k = 0; k < bins; ++k) sp[k] *= linkedGain[k];
            } else {
                for (int k = 0; k < bins; ++k)
                    if (fin[k] > 0.0) sp[k] *= std::exp(-fin[k] * kLn10Over20);
            }
        }
        RealFft::Inverse(plan, sp, timeWork.data(), n, complexWork.data());
        double* ola = olaRing[c].data();
        // A position is complete once all four frames covering it have been added. After this
        // frame that holds up to start + hop - 1, as the next frame begins at start + hop.
        for (int j = 0; j < n; ++j) ola[(start + j) & (kOlaSize - 1)] += timeWork[j] * window[j] * scale;
        if (channelsIdentical) {
            double* other = olaRing[1].data();
            for (int j = 0; j < n; ++j) other[(start + j) & (kOlaSize - 1)] += timeWork[j] * window[j] * scale;
        }
    }

    if (display) WritePicture(display, numRows, true);
}

// Resamples the learnt prominence onto this processor's bins. Rows map one to one only if both
// sides work on separate channels; otherwise both rows receive the larger of the source rows.
void SpectralProcessor::CarryPersistentMaps(const SpectralProcessor& from) noexcept
{
    const bool bothSeparate = stereoMode != 0 && from.stereoMode != 0 && from.numRowsUsed == 2;
    const int srcRows = from.numRowsUsed;
    // Converts a bin here into a fractional source bin of the same frequency. From size 1024 to
    // 4096 at one rate it is 0.25, so bin 6 reads position 1.5, midway between source bins 1 and
    // 2.
    const double ratio = (sampleRate / frameSize) * (from.frameSize / from.sampleRate);
    // Keeps whole + 1 inside the source; with frac limited to 1, bins above the source's range
    // repeat its last value.
    const int lastIndex = std::max(0, from.bins - 2);
    for (int r = 0; r < 2; ++r) {
        double* dst = persistentProminence[r].data();
        for (int i = 0; i < bins; ++i) {
            const double pos = i * ratio;
            const int whole = std::min(static_cast<int>(pos), lastIndex);
            const double frac = std::min(pos - whole, 1.0);
            double v = -1e9;
            for (int sr = 0; sr < srcRows; ++sr) {
                if (bothSeparate && sr != r) continue;
                const double* src = from.persistentProminence[sr].data();
                v = std::max(v, src[whole] + (src[whole + 1] - src[whole]) * frac);
            }
            dst[i] = v;
        }
    }
}

}  // namespace nuvel
