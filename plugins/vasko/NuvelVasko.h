#pragma once
// VASKO - NUVEL: the vocal equaliser. One EqEngine with 24 bands, the BODY and AIR macros on bands 23 and 24,
// the analyser and the page feeds.
//
//   host block --> dry path (host bypass) --> settings snapshot --> EqEngine --> outputs (|y| < 1e-30 -> 0)
//                                                                    |
//                                            (pre, post) ring -------+--> idle tick: spectrum, curve, live,
//                                                                                    band errors --> page
//
// Latency: 0 in Minimum phase or with Track on, else the linear path's N/2 + N/32 (2176, 4352, 8704 samples at
// 48 kHz for Quality Low, Medium, High); reported at every ResetEngine and checked on every idle tick.
//
// Threads: ProcessBlock on the audio thread; ResetEngine from the frame's OnReset, never during processing; the
// idle tick, the editor hooks and the feeds on the user-interface thread; OnParamChange wherever the change
// arrives (no allocation there).
#include <atomic>
#include <string>
#include <vector>

#include "dsp/EqEngine.h"
#include "dsp/ResponseProbe.h"
#include "dsp/SpectrumAnalyzer.h"
#include "editor/EditorSize.h"
#include "frame/NuvelPlugin.h"
#include "frame/NuvelPluginPacks.h"
#include "plugins/vasko/VaskoFeeds.h"
#include "plugins/vasko/VaskoParams.h"

namespace nuvel {

class NuvelVasko : public NuvelPlugin {
public:
    static constexpr uint32_t kPluginCode = FourCC("NvVa");
    static constexpr uint32_t kMakerCode = FourCC("Nvel");
    static constexpr int kEditorWidth = 720;
    static constexpr int kEditorHeight = 420;
    // A curve message with four chains carries over 8 kB of floats in base64.
    static constexpr int kMaxScriptLength = 524288;
    // The editor's layouts: 720 wide, 420 simple, 520 Advanced.
    static constexpr EditorSizeTable kEditorSizes = *FindEditorSizeTable("VASKO");

    // The kit configuration every build hands over.
    static PluginConfig MakeConfig();

#if NUVEL_API_CLAP
    explicit NuvelVasko(const InstanceInfo& info);
#else
    NuvelVasko();
#endif
    ~NuvelVasko() override;

    void ProcessBlock(sample** inputs, sample** outputs, int nFrames) override;
    void OnParamChange(int paramIdx, EParamSource source, int sampleOffset = -1) override;
    void* OpenWindow(void* parent) override;
    void CloseWindow() override;
    void OnUIOpen() override;
    // The page's resize request (message tag 1); VASKO's page sends no other message.
    bool OnMessage(int msgTag, int ctrlTag, int dataSize, const void* data) override;
    bool ConstrainEditorResize(int& width, int& height) override;
    bool SupportsViewConfiguration(int width, int height) override { return true; }

    std::string GetPresetPluginName() override { return "NuvelVasko"; }
    bool HandleExtraCommand(const std::string& cmd, const nlohmann::json& request, nlohmann::json& reply,
                            std::string& error) override
    {
        return mPacks.HandleCommand(*this, cmd, request, reply, error);
    }
    void AddPresetStateFields(nlohmann::json& message) override { mPacks.AddFields(message); }
    void ResetEngine() override;
    void UpdateReportedLatency() override;
    void OnPluginIdle() override;

    // The latency the current Phase, Quality, Track and rate give.
    int ComputeLatency() const noexcept;

private:
    PluginPacks mPacks;
    EqSettings ReadSettings() { return vasko::readVaskoSettings(MacroAccess(), mMacros); }
    void SendFloats(int ctrlTag, int msgTag, const std::vector<float>& floats);
    void SwitchMacroBandOn(std::atomic<bool>& isMoved, int onParam);

    // The page feeds, in the order the idle tick runs them. UI thread.
    void sendCurve();
    void sendBandErrors();
    void sendLiveCurve();
    void sendSpectrum();

    EqEngine mEngine;
    MacroEngine mMacros{vasko::kMacroTable, vasko::kNumMacros};
    std::atomic<double> mSampleRate{0.0};
    SpectrumAnalyzer mAnalyzer;
    std::vector<double> mLastParams;
    double mLastCurveRate = 0.0;
    bool mCurveSent = false;
    bool mLiveSent = false;
    std::atomic<bool> mBodyFreqMoved{false};
    std::atomic<bool> mAirFreqMoved{false};
    float mLastLive[vasko::kLiveValues] = {};
    std::vector<float> mPayload;
    vasko::BandErrorCacheEntry mBandErrorCache[kNumEqBands];
    float mLastBandErrors[kNumEqBands] = {};
    bool mBandErrorsSent = false;
    bool mEditorOpened = false;
    ResponseProbe mProbe;
};

} // namespace nuvel
