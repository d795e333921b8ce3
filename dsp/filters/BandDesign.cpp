#include "dsp/filters/BandDesign.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <numbers>

#include "dsp/core/CpuFeatures.h"
#if NUVEL_HAS_AVX2_KERNELS
#include <immintrin.h>
#endif

#include "dsp/core/LogKernels.h"
#include "dsp/filters/BrickwallPrototype.h"

namespace nuvel {

namespace {

constexpr double kPi = std::numbers::pi;
constexpr double kLn10 = std::numbers::ln10;
constexpr double kLogFloor = 1e-300;
constexpr double kSqrtHalf = 0.70710678118654752440;  // sqrt(0.5): the Butterworth pair's Q

// Roots above 0.93 x Nyquist (rad/s) are faded towards the origin, reaching it at 1.4 x Nyquist: the
// matched-z mapping of such roots would otherwise fold them back into the audible band.
constexpr double kRootFadeStart = 0.93;
constexpr double kRootFadeEnd = 1.4;
constexpr double kMaxRootAngle = 0.999 * kPi;

struct Section2 {
    double c1 = 0.0, c2 = 0.0;
};

// One power ratio of a section: the analog quadratic x s^2 + y s + z against its digital match, zeros over
// poles (sign > 0) or the other way round.
struct RatioPass {
    double x = 0.0, y = 0.0, z = 0.0;
    Section2 digital;
    bool isZeros = true;
};

// Log-magnitude errors of one section over the usable grid: E collects exact log terms, the ratio passes are kept
// until the section's quadratics are matched and then run over the grid together, the products of their numerators
// and of their denominators divided once per point into P (whose log is taken once at the end).
// E is set up at the first exact term.
struct MatchAccumulators {
    static constexpr int kMaxPasses = 4;  // a section's zeros and poles take one each
    double E[kResponseGridPoints];
    double P[kResponseGridPoints];
    RatioPass passes[kMaxPasses];
    std::int32_t numPasses = 0;
    bool useAvx = false;  // the ratio passes in AVX (the same bits)
    bool hasExact = false;

