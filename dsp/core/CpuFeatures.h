#pragma once

// Run-time choice of the shared kernels' vector forms. Every build targets baseline x86-64 (the Windows
// product must load on any x86-64 processor), so a kernel's AVX2 form is compiled with a function-level
// target attribute and called only where the processor and the operating system support it. Each kernel keeps
// its plain form: the reference its vector form is tested against, and the fallback.

#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
#define NUVEL_HAS_AVX2_KERNELS 1
// Marks a function compiled for AVX2 with fused multiply-add; call it only when hasAvx2Fma() is true.
#define NUVEL_TARGET_AVX2 __attribute__((target("avx2,fma")))
// Marks a function compiled for AVX without fused multiply-add, for kernels that must round exactly as their
// plain form; call it only when hasAvx() is true.
#define NUVEL_TARGET_AVX __attribute__((target("avx")))
#else
#define NUVEL_HAS_AVX2_KERNELS 0
#define NUVEL_TARGET_AVX2
#define NUVEL_TARGET_AVX
#endif

namespace nuvel {

// True when the processor executes AVX2 and FMA and the operating system saves the 256-bit registers.
// Any thread; asked once and cached.
bool hasAvx2Fma() noexcept;
// True when the processor executes AVX and the operating system saves the 256-bit registers. Any thread; cached.
bool hasAvx() noexcept;

}  // namespace nuvel
