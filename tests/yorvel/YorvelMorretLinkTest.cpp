// The key link end to end: a YORVEL instance hears a song and writes the key file; the MORRET instance beside it
// in the same process reads it at its next poll and sends its page the "keyfile" message with the found key.
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "plugins/morret/NuvelMorret.h"
#include "plugins/yorvel/NuvelYorvel.h"
#include "tests/yorvel/KeyProgression.h"
#include "tests/support/PluginTestKit.h"
#include "tests/support/ScopedEnv.h"
#include "tests/support/TempFolder.h"

namespace nuvel::test {
namespace {

// The "keyfile" messages MORRET's page received since the last call.
std::vector<nlohmann::json> KeyFileMessages(RecordedPage<NuvelMorret>& morret)
{
    std::vector<nlohmann::json> out;
    for (const std::string& text : ArbitraryMessages(*morret.view)) {
        nlohmann::json message = nlohmann::json::parse(text, nullptr, false);
        if (message.is_object() && message.value("id", "") == "keyfile")
            out.push_back(std::move(message));
    }
    morret.view->scripts.clear();
    return out;
}

TEST(YorvelMorretLink, MorretsNextPollOffersTheFoundKey)
{
    TempFolder folder("nuvel-yorvel-morret");
    ScopedEnv env("NUVEL_KEY_FILE", platform::PathToUtf8(folder / "key.json").c_str());

    NuvelYorvel::SetWorkerLauncher([](NuvelYorvel&) { return std::thread(); });
    auto yorvel = std::make_unique<NuvelYorvel>();
    NuvelYorvel::SetWorkerLauncher(nullptr);
    ASSERT_TRUE(yorvel->PrepareProcessing(48000.0, 512));
    RecordedPage<NuvelMorret> morret(std::make_unique<NuvelMorret>());
    ASSERT_TRUE(morret.plugin->PrepareProcessing(48000.0, 512));

    morret.plugin->OnIdleTick();
    const auto before = KeyFileMessages(morret);
    ASSERT_EQ(before.size(), 1u);
    EXPECT_FALSE(before[0]["ok"].get<bool>()) << "no key file yet";

    std::vector<double> song = AMinorProgression(20.0, 438.9), copy = song;
    for (size_t pos = 0; pos < song.size(); pos += 48000) {
        const int n = int(std::min(song.size() - pos, size_t(48000)));
        double* io[2] = {song.data() + pos, copy.data() + pos};
        ASSERT_TRUE(yorvel->ProcessBuffers(io, 2, io, 2, n));
        yorvel->Analyzer().Step();
        yorvel->OnIdleTick();
    }
    ASSERT_EQ(yorvel->DisplayedResult().state, 2);

    // MORRET polls four times a second: wait for its next poll (generously, on a loaded machine).
    std::vector<nlohmann::json> after;
    for (int i = 0; i < 1000 && after.empty(); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        morret.plugin->OnIdleTick();
        after = KeyFileMessages(morret);
    }
    ASSERT_EQ(after.size(), 1u);
    const nlohmann::json& message = after[0];
    ASSERT_TRUE(message["ok"].get<bool>()) << message.dump();
    const nlohmann::json& key = message["key"];
    EXPECT_EQ(key["root"], "A");
    EXPECT_EQ(key["mode"], "minor");
    EXPECT_EQ(key["a4_hz"].get<double>(), 438.9);
    EXPECT_EQ(key["measured_hz"].get<double>(), 438.9);
    EXPECT_FALSE(key["suggested"].get<bool>());
    EXPECT_EQ(key["updated"].get<int64_t>(), yorvel->Publisher().LastStamp());

    // A try in YORVEL reaches MORRET as a suggestion.
    const int32_t tryDMinor[2] = {2, 1};
    ASSERT_TRUE(yorvel->OnMessage(NuvelYorvel::kTryKeyMsgTag, -1, 8, tryDMinor));
    std::vector<nlohmann::json> suggested;
    for (int i = 0; i < 1000 && suggested.empty(); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        morret.plugin->OnIdleTick();
        suggested = KeyFileMessages(morret);
    }
    ASSERT_EQ(suggested.size(), 1u);
    EXPECT_EQ(suggested[0]["key"]["root"], "D");
    EXPECT_TRUE(suggested[0]["key"]["suggested"].get<bool>());
    EXPECT_EQ(suggested[0]["key"]["found"], "A minor");
}

} // namespace
} // namespace nuvel::test
