#pragma once
// LowHighCuts: the low cut and the high cut of a stereo signal, as the reverb applies them to its wet signal
// and the delay inside its loop. Per channel a Butterworth state-variable high-pass, then a low-pass (k = sqrt 2);
// each is faded out over 30 ms (raised cosine) when set to its off value, a low cut at or below 20 Hz or a high
// cut at or above 20000 Hz. The sections always run, so a cut fading back in starts from a current state.
//
//   x --> high-pass --> b x + (1 - b) hp = y --> low-pass --> h y + (1 - h) lp      (b, h: bypass weights)
//
// The owner decides when to design (its control rate); Design remembers the frequencies it was given, so an
// owner redesigns only when they moved. Plain value; no allocation; audio thread.

#include <array>
#include <numbers>

#include "dsp/core/PathSwitch.h"
#include "dsp/filters/Svf.h"

namespace nuvel {

struct LowHighCuts {
    std::array<Svf, 2> lowCut{};
    std::array<Svf, 2> highCut{};
    PathSwitch lowBypass;   // 1: the low cut is off
    PathSwitch highBypass;  // 1: the high cut is off
    double sampleRate = 48000.0;
    double lowCutHz = 0.0;  // the frequencies last designed
    double highCutHz = 0.0;

    // The rate above 0 the sections are designed for and the 30 ms of the bypass fades.
    void SetRate(double rate) noexcept
    {
        sampleRate = rate;
        lowBypass.SetTime(PathSwitch::kDefaultTimeSeconds, rate);
        highBypass.SetTime(PathSwitch::kDefaultTimeSeconds, rate);
    }
    // The bypass targets from the set frequencies.
    void SetTargets(double setLowCutHz, double setHighCutHz) noexcept
    {
        lowBypass.SetTarget(setLowCutHz <= 20.0 ? 1.0 : 0.0);
        highBypass.SetTarget(setHighCutHz >= 20000.0 ? 1.0 : 0.0);
    }
    bool IsDesignedFor(double low, double high) const noexcept { return low == lowCutHz && high == highCutHz; }
    // Both channels' sections (states kept).
    void Design(double low, double high) noexcept
    {
        for (Svf& f : lowCut) f.SetGk(svfGain(low, sampleRate), std::numbers::sqrt2);
        for (Svf& f : highCut) f.SetGk(svfGain(high, sampleRate), std::numbers::sqrt2);
        lowCutHz = low;
        highCutHz = high;
    }
    void SnapBypass() noexcept
    {
        lowBypass.SnapToTarget();
        highBypass.SnapToTarget();
    }
    void ClearStates() noexcept
    {
        for (Svf& f : lowCut) f.Reset();
        for (Svf& f : highCut) f.Reset();
    }
    // Once per sample before the channels: the bypass fades move.
    void Advance() noexcept
    {
        lowBypass.Advance();
        highBypass.Advance();
        mLowWeight = lowBypass.Weight();
        mHighWeight = highBypass.Weight();
    }
    // One channel's sample (0 or 1) after Advance.
    double Process(int channel, double x) noexcept
    {
        const double low = mLowWeight * x + (1.0 - mLowWeight) * lowCut[channel].Process(x).hp;
        return mHighWeight * low + (1.0 - mHighWeight) * highCut[channel].Process(low).lp;
    }

private:
    double mLowWeight = 0.0;
    double mHighWeight = 0.0;
};

}  // namespace nuvel
