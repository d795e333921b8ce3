#include "tools/nuvel-host/TextRoundTrip.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include "tools/nuvel-host/Text.h"

namespace nuvel::host {
namespace {

// Continuous parameters: this many values evenly over the normalised range, and the ends' neighbourhoods, where
// "Off" and other end texts meet the first numbers.
constexpr int kNumSpreadValues = 97;
constexpr double kNearEnds[] = {1e-4, 1e-3, 4e-3, 0.01, 0.02};
// Stepped parameters with more steps than this are swept like continuous ones.
constexpr int kMaxSteps = 512;
// A stepped value read back is the same step: normalised values agree to rounding.
constexpr double kSameStep = 1e-9;

// The first decimal number in a text and its count of decimals ("6.0 kHz": 6, 1); none in "Off".
struct ShownNumber {
    double value = 0.0;
    int decimals = 0;
};
std::optional<ShownNumber> FirstNumber(const std::string& text)
{
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] < '0' || text[i] > '9') continue;
        size_t end = i;
        while (end < text.size() && text[end] >= '0' && text[end] <= '9') ++end;
        int decimals = 0;
        if (end + 1 < text.size() && text[end] == '.' && text[end + 1] >= '0' && text[end + 1] <= '9') {
            ++end;
            while (end < text.size() && text[end] >= '0' && text[end] <= '9') {
                ++end;
                ++decimals;
            }
        }
        const size_t begin = (i > 0 && text[i - 1] == '-') ? i - 1 : i;
        const auto number = ParseNumber(std::string_view(text).substr(begin, end - begin));
        if (!number) return std::nullopt;
        return ShownNumber{*number, decimals};
    }
    return std::nullopt;
}

// How far apart two values may be that show the same number: half the last shown digit, in the value's units.
// The text's number may be in a unit a power of ten from the value's ("6.0 kHz" for 6000 Hz); the power is taken
// from the two.
double Resolution(const ShownNumber& shown, double plain)
{
    double scale = 1.0;
    if (shown.value != 0.0 && plain != 0.0) scale = std::pow(10.0, std::round(std::log10(std::fabs(plain / shown.value))));
    return 0.5 * std::pow(10.0, -shown.decimals) * scale * (1.0 + 1e-6);
}

std::vector<double> SpreadValues(const ParamDescription& p)
{
    std::vector<double> values;
    if (p.stepCount > 0 && p.stepCount <= kMaxSteps) {
        for (int k = 0; k <= p.stepCount; ++k) values.push_back(static_cast<double>(k) / p.stepCount);
        return values;
    }
    for (int k = 0; k < kNumSpreadValues; ++k) values.push_back(static_cast<double>(k) / (kNumSpreadValues - 1));
    for (double d : kNearEnds) {
        values.push_back(d);
        values.push_back(1.0 - d);
    }
    values.push_back(p.defaultNormalized);
    return values;
}

} // namespace

void CheckTextRoundTrip(CheckReport& report, PluginModule& module, size_t classIndex)
{
    report.Begin("text round trip: the text of values across every parameter's range reads back to a value that "
                 "shows the same text, within the text's resolution");
    std::string error;
    const auto instance = module.CreateInstance(classIndex, error);
    if (!instance) {
        report.Fail("cannot make an instance: " + error);
        report.End();
        return;
    }
    PluginInstance& plugin = *instance;
    for (const ParamDescription& p : plugin.Params()) {
        if (p.isReadOnly || p.isHidden) continue;
        for (const double normalized : SpreadValues(p)) {
            const std::string text = plugin.ParamText(p.id, normalized);
            const std::string where = "\"" + p.name + "\" at " + FormatForDisplay(normalized) + " shows \"" + text + "\"";
            if (text.empty()) {
                report.Fail(where + ": no text");
                continue;
            }
            const std::optional<double> read = plugin.ParamFromText(p.id, text);
            if (!read) {
                report.Fail(where + ", which does not read back");
                continue;
            }
            const double readBack = std::clamp(*read, 0.0, 1.0);
            const std::string again = plugin.ParamText(p.id, readBack);
            if (again != text) {
                report.Fail(where + ", which reads back as \"" + again + "\"");
                continue;
            }
            if (p.stepCount > 0) {
                if (std::fabs(readBack - plugin.PlainToNormalized(p.id, plugin.NormalizedToPlain(p.id, normalized))) > kSameStep)
                    report.Fail(where + ", which reads back as another step of the same text");
                continue;
            }
            const auto shown = FirstNumber(text);
            if (!shown) continue; // a text of its own ("Off") stands for every value that shows it
            const double plain = plugin.NormalizedToPlain(p.id, normalized);
            const double plainBack = plugin.NormalizedToPlain(p.id, readBack);
            if (std::fabs(plainBack - plain) > Resolution(*shown, plain))
                report.Fail(where + ", which reads back as " + FormatForDisplay(plainBack) + " for " +
                            FormatForDisplay(plain));
        }
    }
    report.End();
}

} // namespace nuvel::host
