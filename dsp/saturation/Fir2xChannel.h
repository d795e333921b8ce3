#pragma once
// Fir2xChannel: one channel of the 2x linear-phase FIR path over the shared tables, for engines that run a
// stage at twice their rate.
//
//   x --Up: 95-tap half-band, gain 2 (48 taps + a 23-sample copy)--> (first, second) per input sample
//     --[the owner's 2x stage]--> Down: 179-tap low-pass kept at each pair's first sample --> y
//
// Up and Down together delay by exactly 68 base-rate samples (47 + 89 at the doubled rate) with linear phase
// and unity gain at DC; an owner that mixes the path with an unprocessed signal delays that by kLatency.
// Histories are linear buffers compacted when a call would run past their end, so every convolution reads
// contiguous memory; calls longer than kMaxCall samples are split inside. Down with compute false keeps the
// decimator's history current without its arithmetic (a path that is not heard stays ready to take over).
// Plain value; no allocation; audio thread.

#include <cstdint>

namespace nuvel {

// The convolutions of Up and Down by form, bit-identical to each other: the plain one (the reference) and the AVX
// one, only where hasAvx() (dsp/core/CpuFeatures.h). Interpolation: x the first of n new history samples, 47 older
// ones before it; n pairs out. Decimation: the first of n new pairs of each phase, 89 older ones before them; n
// samples out.
void fir2xInterpolatePlain(const double* x, int n, double* first, double* second) noexcept;
void fir2xInterpolateAvx(const double* x, int n, double* first, double* second) noexcept;
void fir2xDecimatePlain(const double* first, const double* second, int n, double* output) noexcept;
void fir2xDecimateAvx(const double* first, const double* second, int n, double* output) noexcept;

class Fir2xChannel {
public:
    static constexpr int kLatency = 68;
    static constexpr int kMaxCall = 64;  // samples handled between two compaction checks

    // Builds the shared tables on first use (the first instance allocates nothing but them) and clears.
    Fir2xChannel() noexcept;

    // History zero, positions at their starts.
    void Clear() noexcept;
    // n base-rate samples in; n samples of each 2x phase out (first is the earlier of each pair). n <= 0 does
    // nothing. Outputs may not alias the input.
    void Up(const double* input, int n, double* first, double* second) noexcept;
    // n pairs in; with compute, n base-rate samples out, else output is not written (and may be null).
    void Down(const double* first, const double* second, int n, double* output, bool compute) noexcept;

private:
    static constexpr int kUpPast = 47;    // interpolator taps reaching back
    static constexpr int kDownPast = 89;  // decimator taps reaching back on each phase
    static constexpr int kUpSize = kUpPast + 1024;
    static constexpr int kDownSize = kDownPast + 1024;

    void UpChunk(const double* input, int n, double* first, double* second) noexcept;
    void DownChunk(const double* first, const double* second, int n, double* output, bool compute) noexcept;

    double mUpHistory[kUpSize];
    double mDownFirst[kDownSize];
    double mDownSecond[kDownSize];
    int32_t mUpPosition = kUpPast;
    int32_t mDownPosition = kDownPast;
};

}  // namespace nuvel
