// Hostile bytes through every plug-in of the family: the first byte picks the plug-in, the rest is a run of steps
// on its one instance (with the page open): a state restored from arbitrary bytes or from its own state with bytes
// changed, page messages (raw text, the
// plug-in's own message tags and the command channel with arbitrary bytes, parameter edits with arbitrary
// values), blocks of audio and idle ticks. Every output sample must be finite and every parameter inside its
// range; at the end the state the instance was made with restores exactly and its audio is finite again.
//
// User presets and settings go to a temporary folder of this process, emptied now and then.
#include "FamilyClasses.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "kit/Base64.h"
#include "kit/IWebView.h"
#include "kit/InstanceAllocation.h"
#include "platform/Platform.h"

namespace {

namespace fs = std::filesystem;

void Check(bool condition, const char* what)
{
    if (!condition) {
        std::fprintf(stderr, "fuzz_family: %s\n", what);
        std::abort();
    }
}

constexpr int kMaxBlock = 1024;
constexpr double kRate = 48000.0;

bool NoFile(fs::path&) { return false; }

// One plug-in: its instance, page open on a view that drops the scripts, and the state it was made with.
struct Subject {
    nuvel::NuvelPlugin* plugin = nullptr;
    std::string madeState;
};

template <class Plugin>
Subject Make()
{
    Subject s;
    Plugin* plugin = nuvel::CreatePluginInstance<Plugin>();
    Check(plugin != nullptr, "no instance");
    plugin->Packs().chooseFile = &NoFile;
    plugin->AttachWebView(std::make_shared<nuvel::NullWebView>());
    plugin->OpenWindow(nullptr);
    plugin->OnUIOpen();
    Check(plugin->PrepareProcessing(kRate, kMaxBlock), "prepare");
    nuvel::IByteChunk chunk;
    Check(plugin->SerializeState(chunk), "save");
    s.madeState.assign(reinterpret_cast<const char*>(chunk.GetData()), size_t(chunk.Size()));
    s.plugin = plugin;
    return s;
}

using MakeFn = Subject (*)();
#define NUVEL_FAMILY_CLASS(Class) &Make<nuvel::Class>,
constexpr MakeFn kMakers[] = {NUVEL_FAMILY_CLASSES};
#undef NUVEL_FAMILY_CLASS
constexpr size_t kNumPlugins = std::size(kMakers);

Subject& SubjectAt(size_t index)
{
    static Subject subjects[kNumPlugins];
    if (subjects[index].plugin == nullptr)
        subjects[index] = kMakers[index]();
    return subjects[index];
}

fs::path& Root()
{
    static fs::path root;
    return root;
}

void Process(nuvel::NuvelPlugin& plugin, int numFrames, int numInputs, uint32_t seed)
{
    static std::vector<double> buffers[2] = {std::vector<double>(kMaxBlock), std::vector<double>(kMaxBlock)};
    for (auto& channel : buffers)
        for (int i = 0; i < numFrames; ++i) {
            seed = seed * 1664525u + 1013904223u;
            channel[size_t(i)] = (double(seed >> 8) / double(1 << 24) - 0.5) * 0.8;
        }
    double* io[2] = {buffers[0].data(), buffers[1].data()};
    Check(plugin.ProcessBuffers(io, numInputs, io, 2, numFrames), "a block refused");
    for (const auto& channel : buffers)
        for (int i = 0; i < numFrames; ++i)
            Check(std::isfinite(channel[size_t(i)]), "non-finite output");
}

void CheckRanges(const nuvel::NuvelPlugin& plugin)
{
    for (int i = 0; i < plugin.NParams(); ++i) {
        const nuvel::IParam& param = *plugin.GetParam(i);
        Check(param.Value() >= param.GetMin() && param.Value() <= param.GetMax(), "a parameter out of range");
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    Root() = nuvel::platform::TempFolder() / ("nuvel-fuzz-family-" + std::to_string(nuvel::platform::CurrentProcessId()));
    std::error_code ec;
    fs::create_directories(Root(), ec);
    ::setenv("XDG_DATA_HOME", (Root() / "data").c_str(), 1);
    ::setenv("XDG_CACHE_HOME", (Root() / "cache").c_str(), 1);
    ::setenv("NUVEL_SETTINGS_FILE", (Root() / "settings.json").c_str(), 1);
    std::atexit([] {
        std::error_code ignored;
        fs::remove_all(Root(), ignored);
    });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    static int runs = 0;
    if (++runs % 512 == 0) {
        std::error_code ec;
        fs::remove_all(Root() / "data", ec);
    }
    FuzzedDataProvider input(data + 1, size - 1);
    Subject& subject = SubjectAt(data[0] % kNumPlugins);
    nuvel::NuvelPlugin& plugin = *subject.plugin;
    while (input.remaining_bytes() > 0) {
        switch (input.ConsumeIntegralInRange<int>(0, 7)) {
        case 0: {
            const std::string bytes = input.ConsumeRandomLengthString(8192);
            nuvel::IByteChunk chunk;
            chunk.PutBytes(bytes.data(), int(bytes.size()));
            Check(plugin.UnserializeState(chunk, 0) <= chunk.Size(), "a position past the state");
            break;
        }
        case 1: {
            // A message with one of the plug-in's own tags (or the command channel's), the bytes as decoded.
            const int tag = input.ConsumeBool() ? nuvel::NuvelPlugin::kCommandMsgTag
                                                : input.ConsumeIntegralInRange<int>(-2, 12);
            const int ctrlTag = input.ConsumeIntegralInRange<int>(-1, 8);
            const std::string bytes = input.ConsumeRandomLengthString(2048);
            plugin.SendArbitraryMsgFromUI(tag, ctrlTag, int(bytes.size()), bytes.data());
            break;
        }
        case 2:
            plugin.OnMessageFromWebView(input.ConsumeRandomLengthString(2048));
            break;
        case 3: {
            const int index = input.ConsumeIntegralInRange<int>(-1, plugin.NParams());
            char text[160];
            std::snprintf(text, sizeof(text), R"({"msg":"SPVFUI","paramIdx":%d,"value":%.17g})", index,
                          input.ConsumeFloatingPoint<double>());
            plugin.OnMessageFromWebView(text);
            break;
        }
        case 4: {
            const int frames = input.ConsumeIntegralInRange<int>(0, kMaxBlock);
            const int numInputs = input.ConsumeIntegralInRange<int>(1, 2);
            Process(plugin, frames, numInputs, input.ConsumeIntegral<uint32_t>());
            break;
        }
        case 5:
            plugin.OnIdleTick();
            break;
        case 6:
            plugin.SetParameterValueFromHost(input.ConsumeIntegralInRange<int>(0, plugin.NParams() - 1),
                                             input.ConsumeProbability<double>());
            break;
        case 7: {
            // The instance's own state with bytes changed and perhaps cut short: past the first checks.
            nuvel::IByteChunk own;
            Check(plugin.SerializeState(own), "save");
            std::string bytes(reinterpret_cast<const char*>(own.GetData()), size_t(own.Size()));
            for (int edits = input.ConsumeIntegralInRange<int>(0, 8); edits > 0 && !bytes.empty(); --edits)
                bytes[input.ConsumeIntegral<uint32_t>() % bytes.size()] = char(input.ConsumeIntegral<uint8_t>());
            if (input.ConsumeBool() && !bytes.empty())
                bytes.resize(input.ConsumeIntegral<uint32_t>() % bytes.size());
            nuvel::IByteChunk chunk;
            chunk.PutBytes(bytes.data(), int(bytes.size()));
            Check(plugin.UnserializeState(chunk, 0) <= chunk.Size(), "a position past the state");
            break;
        }
        }
        CheckRanges(plugin);
    }
    Process(plugin, 256, 2, 7);

    // The state the instance was made with restores exactly, whatever came before, and the audio is finite.
    nuvel::IByteChunk made;
    made.PutBytes(subject.madeState.data(), int(subject.madeState.size()));
    Check(plugin.UnserializeState(made, 0) == made.Size(), "the made state refused");
    plugin.OnIdleTick();
    nuvel::IByteChunk again;
    Check(plugin.SerializeState(again), "save after restore");
    Check(std::string(reinterpret_cast<const char*>(again.GetData()), size_t(again.Size())) == subject.madeState,
          "the made state does not restore exactly");
    Process(plugin, kMaxBlock, 2, 11);
    return 0;
}
