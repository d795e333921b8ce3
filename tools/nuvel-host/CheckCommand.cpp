// nuvel-host check PLUGIN: what every deliverable must survive in a host.
//
//   descriptor   buses, arrangements and parameter infos agree with themselves
//   latency      at each pass-through the plug-in declares (kit/PassThrough.h; its defaults when it declares
//                none), on instances of their own: the output is the input, and an impulse comes out exactly the
//                reported latency later
//   processing   one instance at random parameter values (fixed seed), a second one alive beside it: noise, sine
//                and silence at 44.1, 48, 96 and 192 kHz in blocks of 1, 7, 64 and 4096, 32- and 64-bit; no error
//                result, no NaN, infinity or subnormal in any output channel
//   parameters   on a fourth instance, active: a value the host sets reaches the plug-in with the next block;
//                edits on the plug-in's page (gesture begin, value, gesture end) reach the host as the same three
//                (where the loader records what the plug-in reports to the host; otherwise a note)
//   state        save -> load into the second instance -> save gives the same bytes and the same controller
//                values; every truncation of a state and short random bytes are refused and change nothing;
//                random bytes of a state's full length are refused or leave valid values; the instance still
//                processes afterwards. CLAP states differ by design, see StateRules.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <numbers>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "kit/PassThrough.h"
#include "platform/Platform.h"
#include "tools/nuvel-host/AudioBuffers.h"
#include "tools/nuvel-host/CheckReport.h"
#include "tools/nuvel-host/CheckSubject.h"
#include "tools/nuvel-host/Commands.h"
#include "tools/nuvel-host/DynamicLibrary.h"
#include "tools/nuvel-host/ParamSettings.h"
#include "tools/nuvel-host/PluginInstance.h"
#include "tools/nuvel-host/Rng.h"
#include "tools/nuvel-host/Text.h"

