/*
 * Puts a plug-in object behind the C function tables that a CLAP host calls. A host call lands in
 * a static function of Entries, which finds the instance through plugin_data and hands the work to
 * an IPlugCLAP method. Parameter edits made on the plug-in's side travel the other way: they wait
 * in mOutputEvents until the next process or params.flush call sends them. Work that has to wait
 * for the main thread is kept as bits in mMainThreadTasks until on_main_thread or an idle tick
 * serves it. Init must run before the host is asked for anything, and Activate before audio is
 * processed.
 */
#include "kit/clap/IPlugCLAP.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "kit/LineBridgeWebView.h"
#include "platform/Platform.h"

namespace nuvel {

using namespace clap;

namespace {

// Host texts are NUL-terminated; nothing longer than this is read from them.
constexpr size_t kMaxHostTextBytes = 4096;

// Reads at most maxBytes bytes, so a text without a terminator is cut there instead of being read
// on. The text itself must not be null; callers check that first.
size_t BoundedLength(const char* text, size_t maxBytes) noexcept
{
    size_t n = 0;
    while (n < maxBytes && text[n] != '\0')
        ++n;
    return n;
}

// Copies text into a fixed buffer of capacity bytes (capacity > 0), NUL-terminated, never ending inside a
// UTF-8 sequence.
void CopyUtf8(char* out, size_t capacity, const std::string& text) noexcept
{
    size_t n = std::min(text.size(), capacity - 1);
    // text[n] is the first byte left out. If it is a continuation byte (10xxxxxx), the cut is
    // inside a character, so n moves back to that character's lead byte. Example: "ab" plus the
    // two bytes C3 A9 with capacity 4 starts at n = 3, finds A9 there, steps to n = 2 and finds
    // C3, so the result is "ab".
    if (n < text.size())
        while (n > 0 && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80)
            --n;
    std::memcpy(out, text.data(), n);
    out[n] = '\0';
}

// Only a, the host's text, may be null; b is expected to be one of the CLAP constants.
bool SameText(const char* a, const char* b) noexcept { return a != nullptr && std::strcmp(a, b) == 0; }

// Sizes above INT32_MAX become INT32_MAX; a plain cast would turn them into negative widths or
// heights.
int ClampToInt(uint32_t value) noexcept { return static_cast<int>(std::min<uint32_t>(value, INT32_MAX)); }

// Negative counts become 0, so a test such as index >= ToUnsigned(NParams()) then refuses every
// index instead of comparing with a huge unsigned number.
uint32_t ToUnsigned(int value) noexcept { return static_cast<uint32_t>(std::max(value, 0)); }

const char* PortTypeOf(int channels) noexcept
{
    // Only one and two channels have a port type here. Null, the answer for 0 or for 3 and more,
    // is how CLAP marks a port without a named type, and the channel count alone describes it.
    return channels == 1 ? CLAP_PORT_MONO : channels == 2 ? CLAP_PORT_STEREO : nullptr;
}

std::string SideName(int channels)
{
    // Examples: 0 gives "No", 2 gives "Stereo", 6 gives "6-Channel". An instrument with no input
    // and two outputs is therefore listed by ConfigName as "No In, Stereo Out".
    return channels <= 0 ? "No" : channels == 1 ? "Mono" : channels == 2 ? "Stereo" : std::to_string(channels) + "-Channel";
}

// "Mono", "Stereo", "Mono In, Stereo Out", ...
std::string ConfigName(const ChannelIOConfig& config)
{
    if (config.numInputs == config.numOutputs)
        return SideName(config.numInputs);
    return SideName(config.numInputs) + " In, " + SideName(config.numOutputs) + " Out";
}

} // namespace

// ---- The C entry points ----------------------------------------------------------------------------------

struct IPlugCLAP::Entries {
    // The constructor stored the instance in plugin_data. Null is possible here, so every entry
    // that uses the result tests it before going on.
    static IPlugCLAP* Self(const clap_plugin* plugin) noexcept
    {
        return plugin != nullptr ? static_cast<IPlugCLAP*>(plugin->plugin_data) : nullptr;
    }

    // Runs body on the instance; an exception is logged once and answered with failValue. Not for the audio
    // thread, whose entries catch by themselves.
    template <class R, class F>
    static R Guard(const clap_plugin* plugin, const char* entry, R failValue, F&& body) noexcept
    {
        IPlugCLAP* self = Self(plugin);
        if (self == nullptr)
            return failValue;
        // The exception has to be caught here: this function is noexcept and is called from C, so
        // one that got out would end the whole host process through std::terminate.
        try {
            return body(*self);
        } catch (...) {
            LogFailure(*self, entry);
            return failValue;
        }
    }

    template <class F>
    static void GuardVoid(const clap_plugin* plugin, const char* entry, F&& body) noexcept
    {
        IPlugCLAP* self = Self(plugin);
        if (self == nullptr)
            return;
        try {
            body(*self);
        } catch (...) {
            LogFailure(*self, entry);
        }
    }

    static void LogFailure(const IPlugCLAP& self, const char* entry) noexcept
    {
        // A fixed stack buffer: snprintf cuts a longer line to 159 characters and still terminates
        // it.
        char line[160];
        std::snprintf(line, sizeof(line), "NUVEL CLAP: %s failed with an exception", entry);
        self.LogToHost(CLAP_LOG_ERROR, line);
    }

    // clap_plugin
    static bool Init(const clap_plugin* plugin) noexcept
    {
        return Guard(plugin, "init", false, [](IPlugCLAP& self) { return self.Init(); });
    }
    static void Destroy(const clap_plugin* plugin) noexcept
    {
        IPlugCLAP* self = Self(plugin);
        if (self == nullptr)
            return;
        // Both are copied out first because they are members and are gone after the delete. The
        // hook runs last, when the instance no longer exists, so it must work from its context
        // alone.
        const DestroyHook hook = self->mDestroyHook;
        void* const context = self->mDestroyContext;
        // Runs while the object is still complete, so virtual calls made during the shutdown reach
        // the derived plug-in class. From the base destructor they would no longer do so.
        self->Destroy();
        try {
            delete self;
        } catch (...) {
            // LogFailure needs the instance to find the host's log, and the instance is already
            // being taken apart, so the text goes to stderr.
            std::fputs("NUVEL CLAP: destroy failed with an exception\n", stderr);
        }
        if (hook != nullptr)
            hook(context);
    }
    static bool Activate(const clap_plugin* plugin, double sampleRate, uint32_t minFrames, uint32_t maxFrames) noexcept
    {
        return Guard(plugin, "activate", false,
                     [&](IPlugCLAP& self) { return self.Activate(sampleRate, minFrames, maxFrames); });
    }
    static void Deactivate(const clap_plugin* plugin) noexcept
    {
        GuardVoid(plugin, "deactivate", [](IPlugCLAP& self) { self.Deactivate(); });
    }
    static bool StartProcessing(const clap_plugin* plugin) noexcept
    {
        IPlugCLAP* self = Self(plugin);
        // Processing can only start between Activate and Deactivate; Deactivate also clears the
        // flag in case the host never calls stop_processing.
        if (self == nullptr || !self->IsActive())
            return false;
        self->mProcessing.store(true, std::memory_order_relaxed);
        return true;
    }
    static void StopProcessing(const clap_plugin* plugin) noexcept
    {
        if (IPlugCLAP* self = Self(plugin))
            self->mProcessing.store(false, std::memory_order_relaxed);
    }
    static void Reset(const clap_plugin* plugin) noexcept
    {
        IPlugCLAP* self = Self(plugin);
        if (self == nullptr || !self->IsActive())
            return;
        try {
            self->OnHostReset();
        } catch (...) {
            // Reset can run on the audio thread, where nothing may be logged. The bit makes
            // ServiceMainThreadTasks write the report later on the main thread.
            self->QueueMainThreadTask(kTaskReportAudioFault);
        }
    }
    static clap_process_status Process(const clap_plugin* plugin, const clap_process* process) noexcept
    {
        IPlugCLAP* self = Self(plugin);
        if (self == nullptr || process == nullptr)
            return CLAP_PROCESS_ERROR;
        return self->Process(*process);
    }
    static const void* GetExtension(const clap_plugin* plugin, const char* id) noexcept
    {
        IPlugCLAP* self = Self(plugin);
        return self != nullptr ? self->GetExtension(id) : nullptr;
    }
    static void OnMainThread(const clap_plugin* plugin) noexcept
    {
        GuardVoid(plugin, "on_main_thread", [](IPlugCLAP& self) { self.ServiceMainThreadTasks(); });
    }

