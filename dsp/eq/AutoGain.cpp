/*
 * Turns the equaliser settings into one compensating gain: each band is clamped and shaped, the
 * audible ones are designed once, and their dB responses are then summed per chain at every
 * frequency point before averaging in power. It keeps no state between calls.
 */
#include "dsp/eq/AutoGain.h"

#include <algorithm>
#include <cmath>

#include "dsp/filters/BandDesign.h"
#include "dsp/eq/EqBandRules.h"

namespace nuvel {

namespace {
constexpr int kNumPoints = 64;
}  // namespace

double computeAutoGain(const EqSettings& settings, double fs) noexcept
{
    if (!(fs > 0.0))
        fs = 48000.0;
    const double scale = ClampSetting(settings.scale, 0.0, 2.0);

    AnalogBand designs[kNumEqBands];
    std::int32_t bits[kNumEqBands] = {};
    int numAudible = 0;
    for (const EqBandSettings& raw : settings.bands) {
        const EqBandSettings band = clampBandSettings(raw);
        const BandShape shape = effectiveBandShape(band, scale, 0.0);
        if (!isAudibleBand(band, shape))
            continue;
        designs[numAudible] = designBand(shape);
        bits[numAudible] = chainBits(band.channel);
        ++numAudible;
    }
    if (numAudible == 0)
        return 0.0;

    const double fmax = std::min(0.45 * fs, 20000.0);
    double sum = 0.0;
    for (int i = 0; i < kNumPoints; ++i) {
        // The half step puts each point mid-interval: with fmax at 20 kHz they run from about 21.1
        // Hz to 18.9 kHz.
        const double hz = 20.0 * std::pow(fmax / 20.0, (i + 0.5) / kNumPoints);
        double chainDb[kNumChains] = {};  // L, R, Mid, Side
        for (int b = 0; b < numAudible; ++b) {
            const double db = analogBandDb(designs[b], hz);
            for (int c = 0; c < kNumChains; ++c)
                if (bits[b] & (1 << c))
                    chainDb[c] += db;
        }
        // DB add along a path, powers average across paths: +6 dB on L alone gives (2 x 3.98 + 2 x
        // 1) / 4 = 2.49, a gain of about -3.96 dB if flat.
        for (int x = 0; x < 2; ++x)
            for (int y = 2; y < 4; ++y)
                sum += 0.25 * std::pow(10.0, (chainDb[x] + chainDb[y]) / 10.0);
    }
    return -10.0 * std::log10(sum / kNumPoints);
}

}  // namespace nuvel
