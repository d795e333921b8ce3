#pragma once
// What the frame's plain modules (macros, presets, settings) need of the plug-in: its parameters, and for the macro
// engine a few plug-in operations. NuvelPlugin implements both by forwarding to the kit; tests implement them with
// a small table. Keeping the modules on this interface lets them build and test without the kit.
#include <functional>
#include <string_view>

namespace nuvel {

class ParamSeqLock;

// Parameter reads and conversions. Values are in the parameter's own units unless "normalized" is in the name.
// Every call may run on the audio thread: no allocation, no lock.
class ParamAccess {
public:
    virtual ~ParamAccess() = default;
    virtual int NumParams() const noexcept = 0;
    virtual std::string_view GetName(int paramIdx) const noexcept = 0; // the declared name, exact bytes
    virtual double GetValue(int paramIdx) const noexcept = 0;
    virtual double GetDefault(int paramIdx) const noexcept = 0;
    virtual double GetMin(int paramIdx) const noexcept = 0;
    virtual double GetMax(int paramIdx) const noexcept = 0;
    // Stepped parameters (switch, list, integer) are first rounded to the nearest multiple of their step, halves
    // away from zero; then the value is clamped to [min, max]. Continuous ones are only clamped.
    virtual double Constrain(int paramIdx, double value) const noexcept = 0;
    virtual double ToNormalized(int paramIdx, double value) const noexcept = 0;
    virtual double FromNormalized(int paramIdx, double normalized) const noexcept = 0;

    double GetNormalized(int paramIdx) const noexcept { return ToNormalized(paramIdx, GetValue(paramIdx)); }
    // The values of count parameters from first on, as GetValue gives them, in one call: for the settings
    // snapshot every host block takes of all of them.
    virtual void GetValues(int first, int count, double* out) const noexcept
    {
        for (int i = 0; i < count; ++i)
            out[i] = GetValue(first + i);
    }
};

// The plug-in operations the macro engine calls.
class MacroHost : public ParamAccess {
public:
    virtual ParamSeqLock& SeqLock() noexcept = 0;
    // True on the thread that constructed the plug-in (the user-interface thread). Called on the audio thread
    // too: keep it a plain comparison.
    virtual bool IsUIThread() const noexcept = 0;
    // True once the plug-in constructor has installed its factory presets (the end of construction).
    virtual bool FactoryPresetsInstalled() const noexcept = 0;
    // As a host gesture: begin, set the normalised value with the user-interface source (the host is told and the
    // parameter change hook runs), end; then send "SPVFD" to the page, or set the resend flag off that thread.
    // User-interface thread.
    virtual void SetParamByGesture(int paramIdx, double normalized) = 0;
    // "SCVFD(%i, %f)" to the page; user-interface thread only, dropped elsewhere.
    virtual void SendControlValue(int ctrlTag, double value) = 0;
    // Replaces the plug-in's macro home handler (the "macroHome" command calls it). User-interface thread.
    virtual void SetMacroHomeHandler(std::function<bool(int)> handler) = 0;
};

} // namespace nuvel
