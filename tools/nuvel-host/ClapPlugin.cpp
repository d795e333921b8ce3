/*
 * Loads a CLAP plug-in binary and drives it through the PluginModule and PluginInstance
 * interfaces. ClapModule opens the library, runs its entry and turns the factory's descriptors
 * into classes, from which it creates ClapInstance objects that share the loaded library. An
 * instance converts between the caller's normalized parameter values and the plug-in's plain ones:
 * values set by the caller queue up and go out with the next process or flush call, and what the
 * plug-in pushes back is collected as reported edits. Requests the plug-in makes of the host are
 * flags in ClapHostContext, serviced by Idle or by a page's Tick. The order is create, activate,
 * process, deactivate, destroy.
 */
#include "tools/nuvel-host/ClapPlugin.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <set>
#include <system_error>
#include <unordered_map>
#include <utility>

#include "kit/clap/ClapAbi.h"
#include "kit/clap/ClapPageBridge.h"
#include "platform/Platform.h"
#include "tools/nuvel-host/AudioBuffers.h"
#include "tools/nuvel-host/ClapHost.h"
#include "tools/nuvel-host/DynamicLibrary.h"
#include "tools/nuvel-host/Text.h"

namespace nuvel::host {

using namespace nuvel::clap;
namespace fs = std::filesystem;

namespace {

// These bounds keep a wrong count from a plug-in from driving the loops below. Going past them has
// different results: extra plug-ins are not read, too many ports or channels fail the instance's
// creation, and too many parameters are recorded as a problem and leave the list empty.
constexpr uint32_t kMaxPlugins = 1024;
constexpr uint32_t kMaxPorts = 64;
constexpr uint32_t kMaxPortChannels = 64;
constexpr uint32_t kMaxParams = 65536;
// Features past this count are ignored, which also ends the scan when a list lacks its null
// terminator.
constexpr size_t kMaxFeatures = 64;
constexpr size_t kMaxTextBytes = 4096;      // descriptor and port-type texts, read up to their terminator
constexpr uint32_t kValueTextBytes = 256;   // the buffer value_to_text gets
constexpr size_t kMaxReportedEdits = 65536; // kept between two TakeReportedEdits
// The first feature of a descriptor that matches one of these becomes the class's category; the
// others become subcategories.
const char* const kMainCategories[] = {"instrument", "audio-effect", "note-effect", "note-detector", "analyzer"};

// A plug-in's NUL-terminated text, bounded; "" for null.
std::string Text(const char* text)
{
    if (!text) return {};
    // The count is tested before the byte is read, so the scan reads at most kMaxTextBytes bytes
    // and a longer text is cut there.
    size_t n = 0;
    while (n < kMaxTextBytes && text[n] != '\0') ++n;
    return std::string(text, n);
}

std::string VersionText(const clap_version& v)
{
    return std::to_string(v.major) + "." + std::to_string(v.minor) + "." + std::to_string(v.revision);
}

// The finite test is needed because floor of an infinity equals that infinity and would pass as
// whole.
bool IsWhole(double value) { return std::isfinite(value) && value == std::floor(value); }

// The loaded binary, its entry and its factory; shared by the module and every instance, so whichever goes last
// calls deinit and unloads.
struct ClapLibrary {
    std::unique_ptr<DynamicLibrary> library;
    const clap_plugin_entry* entry = nullptr;
    const clap_plugin_factory* factory = nullptr;
    // Set only once entry->init has returned true, so that deinit is called exactly when init
    // succeeded.
    bool isInitialized = false;

    // deinit is code inside the binary, so it has to run before the library is released.
    ~ClapLibrary()
    {
        if (isInitialized) entry->deinit();
        library.reset();
    }
};

// What the module keeps of a descriptor for later: the id create_plugin is asked for, and the
// problems found while reading it, which every instance made from it starts with.
struct DescriptorFacts {
    std::string id;
    std::vector<std::string> problems;
};

// One plug-in instance. Create must succeed before other methods are used, since they call through
// mPlugin unchecked. Optional extensions are null when absent or incomplete, and each method that
// needs one tests for that.
class ClapInstance final : public PluginInstance {
public:
    explicit ClapInstance(std::shared_ptr<ClapLibrary> library) : mLibrary(std::move(library)) {}
    ~ClapInstance() override;

    bool Create(const DescriptorFacts& descriptor, std::string& error);

    double ParamNormalized(uint32_t id) override;
    std::string ParamText(uint32_t id, double normalized) override;
    std::optional<double> ParamFromText(uint32_t id, std::string_view text) override;
    double NormalizedToPlain(uint32_t id, double normalized) override;
    double PlainToNormalized(uint32_t id, double plain) override;
    void SetParam(uint32_t id, double normalized) override;

    bool Activate(double sampleRateHz, int maxBlockFrames, bool use64, std::string& error) override;
    void Deactivate() override;
    bool IsActive() const override { return mIsActive; }
    uint32_t LatencySamples() override;
    uint32_t TailSamples() override;
    // Only stored; the next Process call with frames turns it into the CLAP transport event.
    void SetTransport(const Transport& transport) override { mTransport = transport; }
    bool SetOfflineRendering(bool offline) override
    {
        // False both when there is no render extension and when the plug-in refuses the mode.
        return mRenderExt && mRenderExt->set(mPlugin, offline ? CLAP_RENDER_OFFLINE : CLAP_RENDER_REALTIME);
    }
    bool Process(AudioBuffers& buffers, int numFrames) override;

    bool SaveState(std::string& bytes) override;
    bool LoadState(std::string_view bytes) override;
    // An active CLAP plug-in whose latency changes asks for a restart, so the restart request is
    // what is reported here. Reading it clears it.
    bool TakeLatencyChanged() override { return mHost->TakeRestartRequest(); }
    bool TakeTailChanged() override { return mHost->TakeTailChange(); }
    void Idle() override;
    std::unique_ptr<PageSide> OpenPage(ScriptSink sink, std::string& error) override;
    std::optional<std::vector<ReportedEdit>> TakeReportedEdits() override;
    bool SelectLayout(int numInputs, int numOutputs, std::string& error) override;

