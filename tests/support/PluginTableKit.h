#pragma once
// What the suites of the plug-ins with macros and factory presets share: their parameter table against the rows
// the plug-in's description gives, the values a factory preset stores, the macro targets a preset leaves on their
// curves, and the targets a macro dial moves.
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "frame/NuvelMacros.h"
#include "kit/IParam.h"
#include "tests/support/PluginTestKit.h"

namespace nuvel::test {

// A continuous parameter as described: range, default, unit and shape.
struct RealParamRow {
    int index;
    const char* name;
    double min, max, def;
    const char* unit;
    bool isExponential;
};

// A switch or list parameter as described: default and every value's text.
struct ListParamRow {
    int index;
    const char* name;
    int def;
    std::vector<std::string> texts;
};

template <class Plugin>
void ExpectRealParams(const Plugin& plugin, const std::vector<RealParamRow>& rows)
{
    for (const RealParamRow& r : rows) {
        const IParam& p = *plugin.GetParam(r.index);
        SCOPED_TRACE(r.name);
        EXPECT_STREQ(p.GetName(), r.name);
        EXPECT_EQ(p.Type(), IParam::kTypeDouble);
        EXPECT_EQ(p.GetMin(), r.min);
        EXPECT_EQ(p.GetMax(), r.max);
        EXPECT_EQ(p.GetDefault(), r.def);
        EXPECT_STREQ(p.GetLabel(), r.unit);
        EXPECT_EQ(p.IsExponential(), r.isExponential);
    }
}

template <class Plugin>
void ExpectListParams(const Plugin& plugin, const std::vector<ListParamRow>& rows)
{
    for (const ListParamRow& r : rows) {
        const IParam& p = *plugin.GetParam(r.index);
        SCOPED_TRACE(r.name);
        EXPECT_STREQ(p.GetName(), r.name);
        EXPECT_EQ(p.GetDefault(), r.def);
        ASSERT_EQ(p.NDisplayTexts(), int(r.texts.size()));
        for (size_t i = 0; i < r.texts.size(); ++i)
            EXPECT_EQ(p.GetDisplay(double(i)), r.texts[i]);
    }
}

// Factory preset k as stored, every parameter: the listed values, the defaults elsewhere.
template <class Plugin>
void ExpectPresetValues(Plugin& plugin, int preset, const std::vector<std::pair<int, double>>& values)
{
    ASSERT_TRUE(plugin.RestorePreset(preset));
    ExpectHoldsValues(plugin, plugin.GetPresetName(preset), std::map<int, double>(values.begin(), values.end()));
}

// Every factory preset puts each macro's targets on the macro's curves at its dial (read as the macro engine
// reads it, normalised), so the dials start from where the preset is.
template <class Plugin>
void ExpectPresetsOnMacroCurves(Plugin& plugin, const MacroDef* table, int numMacros)
{
    for (int k = 0; k < plugin.NPresets(); ++k) {
        ASSERT_TRUE(plugin.RestorePreset(k));
        for (int m = 0; m < numMacros; ++m) {
            const MacroDef& macro = table[m];
            const double position = plugin.GetParam(macro.paramIdx)->GetNormalized();
            for (int t = 0; t < macro.numTargets; ++t)
                EXPECT_NEAR(plugin.GetParam(macro.targets[t].paramIdx)->Value(),
                            MacroCurveValue(macro.targets[t], position), 1e-9)
                    << plugin.GetPresetName(k) << ": " << plugin.GetParam(macro.targets[t].paramIdx)->GetName();
        }
    }
}

// A fresh instance holds its first factory preset, value for value.
template <class Plugin>
void ExpectFreshInstanceHoldsTheFirstPreset()
{
    Plugin fresh, loaded;
    ASSERT_TRUE(loaded.RestorePreset(0));
    for (int i = 0; i < fresh.NParams(); ++i)
        EXPECT_EQ(fresh.GetParam(i)->Value(), loaded.GetParam(i)->Value()) << fresh.GetParam(i)->GetName();
}

// A macro dial set to a value (in its own units), and where its targets are after the next idle tick.
struct MacroMove {
    int macro;
    double value;
    std::vector<std::pair<int, double>> targets;
};

// The steps in order on one instance, from the first preset the macro engine anchors on at its first tick.
template <class Plugin>
void ExpectMacroMoves(Plugin& plugin, const std::vector<MacroMove>& steps)
{
    plugin.OnIdleTick();
    for (const MacroMove& step : steps) {
        SetParam(plugin, step.macro, step.value);
        plugin.OnIdleTick();
        for (const auto& [index, value] : step.targets)
            EXPECT_NEAR(plugin.GetParam(index)->Value(), value, 1e-9)
                << plugin.GetParam(step.macro)->GetName() << " " << step.value << ": "
                << plugin.GetParam(index)->GetName();
    }
}

// The low and high cut at the ends of their ranges mean off, also a hair inside after a host's normalised round
// trip: read(plugin) gives the settings with their lowCutHz and highCutHz.
template <class Plugin, class Read>
void ExpectCutEndsMeanOff(Plugin& plugin, int lowCut, int highCut, Read read)
{
    for (const double normalized : {0.0, 1e-12}) {
        plugin.SetParameterValueFromHost(lowCut, normalized);
        plugin.SetParameterValueFromHost(highCut, 1.0 - normalized);
        const auto ends = read(plugin);
        EXPECT_EQ(ends.lowCutHz, 20.0) << normalized;
        EXPECT_EQ(ends.highCutHz, 20000.0) << normalized;
    }
}

// The latency is the peak guard's look-ahead, round(0.003 x rate) (144 at 48 kHz, 288 at 96 kHz), and none with
// the Track parameter at trackIndex on, reported at the next idle tick.
template <class Plugin>
void ExpectLatencyIsTheLookAheadUnlessTrack(int trackIndex)
{
    for (const auto& [rate, lookAhead] : {std::pair{48000.0, 144}, std::pair{96000.0, 288}}) {
        Plugin plugin;
        ASSERT_TRUE(plugin.PrepareProcessing(rate, 512));
        EXPECT_EQ(plugin.GetLatency(), lookAhead) << rate;
        SetParam(plugin, trackIndex, 1);
        plugin.OnIdleTick();
        EXPECT_EQ(plugin.GetLatency(), 0) << rate;
        SetParam(plugin, trackIndex, 0);
        plugin.OnIdleTick();
        EXPECT_EQ(plugin.GetLatency(), lookAhead) << rate;
    }
}

} // namespace nuvel::test
