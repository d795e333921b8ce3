/*
 * Turns the layout text into a list in one pass: it skips white space, cuts a token, splits it at
 * its first dash and checks both counts. The first bad token ends the parse, and the list is
 * handed over only when the whole text is good.
 */
#include "kit/PluginConfig.h"

#include <charconv>

namespace nuvel {
namespace {

bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// A channel count: one to three decimal digits, at most kMaxChannelsPerSide.
bool ParseCount(std::string_view text, int& count)
{
    if (text.empty() || text.size() > 3)
        return false;
    // Digits only, because from_chars would take a minus: "2--1" splits into "2" and "-1", and the
    // second is refused here.
    for (char c : text)
        if (c < '0' || c > '9')
            return false;
    const auto result = std::from_chars(text.data(), text.data() + text.size(), count);
    return result.ec == std::errc() && count <= kMaxChannelsPerSide;
}

} // namespace

bool ParseChannelIO(std::string_view text, std::vector<ChannelIOConfig>& out)
{
    out.clear();
    // Filled apart from out, which therefore stays empty on each failure return.
    std::vector<ChannelIOConfig> configs;
    size_t pos = 0;
    while (pos < text.size()) {
        if (IsSpace(text[pos])) {
            ++pos;
            continue;
        }
        size_t end = pos;
        while (end < text.size() && !IsSpace(text[end]))
            ++end;
        const std::string_view token = text.substr(pos, end - pos);
        pos = end;
        const size_t dash = token.find('-');
        if (dash == std::string_view::npos)
            return false;
        ChannelIOConfig config;
        if (!ParseCount(token.substr(0, dash), config.numInputs) ||
            !ParseCount(token.substr(dash + 1), config.numOutputs))
            return false;
        if (config.numInputs == 0 && config.numOutputs == 0)
            return false;
        configs.push_back(config);
    }
    if (configs.empty())
        return false;
    out = std::move(configs);
    return true;
}

} // namespace nuvel
