#pragma once
// What the space and modulation engines share: the note values of synced times, the tempo rule every synced
// time goes through, the two 64-bit mixers their fixed random draws come from, and the rule that a setting
// which is not a finite number takes the field's default. Pure functions and constant tables; any thread.

#include <cmath>
#include <cstdint>

namespace nuvel {

// A note name as the page shows it and its length in quarter-note beats.
struct NoteValue {
    const char* name;
    double beats;
};

inline constexpr int kNumPreDelayNotes = 11;
inline constexpr int kNumDelayNotes = 18;
// The reverb's pre-delay notes, "1/64" to "1/4".
extern const NoteValue kPreDelayNotes[kNumPreDelayNotes];
// The delay's notes, "1/32T" to "1/1D".
extern const NoteValue kDelayNotes[kNumDelayNotes];

// The tempo a synced time is computed at: a host tempo below 20 BPM counts as 20 when it is positive and as
// 120 when it is not (no tempo given, or not a number); above 999 BPM counts as 999.
double syncTempoBpm(double tempoBpm) noexcept;

// beats x 60000 / syncTempoBpm(tempoBpm).
double noteLengthMs(double beats, double tempoBpm) noexcept;

// The mixer of the reverb's early taps and the delay's wow noise (shifts 31, 27, 33).
constexpr std::uint64_t mixBits64(std::uint64_t z) noexcept {
    z ^= z >> 31;
    z *= 0xbf58476d1ce4e5b9ull;
    z ^= z >> 27;
    z *= 0x94d049bb133111ebull;
    z ^= z >> 33;
    return z;
}

// SplitMix64's finaliser (shifts 30, 27, 31): the doubler's humanize curves.
constexpr std::uint64_t splitMix64(std::uint64_t z) noexcept {
    z ^= z >> 30;
    z *= 0xbf58476d1ce4e5b9ull;
    z ^= z >> 27;
    z *= 0x94d049bb133111ebull;
    z ^= z >> 31;
    return z;
}

// The top 53 bits of a mixed word as a uniform draw in [-1, 1).
constexpr double signedUnitDraw(std::uint64_t mixed) noexcept {
    return static_cast<double>(mixed >> 11) * 0x1p-52 - 1.0;
}

// A settings field that is not a finite number would poison the smoothers and feedback loops it feeds:
// it takes the field's default instead.
inline double finiteOr(double value, double fallback) noexcept { return std::isfinite(value) ? value : fallback; }

}  // namespace nuvel