namespace nuvel::host {

namespace {

constexpr double kSampleRatesHz[] = {44100.0, 48000.0, 96000.0, 192000.0};
constexpr int kBlockSizes[] = {1, 7, 64, 4096};
constexpr uint64_t kParamSeed = 0x4E5556454C31ull;
constexpr uint64_t kSignalSeed = 0x5349474E414Cull;
constexpr uint64_t kStateSeed = 0x5354415445ull;
// Segments of a processing run, in seconds at the rate under test: noise, a sine, then silence long enough for
// filter and envelope tails to decay into the subnormal range where an engine that does not flush shows it.
constexpr double kNoiseSeconds = 0.25;
constexpr double kSineSeconds = 0.25;
constexpr double kSilenceSeconds = 0.5;
constexpr double kSineHz = 997.0; // prime: no tested block size holds a whole number of periods
constexpr double kSignalPeak = 0.5;
// A pass-through returns the impulse within 0.01 dB and leaves at most -60 dB of its energy elsewhere.
constexpr double kImpulse = 0.5;
constexpr double kPassPeakTolerance = 0.5e-3;
constexpr double kPassResidualRatio = 1.0e-6;
// Every truncation is tried up to this state size; above it the first and last bytes and a spread between.
constexpr size_t kAllTruncationsUpTo = 4096;
// Controller values after a state load: the saved doubles come back exactly, give or take one conversion.
constexpr double kValueTolerance = 1.0e-9;
// A value the host sets, read back normalised: a parameter of a non-linear shape may go through its plain value
// and back.
constexpr double kSetValueTolerance = 1.0e-6;
constexpr int kEventBlockFrames = 64;
constexpr int kEventTicks = 3;

std::string Rate(double hz) { return FormatNumber(hz) + " Hz"; }

// Noise (independent per channel), then a sine, then silence, on every input channel of every bus.
class TestSignal {
public:
    explicit TestSignal(double sampleRateHz)
        : mRateHz(sampleRateHz), mRng(kSignalSeed),
          mNoiseFrames(static_cast<int64_t>(kNoiseSeconds * sampleRateHz)),
          mSineFrames(static_cast<int64_t>(kSineSeconds * sampleRateHz)),
          mSilenceFrames(static_cast<int64_t>(kSilenceSeconds * sampleRateHz))
    {
    }
    int64_t TotalFrames() const { return mNoiseFrames + mSineFrames + mSilenceFrames; }
    const char* KindAt(int64_t frame) const
    {
        return frame < mNoiseFrames ? "noise" : frame < mNoiseFrames + mSineFrames ? "sine" : "silence";
    }
    double Sample(int64_t frame, int channel)
    {
        if (frame < mNoiseFrames) return kSignalPeak * mRng.NextSigned();
        if (frame < mNoiseFrames + mSineFrames)
            return kSignalPeak * std::sin(2.0 * std::numbers::pi * kSineHz * static_cast<double>(frame) / mRateHz + channel);
        return 0.0;
    }

private:
    double mRateHz;
    Rng mRng;
    int64_t mNoiseFrames, mSineFrames, mSilenceFrames;
};

void FillInputs(AudioBuffers& buffers, TestSignal& signal, int64_t start, int numFrames, std::vector<double>& scratch)
{
    scratch.resize(static_cast<size_t>(numFrames));
    int channelIndex = 0;
    for (int bus = 0; bus < buffers.NumBuses(true); ++bus) {
        for (int ch = 0; ch < buffers.NumChannels(true, bus); ++ch, ++channelIndex) {
            for (int i = 0; i < numFrames; ++i) scratch[static_cast<size_t>(i)] = signal.Sample(start + i, channelIndex);
            buffers.SetInput(bus, ch, scratch.data(), numFrames);
        }
    }
}

// Scans every output channel of one block; at most one problem per block.
void CheckOutput(CheckReport& report, const AudioBuffers& buffers, int numFrames, const char* what, int64_t blockStart)
{
    for (int bus = 0; bus < buffers.NumBuses(false); ++bus) {
        for (int ch = 0; ch < buffers.NumChannels(false, bus); ++ch) {
            for (int i = 0; i < numFrames; ++i) {
                const double s = buffers.Output(bus, ch, i);
                const char* problem = std::isnan(s)                          ? "NaN"
                                      : std::isinf(s)                        ? "infinity"
                                      : buffers.OutputIsSubnormal(bus, ch, i) ? "subnormal"
                                                                             : nullptr;
                if (problem) {
                    report.Fail(std::string(problem) + " in output bus " + std::to_string(bus) + " channel " +
                                std::to_string(ch) + " at frame " + std::to_string(blockStart + i) + " (" + what + ")");
                    return;
                }
            }
        }
    }
}

// Noise, sine and silence through an active plug-in, after a zero-frame block that delivers pending parameters.
void ProcessRun(CheckReport& report, PluginInstance& plugin, double rateHz, int blockFrames, bool use64)
{
    AudioBuffers buffers(plugin.InputBuses(), plugin.OutputBuses(), blockFrames);
    buffers.SetIs64(use64);
    TestSignal signal(rateHz);
    std::vector<double> scratch;
    if (!plugin.Process(buffers, 0)) report.Fail("a zero-frame block (parameter flush) returned an error");
    bool hadError = false;
    for (int64_t start = 0; start < signal.TotalFrames(); start += blockFrames) {
        const int n = static_cast<int>(std::min<int64_t>(blockFrames, signal.TotalFrames() - start));
        FillInputs(buffers, signal, start, n, scratch);
        buffers.ClearOutputs();
        if (!plugin.Process(buffers, n)) {
            if (!hadError) report.Fail("process returned an error at frame " + std::to_string(start));
            hadError = true;
            continue;
        }
        CheckOutput(report, buffers, n, signal.KindAt(start), start);
    }
}

void CheckDescriptor(CheckReport& report, const PluginInstance& plugin)
{
    report.Begin("descriptor: buses, arrangements and parameters are consistent");
    for (const auto& problem : plugin.DescriptionProblems()) report.Fail(problem);
    if (plugin.OutputBuses().empty()) report.Fail("no audio output bus");
    report.End();
}

// Processes one impulse on every main input channel; out[ch][frame] of the main output bus.
bool RunImpulse(PluginInstance& plugin, int blockFrames, int64_t impulseAt, int64_t total,
                std::vector<std::vector<double>>& out)
{
    AudioBuffers buffers(plugin.InputBuses(), plugin.OutputBuses(), blockFrames);
    buffers.SetIs64(false);
    const int numOut = buffers.NumChannels(false, 0);
    out.assign(static_cast<size_t>(numOut), std::vector<double>(static_cast<size_t>(total), 0.0));
    std::vector<double> input(static_cast<size_t>(blockFrames));
    bool ok = plugin.Process(buffers, 0);
    for (int64_t start = 0; start < total; start += blockFrames) {
        const int n = static_cast<int>(std::min<int64_t>(blockFrames, total - start));
        std::fill(input.begin(), input.end(), 0.0);
        if (impulseAt >= start && impulseAt < start + n) input[static_cast<size_t>(impulseAt - start)] = kImpulse;
        buffers.ClearInputs(blockFrames);
        for (int ch = 0; ch < buffers.NumChannels(true, 0); ++ch) buffers.SetInput(0, ch, input.data(), n);
        buffers.ClearOutputs();
        ok &= plugin.Process(buffers, n);
        for (int ch = 0; ch < numOut; ++ch)
            for (int i = 0; i < n; ++i) out[static_cast<size_t>(ch)][static_cast<size_t>(start + i)] = buffers.Output(0, ch, i);
    }
    return ok;
}

// The settings the plug-in declares as its pass-through (kit/PassThrough.h): alternatives of NAME=TEXT lists. One
// empty alternative, the defaults, when it declares none.
using Setting = std::pair<std::string, std::string>;

std::string Trimmed(std::string_view text)
{
    const size_t first = text.find_first_not_of(" \t");
    if (first == std::string_view::npos) return {};
    return std::string(text.substr(first, text.find_last_not_of(" \t") - first + 1));
}

std::vector<std::string> SplitAt(std::string_view text, char separator)
{
    std::vector<std::string> parts;
    for (size_t from = 0;;) {
        const size_t to = text.find(separator, from);
        parts.push_back(Trimmed(text.substr(from, to == std::string_view::npos ? std::string_view::npos : to - from)));
        if (to == std::string_view::npos) return parts;
        from = to + 1;
    }
}

bool ReadPassThroughs(const std::filesystem::path& binary, std::vector<std::vector<Setting>>& alternatives,
                      std::string& error)
{
    auto library = DynamicLibrary::Open(binary, error);
    if (!library) return false;
    const auto declared = reinterpret_cast<PassThroughFn>(library->Symbol(kPassThroughSymbol));
    const std::string text = declared && declared() ? declared() : "";
    alternatives.clear();
    for (const std::string& alternative : SplitAt(text, '|')) {
        std::vector<Setting> settings;
        for (const std::string& assignment : SplitAt(alternative, ';')) {
            if (assignment.empty()) continue;
            const size_t eq = assignment.find('=');
            if (eq == std::string::npos) {
                error = "the declared pass-through \"" + text + "\" has \"" + assignment + "\", not NAME=VALUE";
                return false;
            }
            settings.emplace_back(Trimmed(assignment.substr(0, eq)), Trimmed(assignment.substr(eq + 1)));
        }
        alternatives.push_back(std::move(settings));
    }
    return true;
}

std::string Describe(const std::vector<Setting>& settings)
{
    if (settings.empty()) return "defaults";
    std::string text;
    for (const Setting& s : settings) text += (text.empty() ? "" : ", ") + s.first + "=" + s.second;
    return text;
}

// Sets the values as a host does; false naming the first setting the plug-in does not take.
bool ApplySettings(PluginInstance& plugin, const std::string& pluginPath, const std::vector<Setting>& settings,
                   std::string& error)
{
    std::string shown;
    for (const Setting& s : settings)
        if (!ApplyParamSetting(plugin, pluginPath, s.first + "=" + s.second, shown, error)) return false;
    return true;
}

// Starts processing where the parameters now are: they reach the processor with a zero-frame block, and a latency
// they change is read after a restart, as a host restarts a plug-in that reports a new latency.
bool ActivateAtParams(PluginInstance& plugin, double rateHz, int blockFrames, std::string& error)
{
    if (!plugin.Activate(rateHz, blockFrames, false, error)) return false;
    AudioBuffers buffers(plugin.InputBuses(), plugin.OutputBuses(), blockFrames);
    buffers.SetIs64(false);
    plugin.Process(buffers, 0);
    if (!plugin.TakeLatencyChanged()) return true;
    plugin.Deactivate();
    return plugin.Activate(rateHz, blockFrames, false, error);
}

// Where an impulse comes out of each output channel, or why the output is no pass-through of it.
struct ImpulseResponse {
    std::optional<std::string> notPassThrough;
    std::vector<int64_t> delays;
};

ImpulseResponse MeasureImpulse(const std::vector<std::vector<double>>& out, int64_t impulseAt)
{
    ImpulseResponse response;
    for (size_t ch = 0; ch < out.size(); ++ch) {
        const auto& y = out[ch];
        size_t peakAt = 0;
        double energy = 0.0;
        for (size_t i = 0; i < y.size(); ++i) {
            energy += y[i] * y[i];
            if (std::abs(y[i]) > std::abs(y[peakAt])) peakAt = i;
        }
        const double peak = y[peakAt];
        const double residual = energy - peak * peak;
        if (std::abs(peak - kImpulse) > kPassPeakTolerance || !(residual <= kPassResidualRatio * peak * peak)) {
            response.notPassThrough = "channel " + std::to_string(ch) + " peaks at " + FormatNumber(peak) + " (impulse " +
                                      FormatNumber(kImpulse) + ") with " + FormatNumber(residual) + " of energy elsewhere";
            return response;
        }
        response.delays.push_back(static_cast<int64_t>(peakAt) - impulseAt);
    }
    return response;
}

// On instances of their own, at each pass-through the plug-in declares (or at its defaults): an impulse comes out
// exactly the reported latency later, at every rate and block size.
void CheckLatency(CheckReport& report, PluginModule& module, size_t classIndex)
{
    std::string error;
    std::vector<std::vector<Setting>> alternatives;
    report.Begin("latency: the plug-in's pass-through declaration reads");
    if (!ReadPassThroughs(module.Description().binary, alternatives, error)) report.Fail(error);
    if (!report.End()) return;

    struct Run {
        double rateHz;
        int blockFrames;
    };
    std::vector<Run> runs;
    for (double rate : kSampleRatesHz) runs.push_back({rate, 64});
    for (int block : {1, 7, 4096}) runs.push_back({48000.0, block});

    for (const auto& settings : alternatives) {
        const std::string where = Describe(settings);
        auto plugin = module.CreateInstance(classIndex, error);
        if (plugin && (plugin->InputBuses().empty() || plugin->OutputBuses().empty())) {
            report.Note("latency: not measured, the plug-in has no audio input or output");
            return;
        }
        if (!report.Expect("latency at " + where + ": a new instance takes the settings",
                           plugin && ApplySettings(*plugin, platform::PathToUtf8(module.Description().binary),
                                                   settings, error),
                           error))
            continue;
        for (const Run& run : runs) {
            report.Begin("latency at " + where + ": an impulse at " + Rate(run.rateHz) + ", block " +
                         std::to_string(run.blockFrames) + " comes out at the reported latency");
            if (!ActivateAtParams(*plugin, run.rateHz, run.blockFrames, error)) {
                report.Fail(error);
                report.End();
                continue;
            }
            const uint32_t latency = plugin->LatencySamples();
            const auto impulseAt = static_cast<int64_t>(run.rateHz / 100.0); // after 10 ms of silence
            const int64_t total = impulseAt + latency + std::max<int64_t>(4096, static_cast<int64_t>(run.rateHz / 10.0));
            std::vector<std::vector<double>> out;
            if (!RunImpulse(*plugin, run.blockFrames, impulseAt, total, out)) report.Fail("process returned an error");
            plugin->Deactivate();
            const ImpulseResponse response = MeasureImpulse(out, impulseAt);
            if (response.notPassThrough)
                report.Fail("no pass-through at " + where + ": " + *response.notPassThrough +
                            (settings.empty() ? "; a plug-in whose defaults change the sound declares where it passes "
                                                "audio through (kPassThrough, kit/PassThrough.h)"
                                              : ""));
            for (size_t ch = 0; ch < response.delays.size(); ++ch)
                if (response.delays[ch] != static_cast<int64_t>(latency))
                    report.Fail("channel " + std::to_string(ch) + ": the impulse came out " + std::to_string(response.delays[ch]) +
                                " samples later, the reported latency is " + std::to_string(latency));
            report.End();
        }
    }
}

// What a format's saved state may do when it is cut short or replaced by random bytes.
//
// A VST 3 state ends with the wrapper's bypass word, which no cut keeps and random bytes rarely spell: every cut,
// and random bytes shorter than a state, must be refused and change nothing.
// A CLAP state has no bypass word: it is the parameter block (8 bytes per parameter) and the frame's chunk, and the
// frame restores the positional values of a state that holds the whole parameter block but no whole chunk, as it
// does for a state saved without a chunk. So for CLAP a cut may load only when it keeps at least the whole
// parameter block AND the instance's values afterwards equal the saved ones; a shorter cut, or one that loads other
// values, must be refused (and a refused one changes nothing). Random bytes that hold a parameter block are such a
// state too: refused, or accepted with valid values, as random bytes of a state's full length.
struct StateRules {
    std::optional<size_t> mayLoadFromBytes; // the parameter block's size; none: nothing cut or random may load
};

StateRules StateRulesOf(const ModuleDescription& module, const PluginInstance& plugin)
{
    StateRules rules;
    if (module.format == kClapFormat) rules.mayLoadFromBytes = 8 * plugin.Params().size();
    return rules;
}

std::string FirstDifference(const std::string& a, const std::string& b)
{
    size_t i = 0;
    while (i < a.size() && i < b.size() && a[i] == b[i]) ++i;
    return "saved " + std::to_string(a.size()) + " bytes, then " + std::to_string(b.size()) + " bytes, first difference at byte " +
           std::to_string(i);
}

// Truncation lengths: all of them for small states, else the first and last kAllTruncationsUpTo/8 and a spread.
std::vector<size_t> TruncationLengths(size_t size)
{
    std::set<size_t> lengths;
    if (size <= kAllTruncationsUpTo) {
        for (size_t n = 0; n < size; ++n) lengths.insert(n);
    } else {
        const size_t edge = kAllTruncationsUpTo / 8;
        for (size_t n = 0; n < edge; ++n) {
            lengths.insert(n);
            lengths.insert(size - 1 - n);
        }
        for (size_t k = 0; k < kAllTruncationsUpTo / 4; ++k) lengths.insert(edge + k * (size - 2 * edge) / (kAllTruncationsUpTo / 4));
    }
    return {lengths.begin(), lengths.end()};
}

bool ValuesAreValid(PluginInstance& plugin, std::string& problem)
{
    for (const auto& p : plugin.Params()) {
        const double v = plugin.ParamNormalized(p.id);
        if (!(v >= 0.0 && v <= 1.0)) {
            problem = "\"" + p.name + "\" reads " + FormatNumber(v);
            return false;
        }
    }
    return true;
}

// The first parameter whose value differs between the two instances, or "".
std::string ValueDifference(PluginInstance& want, PluginInstance& got)
{
    for (const auto& p : want.Params()) {
        const double w = want.ParamNormalized(p.id);
        const double g = got.ParamNormalized(p.id);
        if (!(std::abs(w - g) <= kValueTolerance))
            return "\"" + p.name + "\" shows " + FormatNumber(g) + ", saved " + FormatNumber(w);
    }
    return {};
}

// ---- Parameter events ----------------------------------------------------------------------------------

double OnStep(const ParamDescription& p, double normalized)
{
    return p.stepCount > 0 ? std::round(normalized * p.stepCount) / p.stepCount : normalized;
}

std::string PageEditMessage(const char* msg, size_t index, const double* value = nullptr)
{
    std::string json = std::string("{\"msg\":\"") + msg + "\",\"paramIdx\":" + std::to_string(index);
    if (value) json += ",\"value\":" + FormatNumber(*value);
    return json + "}";
}

std::string DescribeEdits(const std::vector<ReportedEdit>& edits)
{
    if (edits.empty()) return "nothing";
    std::string text;
    for (const ReportedEdit& e : edits) {
        if (!text.empty()) text += ", ";
        text += e.kind == ReportedEdit::Kind::kGestureBegin ? "gesture begin"
                : e.kind == ReportedEdit::Kind::kGestureEnd ? "gesture end"
                                                            : "value " + FormatNumber(e.normalized);
    }
    return text;
}

// On an instance of its own, active: the host's value in with a block, the page's gesture out to the host.
void CheckParamEvents(CheckReport& report, PluginInstance& plugin)
{
    const auto& params = plugin.Params();
    size_t index = 0;
    while (index < params.size() && !(params[index].canAutomate && !params[index].isReadOnly &&
                                     !params[index].isHidden && !params[index].isBypass))
        ++index;
    if (index == params.size()) {
        report.Note("parameter events: not tried, the plug-in has no parameter a host automates");
        return;
    }
    const ParamDescription p = params[index];
    std::string error;
    report.Begin("parameter events: a value the host sets on \"" + p.name + "\" reaches the plug-in with the next block");
    if (!plugin.Activate(48000.0, kEventBlockFrames, false, error)) {
        report.Fail(error);
        report.End();
        return;
    }
    AudioBuffers buffers(plugin.InputBuses(), plugin.OutputBuses(), kEventBlockFrames);
    buffers.SetIs64(false);
    const auto block = [&] {
        buffers.ClearInputs(kEventBlockFrames);
        buffers.ClearOutputs();
        return plugin.Process(buffers, kEventBlockFrames);
    };
    const double hostValue = OnStep(p, plugin.ParamNormalized(p.id) < 0.5 ? 0.75 : 0.25);
    plugin.SetParam(p.id, hostValue);
    if (!block()) report.Fail("process returned an error");
    if (const double got = plugin.ParamNormalized(p.id); !(std::abs(got - hostValue) <= kSetValueTolerance))
        report.Fail("the plug-in reads " + FormatNumber(got) + " after the block, the host set " + FormatNumber(hostValue));
    report.End();

    plugin.TakeReportedEdits(); // what the plug-in told the host so far is not the page's
    report.Begin("parameter events: an edit on the page reaches the host as gesture begin, value, gesture end");
    auto page = plugin.OpenPage([](std::string_view) {}, error);
    if (!page) {
        report.Cancel();
        report.Note("parameter events: page edits not tried: " + error);
        plugin.Deactivate();
        return;
    }
    // An end of the range: the page's normalised value is the plug-in's own, a CLAP host's is linear in the plain
    // value, and only the ends agree for a parameter of exponential shape.
    const double pageValue = hostValue < 0.5 ? 1.0 : 0.0;
    for (const std::string& message : {PageEditMessage("BPCFUI", index), PageEditMessage("SPVFUI", index, &pageValue),
                                       PageEditMessage("EPCFUI", index)})
        if (!page->Deliver(message)) report.Fail("the plug-in dropped " + message);
    for (int t = 0; t < kEventTicks; ++t) page->Tick();
    if (!block()) report.Fail("process returned an error");
    const std::optional<std::vector<ReportedEdit>> reported = plugin.TakeReportedEdits();
    page.reset();
    if (!reported) {
        report.Cancel();
        report.Note("parameter events: the edits a plug-in reports to the host are not recorded by this loader");
    } else {
        std::vector<ReportedEdit> edits;
        for (const ReportedEdit& e : *reported)
            if (e.id == p.id) edits.push_back(e);
        const bool isGesture = edits.size() >= 3 && edits.front().kind == ReportedEdit::Kind::kGestureBegin &&
                               edits.back().kind == ReportedEdit::Kind::kGestureEnd &&
                               std::all_of(edits.begin() + 1, edits.end() - 1,
                                           [](const ReportedEdit& e) { return e.kind == ReportedEdit::Kind::kValue; });
        if (!isGesture || !(std::abs(edits[edits.size() - 2].normalized - pageValue) <= kSetValueTolerance))
            report.Fail("for \"" + p.name + "\" set to " + FormatNumber(pageValue) + " the host got " + DescribeEdits(edits));
        if (const double got = plugin.ParamNormalized(p.id); !(std::abs(got - pageValue) <= kSetValueTolerance))
            report.Fail("the plug-in reads " + FormatNumber(got) + " after the page's edit to " + FormatNumber(pageValue));
        report.End();
    }
    plugin.Deactivate();
}

// `saved` holds random values, `fresh` has never loaded a state, `defaults` is at its defaults.
void CheckState(CheckReport& report, PluginInstance& saved, PluginInstance& fresh, PluginInstance& defaults,
                const StateRules& rules)
{
    std::string state, again;
    report.Begin("state: save, load into a fresh instance, save again gives identical bytes");
    if (!saved.SaveState(state)) report.Fail("getState failed");
    else if (!fresh.LoadState(state)) report.Fail("the fresh instance refused the saved state (" + std::to_string(state.size()) + " bytes)");
    else if (!fresh.SaveState(again)) report.Fail("getState failed after the load");
    else if (state != again) report.Fail(FirstDifference(state, again));
    if (!report.End()) return;

    report.Begin("state: the loaded instance's controller shows the saved values");
    for (const auto& p : saved.Params()) {
        const double want = saved.ParamNormalized(p.id);
        const double got = fresh.ParamNormalized(p.id);
        if (!(std::abs(want - got) <= kValueTolerance))
            report.Fail("\"" + p.name + "\" shows " + FormatNumber(got) + ", saved " + FormatNumber(want));
    }
    report.End();
    const bool mayLoadSome = rules.mayLoadFromBytes.has_value();
    const auto mayLoad = [&](size_t n) { return mayLoadSome && n >= *rules.mayLoadFromBytes; };

    if (state.empty()) {
        report.Note("state: the state is empty; truncated and random states not tried");
        return;
    }
    // Bad states are offered while the instance holds a different (default) state, so a half-applied one shows.
    std::string defaultState, reference;
    report.Begin("state: a default state loads (reference for the refusal checks)");
    if (!defaults.SaveState(defaultState)) report.Fail("getState of a default instance failed");
    else if (!fresh.LoadState(defaultState)) report.Fail("the default state was refused");
    else if (!fresh.SaveState(reference)) report.Fail("getState failed");
    if (!report.End()) return;

    const auto restore = [&] { fresh.LoadState(defaultState); };
    // Bytes that must be refused and change nothing; with `accepted`, they may also load, and accepted() names what
    // is wrong with the instance afterwards ("" for nothing). True when they loaded.
    const auto offer = [&](const std::string& bytes, const std::string& what,
                           const std::function<std::string()>& accepted = {}) {
        if (fresh.LoadState(bytes)) {
            if (!accepted) report.Fail(what + " was accepted");
            else if (const std::string problem = accepted(); !problem.empty()) report.Fail(what + " was accepted, then " + problem);
            restore();
            return true;
        }
        std::string now;
        if (!fresh.SaveState(now) || now != reference) {
            report.Fail(what + " was refused but changed the state");
            restore();
        }
        return false;
    };
    const auto keepsSavedValues = [&] { return ValueDifference(saved, fresh); };
    const auto keepsValidValues = [&] {
        std::string problem;
        return ValuesAreValid(fresh, problem) ? std::string() : problem;
    };

    report.Begin(mayLoadSome ? "state: every truncated state is refused and changes nothing, or keeps the parameter "
                               "block and restores the saved values"
                             : "state: every truncated state is refused and changes nothing");
    int numCutsLoaded = 0, numCutsMayLoad = 0;
    for (size_t n : TruncationLengths(state.size())) {
        const std::string what = "the state cut to " + std::to_string(n) + " of " + std::to_string(state.size()) + " bytes";
        if (!mayLoad(n)) {
            offer(state.substr(0, n), what);
            continue;
        }
        ++numCutsMayLoad;
        numCutsLoaded += offer(state.substr(0, n), what, keepsSavedValues) ? 1 : 0;
    }
    report.End();
    if (mayLoadSome)
        report.Note("state: no bypass word in this format; a cut that keeps the whole parameter block (" +
                    std::to_string(*rules.mayLoadFromBytes) + " bytes) may load and must then restore the saved "
                    "values, any other cut must be refused and change nothing: " + std::to_string(numCutsLoaded) +
                    " of " + std::to_string(numCutsMayLoad) + " such cuts loaded");

    Rng rng(kStateSeed);
    const auto randomBytes = [&rng](size_t n) {
        std::string bytes(n, '\0');
        for (char& c : bytes) c = static_cast<char>(rng.NextU64() & 0xFF);
        return bytes;
    };
    report.Begin(mayLoadSome ? "state: random bytes shorter than a state are refused and change nothing, or hold a "
                               "parameter block and leave valid values"
                             : "state: random bytes shorter than a state are refused and change nothing");
    std::set<size_t> shortLengths{1, 2, 3, 4, 5, 7, 8, 9, 12, 16, 33, 64, 100, 1000, state.size() / 2, state.size() - 1};
    int numShortLoaded = 0;
    for (size_t n : shortLengths) {
        if (n == 0 || n >= state.size()) continue;
        const std::string what = std::to_string(n) + (n == 1 ? " random byte" : " random bytes");
        if (!mayLoad(n))
            offer(randomBytes(n), what);
        else
            numShortLoaded += offer(randomBytes(n), what, keepsValidValues) ? 1 : 0;
    }
    report.End();
    if (numShortLoaded > 0)
        report.Note("state: " + std::to_string(numShortLoaded) + " blocks of random bytes shorter than a state but holding "
                    "the parameter block were accepted (the state has no check value)");

    report.Begin("state: random bytes of a state's length are refused or leave valid values");
    int numAccepted = 0;
    for (int k = 0; k < 4; ++k) {
        if (!fresh.LoadState(randomBytes(state.size()))) continue;
        ++numAccepted;
        std::string problem;
        if (!ValuesAreValid(fresh, problem)) report.Fail("accepted " + std::to_string(state.size()) + " random bytes, then " + problem);
        restore();
    }
    report.End();
    if (numAccepted > 0)
        report.Note("state: " + std::to_string(numAccepted) + " of 4 random blocks of " + std::to_string(state.size()) +
                    " bytes were accepted (the state has no check value)");

    report.Begin("state: the instance still processes after the refused states");
    std::string error;
    if (fresh.Activate(48000.0, 64, false, error)) {
        ProcessRun(report, fresh, 48000.0, 64, false);
        fresh.Deactivate();
    } else {
        report.Fail(error);
    }
    report.End();
}

} // namespace

int RunCheck(const CommandLine& cmd)
{
    CheckReport report(stdout);
    CheckSubject opened;
    if (const std::optional<int> status = StartCheckCommand(cmd, "check", report, opened)) return *status;
    std::string error;
    auto& module = opened.module;
    const size_t index = opened.classIndex;
    const std::string& className = opened.className;

    report.Begin("instantiate twice");
    auto first = module->CreateInstance(index, error);
    if (!first) report.Fail("first instance: " + error);
    auto second = first ? module->CreateInstance(index, error) : nullptr;
    if (first && !second) report.Fail("second instance: " + error);
    if (!report.End()) return report.Finish(className);
    auto defaults = module->CreateInstance(index, error);
    if (!report.Expect("a third instance at defaults", defaults != nullptr, error)) return report.Finish(className);

    CheckDescriptor(report, *first);
    CheckLatency(report, *module, index);
    if (auto events = module->CreateInstance(index, error))
        CheckParamEvents(report, *events);
    else
        report.Expect("a fourth instance for the parameter events", false, error);

    Rng paramRng(kParamSeed);
    SetRandomValues(*first, paramRng);
    std::vector<bool> sampleSizes{false};
    if (first->CanProcess64())
        sampleSizes.push_back(true);
    else
        report.Note("processing: 32-bit only, the plug-in does not process 64-bit samples");
    for (double rate : kSampleRatesHz) {
        for (bool use64 : sampleSizes) {
            for (int block : kBlockSizes) {
                report.Begin("processing at random parameters, " + Rate(rate) + ", block " + std::to_string(block) + ", " +
                             (use64 ? "64" : "32") + "-bit: finite, no subnormals");
                if (first->Activate(rate, block, use64, error)) {
                    ProcessRun(report, *first, rate, block, use64);
                    first->Deactivate();
                } else {
                    report.Fail(error);
                }
                report.End();
            }
        }
    }

    // A parameter no host automates may be a session switch that a restored project resets (a search that never
    // reopens running): it is saved at its default, so the round trip compares what a restore keeps.
    for (const auto& p : first->Params())
        if (!p.canAutomate && !p.isReadOnly && !p.isHidden && !p.isBypass) first->SetParam(p.id, p.defaultNormalized);
    CheckState(report, *first, *second, *defaults, StateRulesOf(module->Description(), *first));
    return report.Finish(className);
}

} // namespace nuvel::host
