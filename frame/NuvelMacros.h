#pragma once
// Macros: an ordinary parameter that drives up to eight other parameters (its targets) through breakpoint curves,
// relative to an anchor taken at the last snapshot (each macro's position and each target's value then).
//
//   target value = anchored value + sum over the macros driving it of curve(position now) - curve(anchored position)
//
// So a preset's own values stay exactly as saved while the macros sit where the preset put them, and a user's
// edit of a target becomes the new anchor. At most 4 macros (more are cut to 4); only a macro's first 8 targets
// are anchored, computed and applied.
//
// Threads. The anchor has one writer, the user-interface thread: a snapshot requested on another thread (host
// automation of a target on the audio thread, a state restore on a host worker thread) is handed to the next idle
// step (OnMacroChange). Until then ComputeTargetValue gives the parameter's own value, which is exactly what the
// requested snapshot will make it give. Snapshots are written inside a write window of the parameter sequence
// counter; the audio thread reads the anchor (atomics) between two readings of the counter, so it never adopts a
// half-written one. ComputeTargetValue allocates nothing and takes no lock off the user-interface thread.
#include "frame/ParamAccess.h"

#include <array>
#include <atomic>
#include <cstdint>

namespace nuvel {

struct MacroBreakpoint {
    double x; // macro position, normalised 0..1, ascending
    double y; // the target's value there, in the target's own units
};

struct MacroTarget {
    int32_t paramIdx;
    const MacroBreakpoint* points;
    int32_t numPoints;
    bool isWhole; // the curve's output is rounded to whole numbers, else to hundredths
    // A staircase: each breakpoint's value holds from its position up to the next breakpoint's (the value of the
    // last breakpoint at or below the position), in place of the straight line between them.
    bool isStairs = false;
};

struct MacroDef {
    int32_t paramIdx; // the macro's own parameter
    const MacroTarget* targets;
    int32_t numTargets;
};

inline constexpr int kMaxMacros = 4;
inline constexpr int kMaxMacroTargets = 8;
inline constexpr int kMacroLinksRepeatTicks = 60;

// A target's curve at macro position p (clamped to 0..1), rounded as the target says. Halves round away from 0,
// on the decimal value the curve stands for (3.045 gives 3.05, though its binary form lies just below).
double MacroCurveValue(const MacroTarget& target, double position) noexcept;

class MacroEngine {
public:
    // The table is constant and outlives the engine.
    MacroEngine(const MacroDef* table, int count) noexcept;

    int NumMacros() const noexcept { return mNumMacros; }
    // The table the engine was built with (NumMacros() entries).
    const MacroDef* Table() const noexcept { return mTable; }

    // Takes a new anchor: on the user-interface thread at once, inside a write window (opened unless this thread
    // holds one); on any other thread the request is handed to the next OnMacroChange.
    void SnapshotTargets(MacroHost& host);

    // The value the macros give the parameter now, in its units. Any thread, also the audio thread: no
    // allocation; no lock off the user-interface thread. On the user-interface thread it may take the first
    // snapshot, which opens a write window: a settings snapshot built around it is then discarded, as it should.
    double ComputeTargetValue(MacroHost& host, int paramIdx);

    // The idle step (user-interface thread, from OnPluginIdle): installs the home handler on the first call, takes
    // a pending or first snapshot, writes every target whose macro-driven value differs from the parameter as a
    // host gesture, then sends the links value "SCVFD" on linksCtrlTag when it changed and every 60th call.
    void OnMacroChange(MacroHost& host, int linksCtrlTag);

    // The macro home handler: moves the macro whose parameter is paramIdx back to its anchored position.
    // User-interface thread. False when paramIdx is no macro's parameter.
    bool GoHome(MacroHost& host, int paramIdx);

    // The plug-in's parameter change hook: a change of any target of a macro (also beyond the eighth) from the
    // host or the page re-anchors; changes from a reset or a preset recall, and the engine's own writes, do not,
    // also when a host hands such a write back on the audio thread (a target still at the value the engine left).
    // The plug-in's parameter reset hook calls SnapshotTargets after the kit's per-parameter calls.
    void OnParamChange(MacroHost& host, int paramIdx, bool isResetOrPresetRecall);

    bool IsApplying() const noexcept { return mIsApplying.load(std::memory_order_acquire); }
    bool IsSnapshotTaken() const noexcept { return mIsSnapshotTaken.load(std::memory_order_acquire); }
    bool IsSnapshotRequested() const noexcept { return mIsSnapshotRequested.load(std::memory_order_acquire); }
    bool IsTarget(int paramIdx) const noexcept;

private:
    void TakeSnapshot(MacroHost& host);
    double ComputeFromAnchor(const ParamAccess& params, int paramIdx) const noexcept;
    bool IsAtLeftValue(const ParamAccess& params, int paramIdx) const noexcept;

    const MacroDef* mTable;
    int mNumMacros;
    std::array<std::atomic<double>, kMaxMacros> mAnchorPositions{};
    std::array<std::array<std::atomic<double>, kMaxMacroTargets>, kMaxMacros> mAnchorValues{};
    // Each driven target's value as the last snapshot or idle step left it.
    std::array<std::array<std::atomic<double>, kMaxMacroTargets>, kMaxMacros> mLeftValues{};
    std::atomic<bool> mIsSnapshotTaken{false};
    std::atomic<bool> mIsSnapshotRequested{false};
    std::atomic<bool> mIsApplying{false};
    bool mIsHomeInstalled = false;
    int32_t mLastLinksMask = -1;
    int32_t mLinksRepeatCount = 0;
};

} // namespace nuvel