    // What a host's main loop does between its timers: on_main_thread when asked for, a params.flush when asked
    // for.
    void ServiceHostRequests();
    const clap_plugin* Plugin() const noexcept { return mPlugin; }
    const nuvel_plugin_page_bridge* PageBridge() const noexcept { return mPageBridge; }

private:
    // A parameter's range in plain values, as the plug-in declared it; the basis for both
    // conversions.
    struct ParamRange {
        double minValue;
        double maxValue;
        bool isStepped;
    };

    template <typename T>
    const T* Extension(const char* id) const
    {
        // The cast is unchecked: T has to be the table type that belongs to the id.
        return static_cast<const T*>(mPlugin->get_extension(mPlugin, id));
    }
    const ParamRange* Range(uint32_t id) const;
    bool ReadPorts(std::string& error);
    void ReadParams();
    void FillTransport();
    // The host's pending values into the input list; those that do not fit wait for the next call.
    void DeliverPending();
    void CollectOutput();
    void Flush();

    // Declared first and therefore released last, so the binary stays loaded while the other
    // members are torn down.
    std::shared_ptr<ClapLibrary> mLibrary;
    // The plug-in keeps a pointer to the record inside this context from create_plugin until
    // destroy, so the context lives at a fixed address on the heap.
    std::unique_ptr<ClapHostContext> mHost = std::make_unique<ClapHostContext>();
    // Null means there is nothing to destroy; the destructor relies on that.
    const clap_plugin* mPlugin = nullptr;
    const clap_plugin_params* mParamsExt = nullptr;
    const clap_plugin_state* mStateExt = nullptr;
    const clap_plugin_audio_ports* mPortsExt = nullptr;
    const clap_plugin_latency* mLatencyExt = nullptr;
    const clap_plugin_tail* mTailExt = nullptr;
    const clap_plugin_render* mRenderExt = nullptr;
    const clap_plugin_timer_support* mTimerExt = nullptr;
    const nuvel_plugin_page_bridge* mPageBridge = nullptr;

    // Holds only parameters with finite ranges, the first one per id. Ids missing here pass
    // through the conversions unchanged.
    std::unordered_map<uint32_t, ParamRange> mRanges;

    bool mIsActive = false;
    bool mIsProcessing = false;
    bool mUse64 = false;
    double mSampleRateHz = 48000.0;
    int mMaxFrames = 0;
    uint32_t mLatency = 0;

