#pragma once
// What the OBRALE suites share: settings applied in order as a host writes them, a neutral pedal for
// measurements, and the amplitude of one frequency in a rendered signal.
#include <complex>
#include <initializer_list>
#include <memory>
#include <numbers>
#include <vector>

#include "plugins/obrale/NuvelObrale.h"
#include "tests/support/PluginTestKit.h"

namespace nuvel::obrale::test {

using nuvel::test::ControlMessage;
using nuvel::test::ControlMessages;
using nuvel::test::ProcessStereo;
using nuvel::test::RmsDb;
using nuvel::test::SetParam;
using nuvel::test::Sine;
using nuvel::test::WithTag;

// A parameter setting: index and value in the parameter's own units.
struct ParamValue {
    int index;
    double value;
};

inline std::unique_ptr<NuvelObrale> MakeObrale() { return std::make_unique<NuvelObrale>(); }

// In the order given: a macro before the target it drives, or the macro moves the target afterwards.
inline void Apply(NuvelObrale& plugin, std::initializer_list<ParamValue> settings)
{
    for (const ParamValue& s : settings)
        SetParam(plugin, s.index, s.value);
}

// Every stage that is not the dirt out of the way: no automatic level or make-up, Focus off, Tone open, no
// speaker, fully wet, no Heavy, no Sag, Output 0 dB, the pedal in on the 16x path.
inline void MakeNeutral(NuvelObrale& plugin)
{
    Apply(plugin, {{kAutoLevel, 0}, {kAutoGain, 0}, {kFocus, 20}, {kBite, 100}, {kTone, 12000}, {kSpeaker, 0},
                   {kMix, 100}, {kHeavy, 0}, {kSag, 0}, {kOutputTrim, 0}, {kPedalIn, 1}, {kTrack, 0}});
}

// The amplitude of hz in x[from, from + count): count must hold whole periods of hz.
inline double Amplitude(const std::vector<double>& x, size_t from, size_t count, double hz, double rate)
{
    std::complex<double> sum = 0.0;
    for (size_t i = 0; i < count; ++i)
        sum += x[from + i] * std::polar(1.0, -2.0 * std::numbers::pi * hz * double(i) / rate);
    return 2.0 * std::abs(sum) / double(count);
}

inline double Db(double linear) { return 20.0 * std::log10(linear); }

} // namespace nuvel::obrale::test