    // E, zero at the first exact term, for `last` + 1 grid points.
    double* Exact(int last) noexcept {
        if (!hasExact) std::fill(E, E + last + 1, 0.0);
        hasExact = true;
        return E;
    }
};

double logFloor(double x) noexcept { return std::log(std::max(x, kLogFloor)); }

// ln((x/2) / sin(x/2)), with its series near 0 where the quotient loses precision.
double logHalfAngleRatio(double x) noexcept {
    const double half = 0.5 * x;
    if (std::fabs(half) < 1e-4) return half * half / 6.0;
    return std::log(half / std::sin(half));
}

std::complex<double> matchRoot(std::complex<double> root, double sampleRate) noexcept {
    const double theta = std::clamp(root.imag() / sampleRate, -kMaxRootAngle, kMaxRootAngle);
    const double rho = std::exp(root.real() / sampleRate);
    std::complex<double> z(rho * std::cos(theta), rho * std::sin(theta));
    const double m = std::abs(root);
    const double lo = kRootFadeStart * kPi * sampleRate;
    const double hi = kRootFadeEnd * kPi * sampleRate;
    if (m > lo) {
        const double t = m >= hi ? 1.0 : std::log(m / lo) / std::log(hi / lo);
        z *= 1.0 - t;
    }
    return z;
}

// The section's ratio passes from grid point `first` on: P = max(product of numerators / product of
// denominators, floor), the first pass's powers taken as they are (1 x power is power), 1 without a pass.
void runRatioPassesFrom(int first, const MatchAccumulators& acc, const ResponseGrid& grid, double* P,
                        int count) noexcept {
    for (int j = first; j < count; ++j) {
        double num = 1.0, den = 1.0;
        for (int k = 0; k < acc.numPasses; ++k) {
            const RatioPass& pass = acc.passes[k];
            const double re = 1.0 + pass.digital.c1 * grid.cosW[j] + pass.digital.c2 * grid.cos2W[j];
            const double im = pass.digital.c1 * grid.sinW[j] + pass.digital.c2 * grid.sin2W[j];
            const double D = re * re + im * im;
            const double omega = grid.omega[j];
            const double real = pass.z - pass.x * omega * omega;
            const double imag = pass.y * omega;
            const double A = real * real + imag * imag;
            const double n = pass.isZeros ? A : D;
            const double d = pass.isZeros ? D : A;
            num = k == 0 ? n : num * n;
            den = k == 0 ? d : den * d;
        }
        P[j] = std::max(num / den, kLogFloor);
    }
}

#if NUVEL_HAS_AVX2_KERNELS
// One pass's constants in registers.
struct RatioPassAvx {
    __m256d c1, c2, x, y, z;
    bool isZeros;
};

// The numerator and denominator of one pass at four grid points.
NUVEL_TARGET_AVX inline void ratioPowersAvx(const RatioPassAvx& pass, __m256d cosW, __m256d cos2W, __m256d sinW,
                                            __m256d sin2W, __m256d omega, __m256d& num, __m256d& den) noexcept {
    const __m256d one = _mm256_set1_pd(1.0);
    const __m256d re = _mm256_add_pd(_mm256_add_pd(one, _mm256_mul_pd(pass.c1, cosW)), _mm256_mul_pd(pass.c2, cos2W));
    const __m256d im = _mm256_add_pd(_mm256_mul_pd(pass.c1, sinW), _mm256_mul_pd(pass.c2, sin2W));
    const __m256d D = _mm256_add_pd(_mm256_mul_pd(re, re), _mm256_mul_pd(im, im));
    const __m256d real = _mm256_sub_pd(pass.z, _mm256_mul_pd(_mm256_mul_pd(pass.x, omega), omega));
    const __m256d imag = _mm256_mul_pd(pass.y, omega);
    const __m256d A = _mm256_add_pd(_mm256_mul_pd(real, real), _mm256_mul_pd(imag, imag));
    num = pass.isZeros ? A : D;
    den = pass.isZeros ? D : A;
}

// Four grid points at a time with the plain form's operations in its order and no fused multiply-add: the same bits.
// std::max(p, floor) keeps p unless p < floor, as max_pd(floor, p) does. kPasses is the section's count of passes
// (a bell's zeros and poles take two), or -1 for any count.
template <int kPasses>
NUVEL_TARGET_AVX void runRatioPassesAvx(const MatchAccumulators& acc, const ResponseGrid& grid, double* P,
                                        int count) noexcept {
    const int numPasses = kPasses >= 0 ? kPasses : acc.numPasses;
    RatioPassAvx passes[MatchAccumulators::kMaxPasses];
    for (int k = 0; k < numPasses; ++k) {
        const RatioPass& pass = acc.passes[k];
        passes[k] = {_mm256_set1_pd(pass.digital.c1), _mm256_set1_pd(pass.digital.c2), _mm256_set1_pd(pass.x),
                     _mm256_set1_pd(pass.y), _mm256_set1_pd(pass.z), pass.isZeros};
    }
    const __m256d floor = _mm256_set1_pd(kLogFloor);
    // The last group may run past the usable points while it stays inside the grid: the grid repeats its last
    // angle there, and nothing reads the ratios above the usable points.
    int j = 0;
    for (; j < count && j + 4 <= kResponseGridPoints; j += 4) {
        const __m256d cosW = _mm256_loadu_pd(grid.cosW + j), cos2W = _mm256_loadu_pd(grid.cos2W + j);
        const __m256d sinW = _mm256_loadu_pd(grid.sinW + j), sin2W = _mm256_loadu_pd(grid.sin2W + j);
        const __m256d omega = _mm256_loadu_pd(grid.omega + j);
        __m256d num = _mm256_set1_pd(1.0), den = num;
        for (int k = 0; k < numPasses; ++k) {
            __m256d n, d;
            ratioPowersAvx(passes[k], cosW, cos2W, sinW, sin2W, omega, n, d);
            num = k == 0 ? n : _mm256_mul_pd(num, n);
            den = k == 0 ? d : _mm256_mul_pd(den, d);
        }
        _mm256_storeu_pd(P + j, _mm256_max_pd(floor, _mm256_div_pd(num, den)));
    }
    runRatioPassesFrom(j, acc, grid, P, count);
}
#endif

void runRatioPasses(const MatchAccumulators& acc, const ResponseGrid& grid, double* P, int count) noexcept {
#if NUVEL_HAS_AVX2_KERNELS
    if (acc.useAvx) {
        switch (acc.numPasses) {
        case 1: return runRatioPassesAvx<1>(acc, grid, P, count);
        case 2: return runRatioPassesAvx<2>(acc, grid, P, count);
        default: return runRatioPassesAvx<-1>(acc, grid, P, count);
        }
    }
#endif
    runRatioPassesFrom(0, acc, grid, P, count);
}

void accumulateRatio(double x, double y, double z, double sign, Section2 digital, MatchAccumulators& acc) noexcept {
    if (acc.numPasses < MatchAccumulators::kMaxPasses) acc.passes[acc.numPasses++] = {x, y, z, digital, sign > 0.0};
}

// Maps x s^2 + y s + z onto 1 + c1 z^-1 + c2 z^-2 and adds the log-magnitude error (analog over digital),
// scaled by sign, to the accumulators.
Section2 matchQuadratic(double x, double y, double z, double sign, const ResponseGrid& grid,
                        MatchAccumulators& acc) noexcept {
    const double fs = grid.sampleRate;
    // ln fs, wanted only by the exactly matched zeros: a section of poles or of zeros off the axes, the common
    // case, would pay a logarithm for nothing.
    const auto logRate = [fs] { return std::log(fs); };
    const int last = grid.usableCount;

    if (x == 0.0 && y == 0.0) {
        const double term = sign * logFloor(std::fabs(z));
        double* E = acc.Exact(last);
        for (int j = 0; j <= last; ++j) E[j] += term;
        return {};
    }
    if (x == 0.0 && z == 0.0) {  // one zero at 0 Hz, matched exactly by 1 - z^-1
        const double term = logFloor(std::fabs(y)) + logRate();
        double* E = acc.Exact(last);
        for (int j = 0; j <= last; ++j) E[j] += sign * (term + logHalfAngleRatio(grid.w[j]));
        return {-1.0, 0.0};
    }
    if (x == 0.0) {
        const std::complex<double> zr = matchRoot({-z / y, 0.0}, fs);
        const Section2 digital{-zr.real(), 0.0};
        accumulateRatio(x, y, z, sign, digital, acc);
        return digital;
    }
    if (y == 0.0 && z == 0.0) {  // two zeros at 0 Hz
        const double term = logFloor(std::fabs(x)) + 2.0 * logRate();
        double* E = acc.Exact(last);
        for (int j = 0; j <= last; ++j) E[j] += sign * (term + 2.0 * logHalfAngleRatio(grid.w[j]));
        return {-2.0, 1.0};
    }
    if (z == 0.0) {  // x s (s + y/x)
        const Section2 a = matchQuadratic(0.0, x, 0.0, sign, grid, acc);
        const Section2 b = matchQuadratic(0.0, 1.0, y / x, sign, grid, acc);
        return {a.c1 + b.c1, a.c1 * b.c1};
    }
    if (y == 0.0 && z / x > 0.0) {  // zeros on the imaginary axis go onto the unit circle
        const double omega = std::sqrt(z / x);
        const double t = omega / fs;
        if (omega <= kRootFadeStart * kPi * fs && t < kMaxRootAngle) {
            const double term = logFloor(std::fabs(x)) + 2.0 * logRate();
            double* E = acc.Exact(last);
            for (int j = 0; j <= last; ++j)
                E[j] += sign * (term + logHalfAngleRatio(grid.w[j] + t) + logHalfAngleRatio(t - grid.w[j]));
            return {-2.0 * std::cos(t), 1.0};
        }
    }

    Section2 digital;
    const double d = y * y - 4.0 * x * z;
    if (d < 0.0) {
        const std::complex<double> zr = matchRoot({-y / (2.0 * x), std::sqrt(-d) / (2.0 * std::fabs(x))}, fs);
        digital = {-2.0 * zr.real(), zr.real() * zr.real() + zr.imag() * zr.imag()};
    } else {
        // Numerically stable split of two real roots.
        const double sigma = y >= 0.0 ? 1.0 : -1.0;
        const double q = -0.5 * (y + sigma * std::sqrt(d));
        const double r1 = q / x;
        const double r2 = q != 0.0 ? z / q : 0.0;
        const double ra = matchRoot({r1, 0.0}, fs).real();
        const double rb = matchRoot({r2, 0.0}, fs).real();
        digital = {-(ra + rb), ra * rb};
    }
    accumulateRatio(x, y, z, sign, digital, acc);
    return digital;
}

std::complex<double> biquadAt(const Biquad& bq, double w) noexcept {
    const std::complex<double> z1 = std::polar(1.0, -w);
    const std::complex<double> z2 = z1 * z1;
    return (bq.b0 + bq.b1 * z1 + bq.b2 * z2) / (1.0 + bq.a1 * z1 + bq.a2 * z2);
}

const BrickwallPrototype& brickwallPrototype() noexcept {
    static const BrickwallPrototype proto = Brickwall();
    return proto;
}

void addSection(AnalogBand& band, double num2, double num1, double num0, double den2, double den1,
                double den0) noexcept {
    band.sections[band.numSections++] = {num2, num1, num0, den2, den1, den0};
}

// Q of pair i (1-based) of an order-n Butterworth-like layout; the last pair carries the band's Q.
double pairQ(int i, int order, double q) noexcept {
    const double theta = order % 2 == 0 ? (2.0 * i - 1.0) * kPi / (2.0 * order) : i * kPi / order;
    double qi = 1.0 / (2.0 * std::cos(theta));
    if (i == order / 2) qi *= q / kSqrtHalf;
    return qi;
}

}  // namespace

void ResponseGrid::init(double rate) noexcept {
    if (!(rate > 0.0)) rate = 48000.0;
    sampleRate = rate;
    const double nyquist = 0.5 * rate;
    const double usableHz = std::min(0.928 * nyquist, 20500.0);
    usableCount = std::min(256, static_cast<int>(std::floor(usableHz / nyquist * 256.0)));
    for (int i = 0; i < kResponseGridPoints; ++i) {
        const double angle = std::min(i, static_cast<int>(usableCount)) * kPi / 256.0;
        w[i] = angle;
        omega[i] = angle * rate;
        cosW[i] = std::cos(angle);
        sinW[i] = std::sin(angle);
        cos2W[i] = std::cos(2.0 * angle);
        sin2W[i] = std::sin(2.0 * angle);
    }
}

AnalogBand designBand(const BandShape& shape) noexcept {
    AnalogBand band;
    const double w0 = 2.0 * kPi * shape.freq;
    const double A = std::pow(10.0, shape.gain / 40.0);
    const double Q = shape.q;
    const int slope = std::clamp<std::int32_t>(shape.slope, 0, kBrickwallSlope);
    const int order = static_cast<int>(SlopeTable[slope] / 6.0);

    switch (shape.type) {
    case kBandBell:
        addSection(band, 1.0, A * w0 / Q, w0 * w0, 1.0, w0 / (A * Q), w0 * w0);
        break;
    case kBandTilt: {
        const double sqrtA = std::sqrt(A);
        addSection(band, A, sqrtA * w0 / Q, w0 * w0, 1.0, sqrtA * w0 / Q, A * w0 * w0);
        break;
    }
    case kBandNotch:
        addSection(band, 1.0, 0.0, w0 * w0, 1.0, w0 / Q, w0 * w0);
        break;
    case kBandBandPass:
        band.gain = std::pow(10.0, shape.gain / 20.0);
        addSection(band, 0.0, w0 / Q, 0.0, 1.0, w0 / Q, w0 * w0);
        break;
    case kBandLowShelf:
    case kBandHighShelf: {
        const bool isLow = shape.type == kBandLowShelf;
        if (order == 2) {
            const double sqrtA = std::sqrt(A);
            band.gain = A;
            if (isLow)
                addSection(band, 1.0, sqrtA * w0 / Q, A * w0 * w0, A, sqrtA * w0 / Q, w0 * w0);
            else
                addSection(band, A, sqrtA * w0 / Q, w0 * w0, 1.0, sqrtA * w0 / Q, A * w0 * w0);
            break;
        }
        const double G = A * A;
        const double rz = std::pow(G, 1.0 / (2.0 * order));
        const double rp = std::pow(G, -1.0 / (2.0 * order));
        const double rhoZ = (isLow ? rz : rp) * w0;
        const double rhoP = (isLow ? rp : rz) * w0;
        for (int i = 1; i <= order / 2; ++i) {
            const double qi = pairQ(i, order, Q);
            addSection(band, 1.0, rhoZ / qi, rhoZ * rhoZ, 1.0, rhoP / qi, rhoP * rhoP);
        }
        if (order % 2 != 0) addSection(band, 0.0, 1.0, rhoZ, 0.0, 1.0, rhoP);
        band.gain = isLow ? 1.0 : G;
        break;
    }
    case kBandLowCut:
    case kBandHighCut: {
        const bool isLow = shape.type == kBandLowCut;
        if (slope == kBrickwallSlope) {
            const BrickwallPrototype& proto = brickwallPrototype();
            for (int i = 0; i < 5; ++i) {
                if (isLow)  // u = w0 / s
                    addSection(band, proto.z[i], 0.0, w0 * w0, proto.b[i], proto.a[i] * w0, w0 * w0);
                else  // u = s / w0
                    addSection(band, 1.0, 0.0, proto.z[i] * w0 * w0, 1.0, proto.a[i] * w0, proto.b[i] * w0 * w0);
            }
            band.gain = proto.K;
            break;
        }
        for (int i = 1; i <= order / 2; ++i) {
            const double qi = pairQ(i, order, Q);
            if (isLow)
                addSection(band, 1.0, 0.0, 0.0, 1.0, w0 / qi, w0 * w0);
            else
                addSection(band, 0.0, 0.0, w0 * w0, 1.0, w0 / qi, w0 * w0);
        }
        if (order % 2 != 0) {
            if (isLow)
                addSection(band, 0.0, 1.0, 0.0, 0.0, 1.0, w0);
            else
                addSection(band, 0.0, 0.0, w0, 0.0, 1.0, w0);
        }
        break;
    }
    default:
        break;
    }
    return band;
}

namespace {
void realizeBandWith(const BandShape& shape, const ResponseGrid& grid, BandDesign& design, bool useAvx) noexcept;
}  // namespace

void realizeBand(const BandShape& shape, const ResponseGrid& grid, BandDesign& design) noexcept {
    if (hasAvx())
        realizeBandAvx(shape, grid, design);
    else
        realizeBandPlain(shape, grid, design);
}

void realizeBandPlain(const BandShape& shape, const ResponseGrid& grid, BandDesign& design) noexcept {
    realizeBandWith(shape, grid, design, false);
}

void realizeBandAvx(const BandShape& shape, const ResponseGrid& grid, BandDesign& design) noexcept {
    realizeBandWith(shape, grid, design, true);
}

namespace {
// The per-section passes around the logarithms, in AVX where chosen: element by element the same operations, and
// the sum in the same four running sums, so the same bits.
void addExactTermsFrom(int first, const MatchAccumulators& acc, double* error, int count) noexcept {
    for (int j = first; j < count; ++j) error[j] += acc.E[j];
}

// The sum of x in four running sums, point j into sum j mod 4, then (s0 + s1) + (s2 + s3): four add chains instead
// of one, whose latency bounded the sum. lanes holds the running sums from point `first` on.
double sumByLanesFrom(int first, double (&lanes)[4], const double* x, int count) noexcept {
    for (int j = first; j < count; ++j) lanes[j & 3] += x[j];
    return (lanes[0] + lanes[1]) + (lanes[2] + lanes[3]);
}

void addResidualFrom(int first, const double* error, double mean, double* residual, int count) noexcept {
    for (int j = first; j < count; ++j) residual[j] += error[j] - mean;
}

#if NUVEL_HAS_AVX2_KERNELS
NUVEL_TARGET_AVX void addExactTermsAvx(const MatchAccumulators& acc, double* error, int count) noexcept {
    int j = 0;
    for (; j + 4 <= count; j += 4)
        _mm256_storeu_pd(error + j, _mm256_add_pd(_mm256_loadu_pd(error + j), _mm256_loadu_pd(acc.E + j)));
    addExactTermsFrom(j, acc, error, count);
}

NUVEL_TARGET_AVX double sumByLanesAvx(const double* x, int count) noexcept {
    __m256d sum = _mm256_setzero_pd();
    int j = 0;
    for (; j + 4 <= count; j += 4) sum = _mm256_add_pd(sum, _mm256_loadu_pd(x + j));
    double lanes[4];
    _mm256_storeu_pd(lanes, sum);
    return sumByLanesFrom(j, lanes, x, count);
}

NUVEL_TARGET_AVX void addResidualAvx(const double* error, double mean, double* residual, int count) noexcept {
    const __m256d m = _mm256_set1_pd(mean);
    int j = 0;
    for (; j + 4 <= count; j += 4) {
        const __m256d r = _mm256_add_pd(_mm256_loadu_pd(residual + j), _mm256_sub_pd(_mm256_loadu_pd(error + j), m));
        _mm256_storeu_pd(residual + j, r);
    }
    addResidualFrom(j, error, mean, residual, count);
}
#endif

// Adds the exact log terms to the errors; returns the errors' sum.
double addExactTerms(const MatchAccumulators& acc, double* error, int count) noexcept {
    // Without exact terms adding zeros would change no error (a logarithm here is never -0).
#if NUVEL_HAS_AVX2_KERNELS
    if (acc.useAvx) {
        if (acc.hasExact) addExactTermsAvx(acc, error, count);
        return sumByLanesAvx(error, count);
    }
#endif
    if (acc.hasExact) addExactTermsFrom(0, acc, error, count);
    double lanes[4] = {0.0, 0.0, 0.0, 0.0};
    return sumByLanesFrom(0, lanes, error, count);
}

void addResidual(const double* error, double mean, double* residual, int count, bool useAvx) noexcept {
#if NUVEL_HAS_AVX2_KERNELS
    if (useAvx) return addResidualAvx(error, mean, residual, count);
#endif
    (void)useAvx;
    addResidualFrom(0, error, mean, residual, count);
}

void realizeBandWith(const BandShape& shape, const ResponseGrid& grid, BandDesign& design, bool useAvx) noexcept {
    const AnalogBand analog = designBand(shape);
    const int last = grid.usableCount;
    design.numSections = analog.numSections;
    for (int j = 0; j < kResponseGridPoints; ++j) design.residual[j] = 0.0;
    static constexpr Biquad kPassThrough{};
    for (int s = analog.numSections; s < kMaxBandSections; ++s) design.biquads[s] = kPassThrough;

    MatchAccumulators acc;
    acc.useAvx = useAvx;
    for (int s = 0; s < analog.numSections; ++s) {
        const AnalogSection& section = analog.sections[s];
        acc.hasExact = false;
        acc.numPasses = 0;
        const Section2 zeros = matchQuadratic(section.num2, section.num1, section.num0, +1.0, grid, acc);
        const Section2 poles = matchQuadratic(section.den2, section.den1, section.den0, -1.0, grid, acc);

        // The section gain is the geometric mean of the analog-over-digital magnitude across the grid,
        // so the section's log error has zero mean and only its shape is left to the residual.
        // The ratios' logarithms in one vector pass: a design per band and control block makes this loop the
        // dearest part of a moving dynamic band.
        double error[kResponseGridPoints];
        runRatioPasses(acc, grid, acc.P, last + 1);
        log10ArrayAffine(acc.P, error, last + 1, 0.0, 0.5 * kLn10);
        const double mean = addExactTerms(acc, error, last + 1) / (last + 1);
        const double gain = std::exp(mean);
        design.biquads[s] = {gain, gain * zeros.c1, gain * zeros.c2, poles.c1, poles.c2};
        addResidual(error, mean, design.residual, last + 1, useAvx);
    }
    if (analog.numSections > 0) {
        design.biquads[0].b0 *= analog.gain;
        design.biquads[0].b1 *= analog.gain;
        design.biquads[0].b2 *= analog.gain;
    }
    for (int j = last + 1; j < kResponseGridPoints; ++j) design.residual[j] = design.residual[last];

    const double nyquist = 0.5 * grid.sampleRate;
    const double boostAt20k = analogBandDb(analog, 20000.0);
    if (boostAt20k > 0.0 && nyquist > 20000.0) {
        for (int j = 0; j < kResponseGridPoints; ++j) {
            const double hz = j * nyquist / 256.0;
            if (hz <= 20000.0) continue;
            std::complex<double> H = 1.0;
            for (int s = 0; s < design.numSections; ++s) H *= biquadAt(design.biquads[s], j * kPi / 256.0);
            const double target = limitHighBoost(analogBandDb(analog, hz), boostAt20k, hz);
            design.residual[j] = target * kLn10 / 20.0 - logFloor(std::abs(H));
        }
    }
}
}  // namespace

double analogBandDb(const AnalogBand& analog, double hz) noexcept {
    const double omega = 2.0 * kPi * hz;
    const double omega2 = omega * omega;
    double S = logFloor(std::fabs(analog.gain));
    for (int s = 0; s < analog.numSections; ++s) {
        const AnalogSection& c = analog.sections[s];
        const double nr = c.num0 - c.num2 * omega2, ni = c.num1 * omega;
        const double dr = c.den0 - c.den2 * omega2, di = c.den1 * omega;
        S += 0.5 * logFloor(nr * nr + ni * ni) - 0.5 * logFloor(dr * dr + di * di);
    }
    return S * 20.0 / kLn10;
}

double limitHighBoost(double db, double boostAt20kDb, double hz) noexcept {
    if (hz <= 20000.0 || !(boostAt20kDb > 0.0)) return db;
    const double fade = hz >= 22000.0 ? 0.0 : 0.5 + 0.5 * std::cos(kPi * (hz - 20000.0) / 2000.0);
    return std::min(db, fade * boostAt20kDb);
}

}  // namespace nuvel
