#include "frame/NuvelMacros.h"

#include "FakeHost.h"

#include <gtest/gtest.h>

#include <thread>

namespace nuvel {
namespace {

using test::FakeHost;

// VASKO's macro curve: a band gain of -8, 0, 8 dB at macro positions 0, 0.5, 1.
constexpr MacroBreakpoint kGainCurve[] = {{0.0, -8.0}, {0.5, 0.0}, {1.0, 8.0}};

TEST(MacroCurve, Values)
{
    const MacroTarget gain{0, kGainCurve, 3, false};
    constexpr MacroBreakpoint steps[] = {{0.0, 0.0}, {1.0, 10.0}};
    const MacroTarget whole{0, steps, 2, true};
    const MacroTarget hundredths{0, steps, 2, false};
    constexpr MacroBreakpoint jump[] = {{0.0, 0.0}, {0.5, 0.0}, {0.5, 10.0}, {1.0, 10.0}};
    const MacroTarget vertical{0, jump, 4, false};
    constexpr MacroBreakpoint single[] = {{0.5, 3.0}};
    const MacroTarget one{0, single, 1, false};
    // JOSSEL's ratio steps: "4:1" below 0.55, "8:1" below 0.85, "12:1" from there.
    constexpr MacroBreakpoint ratios[] = {{0.0, 0.0}, {0.55, 1.0}, {0.85, 2.0}};
    const MacroTarget stairs{0, ratios, 3, true, true};
    // A segment whose midpoint is a decimal half: 3.045 lies just below in binary, -0.045 just above.
    constexpr MacroBreakpoint makeup[] = {{0.8, 2.88}, {0.9, 3.21}};
    const MacroTarget half{0, makeup, 2, false};
    constexpr MacroBreakpoint falling[] = {{0.0, 0.0}, {1.0, -0.1}};
    const MacroTarget negativeHalf{0, falling, 2, false};
    constexpr MacroBreakpoint rising[] = {{0.0, 1.0}, {1.0, 1.01}};
    const MacroTarget decimalHalf{0, rising, 2, false}; // 1.005, whose binary form lies below the half
    struct Row {
        const MacroTarget* target;
        double position, value;
    };
    const Row rows[] = {
        {&gain, -0.5, -8.0}, {&gain, 0.0, -8.0}, {&gain, 0.25, -4.0}, {&gain, 0.5, 0.0},   {&gain, 0.75, 4.0},
        {&gain, 1.0, 8.0},   {&gain, 2.0, 8.0},
        {&whole, 0.33, 3.0},   {&whole, 0.35, 4.0},   // 3.5 rounds away from zero
        {&hundredths, 0.12345, 1.23}, {&hundredths, 0.012345, 0.12},
        {&vertical, 0.5, 0.0},  {&vertical, 0.75, 10.0}, // a zero-width step takes the lower side at its x
        {&one, 0.2, 3.0},       {&one, 0.9, 3.0},
        {&stairs, -1.0, 0.0},   {&stairs, 0.5499, 0.0},  {&stairs, 0.55, 1.0}, {&stairs, 0.8499, 1.0},
        {&stairs, 0.85, 2.0},   {&stairs, 1.0, 2.0},
        {&half, 0.85, 3.05},    {&negativeHalf, 0.45, -0.05}, {&decimalHalf, 0.5, 1.01}, // halves away from zero
    };
    for (const Row& row : rows)
        EXPECT_EQ(MacroCurveValue(*row.target, row.position), row.value) << row.position;
}

class Macros : public ::testing::Test {
protected:
    // 0: macro "Drive" 0..100, 1: "Band Gain" -24..24, 2: "Macro 2" 0..1, 3: "Steps" 0..10 stepped
    FakeHost host{{{"Drive", 0.0, 100.0, 50.0}, {"Band Gain", -24.0, 24.0, 0.0}, {"Macro 2", 0.0, 1.0, 0.5},
                   {"Steps", 0.0, 10.0, 0.0, true}}};

