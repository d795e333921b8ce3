// `nuvel-host page` and `nuvel-host bridge` on the pass-through fixture through its library, and the host's own
// decoding of the plug-in's script calls.
#include <algorithm>
#include <cstring>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "platform/Platform.h"
#include "tools/nuvel-host/CommandLine.h"
#include "tools/nuvel-host/Commands.h"
#include "tools/nuvel-host/PageBridge.h"
#include "tools/nuvel-host/PluginInstance.h"

namespace nuvel::host {
namespace {

namespace fs = std::filesystem;

// Runs the `page` and `bridge` commands in-process on the fixture plug-in and checks the text they
// print, then checks the functions that turn scripts into such text. Arguments go through
// ParseCommandLine into RunPage or RunBridge, whose output is split into an Outcome. Section then
// cuts out what follows one "# " marker, and PayloadOf reads the JSON of a described line.
// Parameter values travel normalized, from 0 to 1, while saved states hold plug-in units, so the
// tests convert between the two. Temporary names carry the process id, which keeps parallel test
// processes apart; within one process each test needs names of its own.
fs::path TempPath(const std::string& name)
{
    return platform::TempFolder() / ("nuvel-host-page-" + std::to_string(platform::CurrentProcessId()) + "-" + name);
}

// Splits at line feeds only, so a carriage return stays in its line. A final line feed adds no
// empty last line, and empty text gives no lines.
std::vector<std::string> Lines(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// The status starts at -1, which is none of the statuses the tests expect, so arguments the parser
// refuses can't pass for a refusal by the command itself.
struct Outcome {
    int status = -1;
    std::vector<std::string> lines;
};

// The caller gives the bundle too, so that a test can leave it out or name a wrong one. If parsing
// fails, the default Outcome comes back and RunPage is never reached.
Outcome Page(const std::vector<std::string>& args)
{
    CommandLine cmd;
    std::string error;
    std::vector<std::string> all{"page"};
    all.insert(all.end(), args.begin(), args.end());
    if (!ParseCommandLine(all, {"state", "save-state", "tick", "command"}, cmd, error)) return {};
    std::ostringstream out;
    Outcome run;
    run.status = RunPage(cmd, out);
    run.lines = Lines(out.str());
    return run;
}

// `bridge` with these arguments after the bundle, reading `input`.
Outcome Bridge(const std::vector<std::string>& args, const std::string& input)
{
    CommandLine cmd;
    std::string error;
    std::vector<std::string> all{"bridge", NUVEL_FIXTURE_BUNDLE};
    all.insert(all.end(), args.begin(), args.end());
    if (!ParseCommandLine(all, {"input", "clock"}, cmd, error)) return {};
    // The stream ends after `input`, so the command meets the end of its input once the scripted
    // lines are read.
    std::istringstream in(input);
    std::ostringstream out;
    Outcome run;
    run.status = RunBridge(cmd, in, out);
    run.lines = Lines(out.str());
    return run;
}

// The lines from the marker line that begins with `marker` to the next marker line.
std::vector<std::string> Section(const std::vector<std::string>& lines, const std::string& marker)
{
    std::vector<std::string> section;
    bool inside = false;
    for (const std::string& line : lines) {
        // Any line that begins with "# " counts as a marker, "# dropped" included, so a section
        // holds only the script lines directly under its marker. The result is empty both when the
        // marker is absent and when another marker follows at once.
        if (line.rfind("# ", 0) == 0) {
            if (inside) break;
            // This is a prefix match, so callers end a numbered marker with its colon: "# message
            // 2:" can't match "# message 20:".
            inside = line.rfind(marker, 0) == 0;
            continue;
        }
        if (inside) section.push_back(line);
    }
    return section;
}

bool Contains(const std::vector<std::string>& lines, const std::string& line)
{
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}

// The JSON payload of a described SAMFD line ("SAMFD(-1, N) M bytes: {...}"), or a discarded value.
nlohmann::json PayloadOf(const std::string& line)
{
    // The search text is 8 characters long, hence the `colon + 8` below. A line with a size note
    // reads " bytes [size field ...", doesn't match and so gives a discarded value too.
    const size_t colon = line.find(" bytes: ");
    if (line.rfind("SAMFD(", 0) != 0 || colon == std::string::npos) return nlohmann::json::value_t::discarded;
    // With exceptions turned off, text that isn't JSON gives a discarded value instead of
    // throwing, so callers test is_object() before they look up a key.
    return nlohmann::json::parse(line.substr(colon + 8), nullptr, false);
}

TEST(PageCommand, TheParamsMessageComesFirstThenEveryValue)
{
    const Outcome run = Page({NUVEL_FIXTURE_BUNDLE, "--tick", "0"});
    ASSERT_EQ(run.status, 0);
    // front() and back() need a line to exist, and two lines are the least that can hold both the
    // opening and the closing marker.
    ASSERT_GE(run.lines.size(), 2u);
    EXPECT_EQ(run.lines.front(), "# open");
    EXPECT_EQ(run.lines.back(), "# close");
    const auto start = Section(run.lines, "# open");
    ASSERT_FALSE(start.empty());

    ASSERT_EQ(start[0].rfind("SAMFD(-1, ", 0), 0u) << start[0];
    // The size note appears only when the size field disagrees with the decoded payload, so its
    // absence shows that the plug-in's field is right.
    EXPECT_EQ(start[0].find("[size field"), std::string::npos) << start[0];
    const nlohmann::json json = PayloadOf(start[0]);
    ASSERT_TRUE(json.is_object()) << start[0];
    EXPECT_EQ(json.value("id", ""), "params");
    ASSERT_TRUE(json["params"].is_array());
    const auto& params = json["params"];
    // The fixture's first parameters: one of each kind.
    const char* const names[] = {"Gain", "Frequency", "Active", "Mode", "Steps", "Mix"};
    // This has to stop the test when the array is too short: indexing a const JSON array past its
    // end is undefined.
    ASSERT_GE(params.size(), std::size(names));
    for (size_t i = 0; i < std::size(names); ++i) EXPECT_EQ(params[i].value("name", ""), names[i]) << i;
    // A parameter's id must equal its position, because the SPVFD lines below are matched by that
    // same index. The default of -1 makes a missing id fail.
    for (size_t i = 0; i < params.size(); ++i) EXPECT_EQ(params[i].value("id", -1), static_cast<int>(i));
    EXPECT_EQ(params[1].value("display_type", -1), 1); // Frequency is logarithmic
    EXPECT_EQ(params[3].value("type", ""), "enum");

    // Then every value, in index order: Gain 0 dB of -24 .. 24, Frequency 1 kHz of 20 Hz .. 20 kHz (log), Active on.
    ASSERT_GE(start.size(), 1 + params.size());
    // start[0] is the params message, so the value of parameter i stands at 1 + i.
    for (size_t i = 0; i < params.size(); ++i)
        EXPECT_EQ(start[1 + i].rfind("SPVFD(" + std::to_string(i) + ", ", 0), 0u) << start[1 + i];
    // Gain: (0 + 24) / 48 = 0.5.
    EXPECT_EQ(start[1], "SPVFD(0, 0.500000)");
    // Frequency is placed by logarithm: ln(1000 / 20) / ln(20000 / 20) = 3.912 / 6.908 = 0.566323.
    // A linear scale would give about 0.049.
    EXPECT_EQ(start[2], "SPVFD(1, 0.566323)");
    EXPECT_EQ(start[3], "SPVFD(2, 1.000000)");
}

TEST(PageCommand, AnEditFromThePageMovesTheParameter)
{
    // Messages are numbered from 1 in argument order, so the two SPVFUI edits are messages 2 and
    // 4. The second has no BPCFUI or EPCFUI around it and must still be taken.
    const Outcome run = Page({NUVEL_FIXTURE_BUNDLE, R"({"msg":"BPCFUI","paramIdx":0})",
                              R"({"msg":"SPVFUI","paramIdx":0,"value":0.25})", R"({"msg":"EPCFUI","paramIdx":0})",
                              R"({"msg":"SPVFUI","paramIdx":3,"value":0.5})"});
    ASSERT_EQ(run.status, 0);
    // The host hands each edit back at its next tick, and the plug-in tells the page.
    EXPECT_TRUE(Contains(Section(run.lines, "# message 2:"), "SPVFD(0, 0.250000)"));
    EXPECT_TRUE(Contains(Section(run.lines, "# message 4:"), "SPVFD(3, 0.500000)"));
    // Counted over the whole run, not just one section, so an echo repeated under a later message
    // would fail here.
    EXPECT_EQ(std::count(run.lines.begin(), run.lines.end(), "SPVFD(0, 0.250000)"), 1);
    EXPECT_FALSE(Contains(run.lines, "# dropped"));
}

TEST(PageCommand, TheEditIsInTheSavedStateAndAStateComesBackToThePage)
{
    std::string error;
    auto module = OpenPluginModule(NUVEL_FIXTURE_BUNDLE, error);
    ASSERT_TRUE(module) << error;
    // Declared after `module`, so it is destroyed first, while the library that holds its code is
    // still open.
    auto plugin = module->CreateInstance(static_cast<size_t>(module->FirstAudioClass()), error);
    ASSERT_TRUE(plugin) << error;
    std::ostringstream transcript;
    ASSERT_TRUE(RunPageSession(*plugin, {R"({"msg":"SPVFUI","paramIdx":0,"value":0.8})"}, 1, transcript, error))
        << error;
    std::string state;
    ASSERT_TRUE(plugin->SaveState(state));
    // The state begins with every parameter in its own units, little-endian doubles: Gain 0.8 of -24 .. 24 dB.
    ASSERT_GE(state.size(), 8u);
    double gainDb = 0.0;
    // Copied bytewise because a string's buffer isn't promised to be aligned for a double. Only
    // the first 8 bytes are read, and they match on a little-endian machine.
    std::memcpy(&gainDb, state.data(), 8);
    // -24 + 0.8 * 48 = 14.4, which binary floating point can't hold exactly, hence the tolerance.
    EXPECT_NEAR(gainDb, 14.4, 1e-9);

    const fs::path stateFile = TempPath("state.bin");
    ASSERT_TRUE(platform::WriteFileAtomically(stateFile, state));
    // The plug-in's module stays open while `page` opens the same library once more.
    const Outcome run = Page({NUVEL_FIXTURE_BUNDLE, "--state", stateFile.string(), "--tick", "0"});
    fs::remove(stateFile);
    ASSERT_EQ(run.status, 0);
    const auto start = Section(run.lines, "# open");
    ASSERT_GE(start.size(), 2u);
    // The way back: (14.4 + 24) / 48 = 0.8. The value stands in the opening section, so the loaded
    // state is in place before the page gets its first values.
    EXPECT_EQ(start[1], "SPVFD(0, 0.800000)");
}

TEST(PageCommand, SaveStateWritesTheStateTheSessionEndsWith)
{
    const fs::path stateFile = TempPath("saved.bin");
    const Outcome run = Page({NUVEL_FIXTURE_BUNDLE, R"({"msg":"SPVFUI","paramIdx":0,"value":0.25})", "--save-state",
                              stateFile.string(), "--tick", "1"});
    ASSERT_EQ(run.status, 0);
    std::string state, error;
    // The second argument caps the read at 1 << 20 bytes, 1 MiB.
    ASSERT_TRUE(platform::ReadFileCapped(stateFile, 1 << 20, state, error)) << error;
    fs::remove(stateFile);
    // Gain 0.25 of -24 .. 24 dB, the state's first double.
    ASSERT_GE(state.size(), 8u);
    double gainDb = 0.0;
    std::memcpy(&gainDb, state.data(), 8);
    // -24 + 0.25 * 48 = -12.
    EXPECT_NEAR(gainDb, -12.0, 1e-9);

    // The folders in this path don't exist, so the state can't be written, and that must show in
    // the exit status.
    const Outcome unwritable =
        Page({NUVEL_FIXTURE_BUNDLE, "--save-state", (TempPath("none") / "x" / "s.bin").string()});
    EXPECT_EQ(unwritable.status, 1);
}

TEST(PageCommand, DropsMalformedMessagesAndGoesOn)
{
    // Each entry fails for a different reason: no JSON at all, JSON that is no object, an unknown
    // message name, an index out of range, a value of the wrong type, data that isn't base64, and
    // JSON cut short. None holds a line break, which would split its marker line and defeat the
    // search below.
    const std::vector<std::string> bad = {
        "garbage",
        "[1,2]",
        R"({"msg":"NOPE","paramIdx":0})",
        R"({"msg":"SPVFUI","paramIdx":100000,"value":0.5})",
        R"({"msg":"SPVFUI","paramIdx":0,"value":"high"})",
        R"({"msg":"SAMFUI","msgTag":7001,"ctrlTag":-1,"data":"!!!!"})",
        R"({"msg":"SPVFUI","paramIdx":0,"value":)",
    };
    std::vector<std::string> args{NUVEL_FIXTURE_BUNDLE};
    args.insert(args.end(), bad.begin(), bad.end());
    // A good message after the seven bad ones. Dropped messages keep their numbers, so this one is
    // message 8.
    args.push_back(R"({"msg":"SPVFUI","paramIdx":5,"value":0.5})");
    const Outcome run = Page(args);
    ASSERT_EQ(run.status, 0);
    for (size_t i = 0; i < bad.size(); ++i) {
        const std::string marker = "# message " + std::to_string(i + 1) + ": ";
        const auto at = std::find(run.lines.begin(), run.lines.end(), marker + bad[i]);
        // Must stop the test, since the next checks step on from `at`. The exact match also shows
        // that the marker repeats the message text unchanged.
        ASSERT_NE(at, run.lines.end()) << bad[i];
        ASSERT_NE(at + 1, run.lines.end());
        EXPECT_EQ(*(at + 1), "# dropped") << bad[i];
    }
    EXPECT_TRUE(Contains(Section(run.lines, "# message 8:"), "SPVFD(5, 0.500000)"));
}

TEST(PageCommand, CommandOptionWrapsTheCommandWhereItStands)
{
    // The command stands between two plain messages, to show that the option keeps its place
    // instead of being gathered before or after them.
    const Outcome run = Page({NUVEL_FIXTURE_BUNDLE, R"({"msg":"BPCFUI","paramIdx":0})", "--command",
                              R"({"cmd":"refresh","seq":7})", R"({"msg":"EPCFUI","paramIdx":0})", "--tick", "1"});
    ASSERT_EQ(run.status, 0);
    std::vector<std::string> markers;
    for (const std::string& line : run.lines)
        if (line.rfind("# message", 0) == 0) markers.push_back(line);
    // The whole list is compared, so order, numbering and wrapping are checked at once. The
    // command takes number 2 and becomes a SAMFUI message with its JSON text in base64 as the
    // data.
    EXPECT_EQ(markers, (std::vector<std::string>{
                           R"(# message 1: {"msg":"BPCFUI","paramIdx":0})",
                           R"(# message 2: {"msg":"SAMFUI","msgTag":7001,"ctrlTag":-1,"data":"eyJjbWQiOiJyZWZyZXNoIiwic2VxIjo3fQ=="})",
                           R"(# message 3: {"msg":"EPCFUI","paramIdx":0})",
                       }));
    // The plug-in's command channel read it: the preset state comes back with the command's reply.
    bool hasReply = false;
    // The section can hold other scripts, so only "presets" payloads with a "result" are looked
    // at. The flag is assigned anew for each of these, so the last one decides. Both cmd and seq
    // must match, which ties the reply to this very command.
    for (const std::string& line : Section(run.lines, "# message 2:")) {
        const nlohmann::json json = PayloadOf(line);
        if (json.is_object() && json.value("id", "") == "presets" && json.contains("result"))
            hasReply = json["result"].value("cmd", "") == "refresh" && json["result"].value("seq", 0) == 7;
    }
    EXPECT_TRUE(hasReply);
}

TEST(PageCommand, RefusesBadArguments)
{
    const fs::path badState = TempPath("bad-state.bin");
    // Three bytes are too few even for the one 8-byte double that a state begins with.
    ASSERT_TRUE(platform::WriteFileAtomically(badState, "xyz"));
    struct Case {
        const char* what;
        std::vector<std::string> args;
        int status;
    };
    // The statuses fall into two groups: 2 for unusable arguments, including a plug-in path that
    // doesn't exist, and 1 for a state file that is missing or refused.
    const Case cases[] = {
        {"no plug-in", {}, 2},
        {"negative ticks", {NUVEL_FIXTURE_BUNDLE, "--tick", "-1"}, 2},
        {"fractional ticks", {NUVEL_FIXTURE_BUNDLE, "--tick", "1.5"}, 2},
        {"ticks that are no number", {NUVEL_FIXTURE_BUNDLE, "--tick", "some"}, 2},
        {"too many ticks", {NUVEL_FIXTURE_BUNDLE, "--tick", "100001"}, 2},
        {"no such plug-in", {TempPath("None.vst3").string()}, 2},
        {"missing state file", {NUVEL_FIXTURE_BUNDLE, "--state", TempPath("none").string()}, 1},
        {"state the plug-in refuses", {NUVEL_FIXTURE_BUNDLE, "--state", badState.string()}, 1},
    };
    for (const Case& c : cases) {
        const Outcome run = Page(c.args);
        EXPECT_EQ(run.status, c.status) << c.what;
        // A refusal must come before the session begins, so not even the opening marker may be
        // printed.
        EXPECT_EQ(std::find(run.lines.begin(), run.lines.end(), "# open"), run.lines.end()) << c.what;
    }
    fs::remove(badState);
}

// ---- bridge ------------------------------------------------------------------------------------------------

TEST(BridgeCommand, ScriptedInputGivesEveryScriptAsOneLine)
{
    // No audio: with audio the processor's copy of an edit can reach the page a second time, at a later tick.
    const Outcome run = Bridge({"--input", "none"}, "{\"msg\":\"SPVFUI\",\"paramIdx\":0,\"value\":0.25}\n"
                                                    "{\"tick\":1}\n"
                                                    "\n"
                                                    "not a message\n"
                                                    "{\"tick\":\"many\"}\n"
                                                    "{\"msg\":\"SPVFUI\",\"paramIdx\":3,\"value\":0.5}\r\n"
                                                    "{\"tick\":2}");
    // The blank line, the line that is no message and the tick count that is no number must not
    // end the run with an error. The input also covers a CRLF ending and a last line without a
    // line feed.
    ASSERT_EQ(run.status, 0);
    const auto& lines = run.lines;
    ASSERT_GE(lines.size(), 3u);
    // Checked on every line, so a complaint about the bad input would fail here if it went to this
    // output.
    for (const std::string& line : lines) EXPECT_EQ(line.rfind("JS ", 0), 0u) << line;
    ASSERT_EQ(lines[0].rfind("JS SAMFD(-1, ", 0), 0u);
    EXPECT_EQ(lines[1], "JS SPVFD(0, 0.500000)");
    // Each edit comes back once, in order, at whichever tick hands it over (a tick line or the 20 ms timer).
    const auto first = std::find(lines.begin(), lines.end(), "JS SPVFD(0, 0.250000)");
    const auto second = std::find(lines.begin(), lines.end(), "JS SPVFD(3, 0.500000)");
    EXPECT_NE(first, lines.end());
    EXPECT_NE(second, lines.end());
    EXPECT_LT(first, second);
    // Gain starts at 0.5 and is edited to 0.25, so the opening values can't add to this count.
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "JS SPVFD(0, 0.250000)"), 1);
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "JS SPVFD(3, 0.500000)"), 1);

    // The script itself is the plug-in's, untouched: its payload is the "params" message.
    std::string params;
    // The payload lies between the first and the last quote. In "JS SAMFD(-1, 9, 'WzEsMl0=')" the
    // quotes are at 16 and 25, and 25 - 16 - 1 = 8 characters are taken.
    const size_t open = lines[0].find('\'');
    ASSERT_TRUE(DecodeBase64(lines[0].substr(open + 1, lines[0].rfind('\'') - open - 1), params));
    EXPECT_EQ(nlohmann::json::parse(params, nullptr, false).value("id", ""), "params");
}

