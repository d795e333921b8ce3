/*
 * Filters stereo audio in place through the equaliser bands, one control block at a time. Run cuts
 * the input at control-block boundaries. At each boundary, unless everything is at rest,
 * UpdateControlBlock steps the smoothers and redesigns moved filters, and UpdateChainFirs turns
 * their faded residuals into one correction FIR per chain. ProcessBlock then runs detectors,
 * filter slots and FIRs; the dynamic gain it finds enters the next control block's design. Bit
 * masks over the bands let both stages skip those with nothing to do. A BandHistory lets one
 * processor reuse the designs and detector results another recorded for the same block.
 */
#include "dsp/eq/EqChannelProcessor.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <cmath>
#include <initializer_list>
#include <numbers>

#include "dsp/core/CpuFeatures.h"
#if NUVEL_HAS_AVX2_KERNELS
#include <immintrin.h>
#endif
#if defined(__SSE2__)
#include <xmmintrin.h>
#endif

#include "dsp/eq/EqBandRules.h"

namespace nuvel {

namespace {

constexpr std::int32_t kMidSideBits = kChainMid | kChainSide;

// The target counts as well as the position: a slot about to fade in still stands at 0, yet its
// residual already belongs in the correction.
bool IsAudibleSlot(const BandFilter& slot) noexcept
{
    return slot.fadePosition > 0.0 || slot.fadeTarget > 0.0;
}

// Weight of a slot's residual in its chain's correction: the slot's own fade curve, never quite 0 while the
// slot is still audible.
double ResidualWeight(double fadePosition) noexcept
{
    // At position 0.5 the weight is 0.5. The floor of 0.001 gives about 2.5e-6, so a slot that has
    // just begun its fade still adds a trace.
    if (fadePosition >= 1.0) return 1.0;
    return 0.5 - 0.5 * std::cos(std::numbers::pi * std::max(0.001, fadePosition));
}

// Every point of a within tolerance of b's.
bool IsWithin(const double* a, const double* b, double tolerance) noexcept
{
    return largestDifference(a, b, kResponseGridPoints) <= tolerance;
}

// Calls visit(b) for each set bit b of mask, lowest first.
template <typename Visit>
void ForEachBand(std::uint32_t mask, Visit&& visit)
{
    // The mask is a copy, so a visitor may change the member it came from. Binary 1010 visits 1,
    // then 1010 & 1001 leaves 1000, which visits 3.
    while (mask != 0) {
        visit(std::countr_zero(mask));
        mask &= mask - 1;
    }
}

// The plain form's points from `first` on.
void sumWeightedRowsFrom(int first, const double* const* rows, const double* weights, int numRows, double* out,
                         int count) noexcept
{
    // Serves as the whole plain form when first is 0 and as the tail of the vector form otherwise.
    // With no rows the points become 0.
    for (int i = first; i < count; ++i) {
        double sum = 0.0;
        for (int r = 0; r < numRows; ++r) sum += weights[r] * rows[r][i];
        out[i] = sum;
    }
}

}  // namespace

void sumWeightedRowsPlain(const double* const* rows, const double* weights, int numRows, double* out,
                          int count) noexcept
{
    sumWeightedRowsFrom(0, rows, weights, numRows, out, count);
}

#if NUVEL_HAS_AVX2_KERNELS
// Sixteen points stay in registers while all rows are added, so out is written once per point.
// Products and sums are separate operations, taken from zero in row order as in the plain loop.
NUVEL_TARGET_AVX void sumWeightedRowsAvx(const double* const* rows, const double* weights, int numRows, double* out,
                                         int count) noexcept
{
    int i = 0;
    for (; i + 16 <= count; i += 16) {
        __m256d s0 = _mm256_setzero_pd(), s1 = s0, s2 = s0, s3 = s0;
        for (int r = 0; r < numRows; ++r) {
            const __m256d w = _mm256_set1_pd(weights[r]);
            const double* row = rows[r] + i;
            s0 = _mm256_add_pd(s0, _mm256_mul_pd(w, _mm256_loadu_pd(row)));
            s1 = _mm256_add_pd(s1, _mm256_mul_pd(w, _mm256_loadu_pd(row + 4)));
            s2 = _mm256_add_pd(s2, _mm256_mul_pd(w, _mm256_loadu_pd(row + 8)));
            s3 = _mm256_add_pd(s3, _mm256_mul_pd(w, _mm256_loadu_pd(row + 12)));
        }
        _mm256_storeu_pd(out + i, s0);
        _mm256_storeu_pd(out + i + 4, s1);
        _mm256_storeu_pd(out + i + 8, s2);
        _mm256_storeu_pd(out + i + 12, s3);
    }
    // Fewer than sixteen points remain here: a count of 40 leaves the last 8 to the plain loop.
    sumWeightedRowsFrom(i, rows, weights, numRows, out, count);
}
#else
void sumWeightedRowsAvx(const double* const* rows, const double* weights, int numRows, double* out,
                        int count) noexcept
{
    sumWeightedRowsPlain(rows, weights, numRows, out, count);
}
#endif

double largestDifferencePlain(const double* a, const double* b, int count) noexcept
{
    double largest = 0.0;
    for (int i = 0; i < count; ++i) largest = std::max(largest, std::fabs(a[i] - b[i]));
    return largest;
}

#if NUVEL_HAS_AVX2_KERNELS
NUVEL_TARGET_AVX double largestDifferenceAvx(const double* a, const double* b, int count) noexcept
{
    // std::max(largest, d) keeps largest unless d is larger, as max_pd(d, largest) does (a NaN d included).
    const __m256d magnitude = _mm256_castsi256_pd(_mm256_set1_epi64x(0x7fffffffffffffffLL));
    // The running maximum is kept in eight lanes. Merging them afterwards is allowed because a
    // maximum does not depend on the order of its terms.
    __m256d largest0 = _mm256_setzero_pd(), largest1 = largest0;
    int i = 0;
    for (; i + 8 <= count; i += 8) {
        const __m256d d0 = _mm256_and_pd(_mm256_sub_pd(_mm256_loadu_pd(a + i), _mm256_loadu_pd(b + i)), magnitude);
        const __m256d d1 =
            _mm256_and_pd(_mm256_sub_pd(_mm256_loadu_pd(a + i + 4), _mm256_loadu_pd(b + i + 4)), magnitude);
        largest0 = _mm256_max_pd(d0, largest0);
        largest1 = _mm256_max_pd(d1, largest1);
    }
    alignas(32) double lanes[8];
    _mm256_store_pd(lanes, largest0);
    _mm256_store_pd(lanes + 4, largest1);
    double largest = 0.0;
    for (const double lane : lanes) largest = std::max(largest, lane);
    // The last count % 8 points are compared here, so a count of 13 has 5 left over.
    return std::max(largest, largestDifferencePlain(a + i, b + i, count - i));
}
#else
double largestDifferenceAvx(const double* a, const double* b, int count) noexcept
{
    return largestDifferencePlain(a, b, count);
}
#endif

double largestDifference(const double* a, const double* b, int count) noexcept
{
    return hasAvx() ? largestDifferenceAvx(a, b, count) : largestDifferencePlain(a, b, count);
}

void sumWeightedRows(const double* const* rows, const double* weights, int numRows, double* out, int count) noexcept
{
    if (hasAvx())
        sumWeightedRowsAvx(rows, weights, numRows, out, count);
    else
        sumWeightedRowsPlain(rows, weights, numRows, out, count);
}

// The ring holds kDepth blocks with kNumEqBands neighbouring entries per block, plus one detector
// record per block. Its storage is sized here, once, and recording overwrites it in place.
BandHistory::BandHistory() : entries(static_cast<std::size_t>(kNumEqBands) * kDepth), detectorBlocks(kDepth) {}

// Find refuses negative blocks, so the mark -1 is enough to make a record unreachable. The old
// designs stay in memory until they are overwritten.
void BandHistory::Clear() noexcept
{
    for (Entry& entry : entries) entry.block = -1;
    for (DetectorBlock& detectors : detectorBlocks) detectors.block = -1;
    expected = -1;
}

// Blocks that are kDepth apart share a place, and the later one overwrites the earlier; the stored
// block number tells them apart. The block must not be negative, since its remainder is used as an
// index.
void BandHistory::Record(int b, std::int64_t block, const BandShape& shape, const BandDesign& design) noexcept
{
    Entry& entry = entries[static_cast<std::size_t>(block % kDepth) * kNumEqBands + static_cast<std::size_t>(b)];
    entry.block = block;
    entry.shape = shape;
    entry.design = design;
}

// Hints the cache about the records of the block the taking processor wants next, so the writes to
// them wait less. Nothing is read or changed, and without SSE2 it does nothing.
void BandHistory::PrefetchExpected(int b) const noexcept
{
#if defined(__SSE2__)
    // A negative number means that no block is awaited.
    if (expected < 0) return;
    constexpr std::size_t kLine = 64;
    const auto fetch = [](const void* from, std::size_t bytes) {
        const char* begin = static_cast<const char*>(from);
        for (std::size_t at = 0; at < bytes; at += kLine) _mm_prefetch(begin + at, _MM_HINT_T1);
    };
    const std::size_t place = static_cast<std::size_t>(expected % kDepth);
    fetch(&entries[place * kNumEqBands + static_cast<std::size_t>(b)], sizeof(Entry));
    // The large detector record is split over the bands' calls, rounding up: 10 bytes over 4 bands
    // would give shares of 3, 3, 3 and 1.
    constexpr std::size_t kShare = (sizeof(DetectorBlock) + kNumEqBands - 1) / kNumEqBands;
    const std::size_t from = static_cast<std::size_t>(b) * kShare;
    fetch(reinterpret_cast<const char*>(&detectorBlocks[place]) + from, std::min(kShare, sizeof(DetectorBlock) - from));
#else
    (void)b;
#endif
}

// Both the block number and the exact shape must match; otherwise the result is null and the
// caller designs the band itself. The pointer leads into the ring, so its contents last until that
// place is recorded again.
const BandDesign* BandHistory::Find(int b, std::int64_t block, const BandShape& shape) const noexcept
{
    if (block < 0) return nullptr;
    const Entry& entry = entries[static_cast<std::size_t>(block % kDepth) * kNumEqBands + static_cast<std::size_t>(b)];
    return entry.block == block && entry.shape == shape ? &entry.design : nullptr;
}

// Preparing with default values makes the object usable at once; a later Prepare replaces the rate
// and block size.
EqChannelProcessor::EqChannelProcessor(int processorIndex) : index(static_cast<std::uint8_t>(processorIndex))
{
    Prepare(48000.0, 64);
}

// Moves targets only. The filters follow from the next control block on, and the settings are
// clamped first because the logarithms need a positive frequency and Q.
void EqChannelProcessor::SetSettings(const EqSettings& settings) noexcept
{
    detector.scale = ClampSetting(settings.scale, 0.0, 2.0);
    for (int b = 0; b < kNumEqBands; ++b) {
        BandRecord& band = bands[b];
        band.settings = clampBandSettings(settings.bands[b]);
        // Frequency and Q glide as logarithms, so equal steps are equal ratios: halfway from 1000
        // to 2000 Hz lies near 1414 Hz.
        band.freqSmoother.SetTarget(std::log(band.settings.freq));
        band.gainSmoother.SetTarget(band.settings.gain);
        band.qSmoother.SetTarget(std::log(band.settings.q));
    }
    // New targets or switches can wake a band that the masks currently skip.
    FindIdleBands();
}

// Sets everything that depends on the rate or block size, then resets the filters. The current
// settings are kept.
void EqChannelProcessor::Prepare(double sampleRate, int newControlBlock) noexcept
{
    // Written as a negation so that a NaN rate also falls back to 48 kHz.
    if (!(sampleRate > 0.0)) sampleRate = 48000.0;
    controlBlock = std::clamp(newControlBlock, 1, kMaxControlBlock);
    grid.init(sampleRate);
    // 20 ms time constant at the control-block rate.
    const double coeff = std::exp(-1.0 / (0.02 * sampleRate / controlBlock));
    for (BandRecord& band : bands) {
        for (Smoother* s : {&band.freqSmoother, &band.gainSmoother, &band.qSmoother}) {
            // At 48 kHz with blocks of 64 samples the time constant is 15 control blocks, giving a
            // coefficient of exp(-1/15), about 0.936.
            s->coefficient = coeff;
            s->snap = 1e-9;
        }
    }
    // A full fade takes 30 ms, so the step is 1/1440 per sample at 48 kHz. The inner maximum keeps
    // the step from exceeding 1 at very low rates.
    fadeStep = 1.0 / std::max(1.0, 0.03 * sampleRate);
    detector.Prepare(sampleRate);
    // Designs made for the previous grid and rate no longer fit, so the slots are dropped and
    // built anew.
    Reset();
}

// Returns to silence without losing the settings. With firstBlock set, the next control block puts
// fades and corrections straight at their targets.
void EqChannelProcessor::Reset() noexcept
{
    for (BandRecord& band : bands) {
        band.activeSlot = -1;
        for (BandFilter& slot : band.slots) slot = BandFilter{};
        for (bool& moving : band.fadeWasMoving) moving = false;
        band.freqSmoother.SnapTo(std::log(band.settings.freq));
        band.gainSmoother.SnapTo(band.settings.gain);
        band.qSmoother.SnapTo(std::log(band.settings.q));
        band.dynamic.Reset();
    }
    for (ShortFir& fir : chainFirs) fir.Reset();
    // The stored residuals stay as they are; the cleared bits keep them from being compared with
    // new ones.
    designedChains = 0;
    laggingChains = 0;
    // Starting at a boundary makes the next Run update the bands before it filters anything.
    controlPos = 0;
    hasMidSide = false;
    firstBlock = true;
    slotBands = 0;
    FindIdleBands();
}

// Jumps to the current settings without clearing the filter states. The next control block also
// ends running fades at once, while the corrections still glide, because only firstBlock snaps
// those.
void EqChannelProcessor::SnapSmoothers() noexcept
{
    for (BandRecord& band : bands) {
        band.freqSmoother.SnapTo(std::log(band.settings.freq));
        band.gainSmoother.SnapTo(band.settings.gain);
        band.qSmoother.SnapTo(std::log(band.settings.q));
    }
    snapPending = true;
    FindIdleBands();
}

// An idle band has no filter, no detector at work and no smoother in motion, so stepping it would
// change nothing. A remaining dynamic amount keeps it awake until the amount has decayed to 0.
bool EqChannelProcessor::IsIdleBand(const BandRecord& band) const noexcept
{
    const EqBandSettings& s = band.settings;
    const bool audible = s.on && !s.bypass && (index == 0 || (s.dynamic && isLevelType(s.type)));
    return !audible && band.activeSlot < 0 && !band.slots[0].active && !band.slots[1].active && !s.dynamic &&
           band.dynamic.amount == 0.0 && band.freqSmoother.IsSettled() && band.gainSmoother.IsSettled() &&
           band.qSmoother.IsSettled();
}

// A settled band keeps sounding through one filter whose shape and fade have stopped moving, so
// another control block would give the same design. It still runs in ProcessBlock.
bool EqChannelProcessor::IsSettledBand(const BandRecord& band) const noexcept
{
    const EqBandSettings& s = band.settings;
    const bool audible = s.on && !s.bypass && (index == 0 || (s.dynamic && isLevelType(s.type)));
    if (!audible || band.activeSlot < 0 || band.slots[1 - band.activeSlot].active) return false;
    const BandFilter& slot = band.slots[band.activeSlot];
    // fadeWasMoving must be down too, because the block after a fade ends still has to mark the
    // chains for the final weight.
    return slot.active && slot.designed && slot.fadePosition == slot.fadeTarget &&
           !band.fadeWasMoving[band.activeSlot] && !s.dynamic && band.dynamic.amount == 0.0 &&
           band.freqSmoother.IsSettled() && band.gainSmoother.IsSettled() && band.qSmoother.IsSettled();
}

// Settled bands are all cleared rather than tested, so the next control block visits them once. A
// change of type, slope or channel moves no smoother and would go unnoticed otherwise.
void EqChannelProcessor::FindIdleBands() noexcept
{
    idleBands = 0;
    detectorBands = 0;
    settledBands = 0;
    for (int b = 0; b < kNumEqBands; ++b) {
        const BandRecord& band = bands[b];
        if (IsIdleBand(band)) idleBands |= 1u << b;
        if (band.settings.dynamic || band.dynamic.amount != 0.0) detectorBands |= 1u << b;
    }
}

// Marks the chains whose correction must be recomputed; a stereo band has bits 3 and so marks both
// left and right.
void EqChannelProcessor::MarkChains(std::int32_t bits) noexcept
{
    for (int c = 0; c < 4; ++c)
        if (bits & (1 << c)) chainFirs[c].needsUpdate = 1;
}

// Runs at the start of a control block, before its samples. Each band that is not skipped steps
// its smoothers, settles which slot is current, then redesigns what moved. Corrections and
// detector filters follow once the bands are done.
void EqChannelProcessor::UpdateControlBlock() noexcept
{
    const bool snapFades = firstBlock || snapPending;
    const double scale = detector.scale;
    // The taking processor announces the block it will want next, which the recording one uses for
    // its prefetch. Off the block grid there is none, hence -1.
    if (designHistory && !recordsDesigns) designHistory->Expect(historyBlock >= 0 ? historyBlock + 1 : -1);

    for (int b = 0; b < kNumEqBands; ++b) {
        if ((idleBands | settledBands) & (1u << b)) continue;
        BandRecord& band = bands[b];
        const EqBandSettings& s = band.settings;
        // Only a dynamic band's records are taken.
        if (designHistory && recordsDesigns && s.dynamic) designHistory->PrefetchExpected(b);
        band.freqSmoother.Step();
        band.gainSmoother.Step();
        band.qSmoother.Step();

        // Processor 1 runs only bands whose gain moves with the level, and only their dynamic part.
        const bool audible = s.on && !s.bypass && (index == 0 || (s.dynamic && isLevelType(s.type)));
        if (audible) {
            // The slot remembers the structure it was built for. Changes of frequency, gain or Q
            // keep the slot, and a change of type, slope or channel needs a second one.
            const BandFilter* current = band.activeSlot >= 0 ? &band.slots[band.activeSlot] : nullptr;
            if (!current || current->builtType != s.type || current->builtSlope != s.slope ||
                current->builtChannel != s.channel) {
                // New structure: fade a fresh filter in beside the old one.
                const int next = band.activeSlot >= 0 ? 1 - band.activeSlot : 0;
                BandFilter& slot = band.slots[next];
                // The spare slot may still be fading out from an earlier change. It is cut off
                // here, so its chains need a correction without its residual.
                if (slot.active) MarkChains(slot.chainBits);
                // With no current filter there is nothing to glide from, so the band starts at its
                // set values instead of sweeping towards them.
                if (band.activeSlot < 0) {
                    band.freqSmoother.SnapToTarget();
                    band.gainSmoother.SnapToTarget();
                    band.qSmoother.SnapToTarget();
                }
                slot = BandFilter{};
                band.fadeWasMoving[next] = false;
                slot.active = true;
                slot.builtType = s.type;
                slot.builtSlope = s.slope;
                slot.builtChannel = s.channel;
                slot.chainBits = chainBits(s.channel);
                // The old filter stays active and fades out beside the new one.
                if (band.activeSlot >= 0) band.slots[band.activeSlot].fadeTarget = 0.0;
                band.activeSlot = next;
            }
        } else if (band.activeSlot >= 0) {
            // Switching off starts a fade; the slot is released further down, in the first control
            // block that finds the fade at 0.
            band.slots[band.activeSlot].fadeTarget = 0.0;
            band.activeSlot = -1;
        }

        for (int j = 0; j < kNumSlots; ++j) {
            BandFilter& slot = band.slots[j];
            if (!slot.active) continue;
            const bool isCurrent = j == band.activeSlot;
            // An outgoing slot whose fade has ended is released, and its residual has to leave the
            // correction. A current slot stays even at 0, as it may be needed again.
            if (!isCurrent && !IsAudibleSlot(slot)) {
                MarkChains(slot.chainBits);
                slot.active = false;
                continue;
            }
            // The built type is used rather than the setting, so an outgoing filter keeps its kind
            // while its successor fades in.
            const std::int32_t type = slot.builtType;
            // The exponentials are cached in the band, and the detector filter set below asks for
            // the same logarithms again.
            const double f = band.dynamic.FreqFromLog(band.freqSmoother.current);
            double q = band.dynamic.QFromLog(band.qSmoother.current);
            // Processor 1 leaves out the set gain, so its filter carries the dynamic gain alone.
            const double gain = index == 0 ? band.gainSmoother.current : 0.0;
            const double dyn = isLevelType(type) ? band.dynamic.dynamicGainDb : 0.0;
            double g = 0.0;
            // With Scale 0.5, a set gain of 6 dB and a dynamic gain of -2 dB, a band without macro
            // gets 0.5 * 6 - 2 = 1 dB.
            if (isGainType(type)) g = std::clamp((s.macro ? 1.0 : scale) * gain + dyn, -60.0, 60.0);
            // Proportional Q follows the moving gain: at 1 dB the factor is 10^(-11/40), about
            // 0.53, so a Q of 2 becomes about 1.06.
            if (s.propQ && isLevelType(type))
                q = std::clamp(std::pow(10.0, (std::fabs(g) - 12.0) / 40.0) * q, 0.1, 40.0);
            const bool flat = isLevelType(type) && g == 0.0;
            // A level band at exactly 0 dB fades out but keeps its slot, and fades back in as soon
            // as its gain leaves 0. An outgoing slot keeps its target of 0.
            if (isCurrent) slot.fadeTarget = flat ? 0.0 : 1.0;
            if (snapFades) slot.fadePosition = slot.fadeTarget;

            const BandShape shape{type, f, g, q, slot.builtSlope};
            // The comparison is exact, so a band that is visited but has not moved skips the
            // costly design.
            if (!slot.designed || !(slot.shape == shape)) {
                // Sharing needs a current slot and a block on the common grid; the recording side
                // stores designs, the other side looks them up.
                const bool isShared = isCurrent && designHistory && historyBlock >= 0;
                const BandDesign* known =
                    isShared && !recordsDesigns ? designHistory->Find(b, historyBlock, shape) : nullptr;
                if (known)
                    slot.design = *known;
                else
                    realizeBand(shape, grid, slot.design);
                // Processor 1 runs only the dynamic part of dynamic bands.
                if (isShared && recordsDesigns && s.dynamic && isLevelType(type))
                    designHistory->Record(b, historyBlock, shape, slot.design);
                // The filter receives the block length along with its new design, so that its
                // coefficients ramp there instead of jumping.
                slot.setTargets(slot.design, controlBlock);
                slot.shape = shape;
                MarkChains(slot.chainBits);
            }
            slot.flat = flat;
            // The corrections follow the fade, and take its settled weight once it has ended.
            const bool isFading =
                slot.fadePosition != slot.fadeTarget || (slot.fadePosition > 0.0 && slot.fadePosition < 1.0);
            if (isFading || band.fadeWasMoving[j]) MarkChains(slot.chainBits);
            band.fadeWasMoving[j] = isFading;
        }
        const std::uint32_t bit = 1u << b;
        // ProcessBlock and UpdateChainFirs walk this mask, so a band must stay in it while either
        // slot is active, fading ones included.
        slotBands = (band.slots[0].active || band.slots[1].active) ? slotBands | bit : slotBands & ~bit;
        // Nothing else changes a band between control blocks but new settings, a reset or a snap.
        if (IsIdleBand(band)) idleBands |= bit;
        detectorBands = (s.dynamic || band.dynamic.amount != 0.0) ? detectorBands | bit : detectorBands & ~bit;
        // The bit is only ever set here; FindIdleBands clears it when settings change, on a snap
        // or on a reset.
        if (IsSettledBand(band)) settledBands |= bit;
    }

    // Needs the designs of all bands, and reads firstBlock and snapPending, so it sits after the
    // loop and before the flags are cleared.
    UpdateChainFirs();
    firstBlock = false;
    snapPending = false;

    ForEachBand(detectorBands, [&](int b) {
        BandRecord& band = bands[b];
        // A band that is no longer dynamic still needs its detector filter while its amount
        // decays.
        if (band.settings.dynamic || band.dynamic.amount > 0.0)
            setDetectorFilter(band.dynamic, band.dynamic.FreqFromLog(band.freqSmoother.current),
                              band.dynamic.QFromLog(band.qSmoother.current), detector.sampleRate);
    });
}

// Gives each marked chain one of three targets: a unit impulse when nothing is audible, left's
// copy for an identical right, or a design from the weighted residuals. Left comes first because
// right may copy it.
void EqChannelProcessor::UpdateChainFirs() noexcept
{
    // Audible chains need a correction. Used chains also count slots that are active but silent,
    // and these keep a FIR from being retired.
    std::int32_t audibleChains = 0;
    std::int32_t usedChains = 0;
    bool leftRightDiffer = false;
    ForEachBand(slotBands, [&](int b) {
        for (const BandFilter& slot : bands[b].slots) {
            if (!slot.active) continue;
            usedChains |= slot.chainBits;
            if (IsAudibleSlot(slot)) {
                audibleChains |= slot.chainBits;
                // True for a slot on exactly one of left and right. Stereo slots have both bits
                // and Mid or Side slots neither, so they leave the two alike.
                if (((slot.chainBits & kChainLeft) != 0) != ((slot.chainBits & kChainRight) != 0))
                    leftRightDiffer = true;
            }
        }
    });

    for (int c = 0; c < 4; ++c) {
        ShortFir& fir = chainFirs[c];
        const std::int32_t bit = 1 << c;
        // A lagging chain is visited again even when nothing marked it. mayLag is then false, so
        // it gets its exact design as soon as its bands rest.
        if (!fir.needsUpdate && !(laggingChains & bit)) continue;
        // Only a chain whose bands moved in this control block may keep a correction that lags them a little.
        const bool mayLag = fir.needsUpdate && fir.active && !firstBlock && !snapPending;
        fir.needsUpdate = 0;
        laggingChains &= ~bit;
        if (!(audibleChains & bit)) {
            designedChains &= ~bit;
            if (!fir.active) continue;
            // An active FIR glides to passing the signal unchanged before it is switched off.
            ShortFir::SetUnitImpulse(fir.target);
        } else if (bit == kChainRight && !leftRightDiffer) {
            // Right now holds a copied target, so its own stored residual no longer describes it.
            designedChains &= ~bit;
            // When left catches up later, right has to be visited again to copy the result.
            if (laggingChains & kChainLeft) laggingChains |= bit;
            // Left kept its correction: so does right, which already has it, glide and all.
            if (fir.active && std::equal(std::begin(fir.target), std::end(fir.target), chainFirs[0].target)) continue;
            std::copy(std::begin(chainFirs[0].target), std::end(chainFirs[0].target), fir.target);
        } else {
            const double* rows[kNumEqBands * kNumSlots];
            double weights[kNumEqBands * kNumSlots];
            int numRows = 0;
            ForEachBand(slotBands, [&](int b) {
                for (const BandFilter& slot : bands[b].slots) {
                    if (!slot.active || !(slot.chainBits & bit) || !IsAudibleSlot(slot)) continue;
                    weights[numRows] = ResidualWeight(slot.fadePosition);
                    rows[numRows++] = slot.design.residual;
                }
            });
            sumWeightedRows(rows, weights, numRows, residualSum, kResponseGridPoints);
            double* designed = designedResidual[c];
            // The comparison is with the residual of the last design, not of the last block, so
            // small moves cannot pile up. With a tolerance of 0.1 and steps of 0.04, the third
            // step reaches 0.12 and forces a design.
            if (mayLag && (designedChains & bit) && IsWithin(residualSum, designed, correctionTolerance)) {
                laggingChains |= bit;
                continue;
            }
            minimumPhase.Design(residualSum, fir.target);
            std::copy(std::begin(residualSum), std::end(residualSum), designed);
            designedChains |= bit;
        }
        if (!fir.active) fir.Activate();
        // After a reset there is no earlier response to glide from, so the first correction
        // applies at once.
        if (firstBlock)
            fir.SnapToTarget();
        else
            fir.GlideToTarget(controlBlock);
    }

    hasUnusedFir = false;
    for (int c = 0; c < 4; ++c) {
        ShortFir& fir = chainFirs[c];
        // A FIR is retired once its glide is over, no active slot uses its chain and it has become
        // a unit impulse, so removing it changes nothing audible.
        if (fir.active && fir.rampLeft == 0 && !(usedChains & (1 << c)) && fir.HasUnitImpulse()) fir.active = 0;
        // A FIR without users is still on its way out. This flag keeps IsAtRest false, so control
        // blocks go on until it is retired.
        hasUnusedFir |= fir.active && !(usedChains & (1 << c));
    }
    // A Mid or Side FIR still gliding out needs the mid/side coding even after its last slot has
    // gone.
    hasMidSide = (audibleChains & kMidSideBits) != 0 || chainFirs[2].active || chainFirs[3].active;
}

// Filters one piece in place: detectors, left and right slots with their corrections, then Mid and
// Side around the result. While hasMidSide is set, count must not exceed kMaxControlBlock, the
// size of the Mid/Side buffers.
void EqChannelProcessor::ProcessBlock(double* left, double* right, const double* sideLeft, const double* sideRight,
                                      int count) noexcept
{
    if (count <= 0) return;

    ActiveDetector active[kNumEqBands];
    int activeBands[kNumEqBands];
    int numActive = 0;
    ForEachBand(detectorBands, [&](int b) {
        BandRecord& band = bands[b];
        const EqBandSettings& s = band.settings;
        // Active dynamic bands are collected and detected together.
        if (s.on && !s.bypass && s.dynamic && isLevelType(s.type)) {
            activeBands[numActive] = b;
            active[numActive++] = {&s, &band.dynamic};
            return;
        }
        // A band letting go stops once its amount is 0.
        for (int i = 0; i < count && band.dynamic.amount != 0.0; ++i)
            detectBand(detector, s, band.dynamic, false, sideLeft[i], sideRight[i]);
    });
    // Records cover whole control blocks on the common grid; any other piece is detected here
    // without sharing.
    const bool isShared = designHistory && detectorBlock >= 0 && numActive > 0 && count <= BandHistory::kMaxControlBlock;
    if (!(isShared && !recordsDesigns && TakeDetectors(activeBands, numActive, sideLeft, sideRight, count))) {
        BandHistory::DetectorBlock* record = isShared && recordsDesigns ? &designHistory->Detectors(detectorBlock) : nullptr;
        if (record) {
            // The record carries -1 while it is being filled and gets its number after the results
            // are in, so a half-written one does not match.
            record->block = -1;
            record->count = count;
            record->numBands = numActive;
            record->params = detector;
            for (int d = 0; d < numActive; ++d) {
                record->bands[d] = static_cast<std::int8_t>(activeBands[d]);
                record->settings[d] = bands[activeBands[d]].settings;
                // The state before detection is kept because the taker may use the result only if
                // it starts from the same state.
                record->before[d] = bands[activeBands[d]].dynamic;
            }
            std::copy_n(sideLeft, count, record->sideLeft);
            std::copy_n(sideRight, count, record->sideRight);
        }
        detectActiveBands(detector, active, numActive, sideLeft, sideRight, count, detectorScratch);
        if (record) {
            for (int d = 0; d < numActive; ++d) record->after[d] = bands[activeBands[d]].dynamic;
            record->block = detectorBlock;
        }
    }

    // Settled stereo slots run together in one pass, and stereo slots gliding through the piece in groups; any other
    // slot that touches the buffers runs what was collected so far first, so every slot sees its input in the band
    // order.
    BandFilter* glides[BandFilter::kMaxGlideGroup];
    int numGlides = 0;
    const auto runGlides = [&] {
        // A lone glide takes the ordinary path; the grouped one is for two or more.
        if (numGlides == 1)
            glides[0]->process(fadeStep, left, right, count);
        else if (numGlides > 1)
            BandFilter::glideTogether(glides, numGlides, left, right, count);
        numGlides = 0;
    };
    ForEachBand(slotBands, [&](int b) {
        for (BandFilter& slot : bands[b].slots) {
            if (!slot.active || !(slot.chainBits & (kChainLeft | kChainRight))) continue;
            const bool isStereo = (slot.chainBits & kChainLeft) && (slot.chainBits & kChainRight);
            if (isStereo && slot.rampRemaining > 0 && slot.glidesThrough(count)) {
                // Earlier settled slots run before the glide is collected, and glides are flushed
                // before a settled slot is added. At most one of the two collections is therefore
                // waiting at a time, which keeps the band order.
                stereoSeries.Run(left, right, count);
                glides[numGlides++] = &slot;
                if (numGlides == BandFilter::kMaxGlideGroup) runGlides();
                continue;
            }
            if (numGlides > 0) runGlides();
            if (isStereo && slot.isSettledHeard()) {
                stereoSeries.Add(slot);
                continue;
            }
            // A slot resting at 0 with no ramp leaves the audio alone, so the collected series can
            // carry on past it.
            if (slot.rampRemaining > 0 || slot.fadePosition > 0.0 || slot.fadeTarget > 0.0)
                stereoSeries.Run(left, right, count);
            slot.process(fadeStep, (slot.chainBits & kChainLeft) ? left : nullptr,
                         (slot.chainBits & kChainRight) ? right : nullptr, count);
        }
    });
    // Whatever is still collected has to run before the corrections, which filter the finished
    // output of the slots.
    if (numGlides > 0) runGlides();
    stereoSeries.Run(left, right, count);
    chainFirs[0].Process(left, count);
    chainFirs[1].Process(right, count);

    if (!hasMidSide) {
        // Keep Mid and Side slots' ramps and fades on time while no mid/side coding runs.
        ForEachBand(slotBands, [&](int b) {
            for (BandFilter& slot : bands[b].slots)
                if (slot.active && (slot.chainBits & kMidSideBits)) slot.advance(fadeStep, count);
        });
        return;
    }

    for (int i = 0; i < count; ++i) {
        const double m = 0.5 * (left[i] + right[i]);
        const double d = 0.5 * (left[i] - right[i]);
        // The unprocessed copies are kept so that the change can be measured afterwards.
        unprocessedMid[i] = processedMid[i] = m;
        unprocessedSide[i] = processedSide[i] = d;
    }
    ForEachBand(slotBands, [&](int b) {
        for (BandFilter& slot : bands[b].slots) {
            if (!slot.active || !(slot.chainBits & kMidSideBits)) continue;
            // A slot here has either the Mid or the Side bit, so it gets one buffer. These slots
            // follow all left and right slots, whatever their band number.
            slot.process(fadeStep, (slot.chainBits & kChainMid) ? processedMid : processedSide, nullptr, count);
        }
    });
    chainFirs[2].Process(processedMid, count);
    chainFirs[3].Process(processedSide, count);
    for (int i = 0; i < count; ++i) {
        // Only the change goes back to left and right, so untouched Mid and Side add nothing. With
        // left 1 and right 0.5, mid is 0.75; doubling it gives dM = 0.75 and outputs of 1.75 and
        // 1.25.
        const double dM = processedMid[i] - unprocessedMid[i];
        const double dS = processedSide[i] - unprocessedSide[i];
        left[i] += dM + dS;
        right[i] += dM - dS;
    }
}

// Copies the recorded end states instead of running the detectors, provided all their inputs
// match. On false no band has been changed, and the caller detects as usual. designHistory must be
// set and detectorBlock not negative.
bool EqChannelProcessor::TakeDetectors(const int* bandIndices, int numActive, const double* sideLeft,
                                       const double* sideRight, int count) noexcept
{
    // All or none: the detectors' exponentials are taken together across the bands, so a band's bits depend on
    // which others run beside it.
    const BandHistory::DetectorBlock& record = designHistory->Detectors(detectorBlock);
    // Bits are compared rather than values because the states hold caches that start as NaN, and
    // NaN never equals itself.
    const auto sameBits = [](const auto& a, const auto& b) { return std::memcmp(&a, &b, sizeof(a)) == 0; };
    if (record.block != detectorBlock || record.count != count || record.numBands != numActive ||
        !sameBits(record.params, detector))
        return false;
    // The same bands must run in the same order, with equal settings and identical starting
    // states.
    for (int d = 0; d < numActive; ++d) {
        const BandRecord& band = bands[bandIndices[d]];
        if (record.bands[d] != bandIndices[d] || !(record.settings[d] == band.settings) ||
            !sameBits(record.before[d], band.dynamic))
            return false;
    }
    // The side-chain samples are compared last, after the cheaper tests on the record have passed.
    if (std::memcmp(record.sideLeft, sideLeft, sizeof(double) * static_cast<std::size_t>(count)) != 0 ||
        std::memcmp(record.sideRight, sideRight, sizeof(double) * static_cast<std::size_t>(count)) != 0)
        return false;
    // The end state carries levels, amount, hold and dynamic gain, so the next control block goes
    // on as if the detectors had run here.
    for (int d = 0; d < numActive; ++d) bands[bandIndices[d]].dynamic = record.after[d];
    return true;
}

// True when a further control block would change nothing: no snap is pending, no correction lags
// or glides, and all bands are idle or settled. Dynamic bands are neither, so one of them keeps
// the blocks running.
bool EqChannelProcessor::IsAtRest() const noexcept
{
    if (firstBlock || snapPending || hasUnusedFir || laggingChains != 0 || (idleBands | settledBands) != kAllBands)
        return false;
    for (const ShortFir& fir : chainFirs)
        if (fir.needsUpdate || fir.rampLeft > 0) return false;
    return true;
}

// Splits any count at the control-block boundaries; controlPos carries the offset between calls.
// With blocks of 64, a call of 100 samples runs 64 and 36, and the next call first finishes the
// remaining 28.
void EqChannelProcessor::Run(double* left, double* right, const double* sideLeft, const double* sideRight,
                             int count, std::int64_t position) noexcept
{
    int done = 0;
    while (done < count) {
        if (controlPos == 0 && IsAtRest()) {
            // Nothing moves from one control block to the next, and a pass gives the same output however the
            // samples are cut, so the blocks run as one; the Mid/Side buffers hold one largest control block.
            const int length = hasMidSide ? std::min(count - done, kMaxControlBlock) : count - done;
            detectorBlock = -1;
            ProcessBlock(left + done, right + done, sideLeft + done, sideRight + done, length);
            // Keeps the block phase as if the blocks had been cut: 150 samples with blocks of 64
            // leave an offset of 22.
            controlPos = length % controlBlock;
            done += length;
            continue;
        }
        if (controlPos == 0) {
            const std::int64_t at = position + done;
            // Blocks are shared only when they start on a multiple of the block size: sample 128
            // with blocks of 64 is block 2, while 130 or a negative position gives -1.
            historyBlock = position >= 0 && at % controlBlock == 0 ? at / controlBlock : -1;
            UpdateControlBlock();
        }
        const int length = std::min(count - done, controlBlock - controlPos);
        // A control block cut short by the end of the call is not shared, since a record holds one
        // full block.
        detectorBlock = controlPos == 0 && length == controlBlock ? historyBlock : -1;
        ProcessBlock(left + done, right + done, sideLeft + done, sideRight + done, length);
        detectorBlock = -1;
        controlPos += length;
        if (controlPos >= controlBlock) controlPos = 0;
        done += length;
    }
}

}  // namespace nuvel
