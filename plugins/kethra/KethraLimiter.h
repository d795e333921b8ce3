#pragma once

// KethraLimiter: the true-peak look-ahead limiter behind KETHRA's clipper. Nothing it passes exceeds the
// ceiling, also between samples. One or two channels, a frame or a run of frames at a time:
//
//   x --48-tap windowed sinc, 4 phases--> quarter-sample grid --quartic peak fit--> true peak / ceiling = need
//     --max over the last windowLength frames--> hold (50 blocks of 1 ms) --release 100..500 ms--> gainFactor
//     --two box averages (together smoothSpan frames) of 1 / gainFactor--> gain
//   x --delay lookAhead--> x gain                 side streams --delay lookAhead--> unchanged
//   with the band guard: x --band filter (what the phases miss near Nyquist)--> added to the true peak
//
// The detector sees a sample 24 frames after it arrived (23 taps of interpolation plus one frame for the
// examined grid); the window and the boxes each span smoothSpan frames, and the signal is delayed by
// lookAhead = smoothSpan + 24, so the smoothed gain has reached the needed reduction when a peak leaves the
// delay. lookAhead = round(1.5 ms x rate), 33..511 (72 at 48 kHz).
//
// The release time constant adapts: 100 ms plus 400 ms x a blend that rises towards 1 with a 1 s time constant
// while the signal needs reduction, and falls back likewise once the gain has fully recovered. The boxes keep
// running sums rebuilt once per length, and return exactly 1 while they hold only ones, so a signal under the
// ceiling leaves exactly as it came, delayed.
//
// The interpolation sums a whole run's points at once, four frames to a vector, each in tap order, and the peak
// fit runs only where the peak can reach the ceiling. A run's fits wait until its detection
// is done and then run together, their divisions in flight side by side; the gains follow. Dual-mono input (48
// bit-identical frames or more) is interpolated once for both channels. Allocates in the constructor only; the
// owner's audio thread afterwards. Non-finite input counts as 0 for detection; the delay
// carries what it is given (the owner feeds finite values).

#include <cstdint>

#include "dsp/core/SlidingMax.h"

namespace nuvel {

// 4 phases x 48 taps of a Kaiser-windowed sinc (beta 8), each phase normalised to unit DC gain. Phase p
// interpolates p quarter samples after tap 23; phase 0 is the pure tap. Built once per process (any thread).
//
// band: what the phases miss. 48 taps reach only 24 samples either side, so the phases fall short of the signal
// between samples near the Nyquist frequency (0.1 % at 0.45 of the rate, 10 % at 0.47, all of it at 0.5). band is a
// zero-phase filter centred on tap 24 (tap 0 is 0) whose response is the phases' largest error against an exact
// fractional delay, frequency by frequency, fitted over 47 taps with a Kaiser window (beta 8): its output's size
// bounds, near enough, how far the signal between samples can lie beyond the interpolated points.
struct TruePeakTable {
    static constexpr int kPhases = 4;
    static constexpr int kTaps = 48;
    double taps[kPhases][kTaps];
    double band[kTaps];

    static const TruePeakTable& Get() noexcept;
};

// A run's quarter-sample points per channel k: points[k][p - 1][i] = the sum over t of taps[p][t] history[k][i + t],
// phases 1..3, and points[k][3][i] the same sum with the band taps, each summed in tap order from 0; frame i's
// newest sample is history[k][i + kTaps - 1].
struct TruePeakRun {
    static constexpr int kFrames = 16;
    static constexpr int kBandRow = 3;
    alignas(32) double history[2][kFrames + TruePeakTable::kTaps] = {};
    alignas(32) double points[2][4][kFrames] = {};
};
// Channels 0..channels-1 (0..2), frames 0..frames-1 (frames <= kFrames). The AVX form (only where hasAvx()) rounds
// exactly as the plain form and fills the points up to the next multiple of four frames (of eight for one channel).
void truePeakPointsPlain(TruePeakRun& run, int channels, int frames) noexcept;
void truePeakPointsAvx(TruePeakRun& run, int channels, int frames) noexcept;

// Candidates of the peak fit in columns: the candidate point z and the two either side. Room for a run's fits and
// the last group of four (the AVX form reads and writes whole groups).
struct TruePeakCandidates {
    static constexpr int kCapacity = 4 * 64 + 4;
    double m2[kCapacity] = {}, m1[kCapacity] = {}, z[kCapacity] = {}, p1[kCapacity] = {}, p2[kCapacity] = {};
};

// Appends FitPeak's candidates of the window q (the local maxima among q[4..7], in its order, each with the two
// points either side) at entry n of c; returns the new count. The AVX2 form (only where hasAvx2Fma()) writes the
// same entries and may write up to four past n.
int truePeakQueuePlain(const double* q, TruePeakCandidates& c, int n) noexcept;
int truePeakQueueAvx2(const double* q, TruePeakCandidates& c, int n) noexcept;

// The quartic through five quarter-sample magnitudes around a local maximum z, its top found in four Newton steps:
// the larger of the top and z.
double truePeakFitCandidate(double m2, double m1, double z, double p1, double p2) noexcept;
// fitted[i] = truePeakFitCandidate of candidate i, i < count. The AVX form (only where hasAvx()) rounds exactly as
// the plain form and fills fitted up to the next multiple of four (kCapacity entries at most).
void truePeakFitsPlain(const TruePeakCandidates& c, double* fitted, int count) noexcept;
void truePeakFitsAvx(const TruePeakCandidates& c, double* fitted, int count) noexcept;

// Moving average of the last `length` values, exactly 1 while all of them are exactly 1.
struct BoxAverage {
    static constexpr int kMaxLength = 512;
    double buffer[kMaxLength] = {};
    int32_t length = 1;
    int32_t position = 0;
    int32_t nonUnity = 0;  // held values that are not exactly 1
    double sum = 1.0;

