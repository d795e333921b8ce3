// nuvel-host info PLUGIN: what the plug-in tells a host about itself, one fact per line. Scripts read the
// "class: NAME" line of each audio class.
#include <cstdio>
#include <string>

#include "platform/Platform.h"
#include "tools/nuvel-host/Commands.h"
#include "tools/nuvel-host/PluginInstance.h"
#include "tools/nuvel-host/Text.h"

namespace nuvel::host {

namespace {

// The latency and tail lines are read with the plug-in activated at this rate and block size.
constexpr double kInfoSampleRateHz = 48000.0;
constexpr int kInfoBlockFrames = 1024;

// A VST 3 bus shows its speaker arrangement, a CLAP port its port type.
void PrintBus(const char* side, size_t index, const BusDescription& bus, bool isClap)
{
    // Longer text is cut to 63 characters, not overrun: a port type of more than 51 characters
    // loses its closing quote.
    char layout[64];
    if (isClap)
        std::snprintf(layout, sizeof layout, "port type \"%s\"", bus.portType.c_str());
    else
        std::snprintf(layout, sizeof layout, "arrangement 0x%llX", static_cast<unsigned long long>(bus.arrangement));
    std::printf("  %s bus %zu: \"%s\", %s, %d channel%s (%s)%s\n", side, index, bus.name.c_str(),
                bus.isMain ? "main" : "aux", bus.numChannels, bus.numChannels == 1 ? "" : "s", layout,
                bus.isDefaultActive ? ", default active" : "");
}

std::string WithUnits(double value, const std::string& units)
{
    return units.empty() ? FormatForDisplay(value) : FormatForDisplay(value) + " " + units;
}

// The range is found by mapping the normalised ends 0 and 1 through the plug-in, so it shows the
// plug-in's own conversion. The default appears three ways: normalised, as a plain value and as
// the plug-in's text for it.
void PrintParam(PluginInstance& plugin, size_t index, const ParamDescription& p)
{
    const double lo = plugin.NormalizedToPlain(p.id, 0.0);
    const double hi = plugin.NormalizedToPlain(p.id, 1.0);
    // A step count of 0 means continuous; 1 prints "1 step" and 3 prints "3 steps".
    const std::string steps = p.stepCount == 0 ? "continuous" : std::to_string(p.stepCount) + (p.stepCount == 1 ? " step" : " steps");
    std::string flags;
    // Each flag brings its own leading comma, so the string can follow the default directly and
    // adds nothing when no flag is set.
    const auto add = [&flags](bool on, const char* name) {
        if (on) flags += std::string(", ") + name;
    };
    add(p.canAutomate, "automatable");
    add(p.isReadOnly, "read-only");
    add(p.isHidden, "hidden");
    add(p.isList, "list");
    add(p.isBypass, "bypass");
    std::printf("    %zu: id %u \"%s\"%s%s%s, %s .. %s, %s, default %s = %s (\"%s\")%s\n", index, p.id, p.name.c_str(),
                p.units.empty() ? "" : " [", p.units.c_str(), p.units.empty() ? "" : "]",
                FormatForDisplay(lo).c_str(), WithUnits(hi, p.units).c_str(), steps.c_str(),
                FormatForDisplay(p.defaultNormalized).c_str(),
                WithUnits(plugin.NormalizedToPlain(p.id, p.defaultNormalized), p.units).c_str(),
                plugin.ParamText(p.id, p.defaultNormalized).c_str(), flags.c_str());
}

} // namespace

// A usage error or a module that does not open ends with 2 before anything is printed to stdout. A
// failure in one class only sets the status to 1, and the remaining classes are still listed.
int RunInfo(const CommandLine& cmd)
{
    if (cmd.positional.size() != 1 || !cmd.options.empty()) {
        std::fprintf(stderr, "usage: nuvel-host info PLUGIN\n");
        return 2;
    }
    std::string error;
    auto module = OpenPluginModule(platform::PathFromUtf8(cmd.positional[0]), error);
    if (!module) {
        std::fprintf(stderr, "nuvel-host: %s\n", error.c_str());
        return 2;
    }
    const ModuleDescription& d = module->Description();
    std::printf("plugin: %s\nformat: %s\nbinary: %s\n", cmd.positional[0].c_str(), d.format.c_str(),
                platform::PathToUtf8(std::filesystem::path(d.binary).make_preferred()).c_str());
    for (const auto& [key, value] : d.facts) std::printf("%s: %s\n", key.c_str(), value.c_str());
    std::printf("classes: %zu\n", d.classes.size());

    int status = 0;
    for (size_t i = 0; i < d.classes.size(); ++i) {
        const ClassDescription& c = d.classes[i];
        // Only audio classes get a line starting with "class: ", the prefix scripts look for; the
        // rest start with "other class: ".
        std::printf("%s: %s\n", c.isAudioProcessor ? "class" : "other class", c.name.c_str());
        std::printf("  id: %s\n  category: %s\n", c.id.c_str(), c.category.c_str());
        if (!c.subCategories.empty()) std::printf("  sub-categories: %s\n", c.subCategories.c_str());
        if (!c.vendor.empty()) std::printf("  vendor: %s\n", c.vendor.c_str());
        if (!c.version.empty()) std::printf("  version: %s\n", c.version.c_str());
        if (!c.sdkVersion.empty()) std::printf("  sdk version: %s\n", c.sdkVersion.c_str());
        if (!c.cardinality.empty()) std::printf("  cardinality: %s\n", c.cardinality.c_str());
        // Other classes are described from the module's list alone and are not instantiated.
        if (!c.isAudioProcessor) continue;

        // The index counts all listed classes, the non-audio ones too, so it must stay the loop's
        // own i. The instance is destroyed at the end of each pass, before the next one is created
        // and before the module, which is declared outside the loop.
        auto plugin = module->CreateInstance(i, error);
        if (!plugin) {
            std::printf("  instance: cannot be created: %s\n", error.c_str());
            status = 1;
            continue;
        }
        const bool isClap = d.format == kClapFormat;
        for (size_t b = 0; b < plugin->InputBuses().size(); ++b) PrintBus("input", b, plugin->InputBuses()[b], isClap);
        for (size_t b = 0; b < plugin->OutputBuses().size(); ++b) PrintBus("output", b, plugin->OutputBuses()[b], isClap);
        std::printf("  sample sizes: 32-bit%s\n", plugin->CanProcess64() ? ", 64-bit" : "");
        // Latency and tail are queried between Activate and Deactivate. If activation fails, the
        // reason takes their place, the status becomes 1 and the parameters are still printed.
        if (plugin->Activate(kInfoSampleRateHz, kInfoBlockFrames, false, error)) {
            std::printf("  latency: %u samples at %s Hz\n", plugin->LatencySamples(), FormatNumber(kInfoSampleRateHz).c_str());
            const uint32_t tail = plugin->TailSamples();
            // The all-ones value stands for an endless tail and would otherwise print as
            // 4294967295 samples.
            if (tail == 0xFFFFFFFFu)
                std::printf("  tail: infinite\n");
            else
                std::printf("  tail: %u samples\n", tail);
            plugin->Deactivate();
        } else {
            std::printf("  latency: unknown, cannot activate: %s\n", error.c_str());
            status = 1;
        }
        // Parameters are read with the instance inactive again, or never activated if that failed.
        const auto& params = plugin->Params();
        std::printf("  parameters: %zu\n", params.size());
        for (size_t p = 0; p < params.size(); ++p) PrintParam(*plugin, p, params[p]);
        // Problems found in the plug-in's description are listed for the reader but leave the exit
        // status unchanged.
        for (const auto& problem : plugin->DescriptionProblems()) std::printf("  problem: %s\n", problem.c_str());
    }
    return status;
}

} // namespace nuvel::host
