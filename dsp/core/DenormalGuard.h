#pragma once
// DenormalGuard: flush-to-zero and denormals-are-zero for the lifetime of the guard, typically one block.
// Denormal results become 0 and denormal inputs read as 0, so decaying filter tails never fall into the slow
// path of the processor. The constructor saves the caller's whole control word and the destructor writes it
// back exactly (rounding mode and exception masks included). x86-64 (SSE control register); elsewhere it does
// nothing. No allocation; audio thread; one guard per scope, not shared between threads.

#if defined(__x86_64__) || defined(_M_X64) || defined(__SSE2__)
#include <pmmintrin.h>
#include <xmmintrin.h>
#define NUVEL_HAS_MXCSR 1
#else
#define NUVEL_HAS_MXCSR 0
#endif

namespace nuvel {

class DenormalGuard {
public:
#if NUVEL_HAS_MXCSR
    DenormalGuard() noexcept : mSaved(_mm_getcsr()) { _mm_setcsr(mSaved | _MM_FLUSH_ZERO_ON | _MM_DENORMALS_ZERO_ON); }
    ~DenormalGuard() { _mm_setcsr(mSaved); }
#else
    DenormalGuard() noexcept = default;
#endif
    DenormalGuard(const DenormalGuard&) = delete;
    DenormalGuard& operator=(const DenormalGuard&) = delete;

private:
#if NUVEL_HAS_MXCSR
    unsigned int mSaved;
#endif
};

}  // namespace nuvel