    // length (clamped to 1..512) slots of 1.
    void Init(int newLength) noexcept;
    // values[i] becomes the average after values[i] is pushed, i < count.
    void Run(double* values, int count) noexcept;
};

// Block maxima of the last 50 blocks plus the open block.
struct PeakHoldRing {
    static constexpr int kSlots = 50;
    double ring[kSlots] = {};
    double resetValue = 1.0;
    double blockMax = 1.0;
    double heldMax = 1.0;
    int32_t position = 0;
    int32_t count = 0;

    void Fill(double value) noexcept;
};

class KethraLimiter {
public:
    static constexpr int kMaxChannels = 2;
    static constexpr int kMaxSideStreams = 2;
    static constexpr int kLineLength = 512;

    // The lengths that follow from the rate.
    struct Geometry {
        int lookAhead = 72;
        int smoothSpan = 48;
        int windowLength = 48;
        int boxFirst = 25;
        int boxSecond = 24;
        int holdBlockLength = 48;
    };
    static Geometry GeometryFor(double sampleRate) noexcept;

    // 48 kHz figures; allocates the window queue. The owner calls Configure before use.
    KethraLimiter();

    // Rate (not above 0: 48000): lengths and coefficients, then Clear. No allocation.
    void Configure(double sampleRate) noexcept;
    // Empties every ring, queue, box and delay line; no reduction.
    void Clear() noexcept;
    // Clear, but the interpolation history, the mono run and the delay lines keep running contents: the limiter
    // takes over a signal that passed through PassIdle without a gap.
    void Rearm() noexcept;

    // One frame: in and out hold one sample per channel (0..2); sideIn and sideOut are indexed k + 2 s for
    // channel k and side stream s < sideCount (0..2). ceiling > 0, linear. Returns the gain applied.
    double Process(const double* in, double* out, int channels, double ceiling, const double* sideIn,
                   double* sideOut, int sideCount) noexcept;
    // A run of frames, as Process frame by frame: in[k][i] and out[k][i] for channel k and frame i, sideIn[k + 2 s][i]
    // and sideOut likewise, ceilings[i] > 0 and gains[i] the gain applied. A row of out may be the same row of in.
    // The run's detection (the interpolation, the peak tests and the fits) comes first, every fit of the run
    // together, then the gains.
    void ProcessRun(const double* const* in, double* const* out, int channels, const double* ceilings,
                    const double* const* sideIn, double* const* sideOut, int sideCount, double* gains,
                    int frames) noexcept;
    // One frame while the limiter is switched off: the detector's history and the delay lines keep running,
    // everything passes without gain (lastGain 1). Call Rearm before the next Process.
    void PassIdle(const double* in, double* out, int channels, const double* sideIn, double* sideOut,
                  int sideCount) noexcept;

    int LookAhead() const noexcept { return mGeometry.lookAhead; }
    const Geometry& Lengths() const noexcept { return mGeometry; }
    // The gain of the last frame (1: no reduction), for the owner's meter.
    double LastGain() const noexcept { return mLastGain; }
    // Dual-mono input interpolated once (on by default); the result is the same either way.
    void SetMonoShortcut(bool isOn) noexcept { mHasMonoShortcut = isOn; }
    // The band guard (off by default): where the band filter's output (TruePeakTable::band), the largest of both
    // channels over the frame and the three before it, exceeds 1/1000 of the ceiling, it is added to each
    // channel's peak, so that signal near the Nyquist frequency, which the phases see only in part, still stays
    // under the ceiling. Smaller outputs are left to the owner's margin, and a signal without such content is
    // limited exactly as with the guard off. Every peak of a guarded frame is fitted (the shortcuts' bounds do not
    // hold the added term).
    void SetBandGuard(bool isOn) noexcept { mHasBandGuard = isOn; }

