#include "frame/NuvelPlugin.h"

#include <algorithm>
#include <bit>
#include <charconv>
#include <climits>
#include <cmath>

#include "editor/EditorSize.h"
#include "platform/Platform.h"

#if NUVEL_EDITOR_HOST
#include "editor/EditorContainer.h"
#include "editor/HostLog.h"
#include "editor/WindowSystem.h"
#if NUVEL_API_VST3
#include "editor/vst3/NuvelVst3ViewWin.h"
#endif
#endif

namespace nuvel {

#if NUVEL_API_CLAP
NuvelPlugin::NuvelPlugin(const InstanceInfo& info, const FamilyRow& row, const PluginSetup& setup)
    : NuvelPlugin(info, MakePluginConfig(row, setup))
#else
NuvelPlugin::NuvelPlugin(const FamilyRow& row, const PluginSetup& setup)
    : NuvelPlugin(MakePluginConfig(row, setup))
#endif
{
    mEditorSizes = row.editorSizes;
    mClassName = row.className;
    mHasPresetPacks = setup.hasPresetPacks;
    mRingSeconds = setup.ringSeconds;
    if (HasUI())
        SetEditorInitFunc([this] { LoadPageFile(); });
}

#if NUVEL_API_CLAP
NuvelPlugin::NuvelPlugin(const InstanceInfo& info, const PluginConfig& config)
    : NuvelPluginAPIBase(info, config)
#else
NuvelPlugin::NuvelPlugin(const PluginConfig& config)
    : NuvelPluginAPIBase(config)
#endif
    , mClock(&platform::MonotonicNanoseconds)
{
}

NuvelPlugin::~NuvelPlugin() = default;

std::string NuvelPlugin::GetPresetPluginName() { return mClassName != nullptr ? mClassName : GetPluginName(); }

bool NuvelPlugin::HandleExtraCommand(const std::string& cmd, const nlohmann::json& request, nlohmann::json& reply,
                                     std::string& error)
{
    return mHasPresetPacks && mPacks.HandleCommand(*this, cmd, request, reply, error);
}

void NuvelPlugin::AddPresetStateFields(nlohmann::json& message)
{
    if (mHasPresetPacks)
        mPacks.AddFields(message);
}

void NuvelPlugin::SetMonotonicClock(MonotonicClock clock) noexcept
{
    mClock = clock != nullptr ? clock : &platform::MonotonicNanoseconds;
}

// ---- Idle hook and deferred work ----------------------------------------------------------------------

void NuvelPlugin::FinishRestoreOnUIThread()
{
    SendAllParamValues();
    UpdateReportedLatency();
    SendPresetStateIfChanged();
}

void NuvelPlugin::OnIdle()
{
    if (mResendPending.exchange(false, std::memory_order_acq_rel))
        FinishRestoreOnUIThread();
    PollRemovedPreset();
    if (const auto action = mSharedSettings.Poll(NowNanoseconds()))
        CarryOut(*action);
    SendPresetStateIfChanged();
    UpdateReportedLatency();
    UpdateReportedTail();
    if (mMacroEngine != nullptr)
        mMacroEngine->OnMacroChange(mAccess, mMacroLinksCtrlTag);
    if (mMeterFeed != nullptr)
        SendMeterFrames(*mMeterFeed);
    OnPluginIdle();
}

void NuvelPlugin::UpdateReportedLatency()
{
    const int latency = ComputeLatency();
    if (latency != GetLatency())
        SetLatency(latency);
}

int NuvelPlugin::TailFromSeconds(double seconds) const noexcept
{
    const double rateHz = GetSampleRate() > 0.0 ? GetSampleRate() : 48000.0;
    const double samples = std::ceil(std::max(seconds, 0.0) * rateHz);
    return samples < double(kTailInfinite) ? int(samples) : kTailInfinite;
}

void NuvelPlugin::UpdateReportedTail()
{
    const int tail = IdleTail();
    if (tail != GetTailSize()) {
        IPlugProcessor::SetTailSize(tail);
        mTailNoticeTicks = kTailNoticeTicks;
    } else if (mTailNoticeTicks > 0 && --mTailNoticeTicks == 0) {
        InformHostOfTailChange();
    }
}

void NuvelPlugin::OnRestoreState()
{
    mResendPending.store(true, std::memory_order_release);
    // On another thread the flag is the hand-over: the next idle tick does the work, once.
    if (IsOnUIThread() && mResendPending.exchange(false, std::memory_order_acq_rel))
        FinishRestoreOnUIThread();
}

void NuvelPlugin::SendAllParamValues()
{
    for (int i = 0; i < NParams(); ++i)
        SendParameterValueFromDelegate(i, GetParam(i)->GetNormalized(), true);
}

// ---- Page senders -------------------------------------------------------------------------------------

void NuvelPlugin::SendParameterValueFromDelegate(int paramIdx, double value, bool normalized)
{
    if (!IsOnUIThread()) {
        mResendPending.store(true, std::memory_order_release);
        return;
    }
    NuvelPluginAPIBase::SendParameterValueFromDelegate(paramIdx, value, normalized);
}

void NuvelPlugin::SendControlValueFromDelegate(int ctrlTag, double value)
{
    if (IsOnUIThread())
        NuvelPluginAPIBase::SendControlValueFromDelegate(ctrlTag, value);
}

void NuvelPlugin::SendControlMsgFromDelegate(int ctrlTag, int msgTag, int dataSize, const void* data)
{
    if (IsOnUIThread())
        NuvelPluginAPIBase::SendControlMsgFromDelegate(ctrlTag, msgTag, dataSize, data);
}

void NuvelPlugin::SendArbitraryMsgFromDelegate(int msgTag, int dataSize, const void* data)
{
    if (IsOnUIThread())
        NuvelPluginAPIBase::SendArbitraryMsgFromDelegate(msgTag, dataSize, data);
}

bool NuvelPlugin::OnMessage(int msgTag, int ctrlTag, int dataSize, const void* data)
{
    return mEditorSizes.designWidth > 0 && HandleEditorResizeMessage(*this, mEditorSizes, msgTag, dataSize, data);
}

bool NuvelPlugin::ConstrainEditorResize(int& width, int& height)
{
    if (mEditorSizes.designWidth <= 0)
        return NuvelPluginAPIBase::ConstrainEditorResize(width, height);
    return ConstrainToEditorSize(width, height, mEditorSizes);
}

void NuvelPlugin::SendArbitraryMsgFromUI(int msgTag, int ctrlTag, int dataSize, const void* data)
{
    if (msgTag == kCommandMsgTag)
        CommandChannel(dataSize, data);
    else
        OnMessage(msgTag, ctrlTag, dataSize, data);
}

void NuvelPlugin::SendFloats(int ctrlTag, int msgTag, const float* floats, int count)
{
    static_assert(std::endian::native == std::endian::little, "the page reads little-endian floats");
    SendControlMsgFromDelegate(ctrlTag, msgTag, count * int(sizeof(float)), floats);
}

int NuvelPlugin::SendMeterFrames(MeterFeed& feed)
{
    return feed.SendFrames(*this, kMeterFrameMs, TransportWasRunning(), kMeterCtrlTag, kMeterMsgTag);
}

// ---- Host notices -------------------------------------------------------------------------------------

void NuvelPlugin::SetLatency(int latencySamples, bool informHost)
{
    if (informHost)
        SetLatency(latencySamples);
    else
        IPlugProcessor::SetLatency(latencySamples);
}

void NuvelPlugin::NotifyHostParamChange(int paramIdx, double normalizedValue)
{
    if (!ValidParamIdx(paramIdx))
        return;
    BeginInformHostOfParamChange(paramIdx);
    InformHostOfParamChange(paramIdx, normalizedValue);
    EndInformHostOfParamChange(paramIdx);
}

void NuvelPlugin::SetParamAsGesture(int paramIdx, double normalizedValue)
{
    if (!ValidParamIdx(paramIdx))
        return;
    BeginInformHostOfParamChange(paramIdx);
    SendParameterValueFromUI(paramIdx, normalizedValue);
    EndInformHostOfParamChange(paramIdx);
    SendParameterValueFromDelegate(paramIdx, normalizedValue, true);
}

// ---- Shared settings ----------------------------------------------------------------------------------

void NuvelPlugin::ApplyLowLatencyAll(bool isOn) { CarryOut(mSharedSettings.Apply(isOn)); }

void NuvelPlugin::CarryOut(const SharedSettings::Action& action)
{
    if (action.switchesTrack)
        SwitchTrack(action.isTrackOn);
    if (action.marksPresetStatePending)
        presetStatePending.store(true, std::memory_order_release);
}

void NuvelPlugin::SwitchTrack(bool isOn)
{
    const IParam* track = GetParam(trackParamIndex);
    if (track == nullptr || track->Bool() == isOn)
        return;
    SetParamAsGesture(trackParamIndex, isOn ? 1.0 : 0.0);
}

// ---- Macros -------------------------------------------------------------------------------------------

void NuvelPlugin::OnParamChange(int paramIdx, EParamSource source, int sampleOffset)
{
    if (mMacroEngine != nullptr)
        mMacroEngine->OnParamChange(mAccess, paramIdx, source == kReset || source == kPresetRecall);
}

void NuvelPlugin::OnParamReset(EParamSource source)
{
    NuvelPluginAPIBase::OnParamReset(source);
    if (mMacroEngine != nullptr)
        mMacroEngine->SnapshotTargets(mAccess);
}

// ---- Editor ---------------------------------------------------------------------------------------------

void NuvelPlugin::GateWithEditor(std::atomic<bool>& flag) noexcept
{
    if (mNumEditorGates >= kMaxEditorGates)
        return;
    mEditorGates[mNumEditorGates++] = &flag;
    flag.store(IsEditorOpen(), std::memory_order_release);
}

void NuvelPlugin::SetEditorOpen(bool isOpen) noexcept
{
    mEditorOpen.store(isOpen, std::memory_order_release);
    for (int i = 0; i < mNumEditorGates; ++i)
        mEditorGates[i]->store(isOpen, std::memory_order_release);
}

void* NuvelPlugin::OpenWindow(void* parent)
{
    SetEditorOpen(true);
#if NUVEL_EDITOR_HOST
    return mEditor.OpenWindow(parent);
#else
    return NuvelPluginAPIBase::OpenWindow(parent);
#endif
}

void NuvelPlugin::CloseWindow()
{
    SetEditorOpen(false);
#if NUVEL_EDITOR_HOST
    mEditor.CloseWindow();
#else
    NuvelPluginAPIBase::CloseWindow();
#endif
}

void NuvelPlugin::OnUIOpen()
{
    NuvelPluginAPIBase::OnUIOpen();
    SetEditorOpen(true);
}

void NuvelPlugin::OnUIClose()
{
    NuvelPluginAPIBase::OnUIClose();
    SetEditorOpen(false);
}

#if NUVEL_EDITOR_HOST
void NuvelPlugin::LoadPageFile() { mEditor.LoadPageFile(); }
void NuvelPlugin::OnParentWindowResize(int width, int height) { mEditor.OnParentWindowResize(width, height); }
void NuvelPlugin::OnWebViewReady() { mEditor.OnWebViewReady(); }
void NuvelPlugin::OnWebContentLoaded() { mEditor.OnWebContentLoaded(); }
void NuvelPlugin::OnContainerSize(void* container, int width, int height)
{
    mEditor.OnContainerSize(container, width, height);
}
void NuvelPlugin::OnContainerDpiChanged(void* container) { mEditor.OnContainerDpiChanged(container); }
void NuvelPlugin::OnContainerTimer(void* container) { mEditor.OnContainerTimer(container); }
#else
void NuvelPlugin::LoadPageFile() {}
void NuvelPlugin::OnContainerSize(void* container, int width, int height) {}
void NuvelPlugin::OnContainerDpiChanged(void* container) {}
void NuvelPlugin::OnContainerTimer(void* container) {}
#endif

#if NUVEL_API_VST3
void NuvelPlugin::OnHostWindowFollowed(void* container, int width, int height) {}
#if NUVEL_EDITOR_HOST
bool NuvelPlugin::EditorResize(int width, int height) { return mEditor.EditorResize(width, height); }
vst3::IPlugView* NuvelPlugin::CreateView(const char* name)
{
    return winview::CreateNuvelVst3View(*this, GetVst3Unknown(), mEditor, name);
}
#endif
#endif

#if NUVEL_API_CLAP
void NuvelPlugin::OnHostWindowFollowed(void* container, int width, int height)
{
    mClapSizing.OnHostWindowFollowed(width, height);
}

void NuvelPlugin::OnHostReset() { mEngineResetRequested.store(true, std::memory_order_release); }

#if NUVEL_EDITOR_HOST
namespace {

std::optional<double> DpiScale(unsigned dpi)
{
    return dpi != 0 ? std::optional<double>(dpi / 96.0) : std::nullopt;
}

// A host's version text ("5.1.3") as the kit's version number (MakeVersion): up to three leading numbers.
int VersionNumber(std::string_view text)
{
    uint32_t parts[3] = {0, 0, 0};
    size_t at = 0;
    for (uint32_t& part : parts) {
        const auto [end, error] = std::from_chars(text.data() + at, text.data() + text.size(), part);
        if (error != std::errc())
            break;
        at = size_t(end - text.data());
        if (at >= text.size() || text[at] != '.')
            break;
        ++at;
    }
    return int(MakeVersion(std::min<uint32_t>(parts[0], 0x7FFF), parts[1], parts[2]));
}

} // namespace

std::optional<double> NuvelPlugin::EditorHostClapWindows::WindowDpiScale(void* window)
{
    return DpiScale(mEditor.Windows().WindowDpi(window));
}
double NuvelPlugin::EditorHostClapWindows::SystemScale() { return mEditor.Windows().SystemScale(); }
bool NuvelPlugin::EditorHostClapWindows::ContainerExists() { return mEditor.Container() != nullptr; }
std::optional<double> NuvelPlugin::EditorHostClapWindows::ContainerDpiScale()
{
    return mEditor.Container() != nullptr ? DpiScale(mEditor.Windows().WindowDpi(mEditor.Container())) : std::nullopt;
}
void NuvelPlugin::EditorHostClapWindows::PostContainerFollow() { winview::PostContainerFollow(mEditor.Container()); }
void NuvelPlugin::EditorHostClapWindows::ResizeEditorWindows(int width, int height)
{
    mEditor.ResizeEditorWindows(width, height);
}
std::string NuvelPlugin::EditorHostClapWindows::DescribeWindow(void* window)
{
    return mEditor.Windows().DescribeWindow(window);
}
int NuvelPlugin::EditorHostClapWindows::ThreadDpiAwareness() { return mEditor.Windows().ThreadDpiAwareness(); }
void NuvelPlugin::EditorHostClapWindows::HostLog(std::string_view line) { winview::HostLogInstance().WriteText(line); }
void NuvelPlugin::EditorHostClapWindows::LogSessionHeader(std::string_view pluginName, std::string_view hostName,
                                                          std::string_view hostVersion)
{
    winview::LogHostHeader(mEditor.Windows(), std::string(pluginName).c_str(), std::string(hostName).c_str(),
                           VersionNumber(hostVersion));
}
#endif
#endif

// ---- The frame's view of the plug-in --------------------------------------------------------------------

int NuvelPlugin::Access::NumParams() const noexcept { return mPlugin.NParams(); }

std::string_view NuvelPlugin::Access::GetName(int paramIdx) const noexcept
{
    const IParam* param = mPlugin.GetParam(paramIdx);
    return param != nullptr ? std::string_view(param->GetName()) : std::string_view();
}

double NuvelPlugin::Access::GetValue(int paramIdx) const noexcept { return mPlugin.ParamValue(paramIdx); }

void NuvelPlugin::Access::GetValues(int first, int count, double* out) const noexcept
{
    mPlugin.ReadParamValues(first, count, out);
}

double NuvelPlugin::Access::GetDefault(int paramIdx) const noexcept
{
    const IParam* param = mPlugin.GetParam(paramIdx);
    return param != nullptr ? param->GetDefault() : 0.0;
}

double NuvelPlugin::Access::GetMin(int paramIdx) const noexcept
{
    const IParam* param = mPlugin.GetParam(paramIdx);
    return param != nullptr ? param->GetMin() : 0.0;
}

double NuvelPlugin::Access::GetMax(int paramIdx) const noexcept
{
    const IParam* param = mPlugin.GetParam(paramIdx);
    return param != nullptr ? param->GetMax() : 0.0;
}

double NuvelPlugin::Access::Constrain(int paramIdx, double value) const noexcept
{
    const IParam* param = mPlugin.GetParam(paramIdx);
    return param != nullptr ? param->Constrain(value) : value;
}

double NuvelPlugin::Access::ToNormalized(int paramIdx, double value) const noexcept
{
    const IParam* param = mPlugin.GetParam(paramIdx);
    return param != nullptr ? param->ToNormalized(value) : 0.0;
}

double NuvelPlugin::Access::FromNormalized(int paramIdx, double normalized) const noexcept
{
    const IParam* param = mPlugin.GetParam(paramIdx);
    return param != nullptr ? param->FromNormalized(normalized) : 0.0;
}

ParamSeqLock& NuvelPlugin::Access::SeqLock() noexcept { return mPlugin.mParamSeqLock; }

bool NuvelPlugin::Access::IsUIThread() const noexcept { return mPlugin.IsOnUIThread(); }

bool NuvelPlugin::Access::FactoryPresetsInstalled() const noexcept { return mPlugin.mFactoryPresetsInstalled; }

void NuvelPlugin::Access::SetParamByGesture(int paramIdx, double normalized)
{
    mPlugin.SetParamAsGesture(paramIdx, normalized);
}

void NuvelPlugin::Access::SendControlValue(int ctrlTag, double value)
{
    mPlugin.SendControlValueFromDelegate(ctrlTag, value);
}

void NuvelPlugin::Access::SetMacroHomeHandler(std::function<bool(int)> handler)
{
    mPlugin.mMacroHomeHandler = std::move(handler);
}

} // namespace nuvel