    std::vector<std::pair<clap_id, double>> mPending; // plain values, the last one per parameter
    ClapInputEvents mInEvents;
    ClapOutputEvents mOutEvents;
    std::vector<ReportedEdit> mReported;
    // Sized in Activate to the number of ports, so that Process only refills the entries.
    std::vector<clap_audio_buffer> mInBuffers;
    std::vector<clap_audio_buffer> mOutBuffers;
    Transport mTransport;
    clap_event_transport mTransportEvent{};
    // Counts every processed frame over the instance's life, while mPositionSamples is the song
    // position: it restarts at 0 on each activation and advances only while the transport plays.
    int64_t mSteadyTime = 0;
    int64_t mPositionSamples = 0;
    IdlePacer mIdlePacer;
};

// CLAP wants a plug-in deactivated before destroy. The timers are dropped last, because the
// plug-in may still unregister its own during destroy.
ClapInstance::~ClapInstance()
{
    if (!mPlugin) return;
    Deactivate();
    mPlugin->destroy(mPlugin);
    mHost->DropTimers();
}

// Creates the plug-in, checks its table, initialises it, then looks up extensions, ports and
// parameters. After a failure past the table check mPlugin stays set, so the destructor still
// destroys the plug-in. Oddities that do not prevent use go to mProblems instead of failing.
bool ClapInstance::Create(const DescriptorFacts& descriptor, std::string& error)
{
    const clap_plugin_factory* factory = mLibrary->factory;
    mPlugin = factory->create_plugin(factory, mHost->Host(), descriptor.id.c_str());
    if (!mPlugin) {
        error = "create_plugin returned null for \"" + descriptor.id + "\"";
        return false;
    }
    const clap_plugin& p = *mPlugin;
    if (!p.init || !p.destroy || !p.activate || !p.deactivate || !p.start_processing || !p.stop_processing ||
        !p.reset || !p.process || !p.get_extension || !p.on_main_thread) {
        error = "the plug-in's clap_plugin table has empty entries";
        // mPlugin is cleared so that the destructor does not go through an incomplete table;
        // destroy is called here instead, if the table has it.
        const auto destroy = p.destroy;
        mPlugin = nullptr;
        if (destroy) destroy(&p);
        return false;
    }
    mProblems = descriptor.problems;
    if (!p.desc || Text(p.desc->id) != descriptor.id)
        mProblems.push_back("the instance's descriptor is not the one it was created for");
    if (!p.init(mPlugin)) {
        error = "init returned false";
        return false; // the destructor destroys it, as the interface asks
    }
    // CLAP allows get_extension only from init on, so the lookups must stay below the init call.
    mParamsExt = Extension<clap_plugin_params>(CLAP_EXT_PARAMS);
    mStateExt = Extension<clap_plugin_state>(CLAP_EXT_STATE);
    mPortsExt = Extension<clap_plugin_audio_ports>(CLAP_EXT_AUDIO_PORTS);
    mLatencyExt = Extension<clap_plugin_latency>(CLAP_EXT_LATENCY);
    mTailExt = Extension<clap_plugin_tail>(CLAP_EXT_TAIL);
    mRenderExt = Extension<clap_plugin_render>(CLAP_EXT_RENDER);
    mTimerExt = Extension<clap_plugin_timer_support>(CLAP_EXT_TIMER_SUPPORT);
    mPageBridge = Extension<nuvel_plugin_page_bridge>(NUVEL_EXT_PAGE_BRIDGE);
    // A table with gaps is treated as absent, so later code needs to test just the extension
    // pointer and not each function in it.
    if (mParamsExt && (!mParamsExt->count || !mParamsExt->get_info || !mParamsExt->get_value ||
                       !mParamsExt->value_to_text || !mParamsExt->text_to_value || !mParamsExt->flush)) {
        mProblems.push_back("the clap.params table has empty entries");
        mParamsExt = nullptr;
    }
    if (mStateExt && (!mStateExt->save || !mStateExt->load)) {
        mProblems.push_back("the clap.state table has empty entries");
        mStateExt = nullptr;
    }
    if (mPortsExt && (!mPortsExt->count || !mPortsExt->get)) {
        mProblems.push_back("the clap.audio-ports table has empty entries");
        mPortsExt = nullptr;
    }
    // These extensions are optional: an incomplete one is dropped without recording a problem.
    if (mLatencyExt && !mLatencyExt->get) mLatencyExt = nullptr;
    if (mTailExt && !mTailExt->get) mTailExt = nullptr;
    if (mRenderExt && !mRenderExt->set) mRenderExt = nullptr;
    if (mTimerExt && !mTimerExt->on_timer) mTimerExt = nullptr;
    if (mPageBridge && (!mPageBridge->open_page || !mPageBridge->deliver_message || !mPageBridge->idle ||
                        !mPageBridge->close_page))
        mPageBridge = nullptr;
    if (!mParamsExt) mProblems.push_back("no clap.params extension");
    if (!mStateExt) mProblems.push_back("no clap.state extension");

    if (!ReadPorts(error)) return false;
    ReadParams();
    // Services what the plug-in asked for during init, such as a main-thread callback, before the
    // caller first uses the instance.
    Idle();
    return true;
}

// Fills mInputs and mOutputs and decides mCan64. It returns false only for an implausible count or
// a failed get; inconsistent port data is recorded as a problem and the port is kept. Without the
// extension it succeeds with no ports.
bool ClapInstance::ReadPorts(std::string& error)
{
    mInputs.clear();
    mOutputs.clear();
    if (!mPortsExt) {
        mProblems.push_back("no clap.audio-ports extension");
        return true;
    }
    // Shared by both directions: a single port without 64-bit support, input or output, rules out
    // 64-bit processing.
    bool all64 = true;
    for (bool isInput : {true, false}) {
        auto& side = isInput ? mInputs : mOutputs;
        const char* sideName = isInput ? "input" : "output";
        const uint32_t count = mPortsExt->count(mPlugin, isInput);
        if (count > kMaxPorts) {
            error = std::string("implausible ") + sideName + " port count " + std::to_string(count);
            return false;
        }
        // Port ids are compared within one direction, so an input and an output may share an id.
        std::set<clap_id> ids;
        int numMain = 0;
        for (uint32_t i = 0; i < count; ++i) {
            clap_audio_port_info info{};
            // Starts as "no pair", because the zero left by the initialisation would itself be a
            // valid port id.
            info.in_place_pair = CLAP_INVALID_ID;
            if (!mPortsExt->get(mPlugin, i, isInput, &info)) {
                error = std::string("audio-ports get failed for ") + sideName + " port " + std::to_string(i);
                return false;
            }
            if (info.channel_count > kMaxPortChannels) {
                error = std::string("implausible channel count on ") + sideName + " port " + std::to_string(i);
                return false;
            }
            const std::string where = std::string(sideName) + " port " + std::to_string(i) + ": ";
            BusDescription bus;
            bus.name = FixedText(info.name, CLAP_NAME_SIZE);
            bus.numChannels = static_cast<int>(info.channel_count);
            bus.isMain = (info.flags & CLAP_AUDIO_PORT_IS_MAIN) != 0;
            bus.isDefaultActive = true;
            bus.portType = Text(info.port_type);
            if (bus.numChannels == 0) mProblems.push_back(where + "no channels");
            if (!ids.insert(info.id).second) mProblems.push_back(where + "id " + std::to_string(info.id) + " is used twice");
            if (bus.isMain) {
                ++numMain;
                // CLAP requires the main port to be at index 0.
                if (i != 0) mProblems.push_back(where + "the main port is not the first");
            }
            // For example, a port of the mono type that announces 2 channels is reported here;
            // other port types are not checked against their channel count.
            if ((bus.portType == CLAP_PORT_MONO && bus.numChannels != 1) ||
                (bus.portType == CLAP_PORT_STEREO && bus.numChannels != 2))
                mProblems.push_back(where + "port type \"" + bus.portType + "\" with " + std::to_string(bus.numChannels) +
                                    " channels");
            if ((info.flags & CLAP_AUDIO_PORT_SUPPORTS_64BITS) == 0) all64 = false;
            side.push_back(std::move(bus));
        }
        if (numMain > 1) mProblems.push_back(std::to_string(numMain) + " " + sideName + " ports are flagged as main");
    }
    // Without any port all64 would still be true, hence the test that at least one side has a
    // port.
    mCan64 = all64 && (!mInputs.empty() || !mOutputs.empty());
    return true;
}

// Builds the parameter list and the ranges the conversions use. Nothing here fails the instance: a
// parameter that cannot be used is skipped and everything odd is recorded in mProblems.
void ClapInstance::ReadParams()
{
    mParams.clear();
    mRanges.clear();
    if (!mParamsExt) return;
    const uint32_t count = mParamsExt->count(mPlugin);
    if (count > kMaxParams) {
        mProblems.push_back("implausible parameter count " + std::to_string(count));
        return;
    }
    int numBypass = 0;
    for (uint32_t i = 0; i < count; ++i) {
        clap_param_info info{};
        if (!mParamsExt->get_info(mPlugin, i, &info)) {
            mProblems.push_back("params.get_info failed for index " + std::to_string(i));
            continue;
        }
        ParamDescription p;
        p.id = info.id;
        p.name = FixedText(info.name, CLAP_NAME_SIZE);
        const bool isStepped = (info.flags & CLAP_PARAM_IS_STEPPED) != 0;
        const double lo = info.min_value, hi = info.max_value, def = info.default_value;
        const std::string where = "parameter " + std::to_string(i) + " \"" + p.name + "\": ";
        if (p.id == CLAP_INVALID_ID) mProblems.push_back(where + "id is CLAP_INVALID_ID");
        // Skipped altogether, since a NaN or infinite bound would spoil every conversion made with
        // the range.
        if (!std::isfinite(lo) || !std::isfinite(hi) || !std::isfinite(def)) {
            mProblems.push_back(where + "range or default is not finite");
            continue;
        }
        if (!(lo < hi)) mProblems.push_back(where + "empty range " + FormatNumber(lo) + " .. " + FormatNumber(hi));
        // Written as a negated "inside" test, so the edges themselves count as valid: with 0 .. 1,
        // defaults of 0 and 1 both pass.
        if (!(def >= lo && def <= hi))
            mProblems.push_back(where + "default " + FormatNumber(def) + " is outside " + FormatNumber(lo) + " .. " +
                                FormatNumber(hi));
        if (isStepped && (!IsWhole(lo) || !IsWhole(hi))) mProblems.push_back(where + "stepped with a fractional range");
        if (p.name.empty()) mProblems.push_back(where + "empty name");
        // emplace keeps the entry already there, so with a repeated id the first parameter wins
        // and the later one is left out of the list.
        if (!mRanges.emplace(p.id, ParamRange{lo, hi, isStepped}).second) {
            mProblems.push_back(where + "id " + std::to_string(p.id) + " is used twice");
            continue;
        }
        // The number of steps, not of values: a stepped 0 .. 4 gives 4 steps for five values, and
        // a continuous parameter gives 0. The clamp comes before the cast because converting a
        // double beyond int's range is undefined.
        p.stepCount = isStepped ? static_cast<int>(std::clamp(std::round(hi - lo), 0.0, static_cast<double>(INT_MAX))) : 0;
        // Needs the range stored just above; without it PlainToNormalized would hand the plain
        // default back unchanged.
        p.defaultNormalized = PlainToNormalized(p.id, def);
        p.canAutomate = (info.flags & CLAP_PARAM_IS_AUTOMATABLE) != 0;
        p.isReadOnly = (info.flags & CLAP_PARAM_IS_READONLY) != 0;
        p.isHidden = (info.flags & CLAP_PARAM_IS_HIDDEN) != 0;
        p.isList = (info.flags & CLAP_PARAM_IS_ENUM) != 0;
        p.isBypass = (info.flags & CLAP_PARAM_IS_BYPASS) != 0;
        if (p.isBypass) {
            ++numBypass;
            if (!isStepped || lo != 0.0 || hi != 1.0) mProblems.push_back(where + "the bypass parameter is not a stepped 0 .. 1");
        }
        mParams.push_back(std::move(p));
    }
    if (numBypass > 1) mProblems.push_back(std::to_string(numBypass) + " parameters are flagged as bypass");
}

// Null for an id that ReadParams did not accept. The pointer refers into mRanges and holds until
// ReadParams clears it.
const ClapInstance::ParamRange* ClapInstance::Range(uint32_t id) const
{
    const auto it = mRanges.find(id);
    return it == mRanges.end() ? nullptr : &it->second;
}

// Maps 0 .. 1 linearly onto the plain range: with -60 .. 12, 0.5 gives -60 + 0.5 * 72 = -24. A
// stepped 0 .. 4 turns 0.6 into 2.4 and then 2. An unknown id returns its input.
double ClapInstance::NormalizedToPlain(uint32_t id, double normalized)
{
    const ParamRange* r = Range(id);
    if (!r) return normalized;
    double plain = r->minValue + normalized * (r->maxValue - r->minValue);
    if (r->isStepped) plain = std::round(plain);
    // Clamped after rounding, because rounding can leave a fractional range: with a stepped 0 ..
    // 2.5, 1.0 becomes 2.5, rounds to 3 and is brought back to 2.5.
    return std::clamp(plain, r->minValue, r->maxValue);
}

// The inverse of NormalizedToPlain: with -60 .. 12, -24 gives 36 / 72 = 0.5. The result is not
// clamped, so a plain value outside the range gives one outside 0 .. 1.
double ClapInstance::PlainToNormalized(uint32_t id, double plain)
{
    const ParamRange* r = Range(id);
    if (!r) return plain;
    if (r->isStepped) plain = std::round(plain);
    const double range = r->maxValue - r->minValue;
    // An empty range gives 0 instead of a division by zero.
    return range > 0.0 ? (plain - r->minValue) / range : 0.0;
}

// Asks the plug-in for its current value, so a value set while active does not show here until a
// block or flush has delivered it. NaN stands for "no value": no extension, or the plug-in refused
// the id.
double ClapInstance::ParamNormalized(uint32_t id)
{
    double plain = 0.0;
    if (!mParamsExt || !mParamsExt->get_value(mPlugin, id, &plain)) return std::nan("");
    return PlainToNormalized(id, plain);
}

std::string ClapInstance::ParamText(uint32_t id, double normalized)
{
    if (!mParamsExt) return {};
    char text[kValueTextBytes] = {};
    if (!mParamsExt->value_to_text(mPlugin, id, NormalizedToPlain(id, normalized), text, kValueTextBytes)) return {};
    // The buffer's size bounds the read, so the text does not depend on the plug-in having written
    // a terminator.
    return FixedText(text, kValueTextBytes);
}

std::optional<double> ClapInstance::ParamFromText(uint32_t id, std::string_view text)
{
    if (!mParamsExt) return std::nullopt;
    // A string_view need not end in a NUL, and text_to_value takes a C string, so the text is
    // copied first.
    const std::string terminated(text);
    double plain = 0.0;
    if (!mParamsExt->text_to_value(mPlugin, id, terminated.c_str(), &plain) || !std::isfinite(plain)) return std::nullopt;
    return PlainToNormalized(id, plain);
}

// Queues the plain value. A parameter already waiting has its value replaced in place: setting A
// to 0.2, B to 0.5 and A to 0.7 before the next block sends A at 0.7, then B at 0.5. NaN and
// infinities are ignored.
void ClapInstance::SetParam(uint32_t id, double normalized)
{
    if (!std::isfinite(normalized)) return;
    const double plain = NormalizedToPlain(id, normalized);
    const auto it = std::find_if(mPending.begin(), mPending.end(), [id](const auto& p) { return p.first == id; });
    if (it != mPending.end())
        it->second = plain;
    else
        mPending.emplace_back(id, plain);
    // Inactive, a host passes values through params.flush on the main thread; active, with the next block.
    if (!mIsActive) Flush();
}

void ClapInstance::DeliverPending()
{
    mInEvents.Clear();
    size_t delivered = 0;
    for (; delivered < mPending.size(); ++delivered)
        if (!mInEvents.AddValue(mPending[delivered].first, mPending[delivered].second)) break;
    // Only what went into the list is removed: with 65537 values waiting and room for 65536, the
    // last one stays queued.
    mPending.erase(mPending.begin(), mPending.begin() + static_cast<std::ptrdiff_t>(delivered));
}

// Turns the plug-in's pushed records into reported edits, with values normalized. Called after
// each process or flush call, outside the audio scope.
void ClapInstance::CollectOutput()
{
    for (const ClapOutputRecord& record : mOutEvents.Take()) {
        // Take has already emptied the output list, so once the cap is reached the remaining
        // records of this call are dropped.
        if (mReported.size() >= kMaxReportedEdits) break;
        ReportedEdit edit;
        edit.id = record.id;
        switch (record.kind) {
        case ClapOutputRecord::Kind::kGestureBegin: edit.kind = ReportedEdit::Kind::kGestureBegin; break;
        case ClapOutputRecord::Kind::kGestureEnd: edit.kind = ReportedEdit::Kind::kGestureEnd; break;
        case ClapOutputRecord::Kind::kValue:
            edit.kind = ReportedEdit::Kind::kValue;
            edit.normalized = PlainToNormalized(record.id, record.plainValue);
            break;
        }
        mReported.push_back(edit);
    }
}

// Exchanges parameter events without processing audio. CLAP makes flush an audio-thread call while
// the plug-in is active and a main-thread call otherwise, so only the active branch is marked with
// AudioScope.
void ClapInstance::Flush()
{
    if (!mParamsExt) return;
    DeliverPending();
    if (mIsActive) {
        const ClapHostContext::AudioScope audio(*mHost);
        mParamsExt->flush(mPlugin, mInEvents.List(), mOutEvents.List());
    } else {
        mParamsExt->flush(mPlugin, mInEvents.List(), mOutEvents.List());
    }
    mInEvents.Clear();
    CollectOutput();
}

// The swap leaves mReported empty, so each edit is handed out once. The optional always holds a
// list here, possibly an empty one.
std::optional<std::vector<ReportedEdit>> ClapInstance::TakeReportedEdits()
{
    std::vector<ReportedEdit> edits;
    edits.swap(mReported);
    return edits;
}

// The ports are the plug-in's; a CLAP host can choose others only among the configurations of
// clap.audio-ports-config, which this host does not offer to choose from.
bool ClapInstance::SelectLayout(int numInputs, int numOutputs, std::string& error)
{
    // Only the first port of each side is compared, and a side without ports counts as 0 channels.
    // A plug-in with a stereo main input, a mono second input and a stereo output therefore
    // matches 2-2.
    const auto channels = [](const std::vector<BusDescription>& side) { return side.empty() ? 0 : side[0].numChannels; };
    if (channels(mInputs) == numInputs && channels(mOutputs) == numOutputs) return true;
    error = "the ports are " + std::to_string(channels(mInputs)) + "-" + std::to_string(channels(mOutputs)) +
            "; this host chooses no other port configuration";
    return false;
}

// Ends any earlier activation first, so a call that is then refused leaves the instance inactive.
// On success the plug-in is both activated and processing.
bool ClapInstance::Activate(double sampleRateHz, int maxBlockFrames, bool use64, std::string& error)
{
    Deactivate();
    if (use64 && !mCan64) {
        error = "the plug-in's audio ports do not all support 64-bit samples";
        return false;
    }
    if (maxBlockFrames < 1) {
        error = "block size " + std::to_string(maxBlockFrames);
        return false;
    }
    // The plug-in is told to expect any block from 1 frame up to maxBlockFrames.
    if (!mPlugin->activate(mPlugin, sampleRateHz, 1, static_cast<uint32_t>(maxBlockFrames))) {
        error = "activate failed";
        return false;
    }
    // Set before start_processing is tried, so that the Deactivate on its failure path calls the
    // plug-in's deactivate. mIsProcessing is still false there, which keeps stop_processing from
    // being called.
    mIsActive = true;
    // Read outside the audio scope below, since latency.get belongs to the main thread.
    mLatency = mLatencyExt ? mLatencyExt->get(mPlugin) : 0;
    bool started = false;
    {
        const ClapHostContext::AudioScope audio(*mHost);
        started = mPlugin->start_processing(mPlugin);
    }
    if (!started) {
        error = "start_processing failed";
        Deactivate();
        return false;
    }
    mIsProcessing = true;
    mUse64 = use64;
    mSampleRateHz = sampleRateHz;
    mMaxFrames = maxBlockFrames;
    mPositionSamples = 0;
    mInBuffers.assign(mInputs.size(), clap_audio_buffer{});
    mOutBuffers.assign(mOutputs.size(), clap_audio_buffer{});
    return true;
}

// Undoes Activate in reverse: stop_processing as the audio thread, then deactivate as the main
// thread once the scope has closed. Each step is guarded by its flag, so calling this on an
// inactive instance does nothing.
void ClapInstance::Deactivate()
{
    if (mIsProcessing) {
        const ClapHostContext::AudioScope audio(*mHost);
        mPlugin->stop_processing(mPlugin);
    }
    mIsProcessing = false;
    if (mIsActive) mPlugin->deactivate(mPlugin);
    mIsActive = false;
}

uint32_t ClapInstance::LatencySamples()
{
    // latency.get is for an active plug-in; inactive, the value read at the last activation stands.
    if (mIsActive && mLatencyExt) mLatency = mLatencyExt->get(mPlugin);
    return mLatency;
}

uint32_t ClapInstance::TailSamples()
{
    if (!mTailExt) return 0;
    const uint32_t tail = mTailExt->get(mPlugin);
    // CLAP treats any tail from INT32_MAX up as infinite; all of those become 0xFFFFFFFF. A tail
    // of 48000 samples passes unchanged.
    return tail >= static_cast<uint32_t>(INT32_MAX) ? 0xFFFFFFFFu : tail;
}

// Derives the musical position from mPositionSamples. At 48000 Hz, sample 96000 is 2 s; at 120 bpm
// that is 4 quarter notes; in 3/4 a bar is 3 of them, so this is bar 1, which starts at beat 3.
// The tempo is taken as constant from the song's start.
void ClapInstance::FillTransport()
{
    clap_event_transport& t = mTransportEvent;
    t = clap_event_transport{};
    // Time 0 places the event at the first frame of the block.
    t.header = {sizeof(t), 0, CLAP_CORE_EVENT_SPACE_ID, CLAP_EVENT_TRANSPORT, 0};
    t.flags = CLAP_TRANSPORT_HAS_TEMPO | CLAP_TRANSPORT_HAS_BEATS_TIMELINE | CLAP_TRANSPORT_HAS_SECONDS_TIMELINE |
              CLAP_TRANSPORT_HAS_TIME_SIGNATURE;
    if (mTransport.isPlaying) t.flags |= CLAP_TRANSPORT_IS_PLAYING;
    const double seconds = static_cast<double>(mPositionSamples) / mSampleRateHz;
    const double beats = seconds * mTransport.tempoBpm / 60.0; // quarter notes
    // Bar length in quarter notes: 6/8 gives 4 * 6 / 8 = 3. The max keeps a denominator of 0 from
    // dividing by zero.
    const double barBeats = 4.0 * mTransport.timeSigNumerator / std::max(1, mTransport.timeSigDenominator);
    const double bar = std::floor(beats / barBeats);
    // CLAP carries beats and seconds as fixed-point integers, hence the factor and the rounding.
    t.song_pos_beats = std::llround(beats * static_cast<double>(CLAP_BEATTIME_FACTOR));
    t.song_pos_seconds = std::llround(seconds * static_cast<double>(CLAP_SECTIME_FACTOR));
    t.tempo = mTransport.tempoBpm;
    t.tempo_inc = 0.0;
    t.bar_start = std::llround(bar * barBeats * static_cast<double>(CLAP_BEATTIME_FACTOR));
    // Bars are counted from 0.
    t.bar_number = static_cast<int32_t>(bar);
    t.tsig_num = static_cast<uint16_t>(mTransport.timeSigNumerator);
    t.tsig_denom = static_cast<uint16_t>(mTransport.timeSigDenominator);
}

// Runs one block: checks the buffers, delivers queued values, calls the plug-in and collects its
// edits. False means a call the host got wrong or an error status from the plug-in. After an error
// status the output events and the clocks have still been taken into account.
bool ClapInstance::Process(AudioBuffers& buffers, int numFrames)
{
    if (!mIsActive || numFrames < 0) return false;
    bool ok = true;
    if (numFrames == 0) {
        Flush(); // a CLAP process call always carries frames; pending values go through a flush
    } else {
        // Tested before DeliverPending, so a refused call leaves the queued values waiting. The
        // sample format and the bus counts must match the activation; blocks above the activated
        // size pass only when mAllowsOversizedBlocks is set.
        if (buffers.Is64() != mUse64 || numFrames > buffers.MaxFrames() ||
            (numFrames > mMaxFrames && !mAllowsOversizedBlocks) ||
            buffers.NumBuses(true) != static_cast<int>(mInputs.size()) ||
            buffers.NumBuses(false) != static_cast<int>(mOutputs.size()))
            return false; // host fault
        DeliverPending();
        for (bool isInput : {true, false}) {
            auto& side = isInput ? mInBuffers : mOutBuffers;
            for (size_t b = 0; b < side.size(); ++b) {
                clap_audio_buffer& buffer = side[b];
                // Reset for each block, since the plug-in can write to the output entries; this
                // also clears the constant mask, so no channel is announced as constant.
                buffer = clap_audio_buffer{};
                buffer.channel_count = static_cast<uint32_t>(buffers.NumChannels(isInput, static_cast<int>(b)));
                if (mUse64)
                    buffer.data64 = buffers.Channels64(isInput, static_cast<int>(b));
                else
                    buffer.data32 = buffers.Channels32(isInput, static_cast<int>(b));
            }
        }
        // Filled before mPositionSamples advances, so the position is that of the block's first
        // frame.
        FillTransport();
        clap_process process{};
        process.steady_time = mSteadyTime;
        process.frames_count = static_cast<uint32_t>(numFrames);
        process.transport = &mTransportEvent;
        process.audio_inputs = mInBuffers.empty() ? nullptr : mInBuffers.data();
        process.audio_outputs = mOutBuffers.empty() ? nullptr : mOutBuffers.data();
        process.audio_inputs_count = static_cast<uint32_t>(mInBuffers.size());
        process.audio_outputs_count = static_cast<uint32_t>(mOutBuffers.size());
        process.in_events = mInEvents.List();
        process.out_events = mOutEvents.List();
        clap_process_status status = CLAP_PROCESS_ERROR;
        {
            const ClapHostContext::AudioScope audio(*mHost);
            // Declared after the audio scope, so the watch ends first and spans the plug-in's
            // process call without the host's own work around it.
            const WatchedCall watched(mProcessWatch);
            status = mPlugin->process(mPlugin, &process);
        }
        mInEvents.Clear();
        CollectOutput();
        mSteadyTime += numFrames;
        if (mTransport.isPlaying) mPositionSamples += numFrames;
        // Any status outside continue .. sleep counts as a failure, including values CLAP does not
        // define.
        ok = status >= CLAP_PROCESS_CONTINUE && status <= CLAP_PROCESS_SLEEP;
    }
    // Advance comes first in the condition so that the pacer counts these frames even when pacing
    // is switched off. The audio scope has closed by now, so Idle's calls run as the main thread.
    if (mIdlePacer.Advance(numFrames, mSampleRateHz) && mPacesIdleWithAudio)
        Idle();
    return ok;
}

// The caller's bytes are replaced only after the plug-in's save has succeeded.
bool ClapInstance::SaveState(std::string& bytes)
{
    if (!mStateExt) return false;
    ClapOutStream stream;
    if (!mStateExt->save(mPlugin, stream.Stream())) return false;
    bytes = stream.Bytes();
    return true;
}

bool ClapInstance::LoadState(std::string_view bytes)
{
    if (!mStateExt) return false;
    ClapInStream stream(bytes);
    if (!mStateExt->load(mPlugin, stream.Stream())) return false;
    // Services requests the plug-in raised while loading, so that they do not wait for the next
    // idle.
    Idle();
    return true;
}

void ClapInstance::ServiceHostRequests()
{
    // The callback goes first, so a flush the plug-in asks for inside on_main_thread is served in
    // the same pass.
    if (mHost->TakeCallbackRequest()) mPlugin->on_main_thread(mPlugin);
    if (mHost->TakeFlushRequest()) Flush();
}

// One host tick: pending requests first, then the timers that fell due, with the timers' clock
// moved on by one tick.
void ClapInstance::Idle()
{
    ServiceHostRequests();
    for (const clap_id id : mHost->AdvanceTimers())
        if (mTimerExt && mHost->IsTimerRegistered(id)) mTimerExt->on_timer(mPlugin, id);
    // No timer with the host: the plug-in's own OS timer, which this host never services, stands for its idle.
    if (!mHost->HasTimers() && mPageBridge) mPageBridge->idle(mPlugin);
}

// Connects one open page to the plug-in: scripts from the plug-in reach the sink through mTable,
// and messages from the page go to deliver_message. It refers to the instance without owning it,
// so it must be destroyed first.
class ClapPageSide final : public PageSide {
public:
    ClapPageSide(ClapInstance& instance, ScriptSink sink) : mInstance(instance), mSink(std::move(sink))
    {
        // The plug-in gets the table's address and this pointer, so the object must not move while
        // the page is open; OpenPage therefore creates it on the heap.
        mTable.host_data = this;
        // A lambda without captures converts to the plain function pointer the table needs; the
        // object is found again through host_data.
        mTable.evaluate_script = [](const nuvel_page_sink* table, const char* text, uint64_t size) {
            // A null text is accepted with size 0, as an empty script, and dropped with any other
            // size.
            if (!table || (!text && size > 0)) return;
            auto* self = static_cast<ClapPageSide*>(table->host_data);
            self->mSink(size > 0 ? std::string_view(text, static_cast<size_t>(size)) : std::string_view());
        };
    }
    ~ClapPageSide() override
    {
        // close_page answers only a successful open_page.
        if (mIsOpen) mInstance.PageBridge()->close_page(mInstance.Plugin());
    }

