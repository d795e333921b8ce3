// The page's command channel (message tag 7001), the user preset operations it runs, and the "presets" page
// message that carries every reply together with the whole preset state.
//
//   page --SAMFUI 7001 {"cmd", "seq", ...}--> CommandChannel --> preset / settings / macro operation
//   page <--SAMFD -1 {"id": "presets", ..., "result": reply}-- SendPresetState
//
// Everything here runs on the user-interface thread; the channel drops what arrives elsewhere. Page text is parsed
// without exceptions, and a message that is not a JSON object gets no answer. The file operations are
// presets/UserPresets.h; loading goes through UnserializeState like any saved state.
#include "frame/NuvelPlugin.h"

#include "frame/PresetName.h"
#include "platform/Platform.h"
#include "presets/PresetFile.h"
#include "presets/PresetFolder.h"
#include "presets/UserPresets.h"

#include <algorithm>
#include <chrono>
#include <climits>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>

namespace nuvel {
namespace {

using Json = nlohmann::json;

// A field read as text: absent or of another type reads as "".
std::string TextField(const Json& object, const char* key)
{
    const auto it = object.find(key);
    return (it != object.end() && it->is_string()) ? it->get<std::string>() : std::string();
}

// A field that is a JSON integer (signed or unsigned); an unsigned one beyond int64 reads as the largest int64,
// which is out of every range asked for here.
std::optional<int64_t> IntegerField(const Json& object, const char* key)
{
    const auto it = object.find(key);
    if (it == object.end() || !it->is_number_integer())
        return std::nullopt;
    if (it->is_number_unsigned())
        return int64_t(std::min<uint64_t>(it->get<uint64_t>(), uint64_t(INT64_MAX)));
    return it->get<int64_t>();
}

std::optional<bool> BoolField(const Json& object, const char* key)
{
    const auto it = object.find(key);
    if (it == object.end() || !it->is_boolean())
        return std::nullopt;
    return it->get<bool>();
}

int64_t SecondsSince1970()
{
    return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

std::vector<std::string> ParamNames(const ParamAccess& params)
{
    std::vector<std::string> names;
    names.reserve(size_t(std::max(params.NumParams(), 0)));
    for (int i = 0; i < params.NumParams(); ++i)
        names.emplace_back(params.GetName(i));
    return names;
}

// ---- The preset operations on a plug-in --------------------------------------------------------------------

// The commands' access to the plug-in: its public operations, and the members CommandChannel lends.
struct PresetOps {
    NuvelPlugin& plugin;
    CurrentPreset& currentPreset;
    const FactoryPresetLists& factoryPresets;
    const std::function<bool(int)>& macroHomeHandler;

    void LoadFactory(const Json& request, Json& reply, std::string& error)
    {
        const std::optional<int64_t> index = IntegerField(request, "index");
        if (!index || *index < 0 || uint64_t(*index) >= factoryPresets.factoryPresetNames.size() ||
            *index >= plugin.NPresets()) {
            error = "no such factory preset";
            return;
        }
        const int k = int(*index);
        if (plugin.RestorePreset(k)) {
            plugin.AfterFactoryPresetLoad();
#if NUVEL_API_VST3
            plugin.NotifyHostParamValues();
#elif NUVEL_API_CLAP
            plugin.notifyHostParamValuesChanged();
#endif
        } else {
            error = "cannot load";
        }
        reply["name"] = factoryPresets.factoryPresetNames[size_t(k)];
    }

    void LoadUser(const std::string& name, Json& reply, std::string& error)
    {
        std::string loadedName;
        if (plugin.LoadUserPreset(plugin.GetPresetLibrary(), name, error, loadedName))
            reply["name"] = loadedName;
        else
            plugin.RefreshUserPresets();
    }

    void Save(const Json& request, const std::string& requestName, Json& reply, std::string& error)
    {
        const std::string name = SanitizeName(requestName);
        const bool overwrite = BoolField(request, "overwrite").value_or(false);
        const std::vector<double> values = plugin.GetParamValues();
        const std::string text = WritePresetJson(plugin.GetPresetPluginName(), plugin.GetPluginVersionStr(), name,
                                                 values, ParamNames(plugin.Params()));
        bool existed = false;
        std::string path;
        if (SaveUserPreset(plugin.GetPresetLibrary(), name, text, overwrite, existed, error, &path)) {
            {
                std::lock_guard<std::mutex> lock(currentPreset.mutex);
                currentPreset.name = name;
                currentPreset.kind = kPresetUser;
                currentPreset.index = -1;
                currentPreset.values = values;
            }
            reply["path"] = path;
        }
        reply["name"] = name;
        reply["exists"] = existed;
        plugin.RefreshUserPresets();
    }

    void Delete(const std::string& name, Json& reply, std::string& error)
    {
        if (DeleteUserPreset(plugin.GetPresetLibrary(), name, error)) {
            std::lock_guard<std::mutex> lock(currentPreset.mutex);
            if (currentPreset.kind == kPresetUser && SameName(currentPreset.name, name))
                currentPreset.kind = kPresetNone;
        }
        reply["name"] = name;
        plugin.RefreshUserPresets();
    }

    void LowLatencyAll(const Json& request, Json& reply, std::string& error)
    {
        const std::optional<bool> isOn = BoolField(request, "on");
        if (!isOn) {
            error = "no value";
            return;
        }
        // A failed write is reported, and the value still applies to this instance.
        if (!WriteSharedSettings(*isOn, SecondsSince1970()))
            error = "cannot write the settings file";
        plugin.ApplyLowLatencyAll(*isOn);
        reply["lowLatencyAll"] = plugin.LowLatencyAll();
    }

    void MacroHome(const Json& request, std::string& error)
    {
        const std::optional<int64_t> idx = IntegerField(request, "idx");
        const bool isHomed = idx && *idx >= INT_MIN && *idx <= INT_MAX && macroHomeHandler &&
                             macroHomeHandler(int(*idx));
        if (!isHomed)
            error = "not a macro";
    }

    // Runs one command and fills its reply fields and error text.
    void Run(const std::string& cmd, const Json& request, const std::string& name, Json& reply, std::string& error)
    {
        if (cmd == "refresh") {
            plugin.RefreshUserPresets();
        } else if (cmd == "load" && TextField(request, "kind") == "factory") {
            LoadFactory(request, reply, error);
        } else if (cmd == "load" && TextField(request, "kind") == "user") {
            LoadUser(name, reply, error);
        } else if (cmd == "save") {
            Save(request, name, reply, error);
        } else if (cmd == "delete") {
            Delete(name, reply, error);
        } else if (cmd == "lowLatencyAll") {
            LowLatencyAll(request, reply, error);
        } else if (cmd == "macroHome") {
            MacroHome(request, error);
        } else if (!plugin.HandleExtraCommand(cmd, request, reply, error)) {
            error = "unknown command";
        }
    }
};

} // namespace

// ---- User presets ---------------------------------------------------------------------------------------

const PresetLibrary& NuvelPlugin::GetPresetLibrary()
{
    if (presetLibrary.folder.empty()) {
        PresetLibrary resolved;
        resolved.pluginName = GetPresetPluginName();
        resolved.folder = UserPresetFolder(resolved.pluginName);
        presetLibrary = std::move(resolved);
    }
    return presetLibrary;
}

void NuvelPlugin::RefreshUserPresets()
{
    userPresetNames.clear();
    for (PresetEntry& entry : ScanPresetFolder(GetPresetLibrary()))
        userPresetNames.push_back(std::move(entry.name));
}

bool NuvelPlugin::LoadUserPreset(const PresetLibrary& library, const std::string& name, std::string& error,
                                 std::string& loadedName)
{
    std::string text;
    if (!ReadUserPresetFile(library, name, text, error))
        return false;
    PresetData data;
    if (!ParsePresetJson(text, GetPresetPluginName(), GetParamDefaults(), data, error))
        return false;
    const UserPresetState state = BuildUserPresetState(data, name, mAccess, trackParamIndex, presetKeptParams);
    IByteChunk chunk;
    // The state is built here and always restores; refusing it would be a fault of this code, reported as such.
    if (state.state.size() > size_t(IByteChunk::kMaxSize) ||
        chunk.PutBytes(state.state.data(), int(state.state.size())) < 0 || UnserializeState(chunk, 0) < 0) {
        error = "cannot load";
        return false;
    }
    {
        std::lock_guard<std::mutex> lock(currentPreset.mutex);
        userPresetKept = state.kept;
    }
    // The restore's follow-up: every value to the page, the latency, the preset state; then the host, which
    // otherwise keeps showing the values from before the load.
    OnRestoreState();
#if NUVEL_API_VST3
    NotifyHostParamValues();
#elif NUVEL_API_CLAP
    notifyHostParamValuesChanged();
#endif
    loadedName = state.name;
    return true;
}

#if NUVEL_API_VST3
// The controller's parameter objects are the kit's parameters and its bypass parameter reads the kit's flag, so
// their values are current already; the host is asked to re-read them all.
void NuvelPlugin::NotifyHostParamValues()
{
    if (vst3::IComponentHandler* handler = GetComponentHandler())
        handler->restartComponent(vst3::RestartFlags::kParamValuesChanged);
}
#endif

// ---- Command channel ------------------------------------------------------------------------------------

void NuvelPlugin::CommandChannel(int dataSize, const void* data)
{
    if (!IsOnUIThread() || dataSize <= 0 || data == nullptr)
        return;
    // Page text never throws past here: a failure to allocate drops the command like malformed text.
    try {
        const char* text = static_cast<const char*>(data);
        const Json request = Json::parse(text, text + dataSize, nullptr, false);
        if (!request.is_object())
            return;
        const std::string cmd = TextField(request, "cmd");
        const std::string name = TextField(request, "name");
        Json reply = Json::object();
        reply["cmd"] = cmd;
        const auto seq = request.find("seq");
        const bool hasSeq = seq != request.end() && seq->is_number_integer();
        if (hasSeq)
            reply["seq"] = *seq;

        std::string error;
        PresetOps ops{*this, currentPreset, factoryPresets, mMacroHomeHandler};
        ops.Run(cmd, request, name, reply, error);

        // The plug-in's handler may have replaced the reply; the answer keeps its own fields.
        if (!reply.is_object()) {
            reply = Json::object();
            reply["cmd"] = cmd;
            if (hasSeq)
                reply["seq"] = *seq;
        }
        reply["ok"] = error.empty();
        if (!error.empty())
            reply["error"] = error;
        SendPresetState(&reply);
    } catch (...) {
    }
}

void NuvelPlugin::SendPresetState(const nlohmann::json* reply)
{
    if (!IsOnUIThread()) {
        presetStatePending.store(true, std::memory_order_release);
        return;
    }
    Json message = Json::object();
    message["id"] = "presets";
    message["factory"] = factoryPresets.factoryPresetNames;
    message["user"] = userPresetNames;
    {
        std::lock_guard<std::mutex> lock(currentPreset.mutex);
        Json current = Json::object();
        current["name"] = currentPreset.name;
        current["kind"] = PresetKindText(currentPreset.kind);
        int32_t index = currentPreset.index;
        if (currentPreset.kind == kPresetUser) {
            index = -1;
            for (size_t i = 0; i < userPresetNames.size(); ++i) {
                if (SameName(userPresetNames[i], currentPreset.name)) {
                    index = int32_t(i);
                    break;
                }
            }
        }
        current["index"] = index;
        const bool isModified = IsPresetModified();
        current["modified"] = isModified;
        lastSentModified = isModified;
        message["current"] = std::move(current);
    }
    message["dir"] = platform::PathToUtf8(presetLibrary.folder);
    message["lowLatencyAll"] = LowLatencyAll();
    AddPresetStateFields(message);
    if (reply != nullptr)
        message["result"] = *reply;

    const std::string text = message.dump(-1, ' ', false, Json::error_handler_t::replace);
    if (text.size() > size_t(INT_MAX))
        return;
    // The one long message passes whole; other messages keep the channel's normal limit.
    const int64_t needed = int64_t(text.size() / 3) * 4 + 68;
    const int limit = GetMaxScriptLength();
    const bool isRaised = limit < needed;
    if (isRaised)
        SetMaxScriptLength(int(std::min<int64_t>(needed, INT_MAX)));
    SendArbitraryMsgFromDelegate(-1, int(text.size()), text.data());
    if (isRaised)
        SetMaxScriptLength(limit);
}

} // namespace nuvel
