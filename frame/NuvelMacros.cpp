/*
 * Computes what the macros make of their targets and writes it to the parameters. TakeSnapshot
 * records the anchor; ComputeFromAnchor adds to an anchored value how far the curves have moved
 * since, for ComputeTargetValue and for the idle step OnMacroChange alike. OnMacroChange writes
 * the results as gestures and notes them in mLeftValues, by which OnParamChange tells an edit,
 * which re-anchors, from the engine's own write coming back. Off the user-interface thread a
 * snapshot is only requested through a flag, which a later call on that thread serves.
 */
#include "frame/NuvelMacros.h"

#include "dsp/core/Rounding.h"
#include "frame/ParamSeqLock.h"

#include <algorithm>
#include <cmath>

namespace nuvel {
namespace {

// Bounds the second index of the anchor arrays, which have kMaxMacroTargets slots per macro; a
// negative count gives no targets.
int NumDriven(const MacroDef& macro) noexcept { return std::clamp(macro.numTargets, 0, kMaxMacroTargets); }

// Clears the applying flag however the writes end.
struct ApplyingScope {
    std::atomic<bool>& flag;
    explicit ApplyingScope(std::atomic<bool>& f) noexcept : flag(f) { flag.store(true, std::memory_order_release); }
    ~ApplyingScope() { flag.store(false, std::memory_order_release); }
};

} // namespace

double MacroCurveValue(const MacroTarget& target, double position) noexcept
{
    if (target.points == nullptr || target.numPoints <= 0)
        return 0.0;
    const double p = std::clamp(position, 0.0, 1.0);
    const MacroBreakpoint* pts = target.points;
    const int last = target.numPoints - 1;
    double value = pts[0].y;
    // At or past the last breakpoint its value holds, for stairs and lines alike.
    if (p >= pts[last].x) {
        value = pts[last].y;
    } else if (target.isStairs) {
        // The last breakpoint at or below p wins: with steps at 0, 0.5 and 1, a position of
        // exactly 0.5 already gives the second value.
        for (int k = 1; k <= last && pts[k].x <= p; ++k)
            value = pts[k].y;
    } else {
        for (int k = 0; k < last; ++k) {
            if (p <= pts[k + 1].x) {
                const double width = pts[k + 1].x - pts[k].x;
                // Two breakpoints at one position would divide by zero; the earlier one's value is
                // taken then. Otherwise t is the share of the way: from (0, 10) to (0.5, 20), p =
                // 0.25 gives t = 0.5 and 15.
                const double t = width > 0.0 ? (p - pts[k].x) / width : 0.0;
                value = pts[k].y + (pts[k + 1].y - pts[k].y) * t;
                break;
            }
        }
    }
    if (target.isWhole)
        return roundHalfAwayFromZero(value);
    // Hundredths after the binary noise below a millionth of one is rounded off, so that a decimal half rounds up.
    return roundHalfAwayFromZero(roundHalfAwayFromZero(value * 1e8) / 1e6) / 100.0;
}

MacroEngine::MacroEngine(const MacroDef* table, int count) noexcept
    : mTable(table), mNumMacros(table == nullptr ? 0 : std::clamp(count, 0, kMaxMacros))
{
}

// Walks the full numTargets rather than NumDriven, so the table's target array must really be that
// long.
bool MacroEngine::IsTarget(int paramIdx) const noexcept
{
    for (int i = 0; i < mNumMacros; ++i) {
        const MacroDef& macro = mTable[i];
        for (int j = 0; j < macro.numTargets; ++j)
            if (macro.targets[j].paramIdx == paramIdx)
                return true;
    }
    return false;
}

void MacroEngine::TakeSnapshot(MacroHost& host)
{
    // Keeps audio-thread readers from adopting a mix of old and new anchor. The stores inside can
    // be relaxed because the sequence counter, not their order, tells a reader whether the set is
    // whole.
    WriteWindow window(host.SeqLock());
    // Cleared first: a request arriving while the anchor is written asks for a newer one.
    mIsSnapshotRequested.store(false, std::memory_order_release);
    for (int i = 0; i < mNumMacros; ++i) {
        const MacroDef& macro = mTable[i];
        mAnchorPositions[i].store(host.GetNormalized(macro.paramIdx), std::memory_order_relaxed);
        for (int j = 0; j < NumDriven(macro); ++j) {
            const double value = host.GetValue(macro.targets[j].paramIdx);
            mAnchorValues[i][j].store(value, std::memory_order_relaxed);
            // A fresh anchor is also the value last left in place, so IsAtLeftValue holds for an
            // untouched target from here on.
            mLeftValues[i][j].store(value, std::memory_order_relaxed);
        }
    }
    mIsSnapshotTaken.store(true, std::memory_order_release);
}

void MacroEngine::SnapshotTargets(MacroHost& host)
{
    if (host.IsUIThread())
        TakeSnapshot(host);
    else
        mIsSnapshotRequested.store(true, std::memory_order_release);
}

double MacroEngine::ComputeTargetValue(MacroHost& host, int paramIdx)
{
    const bool isRequested = mIsSnapshotRequested.load(std::memory_order_acquire);
    if (!mIsSnapshotTaken.load(std::memory_order_acquire) || isRequested) {
        // Until the factory presets are in, no anchor is taken here and the parameter's own value
        // stands.
        if (!host.FactoryPresetsInstalled())
            return host.GetValue(paramIdx);
        if (!host.IsUIThread()) {
            // The snapshot is the idle step's to take; it will anchor every target at its present value.
            mIsSnapshotRequested.store(true, std::memory_order_release);
            return host.GetValue(paramIdx);
        }
        TakeSnapshot(host);
    }
    return ComputeFromAnchor(host, paramIdx);
}

double MacroEngine::ComputeFromAnchor(const ParamAccess& params, int paramIdx) const noexcept
{
    bool isMatched = false;
    bool isWhole = false;
    double base = 0.0;
    double sum = 0.0;
    for (int i = 0; i < mNumMacros; ++i) {
        const MacroDef& macro = mTable[i];
        for (int j = 0; j < NumDriven(macro); ++j) {
            const MacroTarget& target = macro.targets[j];
            if (target.paramIdx != paramIdx)
                continue;
            // A target driven by several macros has the same anchored value in each slot, as one
            // snapshot filled them all, so the first match supplies the base and only the curve
            // differences add up.
            if (!isMatched) {
                isMatched = true;
                base = mAnchorValues[i][j].load(std::memory_order_relaxed);
                isWhole = target.isWhole;
            }
            const double anchor = mAnchorPositions[i].load(std::memory_order_relaxed);
            const double present = params.GetNormalized(macro.paramIdx);
            // Only the curve's movement since the anchor counts: on a line from 0 to 10, a macro
            // moved from 0.2 to 0.5 adds 5 - 2 = 3, so an anchored 4 becomes 7. A macro that has
            // not moved adds nothing.
            if (std::abs(present - anchor) > 1e-9)
                sum += MacroCurveValue(target, present) - MacroCurveValue(target, anchor);
        }
    }
    if (!isMatched)
        return params.GetValue(paramIdx);
    // Returned without clamping or rounding, so a saved value finer than the curve's steps
    // survives while the macros rest.
    if (sum == 0.0)
        return base;
    const double value = std::clamp(base + sum, params.GetMin(paramIdx), params.GetMax(paramIdx));
    return isWhole ? roundHalfAwayFromZero(value) : value;
}

void MacroEngine::OnMacroChange(MacroHost& host, int linksCtrlTag)
{
    if (!mIsHomeInstalled) {
        // The handler holds this engine and the host by address, so both must outlive its last
        // call.
        host.SetMacroHomeHandler([this, &host](int paramIdx) { return GoHome(host, paramIdx); });
        mIsHomeInstalled = true;
    }
    if (!mIsSnapshotTaken.load(std::memory_order_acquire) || mIsSnapshotRequested.load(std::memory_order_acquire))
        TakeSnapshot(host);
    {
        // While this lives, OnParamChange ignores changes; without it, the engine's own writes
        // would re-anchor in the middle of the loop.
        ApplyingScope applying(mIsApplying);
        for (int i = 0; i < mNumMacros; ++i) {
            const MacroDef& macro = mTable[i];
            for (int j = 0; j < NumDriven(macro); ++j) {
                const int idx = macro.targets[j].paramIdx;
                // From the anchor just taken: a request arriving meanwhile waits for the next tick, so that every
                // target of this tick follows the same anchor.
                const double value = host.Constrain(idx, ComputeFromAnchor(host, idx));
                const double normalized = std::clamp(host.ToNormalized(idx, value), 0.0, 1.0);
                // The value as it will read back after the trip through normalised form. Comparing
                // the parameter with the unconverted value could show a tiny difference on every
                // tick and send gestures without end.
                const double reached = host.Constrain(idx, host.FromNormalized(idx, normalized));
                const double range = host.GetMax(idx) - host.GetMin(idx);
                // The tolerance scales with the parameter: a range of 100 allows 1e-10.
                if (std::abs(host.GetValue(idx) - reached) > range * 1e-12)
                    host.SetParamByGesture(idx, normalized);
                mLeftValues[i][j].store(reached, std::memory_order_relaxed);
            }
        }
    }
    // One bit per macro, so four macros give 15. The initial mLastLinksMask of -1 matches no mask,
    // which makes the first call send.
    const int32_t mask = mNumMacros > 0 ? (1 << mNumMacros) - 1 : 0;
    if (mask == mLastLinksMask) {
        ++mLinksRepeatCount;
        if (mLinksRepeatCount < kMacroLinksRepeatTicks)
            return;
    }
    mLastLinksMask = mask;
    mLinksRepeatCount = 0;
    // The page reads the value as a bit mask over the macros scaled by 2^count - 1; every macro drives.
    host.SendControlValue(linksCtrlTag, mNumMacros > 0 ? 1.0 : 0.0);
}

bool MacroEngine::GoHome(MacroHost& host, int paramIdx)
{
    for (int i = 0; i < mNumMacros; ++i) {
        if (mTable[i].paramIdx != paramIdx)
            continue;
        // Moves only the macro; its targets follow at the next OnMacroChange, when its curve
        // difference is back to zero.
        host.SetParamByGesture(paramIdx, mAnchorPositions[i].load(std::memory_order_relaxed));
        return true;
    }
    return false;
}

bool MacroEngine::IsAtLeftValue(const ParamAccess& params, int paramIdx) const noexcept
{
    if (!IsSnapshotTaken())
        return false;
    for (int i = 0; i < mNumMacros; ++i) {
        const MacroDef& macro = mTable[i];
        for (int j = 0; j < NumDriven(macro); ++j) {
            if (macro.targets[j].paramIdx != paramIdx)
                continue;
            // The same tolerance as in OnMacroChange, so a value that counted as reached there
            // also counts as left here.
            const double range = params.GetMax(paramIdx) - params.GetMin(paramIdx);
            return std::abs(params.GetValue(paramIdx) - mLeftValues[i][j].load(std::memory_order_relaxed)) <=
                   range * 1e-12;
        }
    }
    return false;
}

void MacroEngine::OnParamChange(MacroHost& host, int paramIdx, bool isResetOrPresetRecall)
{
    // A reset or recall changes many parameters in turn, and anchoring on one of them would catch
    // the set half changed.
    if (isResetOrPresetRecall || IsApplying() || !IsTarget(paramIdx))
        return;
    // A VST 3 host hands the engine's own writes back to the processor. Re-anchoring on that echo would take the
    // macros' present positions as the anchor and so swallow a macro move the next idle step has still to apply.
    if (IsAtLeftValue(host, paramIdx))
        return;
    SnapshotTargets(host);
}

} // namespace nuvel
