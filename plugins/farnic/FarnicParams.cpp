/*
 * Turns a set of parameter values into one complete DynamicsSettings, holding no state between
 * calls. The splits come first, then the depth, amount and speed factors, then ratios and ranges
 * for the chosen depth mode. The band loop copies these shared results into three bands and adds
 * the lines, times and gain of each.
 */
#include "plugins/farnic/FarnicParams.h"

#include <algorithm>
#include <cmath>

namespace nuvel::farnic {

// With 1000 and 1500 Hz the result is 2000 Hz; with 120 and 2500 Hz the second value stands.
double farnicUpperSplitHz(double lowMidHz, double midHighHz) noexcept { return std::max(2.0 * lowMidHz, midHighHz); }

DynamicsSettings readFarnicSettings(const ParamAccess& params) noexcept
{
    auto value = [&](int index) { return params.GetValue(index); };
    auto isOn = [&](int index) { return params.GetValue(index) >= 0.5; };

    DynamicsSettings s;
    const bool isTransparent = value(kSplit) >= 0.5;
    s.mode = isTransparent ? kDynamicsBell : kDynamicsCrossover;
    s.bandCount = 3;
    const double s1 = value(kXoverLow);
    const double s2 = farnicUpperSplitHz(s1, value(kXoverHigh));
    s.crossoverHz[0] = s1;
    s.crossoverHz[1] = s2;
    if (isTransparent) {
        // Neighbouring bands share an edge, so the three cover 20 Hz to 20 kHz without gaps; the
        // classic split leaves these fields at their defaults.
        const double edges[4] = {20.0, s1, s2, 20000.0};
        for (int b = 0; b < 3; ++b) {
            s.bands[b].lowHz = edges[b];
            s.bands[b].highHz = edges[b + 1];
        }
    }

    const double depth = std::clamp(value(kDepth) / 100.0, 0.0, 1.0);
    const double up = std::clamp(value(kUpAmount) / 100.0, 0.0, 1.0);
    const double down = std::clamp(value(kDownAmount) / 100.0, 0.0, 1.0);
    const double downRangeDb = -value(kDownRange);
    // Time 0, 50 and 100 give factors of 0.25, 1 and 4, for attack and release alike.
    const double speed = std::pow(4.0, (value(kTime) - 50.0) / 50.0);
    const double attackShare = value(kAttack) / 100.0 * speed;

    double upShare, downShare, upRangeDb, downwardRangeDb, upRatio, downRatio;
    if (int(std::trunc(value(kDepthMode))) == kBlend) {
        // Full strength; Depth mixes it in. The slope 1 - 1/ratio grows in proportion to the amount.
        upShare = up;
        downShare = down;
        upRangeDb = value(kUpRange);
        downwardRangeDb = downRangeDb;
        // An amount of 0.5 gives a slope of 0.38 and a ratio of about 1.61; an amount of 1 gives
        // 4.17.
        upRatio = 1.0 / (1.0 - up * kUpRatioSpan / (kUpRatioSpan + 1.0));
        downRatio = 1.0 / (1.0 - down * kDownRatioSpan / (kDownRatioSpan + 1.0));
        s.mix = value(kMix) / 100.0 * depth;
    } else {
        upShare = depth * up;
        downShare = depth * down;
        // The range is complete from a share of 0.5 on: Depth 30 with a full amount gives 0.6 * 24
        // = 14.4 dB at the default range.
        upRangeDb = std::min(2.0 * upShare, 1.0) * value(kUpRange);
        downwardRangeDb = downRangeDb * std::min(2.0 * downShare, 1.0);
        upRatio = 1.0 + kUpRatioSpan * upShare;
        downRatio = 1.0 + kDownRatioSpan * downShare;
        s.mix = value(kMix) / 100.0;
    }

    const int upper[3] = {kLowDown, kMidDown, kHighDown};
    const int lower[3] = {kLowUp, kMidUp, kHighUp};
    const int gains[3] = {kLowGain, kMidGain, kHighGain};
    for (int b = 0; b < 3; ++b) {
        DynamicsBandSettings& band = s.bands[b];
        const double upperDb = value(upper[b]);
        band.on = true;
        band.curveA.mode = downShare > 0.0 ? kCurveCompress : kCurveOff;
        band.curveA.lineDb = upperDb;
        band.curveA.ratio = downRatio;
        band.curveA.rangeDb = downwardRangeDb;
        band.curveB.mode = upShare > 0.0 ? kCurveCompress : kCurveOff;
        // The lower line stays at least 1 dB under the upper one.
        band.curveB.lineDb = std::min(upperDb - 1.0, value(lower[b]));
        band.curveB.ratio = upRatio;
        band.curveB.rangeDb = upRangeDb;
        band.kneeDb = 6.0;
        band.attackMs = attackShare * kBandAttackMs[b];
        band.releaseMs = speed * kBandReleaseMs[b];
        band.makeupDb = value(gains[b]);
    }
    s.inputGainDb = value(kInDb);
    s.outputGainDb = value(kOutputDb);
    // In Blend the curves stay on at Depth 0, so this test, not the curve modes, disables the
    // engine.
    s.enabled = isOn(kIn) && depth > 0.0;
    s.track = isOn(kTrack);
    s.lookAheadMs = isOn(kLookahead) ? kLookAheadMs : 0.0;
    s.autoLevel = isOn(kAutoLevel);
    s.measureLoudness = true;
    return s;
}

} // namespace nuvel::farnic
