/*
 * Resolves a band's stored settings into the effective shape its filter is designed with, and
 * judges from that shape whether the band is heard. chainMask applies these steps to clamped
 * copies of the bands and merges the chains of the audible ones.
 */
#include "dsp/eq/EqBandRules.h"

#include <cmath>

namespace nuvel {

BandShape effectiveBandShape(const EqBandSettings& band, double scale, double extraDb) noexcept
{
    BandShape shape;
    shape.type = band.type;
    shape.freq = band.freq;
    shape.slope = band.slope;
    shape.gain = 0.0;
    if (isGainType(band.type))
        shape.gain = ClampSetting((band.macro ? 1.0 : scale) * band.gain + extraDb, -60.0, 60.0);
    shape.q = band.q;
    // The exponent takes the gain after Scale and extraDb. A bell set to 12 dB at Scale 0.5 has 6
    // dB left, so its Q is multiplied by 10^(-6/40), about 0.71.
    if (band.propQ && isLevelType(band.type))
        shape.q = ClampSetting(band.q * std::pow(10.0, (std::abs(shape.gain) - 12.0) / 40.0), 0.1, 40.0);
    return shape;
}

std::int32_t chainBits(std::int32_t channel) noexcept
{
    switch (channel) {
    case 0: return kChainLeft | kChainRight;
    case 1: return kChainLeft;
    case 2: return kChainRight;
    case 3: return kChainMid;
    case 4: return kChainSide;
    default: return 0;
    }
}

bool isAudibleBand(const EqBandSettings& band, const BandShape& shape) noexcept
{
    if (!band.on || band.bypass)
        return false;
    return !(isLevelType(shape.type) && shape.gain == 0.0);
}

std::int32_t chainMask(const EqSettings& settings) noexcept
{
    std::int32_t mask = 0;
    for (const EqBandSettings& raw : settings.bands) {
        const EqBandSettings band = clampBandSettings(raw);
        if (isAudibleBand(band, effectiveBandShape(band, settings.scale, 0.0)))
            mask |= chainBits(band.channel);
    }
    return mask;
}

}  // namespace nuvel
