/*
 * Converts a preset to its JSON text and back, working only on strings in memory and touching no
 * file. Writing uses an ordered document, so the keys appear in the order they are added. Reading
 * fails only in its first three checks; after those, a field that is missing or of the wrong type
 * is treated as absent. The result is built in a local PresetData and moved to the caller at the
 * end, which is why a failed read changes nothing but the error text.
 */
#include "presets/PresetFile.h"

#include "frame/PresetName.h"

#include <cmath>

#include <nlohmann/json.hpp>

namespace nuvel {

std::string WritePresetJson(std::string_view pluginName, std::string_view pluginVersion, std::string_view name,
                            const std::vector<double>& values, const std::vector<std::string>& paramNames)
{
    nlohmann::ordered_json document = nlohmann::ordered_json::object();
    document["format"] = "NUVEL preset";
    document["formatVersion"] = 1;
    document["plugin"] = std::string(pluginName);
    document["pluginVersion"] = std::string(pluginVersion);
    document["name"] = std::string(name);
    nlohmann::ordered_json params = nlohmann::ordered_json::array();
    for (size_t i = 0; i < values.size(); ++i) {
        nlohmann::ordered_json entry = nlohmann::ordered_json::object();
        entry["index"] = i;
        if (i < paramNames.size())
            entry["name"] = paramNames[i];
        // nlohmann writes NaN and infinity as null, and ParsePresetJson skips an entry whose value
        // is not a number, so such a parameter comes back as its default.
        entry["value"] = values[i];
        params.push_back(std::move(entry));
    }
    document["params"] = std::move(params);
    // With the default strict handler, dump would throw on invalid UTF-8 in a plug-in, preset or
    // parameter name.
    std::string text = document.dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
    text += '\n';
    return text;
}

bool ParsePresetJson(std::string_view text, std::string_view pluginName, const std::vector<double>& defaults,
                     PresetData& data, std::string& error)
{
    // With exceptions turned off a syntax error yields a discarded value, which is not an object,
    // so broken text and a valid document such as [1] end in the same error.
    const nlohmann::json document = nlohmann::json::parse(text.begin(), text.end(), nullptr, false);
    if (!document.is_object()) {
        error = "not JSON";
        return false;
    }
    const auto format = document.find("format");
    if (format == document.end() || !format->is_string() || format->get_ref<const std::string&>() != "NUVEL preset") {
        error = "not a NUVEL preset";
        return false;
    }
    // A missing or non-string "plugin" is accepted for whichever plug-in is asking; only a
    // different name is refused.
    if (const auto plugin = document.find("plugin");
        plugin != document.end() && plugin->is_string() && plugin->get_ref<const std::string&>() != pluginName) {
        error = "preset of another plugin";
        return false;
    }

    PresetData read;
    if (const auto name = document.find("name"); name != document.end() && name->is_string())
        read.name = SanitizeName(name->get_ref<const std::string&>());
    // Starting from the defaults also fixes the size: with 5 defaults, a file giving indices 0, 1
    // and 7 changes two values, leaves three at their defaults and has index 7 ignored.
    read.values = defaults;
    if (const auto keep = document.find("keep"); keep != document.end() && keep->is_array())
        for (const auto& element : *keep)
            if (element.is_string())
                read.keep.push_back(element.get<std::string>());
    if (const auto aliases = document.find("aliases"); aliases != document.end() && aliases->is_array())
        for (const auto& element : *aliases)
            if (element.is_string())
                if (std::string alias = SanitizeName(element.get_ref<const std::string&>()); !alias.empty())
                    read.aliases.push_back(std::move(alias));
    if (const auto params = document.find("params"); params != document.end() && params->is_array()) {
        for (const auto& element : *params) {
            if (!element.is_object())
                continue;
            const auto index = element.find("index");
            const auto value = element.find("value");
            if (index == element.end() || value == element.end() || !index->is_number_integer() ||
                !value->is_number())
                continue;
            // Unsigned first: an index above the largest signed integer is still only out of range.
            uint64_t at = 0;
            if (index->is_number_unsigned())
                at = index->get<uint64_t>();
            else if (const int64_t signedIndex = index->get<int64_t>(); signedIndex >= 0)
                at = uint64_t(signedIndex);
            else
                continue;
            const double v = value->get<double>();
            // The comparison is made in 64 bits before the cast, so a huge index cannot wrap into
            // range where size_t is narrower. An index listed twice keeps its last usable value.
            if (at >= read.values.size() || !std::isfinite(v))
                continue;
            read.values[size_t(at)] = v;
        }
    }
    data = std::move(read);
    return true;
}

} // namespace nuvel
