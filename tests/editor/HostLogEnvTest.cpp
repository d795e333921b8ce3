// The host log as a host sees it: turned on by NUVEL_HOST_LOG_FILE (set for this program by its test
// definition), resolved once, one header per library, every line in the log's format.
#include <windows.h>

#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "editor/HostLog.h"
#include "tests/editor/EditorTestSupport.h"
#include "tests/editor/WinTestSupport.h"

namespace nuvel::winview {
namespace {

// Splits on CR LF and returns the lines without it. Bytes after the last CR LF are not returned
// but fail the check: "a\r\nb" gives one line, "a", with at = 3 against a size of 4. Empty input
// gives no lines and passes.
std::vector<std::string> Lines(const std::string& bytes)
{
    std::vector<std::string> lines;
    size_t at = 0;
    for (size_t end; (end = bytes.find("\r\n", at)) != std::string::npos; at = end + 2)
        lines.push_back(bytes.substr(at, end - at));
    EXPECT_EQ(at, bytes.size()) << "every line ends with CR LF";
    return lines;
}

TEST(HostLogFromTheEnvironment, AnOpenAndCloseAsAHostDoesIt)
{
    const std::filesystem::path file = platform::PathFromUtf8(*platform::GetEnv("NUVEL_HOST_LOG_FILE"));
    std::error_code ec;
    // With the error code, a file that does not exist yet does not throw, so a first run works
    // like a repeated one.
    std::filesystem::remove(file, ec);
    ASSERT_EQ(HostLogPath(), file) << "resolved on first use";

    auto plugin = std::make_unique<test::EditorPlugin>();
    // Without a runtime no panel can start, so the third line of an opening is the MISSING one
    // expected below.
    plugin->editor.SetPanelRuntime(nullptr);
    test::HostWindow host(720, 420);
    plugin->OpenWindow(host.Handle());
    plugin->CloseWindow();
    plugin->OpenWindow(host.Handle());
    plugin->CloseWindow();

    const std::vector<std::string> lines = Lines(test::ReadBytes(file));
    ASSERT_EQ(lines.size(), 9u) << "the header, then four lines for each open and close";
    const std::string pid = std::to_string(::GetCurrentProcessId());
    // The process id is matched literally; the group keeps the text after it, so texts[i] belongs
    // to lines[i].
    const std::regex line("^ {0,9}[0-9]+\\.[0-9] ms  \\[" + pid + "\\] (.+)$");
    std::vector<std::string> texts;
    for (const std::string& text : lines) {
        std::smatch match;
        ASSERT_TRUE(std::regex_match(text, match, line)) << text;
        texts.push_back(match[1]);
    }
    // Seven spaces, "0.0" and " ms" make the 13 characters: the time is right-aligned in ten
    // columns.
    EXPECT_EQ(lines[0].substr(0, 13), "       0.0 ms") << "the first line starts the clock";

    EXPECT_TRUE(std::regex_match(texts[0], std::regex("^---- EDITOR TEST - NUVEL in .*editor_hostlog_env_test\\.exe "
                                                      "\\(host , version 0\\); thread awareness -?[0-9], system dpi "
                                                      "[0-9]+, thread scale [0-9]\\.[0-9]{3}$")))
        << texts[0];
    // Counted over both openings, since the second must not write the header again.
    int headers = 0;
    for (const std::string& text : texts)
        headers += text.rfind("---- ", 0) == 0 ? 1 : 0;
    EXPECT_EQ(headers, 1) << "one header per library";
    // Only the sizes the test sets are fixed; the window's frame, position and DPI depend on the
    // desktop.
    EXPECT_TRUE(std::regex_match(texts[1], std::regex("^OpenWindow: editor 720 x 420 \\(logical\\); parent hwnd "
                                                      "[0-9A-Fa-fx]+ client 720 x 420 window [0-9]+ x [0-9]+ at "
                                                      "-?[0-9]+,-?[0-9]+ dpi [0-9]+ \\(scale [0-9]\\.[0-9]{3}\\) "
                                                      "awareness -?[0-9] monitor dpi [0-9]+$")))
        << texts[1];
    EXPECT_TRUE(std::regex_match(texts[2], std::regex("^COM on this thread \\([0-9]+\\): was not initialised: now STA$")));
    EXPECT_EQ(texts[3], "WebView2 runtime MISSING; the page NOT WRITTEN");
    // The second opening's lines, texts[5] to texts[8], are checked only for their number, format
    // and lack of a header.
    EXPECT_EQ(texts[4], "CloseWindow");
}

} // namespace
} // namespace nuvel::winview