// Paced, the audio and the ticks advance only by play lines: an edit comes back at the first tick a play brought,
// and each play is answered with the time played in all, in whole blocks of the test voice (512 frames at 48 kHz).
TEST(BridgeCommand, PacedPlaysOnlyWhatItIsAskedFor)
{
    // Both clocks of a paced run are covered: with the voice, time moves in blocks; without audio,
    // it moves by the milliseconds asked for.
    for (const char* input : {"test-voice", "none"}) {
        SCOPED_TRACE(input);
        const Outcome run = Bridge({"--input", input, "--clock", "steps"},
                                   "{\"msg\":\"SPVFUI\",\"paramIdx\":0,\"value\":0.25}\n"
                                   "{\"play\":10}\n"
                                   "{\"play\":0}\n"
                                   "{\"play\":-5}\n"
                                   "{\"play\":100}\n");
        ASSERT_EQ(run.status, 0);
        const auto& lines = run.lines;
        std::vector<std::string> played;
        for (const std::string& line : lines)
            if (line.rfind("PLAYED ", 0) == 0) played.push_back(line);
        const bool isVoice = std::string(input) == "test-voice";
        // One block lasts 512 / 48000 s = 10.6667 ms, so a play of 10 rounds up to one block.
        // Plays of 0 and -5 add nothing but are still answered. The play of 100 brings the total
        // to 11 blocks, 117.333 ms. Without audio the sums are plain: 10, 10, 10, 110.
        const std::vector<std::string> expected = isVoice
            ? std::vector<std::string>{"PLAYED 10.6667", "PLAYED 10.6667", "PLAYED 10.6667", "PLAYED 117.333"}
            : std::vector<std::string>{"PLAYED 10", "PLAYED 10", "PLAYED 10", "PLAYED 110"};
        EXPECT_EQ(played, expected);
        const auto edit = std::find(lines.begin(), lines.end(), "JS SPVFD(0, 0.250000)");
        ASSERT_NE(edit, lines.end());
        // Without audio only a tick hands the edit back: none ran before the first play or in its 10 ms, one in the
        // 100 ms. (With audio the processing side's copy of the edit comes back at the first block.)
        if (!isVoice) {
            // The first three answers are the same text and find() stops at the first, so the edit
            // must come after the answer to the first play and before the answer to the last.
            EXPECT_GT(edit, std::find(lines.begin(), lines.end(), expected[2]));
            EXPECT_LT(edit, std::find(lines.begin(), lines.end(), expected[3]));
        }
    }
}

