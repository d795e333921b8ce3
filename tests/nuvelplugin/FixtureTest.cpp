// The fixture plug-in on the frame: a state it saved restores in a fresh instance with every value, the current
// preset and the kept parameters.
#include <gtest/gtest.h>

#include "tests/fixture/NuvelFixture.h"
#include "tests/nuvelplugin/TestSupport.h"

namespace nuvel::test {
namespace {

// A saved host state starts with the parameter values, 8 bytes each, and the named state block
// follows them, so the reader skips 8 * numParams bytes. The state must be at least that long,
// since the remaining length is an unsigned subtraction. A block that can't be read fails the test
// through EXPECT, but the record is still returned.
StateChunkRecord BlockOf(const std::string& hostState, int numParams)
{
    StateChunkRecord record;
    const auto* bytes = reinterpret_cast<const uint8_t*>(hostState.data());
    EXPECT_GT(ReadStateChunk(bytes + 8 * numParams, hostState.size() - 8 * numParams, record).size, 0u);
    return record;
}

TEST(Fixture, StateRestoresValuesCurrentPresetAndKeptParameters)
{
    NuvelFixture saved;
    ASSERT_TRUE(saved.RestorePreset(1));
    saved.GetParam(kFixtureGain)->Set(4.5);
    saved.GetParam(kFixtureSteps)->Set(7.0);
    saved.GetParam(kFixtureTrack)->Set(1.0);
    const std::string state = SaveHostState(saved);
    const StateChunkRecord block = BlockOf(state, kNumFixtureParams);
    EXPECT_EQ(block.name, "Warm");
    EXPECT_EQ(block.kind, kPresetFactory);
    EXPECT_EQ(block.index, 1);
    EXPECT_TRUE(block.modified) << "Gain moved; Steps is kept by the preset, Track by every preset";
    ASSERT_EQ(block.named.size(), size_t(kNumFixtureParams));
    EXPECT_EQ(block.named[kFixtureTrack].name, "Track");

    NuvelFixture fresh;
    // Steps gets a value other than the saved 7, so the comparison below can only pass if the load
    // overwrites it.
    fresh.GetParam(kFixtureSteps)->Set(2.0);
    ASSERT_TRUE(LoadHostState(fresh, state));
    for (int i = 0; i < kNumFixtureParams; ++i)
        EXPECT_EQ(fresh.GetParam(i)->Value(), saved.GetParam(i)->Value()) << fresh.GetParam(i)->GetName();
    EXPECT_EQ(SaveHostState(fresh), state) << "the same current preset, modified, with the same values";
    EXPECT_EQ(fresh.GetCurrentPresetIdx(), 1);

    // Recalling the preset leaves what it keeps.
    ASSERT_TRUE(fresh.RestorePreset(1));
    // Gain goes from 4.5 back to the preset's 3, while Steps and Track keep their restored values.
    // Those two don't count as a modification, so the state saved afterwards is unmodified.
    EXPECT_EQ(fresh.GetParam(kFixtureGain)->Value(), 3.0);
    EXPECT_EQ(fresh.GetParam(kFixtureSteps)->Value(), 7.0);
    EXPECT_EQ(fresh.GetParam(kFixtureTrack)->Value(), 1.0);
    EXPECT_FALSE(BlockOf(SaveHostState(fresh), kNumFixtureParams).modified);
}

// The record pairs an earlier name with index 0, which is a different preset. The name has to win:
// the load ends on "Warm" at index 1.
TEST(Fixture, FactoryPresetFoundByItsFormerName)
{
    NuvelFixture fixture;
    StateChunkRecord record;
    record.name = "Warm Tone";
    record.kind = kPresetFactory;
    record.index = 0;
    std::vector<double> values;
    for (int i = 0; i < kNumFixtureParams; ++i)
        values.push_back(fixture.GetParam(i)->Value());
    // Builds the state by hand in the saved order: parameter values, state block, then a 32-bit
    // zero.
    ASSERT_TRUE(LoadHostState(fixture, ParamBlock(values) + WriteStateChunk(record) + Bytes().I32(0).data));
    const StateChunkRecord block = BlockOf(SaveHostState(fixture), kNumFixtureParams);
    EXPECT_EQ(block.name, "Warm");
    EXPECT_EQ(block.index, 1);
}

} // namespace
} // namespace nuvel::test
