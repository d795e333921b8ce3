/*
 * Synthesises the stereo signal one sample at a time and keeps no state between calls. A phase
 * accumulator drives a glottal pulse, the pulse's change since the previous sample feeds three
 * two-pole resonators, and an envelope gates their sum into both channels. Noise bursts are then
 * added at a level taken from the voice's own peak, so that peak must be read before any noise is
 * mixed in. Scaling comes last because it needs the peak of the finished mix.
 */
#include "tools/nuvel-host/TestVoice.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "dsp/core/PortableMath.h"
#include "tools/nuvel-host/Rng.h"

namespace nuvel::host {

namespace {

constexpr double kPi = std::numbers::pi;

// Rosenberg glottal flow over one period, phase in [0, 1): opening 40 % of the period, closing 16 %, closed after.
double GlottalFlow(double phase)
{
    // The pieces meet without a jump: both give 1 at phase 0.40, and the closing quarter cosine
    // reaches 0 at 0.56. It arrives there on a steep slope that stops at once, a corner that
    // excites the resonators.
    constexpr double kOpen = 0.40;
    constexpr double kClose = 0.16;
    if (phase < kOpen) return 0.5 * (1.0 - portableCos(kPi * phase / kOpen));
    if (phase < kOpen + kClose) return portableCos(0.5 * kPi * (phase - kOpen) / kClose);
    return 0.0;
}

struct Vowel {
    double formantHz[3];
    double bandwidthHz[3];
};
// Classic adult-male formant figures; the amplitudes of the three resonators fall with frequency.
constexpr Vowel kVowelA{{730.0, 1090.0, 2440.0}, {90.0, 110.0, 160.0}};
constexpr Vowel kVowelI{{270.0, 2290.0, 3010.0}, {60.0, 100.0, 150.0}};
constexpr Vowel kVowelU{{300.0, 870.0, 2240.0}, {70.0, 100.0, 140.0}};
constexpr double kFormantGain[3] = {1.0, 0.5, 0.25};

double Lerp(double a, double b, double t) { return a + (b - a) * t; }

// At 0.25 the vowel is halfway from A to I, so its first formant is 500 Hz. At 0.5 the second pair
// takes over with t = 0, which is still I, so nothing jumps.
Vowel VowelAt(double voicedPos) // 0 .. 1 across the voiced span
{
    const Vowel& from = voicedPos < 0.5 ? kVowelA : kVowelI;
    const Vowel& to = voicedPos < 0.5 ? kVowelI : kVowelU;
    const double t = std::clamp(voicedPos < 0.5 ? voicedPos * 2.0 : (voicedPos - 0.5) * 2.0, 0.0, 1.0);
    Vowel v{};
    for (int k = 0; k < 3; ++k) {
        v.formantHz[k] = Lerp(from.formantHz[k], to.formantHz[k], t);
        v.bandwidthHz[k] = Lerp(from.bandwidthHz[k], to.bandwidthHz[k], t);
    }
    return v;
}

// Raised-cosine ramp: 0 before edge, 1 after edge + rampS.
double Ramp(double t, double edge, double rampS)
{
    if (t <= edge) return 0.0;
    if (t >= edge + rampS) return 1.0;
    return 0.5 * (1.0 - portableCos(kPi * (t - edge) / rampS));
}

} // namespace

std::vector<std::vector<double>> MakeTestVoice()
{
    const double fs = kTestVoiceSampleRateHz;
    const auto numFrames = static_cast<size_t>(std::llround(kTestVoiceSeconds * fs));
    std::vector<std::vector<double>> out(kTestVoiceChannels, std::vector<double>(numFrames, 0.0));

    // Voice: phase accumulator at the gliding pitch; resonator state per formant.
    constexpr double kRampS = 0.03;
    const double voicedSpan = kTestVoiceEndS - kTestVoiceOnsetS;
    const double glideOctaves = std::log2(kTestVoiceGlideEndHz / kTestVoiceGlideStartHz); // exact: a power of two
    double phase = 0.0;
    double previousFlow = 0.0;
    double y1[3] = {}, y2[3] = {};
    for (size_t n = 0; n < numFrames; ++n) {
        const double t = static_cast<double>(n) / fs;
        // The clamp holds the pitch at 110 Hz before the onset and at 220 Hz after the end;
        // halfway it is 110 * 2^0.5, about 155.6 Hz.
        const double pos = std::clamp((t - kTestVoiceOnsetS) / voicedSpan, 0.0, 1.0);
        const double f0 = kTestVoiceGlideStartHz * portableExp2(glideOctaves * pos);
        const double flow = GlottalFlow(phase);
        phase += f0 / fs;
        // One subtraction is enough, as a step is at most 220 / 48000 of a period.
        if (phase >= 1.0) phase -= 1.0;
        const double source = flow - previousFlow;
        previousFlow = flow;

        const Vowel v = VowelAt(pos);
        double voice = 0.0;
        for (int k = 0; k < 3; ++k) {
            // A positive bandwidth keeps r below 1, so the ringing decays, faster for a wider
            // band.
            const double r = portableExp(-kPi * v.bandwidthHz[k] / fs);
            const double c = 2.0 * r * portableCos(2.0 * kPi * v.formantHz[k] / fs);
            const double y = (1.0 - r) * source + c * y1[k] - r * r * y2[k];
            y2[k] = y1[k];
            y1[k] = y;
            voice += kFormantGain[k] * y;
        }
        // The last factor closes the gap: at 1.475 s it is 1 - 1 * (1 - 0) = 0, at 1.6 s 1 - 1 *
        // (1 - 1) = 1. Oscillator and resonators run on underneath, so the voice returns in
        // mid-glide.
        const double envelope = Ramp(t, kTestVoiceOnsetS, kRampS) * (1.0 - Ramp(t, kTestVoiceEndS - kRampS, kRampS)) *
                                (1.0 - Ramp(t, kTestVoiceGapStartS, kRampS) * (1.0 - Ramp(t, kTestVoiceGapEndS - kRampS, kRampS)));
        for (auto& ch : out) ch[n] = voice * envelope;
    }

    // Noise bursts, brightened by a first difference, panned left, centre, right; amplitude comparable to the
    // voice (the voice's peak is found first so the bursts sit below it).
    double voicePeak = 0.0;
    for (double s : out[0]) voicePeak = std::max(voicePeak, std::abs(s));
    const double burstGain = 0.4 * (voicePeak > 0.0 ? voicePeak : 1.0);
    constexpr double kPanLeft[3] = {1.0, 0.7071, 0.25};
    Rng rng(0x5EED0F0CE);
    for (int b = 0; b < 3; ++b) {
        const double start = kTestVoiceBurstCentresS[b] - 0.5 * kTestVoiceBurstSeconds;
        const auto first = static_cast<size_t>(std::llround(start * fs));
        const auto length = static_cast<size_t>(std::llround(kTestVoiceBurstSeconds * fs));
        double previous = 0.0;
        for (size_t i = 0; i < length && first + i < numFrames; ++i) {
            const double white = rng.NextSigned();
            const double bright = 0.5 * (white - previous);
            previous = white;
            // Dividing by length - 1 brings the window to zero on both the first and the last
            // frame.
            const double hann = 0.5 * (1.0 - portableCos(2.0 * kPi * static_cast<double>(i) / static_cast<double>(length - 1)));
            const double s = burstGain * bright * hann;
            out[0][first + i] += s * kPanLeft[b];
            // Reading the gains backwards mirrors the pan: burst 0 gets 1.0 left and 0.25 right,
            // burst 2 the reverse.
            out[1][first + i] += s * kPanLeft[2 - b];
        }
    }

    double peak = 0.0;
    for (const auto& ch : out)
        for (double s : ch) peak = std::max(peak, std::abs(s));
    if (peak > 0.0) {
        const double scale = kTestVoicePeak / peak;
        for (auto& ch : out)
            for (double& s : ch) s *= scale;
    }
    return out;
}

} // namespace nuvel::host
