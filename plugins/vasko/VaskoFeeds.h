#pragma once
// The float-array messages VASKO's page draws from, as the page reads them: little-endian 32-bit floats, counts
// and masks written as float values, sent with SendControlMsgFromDelegate (control tag, message tag, bytes).
//
//   curve        ctrl 1, msg 2   [512, 10, 30000, mask] + 512 dB per set chain bit (bit 0 first)
//   live         ctrl 2, msg 3   24 band values, 24 dynamic gains, [active ? 512 : 0, 10, 30000, mask]
//                                + 512 dB per chain while a dynamic gain exceeds 0.01 dB
//   spectrum     ctrl 3, msg 4   [512, 10, 30000] + pre spectrum + post spectrum (1027 floats)
//   band errors  ctrl 4, msg 5   24 floats: the linear-phase kernel's shortfall per band in dB
//
// Curve points lie at 10 x 3000^(i / 511) Hz; points at or above half the sample rate, and any other value
// that is not finite, are sent as -1e30. The builders below run on the user-interface thread and may allocate
// only beyond the payload's reserved room (which is enough for every message).
#include <bit>
#include <cstdint>
#include <vector>

#include "dsp/eq/EqSettings.h"
#include "dsp/filters/ResponseProbe.h"
#include "dsp/spectral/SpectrumAnalyzer.h"

namespace nuvel::vasko {

static_assert(std::endian::native == std::endian::little, "the page messages are little endian");

inline constexpr int kCurveCtrlTag = 1;
inline constexpr int kCurveMsgTag = 2;
inline constexpr int kLiveCtrlTag = 2;
inline constexpr int kLiveMsgTag = 3;
inline constexpr int kSpectrumCtrlTag = 3;
inline constexpr int kSpectrumMsgTag = 4;
inline constexpr int kBandErrorsCtrlTag = 4;
inline constexpr int kBandErrorsMsgTag = 5;
static_assert(kSpectrumCtrlTag == SpectrumBlock::kCtrlTag && kSpectrumMsgTag == SpectrumBlock::kMsgTag);

// Curves lie at the spectrum's points, so the page draws both on one axis.
inline constexpr int kCurvePoints = SpectrumAnalyzer::kNumPoints;
inline constexpr float kCurveLoHz = float(SpectrumAnalyzer::kFirstPointHz);
inline constexpr float kCurveHiHz = float(SpectrumAnalyzer::kLastPointHz);
inline constexpr float kNotFiniteDb = -1e30f;
inline constexpr int kCurveHeaderFloats = 4;
inline constexpr int kLiveValues = 2 * kNumEqBands; // band values, then dynamic gains
inline constexpr int kLiveHeaderFloats = kLiveValues + 4;
// Room reserved for every message; the largest is a live block with four chains.
inline constexpr int kPayloadReserveFloats = 2104;
static_assert(kPayloadReserveFloats >= kLiveHeaderFloats + 4 * kCurvePoints);

// A dynamic gain moves the live curves once its magnitude is above this.
inline constexpr float kLiveActiveDb = 0.01f;
// The live block is resent when a band value or dynamic gain moved by more than this.
inline constexpr float kLiveResendDelta = 0.005f;

// For each set bit of mask (chains 0 .. 3) appends the 512 points of that chain's response curve in dB, with
// dynamicGains (null or 24 gains in dB) added to the level-type bands. A rate of 0 or less counts as 48000.
void appendCurves(const EqSettings& settings, double sampleRate, int mask, const float* dynamicGains,
                  std::vector<float>& payload);

// The curve message: header with the settings' chain mask OR 1, then the curves.
void BuildCurveBlock(const EqSettings& settings, double sampleRate, std::vector<float>& payload);

// True when some dynamic gain is above kLiveActiveDb in magnitude.
bool IsLiveActive(const float* dynamicGains) noexcept;

// The live message. settings is used only while the block is active (for the mask and the curves).
void BuildLiveBlock(const float* bandValues, const float* dynamicGains, const EqSettings& settings, double sampleRate,
                    std::vector<float>& payload);

// The band-error feed's memory of one band: the shape and kernel it was last measured with, and the result.
struct BandErrorCacheEntry {
    bool isValid = false;
    int32_t type = 0;
    double freqHz = 0.0;
    double gainDb = 0.0;
    double q = 0.0;
    int32_t slope = 0;
    int kernelSize = 0;
    double sampleRate = 0.0;
    float valueDb = 0.0f;
};

// Kernel size of the linear path for a Quality and rate: 4096, 8192, 16384 (below 1, 1, above 1), times 2 above
// 50 kHz and 4 above 100 kHz. A rate of 0 or less counts as 48000.
int LinearKernelSize(int quality, double sampleRate) noexcept;

// The 24 band errors for the settings: all 0 unless Phase is Linear and Track is off; then, per band that is on
// and not bypassed, the cached or newly measured shortfall of the kernel against the band's curve. A band is
// measured again only when its shape, the kernel size or the rate changed.
void ComputeBandErrors(const EqSettings& settings, double sampleRate, ResponseProbe& probe,
                       BandErrorCacheEntry (&cache)[kNumEqBands], float (&errorsDb)[kNumEqBands]);

} // namespace nuvel::vasko
