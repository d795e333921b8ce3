#pragma once
// The complete, plain-value description of what the equaliser engine should do: 24 bands and the global
// values. A plug-in builds one from its parameters and hands it to EqEngine::ApplySettings; the display code
// builds one the same way to draw the response curve. Copied by value; owns nothing.
//
// Out-of-range values never reach filter design: every consumer passes a band through clampBandSettings
// first, and the engine clamps the globals when it takes a record.

#include <cstdint>

namespace nuvel {

inline constexpr int kNumEqBands = 24;

struct EqBandSettings {
    bool on = false;
    std::int32_t type = 0;      // 0 Bell, 1 Low Shelf, 2 High Shelf, 3 Tilt, 4 Notch, 5 Band Pass, 6 Low Cut, 7 High Cut
    double freq = 1000.0;       // Hz, centre or corner
    double gain = 0.0;          // dB (Bell, shelves, Tilt, Band Pass)
    double q = 1.0;
    bool propQ = false;         // Q narrows as the gain grows
    std::int32_t slope = 1;     // index into 6, 12, 18, 24, 36, 48, 72, 96 dB/oct and "Brickwall"
    std::int32_t channel = 0;   // 0 Stereo, 1 Left, 2 Right, 3 Mid, 4 Side
    bool solo = false;
    bool bypass = false;
    bool dynamic = false;
    bool autoThresh = true;     // threshold relative to the band's long-term level
    double threshold = 0.0;     // dB
    double range = -6.0;        // dB; negative cuts, positive boosts
    bool autoTimes = true;      // program-dependent attack and release
    double attack = 5.0;        // ms
    double release = 120.0;     // ms
    bool macro = false;         // a macro drives the gain; Scale does not apply

    // Exact comparison of every field (a not-a-number field is never equal): the engine's change detection.
    bool operator==(const EqBandSettings&) const = default;
};

struct EqSettings {
    EqBandSettings bands[kNumEqBands];
    double outputDb = 0.0;
    double scale = 1.0;         // factor on every band's gain
    bool autoGain = false;
    std::int32_t phase = 0;     // 1 Linear; any other value is minimum phase
    std::int32_t quality = 1;   // linear-phase kernel size: 0 Low, 1 Medium, 2 High (above 1 High, below 1 Low)
    bool eqIn = true;           // false: the dry signal is heard
    bool track = false;         // low latency: no linear-phase path, no latency
    double mix = 1.0;           // wet proportion, 0..1

    bool operator==(const EqSettings&) const = default;
};

// Limits to [lo, hi]; a not-a-number value fails the comparison with lo and so becomes lo.
inline double ClampSetting(double value, double lo, double hi) noexcept {
    if (!(value >= lo)) return lo;
    return value > hi ? hi : value;
}

// A copy of the band with every numeric field in range; flags unchanged. Any thread.
inline EqBandSettings clampBandSettings(const EqBandSettings& band) noexcept {
    EqBandSettings out = band;
    if (out.type < 0 || out.type > 7) out.type = 0;
    out.freq = ClampSetting(out.freq, 10.0, 30000.0);
    out.gain = ClampSetting(out.gain, -30.0, 30.0);
    out.q = ClampSetting(out.q, 0.1, 40.0);
    if (out.slope < 0) out.slope = 0;
    if (out.slope > 8) out.slope = 8;
    if (out.channel < 0 || out.channel > 4) out.channel = 0;
    out.threshold = ClampSetting(out.threshold, -60.0, 12.0);
    out.range = ClampSetting(out.range, -30.0, 30.0);
    out.attack = ClampSetting(out.attack, 0.5, 100.0);
    out.release = ClampSetting(out.release, 5.0, 2000.0);
    return out;
}

}  // namespace nuvel