    bool Open(std::string& error)
    {
        if (!mInstance.PageBridge()) {
            error = std::string("the plug-in has no page bridge (") + NUVEL_EXT_PAGE_BRIDGE + ")";
            return false;
        }
        if (!mInstance.PageBridge()->open_page(mInstance.Plugin(), &mTable)) {
            error = "open_page failed";
            return false;
        }
        mIsOpen = true;
        return true;
    }

    bool Deliver(std::string_view json) override
    {
        // The length goes along with the pointer, because the view need not be NUL-terminated.
        return mInstance.PageBridge()->deliver_message(mInstance.Plugin(), json.data(), json.size());
    }

    // The plug-in's edits reach the host with the flush it asks for; a CLAP host does not echo them back.
    void Tick() override
    {
        // Unlike Idle, this leaves the timers' clock alone and runs the bridge's idle whether or
        // not timers are registered.
        mInstance.ServiceHostRequests();
        mInstance.PageBridge()->idle(mInstance.Plugin());
    }

private:
    ClapInstance& mInstance;
    ScriptSink mSink;
    nuvel_page_sink mTable{}; // the plug-in keeps its address until close_page
    bool mIsOpen = false;
};

std::unique_ptr<PageSide> ClapInstance::OpenPage(ScriptSink sink, std::string& error)
{
    auto page = std::make_unique<ClapPageSide>(*this, std::move(sink));
    // A page that fails to open is destroyed with mIsOpen still false, so close_page is not called
    // for it.
    if (!page->Open(error)) return nullptr;
    return page;
}

// ---------------------------------------------------------------------------------------------------------

class ClapModule final : public PluginModule {
public:
    bool Open(const fs::path& plugin, std::string& error);
    std::unique_ptr<PluginInstance> CreateInstance(size_t classIndex, std::string& error) override;
    // Needs a successful Open, which is what sets mLibrary.
    void* NativeLibraryHandle() const override { return mLibrary->library->NativeHandle(); }

private:
    void ReadDescriptors();