    // clap.params
    static uint32_t ParamsCount(const clap_plugin* plugin) noexcept
    {
        IPlugCLAP* self = Self(plugin);
        return self != nullptr ? ToUnsigned(self->NParams()) : 0;
    }
    static bool ParamsGetInfo(const clap_plugin* plugin, uint32_t index, clap_param_info* info) noexcept
    {
        return Guard(plugin, "params.get_info", false, [&](IPlugCLAP& self) {
            if (info == nullptr || index >= ToUnsigned(self.NParams()))
                return false;
            const IParam& param = *self.GetParam(static_cast<int>(index));
            // Filled in a local record and copied over at the end: if fetching a text throws, the
            // host's record is left untouched, and fields not set below are zero.
            clap_param_info out{};
            // The id is simply the index, which is why the other entries can check an id against
            // NParams() and cast it straight to an index. Hosts store ids with automation, so
            // inserting or reordering parameters makes old automation point at different ones.
            out.id = index;
            if (param.GetStepped())
                out.flags |= CLAP_PARAM_IS_STEPPED;
            if (param.Type() == IParam::kTypeEnum)
                out.flags |= CLAP_PARAM_IS_ENUM;
            if (param.GetCanAutomate())
                out.flags |= CLAP_PARAM_IS_AUTOMATABLE;
            // No cookie is needed: ApplyInputEvents finds the parameter by its id.
            out.cookie = nullptr;
            CopyUtf8(out.name, sizeof(out.name), param.GetName());
            CopyUtf8(out.module, sizeof(out.module), param.GetGroup());
            out.min_value = param.GetMin();
            out.max_value = param.GetMax();
            out.default_value = param.GetDefault();
            *info = out;
            return true;
        });
    }
    static bool ParamsGetValue(const clap_plugin* plugin, clap_id id, double* value) noexcept
    {
        IPlugCLAP* self = Self(plugin);
        // The value handed out is the plain one, in the range given by min_value and max_value,
        // not a normalised 0 to 1 value.
        if (self == nullptr || value == nullptr || id >= ToUnsigned(self->NParams()))
            return false;
        *value = self->GetParam(static_cast<int>(id))->Value();
        return true;
    }
    static bool ParamsValueToText(const clap_plugin* plugin, clap_id id, double value, char* buffer,
                                  uint32_t capacity) noexcept
    {
        return Guard(plugin, "params.value_to_text", false, [&](IPlugCLAP& self) {
            // A capacity of 0 must be refused before CopyUtf8, which computes capacity - 1 and
            // would wrap around to a huge size.
            if (buffer == nullptr || capacity == 0 || !std::isfinite(value) || id >= ToUnsigned(self.NParams()))
                return false;
            CopyUtf8(buffer, capacity, self.GetParam(static_cast<int>(id))->GetDisplayWithLabel(value));
            return true;
        });
    }
    static bool ParamsTextToValue(const clap_plugin* plugin, clap_id id, const char* text, double* value) noexcept
    {
        return Guard(plugin, "params.text_to_value", false, [&](IPlugCLAP& self) {
            if (text == nullptr || value == nullptr || id >= ToUnsigned(self.NParams()))
                return false;
            // Parsed into a local so that the host's value is written only when StringToValue
            // succeeds.
            double parsed = 0.0;
            const std::string_view view(text, BoundedLength(text, kMaxHostTextBytes));
            if (!self.GetParam(static_cast<int>(id))->StringToValue(view, parsed))
                return false;
            *value = parsed;
            return true;
        });
    }
    // Audio thread while active (never with process), else the main thread.
    static void ParamsFlush(const clap_plugin* plugin, const clap_input_events* in, const clap_output_events* out) noexcept
    {
        IPlugCLAP* self = Self(plugin);
        if (self == nullptr)
            return;
        try {
            // Zero frames means there is no audio block, so the changes are applied with sample
            // offset -1. Input comes first, so that edits queued while it is applied can still
            // leave with the PushOutputEvents call below.
            self->ApplyInputEvents(in, 0);
            self->PushOutputEvents(out);
        } catch (...) {
            self->QueueMainThreadTask(kTaskReportAudioFault);
        }
    }

    // clap.state
    static bool StateSave(const clap_plugin* plugin, const clap_ostream* stream) noexcept
    {
        return Guard(plugin, "state.save", false,
                     [&](IPlugCLAP& self) { return stream != nullptr && self.SaveState(*stream); });
    }
    static bool StateLoad(const clap_plugin* plugin, const clap_istream* stream) noexcept
    {
        return Guard(plugin, "state.load", false,
                     [&](IPlugCLAP& self) { return stream != nullptr && self.LoadState(*stream); });
    }

    // clap.audio-ports
    static uint32_t AudioPortsCount(const clap_plugin* plugin, bool isInput) noexcept
    {
        IPlugCLAP* self = Self(plugin);
        if (self == nullptr)
            return 0;
        // There is at most one port on each side, carrying all channels of that side. A side with
        // no channels has no port at all, so an instrument without input reports 0 inputs rather
        // than an empty port.
        return self->PortChannels(isInput) > 0 ? 1 : 0;
    }
    static bool AudioPortsGet(const clap_plugin* plugin, uint32_t index, bool isInput, clap_audio_port_info* info) noexcept
    {
        IPlugCLAP* self = Self(plugin);
        if (self == nullptr || info == nullptr || index != 0 || AudioPortsCount(plugin, isInput) == 0)
            return false;
        const int channels = self->PortChannels(isInput);
        clap_audio_port_info out{};
        out.id = 0;
        std::snprintf(out.name, sizeof(out.name), "%s", isInput ? "Input" : "Output");
        // Both sample sizes are accepted, but input and output must use the same one in a call;
        // Process answers with an error when they differ.
        out.flags = CLAP_AUDIO_PORT_IS_MAIN | CLAP_AUDIO_PORT_SUPPORTS_64BITS | CLAP_AUDIO_PORT_REQUIRES_COMMON_SAMPLE_SIZE;
        out.channel_count = ToUnsigned(channels);
        out.port_type = PortTypeOf(channels);
        // Separate buffers: processing code may write an output before it has read every input.
        out.in_place_pair = CLAP_INVALID_ID;
        *info = out;
        return true;
    }

    // clap.audio-ports-config: one configuration per entry of the channel list, its index for its id.
    static uint32_t PortsConfigCount(const clap_plugin* plugin) noexcept
    {
        IPlugCLAP* self = Self(plugin);
        return self != nullptr ? static_cast<uint32_t>(self->GetChannelIOConfigs().size()) : 0;
    }
    static bool PortsConfigGet(const clap_plugin* plugin, uint32_t index, clap_audio_ports_config* config) noexcept
    {
        return Guard(plugin, "audio_ports_config.get", false, [&](IPlugCLAP& self) {
            const std::vector<ChannelIOConfig>& configs = self.GetChannelIOConfigs();
            if (config == nullptr || index >= configs.size())
                return false;
            const ChannelIOConfig& io = configs[index];
            clap_audio_ports_config out{};
            // The id is the index into the channel list, and PortsConfigSelect stores it unchanged
            // as mSelectedConfig.
            out.id = index;
            CopyUtf8(out.name, sizeof(out.name), ConfigName(io));
            out.has_main_input = io.numInputs > 0;
            out.input_port_count = out.has_main_input ? 1 : 0;
            out.main_input_channel_count = ToUnsigned(io.numInputs);
            out.main_input_port_type = PortTypeOf(io.numInputs);
            out.has_main_output = io.numOutputs > 0;
            out.output_port_count = out.has_main_output ? 1 : 0;
            out.main_output_channel_count = ToUnsigned(io.numOutputs);
            out.main_output_port_type = PortTypeOf(io.numOutputs);
            *config = out;
            return true;
        });
    }
    static bool PortsConfigSelect(const clap_plugin* plugin, clap_id configId) noexcept
    {
        IPlugCLAP* self = Self(plugin);
        // Refused while active: Activate has already handed the channel counts to the processing
        // side, and a change now would make the reported ports disagree with the running setup.
        if (self == nullptr || self->IsActive() || configId >= self->GetChannelIOConfigs().size())
            return false;
        // Only the choice is stored. PortChannels reads it, so the port entries report the new
        // counts at once and the next Activate uses them.
        self->mSelectedConfig = static_cast<int>(configId);
        return true;
    }