    // The macro anchored at 50 with its target at 0, then turned to 100 and applied by the idle step.
    void TurnUpFromTheAnchor(MacroEngine& engine)
    {
        host.Set(0, 50.0);
        host.Set(1, 0.0);
        engine.OnMacroChange(host, 101);
        host.Set(0, 100.0);
        engine.OnMacroChange(host, 101);
    }
};

TEST_F(Macros, VaskoCurveThereAndBackExactly)
{
    const MacroTarget targets[] = {{1, kGainCurve, 3, false}};
    const MacroDef table[] = {{0, targets, 1}};
    MacroEngine engine(table, 1);
    host.onParamChange = [&](int idx) { engine.OnParamChange(host, idx, false); };
    host.Set(0, 50.0);
    host.Set(1, 20.0);
    engine.OnMacroChange(host, 101); // first snapshot: macro 0.5, gain 20
    EXPECT_TRUE(host.gestures.empty());

    host.Set(0, 100.0);
    EXPECT_EQ(engine.ComputeTargetValue(host, 1), 24.0); // 20 + 8, clamped to the range
    engine.OnMacroChange(host, 101);
    ASSERT_EQ(host.gestures.size(), 1u);
    EXPECT_EQ(host.gestures[0], std::make_pair(1, 1.0));
    EXPECT_EQ(host.GetValue(1), 24.0);

    // The engine's own write did not re-anchor: back at 0.5 the gain is the anchor, not 24 - 8.
    host.Set(0, 50.0);
    EXPECT_EQ(engine.ComputeTargetValue(host, 1), 20.0);
    engine.OnMacroChange(host, 101);
    EXPECT_NEAR(host.GetValue(1), 20.0, 48.0 * 1e-12);
}

TEST_F(Macros, AtTheAnchorTheBaseComesBackUnchanged)
{
    constexpr MacroBreakpoint narrow[] = {{0.0, -1.0}, {1.0, 1.0}};
    const MacroTarget targets[] = {{1, narrow, 2, false}};
    const MacroDef table[] = {{0, targets, 1}};
    MacroEngine engine(table, 1);
    host.Set(0, 37.0);
    host.Set(1, 17.123456789); // far outside the curve's values, and not on its hundredths
    engine.SnapshotTargets(host);
    host.Set(1, -3.0);
    EXPECT_EQ(engine.ComputeTargetValue(host, 1), 17.123456789);
    host.Set(0, 37.0 + 5e-8); // within 1e-9 normalised
    EXPECT_EQ(engine.ComputeTargetValue(host, 1), 17.123456789);
}

TEST_F(Macros, TwoMacrosAddAndClamp)
{
    const MacroTarget a[] = {{1, kGainCurve, 3, false}};
    const MacroTarget b[] = {{1, kGainCurve, 3, false}};
    const MacroDef table[] = {{0, a, 1}, {2, b, 1}};
    MacroEngine engine(table, 2);
    host.Set(0, 50.0);
    host.Set(2, 0.5);
    host.Set(1, 2.0);
    engine.SnapshotTargets(host);
    host.Set(0, 75.0); // +4
    host.Set(2, 1.0);  // +8
    EXPECT_EQ(engine.ComputeTargetValue(host, 1), 14.0);
    host.Set(0, 100.0); // +8 +8
    host.Set(1, 10.0);
    engine.SnapshotTargets(host);
    host.Set(0, 0.0);
    host.Set(2, 0.0); // -16 -16 from 10
    EXPECT_EQ(engine.ComputeTargetValue(host, 1), -22.0);
    host.Set(0, 100.0);
    host.Set(2, 1.0);
    host.Set(1, 20.0);
    engine.SnapshotTargets(host);
    EXPECT_EQ(engine.ComputeTargetValue(host, 1), 20.0);
    host.Set(2, 0.0);
    host.Set(0, 0.0);
    EXPECT_EQ(engine.ComputeTargetValue(host, 1), -12.0);
    host.Set(1, 0.0);
    engine.SnapshotTargets(host);
    host.Set(0, 100.0);
    host.Set(2, 1.0);
    EXPECT_EQ(engine.ComputeTargetValue(host, 1), 24.0); // 0 + 32, clamped
}

TEST_F(Macros, WholeNumberTargetsRoundTheResult)
{
    constexpr MacroBreakpoint curve[] = {{0.0, 0.0}, {1.0, 10.0}};
    const MacroTarget targets[] = {{3, curve, 2, true}};
    const MacroDef table[] = {{0, targets, 1}};
    MacroEngine engine(table, 1);
    host.Set(0, 0.0);
    host.Set(3, 2.0);
    engine.SnapshotTargets(host);
    host.Set(0, 36.0); // curve 3.6 rounds to 4
    EXPECT_EQ(engine.ComputeTargetValue(host, 3), 6.0);
}

TEST_F(Macros, OnlyFourMacrosAndEightTargets)
{
    const MacroTarget toGain[] = {{1, kGainCurve, 3, false}};
    // Nine targets: the ninth is the band gain.
    const MacroTarget nine[] = {{3, kGainCurve, 3, false}, {3, kGainCurve, 3, false}, {3, kGainCurve, 3, false},
                                {3, kGainCurve, 3, false}, {3, kGainCurve, 3, false}, {3, kGainCurve, 3, false},
                                {3, kGainCurve, 3, false}, {3, kGainCurve, 3, false}, {1, kGainCurve, 3, false}};
    const MacroDef five[] = {{2, nine, 0}, {2, nine, 0}, {2, nine, 0}, {2, nine, 0}, {0, toGain, 1}};
    MacroEngine cut(five, 5);
    EXPECT_EQ(cut.NumMacros(), 4);
    host.Set(0, 50.0);
    cut.SnapshotTargets(host);
    host.Set(0, 100.0);
    EXPECT_EQ(cut.ComputeTargetValue(host, 1), 0.0); // the fifth macro does not drive

    const MacroDef table[] = {{0, nine, 9}};
    MacroEngine engine(table, 1);
    host.Set(0, 50.0);
    host.Set(1, 3.0);
    engine.SnapshotTargets(host);
    host.Set(0, 100.0);
    EXPECT_EQ(engine.ComputeTargetValue(host, 1), 3.0); // the ninth target is not driven
    EXPECT_NE(engine.ComputeTargetValue(host, 3), host.GetValue(3));
    engine.OnParamChange(host, 1, false); // ... but its change re-anchors
    EXPECT_EQ(engine.ComputeTargetValue(host, 3), host.GetValue(3));
}

TEST_F(Macros, ChangeHookReAnchorsOnlyOnEdits)
{
    const MacroTarget targets[] = {{1, kGainCurve, 3, false}};
    const MacroDef table[] = {{0, targets, 1}};
    MacroEngine engine(table, 1);
    host.Set(0, 50.0);
    host.Set(1, 0.0);
    engine.SnapshotTargets(host);
    host.Set(0, 100.0);
    host.Set(1, 5.0);
    engine.OnParamChange(host, 1, true); // reset or preset recall
    engine.OnParamChange(host, 0, false); // not a target
    EXPECT_EQ(engine.ComputeTargetValue(host, 1), 8.0);
    engine.OnParamChange(host, 1, false); // the user's edit becomes the anchor
    EXPECT_EQ(engine.ComputeTargetValue(host, 1), 5.0);
    host.Set(0, 50.0);
    EXPECT_EQ(engine.ComputeTargetValue(host, 1), -3.0);
}

TEST_F(Macros, FirstSnapshotWaitsForTheFactoryPresets)
{
    const MacroTarget targets[] = {{1, kGainCurve, 3, false}};
    const MacroDef table[] = {{0, targets, 1}};
    MacroEngine engine(table, 1);
    host.isInstalled = false;
    host.Set(1, 4.0);
    EXPECT_EQ(engine.ComputeTargetValue(host, 1), 4.0);
    EXPECT_FALSE(engine.IsSnapshotTaken());
    host.isInstalled = true;
    host.Set(0, 50.0);
    EXPECT_EQ(engine.ComputeTargetValue(host, 1), 4.0); // takes the first snapshot (user-interface thread)
    EXPECT_TRUE(engine.IsSnapshotTaken());
    host.Set(0, 100.0);
    EXPECT_EQ(engine.ComputeTargetValue(host, 1), 12.0);
}

// The anchor has one writer: a request from another thread waits for the idle step, and until then the target
// reads as its own value, which is what the new anchor will give.
TEST_F(Macros, SnapshotsFromOtherThreadsGoToTheIdleStep)
{
    const MacroTarget targets[] = {{1, kGainCurve, 3, false}};
    const MacroDef table[] = {{0, targets, 1}};
    MacroEngine engine(table, 1);
    TurnUpFromTheAnchor(engine);
    ASSERT_NEAR(host.GetValue(1), 8.0, 1e-12);
    host.gestures.clear();

    double onAudioThread = 0.0;
    std::thread audio([&] {
        host.Set(1, -2.0); // host automation of the target
        engine.OnParamChange(host, 1, false);
        onAudioThread = engine.ComputeTargetValue(host, 1);
    });
    audio.join();
    EXPECT_EQ(onAudioThread, -2.0);
    engine.OnMacroChange(host, 101); // takes the snapshot first, so it writes nothing back
    EXPECT_TRUE(host.gestures.empty());
    EXPECT_EQ(host.GetValue(1), -2.0);
    host.Set(0, 50.0);
    EXPECT_EQ(engine.ComputeTargetValue(host, 1), -10.0);

    MacroEngine fresh(table, 1);
    std::thread first([&] { onAudioThread = fresh.ComputeTargetValue(host, 1); });
    first.join();
    EXPECT_EQ(onAudioThread, host.GetValue(1));
    EXPECT_FALSE(fresh.IsSnapshotTaken());
}

// A VST 3 host hands the engine's own write back on the audio thread: that echo must not re-anchor, or a macro
// move made before the next idle step would be lost for good.
TEST_F(Macros, AnEchoOfTheEnginesWriteKeepsTheAnchor)
{
    const MacroTarget targets[] = {{1, kGainCurve, 3, false}};
    const MacroDef table[] = {{0, targets, 1}};
    MacroEngine engine(table, 1);
    TurnUpFromTheAnchor(engine);
    ASSERT_NEAR(host.GetValue(1), 8.0, 1e-12);

    const auto onAudioThread = [&](double value) {
        std::thread audio([&] {
            host.Set(1, value);
            engine.OnParamChange(host, 1, false);
        });
        audio.join();
    };
    onAudioThread(host.GetValue(1)); // the echo
    host.Set(0, 0.0);                 // the page moves the macro before the next idle step
    engine.OnMacroChange(host, 101);
    EXPECT_NEAR(host.GetValue(1), -8.0, 1e-12);

    onAudioThread(2.0); // real automation of the target still re-anchors
    host.Set(0, 50.0);
    engine.OnMacroChange(host, 101);
    EXPECT_EQ(host.GetValue(1), 2.0);
    host.Set(0, 100.0);
    engine.OnMacroChange(host, 101);
    EXPECT_NEAR(host.GetValue(1), 10.0, 1e-12);
}

TEST_F(Macros, LinksMessageOnFirstTickThenEverySixtieth)
{
    const MacroTarget targets[] = {{1, kGainCurve, 3, false}};
    const MacroDef table[] = {{0, targets, 1}, {2, targets, 1}};
    MacroEngine engine(table, 2);
    for (int tick = 1; tick <= 121; ++tick)
        engine.OnMacroChange(host, 101);
    ASSERT_EQ(host.controlValues.size(), 3u); // ticks 1, 61, 121
    for (const auto& [tag, value] : host.controlValues) {
        EXPECT_EQ(tag, 101);
        EXPECT_EQ(value, 1.0);
    }
    FakeHost plain{{{"Gain", 0.0, 1.0, 0.0}}};
    MacroEngine none(nullptr, 0);
    none.OnMacroChange(plain, 1);
    ASSERT_EQ(plain.controlValues.size(), 1u);
    EXPECT_EQ(plain.controlValues[0], std::make_pair(1, 0.0));
}

TEST_F(Macros, HomeHandlerReturnsTheMacroToItsAnchor)
{
    const MacroTarget targets[] = {{1, kGainCurve, 3, false}};
    const MacroDef table[] = {{0, targets, 1}};
    MacroEngine engine(table, 1);
    host.Set(0, 25.0);
    engine.OnMacroChange(host, 101);
    ASSERT_TRUE(host.homeHandler);
    host.Set(0, 90.0);
    EXPECT_FALSE(host.homeHandler(1)); // "not a macro"
    host.gestures.clear();
    EXPECT_TRUE(host.homeHandler(0));
    ASSERT_EQ(host.gestures.size(), 1u);
    EXPECT_EQ(host.gestures[0], std::make_pair(0, 0.25));
}

} // namespace
} // namespace nuvel
