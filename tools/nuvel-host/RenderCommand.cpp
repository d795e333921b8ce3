// nuvel-host render PLUGIN IN.wav|--input test-voice OUT.wav [--param NAME=VALUE]... [--state FILE] [--preset N]
//
// Streams the input through the plug-in's main buses and writes the output aligned with the input: the first
// `latency` output frames are dropped and as many silent frames are fed after the input ends, so the output has
// the input's length and timing. A state is loaded, then the factory preset N (from 0, through the page's command
// channel as the page loads it), then the parameters are applied; parameters are set as a
// host sets them (controller, then the first block's parameter changes). The plug-in is told it renders offline,
// as a host's bounce does, so that the output does not depend on how fast the machine ran.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "platform/Platform.h"
#include "tools/nuvel-host/AudioBuffers.h"
#include "tools/nuvel-host/AudioFile.h"
#include "tools/nuvel-host/CommandPage.h"
#include "tools/nuvel-host/Commands.h"
#include "tools/nuvel-host/ParamSettings.h"
#include "tools/nuvel-host/PluginInstance.h"
#include "tools/nuvel-host/TestVoice.h"
#include "tools/nuvel-host/Text.h"

namespace nuvel::host {

namespace {

constexpr int kBlockFrames = 512;
constexpr uint64_t kMaxStateBytes = uint64_t{64} << 20;
constexpr double kProgressAboveSeconds = 10.0; // shorter renders print no progress line
constexpr const char* kTestVoiceName = "test-voice";

} // namespace

int RunRender(const CommandLine& cmd)
{
    const auto input = cmd.Last("input");
    const size_t wantPositional = input ? 2 : 3;
    if (cmd.positional.size() != wantPositional) {
        std::fprintf(stderr, "usage: nuvel-host render PLUGIN IN.wav|--input %s OUT.wav [--param NAME=VALUE]... [--state FILE] [--preset N]\n",
                     kTestVoiceName);
        return 2;
    }
    const std::string& pluginPath = cmd.positional[0];
    const std::string inputName = input ? *input : cmd.positional[1];
    const std::string& outputPath = cmd.positional.back();
    std::string error;

    std::unique_ptr<AudioSource> source;
    WavSampleFormat outFormat = WavSampleFormat::kFloat32;
    if (inputName == kTestVoiceName) {
        source = std::make_unique<MemorySource>(MakeTestVoice(), kTestVoiceSampleRateHz);
    } else {
        auto reader = WavReader::Open(platform::PathFromUtf8(inputName), error);
        if (!reader) {
            std::fprintf(stderr, "nuvel-host: cannot read %s: %s\n", inputName.c_str(), error.c_str());
            return 1;
        }
        outFormat = reader->SuggestedOutputFormat();
        source = std::move(reader);
    }

    auto module = OpenPluginModule(platform::PathFromUtf8(pluginPath), error);
    if (!module) {
        std::fprintf(stderr, "nuvel-host: %s\n", error.c_str());
        return 2;
    }
    const int classIndex = module->FirstAudioClass();
    if (classIndex < 0) {
        std::fprintf(stderr, "nuvel-host: %s has no audio module class\n", pluginPath.c_str());
        return 2;
    }
    auto plugin = module->CreateInstance(static_cast<size_t>(classIndex), error);
    if (!plugin) {
        std::fprintf(stderr, "nuvel-host: cannot create the plug-in: %s\n", error.c_str());
        return 1;
    }
    if (plugin->OutputBuses().empty() || plugin->OutputBuses()[0].numChannels < 1) {
        std::fprintf(stderr, "nuvel-host: the plug-in has no audio output\n");
        return 1;
    }

    if (const auto stateFile = cmd.Last("state")) {
        std::string bytes;
        if (!platform::ReadFileCapped(platform::PathFromUtf8(*stateFile), kMaxStateBytes, bytes, error)) {
            std::fprintf(stderr, "nuvel-host: cannot read %s: %s\n", stateFile->c_str(), error.c_str());
            return 1;
        }
        if (!plugin->LoadState(bytes)) {
            std::fprintf(stderr, "nuvel-host: the plug-in refused the state in %s\n", stateFile->c_str());
            return 1;
        }
        std::fprintf(stderr, "state: %s (%zu bytes)\n", stateFile->c_str(), bytes.size());
    }
    if (const auto preset = cmd.Last("preset")) {
        const auto index = ParseNumber(*preset);
        if (!index || *index < 0 || *index != std::floor(*index) || *index > 1e6) {
            std::fprintf(stderr, "nuvel-host: --preset: \"%s\" is not a preset number (0, 1, ...)\n", preset->c_str());
            return 2;
        }
        CommandPage page(*plugin, error);
        std::optional<nlohmann::json> reply;
        if (page.IsOpen()) reply = page.Send({{"cmd", "load"}, {"kind", "factory"}, {"index", int(*index)}}, error);
        if (!reply || !(*reply)["result"].value("ok", false)) {
            const std::string why = !error.empty() ? error : "it answered " + (*reply)["result"].dump();
            std::fprintf(stderr, "nuvel-host: --preset %s: the plug-in did not load it: %s\n", preset->c_str(), why.c_str());
            return 2;
        }
        std::fprintf(stderr, "preset: %s\n", reply->value("current", nlohmann::json::object()).dump().c_str());
    }
    for (const auto& assignment : cmd.All("param")) {
        std::string shown;
        if (!ApplyParamSetting(*plugin, pluginPath, assignment, shown, error)) {
            std::fprintf(stderr, "nuvel-host: --param: %s\n", error.c_str());
            return 2;
        }
        std::fprintf(stderr, "%s\n", shown.c_str());
    }

    if (!plugin->SetOfflineRendering(true))
        std::fprintf(stderr, "note: the plug-in takes no render mode; it renders as in real time\n");
    const double rateHz = source->SampleRateHz();
    const bool use64 = plugin->CanProcess64();
    AudioBuffers buffers(plugin->InputBuses(), plugin->OutputBuses(), kBlockFrames);
    buffers.SetIs64(use64);
    if (!plugin->Activate(rateHz, kBlockFrames, use64, error)) {
        std::fprintf(stderr, "nuvel-host: %s\n", error.c_str());
        return 1;
    }
    // The parameters reach the processor in a zero-frame block; a latency they change is read after a restart.
    plugin->Process(buffers, 0);
    if (plugin->TakeLatencyChanged()) {
        plugin->Deactivate();
        if (!plugin->Activate(rateHz, kBlockFrames, use64, error)) {
            std::fprintf(stderr, "nuvel-host: %s\n", error.c_str());
            return 1;
        }
    }
    const int64_t latency = plugin->LatencySamples();

    const int inChannels = source->NumChannels();
    const int pluginIns = plugin->InputBuses().empty() ? 0 : plugin->InputBuses()[0].numChannels;
    const int outChannels = plugin->OutputBuses()[0].numChannels;
    if (inChannels > pluginIns && pluginIns > 0)
        std::fprintf(stderr, "note: the plug-in takes %d channel%s; the input's other channels are not used\n", pluginIns,
                     pluginIns == 1 ? "" : "s");
    auto writer = WavWriter::Open(platform::PathFromUtf8(outputPath), outChannels, rateHz, outFormat, error);
    if (!writer) {
        std::fprintf(stderr, "nuvel-host: cannot write %s: %s\n", outputPath.c_str(), error.c_str());
        return 1;
    }

    const int64_t totalFrames = source->NumFrames();
    // The line redraws itself: only for a person at a terminal, never into a log or a pipe.
    const bool showProgress =
        static_cast<double>(totalFrames) > kProgressAboveSeconds * rateHz && platform::StandardErrorIsTerminal();
    std::vector<double> interleavedIn(static_cast<size_t>(kBlockFrames) * static_cast<size_t>(inChannels));
    std::vector<double> interleavedOut(static_cast<size_t>(kBlockFrames) * static_cast<size_t>(outChannels));
    std::vector<double> channel(kBlockFrames);
    int64_t toSkip = latency;     // output frames that precede the input's first frame
    int64_t written = 0;          // output frames written
    int64_t read = 0;             // input frames read
    bool inputEnded = false;
    int lastPercent = -1;
    bool failed = false;
    while (written < totalFrames && !failed) {
        int n = kBlockFrames;
        int got = 0;
        if (!inputEnded) {
            got = static_cast<int>(source->Read(interleavedIn.data(), kBlockFrames));
            read += got;
            if (got < kBlockFrames) inputEnded = true;
        }
        // Silence after the input's end: the tail that the latency still holds back.
        std::fill(interleavedIn.begin() + static_cast<std::ptrdiff_t>(got) * inChannels, interleavedIn.end(), 0.0);
        buffers.ClearInputs(n);
        for (int ch = 0; ch < pluginIns; ++ch) {
            const int from = std::min(ch, inChannels - 1);
            for (int i = 0; i < n; ++i) channel[static_cast<size_t>(i)] = interleavedIn[static_cast<size_t>(i * inChannels + from)];
            buffers.SetInput(0, ch, channel.data(), n);
        }
        buffers.ClearOutputs();
        if (!plugin->Process(buffers, n)) {
            std::fprintf(stderr, "nuvel-host: the plug-in's process call failed at frame %lld\n", static_cast<long long>(read));
            failed = true;
            break;
        }
        const int skip = static_cast<int>(std::min<int64_t>(toSkip, n));
        toSkip -= skip;
        const int keep = static_cast<int>(std::min<int64_t>(n - skip, totalFrames - written));
        for (int i = 0; i < keep; ++i)
            for (int ch = 0; ch < outChannels; ++ch)
                interleavedOut[static_cast<size_t>(i * outChannels + ch)] = buffers.Output(0, ch, skip + i);
        if (keep > 0 && !writer->Write(interleavedOut.data(), keep)) failed = true;
        written += keep;
        if (showProgress) {
            const int percent = static_cast<int>(100 * written / std::max<int64_t>(1, totalFrames));
            if (percent != lastPercent) {
                std::fprintf(stderr, "\rrendering %s: %3d %%", outputPath.c_str(), percent);
                std::fflush(stderr);
                lastPercent = percent;
            }
        }
    }
    if (showProgress) std::fputc('\n', stderr);
    plugin->Deactivate();
    if (!writer->Close(error) || failed) {
        std::fprintf(stderr, "nuvel-host: writing %s failed%s%s\n", outputPath.c_str(), error.empty() ? "" : ": ", error.c_str());
        return 1;
    }
    std::printf("rendered %s through %s: %lld frames, %d channel%s at %s Hz (%s), latency %lld samples compensated\n",
                outputPath.c_str(), module->Description().classes[static_cast<size_t>(classIndex)].name.c_str(),
                static_cast<long long>(written), outChannels, outChannels == 1 ? "" : "s", FormatNumber(rateHz).c_str(),
                WavSampleFormatName(outFormat), static_cast<long long>(latency));
    return 0;
}

} // namespace nuvel::host