    // clap.note-ports (offered only with MIDI in the configuration)
    static uint32_t NotePortsCount(const clap_plugin* plugin, bool isInput) noexcept
    {
        IPlugCLAP* self = Self(plugin);
        if (self == nullptr)
            return 0;
        return (isInput ? self->DoesMidiIn() : self->DoesMidiOut()) ? 1 : 0;
    }
    static bool NotePortsGet(const clap_plugin* plugin, uint32_t index, bool isInput, clap_note_port_info* info) noexcept
    {
        if (info == nullptr || index != 0 || NotePortsCount(plugin, isInput) == 0)
            return false;
        clap_note_port_info out{};
        out.id = 0;
        out.supported_dialects = CLAP_NOTE_DIALECT_CLAP | CLAP_NOTE_DIALECT_MIDI;
        out.preferred_dialect = CLAP_NOTE_DIALECT_MIDI;
        std::snprintf(out.name, sizeof(out.name), "%s", isInput ? "MIDI Input" : "MIDI Output");
        *info = out;
        return true;
    }

    // clap.latency, clap.tail, clap.render
    static uint32_t LatencyGet(const clap_plugin* plugin) noexcept
    {
        IPlugCLAP* self = Self(plugin);
        if (self == nullptr)
            return 0;
        const int latency = std::max(self->GetLatency(), 0);
        // Remembers what the host has now seen. Activate compares against it and calls
        // latency.changed only when the value has moved since.
        self->mLatencyKnownToHost = latency;
        return static_cast<uint32_t>(latency);
    }
    static uint32_t TailGet(const clap_plugin* plugin) noexcept
    {
        const IPlugCLAP* self = Self(plugin);
        if (self == nullptr)
            return 0;
        // An endless tail is sent as the largest 32-bit number, which CLAP hosts read as infinite.
        return self->GetTailIsInfinite() ? UINT32_MAX : static_cast<uint32_t>(self->GetTailSize());
    }
    static bool RenderHasHardRealtimeRequirement(const clap_plugin*) noexcept { return false; }
    static bool RenderSet(const clap_plugin* plugin, clap_plugin_render_mode mode) noexcept
    {
        IPlugCLAP* self = Self(plugin);
        if (self == nullptr || (mode != CLAP_RENDER_REALTIME && mode != CLAP_RENDER_OFFLINE))
            return false;
        self->SetRenderingOffline(mode == CLAP_RENDER_OFFLINE);
        return true;
    }

    // clap.timer-support
    static void OnTimer(const clap_plugin* plugin, clap_id timerId) noexcept
    {
        GuardVoid(plugin, "on_timer", [&](IPlugCLAP& self) {
            // The second test matters when no timer is registered: mTimerId is then
            // CLAP_INVALID_ID, and a call carrying that id would otherwise count as a match.
            if (timerId != self.mTimerId || timerId == CLAP_INVALID_ID)
                return;
            // Waiting tasks are served on each tick too, so they do not depend on the host
            // answering request_callback promptly. PageIdle does the same in the same order.
            self.ServiceMainThreadTasks();
            self.OnIdleTick();
        });
    }

    // clap.gui
    static bool GuiIsApiSupported(const clap_plugin* plugin, const char* api, bool isFloating) noexcept
    {
        IPlugCLAP* self = Self(plugin);
        // Only an editor embedded in a Win32 parent window is offered; a floating window is turned
        // down here.
        return self != nullptr && self->HasUI() && !isFloating && SameText(api, CLAP_WINDOW_API_WIN32);
    }
    static bool GuiGetPreferredApi(const clap_plugin* plugin, const char** api, bool* isFloating) noexcept
    {
#if defined(_WIN32)
        IPlugCLAP* self = Self(plugin);
        if (self == nullptr || !self->HasUI() || api == nullptr || isFloating == nullptr)
            return false;
        *api = CLAP_WINDOW_API_WIN32;
        *isFloating = false;
        return true;
#else
        return false; // no editor window on this platform
#endif
    }
    static bool GuiCreate(const clap_plugin* plugin, const char* api, bool isFloating) noexcept
    {
        return Guard(plugin, "gui.create", false, [&](IPlugCLAP& self) { return self.GuiCreate(api, isFloating); });
    }
    static void GuiDestroy(const clap_plugin* plugin) noexcept
    {
        GuardVoid(plugin, "gui.destroy", [](IPlugCLAP& self) { self.GuiDestroy(); });
    }
    static bool GuiSetScale(const clap_plugin* plugin, double scale) noexcept
    {
        return Guard(plugin, "gui.set_scale", false, [&](IPlugCLAP& self) { return self.GuiSetScale(scale); });
    }
    static bool GuiGetSize(const clap_plugin* plugin, uint32_t* width, uint32_t* height) noexcept
    {
        return Guard(plugin, "gui.get_size", false, [&](IPlugCLAP& self) { return self.GuiGetSize(width, height); });
    }
    static bool GuiCanResize(const clap_plugin* plugin) noexcept
    {
        IPlugCLAP* self = Self(plugin);
        return self != nullptr && self->GuiCanResize();
    }
    // No hints are given; size limits are applied when the host proposes a size through
    // GuiAdjustSize.
    static bool GuiGetResizeHints(const clap_plugin*, clap_gui_resize_hints*) noexcept { return false; }
    static bool GuiAdjustSize(const clap_plugin* plugin, uint32_t* width, uint32_t* height) noexcept
    {
        return Guard(plugin, "gui.adjust_size", false,
                     [&](IPlugCLAP& self) { return self.GuiAdjustSize(width, height); });
    }
    static bool GuiSetSize(const clap_plugin* plugin, uint32_t width, uint32_t height) noexcept
    {
        return Guard(plugin, "gui.set_size", false, [&](IPlugCLAP& self) { return self.GuiSetSize(width, height); });
    }
    static bool GuiSetParent(const clap_plugin* plugin, const clap_window* window) noexcept
    {
        return Guard(plugin, "gui.set_parent", false, [&](IPlugCLAP& self) { return self.GuiSetParent(window); });
    }
    // This and the title below concern floating windows, which GuiIsApiSupported turns down, so
    // there is nothing to do in either.
    static bool GuiSetTransient(const clap_plugin*, const clap_window*) noexcept { return false; }
    static void GuiSuggestTitle(const clap_plugin*, const char*) noexcept {}
    static bool GuiShow(const clap_plugin* plugin) noexcept
    {
        return Guard(plugin, "gui.show", false, [](IPlugCLAP& self) { return self.GuiShow(); });
    }
    static bool GuiHide(const clap_plugin* plugin) noexcept
    {
        return Guard(plugin, "gui.hide", false, [](IPlugCLAP& self) { return self.GuiHide(); });
    }

