// Arbitrary bytes as the text a host's user types into a parameter, read by parameters of every kind the tables
// declare (the cuts with their display functions among them). An accepted text gives a value in the range, and
// that value's text reads back to a value that shows the same text.
#include "frame/ParamTable.h"
#include "kit/IParam.h"
#include "kit/ValueText.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

namespace {

void Check(bool condition)
{
    if (!condition)
        std::abort();
}

constexpr const char* kOffOn[] = {"off", "on"};
constexpr const char* kNotes[] = {"1/4", "1/8D", "1/16T", "1 beat", "Exp 1:2", ""};

struct Params {
    nuvel::IParam gain, percent, time, ratio, voices, swap, note, lowCut, highCut;
    Params()
    {
        using nuvel::DeclareParam;
        DeclareParam(gain, nuvel::Real("Gain", -24.0, 24.0, 0.0, 0.01, "dB"));
        DeclareParam(percent, nuvel::Percent("Mix", 0.0, 100.0, 100.0));
        DeclareParam(time, nuvel::Real("Time", 5.0, 5000.0, 375.0, 0.01, "ms", true));
        DeclareParam(ratio, nuvel::Real("Ratio", 1.0, 20.0, 4.0, 0.01, ":1", true));
        DeclareParam(voices, nuvel::Integer("Voices", 1, 8, 2, "st"));
        DeclareParam(swap, nuvel::Switch("Swap", false, kOffOn));
        DeclareParam(note, nuvel::List("Note", 0, kNotes));
        DeclareParam(lowCut, nuvel::Real("Low Cut", 20.0, 2000.0, 200.0, 1.0, "", true));
        DeclareParam(highCut, nuvel::Real("High Cut", 1000.0, 20000.0, 6000.0, 1.0, "", true));
        nuvel::DeclareCutTexts(lowCut, highCut);
    }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static Params params;
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    for (nuvel::IParam* param : {&params.gain, &params.percent, &params.time, &params.ratio, &params.voices,
                                 &params.swap, &params.note, &params.lowCut, &params.highCut}) {
        double value = 0.0;
        if (!param->StringToValue(text, value))
            continue;
        Check(text.size() <= nuvel::kMaxValueTextBytes);
        Check(std::isfinite(value) && value >= param->GetMin() && value <= param->GetMax());
        for (const std::string& shown : {param->GetDisplay(value), param->GetDisplayWithLabel(value)}) {
            double again = 0.0;
            Check(param->StringToValue(shown, again));
            Check(param->GetDisplay(again) == param->GetDisplay(value));
        }
    }
    return 0;
}
