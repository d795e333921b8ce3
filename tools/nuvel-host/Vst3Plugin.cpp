/*
 * Loads a VST 3 binary, lists the classes of its factory and runs instances of them behind the
 * host's format-neutral interface. OpenVst3Module finds and loads the binary, and CreateInstance
 * then builds a Vst3Instance that shares ownership of it. An instance must pass Create before
 * other calls, because these use the interface pointers unchecked. Parameter changes, whether from
 * the host or from the plug-in's own edits, meet in mPending and go out with the next Process
 * call. Restart requests collect in the handler and are moved to mLatencyFlags. Teardown runs in
 * the reverse order of setup, with the binary unloaded last.
 */
#include "tools/nuvel-host/Vst3Plugin.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <set>
#include <system_error>
#include <utility>

#include "kit/vst3/Vst3Abi.h"
#include "kit/vst3/Vst3Strings.h"
#include "tools/nuvel-host/AudioBuffers.h"
#include "tools/nuvel-host/DynamicLibrary.h"
#include "tools/nuvel-host/Text.h"
#include "tools/nuvel-host/Vst3Host.h"

namespace nuvel::host {

using namespace nuvel::vst3;
namespace fs = std::filesystem;

namespace {

// Upper bounds on counts the plug-in reports, so that a nonsense number cannot drive a huge loop
// or allocation. Too many classes are cut off, too many parameters are recorded as a problem, and
// too many buses or channels make ReadBuses fail.
constexpr int32 kMaxClasses = 1024;
constexpr int32 kMaxBuses = 64;
constexpr int32 kMaxParams = 65536;
constexpr int32 kMaxBusChannels = 64;

// On success the caller owns a reference and must release it. The cast from void* is right only
// when T is the interface that iid names, so the two must be kept in step at each call.
template <typename T>
T* Query(FUnknown* object, const Uid& iid)
{
    void* out = nullptr;
    if (!object || object->queryInterface(iid.bytes, &out) != kResultOk) return nullptr;
    return static_cast<T*>(out);
}

// Nulls the pointer as well, so a second call does nothing and an interface that was never
// obtained can be passed.
template <typename T>
void Release(T*& p)
{
    if (p) p->release();
    p = nullptr;
}

std::string IdText(const char* raw16)
{
    Uid uid{};
    std::memcpy(uid.bytes, raw16, 16);
    const UidWords w = WordsOfUid(uid);
    // Four words of eight hex digits and the terminator take 33 characters.
    char text[40];
    std::snprintf(text, sizeof text, "%08X%08X%08X%08X", w.l1, w.l2, w.l3, w.l4);
    return text;
}

// The loaded binary and its factory; shared by the module and every instance, so whichever goes last unloads.
struct Vst3Library {
    // Must outlive the pointers below, whose code lives in the binary; the destructor therefore
    // resets it last.
    std::unique_ptr<DynamicLibrary> library;
    IPluginFactory* factory = nullptr;
    IPluginFactory2* factory2 = nullptr;
    IPluginFactory3* factory3 = nullptr;
    // Handed to the factory and to each component, so the timers of all instances of this module
    // share one list, and Idle on one instance ticks them all.
    Vst3HostContext hostContext;
#if NUVEL_VST3_WINDOWS
    // Set once the entry function has succeeded, or on Windows was not exported, so a module that
    // refused to start does not get the exit call.
    ExitDllFn exit = nullptr;
#else
    ModuleExitFn exit = nullptr;
#endif

    ~Vst3Library()
    {
        // The factory is the binary's, shared with any other module object of the same library in this process
        // (the system loads a binary once): it must not keep this module's context past it.
        if (factory3) factory3->setHostContext(nullptr);
        Release(factory3);
        Release(factory2);
        Release(factory);
        // Leftover handlers are plug-in objects, so they are released while the binary's code is
        // still loaded and before its exit function runs.
        hostContext.ReleaseHandlers();
        if (exit) exit();
        library.reset();
    }
};

// One component together with its processor and controller interfaces, all queried from the same
// object. The base class holds the descriptions and problems that Create fills in.
class Vst3Instance final : public PluginInstance {
public:
    Vst3Instance(std::shared_ptr<Vst3Library> library) : mLibrary(std::move(library)) {}
    ~Vst3Instance() override;

    bool Create(const Uid& cid, std::string& error);

    double ParamNormalized(uint32_t id) override { return mController->getParamNormalized(id); }
    std::string ParamText(uint32_t id, double normalized) override;
    std::optional<double> ParamFromText(uint32_t id, std::string_view text) override;
    double NormalizedToPlain(uint32_t id, double normalized) override { return mController->normalizedParamToPlain(id, normalized); }
    double PlainToNormalized(uint32_t id, double plain) override { return mController->plainParamToNormalized(id, plain); }
    void SetParam(uint32_t id, double normalized) override;