    // nuvel.page-bridge
    static bool PageOpen(const clap_plugin* plugin, const nuvel_page_sink* sink) noexcept
    {
        return Guard(plugin, "page_bridge.open_page", false, [&](IPlugCLAP& self) { return self.OpenPage(sink); });
    }
    static bool PageDeliver(const clap_plugin* plugin, const char* json, uint64_t size) noexcept
    {
        return Guard(plugin, "page_bridge.deliver_message", false,
                     [&](IPlugCLAP& self) { return self.DeliverPageMessage(json, size); });
    }
    static void PageIdle(const clap_plugin* plugin) noexcept
    {
        GuardVoid(plugin, "page_bridge.idle", [](IPlugCLAP& self) {
            // The check stops a host from ticking from inside its own evaluate_script, which would
            // run plug-in code again in the middle of a message to the page.
            if (!self.PageCallAllowed())
                return;
            self.ServiceMainThreadTasks();
            self.OnIdleTick();
        });
    }
    static bool PageClose(const clap_plugin* plugin) noexcept
    {
        IPlugCLAP* self = Self(plugin);
        // Closing from inside the sink is refused because the bridge's callback is still running
        // at that point and would be taken away beneath it. No Guard is needed, as ClosePage is
        // noexcept and catches by itself.
        return self != nullptr && self->PageCallAllowed() && self->ClosePage(true);
    }

