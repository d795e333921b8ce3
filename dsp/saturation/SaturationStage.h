#pragma once

// SaturationStage: the two-channel clipping core of the drive, clipper, tape and delay plug-ins. Per channel and
// base-rate sample it makes two wet signals at once, each clipped by the soft-knee clipper with second-order
// anti-aliasing and freed of DC (5 Hz), plus the caller's dry signal delayed to match each, and a
// gain-reduction reading:
//
//   v / ceiling --16x FIR up--> clipper (16 sub-samples) --8 sub-sample delay--> 16x FIR down --> x ceiling
//                --DC blocker--> FIR wet                      (exactly 81 samples late; dry delayed 81)
//   v / ceiling --allpass--> 2x IIR --> 4x IIR --> clipper --1 sub-sample--> down 4x, 2x --allpass--> x ceiling
//                --DC blocker--> IIR wet                      (about 9.25 + clipper; dry delayed 10)
//
// FIR latency: 80.375 samples of resampling plus 10 sub-samples at 16x (emphasis 1, second-order step 1, output
// delay 8) = 81. The IIR path's allpass pair flattens the cascade's delay to 9.25 samples at low frequencies.
// The caller switches the paths per run of samples; a path that was off is cleared before it runs again and
// starts from the other path's DC estimate. The curve's knee, negative-side scale, ceiling, dead zone and knee
// override are smoothed per sample; the knee's exponential is recomputed only when the smoothed log-knee moves.
//
// Relies on the caller's flush-to-zero for the block. Non-finite processed input counts as 0. No allocation;
// the caller's audio thread.

#include <cmath>
#include <cstdint>

#include "dsp/core/FixedDelay.h"
#include "dsp/saturation/Oversampler.h"
#include "dsp/core/Smoother.h"
#include "dsp/saturation/SoftKneeClipper.h"

namespace nuvel {

// The caller's description of the curve; values are clamped where used.
struct SaturationShape {
    double hardness = 0.3;   // knee = 0.03^hardness (0 soft, 1 hard), 0..1
    double asymmetry = 0.0;  // negScale = 1 / (1 + asymmetry), 0..1
    double ceiling = 0.5;    // clip level, 0.001..4
    double mix = 1.0;        // clipped share, 0..1; read by the shape functions only
    double deadZone = 0.0;   // dead zone = 0.6 deadZone envelope, 0..1
    double knee = -1.0;      // below 0: none (knee from hardness); else the knee itself, 0..1

    // {knee, negScale, dead zone 0} of the shape.
    KneeShape Knee() const noexcept;
    // The static transfer value of x (the dead zone left out: it depends on the signal).
    double Curve(double x) const noexcept;
    // values[i] = Curve(i 2x / (n - 1) - x) as float (the curve at 0 when n < 2).
    void CurveTable(double x, float* values, int n) const noexcept;
    // Output RMS over input RMS for a Gaussian input of RMS r (Simpson's rule over +-8 sigma).
    double RmsGain(double r) const noexcept;
};

// The nodes of gaussianRms's rule and each one's Simpson weight times e^(-t^2 / 2), as it forms them.
struct GaussianRule {
    static constexpr int kSteps = 320;
    static constexpr double kStep = 0.05;
    double t[kSteps + 1];
    double weight[kSteps + 1];
};
// Formed once for the process (as the library loads); read only after. Any thread.
const GaussianRule& gaussianRule() noexcept;

// The RMS of value(t) for t standard normal: Simpson's rule over t = -8..8 in 320 steps of 0.05.
template <typename F>
double gaussianRms(F&& value) noexcept
{
    const GaussianRule& rule = gaussianRule();
    double sum = 0.0;
    for (int i = 0; i <= GaussianRule::kSteps; ++i) {
        const double y = value(rule.t[i]);
        sum += rule.weight[i] * y * y;
    }
    // 1 / sqrt(2 pi): the normal density's scale.
    return std::sqrt(sum * GaussianRule::kStep / 3.0 * 0.3989422804014327);
}

// One channel's sample: both wets, the dry matched to each, and the gain reduction in dB (>= 0).
struct SampleResult {
    double firWet = 0.0;
    double dry81 = 0.0;
    double iirWet = 0.0;
    double dry10 = 0.0;
    double gainReductionDb = 0.0;
};

// The paths one sample needs; the caller's crossfades decide.
struct PathNeeds {
    bool isFirNeeded = true;
    bool isIirNeeded = false;
    bool operator==(const PathNeeds&) const = default;
};

// Second-order allpass state (x1, x2, y1, y2).
struct AllpassState {
    double x1 = 0.0, x2 = 0.0, y1 = 0.0, y2 = 0.0;
};

// One channel of a SaturationStage.
struct OversamplerChannel {
    Oversampler oversampler;
    FixedDelay<128, 81> firDry;
    AdaaClipperState firClipper;
    double firOutputDelay[8] = {};
    double firDcState = 0.0;
    double meanSquare = 0.0;  // 40 ms
    double envelope = 0.0;    // 5 ms
    IirHalfbandStage iirStageA;
    IirHalfbandStage iirStageB;
    AllpassState iirInputAllpass;
    AllpassState iirOutputAllpass;
    AdaaClipperState iirClipper;
    double iirRing[2] = {};
    int32_t iirRingIndex = 0;
    double iirDcState = 0.0;
    FixedDelay<16, 10> iirDry;
    bool firNeedsClear = false;
    bool iirNeedsClear = false;
};

class SaturationStage {
public:
    // Defaults, 20 ms smoothing at 48 kHz, then Reset. No allocation beyond the object.
    SaturationStage() noexcept;

