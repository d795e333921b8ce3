#pragma once
// The checks every plug-in class owes, as one typed suite: nuvel_add_plugin instantiates it for each plug-in
// (program <name>_harness_tests), with the class's VST 3 build in process.
//
//   TableIsValid                 declared, unique names, non-empty ranges, defaults inside, units, list texts
//   StateRoundTripIsByteIdentical save, load into a new instance, save: the same bytes (also with every value moved)
//   NoAllocationWhileParametersMove host automation of every parameter between blocks on an audio thread
//   LatencyIsTheImpulsePeak      the reported latency is where an impulse comes out (defaults and traits' cases)
//   SubBlocksEqualOneBlock       random host blocks give what one block gives
//   FiniteAfterNotANumber        finite input after NaN and infinite samples gives finite output
//   SilenceGivesSilence          silence in gives exact silence out; a signal's tail holds no subnormal value
//
// A plug-in whose design differs from a default says so in a specialisation of HarnessTraits<Class>, in a
// header <Class>Harness.h beside its tests in tests/<name> (nuvel_add_plugin includes it when it exists).
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "kit/IByteChunk.h"
#include "kit/IParam.h"
#include "tests/support/AllocationCounter.h"
#include "tests/support/PeakIndex.h"

namespace nuvel::test {

// A parameter setting: index and value in the parameter's own units.
struct ParamValue {
    int index;
    double value;
};

template <class Plugin>
struct HarnessTraits {
    // Name endings of continuous parameters whose value has no unit (a Q, a ratio of its own scale).
    static std::vector<std::string> UnitlessNameEnds() { return {}; }
    // Names the design gives two parameters on purpose (state and presets take them apart by their order).
    static std::vector<std::string> RepeatedNames() { return {}; }
    // Settings under which the latency is checked too, each applied to a fresh instance.
    static std::vector<std::vector<ParamValue>> LatencyCases() { return {}; }
    // Values a restored state gives parameters whatever it saved (a session switch a project never reopens with):
    // the round trip saves them so.
    static std::vector<ParamValue> RestoreSets() { return {}; }
    // Settings applied before every latency case, the defaults' included: for a design whose processing moves an
    // impulse's peak off the latency (an all-pass crossover sum), the setting where it passes the input.
    static std::vector<ParamValue> LatencyBase() { return {}; }
    // Settings applied to the new settings of the reset check: a design that keeps something learnt across a reset
    // on purpose (a loudness, a noise print) turns the learning off here, as a fresh instance has learnt nothing.
    static std::vector<ParamValue> ResetCheckBase() { return {}; }
    // A design without factory presets says so.
    static constexpr bool kHasFactoryPresets = true;
    // Sample rate and block size of every check.
    static constexpr double kSampleRate = 48000.0;
    static constexpr int kBlockSize = 512;
};

namespace harness {

inline bool EndsWith(std::string_view text, std::string_view end)
{
    return text.size() >= end.size() && text.substr(text.size() - end.size()) == end;
}

// Deterministic noise of about -12 dBFS.
inline std::vector<double> Noise(size_t frames, uint32_t seed)
{
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> dist(-0.25, 0.25);
    std::vector<double> out(frames);
    for (double& x : out)
        x = dist(rng);
    return out;
}

using nuvel::test::PeakIndex;

inline std::string StateBytes(const IByteChunk& chunk)
{
    return std::string(reinterpret_cast<const char*>(chunk.GetData()), size_t(chunk.Size()));
}

} // namespace harness

template <class Plugin>
class PluginHarness : public testing::Test {
protected:
    using Traits = HarnessTraits<Plugin>;

    static std::unique_ptr<Plugin> Make() { return std::make_unique<Plugin>(); }

    static std::unique_ptr<Plugin> MakePrepared(int blockSize = Traits::kBlockSize)
    {
        auto plugin = Make();
        EXPECT_TRUE(plugin->PrepareProcessing(Traits::kSampleRate, blockSize));
        return plugin;
    }

    // As a host sets a value: normalised, through the kit's host entry.
    static void Set(Plugin& plugin, const ParamValue& setting)
    {
        plugin.SetParameterValueFromHost(setting.index, plugin.GetParam(setting.index)->ToNormalized(setting.value));
    }

