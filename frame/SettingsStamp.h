#pragma once
// What a plug-in's settings snapshot is built from, as one stamp to compare: the parameter values (the count of
// their writes), the macro anchors (written only inside a write window of the sequence counter) and the macro
// engine's flags that decide whether a driven target takes its anchor or its own value. Two equal stamps read on
// the audio thread mean the snapshot between them would build the same settings, so a snapshot hook may keep the
// last one. The stamp is taken before the snapshot is built: a write while it is built changes the next stamp.
// Any thread; no allocation.
#include <cstdint>
#include <utility>

#include "frame/NuvelMacros.h"
#include "frame/ParamAccess.h"
#include "frame/ParamSeqLock.h"
#include "kit/IEditorDelegate.h"

namespace nuvel {

struct SettingsStamp {
    uint32_t paramWrites = 0;
    uint32_t writeWindows = 0;
    bool isMacroSnapshotTaken = false;
    bool isMacroSnapshotRequested = false;
    bool areFactoryPresetsInstalled = false;

    bool operator==(const SettingsStamp&) const = default;

    // For a plug-in whose settings no macro drives: the macro flags stay false.
    static SettingsStamp Take(const IEditorDelegate& plugin, MacroHost& access) noexcept
    {
        SettingsStamp stamp;
        stamp.paramWrites = plugin.ParamWriteCount();
        stamp.writeWindows = access.SeqLock().Load();
        stamp.areFactoryPresetsInstalled = access.FactoryPresetsInstalled();
        return stamp;
    }
    static SettingsStamp Take(const IEditorDelegate& plugin, MacroHost& access, const MacroEngine& macros) noexcept
    {
        SettingsStamp stamp = Take(plugin, access);
        stamp.isMacroSnapshotTaken = macros.IsSnapshotTaken();
        stamp.isMacroSnapshotRequested = macros.IsSnapshotRequested();
        return stamp;
    }
};

// The stamp of the snapshot a plug-in keeps. Every host block asks for a snapshot and nearly always nothing it is
// built from has moved since the last, while reading a few dozen parameters scattered over their objects costs
// cache misses each block. IsStale is true (and remembers the stamp) when the snapshot must be built again: the
// first time, after Forget (something beside the stamp moved, such as the host's tempo) and whenever the stamp
// differs. A build the sequence counter then discards has moved the counter, so the next stamp differs. Audio
// thread; no allocation.
//
// The engine is handed a snapshot only once (IsToBeAdopted): a kept snapshot holds the values the engine took
// last, and a settings call repeated with them costs the call and the cache lines its settings span, every block.
// Forget is also for a reset that handed the engine settings of its own, which may depend on the rate.
class KeptSnapshot {
public:
    bool IsStale(const SettingsStamp& stamp) noexcept
    {
        if (mIsKept && stamp == mStamp)
            return false;
        mStamp = stamp;
        mIsKept = true;
        mIsAdopted = false;
        return true;
    }
    void Forget() noexcept { mIsKept = false; }
    // Whether the engine takes the snapshot last built: the first time, and on every step that is not a plain run
    // (a reset or a transport start may rebuild from the settings).
    bool IsToBeAdopted(bool isPlainRun) noexcept { return !std::exchange(mIsAdopted, true) || !isPlainRun; }

private:
    SettingsStamp mStamp;
    bool mIsKept = false;
    bool mIsAdopted = false;
};

// A value computed from the settings off the audio thread (a tail, say), kept while what it is computed from
// holds: the settings stamp, the rate and one more input the caller names (the host's tempo where the value
// follows it). The stamp is taken before the value is computed, so a write meanwhile computes it again next time.
// One thread; no allocation beyond the value's own.
template <class T>
class KeptValue {
public:
    template <class Compute>
    const T& Get(const SettingsStamp& stamp, double rate, double other, Compute&& compute)
    {
        if (!mIsKept || !(stamp == mStamp) || rate != mRate || other != mOther) {
            mStamp = stamp;
            mRate = rate;
            mOther = other;
            mValue = compute();
            mIsKept = true;
        }
        return mValue;
    }

private:
    SettingsStamp mStamp;
    double mRate = 0.0;
    double mOther = 0.0;
    T mValue{};
    bool mIsKept = false;
};

} // namespace nuvel