    // Rate (not positive or not finite: 48000) and smoothing time (<= 0: none); then Reset. No allocation.
    void Prepare(double sampleRate, double smoothingMs) noexcept;
    // Snaps the smoothers, clears every channel and designs the IIR stages. Audio thread allowed.
    void Reset() noexcept;
    // New targets; the knee override's switch acts at once, its value glides. The shape's mix is not read.
    void SetParams(const SaturationShape& shape) noexcept;
    // Stores the sample's mix (0..1) and steps the five smoothers once.
    void AdvanceSmoothing(double mix) noexcept;
    void SnapSmoothing() noexcept;

    // One channel's sample; the caller steps the smoothers (AdvanceSmoothing) once per sample before it.
    SampleResult ProcessSample(int channel, double dry, double input) noexcept;
    // One channel's sample for a caller that needs neither wet signal nor a reading: only the dry delays move,
    // and dry10 is returned. Both paths are cleared before they run again and the followers hold, so a caller
    // whose shape has no dead zone gets ProcessSample's dry10 and, at the paths' return, the first output a
    // cleared path gives. The caller still steps the smoothers.
    double PassDry(int channel, double dry) noexcept;
    // Both channels, n <= kRun samples through the IIR path alone, the FIR path off and no reading: the values n
    // rounds of AdvanceSmoothing(mix[i]) and ProcessSample on each channel give (iirWet and dry10), bit for bit,
    // with each channel's sub-samples through the clipper in one run where the shape holds. Steps the smoothers
    // itself.
    void ProcessIirRun(int n, const double* mix, const double* const* dry, const double* const* input,
                       double* const* iirWet, double* const* dry10) noexcept;
    // Both channels, n samples (any n >= 0, worked in runs of 16), stepping the smoothers per sample itself.
    void ProcessBlock(int n, const double* mix, const double* dry0, const double* dry1, const double* input0,
                      const double* input1, SampleResult* results0, SampleResult* results1) noexcept;

    // n samples of one or two channels, each with the paths it needs: two channels go through ProcessBlock in
    // runs of equal needs, one channel sample by sample (AdvanceSmoothing, switches, ProcessSample). dry, input
    // and results hold one array per channel.
    void ProcessWithNeeds(int numChannels, int n, const PathNeeds* needs, const double* mix,
                          const double* const* dry, const double* const* input, SampleResult* const* results) noexcept;

    // The curve channel would clip the current sample with (followers not stepped).
    KneeShape CurrentKneeShape(int channel) noexcept;
    // The smoothed ceiling of the current sample.
    double CurrentCeiling() const noexcept { return mCeiling.current; }

    // Path switches, set by the caller before each call or run.
    bool isFirOn = true;
    bool isIirOn = true;
    bool isReadingOn = true;
    // The final 179-tap step of DownSampleBlock in four partial sums (same filter, other rounding).
    bool hasPartialSums = false;
    // False for a caller whose shape never opens a dead zone: the level followers, which only the dead zone
    // reads, then stand still, and the dead zone is 0.
    bool hasDeadZone = true;

    static constexpr int kRun = 16;

private:
    double mSampleRate = 48000.0;
    Smoother mLogKnee, mNegScale, mCeiling, mDeadZone, mKneeOverride;
    bool mIsKneeOverridden = false;
    double mConvertedLogKnee;  // NaN until the first conversion
    double mKnee = 1.0;
    double mMix = 1.0;
    double mDcCoefficient = 0.0;
    double mFollow40 = 0.0;
    double mFollow5 = 0.0;
    OversamplerChannel mChannels[2];

    // The per-sample helpers are defined inline in the source, for its sample loops alone.
    inline double Knee() noexcept;
    // Steps the channel's followers with x = v / ceiling and gives the clipper's shape.
    inline KneeShape FollowAndShape(OversamplerChannel& ch, double x) noexcept;
    inline SampleResult FinishSample(int channel, double dry, double x, const KneeShape& shape, double firWet,
                              double ceiling, double mix) noexcept;
    double ProcessIir4x(int channel, double x, const KneeShape& shape, double ceiling) noexcept;
    // The IIR path's steps around the clipper: one sample up to four sub-samples, the clipped sub-samples'
    // one-sub-sample delay, and four sub-samples down to the wet sample. Inlined into both forms that use them.
    static void UpIir4x(OversamplerChannel& ch, double x, double* sub) noexcept;
    static void DelayClipped(OversamplerChannel& ch, const double* clipped, double* sub, int count) noexcept;
    double DownIir4x(OversamplerChannel& ch, const double* sub, double ceiling) noexcept;
    void ClearChannel(OversamplerChannel& ch) noexcept;
    void ClearIirPath(OversamplerChannel& ch) noexcept;
    // 16 clipped sub-samples through the 8 sub-sample output delay, in place.
    static void ClipSubSamples(OversamplerChannel& ch, double* sub, const KneeShape& shape) noexcept;
    // n samples' sub-samples (n <= kRun), each sample's with its shape, through the same delay into delayed
    // (16 n + 8 values: the delayed stream in its first 16 n); isOneShape: the caller knows the shapes to be
    // equal.
    static void ClipRun(OversamplerChannel& ch, const double* sub, double* delayed, const KneeShape* shapes, int n,
                        bool isOneShape) noexcept;
    // Whether every smoother is on its target.
    bool IsSmoothingAtRest() const noexcept;
    inline double RemoveDc(double& state, double w) const noexcept;
};

}  // namespace nuvel
