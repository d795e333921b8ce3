#pragma once
// A plug-in class on the threads a host gives it, all at once, for a few seconds, in two instances (program
// <name>_stress, and <name>_stress_clap for the class's CLAP build, in the sanitizer builds):
//   audio   blocks of random sizes and channel counts at a random pace; every output sample finite, and no heap
//           allocation on this thread;
//   main    the idle tick, the page's own messages (parameter edits and gestures, the preset, user-preset and pack
//           commands, the plug-in's own message tags with random bytes), factory presets, state saved and
//           restored, and now and then a stop of processing and a new sample rate, as hosts deactivate;
//   host    automation of random parameters and the host's bypass.
// At the end the instance's state restores exactly into a fresh one. The sanitizers judge the rest: a data race,
// a fault or undefined behaviour ends the program with their report.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "kit/Base64.h"
#include "kit/IByteChunk.h"
#include "kit/IWebView.h"
#include "tests/support/AllocationCounter.h"
#include "tests/support/PluginHarness.h"

#if NUVEL_API_CLAP
#include "clap/ClapDescriptors.h"
#include "clap/ClapModule.h"
#endif

namespace nuvel::test {

namespace stress {

inline constexpr double kRates[] = {44100.0, 48000.0, 96000.0};
inline constexpr int kMaxBlock = 1024;

// How long each thread runs: NUVEL_STRESS_SECONDS, 3 by default.
inline double Seconds()
{
    const char* text = std::getenv("NUVEL_STRESS_SECONDS");
    const double value = text != nullptr ? std::atof(text) : 0.0;
    return value > 0.0 ? value : 3.0;
}

// A pack folder for the "import" command: the file dialog of the pack code answers with it.
inline std::filesystem::path& PackSource()
{
    static std::filesystem::path path;
    return path;
}

inline bool ChoosePackSource(std::filesystem::path& path)
{
    path = PackSource();
    return !path.empty();
}

inline std::string StateBytes(const IByteChunk& chunk)
{
    return std::string(reinterpret_cast<const char*>(chunk.GetData()), size_t(chunk.Size()));
}

// A page message as the page posts it: the command channel's JSON, base64 in an SAMFUI message.
inline std::string CommandMessage(int msgTag, const std::string& json)
{
    return R"({"msg":"SAMFUI","msgTag":)" + std::to_string(msgTag) + R"(,"ctrlTag":-1,"data":")" +
           Base64Encode(json.data(), json.size()) + R"("})";
}

} // namespace stress

template <class Plugin>
struct StressInstance {
    std::shared_ptr<Plugin> plugin;
    std::function<void()> mainThreadCallback; // what the host runs on its main thread when the plug-in asks
};

#if NUVEL_API_VST3
// The VST 3 build of the class, as the harness makes it.
template <class Plugin>
StressInstance<Plugin> MakeStressInstance()
{
    return {std::make_shared<Plugin>(), {}};
}
#elif NUVEL_API_CLAP
// The CLAP build of the class, made and initialised through the library's module and the binary interface, with
// a host whose callbacks come from any thread; the host's main thread services what the plug-in asked for.
struct StressClapHost {
    StressClapHost()
    {
        host.clap_version = clap::kClapVersion;
        host.host_data = this;
        host.name = "stress";
        host.vendor = "NUVEL";
        host.url = "";
        host.version = "1.0.0";
        host.get_extension = [](const clap::clap_host*, const char*) -> const void* { return nullptr; };
        host.request_restart = [](const clap::clap_host*) {};
        host.request_process = [](const clap::clap_host*) {};
        host.request_callback = [](const clap::clap_host* h) {
            static_cast<StressClapHost*>(h->host_data)->callbacks.store(true);
        };
    }
    clap::clap_host host{};
    std::atomic<bool> callbacks{false};
};

