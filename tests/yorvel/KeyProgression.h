#pragma once
// A synthetic song in A minor for the key finder's tests: the chords Am, F, C, G, Am, Dm, E, Am, two seconds
// each, every note a tone of six harmonics (falling as 1 / h) with a soft start and end, over a bass note an
// octave below the chord's root. Tuned to a4Hz, so the measured tuning is 1200 log2(a4Hz / 440) cents.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <numbers>
#include <vector>

namespace nuvel::test {

// MIDI notes of each chord; the first is the bass.
struct ProgressionChord {
    int notes[4];
};

inline constexpr ProgressionChord kAMinorProgression[] = {
    {{45, 57, 60, 64}}, // Am
    {{41, 57, 60, 65}}, // F
    {{48, 60, 64, 67}}, // C
    {{43, 55, 59, 62}}, // G
    {{45, 57, 60, 64}}, // Am
    {{50, 57, 62, 65}}, // Dm
    {{40, 56, 59, 64}}, // E
    {{45, 57, 60, 64}}, // Am
};

// Any list of chords played the same way, looping.
template <size_t N>
std::vector<double> ChordProgression(const ProgressionChord (&chords)[N], double seconds, double a4Hz,
                                     double rate = 48000.0, double chordSeconds = 2.0)
{
    const size_t frames = size_t(seconds * rate);
    const size_t chordFrames = size_t(chordSeconds * rate);
    const size_t fade = size_t(0.02 * rate);
    std::vector<double> out(frames, 0.0);
    for (size_t start = 0, c = 0; start < frames; start += chordFrames, ++c) {
        const ProgressionChord& chord = chords[c % N];
        const size_t end = std::min(frames, start + chordFrames);
        for (int note : chord.notes) {
            const double hz = a4Hz * std::exp2((note - 69) / 12.0);
            for (int h = 1; h <= 6; ++h) {
                const double w = 2.0 * std::numbers::pi * hz * h / rate;
                if (hz * h >= 0.45 * rate)
                    break;
                const double amp = 0.05 / h;
                for (size_t i = start; i < end; ++i) {
                    const size_t t = i - start, left = end - i;
                    const double env = std::min({1.0, double(t) / double(fade), double(left) / double(fade)});
                    out[i] += amp * env * std::sin(w * double(t));
                }
            }
        }
    }
    return out;
}

inline std::vector<double> AMinorProgression(double seconds, double a4Hz, double rate = 48000.0,
                                             double chordSeconds = 2.0)
{
    return ChordProgression(kAMinorProgression, seconds, a4Hz, rate, chordSeconds);
}

} // namespace nuvel::test