    // The true peak of an examined frame (q[4..7], magnitudes on the quarter-sample grid) from twelve points
    // q[0..11]: the largest point, or a quartic fitted around a local maximum.
    static double FitPeak(const double* q) noexcept;
    // True only where FitPeak(q) <= ceiling, shown in a few multiplications without the fit: a peak that cannot
    // reach the ceiling leaves the need as it is, so the fit runs only where it can.
    static bool IsPeakUnder(const double* q, double ceiling) noexcept;
    // The same answer with the four candidates in the lanes of one vector; only where hasAvx().
    static bool IsPeakUnderAvx(const double* q, double ceiling) noexcept;

private:
    static constexpr int kHistory = TruePeakTable::kTaps;
    // Frames detected together: every frame can give each channel a fit and a refit of its previous frame.
    static constexpr int kMaxRun = 16;
    static constexpr int kMaxFits = kMaxRun * kMaxChannels * 2;
    static_assert(4 * kMaxFits + 4 <= TruePeakCandidates::kCapacity);
    static constexpr int kMonoRunMax = 49;

    struct DelayLine {
        double values[kLineLength] = {};
        int32_t index = 0;
        double Process(double x, int delay) noexcept
        {
            values[index] = x;
            const double delayed = values[(index - delay) & (kLineLength - 1)];
            index = (index + 1) & (kLineLength - 1);
            return delayed;
        }
        // Process over a run of count <= delay frames: delayed[n] the value delay frames before x[n]. No frame of
        // the run reads a value the run writes, so the reads come first, then the writes, each a contiguous copy
        // or two where the ring wraps.
        void Run(const double* x, double* delayed, int count, int delay) noexcept;
    };

    double mSampleRate = 48000.0;
    Geometry mGeometry;
    double mHistory[kMaxChannels][2 * kHistory] = {};
    int32_t mHistoryPos = 0;
    int32_t mMonoRun = 0;
    bool mHasMonoShortcut = true;
    bool mHasBandGuard = false;
    bool mHasAvx = false;
    bool mHasAvx2 = false;
    static_assert(TruePeakRun::kFrames == kMaxRun);
    TruePeakRun mRun;
    // The previous frame's peak, or 0 where it was not fitted, being under that frame's ceiling or under the
    // other channel's fitted peak of that frame.
    double mPreviousPeak[kMaxChannels] = {};
    double mPreviousCeiling[kMaxChannels] = {};
    bool mIsPreviousFitted[kMaxChannels] = {true, true};
    bool mIsPreviousUnderOther[kMaxChannels] = {};
    // Per channel the magnitudes of the four frames before the run, each frame's examined sample and its three
    // quarter-sample points.
    double mQuarterHistory[kMaxChannels][16] = {};
    // The same, then the run's own frames, written in one pass ahead of the peak tests: frame i's window (the
    // three frames before it and itself) starts at entry 4 i + 4.
    double mRunMagnitudes[kMaxChannels][4 * (kMaxRun + 4)] = {};
    BlockSlidingMax mWindow;
    PeakHoldRing mHold;
    double mGainFactor = 1.0;
    double mLastGain = 1.0;
    double mReleaseBlend = 0.0;
    double mRiseCoef = 0.0;
    double mFallCoef = 0.0;
    double mReleaseBlendSeen = -1.0;  // the blend the cached release coefficient was computed for
    double mReleaseCoef = 1.0;
    BoxAverage mBoxFirst, mBoxSecond;
    DelayLine mLines[kMaxChannels + kMaxChannels * kMaxSideStreams];

    // The run under way: per frame i and channel k its peak (row i + 1; row 0 the peaks before the run) and, where
    // its previous frame's peak is fitted again, that one.
    struct FitJob {
        double* peak;
        double largest;
        int32_t first, count;  // its candidates
    };
    double mRunPeaks[kMaxRun + 1][kMaxChannels] = {};
    double mRunRefits[kMaxRun][kMaxChannels] = {};
    // The band guard's term per frame of the run (0 where it does not count), and the band's size in the last
    // three frames, newest first.
    double mRunBands[kMaxRun] = {};
    double mRecentBand[3] = {};
    bool mIsRunRefit[kMaxRun][kMaxChannels] = {};
    FitJob mFits[kMaxFits] = {};
    int32_t mFitCount = 0;
    TruePeakCandidates mCandidates;
    int32_t mCandidateCount = 0;
    alignas(32) double mFitted[TruePeakCandidates::kCapacity] = {};

    // Writes the frame into the interpolation history and counts the dual-mono run.
    void PushHistory(const double* in, int channels) noexcept;
    void ClearDetector() noexcept;
    // A run up to its fits, which it queues: the interpolation of the whole run, then frame by frame the history
    // and the peak tests.
    void DetectRun(const double* const* in, int channels, const double* ceilings, int start, int length) noexcept;
    // Frame i's part after the interpolation: the peak tests and the queued fits.
    void DetectPoints(int channels, double ceiling, int i) noexcept;
    // Queues the fit of the window q (FitPeak's twelve points), its result for *peak.
    void QueueFit(const double* q, double* peak) noexcept;
    void RunFits() noexcept;
    // The gains of the next count (<= kMaxRun) frames from their needs: window, hold and release frame by frame,
    // then the reciprocals and each box over the run, their divisions side by side. gains may be need.
    void GainsFor(const double* need, double* gains, int count) noexcept;
    void Delay(const double* in, double* out, int channels, double gain, const double* sideIn, double* sideOut,
               int sideCount) noexcept;
};

}  // namespace nuvel