template <class Plugin>
StressInstance<Plugin> MakeStressInstance()
{
    static clap::ClapModule module(
        clap::ModulePlugin{clap::DescriptorTextOf(Plugin::kFamilyRow), &clap::CreateClapInstance<Plugin>}, nullptr);
    static bool isInitialised = module.Init("");
    EXPECT_TRUE(isInitialised);
    auto host = std::make_shared<StressClapHost>();
    const clap::clap_plugin* entry = module.CreatePlugin(&host->host, Plugin::kFamilyRow.clapId);
    if (entry == nullptr || !entry->init(entry)) {
        ADD_FAILURE() << "no instance";
        return {};
    }
    auto* plugin = static_cast<Plugin*>(static_cast<IPlugCLAP*>(entry->plugin_data));
    std::shared_ptr<Plugin> owner(plugin, [entry, host](Plugin*) { entry->destroy(entry); });
    return {owner, [entry, host] {
                if (host->callbacks.exchange(false))
                    entry->on_main_thread(entry);
            }};
}
#endif

// Two instances of the class's build, as a host runs two tracks: each with an audio thread and a thread of host
// automation of its own, both on the one main thread, and sharing what instances share (the settings file, the
// preset folders, the key link file). The test fails on a non-finite sample, an allocation on an audio thread, a
// refused block or a state that does not restore exactly.
template <class Plugin>
void StressPlugin(int commandMsgTag)
{
    using Clock = std::chrono::steady_clock;
    constexpr int kInstances = 2;
    const double seconds = stress::Seconds();

    struct Track {
        StressInstance<Plugin> instance;
        Plugin* plugin = nullptr;
        std::shared_ptr<RecordingWebView> view = std::make_shared<RecordingWebView>();
        // The main thread stops processing (as a host deactivates) by raising `pause` and waiting for `paused`.
        std::atomic<bool> pause{false}, paused{false};
        std::atomic<int64_t> blocks{0}, frames{0}, allocations{0}, nonFinite{0}, refused{0};
        std::thread audio, host;
    };
    Track tracks[kInstances];
    std::atomic<bool> done{false};
    for (int k = 0; k < kInstances; ++k) {
        Track& t = tracks[k];
        t.instance = MakeStressInstance<Plugin>();
        ASSERT_TRUE(t.instance.plugin);
        t.plugin = t.instance.plugin.get();
        t.plugin->AttachWebView(t.view);
        t.plugin->OpenWindow(nullptr);
        t.plugin->OnUIOpen();
        if constexpr (requires { t.plugin->Packs().chooseFile; })
            t.plugin->Packs().chooseFile = &stress::ChoosePackSource;
        ASSERT_TRUE(t.plugin->PrepareProcessing(48000.0, stress::kMaxBlock));
    }
    const int numParams = tracks[0].plugin->NParams();

    for (int k = 0; k < kInstances; ++k) {
        Track& t = tracks[k];
        t.audio = std::thread([&t, &done, k] {
            std::mt19937 rng(uint32_t(1 + 10 * k));
            std::vector<double> in[2], out[2];
            for (int c = 0; c < 2; ++c) {
                in[c].resize(stress::kMaxBlock);
                out[c].resize(stress::kMaxBlock);
            }
            std::uniform_real_distribution<double> noise(-0.5, 0.5);
            while (!done.load()) {
                if (t.pause.load()) {
                    t.paused.store(true);
                    while (t.pause.load() && !done.load())
                        std::this_thread::yield();
                    t.paused.store(false);
                    continue;
                }
                const int n = std::uniform_int_distribution<int>(0, stress::kMaxBlock)(rng);
                const int numInputs = rng() % 4 == 0 ? 1 : 2;
                for (int c = 0; c < 2; ++c)
                    for (int i = 0; i < n; ++i)
                        in[c][size_t(i)] = noise(rng);
                double* ins[2] = {in[0].data(), in[1].data()};
                double* outs[2] = {out[0].data(), out[1].data()};
                AllocationCounter::Start();
                const bool isProcessed = t.plugin->ProcessBuffers(ins, numInputs, outs, 2, n);
                AllocationCounter::Stop();
                t.allocations += AllocationCounter::Count();
                t.refused += isProcessed ? 0 : 1;
                for (int c = 0; c < 2; ++c)
                    for (int i = 0; i < n; ++i)
                        t.nonFinite += std::isfinite(out[c][size_t(i)]) ? 0 : 1;
                ++t.blocks;
                t.frames += n;
                // Up to a block's duration between calls: the host runs ahead of real time and falls behind.
                if (rng() % 2 == 0)
                    std::this_thread::sleep_for(std::chrono::microseconds(rng() % 20000));
            }
        });
        t.host = std::thread([&t, &done, numParams, k] {
            std::mt19937 rng(uint32_t(2 + 10 * k));
            std::uniform_real_distribution<double> unit(0.0, 1.0);
            while (!done.load()) {
                const int index = int(rng() % uint32_t(numParams));
                t.plugin->SetParameterValueFromHost(index, unit(rng), int(rng() % 64));
                if (rng() % 64 == 0)
                    t.plugin->SetBypassed(rng() % 2 == 0);
                std::this_thread::sleep_for(std::chrono::microseconds(rng() % 2000));
            }
        });
    }

    // The main thread, a step for one instance or the other.
    std::mt19937 rng(3);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    const auto end = Clock::now() + std::chrono::duration<double>(seconds);
    int64_t mainSteps = 0;
    bool isPackMade = false;
    while (Clock::now() < end) {
        ++mainSteps;
        Track& t = tracks[rng() % kInstances];
        Plugin* const plugin = t.plugin;
        auto message = [&](const std::string& json) { plugin->OnMessageFromWebView(json); };
        auto command = [&](const std::string& json) { message(stress::CommandMessage(commandMsgTag, json)); };
        const int index = int(rng() % uint32_t(numParams));
        switch (rng() % 16) {
        case 0:
            message(R"({"msg":"BPCFUI","paramIdx":)" + std::to_string(index) + "}");
            message(R"({"msg":"SPVFUI","paramIdx":)" + std::to_string(index) + R"(,"value":)" +
                    std::to_string(unit(rng)) + "}");
            message(R"({"msg":"EPCFUI","paramIdx":)" + std::to_string(index) + "}");
            break;
        case 1:
            command(R"({"cmd":"refresh","seq":1})");
            command(R"({"cmd":"packs","seq":2})");
            break;
        case 2:
            if (plugin->NPresets() > 0)
                command(R"({"cmd":"load","kind":"factory","index":)" +
                        std::to_string(rng() % uint32_t(plugin->NPresets())) + R"(,"seq":3})");
            break;
        case 3: {
            const std::string name = "Stress " + std::to_string(rng() % 3);
            command(R"({"cmd":"save","name":")" + name + R"(","overwrite":true,"seq":4})");
            command(R"({"cmd":"load","kind":"user","name":")" + name + R"(","seq":5})");
            if (rng() % 4 == 0)
                command(R"({"cmd":"delete","name":")" + name + R"(","seq":6})");
            break;
        }
        case 4:
            command(R"({"cmd":"lowLatencyAll","on":)" + std::string(rng() % 2 ? "true" : "false") + R"(,"seq":7})");
            command(R"({"cmd":"macroHome","idx":)" + std::to_string(index) + R"(,"seq":8})");
            break;
        case 5: {
            // A pack made of a user preset this instance saved, then imported and one of its presets loaded.
            if (!isPackMade) {
                command(R"({"cmd":"save","name":"Pack Seed","overwrite":true,"seq":9})");
                const char* data = std::getenv("XDG_DATA_HOME");
                if (data != nullptr) {
                    for (const auto& entry : std::filesystem::recursive_directory_iterator(data))
                        if (entry.path().filename() == "Pack Seed.json") {
                            const std::filesystem::path folder = std::filesystem::path(data) / "stress-pack";
                            std::filesystem::create_directories(folder);
                            std::filesystem::copy_file(entry.path(), folder / "Seed.json",
                                                       std::filesystem::copy_options::overwrite_existing);
                            stress::PackSource() = folder;
                            break;
                        }
                }
                isPackMade = true;
            }
            command(R"({"cmd":"import","seq":10})");
            command(R"({"cmd":"load","kind":"pack","pack":"stress-pack","name":"Seed","seq":11})");
            break;
        }
        case 6: {
            // The plug-in's own message tags, with a few random bytes.
            std::string bytes(rng() % 12, '\0');
            for (char& b : bytes)
                b = char(rng());
            message(R"({"msg":"SAMFUI","msgTag":)" + std::to_string(rng() % 10) + R"(,"ctrlTag":)" +
                    std::to_string(int(rng() % 4)) + R"(,"data":")" + Base64Encode(bytes.data(), bytes.size()) +
                    R"("})");
            break;
        }
        case 7:
            if (plugin->NPresets() > 0)
                plugin->RestorePreset(int(rng() % uint32_t(plugin->NPresets())));
            break;
        case 8: {
            IByteChunk chunk;
            if (plugin->SerializeState(chunk))
                plugin->UnserializeState(chunk, 0);
            break;
        }
        case 9:
            if (rng() % 8 == 0) {
                // A host's deactivate, a new rate, activate.
                t.pause.store(true);
                while (!t.paused.load())
                    std::this_thread::yield();
                plugin->PrepareProcessing(stress::kRates[rng() % 3], stress::kMaxBlock);
                t.pause.store(false);
            }
            break;
        case 10:
            if (rng() % 16 == 0) {
                plugin->CloseWindow();
                plugin->OpenWindow(nullptr);
                plugin->OnUIOpen();
            }
            break;
        default:
            for (Track& each : tracks) {
                if (each.instance.mainThreadCallback)
                    each.instance.mainThreadCallback();
                each.plugin->OnIdleTick();
            }
            break;
        }
        if (t.view->scripts.size() > 4096)
            t.view->scripts.clear();
        std::this_thread::sleep_for(std::chrono::microseconds(rng() % 3000));
    }
    done.store(true);
    for (Track& t : tracks) {
        t.audio.join();
        t.host.join();
    }

    std::printf("%d instances, %lld main-thread steps in %.1f s\n", kInstances, (long long)mainSteps, seconds);
    for (Track& t : tracks) {
        Plugin* const plugin = t.plugin;
        if (t.instance.mainThreadCallback)
            t.instance.mainThreadCallback();
        plugin->OnIdleTick();
        std::printf("  %lld blocks, %lld frames (%.1f s of audio at 48 kHz)\n", (long long)t.blocks.load(),
                    (long long)t.frames.load(), double(t.frames.load()) / 48000.0);
        EXPECT_GT(t.blocks.load(), 0);
        EXPECT_EQ(t.refused.load(), 0) << "blocks the plug-in refused";
        EXPECT_EQ(t.nonFinite.load(), 0) << "non-finite output samples";
        EXPECT_EQ(t.allocations.load(), 0) << "heap allocations on the audio thread";

        // What the instance ends with restores exactly.
        plugin->SetBypassed(false);
        for (const ParamValue& reset : HarnessTraits<Plugin>::RestoreSets())
            plugin->SetParameterValueFromHost(reset.index, plugin->GetParam(reset.index)->ToNormalized(reset.value));
        IByteChunk first;
        ASSERT_TRUE(plugin->SerializeState(first));
        StressInstance<Plugin> freshInstance = MakeStressInstance<Plugin>();
        Plugin* const fresh = freshInstance.plugin.get();
        ASSERT_NE(fresh, nullptr);
        ASSERT_GE(fresh->UnserializeState(first, 0), 0);
        IByteChunk second;
        ASSERT_TRUE(fresh->SerializeState(second));
        EXPECT_EQ(stress::StateBytes(second), stress::StateBytes(first));
        for (int i = 0; i < numParams; ++i)
            EXPECT_EQ(fresh->GetParam(i)->Value(), plugin->GetParam(i)->Value()) << plugin->GetParam(i)->GetName();
        plugin->CloseWindow();
    }
}

} // namespace nuvel::test
