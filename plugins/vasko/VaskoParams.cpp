/*
 * Holds the parameter tables and turns parameter values into engine settings. DescribeParam picks
 * a row by index and fills in the band's own defaults, and DeclareParams runs it once for each
 * index. At run time readVaskoSettings copies the values, converts them band by band and finally
 * lets applyMacroBand rebuild the two macro bands from their dials. Rows are found by position, so
 * the tables and the enumerators must keep the same order.
 */
#include "plugins/vasko/VaskoParams.h"

#include <cassert>
#include <cmath>
#include <iterator>

#include "frame/NuvelPlugin.h"

namespace nuvel::vasko {
namespace {

constexpr const char* kOffOn[] = {"off", "on"};
constexpr const char* kBandOffOn[] = {"Off", "On"};
constexpr const char* kOutIn[] = {"Out", "In"};
constexpr const char* kManualAuto[] = {"Manual", "Auto"};
constexpr const char* kPhaseTexts[] = {"Minimum", "Linear"};
constexpr const char* kQualityTexts[] = {"Low", "Medium", "High"};
constexpr const char* kAnalyzerTexts[] = {"Off", "Pre", "Post", "Pre+Post"};
constexpr const char* kResolutionTexts[] = {"1/3 oct", "1/6 oct", "1/12 oct", "1/24 oct", "1/48 oct"};
constexpr const char* kDisplayRangeTexts[] = {"6 dB", "12 dB", "18 dB", "30 dB"};
// The position in this list is the parameter's value, so the order must match EBandType.
constexpr const char* kTypeTexts[] = {"Bell", "Low Shelf", "High Shelf", "Tilt", "Notch", "Band Pass", "Low Cut", "High Cut"};
constexpr const char* kSlopeTexts[] = {"6 dB/oct",  "12 dB/oct", "18 dB/oct", "24 dB/oct", "36 dB/oct",
                                       "48 dB/oct", "72 dB/oct", "96 dB/oct", "Brickwall"};
constexpr const char* kChannelTexts[] = {"Stereo", "Left", "Right", "Mid", "Side"};

// Indices 0 .. 10.
constexpr ParamRow kGlobalRows[] = {
    Real("Output", -24.0, 24.0, 0.0, 0.01, "dB"),
    Percent("Scale", 0.0, 200.0, 100.0),
    Switch("Auto Gain", false, kOffOn),
    List("Phase", 0, kPhaseTexts),
    List("Quality", 1, kQualityTexts),
    Switch("EQ In", true, kOutIn),
    List("Analyzer", 3, kAnalyzerTexts, false),
    List("Resolution", 2, kResolutionTexts, false),
    Switch("Peak Hold", false, kOffOn, false),
    Switch("Freeze", false, kOffOn, false),
    List("Display Range", 2, kDisplayRangeTexts, false),
};
// This checks the number of rows, not their order, which must follow EParams.
static_assert(std::size(kGlobalRows) == kFirstBandParam);

// Offsets 0 .. 16 of every band. On, Type, Freq and Q take their defaults from DefaultBand.
constexpr ParamRow kBandRows[] = {
    Switch("On", false, kBandOffOn),
    List("Type", kTypeBell, kTypeTexts),
    Real("Freq", 10.0, 30000.0, 1000.0, 0.1, "Hz", true),
    Real("Gain", -30.0, 30.0, 0.0, 0.01, "dB"),
    Real("Q", 0.1, 40.0, 1.0, 0.001, "", true),
    Switch("Prop Q", false, kOffOn),
    List("Slope", 1, kSlopeTexts),
    List("Channel", 0, kChannelTexts),
    Switch("Solo", false, kOffOn),
    Switch("Bypass", false, kOffOn),
    Switch("Dynamic", false, kOffOn),
    Switch("Auto Thresh", true, kManualAuto),
    Real("Threshold", -60.0, 12.0, 0.0, 0.01, "dB"),
    Real("Range", -30.0, 30.0, -6.0, 0.01, "dB"),
    Switch("Auto Times", true, kManualAuto),
    Real("Attack", 0.5, 100.0, 5.0, 0.01, "ms", true),
    Real("Release", 5.0, 2000.0, 120.0, 0.1, "ms", true),
};
// DescribeParam uses the offset as the row number, so the rows must stand in EBandParam order.
static_assert(std::size(kBandRows) == kNumBandParams);

// Indices 419 .. 422.
constexpr ParamRow kTailRows[] = {
    Switch("Track", false, kOffOn),
    Percent("Body", 0.0, 100.0, 50.0),
    Percent("Air", 0.0, 100.0, 50.0),
    Percent("Mix", 0.0, 100.0, 100.0),
};
static_assert(kTrack + int(std::size(kTailRows)) == kNumParams);

// A centred dial is neutral: 0.5 maps to 0 dB, the two ends to -8 and +8 dB.
constexpr MacroBreakpoint kMacroPoints[] = {{0.0, -8.0}, {0.5, 0.0}, {1.0, 8.0}};
constexpr MacroTarget kBodyTargets[] = {{BandParam(kBodyBand, kBandGain), kMacroPoints, 3, false}};
constexpr MacroTarget kAirTargets[] = {{BandParam(kAirBand, kBandGain), kMacroPoints, 3, false}};

// A parameter some macro drives. The macro engine gives any other parameter its own value.
constexpr bool IsMacroTarget(int paramIdx) noexcept
{
    for (const MacroTarget* targets : {kBodyTargets, kAirTargets})
        if (targets[0].paramIdx == paramIdx)
            return true;
    return false;
}
// IsMacroTarget looks only at the first target of each list, so a second one would go unnoticed
// without this check.
static_assert(std::size(kBodyTargets) == 1 && std::size(kAirTargets) == 1);

} // namespace

// The row order matters: applyMacroBand and the presets take row 0 for Body and row 1 for Air.
const MacroDef kMacroTable[kNumMacros] = {
    {kBody, kBodyTargets, 1},
    {kAir, kAirTargets, 1},
};

// Supplies both the declared defaults and applyMacroBand, which takes its Q from here in every
// case and its frequency while the band's On is off.
DefaultBandValues DefaultBand(int band) noexcept
{
    switch (band) {
    case 0: return {true, kTypeLowCut, 100.0, 0.71};
    case 1: return {true, kTypeBell, 350.0, 1.0};
    case 2: return {true, kTypeBell, 3000.0, 1.0};
    case 3: return {true, kTypeBell, 7000.0, 2.0};
    case 4: return {false, kTypeBell, 1200.0, 1.5};
    case kBodyBand: return {false, kTypeBell, 220.0, 0.7};
    case kAirBand: return {false, kTypeHighShelf, 10000.0, 0.7};
    default: return {false, kTypeBell, 1000.0, 1.0};
    }
}

// Splits the index into three ranges: globals, bands and tail. Index 405 lies in the bands: 405 -
// 11 = 394, 394 / 17 = 23 with remainder 3, so it is the Gain of zero-based band 23, B24. The
// caller must keep the index in range, since the assertion is absent when NDEBUG is defined.
ParamDecl DescribeParam(int index)
{
    assert(index >= 0 && index < kNumParams);
    ParamDecl decl{};
    if (index < kFirstBandParam) {
        decl.row = kGlobalRows[index];
        decl.name = decl.row.name;
        return decl;
    }
    if (index >= kTrack) {
        decl.row = kTailRows[index - kTrack];
        decl.name = decl.row.name;
        return decl;
    }
    const int band = (index - kFirstBandParam) / kNumBandParams;
    const int offset = (index - kFirstBandParam) % kNumBandParams;
    decl = BandParamDecl(kBandRows[offset], band);
    const DefaultBandValues defaults = DefaultBand(band);
    // The defaults go into decl's own copy of the row, so the shared table stays as it is. Other
    // offsets keep the row's default: the Low Cut of band 0 starts with slope value 1, 12 dB/oct.
    switch (offset) {
    case kBandOn: decl.row.defaultValue = defaults.isOn ? 1.0 : 0.0; break;
    case kBandType: decl.row.defaultValue = defaults.type; break;
    case kBandFreq: decl.row.defaultValue = defaults.freqHz; break;
    case kBandQ: decl.row.defaultValue = defaults.q; break;
    default: break;
    }
    return decl;
}

void DeclareParams(IEditorDelegate& plugin)
{
    // The calls below do not run in index order, but each names its parameter by index, and
    // together they cover 11 + 3 + 408 + 1 = 423 parameters once each.
    auto declare = [&](int index) {
        const ParamDecl decl = DescribeParam(index);
        DeclareParam(*plugin.GetParam(index), decl);
    };
    for (int i = 0; i < kFirstBandParam; ++i)
        declare(i);
    for (int i : {int(kBody), int(kAir), int(kMix)})
        declare(i);
    for (int i = kFirstBandParam; i < kTrack; ++i)
        declare(i);
    declare(kTrack);
}

double macroMapValue(const MacroTarget& target, double x) noexcept { return MacroCurveValue(target, x); }

void applyMacroBand(EqSettings& settings, const ParamAccess& params, int band, int macroParam, int type) noexcept
{
    EqBandSettings& out = settings.bands[band];
    // Clearing the band first drops whatever its own parameters set, such as Channel, Slope or
    // Dynamic.
    out = EqBandSettings{};
    out.on = true;
    out.type = type;
    // The band's On parameter does not switch the band here; it decides whether the Freq parameter
    // or the default, 220 Hz for Body, is used.
    out.freq = params.GetValue(BandParam(band, kBandOn)) >= 0.5 ? params.GetValue(BandParam(band, kBandFreq))
                                                                : DefaultBand(band).freqHz;
    out.q = DefaultBand(band).q;
    out.macro = true;
    const MacroDef& macro = kMacroTable[macroParam == kBody ? 0 : 1];
    out.gain = macroMapValue(macro.targets[0], params.GetNormalized(macroParam));
}

EqSettings readVaskoSettings(MacroHost& params, MacroEngine& macros)
{
    double values[kNumParams];
    // One call fetches all values into a stack array, so the lambdas below only index it and
    // nothing is allocated.
    params.GetValues(0, kNumParams, values);
    auto value = [&](int index) { return values[index]; };
    auto isOn = [&](int index) { return values[index] >= 0.5; };
    // Truncation drops the fraction: 2.9 counts as list entry 2.
    auto whole = [&](int index) { return int32_t(std::trunc(values[index])); };

    EqSettings settings;
    settings.outputDb = value(kOutputGain);
    settings.scale = value(kScale) / 100.0;
    settings.autoGain = isOn(kAutoGain);
    settings.phase = whole(kPhase);
    settings.quality = whole(kQuality);
    settings.eqIn = isOn(kEqIn);
    settings.track = isOn(kTrack);
    settings.mix = value(kMix) / 100.0;
    for (int b = 0; b < kNumBands; ++b) {
        auto at = [b](EBandParam p) { return BandParam(b, p); };
        EqBandSettings& band = settings.bands[b];
        band.on = isOn(at(kBandOn));
        band.type = whole(at(kBandType));
        band.freq = value(at(kBandFreq));
        // Only the driven gains go to the macro engine, which asks for its anchors at the first of them.
        band.gain = IsMacroTarget(at(kBandGain)) ? macros.ComputeTargetValue(params, at(kBandGain)) : value(at(kBandGain));
        band.q = value(at(kBandQ));
        band.propQ = isOn(at(kBandPropQ));
        band.slope = whole(at(kBandSlope));
        band.channel = whole(at(kBandChannel));
        band.solo = isOn(at(kBandSolo));
        band.bypass = isOn(at(kBandBypass));
        band.dynamic = isOn(at(kBandDynamic));
        band.autoThresh = isOn(at(kBandAutoThresh));
        band.threshold = value(at(kBandThreshold));
        band.range = value(at(kBandRange));
        band.autoTimes = isOn(at(kBandAutoTimes));
        band.attack = value(at(kBandAttack));
        band.release = value(at(kBandRelease));
    }
    // These two calls must follow the loop, which fills all 24 bands and would otherwise overwrite
    // the macro bands.
    applyMacroBand(settings, params, kBodyBand, kBody, kTypeBell);
    applyMacroBand(settings, params, kAirBand, kAir, kTypeHighShelf);
    return settings;
}

} // namespace nuvel::vasko
