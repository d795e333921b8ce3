/*
 * Links parameter edits, latency and tail changes to the host, and runs the idle timer. An edit
 * from either side is stored first and then announced: editor edits are reported to the host,
 * while host edits are passed to the editor and not reported back. Both paths drop unknown indices
 * and NaN before anything changes. The host's name is matched against a table of known name parts.
 */
#include "kit/IPlugAPIBase.h"

#include <cmath>
#include <cstring>
#include <string_view>

namespace nuvel {
namespace {

// Folds ASCII letters only, so the result does not depend on the locale; null gives an empty
// string.
std::string Lower(const char* text)
{
    std::string out = text ? text : "";
    for (char& c : out)
        if (c >= 'A' && c <= 'Z')
            c = char(c - 'A' + 'a');
    return out;
}

} // namespace

EHost LookUpHost(const char* hostName)
{
    const std::string name = Lower(hostName);
    if (name.empty())
        return kHostUnknown;
    // Order matters where one name contains another ("mixbus" hosts also call themselves "ardour").
    static constexpr struct {
        const char* part;
        EHost host;
    } kHosts[] = {
        {"reaper", kHostReaper},     {"cubase", kHostCubase},        {"nuendo", kHostNuendo},
        {"live", kHostLive},         {"bitwig", kHostBitwig},        {"studio one", kHostStudioOne},
        {"mixbus", kHostMixbus},     {"ardour", kHostArdour},        {"fl studio", kHostFLStudio},
        {"logic", kHostLogic},       {"renoise", kHostRenoise},      {"waveform", kHostWaveform},
        {"nuvel-host", kHostNuvelHost},
    };
    for (const auto& entry : kHosts)
        if (name.find(entry.part) != std::string::npos)
            return entry.host;
    return kHostUnknown;
}

IPlugAPIBase::IPlugAPIBase(const PluginConfig& config, EAPI api)
    : IPluginBase(config)
    , IPlugProcessor(config)
    , mAPI(api)
{
}

// The timer's callback holds this, so the timer is released while the members and bases still
// exist.
IPlugAPIBase::~IPlugAPIBase() { StopIdleTimer(); }

void IPlugAPIBase::SetHost(const char* hostName, int hostVersion)
{
    mHostName = hostName ? hostName : "";
    mHostVersion = hostVersion;
    mHost = LookUpHost(hostName);
}

void IPlugAPIBase::SetLatency(int latencySamples)
{
    const int before = GetLatency();
    IPlugProcessor::SetLatency(latencySamples);
    // Compares the stored values, not the argument, so setting the same latency again does not
    // notify the host.
    if (GetLatency() != before)
        InformHostOfLatencyChange(GetLatency());
}

void IPlugAPIBase::SetTailSize(int tailSamples)
{
    const int before = GetTailSize();
    IPlugProcessor::SetTailSize(tailSamples);
    if (GetTailSize() != before)
        InformHostOfTailChange();
}

void IPlugAPIBase::BeginInformHostOfParamChangeFromUI(int paramIdx)
{
    if (ValidParamIdx(paramIdx))
        BeginInformHostOfParamChange(paramIdx);
}

void IPlugAPIBase::EndInformHostOfParamChangeFromUI(int paramIdx)
{
    if (ValidParamIdx(paramIdx))
        EndInformHostOfParamChange(paramIdx);
}

void IPlugAPIBase::SendParameterValueFromUI(int paramIdx, double normalizedValue)
{
    IParam* param = GetParam(paramIdx);
    if (param == nullptr || std::isnan(normalizedValue))
        return;
    param->SetNormalized(normalizedValue);
    // Reads the value back because storing may round it: on a stepped 0..3 parameter, 0.5 is
    // stored as 2 and the host is told 0.667.
    InformHostOfParamChange(paramIdx, param->GetNormalized());
    OnParamChange(paramIdx, kUI, -1);
    OnParamChangeUI(paramIdx, kUI);
}

bool IPlugAPIBase::SetParameterValueFromHost(int paramIdx, double normalizedValue, int sampleOffset)
{
    IParam* param = GetParam(paramIdx);
    if (param == nullptr || std::isnan(normalizedValue))
        return false;
    param->SetNormalized(normalizedValue);
    OnParamChange(paramIdx, kHost, sampleOffset);
    // This may run off the UI thread, where the UI hook must not be called; the sender below
    // checks the thread itself.
    if (IsOnUIThread())
        OnParamChangeUI(paramIdx, kHost);
    SendParameterValueFromDelegate(paramIdx, param->GetNormalized(), true);
    return true;
}

void IPlugAPIBase::OnIdleTick() { OnIdle(); }

void IPlugAPIBase::StartIdleTimer()
{
    // A second start keeps the running timer.
    if (!mIdleTimer)
        mIdleTimer = IdleTimer::Create([this] { OnIdleTick(); }, kIdleTimerPeriodMs);
}

void IPlugAPIBase::StopIdleTimer() { mIdleTimer.reset(); }

} // namespace nuvel
