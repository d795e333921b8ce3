#pragma once
// DualTapShifter: one added singer of the doubler, a two-tap delay-line pitch shifter behind the DoublerVoice
// interface. Two read taps half a window apart sweep through a 20 ms window; each is faded in and out by a
// raised cosine, and the two weights always sum to 1, so a ratio other than 1 moves the pitch without clicks
// and a steady tone keeps its level through the hand-overs.
//
//   phase += (ratio - 1) / window (wrapped to 0..1); taps h0 = phase, h1 = phase + 0.5
//   tap delay = (0.7 - h) x window + max(1, base delay) samples; weight: in over 0..0.2, 1 to 0.5, out to 0.7
//
// At ratio 1 the phase stays at 0.35, where the first tap alone sounds: the input late by 7 ms plus the base
// delay. The voice reads the doubler's shared input ring; it allocates nothing. Audio thread.

#include <cmath>
#include <cstdint>

namespace nuvel::dsp {

// The doubler's input ring: the mono input, written once per sample for all voices.
struct DoublerRing {
    static constexpr std::int32_t kLength = 16384;
    static constexpr std::int32_t kMask = kLength - 1;
    double samples[kLength] = {};
    std::int32_t newest = 0;  // index of the newest sample
};

class DoublerVoice {
public:
    virtual ~DoublerVoice() = default;
    virtual void Init(double sampleRate) noexcept = 0;
    virtual void Reset() noexcept = 0;
    // One output sample read from the ring at a base delay in samples and a pitch ratio (2^(cents / 1200)).
    virtual double Process(const DoublerRing& ring, double baseDelaySamples, double ratio) noexcept = 0;
    // One sample on without reading, the state moved as Process moves it: for a voice that is not heard, so that
    // it comes back where it would have been.
    virtual void Advance(double ratio) noexcept = 0;
};

class DualTapShifter final : public DoublerVoice {
public:
    // Phase 0.35, window 20 ms (960 samples at 48 kHz).
    void Init(double sampleRate) noexcept override;
    // Phase back to 0.35.
    void Reset() noexcept override;
    // A ratio that is not finite counts as 1; tap delays stay inside the ring at any rate.
    double Process(const DoublerRing& ring, double baseDelaySamples, double ratio) noexcept override;
    // The forms Process chooses between, bit-identical to each other: the plain one (the reference) and the AVX
    // one, only where hasAvx() (dsp/core/CpuFeatures.h).
    double ProcessPlain(const DoublerRing& ring, double baseDelaySamples, double ratio) noexcept;
    double ProcessAvx(const DoublerRing& ring, double baseDelaySamples, double ratio) noexcept;
    void Advance(double ratio) noexcept override {
        if (!std::isfinite(ratio)) ratio = 1.0;
        mPhase += (ratio - 1.0) / mWindow;
        mPhase -= std::floor(mPhase);
    }

    double Phase() const noexcept { return mPhase; }

private:
    double Step(const DoublerRing& ring, double baseDelaySamples, double ratio) noexcept;

    double mPhase = 0.35;
    double mWindow = 960.0;
};

}  // namespace nuvel::dsp
