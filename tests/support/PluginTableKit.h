#pragma once
// What the suites of the space plug-ins (macros, factory presets, cuts, a look-ahead peak guard) share beside the
// plug-in test kit: the values a factory preset stores, the macro targets a preset leaves on their curves, a fresh
// instance on its first preset, the cut ends and the look-ahead latency.
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "frame/NuvelMacros.h"
#include "tests/support/PluginTestKit.h"

namespace nuvel::test {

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

// The one meter message after 200 ms of a 500 Hz sine of 0.5 at 48 kHz on the page, opened and past its first
// tick: [4, 50, then 50 records of recordFloats floats], 8 + 4 recordFloats 50 bytes.
template <class Plugin>
void SineMeterMessage(RecordedPage<Plugin>& page, int recordFloats, ControlMessage& m)
{
    page.Open();
    page.Tick();
    page.Play(Sine(500, 0.5, 48000, 9600));
    const auto meters = WithTag(page.Tick(), Plugin::kMeterCtrlTag);
    ASSERT_EQ(meters.size(), 1u);
    m = meters[0];
    EXPECT_EQ(m.msgTag, Plugin::kMeterMsgTag);
    EXPECT_EQ(m.floats[0], 4.0f);
    ASSERT_EQ(m.floats[1], 50.0f);
    EXPECT_EQ(m.numBytes, 8 + 4 * recordFloats * 50);
}

// With the editor closed the page gets nothing: what the audio meters meanwhile is drained, not sent.
template <class Plugin>
void ExpectNoMetersWhileClosed(RecordedPage<Plugin>& page)
{
    page.plugin->CloseWindow();
    page.Play(Sine(500, 0.5, 48000, 1920));
    EXPECT_TRUE(WithTag(page.Tick(), Plugin::kMeterCtrlTag).empty()) << "drained, not sent, while closed";
}

} // namespace nuvel::test
