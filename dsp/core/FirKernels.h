#pragma once

// FirKernels: the direct-form FIR inner loops shared by the short filters (the equaliser's chain correction, the
// resamplers' phases). No state, no allocation; any thread.
//
//   output[i] = sum over j = 0 .. numTaps-1 of taps[j] input[i - j],   i = 0 .. n-1
//
// `input` points at the sample of output 0; reads reach numTaps - 1 samples before it and n - 1 after.
// Each operation has a dispatching entry point, its plain form (the reference: taps summed in order, one
// multiply and one add each) and, on x86-64, an AVX2 form chosen at run time (see CpuFeatures.h). The AVX2
// forms fuse each multiply-add, so they agree with the plain forms to rounding, not bit for bit; the glide's
// tap values are bit-identical in every form.

namespace nuvel {

// Fixed taps.
void firDirect(const double* taps, int numTaps, const double* input, double* output, int n) noexcept;
void firDirectPlain(const double* taps, int numTaps, const double* input, double* output, int n) noexcept;
// Only where hasAvx2Fma().
void firDirectAvx2(const double* taps, int numTaps, const double* input, double* output, int n) noexcept;

// Gliding taps: before output s every tap moves by its increment, except at s == lastStep (never when -1),
// where the taps become `target` exactly, so no rounding error accumulates over a glide. `taps` holds the
// moved values on return.
void firGlide(double* taps, const double* increment, const double* target, int numTaps, int lastStep,
              const double* input, double* output, int n) noexcept;
void firGlidePlain(double* taps, const double* increment, const double* target, int numTaps, int lastStep,
                   const double* input, double* output, int n) noexcept;
// Only where hasAvx2Fma().
void firGlideAvx2(double* taps, const double* increment, const double* target, int numTaps, int lastStep,
                  const double* input, double* output, int n) noexcept;

}  // namespace nuvel
