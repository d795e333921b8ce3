#pragma once
// The command line of nuvel-host: a subcommand, positional arguments and "--name VALUE" options (also written
// "--name=VALUE"); options may stand anywhere after the subcommand, "--" ends them.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace nuvel::host {

struct CommandLine {
    std::string command;
    std::vector<std::string> positional;
    std::vector<std::pair<std::string, std::string>> options; // in order; names without the dashes
    std::vector<size_t> optionPositions; // for each option, how many positional arguments stood before it

    std::vector<std::string> All(std::string_view name) const;
    std::optional<std::string> Last(std::string_view name) const;
};

// Parses argv[1..]. valueOptions are the option names that take a value; any other option is an error.
bool ParseCommandLine(const std::vector<std::string>& args, const std::vector<std::string_view>& valueOptions,
                      CommandLine& out, std::string& error);

extern const char* const kUsage;

} // namespace nuvel::host
