/*
 * Splits the arguments into a subcommand, positional arguments and options, and holds the usage
 * text. ParseCommandLine walks the list once from left to right and stops at the first error,
 * leaving the reason in the error string. The caller passes the option names it accepts, so
 * nothing here ties an option to a subcommand. Repeated options are kept in order; the two lookups
 * then return either every value or the latest one.
 */
#include "tools/nuvel-host/CommandLine.h"

#include <algorithm>

namespace nuvel::host {

const char* const kUsage =
    "usage:\n"
    "  nuvel-host info PLUGIN\n"
    "      factory, classes, buses, parameters and latency of a plug-in\n"
    "  nuvel-host check PLUGIN\n"
    "      processing, state and latency checks; exit status 0 only when all pass\n"
    "  nuvel-host sweep PLUGIN\n"
    "      the family sweep's further checks: bypass delay and non-finite input at 44.1 .. 192 kHz, layouts, long and\n"
    "      empty blocks, automation, bypass leftovers, factory presets, no allocation in processing\n"
    "  nuvel-host family\n"
    "      the plug-ins of the family table, one per line: PRODUCT, FOLDER and CLASS NAME, tab-separated\n"
    "  nuvel-host render PLUGIN IN.wav|--input test-voice OUT.wav [--param NAME=VALUE]... [--state FILE] [--preset N]\n"
    "      renders audio through the plug-in as a host's offline bounce, latency compensated; N is a factory preset\n"
    "      (from 0), VALUE in the parameter's display units\n"
    "  nuvel-host page PLUGIN [--state FILE] [--save-state FILE] [--tick N] [--command JSON]... MESSAGE-JSON...\n"
    "      opens the plug-in's page side, sends each page message in order (--command wraps a command object as the\n"
    "      page sends it, SAMFUI on message tag 7001), runs N idle ticks (default 3) after opening and after each,\n"
    "      and prints every script the plug-in sends back, decoded; --save-state writes the state it ends with\n"
    "  nuvel-host bridge PLUGIN [--input test-voice|FILE.wav|none] [--clock real|steps]\n"
    "      page messages one per line on stdin ({\"tick\":N} runs N idle ticks), each script the plug-in sends as\n"
    "      \"JS <script>\" on stdout; idle ticks every 20 ms; the input (default: the test voice) plays through the\n"
    "      plug-in in a loop, in blocks of 512 at the pace of real time; ends with stdin. --clock steps: audio and\n"
    "      ticks advance only by {\"play\":MS} lines, each answered \"PLAYED <ms played in all>\"\n"
    "PLUGIN is a .vst3 bundle folder or a .clap file.\n";

std::vector<std::string> CommandLine::All(std::string_view name) const
{
    std::vector<std::string> values;
    for (const auto& [key, value] : options)
        if (key == name) values.push_back(value);
    return values;
}

std::optional<std::string> CommandLine::Last(std::string_view name) const
{
    // Searches backwards so that a repeated option's last value wins: "--tick 1 --tick 5" gives
    // "5". An empty value, as in "--tick=", is still a value, distinct from nullopt.
    for (auto it = options.rbegin(); it != options.rend(); ++it)
        if (it->first == name) return it->second;
    return std::nullopt;
}

bool ParseCommandLine(const std::vector<std::string>& args, const std::vector<std::string_view>& valueOptions,
                      CommandLine& out, std::string& error)
{
    // Clears results of an earlier parse. After an error, out holds what was read up to that
    // point, so use it only when the result is true.
    out = CommandLine{};
    if (args.empty()) {
        error = "no command given";
        return false;
    }
    out.command = args[0];
    bool optionsEnded = false;
    for (size_t i = 1; i < args.size(); ++i) {
        const std::string& arg = args[i];
        // Single-dash words such as "-5" are positional. After the first "--" so is everything
        // else, even "--tick" or another "--".
        if (optionsEnded || arg.size() < 3 || arg.compare(0, 2, "--") != 0) {
            if (arg == "--" && !optionsEnded) {
                optionsEnded = true;
                continue;
            }
            out.positional.push_back(arg);
            continue;
        }
        std::string name = arg.substr(2);
        std::optional<std::string> value;
        // Only the first '=' splits, so "--param=Gain=3" gives the name "param" and the value
        // "Gain=3".
        if (const size_t eq = name.find('='); eq != std::string::npos) {
            value = name.substr(eq + 1);
            name.resize(eq);
        }
        if (std::find(valueOptions.begin(), valueOptions.end(), name) == valueOptions.end()) {
            error = "unknown option --" + name;
            return false;
        }
        if (!value) {
            if (i + 1 >= args.size()) {
                error = "option --" + name + " needs a value";
                return false;
            }
            // The next argument is the value whatever it looks like, even if it starts with
            // dashes; the increment keeps the loop from reading it again.
            value = args[++i];
        }
        out.options.emplace_back(std::move(name), std::move(*value));
        // Lets a caller restore the order of options among positionals: "page P --command A M
        // --command B" records 1 and 2, so M lies between the two commands.
        out.optionPositions.push_back(out.positional.size());
    }
    return true;
}

} // namespace nuvel::host
