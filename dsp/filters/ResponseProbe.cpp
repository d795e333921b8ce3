/*
 * Evaluates equaliser bands outside the audio path, as a drawn curve and as a check of one band's
 * linear-phase kernel. The curve function keeps its designs local: it realises the audible bands,
 * sums their residuals, fits one correction FIR and adds up decibels per frequency. The peak
 * function instead searches the analog response, then builds a tapered kernel inside the caller's
 * probe and measures it there. The probe's size, rate and taps therefore describe the last shape
 * that got as far as a kernel, and kernelDb reads exactly that state, so one probe must not be
 * used by two calls at once.
 */
#include "dsp/filters/ResponseProbe.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>
#include <vector>

#include "dsp/eq/EqBandRules.h"
#include "dsp/filters/MinimumPhaseFir.h"

namespace nuvel {

namespace {

constexpr double kPi = std::numbers::pi;
// Converts natural-log magnitudes to dB: a gain of 2 has ln 0.693, times 8.686 gives 6.02 dB.
constexpr double kDbPerNeper = 20.0 / std::numbers::ln10;
constexpr double kLogFloor = 1e-300;
constexpr int kCorrectionTaps = MinimumPhaseFir::kNumTaps;  // 128

double sanitizedRate(double sampleRate) noexcept { return sampleRate > 0.0 ? sampleRate : 48000.0; }

// Kernel sizes of the linear-phase path are powers of two; other requests are raised to the next one so
// that the transform is always defined.
int probeKernelSize(int requested) noexcept {
    // The bounds are both powers of two, so doubling from 64 never passes 65536. A request of 5000
    // gives 8192.
    const int clamped = std::clamp(requested, ResponseProbe::kMinKernel, ResponseProbe::kMaxKernel);
    int size = ResponseProbe::kMinKernel;
    while (size < clamped) size *= 2;
    return size;
}

}  // namespace

// The deleter releases raw storage with the same 32-byte alignment and runs no destructors, so T
// has to be trivially destructible.
template <typename T>
ResponseProbe::AlignedArray<T> ResponseProbe::allocateZeroed(int count) {
    T* p = static_cast<T*>(::operator new[](sizeof(T) * static_cast<size_t>(count), std::align_val_t{32}));
    for (int i = 0; i < count; ++i) new (p + i) T{};
    return AlignedArray<T>(p);
}

ResponseProbe::ResponseProbe()
    : mPlan(kMaxKernel),
      mWork(allocateZeroed<FftComplex>(kMaxKernel)),
      mMagnitudes(allocateZeroed<float>(kMaxKernel / 2 + 1)),
      mKernel(allocateZeroed<double>(kMaxKernel)) {}

double ResponseProbe::kernelDb(double hz) const noexcept {
    const int half = mSize / 2;
    // Before the first kernel the size is 0, and the result is the floor of -600 dB.
    if (half < 1) return 20.0 * std::log10(1e-30);
    const double w = 2.0 * kPi * hz / mRate;
    const double* h = mKernel.get();
    // cos(i w) by the Chebyshev recurrence cos((i+1)w) = 2 cos w cos(iw) - cos((i-1)w).
    const double c1 = std::cos(w);
    // These are cos(0) and cos(w), so on entering pass i the variable cosine holds cos(i w). After
    // the last pass it has advanced to cos(half w), which the end sample needs.
    double previous = 1.0, cosine = c1;
    double amplitude = h[half];
    for (int i = 1; i < half; ++i) {
        // Taps at half + i and half - i are equal, so their phases cancel to twice a cosine and
        // only the upper half is read.
        amplitude += 2.0 * h[half + i] * cosine;
        const double next = 2.0 * c1 * cosine - previous;
        previous = cosine;
        cosine = next;
    }
    amplitude += h[0] * cosine;  // the one unpaired end sample, at cos(half w)
    return 20.0 * std::log10(std::max(std::fabs(amplitude), 1e-30));
}

std::complex<double> biquadResponse(const Biquad& bq, double w) noexcept {
    const std::complex<double> z1(std::cos(w), -std::sin(w));
    const std::complex<double> z2 = z1 * z1;
    // The leading denominator coefficient is taken as 1, so the biquad must already be normalised
    // by it.
    return (bq.b0 + bq.b1 * z1 + bq.b2 * z2) / (1.0 + bq.a1 * z1 + bq.a2 * z2);
}

double firResponseDb(const double* taps, int count, double w) noexcept {
    std::complex<double> sum = 0.0;
    for (int i = 0; i < count; ++i) sum += taps[i] * std::complex<double>(std::cos(i * w), -std::sin(i * w));
    // The floor keeps the logarithm finite at an exact zero of the response, at -6000 dB.
    return 20.0 * std::log10(std::max(std::abs(sum), kLogFloor));
}

void computeResponseCurve(const EqSettings& settings, double sampleRate, int chain, const float* dynamicGains,
                          float* out, int count, double loHz, double hiHz) {
    if (count <= 0 || !out) return;
    const double rate = sanitizedRate(sampleRate);
    ResponseGrid grid;
    grid.init(rate);
    // The engine works with Scale clamped to [0, 2]; the curve shows what it does.
    const double scale = ClampSetting(settings.scale, 0.0, 2.0);
    // A chain outside the valid range gives no bit, so no band matches and the curve is 0 dB below
    // Nyquist.
    const std::int32_t chainBit = chain >= 0 && chain < kNumChains ? (1 << chain) : 0;

    std::vector<BandDesign> designs;
    designs.reserve(kNumEqBands);
    // Residuals add across bands, so a single correction filter covers all of them, however many
    // are audible.
    double residualSum[kResponseGridPoints] = {};
    for (int b = 0; b < kNumEqBands; ++b) {
        const EqBandSettings band = clampBandSettings(settings.bands[b]);
        if (!band.on || band.bypass || (chainBits(band.channel) & chainBit) == 0) continue;
        const double extraDb = dynamicGains && isLevelType(band.type) ? dynamicGains[b] : 0.0;
        const BandShape shape = effectiveBandShape(band, scale, extraDb);
        // As in the engine, only a level type is flat at exactly 0 dB; a 0 dB band pass still filters.
        if (!isAudibleBand(band, shape)) continue;
        designs.emplace_back();
        realizeBand(shape, grid, designs.back());
        for (int j = 0; j < kResponseGridPoints; ++j) residualSum[j] += designs.back().residual[j];
    }

    double taps[kCorrectionTaps] = {1.0};
    if (!designs.empty()) {
        MinimumPhaseFir minimumPhase;
        minimumPhase.Design(residualSum, taps);
    }

    const double nyquist = 0.5 * rate;
    for (int i = 0; i < count; ++i) {
        // Equal ratios between points: 4 points from 20 to 20000 Hz fall at 20, 200, 2000 and
        // 20000. Both limits must be above 0, and a single point sits at loHz.
        const double exponent = count < 2 ? 0.0 : static_cast<double>(i) / (count - 1);
        const double hz = loHz * std::pow(hiHz / loHz, exponent);
        if (hz >= nyquist) {
            out[i] = -std::numeric_limits<float>::infinity();
            continue;
        }
        double db = 0.0;
        if (!designs.empty()) {
            const double w = 2.0 * kPi * hz / rate;
            db = firResponseDb(taps, kCorrectionTaps, w);
            for (const BandDesign& design : designs)
                for (int s = 0; s < design.numSections; ++s)
                    db += 20.0 * std::log10(std::max(std::abs(biquadResponse(design.biquads[s], w)), kLogFloor));
        }
        out[i] = static_cast<float>(std::max(-300.0, db));
    }
}

void findResponsePeak(ResponseProbe& probe, PeakReport& report, const BandShape& shape, double sampleRate,
                      int kernelSize) noexcept {
    report = PeakReport{};
    // A notch or a flat level band has no peak to report. The report stays invalid and the probe
    // keeps its earlier kernel.
    if (shape.type == kBandNotch || (isLevelType(shape.type) && shape.gain == 0.0)) return;

    const double rate = sanitizedRate(sampleRate);
    const int N = probeKernelSize(kernelSize);
    const AnalogBand analog = designBand(shape);
    const bool isCutting =
        (shape.type == kBandBell || shape.type == kBandLowShelf || shape.type == kBandHighShelf) && shape.gain < 0.0;
    const double b20 = analogBandDb(analog, 20000.0);
    const double top = 0.49 * rate;
    // A bell or band pass takes its own frequency as the peak, held just below Nyquist; the other
    // types replace this value with the search below.
    double peakHz = std::min(top, shape.freq);

    // Turned so that the wanted extreme is always a maximum: cuts are negated, and a tilt counts
    // by absolute value because it has both a raised and a lowered end.
    const auto peakValue = [&](double hz) noexcept {
        const double v = limitHighBoost(analogBandDb(analog, hz), b20, hz);
        if (shape.type == kBandTilt) return std::fabs(v);
        return isCutting ? -v : v;
    };

    // A coarse logarithmic sweep from 10 Hz to the top finds the best point, and its two
    // neighbours bracket the refinement. The strict comparison keeps the lowest frequency when
    // values tie, as on a flat pass band.
    if (shape.type != kBandBell && shape.type != kBandBandPass) {
        constexpr int kSweep = 600;
        const double ratio = std::pow(top / 10.0, 1.0 / (kSweep - 1));
        int best = 0;
        double bestValue = -std::numeric_limits<double>::infinity();
        for (int i = 0; i < kSweep; ++i) {
            const double value = peakValue(10.0 * std::pow(ratio, i));
            if (value > bestValue) {
                bestValue = value;
                best = i;
            }
        }
        double lo = std::log(10.0 * std::pow(ratio, std::max(best - 1, 0)));
        double hi = std::log(10.0 * std::pow(ratio, std::min(best + 1, kSweep - 1)));
        const double phi = (std::sqrt(5.0) - 1.0) / 2.0;
        // Golden-section search on log frequency: each step keeps 0.618 of the bracket, so 60
        // steps shrink it by a factor of about 3e-13.
        for (int step = 0; step < 60; ++step) {
            const double d = phi * (hi - lo);
            const double x1 = lo + d, x2 = hi - d;
            if (peakValue(std::exp(x2)) > peakValue(std::exp(x1)))
                hi = x1;
            else
                lo = x2;
        }
        peakHz = std::exp(0.5 * (lo + hi));
    }
    report.frequency = peakHz;
    report.analogDb = limitHighBoost(analogBandDb(analog, peakHz), b20, peakHz);
    report.valid = true;

    // The band's linear-phase kernel alone, built as the linear-phase path builds it.
    const int half = N / 2;
    float* magnitudes = probe.mMagnitudes.get();
    FftComplex* work = probe.mWork.get();
    double* kernel = probe.mKernel.get();
    for (int i = 0; i <= half; ++i) {
        // Bin i lies at i rate / N Hz, here in radians per second. With N 8192 at 48 kHz the bins
        // are 5.86 Hz apart.
        const double omega = i * kPi * rate / half;
        const double omega2 = omega * omega;
        double m = std::log(std::max(std::fabs(analog.gain), kLogFloor));
        for (int s = 0; s < analog.numSections; ++s) {
            const AnalogSection& c = analog.sections[s];
            // The section's polynomials at s = j omega: even powers form the real part and the odd
            // power the imaginary part. Half the log of the squared length is then ln of the
            // magnitude, without a square root.
            const double nr = c.num0 - c.num2 * omega2, ni = c.num1 * omega;
            const double dr = c.den0 - c.den2 * omega2, di = c.den1 * omega;
            m += 0.5 * std::log(std::max(nr * nr + ni * ni, kLogFloor)) -
                 0.5 * std::log(std::max(dr * dr + di * di, kLogFloor));
        }
        const double binHz = i * (0.5 * rate) / half;
        // The limit works in dB, so the value goes there and back. It applies only when the band
        // still boosts at 20 kHz.
        if (b20 > 0.0 && binHz > 20000.0) m = limitHighBoost(m * kDbPerNeper, b20, binHz) / kDbPerNeper;
        // exp(-700) is about 1e-304, still a normal double, so the exponential below does not
        // underflow.
        magnitudes[i] = static_cast<float>(std::max(m, -700.0));
    }
    // Zero-phase spectrum delayed by half the kernel: the sign (-1)^i centres the response on sample half.
    for (int i = 0; i <= half; ++i) {
        const double value = std::exp(static_cast<double>(magnitudes[i]));
        work[i] = FftComplex((i % 2 == 0) ? value : -value, 0.0);
    }
    // N - i has the same parity as i, so the mirrored bin keeps its sign. A real, even spectrum
    // gives a real, symmetric kernel, which kernelDb relies on.
    for (int i = 1; i < half; ++i) work[N - i] = work[i];
    probe.mPlan.Transform(work, N, true);
    const int taper = N / 8;
    const int start = half - taper;
    for (int n = 0; n < N; ++n) {
        const int dn = std::abs(n - half);
        // Raised-cosine fade over the outer eighth on each side. For N 8192, taps up to 3072 from
        // the centre keep weight 1, at 3584 the weight is 0.5, and at tap 0 it reaches 0.
        const double edge = dn <= start ? 1.0 : 0.5 + 0.5 * std::cos(kPi * (dn - start) / taper);
        kernel[n] = edge * work[n].real() / N;
    }
    // Size and rate must be set before the measurements below, because kernelDb takes both from
    // the probe.
    probe.mSize = N;
    probe.mRate = rate;

    // Realised extreme within three bins of the peak, in eighth-bin steps.
    const bool seekMinimum = shape.type == kBandTilt ? report.analogDb < 0.0 : isCutting;
    double extreme = seekMinimum ? 1e300 : -1e300;
    const double step = rate / N / 8.0;
    for (int i = -24; i <= 24; ++i) {
        const double hz = peakHz + i * step;
        if (hz <= 0.0 || hz >= 0.5 * rate) continue;
        const double db = probe.kernelDb(hz);
        extreme = seekMinimum ? std::min(extreme, db) : std::max(extreme, db);
    }
    report.realizedDb = extreme;
    // Positive means too weak in both directions: a +12 dB peak realised as 11.4 and a -12 dB dip
    // realised as -11.4 both give 0.6.
    report.shortfallDb = seekMinimum ? extreme - report.analogDb : report.analogDb - extreme;

    const bool isBrickwall = std::clamp<std::int32_t>(shape.slope, 0, kBrickwallSlope) == kBrickwallSlope;
    if ((shape.type == kBandLowCut || shape.type == kBandHighCut) && isBrickwall) {
        double worst = -300.0;
        if (shape.type == kBandHighCut) {
            // Scanning starts a sixth of an octave beyond the cutoff, which leaves the transition
            // out, and moves in 1 % steps.
            for (double hz = shape.freq * std::pow(2.0, 1.0 / 6.0); hz < top; hz *= 1.01)
                worst = std::max(worst, probe.kernelDb(hz));
        } else {
            for (double hz = 10.0; hz <= shape.freq * std::pow(2.0, -1.0 / 6.0); hz *= 1.01)
                worst = std::max(worst, probe.kernelDb(hz));
        }
        // The highest leak becomes a positive attenuation, so -80 dB reports 80. The 0.001 minimum
        // keeps a stop band that leaks at 0 dB or more distinct from the 0 that means no figure.
        report.stopbandDb = worst > -299.0 ? std::max(-worst, 0.001) : 0.0;
    }
}

}  // namespace nuvel
