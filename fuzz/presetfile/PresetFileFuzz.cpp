// Reads arbitrary bytes as a user preset file, and as a preset name. What the reader accepts must write back and
// read again to the same preset; a refusal carries one of the reader's three texts.
#include "frame/PresetName.h"
#include "presets/PresetFile.h"
#include "presets/PresetFolder.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

namespace {

void Check(bool condition)
{
    if (!condition)
        std::abort();
}

bool IsClean(const std::string& name) { return name.size() <= nuvel::kMaxNameBytes && nuvel::SanitizeName(name) == name; }

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const std::vector<double> defaults = {0.0, -1.0, 0.5, 100.0, 20.0, 1e-9, -24.0, 3.0};

    nuvel::PresetData preset;
    std::string error;
    if (nuvel::ParsePresetJson(text, "NuvelFuzz", defaults, preset, error)) {
        Check(preset.values.size() == defaults.size());
        for (double v : preset.values)
            Check(std::isfinite(v));
        Check(IsClean(preset.name));
        for (const std::string& alias : preset.aliases)
            Check(!alias.empty() && IsClean(alias));

        const std::string written = nuvel::WritePresetJson("NuvelFuzz", "v1.0.0", preset.name, preset.values, {});
        Check(!written.empty() && written.back() == '\n');
        nuvel::PresetData again;
        Check(nuvel::ParsePresetJson(written, "NuvelFuzz", std::vector<double>(defaults.size(), 7.0), again, error));
        Check(again.name == preset.name && again.values == preset.values);
    } else {
        Check(error == "not JSON" || error == "not a NUVEL preset" || error == "preset of another plugin");
        Check(preset.values.empty() && preset.name.empty());
    }

    // The same bytes as a typed name: clean, and a stem without characters a file system refuses.
    const std::string clean = nuvel::SanitizeName(text);
    Check(IsClean(clean));
    const std::string stem = nuvel::PresetFileStem(text);
    Check(stem.empty() == clean.empty());
    Check(stem.find_first_of("/\\:*?\"<>|") == std::string::npos);
    Check(stem.empty() || (stem.front() != '.' && stem.back() != '.' && stem.back() != ' '));
    return 0;
}
