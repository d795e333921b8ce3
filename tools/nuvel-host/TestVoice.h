#pragma once
// The generated test voice: a sound that needs no file, so a fresh machine can render through a plug-in.
//
//   glottal pulses (Rosenberg flow, differentiated: lip radiation), pitch gliding 110 -> 220 Hz
//     -> three parallel formant resonators morphing /a/ -> /i/ -> /u/ -> voicing envelope ----+--> L, R
//   white noise (fixed seed), first difference -> Hann-windowed 50 ms bursts, panned ----------+
//
// 3 s at 48 kHz, stereo. The voice is the same in both channels; the three noise bursts sit left, centre and
// right. The whole is scaled so that its peak is exactly kTestVoicePeak (-6 dBFS), leaving headroom for
// plug-ins that add gain. Deterministic: the same samples on every run and platform (its cosines and
// exponentials are dsp/core/PortableMath.h's, as the C runtimes round theirs differently).
#include <vector>

namespace nuvel::host {

inline constexpr double kTestVoiceSampleRateHz = 48000.0;
inline constexpr int kTestVoiceChannels = 2;
inline constexpr double kTestVoiceSeconds = 3.0;
inline constexpr double kTestVoicePeak = 0.5;
// Voicing runs from kTestVoiceOnsetS to kTestVoiceEndS, with a 150 ms unvoiced gap (holding the middle noise
// burst) from kTestVoiceGapStartS. The pitch glides exponentially across the whole voiced span, gap included.
inline constexpr double kTestVoiceOnsetS = 0.25;
inline constexpr double kTestVoiceEndS = 2.75;
inline constexpr double kTestVoiceGapStartS = 1.40;
inline constexpr double kTestVoiceGapEndS = 1.55;
inline constexpr double kTestVoiceGlideStartHz = 110.0;
inline constexpr double kTestVoiceGlideEndHz = 220.0;
// Noise bursts are centred at these times (seconds), each 50 ms long.
inline constexpr double kTestVoiceBurstCentresS[3] = {0.10, 1.475, 2.87};
inline constexpr double kTestVoiceBurstSeconds = 0.05;

// channels[ch][frame]; allocates.
std::vector<std::vector<double>> MakeTestVoice();

} // namespace nuvel::host