TEST(BridgeCommand, RefusesBadArguments)
{
    const std::vector<std::vector<std::string>> cases = {
        {"bridge"},
        {"bridge", NUVEL_FIXTURE_BUNDLE, "extra"},
        {"bridge", TempPath("None.vst3").string()},
        {"bridge", NUVEL_FIXTURE_BUNDLE, "--clock", "fast"},
    };
    for (const auto& args : cases) {
        CommandLine cmd;
        std::string error;
        // Parsing must succeed here, so that the status 2 below is RunBridge's own.
        ASSERT_TRUE(ParseCommandLine(args, {"clock"}, cmd, error));
        std::istringstream in;
        std::ostringstream out;
        // The four cases have 1, 3, 2 and 4 arguments, so the size printed on failure tells which
        // one it was.
        EXPECT_EQ(RunBridge(cmd, in, out), 2) << args.size();
        EXPECT_TRUE(out.str().empty());
    }
}

// ---- the host's decoding -----------------------------------------------------------------------------------

TEST(ScriptDescription, DecodesPayloadsAndChecksTheSizeField)
{
    struct Row {
        const char* script;
        const char* shown;
    };
    // SCMFD's size field is the byte count, but SAMFD's isn't: 5 bytes need a 9, while an empty
    // payload needs 0. A wrong field only adds a note, and the payload is still shown. SCMFD data
    // is shown as hex, cut after 32 bytes. A known call with a bad character, a lost quote, a
    // missing argument or trailing text is "unreadable", whereas other scripts are shown as they
    // are, with line breaks turned to spaces.
    const Row rows[] = {
        {"SPVFD(0, 0.500000)", "SPVFD(0, 0.500000)"},
        {"SAMFD(-1, 9, 'WzEsMl0=')", "SAMFD(-1, 9) 5 bytes: [1,2]"},
        {"SAMFD(-1, 5, 'WzEsMl0=')", "SAMFD(-1, 5) 5 bytes [size field should be 9]: [1,2]"},
        {"SAMFD(-1, 0, '')", "SAMFD(-1, 0) 0 bytes"},
        {"SAMFD(3, 1, '')", "SAMFD(3, 1) 0 bytes [size field should be 0]"},
        {"SCMFD(0, 2, 4, 'AACAPw==')", "SCMFD(0, 2, 4) 4 bytes: hex 00 00 80 3f"},
        {"SCMFD(0, 2, 5, 'AACAPw==')", "SCMFD(0, 2, 5) 4 bytes [size field should be 4]: hex 00 00 80 3f"},
        {"SCMFD(1, 0, 40, 'AAECAwQFBgcICQoLDA0ODxAREhMUFRYXGBkaGxwdHh8gISIjJCUmJw==')",
         "SCMFD(1, 0, 40) 40 bytes: hex 00 01 02 03 04 05 06 07 08 09 0a 0b 0c 0d 0e 0f 10 11 12 13 14 15 16 17 18 "
         "19 1a 1b 1c 1d 1e 1f ..."},
        {"SAMFD(-1, 9, 'W!EsMl0=')", "unreadable: SAMFD(-1, 9, 'W!EsMl0=')"},
        {"SAMFD(-1, 9, 'WzEsMl0=)", "unreadable: SAMFD(-1, 9, 'WzEsMl0=)"},
        {"SCMFD(0, 4, 'AACAPw==')", "unreadable: SCMFD(0, 4, 'AACAPw==')"},
        {"SAMFD(-1, 9, 'WzEsMl0=');x", "unreadable: SAMFD(-1, 9, 'WzEsMl0=');x"},
        {"alert(1)\nalert(2)", "alert(1) alert(2)"},
    };
    for (const Row& row : rows) EXPECT_EQ(DescribeScript(row.script), row.shown) << row.script;
}