    std::shared_ptr<ClapLibrary> mLibrary;
    std::vector<DescriptorFacts> mDescriptors;
};

// Works on a local ClapLibrary and stores it only when every check has passed. An early return
// releases it, which unloads the binary and, once init has succeeded, calls deinit too.
bool ClapModule::Open(const fs::path& plugin, std::string& error)
{
    std::error_code ec;
    if (!fs::is_regular_file(plugin, ec)) {
        error = (fs::exists(plugin, ec) ? "not a file: " : "no such file: ") + plugin.string();
        return false;
    }
    auto library = std::make_shared<ClapLibrary>();
    library->library = DynamicLibrary::Open(plugin, error);
    if (!library->library) return false;
    const auto* entry = static_cast<const clap_plugin_entry*>(library->library->Symbol("clap_entry"));
    if (!entry) {
        error = "the library does not export clap_entry: " + plugin.string();
        return false;
    }
    if (entry->clap_version.major < 1) {
        error = "clap_entry announces interface version " + VersionText(entry->clap_version) + "; this host loads 1.x";
        return false;
    }
    if (!entry->init || !entry->deinit || !entry->get_factory) {
        error = "clap_entry has empty entries";
        return false;
    }
    // The entry's init is given the plug-in's path in UTF-8; when no absolute form can be formed,
    // the path goes as the caller gave it.
    fs::path absolute = fs::absolute(plugin, ec);
    if (ec) absolute = plugin;
    if (!entry->init(platform::PathToUtf8(absolute).c_str())) {
        error = "clap_entry.init returned false";
        return false;
    }
    // The entry is stored before the flag, as the destructor calls deinit through it whenever the
    // flag is set.
    library->entry = entry;
    library->isInitialized = true;
    const auto* factory = static_cast<const clap_plugin_factory*>(entry->get_factory(CLAP_PLUGIN_FACTORY_ID));
    if (!factory) {
        error = std::string("get_factory(\"") + CLAP_PLUGIN_FACTORY_ID + "\") returned null";
        return false;
    }
    if (!factory->get_plugin_count || !factory->get_plugin_descriptor || !factory->create_plugin) {
        error = "the plug-in factory has empty entries";
        return false;
    }
    library->factory = factory;
    mLibrary = std::move(library);

    mDescription.format = kClapFormat;
    mDescription.binary = plugin;
    mDescription.facts.emplace_back("entry version", VersionText(entry->clap_version));
    ReadDescriptors();
    return true;
}

// Lists the usable descriptors as classes. One that is null or has no id becomes a fact instead,
// because an instance could not be asked for; other defects are kept as problems of the class.
void ClapModule::ReadDescriptors()
{
    const clap_plugin_factory* factory = mLibrary->factory;
    const uint32_t count = factory->get_plugin_count(factory);
    // The count as the factory states it, even when it exceeds the number read below.
    mDescription.facts.emplace_back("factory plug-ins", std::to_string(count));
    std::set<std::string> ids;
    for (uint32_t i = 0; i < std::min(count, kMaxPlugins); ++i) {
        const clap_plugin_descriptor* d = factory->get_plugin_descriptor(factory, i);
        const std::string where = "descriptor " + std::to_string(i);
        if (!d || !d->id || !*d->id) {
            mDescription.facts.emplace_back(where, d ? "no id" : "null");
            continue;
        }
        ClassDescription c;
        DescriptorFacts facts;
        c.id = facts.id = Text(d->id);
        c.name = Text(d->name);
        c.vendor = Text(d->vendor);
        c.version = Text(d->version);
        c.sdkVersion = "CLAP " + VersionText(d->clap_version);
        std::vector<std::string> features;
        // Ends at the null terminator or at the cap, and does not start when the list itself is
        // null.
        for (size_t k = 0; d->features && k < kMaxFeatures && d->features[k]; ++k) features.push_back(Text(d->features[k]));
        for (const std::string& feature : features) {
            const bool isMain = std::find(std::begin(kMainCategories), std::end(kMainCategories), feature) !=
                                std::end(kMainCategories);
            // With the features "audio-effect", "reverb" and "stereo" the category is
            // "audio-effect" and the subcategories are "reverb|stereo". A second main category
            // also lands among the subcategories.
            if (isMain && c.category.empty()) {
                c.category = feature;
            } else {
                if (!c.subCategories.empty()) c.subCategories += "|";
                c.subCategories += feature;
            }
        }
        // Every CLAP plug-in is an audio processor the host can run; `check` and `render` take the first.
        c.isAudioProcessor = true;
        // A repeated id is noted on the later class, which stays listed.
        if (!ids.insert(c.id).second) facts.problems.push_back(where + ": id \"" + c.id + "\" is used twice");
        if (d->clap_version.major < 1) facts.problems.push_back(where + ": interface version " + VersionText(d->clap_version));
        if (c.name.empty()) facts.problems.push_back(where + ": empty name");
        if (c.version.empty()) facts.problems.push_back(where + ": empty version");
        if (!d->features) facts.problems.push_back(where + ": no feature list");
        else if (c.category.empty()) facts.problems.push_back(where + ": no main category among the features");
        // Both lists grow together, which keeps their indexes equal.
        mDescription.classes.push_back(std::move(c));
        mDescriptors.push_back(std::move(facts));
    }
}

std::unique_ptr<PluginInstance> ClapModule::CreateInstance(size_t classIndex, std::string& error)
{
    if (classIndex >= mDescriptors.size()) {
        error = "no class " + std::to_string(classIndex);
        return nullptr;
    }
    // The instance takes its own share of the library, so it can outlive the module.
    auto instance = std::make_unique<ClapInstance>(mLibrary);
    if (!instance->Create(mDescriptors[classIndex], error)) return nullptr;
    return instance;
}

} // namespace

// Returns null with the reason in error when the binary cannot be used; a module that is returned
// has its library loaded and its classes read.
std::unique_ptr<PluginModule> OpenClapModule(const fs::path& plugin, std::string& error)
{
    auto module = std::make_unique<ClapModule>();
    if (!module->Open(plugin, error)) return nullptr;
    return module;
}

} // namespace nuvel::host