    // The tables hold no instance data, so all instances share them. They have static storage
    // because the host keeps the pointers that GetExtension returns.
    static const clap_plugin_params kParams;
    static const clap_plugin_state kState;
    static const clap_plugin_audio_ports kAudioPorts;
    static const clap_plugin_audio_ports_config kAudioPortsConfig;
    static const clap_plugin_note_ports kNotePorts;
    static const clap_plugin_latency kLatency;
    static const clap_plugin_tail kTail;
    static const clap_plugin_render kRender;
    static const clap_plugin_timer_support kTimerSupport;
    static const clap_plugin_gui kGui;
    static const nuvel_plugin_page_bridge kPageBridge;
};

// These tables are filled by position, so the order must be that of the members in the CLAP
// structs.
const clap_plugin_params IPlugCLAP::Entries::kParams = {
    &Entries::ParamsCount,       &Entries::ParamsGetInfo,     &Entries::ParamsGetValue,
    &Entries::ParamsValueToText, &Entries::ParamsTextToValue, &Entries::ParamsFlush,
};
const clap_plugin_state IPlugCLAP::Entries::kState = {&Entries::StateSave, &Entries::StateLoad};
const clap_plugin_audio_ports IPlugCLAP::Entries::kAudioPorts = {&Entries::AudioPortsCount, &Entries::AudioPortsGet};
const clap_plugin_audio_ports_config IPlugCLAP::Entries::kAudioPortsConfig = {
    &Entries::PortsConfigCount, &Entries::PortsConfigGet, &Entries::PortsConfigSelect};
const clap_plugin_note_ports IPlugCLAP::Entries::kNotePorts = {&Entries::NotePortsCount, &Entries::NotePortsGet};
const clap_plugin_latency IPlugCLAP::Entries::kLatency = {&Entries::LatencyGet};
const clap_plugin_tail IPlugCLAP::Entries::kTail = {&Entries::TailGet};
const clap_plugin_render IPlugCLAP::Entries::kRender = {&Entries::RenderHasHardRealtimeRequirement,
                                                        &Entries::RenderSet};
const clap_plugin_timer_support IPlugCLAP::Entries::kTimerSupport = {&Entries::OnTimer};
// Take care when editing this one: several entries have the same signature, such as GuiShow and
// GuiHide or GuiGetSize and GuiAdjustSize, so the compiler accepts them in swapped places.
const clap_plugin_gui IPlugCLAP::Entries::kGui = {
    &Entries::GuiIsApiSupported, &Entries::GuiGetPreferredApi, &Entries::GuiCreate,
    &Entries::GuiDestroy,        &Entries::GuiSetScale,        &Entries::GuiGetSize,
    &Entries::GuiCanResize,      &Entries::GuiGetResizeHints,  &Entries::GuiAdjustSize,
    &Entries::GuiSetSize,        &Entries::GuiSetParent,       &Entries::GuiSetTransient,
    &Entries::GuiSuggestTitle,   &Entries::GuiShow,            &Entries::GuiHide,
};

const nuvel_plugin_page_bridge IPlugCLAP::Entries::kPageBridge = {&Entries::PageOpen, &Entries::PageDeliver,
                                                                  &Entries::PageIdle, &Entries::PageClose};

// ---- IPlugCLAP ---------------------------------------------------------------------------------------------

IPlugCLAP::IPlugCLAP(const InstanceInfo& info, const PluginConfig& config)
    : IPlugAPIBase(config, kAPICLAP)
    , mHost(info.host)
    , mMainThreadId(platform::CurrentThreadId())
{
    mPlugin.desc = info.descriptor;
    // Entries::Self reads this pointer back on each call, so the object must keep its address for
    // as long as the host holds mPlugin.
    mPlugin.plugin_data = this;
    mPlugin.init = &Entries::Init;
    mPlugin.destroy = &Entries::Destroy;
    mPlugin.activate = &Entries::Activate;
    mPlugin.deactivate = &Entries::Deactivate;
    mPlugin.start_processing = &Entries::StartProcessing;
    mPlugin.stop_processing = &Entries::StopProcessing;
    mPlugin.reset = &Entries::Reset;
    mPlugin.process = &Entries::Process;
    mPlugin.get_extension = &Entries::GetExtension;
    mPlugin.on_main_thread = &Entries::OnMainThread;
    // Reading the host record's texts is not a host call, so it may happen before init.
    SetHost(GetClapHostName(), 0);
}

// Does no shutdown work of its own. The page, the active state and the timers are handled by
// Destroy(), which must have run before the delete.
IPlugCLAP::~IPlugCLAP() = default;

const char* IPlugCLAP::GetClapHostName() const noexcept
{
    // Never null: a missing host record or name gives an empty text, so callers can use the result
    // as a C string directly.
    return mHost != nullptr && mHost->name != nullptr ? mHost->name : "";
}

const char* IPlugCLAP::GetClapHostVersion() const noexcept
{
    return mHost != nullptr && mHost->version != nullptr ? mHost->version : "";
}

template <class T>
const T* IPlugCLAP::HostExtension(const char* id) const noexcept
{
    // The cast is unchecked, so T must be the struct that belongs to id. Null means that the host
    // does not offer the extension, and callers test for it before each use.
    if (mHost == nullptr || mHost->get_extension == nullptr)
        return nullptr;
    return static_cast<const T*>(mHost->get_extension(mHost, id));
}

int IPlugCLAP::PortChannels(bool isInput) const noexcept
{
    const std::vector<ChannelIOConfig>& configs = GetChannelIOConfigs();
    // A configuration chosen by the host decides; while mSelectedConfig does not name an entry of
    // the list, the answer falls back to MaxNChannels. Activate and the port entries both ask
    // here, so they agree on the counts.
    if (mSelectedConfig >= 0 && static_cast<size_t>(mSelectedConfig) < configs.size())
        return isInput ? configs[static_cast<size_t>(mSelectedConfig)].numInputs
                       : configs[static_cast<size_t>(mSelectedConfig)].numOutputs;
    return MaxNChannels(isInput ? kInput : kOutput);
}

bool IPlugCLAP::IsOnMainThread() const noexcept
{
    // The host's own answer comes first, since the host decides which thread counts as main.
    // Comparing with the thread id stored by Init is the fallback when the host lacks the
    // thread-check extension.
    if (mHostThreadCheck != nullptr && mHostThreadCheck->is_main_thread != nullptr)
        return mHostThreadCheck->is_main_thread(mHost);
    return platform::CurrentThreadId() == mMainThreadId.load(std::memory_order_relaxed);
}

void IPlugCLAP::LogToHost(int32_t severity, const char* message) const noexcept
{
    // Init looks the host's log up, so a message written while mHostLog is null, or on a host
    // without the extension, goes to stderr.
    if (mHostLog != nullptr && mHostLog->log != nullptr)
        mHostLog->log(mHost, severity, message);
    else
        std::fprintf(stderr, "%s\n", message);
}

bool IPlugCLAP::Init()
{
    // A repeated init succeeds without doing anything; running the rest again would register a
    // second timer and lose the id of the first.
    if (mInitialized.load())
        return true;
    // Replaces the id taken in the constructor: CLAP calls init on the main thread, so this is the
    // id that IsOnMainThread should compare with.
    mMainThreadId.store(platform::CurrentThreadId(), std::memory_order_relaxed);
    // CLAP allows get_extension on the host from init onwards, which is why these lookups are not
    // in the constructor.
    mHostLog = HostExtension<clap_host_log>(CLAP_EXT_LOG);
    mHostThreadCheck = HostExtension<clap_host_thread_check>(CLAP_EXT_THREAD_CHECK);
    mHostParams = HostExtension<clap_host_params>(CLAP_EXT_PARAMS);
    mHostLatency = HostExtension<clap_host_latency>(CLAP_EXT_LATENCY);
    mHostTail = HostExtension<clap_host_tail>(CLAP_EXT_TAIL);
    mHostGui = HostExtension<clap_host_gui>(CLAP_EXT_GUI);
#if !defined(_WIN32)
    // Without a timer of the kit's own, the host's timer drives the idle tick.
    mHostTimers = HostExtension<clap_host_timer_support>(CLAP_EXT_TIMER_SUPPORT);
    if (mHostTimers != nullptr && mHostTimers->register_timer != nullptr) {
        clap_id id = CLAP_INVALID_ID;
        // mTimerId is set only when registration succeeds; otherwise it is left alone and Destroy
        // has no timer to give back.
        if (mHostTimers->register_timer(mHost, kHostTimerPeriodMs, &id))
            mTimerId = id;
    }
#endif
    // Set after the lookups, because RequestFlush, RequestRestart and others take this flag as
    // leave to call the host. It also has to precede the task below: QueueMainThreadTask asks for
    // a callback only once the flag is set, so the other order would leave the task waiting
    // without one.
    mInitialized.store(true);
    // The host reads the controls before anyone moved them; the constructor's first preset already has.
    QueueMainThreadTask(kTaskRescanValues);
    return true;
}

void IPlugCLAP::Destroy() noexcept
{
    // The page side goes first, while the plug-in is still in its normal state, so that the
    // closing hooks run as they would for an ordinary close.
    ClosePage(true);
    try {
        // Covers a host that destroys the plug-in without deactivating it, so that
        // OnActivate(false) still runs.
        if (IsActive())
            Deactivate();
    } catch (...) {
        Entries::LogFailure(*this, "deactivate");
    }
    // The timer has to be given back before the instance is deleted; a later tick would reach
    // freed memory through plugin_data.
    if (mTimerId != CLAP_INVALID_ID && mHostTimers != nullptr && mHostTimers->unregister_timer != nullptr)
        mHostTimers->unregister_timer(mHost, mTimerId);
    mTimerId = CLAP_INVALID_ID;
    StopIdleTimer();
}

bool IPlugCLAP::Activate(double sampleRate, uint32_t minFrames, uint32_t maxFrames)
{
    // Nothing has been changed yet when these tests fail, so a refused call leaves a running setup
    // as it was. isfinite also catches NaN, which the <= 0.0 test would let through.
    if (IsActive() || !std::isfinite(sampleRate) || sampleRate <= 0.0 || maxFrames < 1)
        return false;
    // Longer host blocks are processed as consecutive sub-blocks of at most this many frames.
    const int blockSize = static_cast<int>(std::min<uint32_t>(maxFrames, IPlugProcessor::kMaxScratchFrames));
    // These counts hold until Deactivate, since PortsConfigSelect refuses a change while active.
    SetChannelConnections(PortChannels(true), PortChannels(false));
    if (!PrepareProcessing(sampleRate, blockSize))
        return false;
    // Set only after the preparation succeeded, because Process and Reset go by IsActive. A failed
    // preparation leaves the instance inactive and Process answering with an error.
    mActive.store(true, std::memory_order_release);
    OnActivate(true);
    // The only moment the host accepts latency.changed.
    const int latency = std::max(GetLatency(), 0);
    // Example: the host read 0 through LatencyGet and the plug-in now reports 256. The values
    // differ, so 256 is stored and the host is told. The next activation with 256 says nothing.
    if (latency != mLatencyKnownToHost) {
        mLatencyKnownToHost = latency;
        if (mHostLatency != nullptr && mHostLatency->changed != nullptr)
            mHostLatency->changed(mHost);
    }
    return true;
}

void IPlugCLAP::Deactivate()
{
    // The exchange tests and clears in one step, so a second call returns here and
    // OnActivate(false) runs once per activation.
    if (!mActive.exchange(false))
        return;
    mProcessing.store(false, std::memory_order_relaxed);
    OnActivate(false);
}

const void* IPlugCLAP::GetExtension(const char* id) const noexcept
{
    // strcmp must not be given null. The answers below point into the static tables of Entries; an
    // id that matches none gets null, which means not supported.
    if (id == nullptr)
        return nullptr;
    if (std::strcmp(id, CLAP_EXT_PARAMS) == 0)
        return &Entries::kParams;
    if (std::strcmp(id, CLAP_EXT_STATE) == 0)
        return &Entries::kState;
    if (std::strcmp(id, CLAP_EXT_AUDIO_PORTS) == 0)
        return &Entries::kAudioPorts;
    // Without a channel list there is nothing to choose from, so the extension is not offered
    // rather than offered with a count of 0.
    if (std::strcmp(id, CLAP_EXT_AUDIO_PORTS_CONFIG) == 0)
        return GetChannelIOConfigs().empty() ? nullptr : &Entries::kAudioPortsConfig;
    if (std::strcmp(id, CLAP_EXT_LATENCY) == 0)
        return &Entries::kLatency;
    if (std::strcmp(id, CLAP_EXT_TAIL) == 0)
        return &Entries::kTail;
    if (std::strcmp(id, CLAP_EXT_RENDER) == 0)
        return &Entries::kRender;
    if (std::strcmp(id, CLAP_EXT_GUI) == 0)
        return &Entries::kGui;
    if (std::strcmp(id, CLAP_EXT_NOTE_PORTS) == 0)
        return DoesMidiIn() || DoesMidiOut() ? &Entries::kNotePorts : nullptr;
#if !defined(_WIN32)
    if (std::strcmp(id, CLAP_EXT_TIMER_SUPPORT) == 0)
        return &Entries::kTimerSupport;
#endif
    if (std::strcmp(id, NUVEL_EXT_PAGE_BRIDGE) == 0)
        return &Entries::kPageBridge;
    return nullptr;
}

// ---- nuvel.page-bridge ---------------------------------------------------------------------------------------

bool IPlugCLAP::PageCallAllowed() const noexcept { return !mInPageSink && IsOnUIThread(); }

bool IPlugCLAP::OpenPage(const nuvel_page_sink* sink)
{
    // A non-null mPageSink is the mark of an open page side, and a non-null web view means that
    // something, such as the plug-in's own editor, already shows the page. Only one of them can be
    // attached at a time.
    if (sink == nullptr || sink->evaluate_script == nullptr || !PageCallAllowed() || mPageSink != nullptr ||
        GetWebView() != nullptr)
        return false;
    // Must be stored before OpenLineBridge: the page's start is sent from inside that call, and
    // the callback drops every script while mPageSink is null.
    mPageSink = sink;
    bool opened = false;
    try {
        opened = OpenLineBridge(*this, [this](std::string_view script) {
            if (mPageSink == nullptr)
                return;
            // Holds mInPageSink true while the host's function runs, which makes PageCallAllowed
            // refuse the bridge entries. As a destructor clears the flag, it is also reset when
            // the call ends by an exception.
            struct Scope {
                bool& flag;
                explicit Scope(bool& f) : flag(f) { flag = true; }
                ~Scope() { flag = false; }
            } inSink(mInPageSink);
            mPageSink->evaluate_script(mPageSink, script.data(), script.size());
        });
    } catch (...) {
        // Undoes the half-finished opening without the closing hooks, then lets the exception go
        // on to Guard, which logs it and answers false. Without this, mPageSink would stay set and
        // each later open_page would be refused.
        ClosePage(false);
        throw;
    }
    if (!opened)
        ClosePage(false);
    return opened;
}

bool IPlugCLAP::DeliverPageMessage(const char* json, uint64_t size)
{
    // Null with size 0 is accepted and becomes an empty message; null with a size is not, since it
    // would be read through.
    if ((json == nullptr && size > 0) || !PageCallAllowed() || mPageSink == nullptr || !HasLineBridge(*this))
        return false;
    // Compared as 64 bits before the cast below. Where size_t has 32 bits, a size of 4294967301
    // would otherwise shrink to 5 and pass.
    if (size > uint64_t(kMaxPageMessageBytes))
        return false;
    return OnMessageFromWebView(size > 0 ? std::string_view(json, static_cast<size_t>(size)) : std::string_view());
}

bool IPlugCLAP::ClosePage(bool runHooks) noexcept
{
    try {
        // Destroy calls this whether or not a page was opened, so the absence of a bridge is a
        // normal case. runHooks is false only when an opening failed and there is nothing to close
        // properly.
        if (HasLineBridge(*this)) {
            if (runHooks)
                CloseLineBridge(*this);
            else
                DetachWebView();
        }
    } catch (...) {
        Entries::LogFailure(*this, "page_bridge.close_page");
    }
    // The sink is forgotten after the bridge is gone, so scripts sent while closing can still
    // reach it, and also when the closing threw. The result tells whether a page side was open,
    // which is what close_page reports.
    const bool wasOpen = mPageSink != nullptr;
    mPageSink = nullptr;
    return wasOpen;
}

// ---- Processing (audio thread: no allocation, no lock, no log) ------------------------------------------

clap_process_status IPlugCLAP::Process(const clap_process& process) noexcept
{
    try {
        // The kit's processing takes the frame count as an int, so a count that would turn
        // negative is refused here.
        if (!IsActive() || process.frames_count > static_cast<uint32_t>(INT32_MAX))
            return CLAP_PROCESS_ERROR;
        const uint32_t numFrames = process.frames_count;
        // Applied before any audio is processed, so that the whole block already uses the new
        // values.
        ApplyInputEvents(process.in_events, numFrames);

        bool processed = true;
        // A block of zero frames still exchanges events on both sides; only the transport and the
        // audio are skipped.
        if (numFrames > 0) {
            ApplyTransport(process.transport);

            // Port 0 on each side is the main port; the host's channel lists are copied so that a list
            // longer than the kit's maximum is cut rather than overrun.
            void* in[kMaxChannelsPerSide] = {};
            void* out[kMaxChannelsPerSide] = {};
            int numIn = 0, numOut = 0;
            bool in64 = false, out64 = false;
            // Copies channel pointers, not samples. When the host gives no list, count stays 0 and
            // the side is treated as absent. If both sample formats are present, the 64-bit one is
            // taken.
            auto take = [](const clap_audio_buffer& bus, void** list, int& count, bool& is64) {
                void* const* channels = bus.data64 != nullptr ? reinterpret_cast<void* const*>(bus.data64)
                                                              : reinterpret_cast<void* const*>(bus.data32);
                if (channels == nullptr)
                    return;
                is64 = bus.data64 != nullptr;
                count = static_cast<int>(std::min<uint32_t>(bus.channel_count, kMaxChannelsPerSide));
                std::copy_n(channels, count, list);
            };
            if (process.audio_inputs_count > 0 && process.audio_inputs != nullptr)
                take(process.audio_inputs[0], in, numIn, in64);
            if (process.audio_outputs_count > 0 && process.audio_outputs != nullptr)
                take(process.audio_outputs[0], out, numOut, out64);

            // The output side decides the sample size; the input side decides only when there is
            // no output. With no input and two 64-bit outputs, in64 is still false but the block
            // runs as double.
            const bool is64 = numOut > 0 ? out64 : in64;
            if (numIn > 0 && numOut > 0 && in64 != out64) {
                processed = false; // the ports require one sample size for both sides
            } else {
                const int n = static_cast<int>(numFrames);
                processed = is64 ? ProcessBuffers(reinterpret_cast<double* const*>(in), numIn,
                                                  reinterpret_cast<double* const*>(out), numOut, n)
                                 : ProcessBuffers(reinterpret_cast<float* const*>(in), numIn,
                                                  reinterpret_cast<float* const*>(out), numOut, n);
            }

            // Ports this plug-in does not declare carry silence.
            for (uint32_t b = 0; process.audio_outputs != nullptr && b < process.audio_outputs_count; ++b) {
                clap_audio_buffer& bus = process.audio_outputs[b];
                // A set bit would tell the host that a channel holds one constant value. Clearing
                // the mask, on the main port as well, makes it read all samples instead of relying
                // on leftover bits.
                bus.constant_mask = 0;
                if (b == 0)
                    continue;
                for (uint32_t ch = 0; ch < bus.channel_count; ++ch) {
                    if (bus.data64 != nullptr && bus.data64[ch] != nullptr)
                        std::fill_n(bus.data64[ch], numFrames, 0.0);
                    else if (bus.data64 == nullptr && bus.data32 != nullptr && bus.data32[ch] != nullptr)
                        std::fill_n(bus.data32[ch], numFrames, 0.0f);
                }
            }
        }

        // Comes after the audio, so edits queued during this block can leave with it. It also runs
        // when the buffers were refused, so the queue does not fill up.
        PushOutputEvents(process.out_events);
        // The flag is cleared before the host is told: a change that arrives during the call sets
        // it again and is reported by the next block.
        if (mTailChanged.exchange(false, std::memory_order_relaxed) && mHostTail != nullptr && mHostTail->changed != nullptr)
            mHostTail->changed(mHost);
        // Always asks to be called again; the plug-in does not let the host put it to sleep during
        // silence.
        return processed ? CLAP_PROCESS_CONTINUE : CLAP_PROCESS_ERROR;
    } catch (...) {
        QueueMainThreadTask(kTaskReportAudioFault);
        return CLAP_PROCESS_ERROR;
    }
}

void IPlugCLAP::ApplyInputEvents(const clap_input_events* in, uint32_t numFrames) noexcept
{
    if (in == nullptr || in->size == nullptr || in->get == nullptr)
        return;
    const uint32_t count = in->size(in);
    for (uint32_t i = 0; i < count; ++i) {
        const clap_event_header* header = in->get(in, i);
        // Type numbers have a meaning only within their event space, so the space is checked
        // before the type is looked at.
        if (header == nullptr || header->space_id != CLAP_CORE_EVENT_SPACE_ID)
            continue;
        // The size test also protects the copy below, which reads a full clap_event_param_value
        // starting at the header.
        if (header->type != CLAP_EVENT_PARAM_VALUE || header->size < sizeof(clap_event_param_value))
            continue; // everything else is skipped, never refused
        // Events are only guaranteed to be 4-byte aligned blocks; copy before reading the double.
        clap_event_param_value event;
        std::memcpy(&event, header, sizeof(event));
        if (event.param_id >= ToUnsigned(NParams()) || !std::isfinite(event.value))
            continue;
        // The block is processed whole: the change applies from its start and carries its offset along.
        const int offset = numFrames > 0 ? static_cast<int>(std::min(header->time, numFrames - 1)) : -1;
        // Examples for the offset: with 512 frames, time 100 stays 100 and time 600 is cut to 511;
        // a flush, with 0 frames, gives -1.
        SetParameterPlainFromHost(static_cast<int>(event.param_id), event.value, offset);
    }
}

bool IPlugCLAP::SetParameterPlainFromHost(int paramIdx, double plainValue, int sampleOffset)
{
    // The kit's host entry takes normalised values; CLAP values are plain, and a detour through the
    // normalised range would not give back the host's value exactly on exponential parameters.
    IParam* param = GetParam(paramIdx);
    if (param == nullptr || !std::isfinite(plainValue))
        return false;
    // The value is set before the handlers run, because they may read the parameter to learn what
    // changed.
    param->Set(plainValue);
    OnParamChange(paramIdx, kHost, sampleOffset);
    // Events usually arrive on the audio thread, where user-interface code must not run, so this
    // handler is called only when a flush happens to come in on the user-interface thread.
    if (IsOnUIThread())
        OnParamChangeUI(paramIdx, kHost);
    // Read back from the parameter instead of being computed from plainValue, so that what is
    // passed on is the value the parameter really took.
    SendParameterValueFromDelegate(paramIdx, param->GetNormalized(), true);
    return true;
}

void IPlugCLAP::PushOutputEvents(const clap_output_events* out) noexcept
{
    // Returns before anything is popped, so the records wait for a later call that does bring an
    // output list.
    if (out == nullptr || out->try_push == nullptr)
        return;
    ParamEventRecord record;
    // Records leave in the order in which they were queued, which keeps a gesture's begin, its
    // values and its end in sequence for the host.
    while (mOutputEvents.Pop(record)) {
        if (record.kind == ParamEventRecord::kValue) {
            clap_event_param_value event{};
            event.header = {sizeof(event), 0, CLAP_CORE_EVENT_SPACE_ID, CLAP_EVENT_PARAM_VALUE, 0};
            event.param_id = record.paramId;
            event.cookie = nullptr;
            // In CLAP, -1 in note, port, channel and key is the wildcard: the value is meant for
            // the parameter as a whole, not for a single voice.
            event.note_id = -1;
            event.port_index = -1;
            event.channel = -1;
            event.key = -1;
            event.value = record.plainValue;
            out->try_push(out, &event.header);
        } else {
            clap_event_param_gesture event{};
            const uint16_t type = record.kind == ParamEventRecord::kGestureBegin ? CLAP_EVENT_PARAM_GESTURE_BEGIN
                                                                                 : CLAP_EVENT_PARAM_GESTURE_END;
            event.header = {sizeof(event), 0, CLAP_CORE_EVENT_SPACE_ID, type, 0};
            event.param_id = record.paramId;
            out->try_push(out, &event.header); // a refused event is dropped; the rest still go
        }
    }
}

void IPlugCLAP::ApplyTransport(const clap_event_transport* transport) noexcept
{
    // Starts from the last known time, so a field that the host does not supply this time keeps
    // its earlier value instead of jumping to a default.
    ITimeInfo time = GetTimeInfo();
    // A host without a transport sends null. Only the running state is cleared; tempo and time
    // signature stay usable for synced effects.
    if (transport == nullptr) {
        time.transportIsRunning = false;
        SetTimeInfo(time);
        return;
    }
    const uint32_t flags = transport->flags;
    time.transportIsRunning = (flags & CLAP_TRANSPORT_IS_PLAYING) != 0;
    time.transportLoopEnabled = (flags & CLAP_TRANSPORT_IS_LOOP_ACTIVE) != 0;
    if ((flags & CLAP_TRANSPORT_HAS_TEMPO) != 0 && std::isfinite(transport->tempo) && transport->tempo > 0.0)
        time.tempo = transport->tempo;
    if ((flags & CLAP_TRANSPORT_HAS_BEATS_TIMELINE) != 0) {
        // Beat positions are fixed-point integers. Both sides are made double before the division,
        // so that 2.5 beats, sent as 2.5 times the factor, comes out as 2.5 and not as 2.
        time.ppqPos = static_cast<double>(transport->song_pos_beats) / static_cast<double>(CLAP_BEATTIME_FACTOR);
        time.lastBar = static_cast<double>(transport->bar_start) / static_cast<double>(CLAP_BEATTIME_FACTOR);
    }
    // Seconds are fixed-point too and are turned into samples: 1.5 seconds at 48000 Hz gives
    // 72000.
    if ((flags & CLAP_TRANSPORT_HAS_SECONDS_TIMELINE) != 0)
        time.samplePos = static_cast<double>(transport->song_pos_seconds) /
                         static_cast<double>(CLAP_SECTIME_FACTOR) * GetSampleRate();
    // Both numbers must be above 0, as a zero denominator would break bar calculations that divide
    // by it.
    if ((flags & CLAP_TRANSPORT_HAS_TIME_SIGNATURE) != 0 && transport->tsig_num > 0 && transport->tsig_denom > 0) {
        time.numerator = transport->tsig_num;
        time.denominator = transport->tsig_denom;
    }
    SetTimeInfo(time);
}

// ---- State (main thread) -----------------------------------------------------------------------------------

bool IPlugCLAP::SaveState(const clap_ostream& stream)
{
    if (stream.write == nullptr)
        return false;
    IByteChunk chunk;
    // The state is built completely before the first write, so a failure here leaves the host's
    // stream empty.
    if (!SerializeState(chunk))
        return false;
    const uint8_t* data = chunk.GetData();
    const int64_t size = chunk.Size();
    int64_t done = 0;
    // A stream may take less than it is offered. Example: 10000 bytes into a stream that accepts
    // 4096 at a time go out as 4096, 4096 and 1808. An empty state skips the loop and counts as
    // saved.
    while (done < size) {
        const int64_t ask = size - done;
        const int64_t written = stream.write(&stream, data + done, static_cast<uint64_t>(ask));
        // A stream that writes nothing would be asked forever; one that claims more than asked is broken.
        if (written <= 0 || written > ask)
            return false;
        done += written;
    }
    return true;
}

bool IPlugCLAP::LoadState(const clap_istream& stream)
{
    if (stream.read == nullptr)
        return false;
    IByteChunk data;
    uint8_t buffer[kStateReadSize];
    int64_t total = 0;
    // The whole stream is read into memory before any parameter is touched, so a read error or an
    // oversized state leaves the plug-in unchanged.
    for (;;) {
        const int64_t got = stream.read(&stream, buffer, kStateReadSize);
        if (got == 0)
            break;
        if (got < 0 || got > static_cast<int64_t>(kStateReadSize))
            return false; // a read error (or a stream that overruns the buffer): nothing is restored
        total += got;
        // The total is tested before the bytes are added, so the chunk never grows past
        // kMaxStateBytes; a state of exactly that size is still accepted. The cast to int is
        // harmless because got is at most kStateReadSize.
        if (total > kMaxStateBytes || data.PutBytes(buffer, static_cast<int>(got)) < 0)
            return false;
    }

    // Keep what we have, so that a state that fails half-way through can be undone.
    IByteChunk before;
    const bool canUndo = SerializeState(before);
    int pos = -1;
    // Caught here and not left to Guard, because a throw half-way must still reach the undo step
    // below.
    try {
        pos = UnserializeState(data, 0);
    } catch (...) {
        pos = -1;
    }
    if (pos < 0) {
        // The result is not tested: the load has failed either way, and this only tries to bring
        // the earlier values back.
        if (canUndo)
            UnserializeState(before, 0);
        return false;
    }
    // Runs only after a full restore, so the plug-in is not told to refresh from a state that was
    // rolled back.
    OnRestoreState();
    return true;
}

// ---- Notices towards the host ------------------------------------------------------------------------------

void IPlugCLAP::notifyHostParamValuesChanged()
{
    if (!mInitialized.load())
        return; // no host calls before init
    const auto* params = HostExtension<clap_host_params>(CLAP_EXT_PARAMS);
    if (params != nullptr && params->rescan != nullptr)
        params->rescan(mHost, CLAP_PARAM_RESCAN_VALUES);
}

bool IPlugCLAP::RequestHostResize(uint32_t width, uint32_t height)
{
    // False means that the request could not be made or that the host turned it down; EditorResize
    // does not depend on the answer.
    if (!mInitialized.load() || mHostGui == nullptr || mHostGui->request_resize == nullptr)
        return false;
    return mHostGui->request_resize(mHost, width, height);
}

void IPlugCLAP::QueueOutputEvent(const ParamEventRecord& record)
{
    // A flush is asked for only when the record went in. It matters mostly while no audio runs, as
    // there is then no process call to drain the queue.
    if (mOutputEvents.Push(record))
        RequestFlush();
}

void IPlugCLAP::InformHostOfParamChange(int paramIdx, double normalizedValue)
{
    const IParam* param = GetParam(paramIdx);
    if (param == nullptr || !std::isfinite(normalizedValue))
        return;
    // The current value when it is the one being reported, so the host gets it exactly.
    const double plain = normalizedValue == param->GetNormalized() ? param->Value() : param->FromNormalized(normalizedValue);
    // The record holds a plain value, because PushOutputEvents copies it into the event unchanged
    // and CLAP knows no normalised values.
    QueueOutputEvent({ParamEventRecord::kValue, static_cast<uint32_t>(paramIdx), plain});
}

void IPlugCLAP::BeginInformHostOfParamChange(int paramIdx)
{
    // The index is checked here because the cast below would turn -1 into a huge parameter id. The
    // 0.0 is a filler that PushOutputEvents does not read for gestures.
    if (ValidParamIdx(paramIdx))
        QueueOutputEvent({ParamEventRecord::kGestureBegin, static_cast<uint32_t>(paramIdx), 0.0});
}

void IPlugCLAP::EndInformHostOfParamChange(int paramIdx)
{
    if (ValidParamIdx(paramIdx))
        QueueOutputEvent({ParamEventRecord::kGestureEnd, static_cast<uint32_t>(paramIdx), 0.0});
}

void IPlugCLAP::InformHostOfLatencyChange(int latencySamples)
{
    // Inactive: the value is only stored (SetLatency did that); the host reads it at the next activate.
    if (!IsActive() || mHostLatency == nullptr)
        return;
    // A new latency can be announced only during activation. The restart makes the host deactivate
    // and activate again, and Activate then finds the difference and calls latency.changed.
    RequestRestart();
}

// The host takes tail.changed on the audio thread only: the next process call delivers it.
void IPlugCLAP::InformHostOfTailChange() { mTailChanged.store(true, std::memory_order_relaxed); }

void IPlugCLAP::RequestFlush()
{
    if (!mInitialized.load())
        return;
    if (!IsOnMainThread()) {
        QueueMainThreadTask(kTaskRequestFlush); // request_flush must not come from the audio thread
        return;
    }
    if (mHostParams != nullptr && mHostParams->request_flush != nullptr)
        mHostParams->request_flush(mHost);
}

void IPlugCLAP::RequestRestart()
{
    if (!mInitialized.load())
        return;
    // Off the main thread only the bit is set; ServiceMainThreadTasks makes the host call later.
    if (!IsOnMainThread()) {
        QueueMainThreadTask(kTaskRequestRestart);
        return;
    }
    if (mHost->request_restart != nullptr)
        mHost->request_restart(mHost);
}

void IPlugCLAP::QueueMainThreadTask(MainThreadTask task) noexcept
{
    // Equal tasks merge: ten flush requests before the next service set one bit and cause one
    // call. A bit set before init is not lost, since Init queues a task of its own and the service
    // that follows takes all bits.
    mMainThreadTasks.fetch_or(task, std::memory_order_acq_rel);
    if (mInitialized.load() && mHost != nullptr && mHost->request_callback != nullptr)
        mHost->request_callback(mHost);
}

void IPlugCLAP::ServiceMainThreadTasks()
{
    // Reads and clears all bits in one step. A task queued while this function runs sets its bit
    // afterwards and is served by the next call.
    const uint32_t tasks = mMainThreadTasks.exchange(0, std::memory_order_acq_rel);
    if ((tasks & kTaskReportAudioFault) != 0)
        LogToHost(CLAP_LOG_ERROR, "NUVEL CLAP: processing failed with an exception");
    if ((tasks & kTaskRequestFlush) != 0 && mHostParams != nullptr && mHostParams->request_flush != nullptr)
        mHostParams->request_flush(mHost);
    // IsActive is tested again because the host may have deactivated the plug-in since the
    // request. No restart is needed then: the next Activate picks the change up by itself.
    if ((tasks & kTaskRequestRestart) != 0 && IsActive() && mHost->request_restart != nullptr)
        mHost->request_restart(mHost);
    if ((tasks & kTaskRescanValues) != 0)
        notifyHostParamValuesChanged();
}

// ---- The kit's gui entries -----------------------------------------------------------------------------------

bool IPlugCLAP::GuiCreate(const char*, bool) { return HasUI(); }

void IPlugCLAP::GuiDestroy()
{
    if (mGuiOpen)
        CloseWindow();
    mGuiOpen = false;
    // The host's window may be gone after this, so the handle is dropped; otherwise a later
    // GuiShow would open the editor inside it.
    mGuiParent = nullptr;
}

bool IPlugCLAP::GuiSetScale(double) { return HasUI(); }

bool IPlugCLAP::GuiShow()
{
    if (!HasUI())
        return false;
    // GuiSetParent has normally opened the window already, so this acts mainly after GuiHide.
    // Without a parent nothing is opened, yet the call still succeeds.
    if (!mGuiOpen && mGuiParent != nullptr) {
        OpenWindow(mGuiParent);
        mGuiOpen = true;
    }
    return true;
}

bool IPlugCLAP::GuiHide()
{
    if (!HasUI())
        return false;
    // Hiding really closes the window. mGuiParent is kept, which is what lets GuiShow open it
    // again in the same place.
    if (mGuiOpen)
        CloseWindow();
    mGuiOpen = false;
    return true;
}

bool IPlugCLAP::GuiGetSize(uint32_t* width, uint32_t* height)
{
    if (!HasUI() || width == nullptr || height == nullptr)
        return false;
    *width = ToUnsigned(GetEditorWidth());
    *height = ToUnsigned(GetEditorHeight());
    return true;
}

bool IPlugCLAP::GuiAdjustSize(uint32_t* width, uint32_t* height)
{
    if (!HasUI() || width == nullptr || height == nullptr)
        return false;
    // Only a proposal is worked out: the wish is limited by ConstrainEditorResize and written
    // back, while the editor itself keeps its size until GuiSetSize.
    int w = ClampToInt(*width), h = ClampToInt(*height);
    ConstrainEditorResize(w, h);
    *width = ToUnsigned(w);
    *height = ToUnsigned(h);
    return true;
}

bool IPlugCLAP::GuiSetSize(uint32_t width, uint32_t height)
{
    if (!HasUI())
        return false;
    OnParentWindowResize(ClampToInt(width), ClampToInt(height));
    return true;
}

bool IPlugCLAP::GuiSetParent(const clap_window* window)
{
    // Stored before the tests, so a null window also clears an earlier parent and GuiShow cannot
    // reopen in the old one.
    mGuiParent = window != nullptr ? window->win32 : nullptr;
    if (!HasUI() || mGuiParent == nullptr)
        return false;
    // A new parent while the editor is open means moving it: it is closed in the old window first,
    // then opened in the new one.
    if (mGuiOpen)
        CloseWindow();
    OpenWindow(mGuiParent);
    mGuiOpen = true;
    return true;
}

bool IPlugCLAP::EditorResize(int width, int height)
{
    // Compared before the base call, which may store the new size and make both sides equal.
    // Asking the host only on a real change also keeps a resize that the host started from
    // bouncing back to it.
    const bool changed = width != GetEditorWidth() || height != GetEditorHeight();
    IPlugAPIBase::EditorResize(width, height);
    // The sizes must be above 0, because the casts would turn a negative one into a huge request.
    if (changed && HasUI() && width > 0 && height > 0)
        RequestHostResize(static_cast<uint32_t>(width), static_cast<uint32_t>(height));
    return true;
}

} // namespace nuvel