TEST(ScriptDescription, Base64IsTheStandardPaddedOne)
{
    // RFC 4648, section 10.
    const std::pair<const char*, const char*> vectors[] = {
        {"", ""}, {"f", "Zg=="}, {"fo", "Zm8="}, {"foo", "Zm9v"}, {"foob", "Zm9vYg=="}, {"fooba", "Zm9vYmE="},
        {"foobar", "Zm9vYmFy"},
    };
    for (const auto& [plain, encoded] : vectors) {
        EXPECT_EQ(EncodeBase64(plain), encoded);
        std::string decoded;
        EXPECT_TRUE(DecodeBase64(encoded, decoded)) << encoded;
        EXPECT_EQ(decoded, plain);
    }
    // The length is given because the text holds a zero byte, at which a plain C string would end.
    const std::string binary("\xff\x00\xfe", 3);
    // Regrouped into sixes, the bits of ff 00 fe are 63, 48, 3 and 62, so this covers '/' and '+',
    // the two characters in which base64 alphabets differ.
    EXPECT_EQ(EncodeBase64(binary), "/wD+");
    // The decoder must be strict: refused are lengths that aren't a multiple of four, three
    // padding signs, padding before the end and characters outside the alphabet.
    for (const char* bad : {"Zg=", "Z===", "Zm9v=", "Zg==Zg==", "Zm9*", "Zm=v"}) {
        std::string decoded = "left over";
        EXPECT_FALSE(DecodeBase64(bad, decoded)) << bad;
    }
}

// `bridge` output is read line by line, so a script with line breaks is wrapped as eval of a
// quoted string with its breaks and double quotes escaped. A script without breaks passes
// unchanged after the "JS " prefix.
TEST(ScriptDescription, BridgeLinesStayOneLine)
{
    EXPECT_EQ(BridgeLine("SPVFD(0, 0.500000)"), "JS SPVFD(0, 0.500000)");
    EXPECT_EQ(BridgeLine("a('x');\nb(\"y\")\r"), R"(JS eval("a('x');\nb(\"y\")\r"))");
}

} // namespace
} // namespace nuvel::host
