/*
 * Implements MacroHost over an in-memory table of parameter definitions, with one atomic value for
 * each. Set and SetParamByGesture both store through Constrain, so values written after
 * construction are in range, and rounded when stepped. A gesture is logged, stored and then
 * announced through onParamChange, whereas Set runs no hook. Outgoing calls only land in the
 * public logs and homeHandler for a test to read. Indices are not range-checked, so a test must
 * stay below NumParams.
 */
#pragma once
// A small parameter table and plug-in stand-in for the frame's module tests.
#include "frame/ParamAccess.h"
#include "frame/ParamSeqLock.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <deque>
#include <functional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace nuvel::test {

struct FakeParamDef {
    std::string name;
    double minValue;
    double maxValue;
    double defaultValue;
    bool isStepped = false; // step 1
};

class FakeHost : public MacroHost {
public:
    // The defaults are stored as given, without Constrain, so a definition needs a default inside
    // its own range.
    explicit FakeHost(std::vector<FakeParamDef> defs) : mDefs(std::move(defs)), mValues(mDefs.size())
    {
        for (size_t i = 0; i < mDefs.size(); ++i)
            mValues[i].store(mDefs[i].defaultValue);
    }

    void Set(int idx, double value) { mValues[static_cast<size_t>(idx)].store(Constrain(idx, value)); }

    int NumParams() const noexcept override { return static_cast<int>(mDefs.size()); }
    std::string_view GetName(int idx) const noexcept override { return mDefs[static_cast<size_t>(idx)].name; }
    double GetValue(int idx) const noexcept override { return mValues[static_cast<size_t>(idx)].load(); }
    double GetDefault(int idx) const noexcept override { return mDefs[static_cast<size_t>(idx)].defaultValue; }
    double GetMin(int idx) const noexcept override { return mDefs[static_cast<size_t>(idx)].minValue; }
    double GetMax(int idx) const noexcept override { return mDefs[static_cast<size_t>(idx)].maxValue; }
    double Constrain(int idx, double value) const noexcept override
    {
        // Rounding comes before the clamp so that it cannot carry a value out of range: with a
        // maximum of 2.5, 2.5 rounds to 3 and is clamped back to 2.5.
        const FakeParamDef& d = mDefs[static_cast<size_t>(idx)];
        if (d.isStepped)
            value = std::round(value);
        return std::clamp(value, d.minValue, d.maxValue);
    }
    double ToNormalized(int idx, double value) const noexcept override
    {
        const FakeParamDef& d = mDefs[static_cast<size_t>(idx)];
        // A parameter whose bounds coincide gives 0 instead of dividing by zero.
        return d.maxValue == d.minValue ? 0.0 : std::clamp((value - d.minValue) / (d.maxValue - d.minValue), 0.0, 1.0);
    }
    double FromNormalized(int idx, double normalized) const noexcept override
    {
        const FakeParamDef& d = mDefs[static_cast<size_t>(idx)];
        // A stepped range of 0 to 3 turns 0.5 into 1.5, which Constrain rounds to 2.
        return Constrain(idx, d.minValue + std::clamp(normalized, 0.0, 1.0) * (d.maxValue - d.minValue));
    }

    ParamSeqLock& SeqLock() noexcept override { return mLock; }
    bool IsUIThread() const noexcept override { return std::this_thread::get_id() == mUIThread; }
    bool FactoryPresetsInstalled() const noexcept override { return isInstalled; }
    void SetParamByGesture(int idx, double normalized) override
    {
        // The log keeps the normalised figure as passed, before any clamping.
        gestures.emplace_back(idx, normalized);
        Set(idx, FromNormalized(idx, normalized));
        if (onParamChange)
            onParamChange(idx); // the kit runs the parameter change hook with the user-interface source
    }
    void SendControlValue(int ctrlTag, double value) override { controlValues.emplace_back(ctrlTag, value); }
    void SetMacroHomeHandler(std::function<bool(int)> handler) override { homeHandler = std::move(handler); }

    bool isInstalled = true;
    std::vector<std::pair<int, double>> gestures;
    std::vector<std::pair<int, double>> controlValues;
    std::function<bool(int)> homeHandler;
    std::function<void(int)> onParamChange;

private:
    std::vector<FakeParamDef> mDefs;
    std::deque<std::atomic<double>> mValues;
    ParamSeqLock mLock;
    // The thread that constructs the host counts as the user-interface thread.
    std::thread::id mUIThread = std::this_thread::get_id();
};

} // namespace nuvel::test
