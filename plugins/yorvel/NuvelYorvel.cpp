/*
 * Connects the host, a key analyser running on its own thread, and the page. Audio blocks go to
 * the base class and then into the analyser, the worker loop steps it, and the idle tick copies
 * its latest result into mShown, from which both the page view and the key link offer are built.
 * Hold and Off stop that copy, so the shown key stays frozen while naming still applies to it. The
 * worker touches only the analyser and the stop flag; page and parameter events ask for a resend
 * by clearing mViewSent.
 */
#include "plugins/yorvel/NuvelYorvel.h"

#include <chrono>
#include <cstring>
#include <system_error>


namespace nuvel {

using namespace yorvel;

namespace {

// Shared by all instances and read once in each constructor, so a change affects only instances
// built later.
std::atomic<NuvelYorvel::WorkerLauncher> gLauncher{nullptr};

int64_t CalendarSeconds() noexcept
{
    using namespace std::chrono;
    return duration_cast<seconds>(system_clock::now().time_since_epoch()).count();
}

} // namespace

void NuvelYorvel::SetWorkerLauncher(WorkerLauncher launcher) noexcept { gLauncher.store(launcher); }

std::thread NuvelYorvel::LaunchWorker(NuvelYorvel& plugin)
{
    // The thread holds a reference to the plugin, so the instance must outlive it; the join in the
    // destructor ensures that.
    return std::thread([&plugin] { plugin.RunWorker(); });
}

PluginSetup NuvelYorvel::Setup()
{
    return {.numParams = kNumParams, .numPresets = 0, .channelIO = "1-1 1-2 2-2", .hasPresetPacks = false};
}

#if NUVEL_API_CLAP
NuvelYorvel::NuvelYorvel(const InstanceInfo& info) : NuvelPlugin(info, kFamilyRow, Setup())
#else
NuvelYorvel::NuvelYorvel() : NuvelPlugin(kFamilyRow, Setup())
#endif
{
    DeclareParams(*this, kParamRows);
    // The input passes bit for bit, the smallest values included.
    FlushTinyOutput(false);
    mAnalyzer.SetMemoryLast30(false);
    mAnalyzer.SetSensitivity(0.5);
    mAnalyzer.SetNaming(0);
    InitFactoryPresets({});
    const WorkerLauncher launch = gLauncher.load();
    // On failure mWorker stays empty, which the destructor's joinable test allows for, and
    // mIsAnalysing keeps audio out of a ring that nobody would drain.
    try {
        mWorker = launch ? launch(*this) : LaunchWorker(*this);
        mIsAnalysing = true;
    } catch (const std::system_error&) {
        // No thread to be had: the instance passes audio and shows that it is listening, nothing more.
        mIsAnalysing = false;
    }
}

NuvelYorvel::~NuvelYorvel()
{
    // Step gets the same flag and returns between frames, so the join waits for at most about one
    // frame or one sleep.
    mStop.store(true, std::memory_order_release);
    if (mWorker.joinable() && mWorker.get_id() != std::this_thread::get_id())
        mWorker.join();
    mPublisher.RemoveOwn();
}

void NuvelYorvel::RunWorker() noexcept
{
    while (!mStop.load(std::memory_order_acquire)) {
        mAnalyzer.Step(&mStop);
        // Skips the sleep when the stop arrived during the step, which shortens the join.
        if (mStop.load(std::memory_order_acquire))
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

// ---- Audio ----------------------------------------------------------------------------------------------

void NuvelYorvel::AdoptSettings(EngineStep step) noexcept
{
    // While off, the analyser keeps its last settings; the first call after switching on passes
    // all three again.
    mIsOnAudio = mNext.isOn;
    if (!mIsOnAudio)
        return;
    mAnalyzer.SetMemoryLast30(mNext.memoryLast30);
    mAnalyzer.SetSensitivity(mNext.sensitivity);
    mAnalyzer.SetNaming(mNext.naming);
}

void NuvelYorvel::ProcessEngine(const sample* const* inputs, sample* const* outputs, int numChannels,
                                int numFrames) noexcept
{
    NuvelPlugin::ProcessEngine(inputs, outputs, numChannels, numFrames);
    if (mIsOnAudio && mIsAnalysing)
        mAnalyzer.PushSamples(inputs, std::min(numChannels, 2), numFrames);
}

void NuvelYorvel::ResetEngine()
{
    const double rate = GetSampleRate();
    // Only posts a request, because the analysis set-up belongs to the worker.
    mAnalyzer.RequestRate(rate > 0.0 ? rate : 48000.0);
}

// ---- Page and idle tick -------------------------------------------------------------------------------

void NuvelYorvel::OnUIOpen()
{
    NuvelPlugin::OnUIOpen();
    // A newly opened page has received nothing, so the next tick must send even an unchanged view.
    mViewSent.store(false);
}

void NuvelYorvel::OnParamChange(int paramIdx, EParamSource source, int sampleOffset)
{
    NuvelPlugin::OnParamChange(paramIdx, source, sampleOffset);
    if (paramIdx == kHold || paramIdx == kPower)
        mViewSent.store(false);
    else if (paramIdx == kNaming)
        mRenamed.store(true);
}

KeyResult NuvelYorvel::DisplayedResult() const noexcept
{
    // Naming works on a copy, so a held result can be renamed repeatedly without altering mShown.
    KeyResult r = mShown;
    applyNaming(r, int(GetParam(kNaming)->Value()));
    return r;
}

void NuvelYorvel::OnPluginIdle()
{
    const KeyResult snapshot = mAnalyzer.Snapshot();
    // Only the newest generation is shown: a Start over the worker has not taken yet keeps the cleared result.
    if (!IsHeld() && IsOn() && snapshot.generation == mAnalyzer.Generation())
        mShown = snapshot;
    bool isTryEnded = false;
    // A trial lasts while the found key keeps its minor tonic. From A minor (9), a move to C major
    // gives (0 + 9) % 12 = 9 and the trial goes on; G major gives 4 and ends it.
    if (mTrying && (mShown.state != 2 || MinorTonic(mShown.keyRoot, mShown.keyMinor) != mTryFamily)) {
        mTrying = false;
        mViewSent.store(false);
        isTryEnded = true;
    }
    // Reads and clears in one operation, so a rename arriving later in this tick is kept for the
    // next.
    const bool isRenamed = mRenamed.exchange(false);
    if (isRenamed)
        mViewSent.store(false);
    try {
        SendView(false);
        PublishKeyLink(isTryEnded || isRenamed);
    } catch (...) {
        // Out of memory while making a message or the file: the next tick tries again.
    }
}

bool NuvelYorvel::OnMessage(int msgTag, int ctrlTag, int dataSize, const void* data)
{
    if (msgTag == kStartOverMsgTag) {
        StartOver();
        return true;
    }
    if (msgTag == kTryKeyMsgTag && dataSize == 8 && data != nullptr) {
        int32_t values[2];
        std::memcpy(values, data, sizeof values);
        TryKey(values[0], values[1] != 0);
        return true;
    }
    return NuvelPlugin::OnMessage(msgTag, ctrlTag, dataSize, data);
}

void NuvelYorvel::StartOver()
{
    mAnalyzer.StartOver();
    mTrying = false;
    if (IsHeld())
        SetParamAsGesture(kHold, 0.0); // an edit the host sees, sent to the page too
    // Copied here because the tick would not replace the old key while the power is off.
    mShown = mAnalyzer.Snapshot();
    mPublisher.RemoveOwn();
    mPublisher.ForgetLastRecord();
    mViewSent.store(false);
}

void NuvelYorvel::TryKey(int root, bool minor)
{
    const int family = MinorTonic(mShown.keyRoot, mShown.keyMinor);
    // Root -1 fails the range test and so ends a trial, as does a key with the same notes as the
    // found one.
    if (root < 0 || root > 11 || mShown.state != 2 || MinorTonic(root, minor) == family) {
        mTrying = false;
    } else {
        mTrying = true;
        mTryRoot = root;
        mTryMinor = minor;
        mTryFamily = family;
    }
    mViewSent.store(false);
    try {
        SendView(true);
        PublishKeyLink(true);
    } catch (...) {
        // As in the idle tick.
    }
}

NuvelYorvel::KeyView NuvelYorvel::BuildView() const noexcept
{
    const KeyResult r = DisplayedResult();
    auto flag = [](bool b) { return b ? 1.0f : 0.0f; };
    KeyView v{};
    v[0] = float(r.state);
    v[1] = float(r.root);
    v[2] = flag(r.minor);
    v[3] = float(r.relative);
    v[4] = float(r.a4Hz);
    v[5] = float(r.cents);
    v[6] = float(r.musicSeconds);
    v[7] = float(r.toGoSeconds);
    v[8] = float(r.margin);
    v[9] = flag(IsHeld());
    // Wrapped so that the float stays exact: above 16777216 neighbouring counts would merge.
    // 1000001 is sent as 1.
    v[10] = flag(IsOn());
    v[11] = float(r.frames % 1000000);
    for (size_t i = 0; i < 12; ++i)
        v[12 + i] = r.profile[i];
    v[24] = flag(r.lone);
    v[25] = flag(r.near440);
    v[26] = float(r.nextRoot);
    v[27] = flag(r.nextMinor);
    v[28] = flag(r.sure);
    v[29] = float(r.percussiveShare);
    v[30] = float(r.lead);
    v[31] = flag(mTrying);
    // The next two slots keep the last tried key after a trial ends, so they count only while this
    // one is 1.
    v[32] = float(mTryRoot);
    v[33] = flag(mTryMinor);
    v[34] = flag(r.drums);
    return v;
}

void NuvelYorvel::SendView(bool isForced)
{
    const KeyView view = BuildView();
    // Compares bit patterns, so a NaN equals itself and cannot cause a resend on every tick.
    if (!isForced && mViewSent.load() && std::memcmp(view.data(), mLastView.data(), sizeof view) == 0)
        return;
    mLastView = view;
    mViewSent.store(true);
    SendFloats(kViewCtrlTag, kViewMsgTag, view.data(), kViewFloats);
}

void NuvelYorvel::PublishKeyLink(bool isForced)
{
    const KeyResult r = DisplayedResult();
    KeyLinkOffer offer;
    offer.isFound = r.state == 2;
    offer.root = r.root;
    offer.minor = r.minor;
    offer.near440 = r.near440;
    offer.a4Hz = r.a4Hz;
    offer.cents = r.cents;
    offer.sure = r.sure;
    offer.held = IsHeld();
    offer.trying = mTrying;
    offer.tryRoot = mTryRoot;
    offer.tryMinor = mTryMinor;
    mPublisher.Publish(offer, isForced, double(NowNanoseconds()) * 1e-9, CalendarSeconds());
}

} // namespace nuvel