    bool Activate(double sampleRateHz, int maxBlockFrames, bool use64, std::string& error) override;
    void Deactivate() override;
    bool IsActive() const override { return mIsActive; }
    uint32_t LatencySamples() override { return mProcessor->getLatencySamples(); }
    uint32_t TailSamples() override { return mProcessor->getTailSamples(); }
    bool SetOfflineRendering(bool offline) override
    {
        // Only stored here. The plug-in learns of it through setupProcessing at the next Activate,
        // so it should be chosen before that.
        mProcessMode = offline ? ProcessModes::kOffline : ProcessModes::kRealtime;
        return true;
    }
    void SetTransport(const Transport& transport) override { mTransport = transport; }
    bool Process(AudioBuffers& buffers, int numFrames) override;

    bool SaveState(std::string& bytes) override;
    bool LoadState(std::string_view bytes) override;
    bool TakeLatencyChanged() override;
    bool TakeTailChanged() override { return TakeLatencyChanged(); }
    void Idle() override { mLibrary->hostContext.TickTimers(); }
    std::unique_ptr<PageSide> OpenPage(ScriptSink sink, std::string& error) override;
    std::optional<std::vector<ReportedEdit>> TakeReportedEdits() override { return mHandler.TakeReported(); }
    bool SelectLayout(int numInputs, int numOutputs, std::string& error) override;

    // Hands the edits the plug-in reported through the handler back to it, as Process does before a block.
    void ForwardEdits();

private:
    bool ReadBuses(bool recordProblems, std::string& error);
    void ReadParams();
    void FillContext(int numFrames);

    // Declared first and thus destroyed last of the members: the binary stays loaded while the
    // others go, even when the module object is already gone.
    std::shared_ptr<Vst3Library> mLibrary;
    IComponent* mComponent = nullptr;
    IAudioProcessor* mProcessor = nullptr;
    IEditController* mController = nullptr;
    // Tells the destructor whether terminate is due; a component whose initialize failed is just
    // released.
    bool mIsInitialized = false;
    bool mHasHandler = false;
    Vst3ComponentHandler mHandler;


    bool mIsActive = false;
    bool mIsProcessing = false;
    bool mUse64 = false;
    int32 mProcessMode = ProcessModes::kRealtime;
    double mSampleRateHz = 48000.0;
    // Restart flags taken from the handler but not yet asked for.
    int32 mLatencyFlags = 0;

    // Values waiting for the next Process call, at most one per parameter id, in the order the ids
    // were first set.
    std::vector<std::pair<ParamID, ParamValue>> mPending;
    std::unique_ptr<Vst3ParameterChanges> mInChanges;
    std::unique_ptr<Vst3ParameterChanges> mOutChanges;
    Vst3EventList mInEvents;
    Vst3EventList mOutEvents;
    std::vector<AudioBusBuffers> mInBuffers;
    std::vector<AudioBusBuffers> mOutBuffers;
    Transport mTransport;
    ProcessContext mContext{};
    // Start of the next block; moves while the transport plays and returns to 0 on Activate.
    int64_t mPositionSamples = 0;
    IdlePacer mIdlePacer;
};

// Also cleans up after a Create that stopped halfway, which is why each step is guarded by a flag
// or a null check. Processing ends first, then the plug-in forgets mHandler, a member about to be
// destroyed, then it terminates, and the references go last.
Vst3Instance::~Vst3Instance()
{
    Deactivate();
    if (mController && mHasHandler) mController->setComponentHandler(nullptr);
    if (mComponent && mIsInitialized) mComponent->terminate();
    Release(mController);
    Release(mProcessor);
    Release(mComponent);
}

// Failures return at once and leave the undoing to the destructor. The steps build on each other:
// interfaces are queried from an initialized component, and the buses are read before their
// arrangements can be offered back.
bool Vst3Instance::Create(const Uid& cid, std::string& error)
{
    void* object = nullptr;
    const tresult made = mLibrary->factory->createInstance(cid.bytes, IComponent::iid.bytes, &object);
    if (made != kResultOk || !object) {
        error = "createInstance failed: " + ResultText(made);
        return false;
    }
    mComponent = static_cast<IComponent*>(object);
    const tresult init = mComponent->initialize(mLibrary->hostContext.AsUnknown());
    if (init != kResultOk) {
        error = "initialize failed: " + ResultText(init);
        return false;
    }
    mIsInitialized = true;
    mProcessor = Query<IAudioProcessor>(mComponent, IAudioProcessor::iid);
    if (!mProcessor) {
        error = "the component has no IAudioProcessor";
        return false;
    }
    mController = Query<IEditController>(mComponent, IEditController::iid);
    if (!mController) {
        error = "the component answers no IEditController (this host loads single-component plug-ins only)";
        return false;
    }
    // Problems are not recorded on this first pass, since the buses are read again below and each
    // one would be listed twice.
    if (!ReadBuses(false, error)) return false;
    mHasHandler = mController->setComponentHandler(&mHandler) == kResultOk;
    ReadParams();

    // Hosts offer the plug-in its own arrangements back, then read what it settled on.
    std::vector<SpeakerArrangement> ins, outs;
    // The result of the offer is ignored: a plug-in may refuse or adjust it, and the second
    // ReadBuses shows what holds either way.
    for (const auto& bus : mInputs) ins.push_back(bus.arrangement);
    for (const auto& bus : mOutputs) outs.push_back(bus.arrangement);
    mProcessor->setBusArrangements(ins.empty() ? nullptr : ins.data(), static_cast<int32>(ins.size()),
                                   outs.empty() ? nullptr : outs.data(), static_cast<int32>(outs.size()));
    if (!ReadBuses(true, error)) return false;

    mCan64 = mProcessor->canProcessSampleSize(SymbolicSampleSizes::kSample64) == kResultTrue;
    if (mProcessor->canProcessSampleSize(SymbolicSampleSizes::kSample32) != kResultTrue)
        mProblems.push_back("canProcessSampleSize(kSample32) is not kResultTrue");
    // The call is made for its own sake. The answer is not used, because FillContext sets the same
    // fields for every plug-in.
    if (auto* requirements = Query<IProcessContextRequirements>(mComponent, IProcessContextRequirements::iid)) {
        requirements->getProcessContextRequirements();
        requirements->release();
    }

    // One queue for each parameter, so a block can carry a change of all of them, and at least
    // 1024: 30 parameters give 1024 queues, 3000 give 3000. Building them here keeps that
    // allocation out of Process.
    const size_t numQueues = std::max<size_t>(1024, mParams.size());
    mInChanges = std::make_unique<Vst3ParameterChanges>(static_cast<int>(numQueues));
    mOutChanges = std::make_unique<Vst3ParameterChanges>(static_cast<int>(numQueues));
    // Gives timers registered during setup a first tick before the caller sees the instance.
    Idle();
    return true;
}

// An open page of one instance. It keeps a plain reference to the instance and a pointer to its
// bridge, so it must be destroyed before the instance.
class Vst3PageSide final : public PageSide {
public:
    Vst3PageSide(Vst3Instance& instance, ScriptSink sink) : mInstance(instance), mSink(std::move(sink)) {}
    ~Vst3PageSide() override
    {
        // closePage is paired with a successful openPage only. When Open fails, the bridge, if
        // there was one, is still released.
        if (mIsOpen) mBridge->closePage();
        Release(mBridge);
    }