    // Stereo in place through the kit, in host blocks of the given sizes (repeated to the end).
    static void Process(Plugin& plugin, std::vector<double>& left, std::vector<double>& right,
                        const std::vector<int>& blockSizes)
    {
        size_t pos = 0;
        for (size_t k = 0; pos < left.size(); ++k) {
            const int n = int(std::min(left.size() - pos, size_t(blockSizes[k % blockSizes.size()])));
            double* io[2] = {left.data() + pos, right.data() + pos};
            ASSERT_TRUE(plugin.ProcessBuffers(io, 2, io, 2, n));
            pos += size_t(n);
        }
    }
};

TYPED_TEST_SUITE_P(PluginHarness);

TYPED_TEST_P(PluginHarness, TableIsValid)
{
    auto plugin = this->Make();
    ASSERT_GT(plugin->NParams(), 0);
    const std::vector<std::string> unitless = TestFixture::Traits::UnitlessNameEnds();
    const std::vector<std::string> repeated = TestFixture::Traits::RepeatedNames();
    std::multiset<std::string> names;
    for (int i = 0; i < plugin->NParams(); ++i) {
        const IParam& p = *plugin->GetParam(i);
        SCOPED_TRACE(testing::Message() << i << " " << p.GetName());
        ASSERT_NE(p.Type(), IParam::kTypeNone) << "never declared";
        EXPECT_FALSE(std::string_view(p.GetName()).empty());
        const bool isRepeated = std::find(repeated.begin(), repeated.end(), p.GetName()) != repeated.end();
        EXPECT_LT(names.count(p.GetName()), isRepeated ? 2u : 1u) << "a name is a parameter's identity: no two alike";
        names.insert(p.GetName());
        EXPECT_LT(p.GetMin(), p.GetMax());
        EXPECT_GE(p.GetDefault(), p.GetMin());
        EXPECT_LE(p.GetDefault(), p.GetMax());
        if (p.Type() == IParam::kTypeEnum || p.Type() == IParam::kTypeBool) {
            EXPECT_EQ(p.NDisplayTexts(), int(std::lround(p.GetMax() - p.GetMin())) + 1) << "a text per item";
            const char* first = p.GetDisplayText(p.GetMin());
            ASSERT_NE(first, nullptr);
            EXPECT_EQ(p.GetDisplay(p.GetMin()), first) << "the list shows its texts";
        } else if (!p.GetStepped()) {
            const bool isUnitless = std::any_of(unitless.begin(), unitless.end(),
                                                [&](const std::string& end) { return harness::EndsWith(p.GetName(), end); });
            EXPECT_NE(std::string_view(p.GetLabel()).empty(), !isUnitless) << "a continuous value carries its unit";
        }
    }
    // Every factory preset keeps each value inside its parameter's range.
    if (!TestFixture::Traits::kHasFactoryPresets) {
        EXPECT_EQ(plugin->NPresets(), 0);
        return;
    }
    ASSERT_GT(plugin->NPresets(), 0);
    for (int k = 0; k < plugin->NPresets(); ++k) {
        ASSERT_TRUE(plugin->RestorePreset(k)) << plugin->GetPresetName(k);
        for (int i = 0; i < plugin->NParams(); ++i) {
            const IParam& p = *plugin->GetParam(i);
            EXPECT_GE(p.Value(), p.GetMin()) << plugin->GetPresetName(k) << ": " << p.GetName();
            EXPECT_LE(p.Value(), p.GetMax()) << plugin->GetPresetName(k) << ": " << p.GetName();
        }
    }
}

TYPED_TEST_P(PluginHarness, StateRoundTripIsByteIdentical)
{
    std::mt19937 rng(11);
    for (const bool isMoved : {false, true}) {
        SCOPED_TRACE(isMoved ? "every value moved" : "as constructed");
        auto source = this->Make();
        if (isMoved)
            for (int i = 0; i < source->NParams(); ++i)
                source->SetParameterValueFromHost(i, std::uniform_real_distribution<double>(0.0, 1.0)(rng));
        for (const ParamValue& reset : TestFixture::Traits::RestoreSets())
            this->Set(*source, reset);
        IByteChunk first;
        ASSERT_TRUE(source->SerializeState(first));
        auto target = this->Make();
        ASSERT_GE(target->UnserializeState(first, 0), 0);
        IByteChunk second;
        ASSERT_TRUE(target->SerializeState(second));
        EXPECT_EQ(harness::StateBytes(second), harness::StateBytes(first));
        for (int i = 0; i < source->NParams(); ++i)
            EXPECT_EQ(target->GetParam(i)->Value(), source->GetParam(i)->Value()) << source->GetParam(i)->GetName();
    }
}

// Every parameter moves to its ends, its middle and back as host automation between blocks, on a thread of its
// own as hosts run audio; the replaced allocation functions count every heap allocation meanwhile.
TYPED_TEST_P(PluginHarness, NoAllocationWhileParametersMove)
{
    auto plugin = this->MakePrepared();
    const int frames = TestFixture::Traits::kBlockSize;
    const std::vector<double> noise = harness::Noise(size_t(frames), 3);
    std::vector<double> left(noise.size()), right(noise.size());
    double* io[2] = {left.data(), right.data()};
    auto block = [&](int numInputs) {
        std::copy(noise.begin(), noise.end(), left.begin());
        std::copy(noise.begin(), noise.end(), right.begin());
        plugin->ProcessBuffers(io, numInputs, io, 2, frames);
    };
    for (int i = 0; i < 8; ++i)
        block(2); // the first blocks take the reset
    int64_t allocations = 0;
    std::string firstAllocating;
    std::thread audio([&] {
        for (int i = 0; i < plugin->NParams(); ++i) {
            AllocationCounter::Start();
            for (const double normalized : {1.0, 0.0, 0.5, plugin->GetParam(i)->GetDefaultNormalized()}) {
                plugin->SetParameterValueFromHost(i, normalized);
                block(2);
                block(1);
            }
            AllocationCounter::Stop();
            if (AllocationCounter::Count() > 0 && allocations == 0)
                firstAllocating = plugin->GetParam(i)->GetName();
            allocations += AllocationCounter::Count();
        }
    });
    audio.join();
    EXPECT_EQ(allocations, 0) << "first while moving " << firstAllocating;
}

TYPED_TEST_P(PluginHarness, LatencyIsTheImpulsePeak)
{
    std::vector<std::vector<ParamValue>> cases = {{}};
    for (const auto& c : TestFixture::Traits::LatencyCases())
        cases.push_back(c);
    for (const auto& settings : cases) {
        SCOPED_TRACE(testing::Message() << settings.size() << " settings");
        auto plugin = this->Make();
        for (const ParamValue& s : TestFixture::Traits::LatencyBase())
            this->Set(*plugin, s);
        for (const ParamValue& s : settings)
            this->Set(*plugin, s);
        ASSERT_TRUE(plugin->PrepareProcessing(TestFixture::Traits::kSampleRate, TestFixture::Traits::kBlockSize));
        plugin->OnIdleTick();
        const int latency = plugin->GetLatency();
        ASSERT_GE(latency, 0);
        std::vector<double> left(size_t(latency) + 8192, 0.0), right = left;
        left[100] = right[100] = 0.5;
        this->Process(*plugin, left, right, {TestFixture::Traits::kBlockSize});
        EXPECT_EQ(harness::PeakIndex(left), size_t(100 + latency)) << "reported latency " << latency;
        EXPECT_EQ(harness::PeakIndex(right), size_t(100 + latency));
    }
}

TYPED_TEST_P(PluginHarness, SubBlocksEqualOneBlock)
{
    const size_t frames = 24000;
    const std::vector<double> input = harness::Noise(frames, 5);
    // Both instances are prepared for the whole signal, so one call is one block and their engines match.
    auto whole = this->MakePrepared(int(frames));
    std::vector<double> wholeLeft = input, wholeRight = input;
    this->Process(*whole, wholeLeft, wholeRight, {int(frames)});

    std::mt19937 rng(9);
    std::vector<int> sizes;
    for (int i = 0; i < 200; ++i)
        sizes.push_back(std::uniform_int_distribution<int>(1, 700)(rng));
    auto pieces = this->MakePrepared(int(frames));
    std::vector<double> left = input, right = input;
    this->Process(*pieces, left, right, sizes);
    for (size_t i = 0; i < frames; ++i) {
        // Sums taken in another order differ in the last bits only.
        ASSERT_NEAR(left[i], wholeLeft[i], 1e-12) << "frame " << i;
        ASSERT_NEAR(right[i], wholeRight[i], 1e-12) << "frame " << i;
    }
}

TYPED_TEST_P(PluginHarness, FiniteAfterNotANumber)
{
    auto plugin = this->MakePrepared();
    const int frames = TestFixture::Traits::kBlockSize;
    std::vector<double> left = harness::Noise(size_t(frames), 7), right = left;
    left[10] = std::nan("");
    right[20] = std::numeric_limits<double>::infinity();
    left[30] = -std::numeric_limits<double>::infinity();
    this->Process(*plugin, left, right, {frames});
    const int latency = plugin->GetLatency();
    std::vector<double> after = harness::Noise(size_t(latency + 8 * frames), 8), afterRight = after;
    this->Process(*plugin, after, afterRight, {frames});
    for (size_t i = 0; i < after.size(); ++i) {
        ASSERT_TRUE(std::isfinite(after[i])) << "frame " << i << " after the block with NaN";
        ASSERT_TRUE(std::isfinite(afterRight[i])) << "frame " << i << " after the block with NaN";
    }
}

TYPED_TEST_P(PluginHarness, SilenceGivesSilence)
{
    const size_t frames = size_t(TestFixture::Traits::kSampleRate);
    {
        auto plugin = this->MakePrepared();
        std::vector<double> left(frames, 0.0), right(frames, 0.0);
        this->Process(*plugin, left, right, {TestFixture::Traits::kBlockSize});
        for (size_t i = 0; i < frames; ++i) {
            ASSERT_EQ(left[i], 0.0) << "frame " << i;
            ASSERT_EQ(right[i], 0.0) << "frame " << i;
        }
    }
    // A signal, then silence: the tail dies away without subnormal values.
    auto plugin = this->MakePrepared();
    std::vector<double> left = harness::Noise(frames / 4, 2), right = left;
    left.resize(3 * frames, 0.0);
    right.resize(3 * frames, 0.0);
    this->Process(*plugin, left, right, {TestFixture::Traits::kBlockSize});
    for (size_t i = 0; i < left.size(); ++i) {
        ASSERT_NE(std::fpclassify(left[i]), FP_SUBNORMAL) << "frame " << i;
        ASSERT_NE(std::fpclassify(right[i]), FP_SUBNORMAL) << "frame " << i;
    }
}

// Settings A and a signal with samples that are not numbers, then settings B and the host's reset (a
// re-activation with a larger block, which the frame never skips, or a new rate): what follows is what a fresh
// instance given B and prepared alike gives, bit for bit: no tail, glide or state of A outlives the reset.
TYPED_TEST_P(PluginHarness, ResetAfterNewSettingsSoundsFresh)
{
    using Traits = typename TestFixture::Traits;
    std::mt19937 rng(13);
    // Host automation of every value, then the idle tick that settles what the macros take from it.
    auto randomSettings = [&](auto& plugin) {
        for (int i = 0; i < plugin.NParams(); ++i)
            plugin.SetParameterValueFromHost(i, std::uniform_real_distribution<double>(0.0, 1.0)(rng));
        plugin.OnIdleTick();
    };
    const std::vector<double> signal = harness::Noise(size_t(Traits::kSampleRate / 2), 21);
    const struct {
        double rate;
        int blockSize;
    } resets[] = {{Traits::kSampleRate, 1 << 15}, {2.0 * Traits::kSampleRate, Traits::kBlockSize}};
    for (const auto [rate, blockSize] : resets) {
        for (int round = 0; round < 3; ++round) {
            SCOPED_TRACE(testing::Message() << "rate " << rate << ", settings " << round);
            auto used = this->MakePrepared();
            randomSettings(*used);
            std::vector<double> left = harness::Noise(size_t(Traits::kSampleRate), 22), right = left;
            left[1000] = std::nan("");
            right[2000] = std::numeric_limits<double>::infinity();
            this->Process(*used, left, right, {Traits::kBlockSize});
            randomSettings(*used);
            for (const ParamValue& s : Traits::ResetCheckBase())
                this->Set(*used, s);
            for (const ParamValue& s : Traits::RestoreSets())
                this->Set(*used, s);
            used->OnIdleTick();
            // B as a session holds it, loaded into both: the macros take their anchors from it alike (after host
            // automation they stay where the last snapshot put them, which may move a target by its last bit).
            IByteChunk b;
            ASSERT_TRUE(used->SerializeState(b));
            ASSERT_GE(used->UnserializeState(b, 0), 0);
            used->OnIdleTick();
            ASSERT_TRUE(used->PrepareProcessing(rate, blockSize));
            auto fresh = this->Make();
            ASSERT_GE(fresh->UnserializeState(b, 0), 0);
            fresh->OnIdleTick();
            ASSERT_TRUE(fresh->PrepareProcessing(rate, blockSize));
            std::vector<double> usedLeft = signal, usedRight = signal, freshLeft = signal, freshRight = signal;
            this->Process(*used, usedLeft, usedRight, {Traits::kBlockSize});
            this->Process(*fresh, freshLeft, freshRight, {Traits::kBlockSize});
            size_t firstDifference = signal.size();
            double largestDifference = 0.0;
            for (size_t i = signal.size(); i-- > 0;) {
                const double difference =
                    std::max(std::fabs(usedLeft[i] - freshLeft[i]), std::fabs(usedRight[i] - freshRight[i]));
                if (usedLeft[i] != freshLeft[i] || usedRight[i] != freshRight[i])
                    firstDifference = i;
                largestDifference = std::max(largestDifference, difference);
            }
            EXPECT_EQ(firstDifference, signal.size()) << "differs by up to " << largestDifference;
        }
    }
}

REGISTER_TYPED_TEST_SUITE_P(PluginHarness, TableIsValid, StateRoundTripIsByteIdentical,
                            NoAllocationWhileParametersMove, LatencyIsTheImpulsePeak, SubBlocksEqualOneBlock,
                            FiniteAfterNotANumber, SilenceGivesSilence, ResetAfterNewSettingsSoundsFresh);

} // namespace nuvel::test
