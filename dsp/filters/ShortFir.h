#pragma once

// ShortFir: a 128-tap FIR run in place on one chain of the minimum-phase equaliser path. It carries the
// minimum-phase correction of the chain's bands (the part of the analog curve the state-variable sections
// miss). A new kernel is reached by a linear glide of every tap across one control block, so a redesign never
// clicks; the last step of a glide lands on the target exactly.
//
//   block --> history[fill ..] --> sum_j kernel[j] x[p - j] --> block (overwritten)
//
// No latency of its own beyond the kernel's. No allocation; everything is a fixed-size member. Audio thread.

#include <cstdint>

namespace nuvel {

// Inner loops of ShortFir::Process, the shared FIR kernels (FirKernels.h) at 128 taps: the AVX2 form where the
// processor has it. `input` points into the history at the first sample of the stretch; reads reach 127 samples
// back. Both compute y[i] = sum over j = 0..127 of kernel[j] x[i - j].
void firBlockStatic(const double* kernel, const double* input, double* output, int n) noexcept;
// Before each output the kernel moves by `increment`, except on step `lastStep` (or never when it is -1),
// where it becomes `target` exactly, so no rounding error accumulates over a glide.
void firBlockRamp(double* kernel, const double* increment, const double* target, int lastStep, const double* input,
                  double* output, int n) noexcept;

struct ShortFir {
    static constexpr int kNumTaps = 128;
    static constexpr int kNumPast = kNumTaps - 1;
    static constexpr int kMaxBlock = 2048;
    static constexpr int kHistorySize = kNumPast + kMaxBlock;  // 2175
    // The glide advances in stretches of at most this many samples.
    static constexpr int kRampChunk = 16;

    uint8_t active = 0;       // 0: bypassed, the block is left untouched
    uint8_t needsUpdate = 0;  // set by the engine when the chain's bands changed
    double kernel[kNumTaps] = {};
    double increment[kNumTaps] = {};
    double target[kNumTaps] = {};
    int32_t rampLeft = 0;  // samples of glide still to run (0: static)
    double history[kHistorySize] = {};
    int32_t fill = kNumPast;  // write position in history

    // Filters n samples in place (any n >= 0). Audio thread; no allocation.
    void Process(double* samples, int n) noexcept;

    // Both flags cleared, kernel, increment and target zero, past samples zero, no glide. No allocation.
    void Reset() noexcept;
    // Takes an inactive filter into use: unit impulse kernel, the 127 past samples cleared, active.
    void Activate() noexcept;
    // kernel = target at once, no glide.
    void SnapToTarget() noexcept;
    // Glides the kernel to target across exactly numSamples samples (numSamples >= 1).
    void GlideToTarget(int numSamples) noexcept;
    // True when the kernel is exactly the unit impulse (first tap 1, the other 127 exactly 0).
    bool HasUnitImpulse() const noexcept;
    // Writes the unit impulse into taps[0..127].
    static void SetUnitImpulse(double* taps) noexcept;

private:
    void ProcessChunk(double* samples, int n) noexcept;
};

}  // namespace nuvel