    bool Open(IComponent* component, std::string& error)
    {
        mBridge = Query<INuvelPageBridge>(component, INuvelPageBridge::iid);
        if (!mBridge) {
            error = "the plug-in has no page bridge (INuvelPageBridge)";
            return false;
        }
        const tresult opened = mBridge->openPage(&mSink);
        if (opened != kResultOk) {
            error = "openPage failed: " + ResultText(opened);
            return false;
        }
        mIsOpen = true;
        return true;
    }

    bool Deliver(std::string_view json) override
    {
        return mBridge->deliverMessage(json.data(), static_cast<int64>(json.size())) == kResultOk;
    }

    void Tick() override
    {
        // Edits made since the last tick are handed back before the plug-in idles, so its idle
        // code finds the parameters up to date. Edits it makes during idle wait for the next Tick
        // or Process.
        mInstance.ForwardEdits();
        mBridge->idle();
    }

private:
    Vst3Instance& mInstance;
    Vst3PageSink mSink; // outlives the plug-in's reference: closePage releases it
    INuvelPageBridge* mBridge = nullptr;
    bool mIsOpen = false;
};

// When Open fails, the half-made page is destroyed on return and gives back its bridge reference.
std::unique_ptr<PageSide> Vst3Instance::OpenPage(ScriptSink sink, std::string& error)
{
    auto page = std::make_unique<Vst3PageSide>(*this, std::move(sink));
    if (!page->Open(mComponent, error)) return nullptr;
    return page;
}

// TakeEdits returns a detached list, so an edit the plug-in makes in answer to SetParam does not
// disturb this loop; it is picked up next time.
void Vst3Instance::ForwardEdits()
{
    for (const auto& edit : mHandler.TakeEdits()) SetParam(edit.id, edit.value);
}

// Rebuilds both bus lists from the plug-in. Implausible counts and failing getBusInfo calls are
// errors and can leave the lists partly filled. A missing or contradicting arrangement is merely
// noted, and then only when recordProblems is set.
bool Vst3Instance::ReadBuses(bool recordProblems, std::string& error)
{
    mInputs.clear();
    mOutputs.clear();
    for (BusDirection dir : {BusDirections::kInput, BusDirections::kOutput}) {
        auto& side = dir == BusDirections::kInput ? mInputs : mOutputs;
        const char* sideName = dir == BusDirections::kInput ? "input" : "output";
        const int32 count = mComponent->getBusCount(MediaTypes::kAudio, dir);
        if (count < 0 || count > kMaxBuses) {
            error = std::string("implausible ") + sideName + " bus count " + std::to_string(count);
            return false;
        }
        for (int32 i = 0; i < count; ++i) {
            BusInfo info{};
            if (mComponent->getBusInfo(MediaTypes::kAudio, dir, i, info) != kResultOk) {
                error = std::string("getBusInfo failed for ") + sideName + " bus " + std::to_string(i);
                return false;
            }
            SpeakerArrangement arrangement = 0;
            if (mProcessor->getBusArrangement(dir, i, arrangement) != kResultOk && recordProblems)
                mProblems.push_back(std::string("getBusArrangement failed for ") + sideName + " bus " + std::to_string(i));
            if (info.channelCount < 0 || info.channelCount > kMaxBusChannels) {
                error = std::string("implausible channel count on ") + sideName + " bus " + std::to_string(i);
                return false;
            }
            if (ChannelCountOf(arrangement) != info.channelCount && recordProblems)
                mProblems.push_back(std::string(sideName) + " bus " + std::to_string(i) + ": arrangement has " +
                                    std::to_string(ChannelCountOf(arrangement)) + " channels, bus info says " +
                                    std::to_string(info.channelCount));
            BusDescription bus;
            bus.name = Utf16ToUtf8(info.name, 128);
            // The bus info decides the channel count, even where the arrangement disagrees.
            bus.numChannels = info.channelCount;
            bus.isMain = info.busType == BusTypes::kMain;
            bus.isDefaultActive = (info.flags & BusFlags::kDefaultActive) != 0;
            bus.arrangement = arrangement;
            side.push_back(bus);
        }
    }
    return true;
}

// Reads the parameter list and notes breaches of the VST 3 rules instead of failing, so a faulty
// plug-in can still be examined. A parameter with a problem stays in the list; one whose info
// cannot be read is skipped, so positions in mParams can differ from the plug-in's own indices.
void Vst3Instance::ReadParams()
{
    mParams.clear();
    const int32 count = mController->getParameterCount();
    if (count < 0 || count > kMaxParams) {
        mProblems.push_back("implausible parameter count " + std::to_string(count));
        return;
    }
    std::set<ParamID> ids;
    int numBypass = 0;
    for (int32 i = 0; i < count; ++i) {
        ParameterInfo info{};
        if (mController->getParameterInfo(i, info) != kResultOk) {
            mProblems.push_back("getParameterInfo failed for index " + std::to_string(i));
            continue;
        }
        ParamDescription p;
        p.id = info.id;
        p.name = Utf16ToUtf8(info.title, 128);
        p.shortName = Utf16ToUtf8(info.shortTitle, 128);
        p.units = Utf16ToUtf8(info.units, 128);
        p.stepCount = info.stepCount;
        p.defaultNormalized = info.defaultNormalizedValue;
        p.canAutomate = (info.flags & ParameterFlags::kCanAutomate) != 0;
        p.isReadOnly = (info.flags & ParameterFlags::kIsReadOnly) != 0;
        p.isHidden = (info.flags & ParameterFlags::kIsHidden) != 0;
        p.isList = (info.flags & ParameterFlags::kIsList) != 0;
        p.isBypass = (info.flags & ParameterFlags::kIsBypass) != 0;
        const std::string where = "parameter " + std::to_string(i) + " \"" + p.name + "\": ";
        // insert reports false for an id seen before, so the later of two parameters is the one
        // named.
        if (!ids.insert(p.id).second) mProblems.push_back(where + "id " + std::to_string(p.id) + " is used twice");
        if (p.id > kMaxPluginParamId) mProblems.push_back(where + "id " + std::to_string(p.id) + " is in the range reserved for hosts");
        // Written as a negated range so that NaN is caught too: each comparison with NaN is false,
        // where "less than 0 or greater than 1" would let it pass.
        if (!(p.defaultNormalized >= 0.0 && p.defaultNormalized <= 1.0))
            mProblems.push_back(where + "default " + FormatNumber(p.defaultNormalized) + " is outside 0 .. 1");
        if (p.stepCount < 0) mProblems.push_back(where + "negative step count");
        if (p.name.empty()) mProblems.push_back(where + "empty title");
        if (p.isBypass) {
            ++numBypass;
            // A bypass is an on/off switch: two states, hence one step.
            if (p.stepCount != 1) mProblems.push_back(where + "the bypass parameter has step count " + std::to_string(p.stepCount));
        }
        mParams.push_back(std::move(p));
    }
    if (numBypass > 1) mProblems.push_back(std::to_string(numBypass) + " parameters are flagged as bypass");
}

// An empty result stands for a refused call as well as for an empty text; callers cannot tell them
// apart.
std::string Vst3Instance::ParamText(uint32_t id, double normalized)
{
    char16 text[128] = {};
    if (mController->getParamStringByValue(id, normalized, text) != kResultOk) return {};
    // Ends the text even when the plug-in filled all 128 units.
    text[127] = 0;
    return Utf16ToUtf8(text, 128);
}

std::optional<double> Vst3Instance::ParamFromText(uint32_t id, std::string_view text)
{
    char16 wide[128] = {};
    CopyToUtf16(wide, 128, text);
    // A plug-in that reports success without writing a value gives -1, outside the normalised
    // range. Infinite and NaN values are refused below, but finite ones are not clamped; that is
    // left to the caller.
    ParamValue value = -1.0;
    if (mController->getParamValueByString(id, wide, value) != kResultOk) return std::nullopt;
    if (!std::isfinite(value)) return std::nullopt;
    return value;
}

// The controller hears of the value at once, the processor with the next block. Setting id 5 to
// 0.2, id 7 to 0.5 and id 5 to 0.9 before that block leaves (5, 0.9), (7, 0.5): the last value
// wins and keeps the first one's place.
void Vst3Instance::SetParam(uint32_t id, double normalized)
{
    mController->setParamNormalized(id, normalized);
    for (auto& [pendingId, value] : mPending) {
        if (pendingId == id) {
            value = normalized;
            return;
        }
    }
    mPending.emplace_back(id, normalized);
}

// Asks for mono or stereo on a single input and output bus, then checks what the plug-in made of
// it. The bus lists are read anew even after a refusal, so that they match the plug-in's present
// state.
bool Vst3Instance::SelectLayout(int numInputs, int numOutputs, std::string& error)
{
    if (mIsActive) {
        error = "the layout is chosen while inactive";
        return false;
    }
    const auto arrangementOf = [](int numChannels) -> SpeakerArrangement {
        // kEmpty doubles as the mark for a channel count this host does not offer, such as 0 or 6.
        return numChannels == 1 ? SpeakerArr::kMono : numChannels == 2 ? SpeakerArr::kStereo : SpeakerArr::kEmpty;
    };
    if (mInputs.size() != 1 || mOutputs.size() != 1 || arrangementOf(numInputs) == SpeakerArr::kEmpty ||
        arrangementOf(numOutputs) == SpeakerArr::kEmpty) {
        error = "this host chooses mono or stereo for one input and one output bus";
        return false;
    }
    SpeakerArrangement in = arrangementOf(numInputs), out = arrangementOf(numOutputs);
    const tresult r = mProcessor->setBusArrangements(&in, 1, &out, 1);
    const bool isRead = ReadBuses(false, error);
    // Looked at after ReadBuses, so a refusal replaces any error text from reading the buses.
    if (r != kResultTrue) {
        error = "setBusArrangements refused " + std::to_string(numInputs) + "-" + std::to_string(numOutputs) + ": " +
                ResultText(r);
        return false;
    }
    if (!isRead) return false;
    // Agreement in words is not enough: for a 1-2 request that is accepted while the buses still
    // show 2-2, the layout counts as not selected.
    if (mInputs[0].numChannels != numInputs || mOutputs[0].numChannels != numOutputs) {
        error = "setBusArrangements accepted " + std::to_string(numInputs) + "-" + std::to_string(numOutputs) +
                ", the buses now show " + std::to_string(mInputs[0].numChannels) + "-" +
                std::to_string(mOutputs[0].numChannels);
        return false;
    }
    return true;
}

// Follows the order VST 3 prescribes: setup while inactive, then buses, then setActive, then
// setProcessing. Calling it on an active instance restarts it, with the position back at 0.
bool Vst3Instance::Activate(double sampleRateHz, int maxBlockFrames, bool use64, std::string& error)
{
    Deactivate();
    ProcessSetup setup{};
    setup.processMode = mProcessMode;
    setup.symbolicSampleSize = use64 ? SymbolicSampleSizes::kSample64 : SymbolicSampleSizes::kSample32;
    setup.maxSamplesPerBlock = maxBlockFrames;
    setup.sampleRate = sampleRateHz;
    if (const tresult r = mProcessor->setupProcessing(setup); r != kResultOk) {
        error = "setupProcessing failed: " + ResultText(r);
        return false;
    }
    // Switches on every bus, including those not active by default, since Process passes buffers
    // for whatever buses the AudioBuffers hold.
    for (BusDirection dir : {BusDirections::kInput, BusDirections::kOutput}) {
        const auto& side = dir == BusDirections::kInput ? mInputs : mOutputs;
        for (size_t i = 0; i < side.size(); ++i)
            mComponent->activateBus(MediaTypes::kAudio, dir, static_cast<int32>(i), 1);
    }
    if (const tresult r = mComponent->setActive(1); r != kResultOk) {
        error = "setActive(true) failed: " + ResultText(r);
        return false;
    }
    // Set before setProcessing is tried, so that the Deactivate in the failure branch takes back
    // setActive. mIsProcessing is still false there, and setProcessing(0) is left out.
    mIsActive = true;
    const tresult processing = mProcessor->setProcessing(1);
    // kNotImplemented is accepted: a plug-in may have nothing to do in this call and still
    // process.
    if (processing != kResultOk && processing != kNotImplemented) {
        error = "setProcessing(true) failed: " + ResultText(processing);
        Deactivate();
        return false;
    }
    mIsProcessing = true;
    mUse64 = use64;
    mSampleRateHz = sampleRateHz;
    mPositionSamples = 0;
    return true;
}

// Undoes Activate in reverse order. The flags make repeated calls harmless and keep it from
// touching mProcessor or mComponent when Create never got that far.
void Vst3Instance::Deactivate()
{
    if (mIsProcessing) mProcessor->setProcessing(0);
    mIsProcessing = false;
    if (mIsActive) mComponent->setActive(0);
    mIsActive = false;
}

// Describes the start of the coming block, so it must run before Process advances
// mPositionSamples.
void Vst3Instance::FillContext(int numFrames)
{
    ProcessContext& c = mContext;
    c = ProcessContext{};
    c.state = ProcessContextFlags::kTempoValid | ProcessContextFlags::kTimeSigValid |
              ProcessContextFlags::kProjectTimeMusicValid | ProcessContextFlags::kBarPositionValid |
              ProcessContextFlags::kContTimeValid;
    if (mTransport.isPlaying) c.state |= ProcessContextFlags::kPlaying;
    c.sampleRate = mSampleRateHz;
    c.projectTimeSamples = mPositionSamples;
    c.continousTimeSamples = mPositionSamples;
    c.tempo = mTransport.tempoBpm;
    c.timeSigNumerator = mTransport.timeSigNumerator;
    c.timeSigDenominator = mTransport.timeSigDenominator;
    // Position in quarter notes: 96000 samples at 48000 Hz are 2 seconds, which at 120 bpm make 2
    // * 120 / 60 = 4 quarters.
    c.projectTimeMusic = static_cast<double>(mPositionSamples) / mSampleRateHz * mTransport.tempoBpm / 60.0;
    // Length of a bar in quarters: 4/4 gives 4, 6/8 gives 4 * 6 / 8 = 3. The bar position is the
    // last bar start at or before the current position, so 7.5 quarters in 6/8 give floor(2.5) * 3
    // = 6. The max avoids a division by zero.
    const double barQuarters = 4.0 * mTransport.timeSigNumerator / std::max(1, mTransport.timeSigDenominator);
    c.barPositionMusic = std::floor(c.projectTimeMusic / barQuarters) * barQuarters;
}

// Runs one block. With numFrames 0 the plug-in gets its parameter changes and no audio buses, and
// the buffers are not looked at. The position, idle pacing and restart flags are updated even when
// the plug-in reports failure.
bool Vst3Instance::Process(AudioBuffers& buffers, int numFrames)
{
    if (!mIsActive || numFrames < 0) return false;
    if (numFrames > 0 && (buffers.Is64() != mUse64 || numFrames > buffers.MaxFrames())) return false; // host fault
    // Edits the plug-in made through the handler reach its processing side the way a host forwards them.
    ForwardEdits();

    mInChanges->Clear();
    size_t delivered = 0;
    // All changes apply from the first sample of the block. Should the queues run out, the loop
    // stops, and the changes not delivered stay in mPending for the next block.
    for (; delivered < mPending.size(); ++delivered)
        if (!mInChanges->Add(mPending[delivered].first, 0, mPending[delivered].second)) break;
    mPending.erase(mPending.begin(), mPending.begin() + static_cast<std::ptrdiff_t>(delivered));
    mOutChanges->Clear();

    ProcessData data{};
    data.processMode = mProcessMode;
    data.symbolicSampleSize = mUse64 ? SymbolicSampleSizes::kSample64 : SymbolicSampleSizes::kSample32;
    data.numSamples = numFrames;
    if (numFrames > 0) {
        // These entries only borrow the channel pointers of buffers. assign resets the entries and
        // reuses the memory of earlier blocks once it is large enough.
        mInBuffers.assign(static_cast<size_t>(buffers.NumBuses(true)), AudioBusBuffers{});
        mOutBuffers.assign(static_cast<size_t>(buffers.NumBuses(false)), AudioBusBuffers{});
        for (bool isInput : {true, false}) {
            auto& side = isInput ? mInBuffers : mOutBuffers;
            for (size_t b = 0; b < side.size(); ++b) {
                side[b].numChannels = buffers.NumChannels(isInput, static_cast<int>(b));
                side[b].silenceFlags = 0;
                if (mUse64)
                    side[b].channelBuffers64 = buffers.Channels64(isInput, static_cast<int>(b));
                else
                    side[b].channelBuffers32 = buffers.Channels32(isInput, static_cast<int>(b));
            }
        }
        data.numInputs = static_cast<int32>(mInBuffers.size());
        data.numOutputs = static_cast<int32>(mOutBuffers.size());
        data.inputs = mInBuffers.empty() ? nullptr : mInBuffers.data();
        data.outputs = mOutBuffers.empty() ? nullptr : mOutBuffers.data();
    }
    data.inputParameterChanges = mInChanges.get();
    data.outputParameterChanges = mOutChanges.get();
    data.inputEvents = &mInEvents;
    data.outputEvents = &mOutEvents;
    FillContext(numFrames);
    data.processContext = &mContext;

    tresult result = kResultFalse;
    {
        // The braces end the watch right after process returns, so the bookkeeping below is not
        // part of the watched time.
        const WatchedCall watched(mProcessWatch);
        result = mProcessor->process(data);
    }
    if (mTransport.isPlaying) mPositionSamples += numFrames;
    // Advance stands on the left of && so that it counts the frames of each block, even while
    // mPacesIdleWithAudio is off.
    if (mIdlePacer.Advance(numFrames, mSampleRateHz) && mPacesIdleWithAudio)
        Idle();
    // Taken after Idle, so requests raised by process and by the timers are both caught.
    mLatencyFlags |= mHandler.TakeRestartFlags();
    return result == kResultOk;
}

bool Vst3Instance::SaveState(std::string& bytes)
{
    // Nothing is written to bytes unless getState succeeds.
    Vst3MemoryStream stream;
    if (mComponent->getState(&stream) != kResultOk) return false;
    bytes = stream.Bytes();
    return true;
}

bool Vst3Instance::LoadState(std::string_view bytes)
{
    Vst3MemoryStream stream(bytes);
    if (mComponent->setState(&stream) != kResultOk) return false;
    // The controller gets a fresh stream, because setState has moved the read position of the
    // first. Its answer is not checked: the state counts as loaded once the component took it.
    Vst3MemoryStream again(bytes);
    mController->setComponentState(&again);
    // Lets timer-driven work that the new state set off run now, so that a latency change it
    // reports is collected on the next line.
    Idle();
    mLatencyFlags |= mHandler.TakeRestartFlags();
    return true;
}

bool Vst3Instance::TakeLatencyChanged()
{
    // Merges newly reported flags, then clears the latency bit alone, so one change is answered
    // with true once and other bits stay.
    mLatencyFlags |= mHandler.TakeRestartFlags();
    const bool changed = (mLatencyFlags & RestartFlags::kLatencyChanged) != 0;
    mLatencyFlags &= ~RestartFlags::kLatencyChanged;
    return changed;
}

// ---------------------------------------------------------------------------------------------------------

class Vst3Module final : public PluginModule {
public:
    bool Open(const fs::path& plugin, std::string& error);
    std::unique_ptr<PluginInstance> CreateInstance(size_t classIndex, std::string& error) override;
    void* NativeLibraryHandle() const override { return mLibrary->library->NativeHandle(); }

private:
    std::shared_ptr<Vst3Library> mLibrary;
    // Parallel to mDescription.classes: the same index names the same class in both.
    std::vector<Uid> mClassIds;
};

// Works on a local library object that becomes mLibrary only at the very end. On an early return
// its destructor releases whatever was obtained so far and unloads the binary.
bool Vst3Module::Open(const fs::path& plugin, std::string& error)
{
    std::error_code ec;
    if (!fs::exists(plugin, ec)) {
        error = "no such bundle: " + plugin.string();
        return false;
    }
    const fs::path binary = Vst3BinaryPath(plugin);
    if (!fs::is_regular_file(binary, ec)) {
        error = "no plug-in binary at " + binary.string();
        return false;
    }
    auto library = std::make_shared<Vst3Library>();
    library->library = DynamicLibrary::Open(binary, error);
    if (!library->library) return false;

#if NUVEL_VST3_WINDOWS
    // Optional on Windows, but called when exported.
    if (auto init = reinterpret_cast<InitDllFn>(library->library->Symbol("InitDll"))) {
        if (!init()) {
            error = "InitDll returned false";
            return false;
        }
    }
    library->exit = reinterpret_cast<ExitDllFn>(library->library->Symbol("ExitDll"));
#else
    auto entry = reinterpret_cast<ModuleEntryFn>(library->library->Symbol("ModuleEntry"));
    auto exit = reinterpret_cast<ModuleExitFn>(library->library->Symbol("ModuleExit"));
    if (!entry || !exit) {
        error = "the module does not export ModuleEntry and ModuleExit";
        return false;
    }
    if (!entry(library->library->NativeHandle())) {
        error = "ModuleEntry returned false";
        return false;
    }
    // Assigned after ModuleEntry succeeded, because ~Vst3Library calls whatever exit function it
    // finds here.
    library->exit = exit;
#endif
    auto getFactory = reinterpret_cast<GetPluginFactoryFn>(library->library->Symbol("GetPluginFactory"));
    if (!getFactory) {
        error = "the module does not export GetPluginFactory";
        return false;
    }
    library->factory = getFactory();
    if (!library->factory) {
        error = "GetPluginFactory returned null";
        return false;
    }
    // Newer factory interfaces are optional and stay null when the plug-in lacks them. The host
    // context is passed before any class is listed or created.
    library->factory2 = Query<IPluginFactory2>(library->factory, IPluginFactory2::iid);
    library->factory3 = Query<IPluginFactory3>(library->factory, IPluginFactory3::iid);
    if (library->factory3) library->factory3->setHostContext(library->hostContext.AsUnknown());

    mDescription.format = "VST 3";
    mDescription.binary = binary;
    PFactoryInfo info{};
    if (library->factory->getFactoryInfo(&info) == kResultOk) {
        mDescription.facts.emplace_back("factory vendor", FixedText(info.vendor, sizeof info.vendor));
        mDescription.facts.emplace_back("factory url", FixedText(info.url, sizeof info.url));
        mDescription.facts.emplace_back("factory email", FixedText(info.email, sizeof info.email));
        char flags[64];
        std::snprintf(flags, sizeof flags, "0x%X%s", static_cast<unsigned>(info.flags),
                      (info.flags & FactoryFlags::kUnicode) ? " (unicode)" : "");
        mDescription.facts.emplace_back("factory flags", flags);
    } else {
        mDescription.facts.emplace_back("factory", "getFactoryInfo failed");
    }
    mDescription.facts.emplace_back("factory interfaces", library->factory3   ? "IPluginFactory3"
                                                          : library->factory2 ? "IPluginFactory2"
                                                                              : "IPluginFactory");
    // info starts zeroed, so a factory that fails without filling it counts as not Unicode.
    const bool isUnicode = (info.flags & FactoryFlags::kUnicode) != 0;

    // A negative count becomes 0, one above kMaxClasses becomes kMaxClasses.
    const int32 count = std::clamp<int32>(library->factory->countClasses(), 0, kMaxClasses);
    for (int32 i = 0; i < count; ++i) {
        ClassDescription c;
        Uid cid{};
        int32 cardinality = 0;
        PClassInfoW w{};
        PClassInfo2 two{};
        PClassInfo one{};
        // Tries the richest class description first and falls back when an interface is missing or
        // its call fails. The oldest form has no subcategories, vendor or versions, so these
        // remain empty.
        if (library->factory3 && isUnicode && library->factory3->getClassInfoUnicode(i, &w) == kResultOk) {
            std::memcpy(cid.bytes, w.cid, 16);
            cardinality = w.cardinality;
            c.category = FixedText(w.category, sizeof w.category);
            c.name = Utf16ToUtf8(w.name, 64);
            c.subCategories = FixedText(w.subCategories, sizeof w.subCategories);
            c.vendor = Utf16ToUtf8(w.vendor, 64);
            c.version = Utf16ToUtf8(w.version, 64);
            c.sdkVersion = Utf16ToUtf8(w.sdkVersion, 64);
        } else if (library->factory2 && library->factory2->getClassInfo2(i, &two) == kResultOk) {
            std::memcpy(cid.bytes, two.cid, 16);
            cardinality = two.cardinality;
            c.category = FixedText(two.category, sizeof two.category);
            c.name = FixedText(two.name, sizeof two.name);
            c.subCategories = FixedText(two.subCategories, sizeof two.subCategories);
            c.vendor = FixedText(two.vendor, sizeof two.vendor);
            c.version = FixedText(two.version, sizeof two.version);
            c.sdkVersion = FixedText(two.sdkVersion, sizeof two.sdkVersion);
        } else if (library->factory->getClassInfo(i, &one) == kResultOk) {
            std::memcpy(cid.bytes, one.cid, 16);
            cardinality = one.cardinality;
            c.category = FixedText(one.category, sizeof one.category);
            c.name = FixedText(one.name, sizeof one.name);
        } else {
            // Skipping leaves both lists without a gap: if the second of three classes cannot be
            // read, the third gets index 1. Class indices are therefore those of the description,
            // not the factory's.
            continue;
        }
        c.id = IdText(cid.bytes);
        c.cardinality = cardinality == kManyInstances ? "many instances" : std::to_string(cardinality);
        // Other classes, such as separate edit controllers, are listed too but not marked.
        c.isAudioProcessor = c.category == kVstAudioEffectClass;
        mDescription.classes.push_back(std::move(c));
        mClassIds.push_back(cid);
    }
    mLibrary = std::move(library);
    return true;
}

std::unique_ptr<PluginInstance> Vst3Module::CreateInstance(size_t classIndex, std::string& error)
{
    if (classIndex >= mClassIds.size()) {
        error = "no class " + std::to_string(classIndex);
        return nullptr;
    }
    auto instance = std::make_unique<Vst3Instance>(mLibrary);
    // A failed instance is destroyed here, which terminates and releases what Create had set up.
    if (!instance->Create(mClassIds[classIndex], error)) return nullptr;
    return instance;
}

} // namespace

fs::path Vst3BinaryPath(const fs::path& plugin)
{
    std::error_code ec;
    // A plain file is taken to be the binary itself. A path that does not exist also comes back
    // unchanged, and the caller has to check it.
    if (!fs::is_directory(plugin, ec)) return plugin;
    fs::path bundle = plugin;
    if (!bundle.has_filename()) bundle = bundle.parent_path(); // "X.vst3/"
    // stem drops the last extension only, and the new one is appended as text: "My.Synth.vst3"
    // gives "My.Synth" and then "My.Synth.so". replace_extension would cut that down to "My.so".
    const fs::path name = bundle.stem();
#if NUVEL_VST3_WINDOWS
    return bundle / "Contents" / "x86_64-win" / (name.native() + L".vst3");
#else
    return bundle / "Contents" / "x86_64-linux" / (name.native() + ".so");
#endif
}

// Returns null with the reason in error, or a module that is fully opened and has its classes
// listed.
std::unique_ptr<PluginModule> OpenVst3Module(const fs::path& plugin, std::string& error)
{
    auto module = std::make_unique<Vst3Module>();
    if (!module->Open(plugin, error)) return nullptr;
    return module;
}

} // namespace nuvel::host
