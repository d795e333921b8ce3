#pragma once
// SidechainFilter: the detector's optional high-pass with a crossfade when its corner changes. The old filter
// (coefficients and states as they were) keeps running beside the new one, whose states carry on, and the
// output moves linearly from the old filter's output to the new one's over 20 ms; from or to "off" the other
// side is the unfiltered signal.
//
//   x --current biquad (or x when off)------------------+
//   x --previous biquad (or x when off), while fading---+--> o + w (s - o), w = 1 - counter / length
//
// Design takes a corner of 0 or below as off (pass-through). Plain value; no allocation; audio thread.

#include <cstdint>

#include "dsp/filters/Biquad.h"
#include "dsp/core/Rounding.h"

namespace nuvel {

struct SidechainFilter {
    static constexpr double kQ = 0.7071067811865476;
    static constexpr double kFadeSeconds = 0.02;

    Biquad current;
    Biquad previous;
    int32_t counter = 0;  // samples of crossfade left
    int32_t length = 1;   // samples of a whole crossfade

    // A second-order high-pass at cornerHz (off at 0 or below) for the rate (not above 0: 48000). With
    // crossfade, the running filter becomes the previous one and the fade starts; without it no fade runs.
    void Design(double cornerHz, double sampleRate, bool crossfade) noexcept
    {
        if (!(sampleRate > 0.0)) sampleRate = 48000.0;
        if (crossfade) previous = current;
        designBiquadLpHp(current, cornerHz > 0.0 ? 2 : 0, cornerHz, kQ, sampleRate);
        const int samples = roundToInt(kFadeSeconds * sampleRate);
        length = samples < 1 ? 1 : samples;
        counter = crossfade ? length : 0;
    }
    double Process(double x) noexcept
    {
        double s = current.kind != 0 ? current.Process(x) : x;
        if (counter > 0) {
            const double o = previous.kind != 0 ? previous.Process(x) : x;
            --counter;
            const double w = 1.0 - static_cast<double>(counter) / static_cast<double>(length);
            s = o + w * (s - o);
        }
        return s;
    }
    void EndCrossfade() noexcept { counter = 0; }
    // States cleared, no fade; the design stays.
    void Reset() noexcept
    {
        current.Reset();
        previous.Reset();
        counter = 0;
    }
};

// The detectors' side-chain choice: 0 off, 1 60 Hz, 2 120 Hz (anything else off).
inline double sidechainCornerHz(int choice) noexcept { return choice == 1 ? 60.0 : (choice == 2 ? 120.0 : 0.0); }

}  // namespace nuvel
