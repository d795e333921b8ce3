/*
 * Declares the parameters as the globals, then six fields per cut, then Track, and reads the same
 * indices back into the struct the engine takes. Both passes reach a cut through CutParam, so its
 * index layout stays in one place.
 */
#include "plugins/hembra/HembraParams.h"

#include <cmath>
#include <string>

#include "kit/IEditorDelegate.h"
#include "kit/IParam.h"

namespace nuvel::hembra {

void DeclareParams(IEditorDelegate& plugin)
{
    nuvel::DeclareParams(plugin, kGlobalRows);
    for (int cut = 0; cut < HembraEngine::kNumCuts; ++cut) {
        const std::string number = std::to_string(cut + 1);
        const std::string group = "Hembra " + number;
        for (int field = 0; field < HembraFindParams::kNumCutFields; ++field) {
            // Copied because all cuts share the one table while each has its own frequency
            // default: cut 3 starts at 560 Hz, not at the row's 1000.
            ParamRow row = kCutRows[field];
            if (field == HembraFindParams::kFreq)
                row.defaultValue = kDefaultCutHz[cut];
            // Shown numbers count from 1, indices from 0: the width of cut index 1 is "S2 Width"
            // at 9 + 6 * 1 + 2 = 17.
            const std::string name = "S" + number + " " + row.name;
            DeclareParam(*plugin.GetParam(CutParam(cut, CutField(field))), row, name.c_str(), group.c_str());
        }
    }
    DeclareParam(*plugin.GetParam(kTrack), kTrackRow);
}

HembraSettings readHembraSettings(const ParamAccess& params)
{
    auto value = [&](int index) { return params.GetValue(index); };
    auto isOn = [&](int index) { return params.GetValue(index) >= 0.5; };
    auto whole = [&](int index) { return int32_t(std::trunc(params.GetValue(index))); };

    HembraSettings s;
    for (int c = 0; c < HembraEngine::kNumCuts; ++c) {
        HembraCutSettings& cut = s.cuts[c];
        cut.on = isOn(CutParam(c, HembraFindParams::kOn));
        cut.frequencyHz = value(CutParam(c, HembraFindParams::kFreq));
        cut.widthOct = value(CutParam(c, HembraFindParams::kWidth));
        cut.lineMode = whole(CutParam(c, HembraFindParams::kLine));
        cut.levelDb = value(CutParam(c, HembraFindParams::kLevel));
        cut.aboveDb = value(CutParam(c, HembraFindParams::kAbove));
    }
    // Speed and Mix are stored as percentages but passed as fractions, so 60 becomes 0.6; the dB
    // values pass unchanged.
    s.speed = value(kSpeed) / 100.0;
    s.depthLimitDb = value(kDepthLimit);
    s.quality = whole(kQuality);
    s.listen = isOn(kListen);
    s.mix = value(kMix) / 100.0;
    s.outputDb = value(kOutputDb);
    s.in = isOn(kIn);
    s.track = isOn(kTrack);
    return s;
}

} // namespace nuvel::hembra
