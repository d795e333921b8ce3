#pragma once
// One recursive equaliser path: the 24 bands as cascades of state-variable sections, a 128-tap
// minimum-phase correction FIR per chain and the dynamic bands' detectors. The engine runs two: processor 0
// is the minimum-phase path on the input; processor 1 runs only the dynamic part of the dynamic bands on
// the linear-phase path's output, with the equally delayed input as side chain.
//
//   side chain --> detectors (24) --> dynamic gain dB, read at the next control block
//   L, R --> band slots on L and/or R --> chain FIR L, R --+--> L += dM + dS, R += dM - dS
//            M = (L+R)/2, S = (L-R)/2 --> Mid / Side slots --> chain FIR M, S --+ (only while some band or
//                                                                               FIR works on Mid or Side)
//
// Two rates: UpdateControlBlock once per control block (64, 128 or 256 samples) advances the band smoothers,
// switches and redesigns band filter slots and chain FIRs; ProcessBlock runs samples over at most one control
// block. Each band has two filter slots so that a change of type, slope or channel crossfades (30 ms) from
// the old filter to the new one. No latency. The processor owns no heap memory beyond its FIR designer's
// buffers (allocated at construction); nothing allocates afterwards. Audio thread.

#include <cstdint>
#include <vector>

#include "dsp/filters/BandDesign.h"
#include "dsp/filters/BandFilter.h"
#include "dsp/eq/DynamicBand.h"
#include "dsp/eq/EqSettings.h"
#include "dsp/filters/MinimumPhaseFir.h"
#include "dsp/filters/ShortFir.h"
#include "dsp/core/Smoother.h"

namespace nuvel {

// What one processor worked out per band and control block, for a second processor whose side chain hears the same
// input a whole number of control blocks later: the linear path's dynamic part lags the minimum-phase path by the
// kernel's latency, so its bands mostly ask for the shapes designed, and run their detectors from the states and on
// the samples met, that long ago. A design is a pure function of its shape and the grid, and the detectors' run a
// pure function of their settings, states and samples, so what is found here under the same inputs is what the
// second processor would compute. Allocates at construction only; Clear when the grid changes.
class BandHistory {
public:
    // Above the largest lag in control blocks: 34816 samples of latency over control blocks of 256.
    static constexpr int kDepth = 137;
    static constexpr int kMaxControlBlock = 256;

    // The active detectors of one whole control block: their settings and states before and after it, and its
    // side chain.
    struct DetectorBlock {
        std::int64_t block = -1;  // -1 while unfilled
        std::int32_t count = 0;
        std::int32_t numBands = 0;
        DynamicDetectorParams params;
        std::int8_t bands[kNumEqBands] = {};
        EqBandSettings settings[kNumEqBands];
        DynamicBand before[kNumEqBands];
        DynamicBand after[kNumEqBands];
        double sideLeft[kMaxControlBlock] = {};
        double sideRight[kMaxControlBlock] = {};
    };

    BandHistory();
    void Clear() noexcept;
    // The design of band b for the control block starting at side-chain sample `block` x control block.
    void Record(int b, std::int64_t block, const BandShape& shape, const BandDesign& design) noexcept;
    // The design recorded for band b at that control block under exactly this shape, else null.
    const BandDesign* Find(int b, std::int64_t block, const BandShape& shape) const noexcept;
    // The control block the taking processor goes to next (-1: none known), and a request to the cache for band b's
    // record of that control block and a share of its detector record: written long before, they are out of the
    // cache, and the recording processor asks for them band by band while its designs keep it busy, so that they
    // are near once taken. Changes nothing else.
    void Expect(std::int64_t block) noexcept { expected = block; }
    void PrefetchExpected(int b) const noexcept;
    // The detector record of that control block's place (its block field tells whose it is); block >= 0.
    DetectorBlock& Detectors(std::int64_t block) noexcept { return detectorBlocks[static_cast<std::size_t>(block % kDepth)]; }

private:
    struct Entry {
        std::int64_t block = -1;
        BandShape shape;
        BandDesign design;
    };
    std::vector<Entry> entries;  // kDepth x kNumEqBands: a control block's designs side by side
    std::vector<DetectorBlock> detectorBlocks;  // kDepth
    std::int64_t expected = -1;
};

// out[i] = the sum over r of weights[r] x rows[r][i], for i below count: each point from 0 in the rows' order, a product
// and a sum rounded on their own. A chain's summed residual, which the per-control-block work forms over every band.
// Picks one of its two forms at run time: point by point in plain code (the reference), or sixteen points at a time
// whose sums stay in AVX registers across the rows, the same bits (only where hasAvx()). No allocation.
void sumWeightedRows(const double* const* rows, const double* weights, int numRows, double* out, int count) noexcept;
void sumWeightedRowsPlain(const double* const* rows, const double* weights, int numRows, double* out,
                          int count) noexcept;
void sumWeightedRowsAvx(const double* const* rows, const double* weights, int numRows, double* out,
                        int count) noexcept;

// The largest |a[i] - b[i]| for i below count, 0 when none (a NaN difference is passed over): whether a chain's summed
// residual has moved beyond the tolerance since its last design. Its forms as above; the largest is exact, so the
// same in both.
double largestDifference(const double* a, const double* b, int count) noexcept;
double largestDifferencePlain(const double* a, const double* b, int count) noexcept;
double largestDifferenceAvx(const double* a, const double* b, int count) noexcept;

class EqChannelProcessor {
public:
    static constexpr int kMaxControlBlock = 256;
    static constexpr int kNumSlots = 2;
    // One bit per band, every band set.
    static constexpr std::uint32_t kAllBands = (1u << (kNumEqBands - 1) << 1) - 1u;

    struct BandRecord {
        EqBandSettings settings;  // clamped
        Smoother freqSmoother;    // ln Hz
        Smoother gainSmoother;    // dB
        Smoother qSmoother;       // ln q
        BandFilter slots[kNumSlots];
        std::int32_t activeSlot = -1;
        // The slot's fade was moving at the last control block: its chains get one more correction update
        // once the fade has settled, so the correction ends on the settled weight (0 or 1).
        bool fadeWasMoving[kNumSlots] = {};
        DynamicBand dynamic;      // also caches exp of the smoothed logarithms
    };

    // index 0: minimum-phase path; 1: dynamic part on the linear-phase path. Allocates; not on the audio thread.
    explicit EqChannelProcessor(int index);

    // Clamps the bands and sets the smoother targets. No allocation.
    void SetSettings(const EqSettings& settings) noexcept;
    // Rate-dependent constants and grid, then Reset. No allocation.
    void Prepare(double sampleRate, int controlBlock) noexcept;
    // Clears every filter, FIR and detector; smoothers on their targets; the next control block snaps.
    void Reset() noexcept;
    // Smoothers jump to their targets and the next control block snaps the fades; signal state is kept.
    void SnapSmoothers() noexcept;
    // The once-per-control-block work.
    void UpdateControlBlock() noexcept;
    // left and right in place over at most one control block; sideLeft and sideRight feed the detectors.
    void ProcessBlock(double* left, double* right, const double* sideLeft, const double* sideRight,
                      int count) noexcept;
    // Walks count samples (any length) in pieces bounded by the processor's control block, calling
    // UpdateControlBlock at each control-block start.
    // position: the engine's sample index of sideLeft[0], which names the control blocks in a shared design history;
    // negative names none (also the linear path's side chain before the first delayed input).
    void Run(double* left, double* right, const double* sideLeft, const double* sideRight, int count,
             std::int64_t position = -1) noexcept;
    // The processor records its designs into history (records) or takes from it the ones it finds there; null
    // uses none. The history outlives the processor's use of it.
    void ShareDesigns(BandHistory* history, bool records) noexcept
    {
        designHistory = history;
        recordsDesigns = records;
    }

    const BandRecord& Band(int b) const noexcept { return bands[b]; }
    double Scale() const noexcept { return detector.scale; }
    // One bit per band that a control block leaves as it is (see idleBands).
    std::uint32_t IdleBands() const noexcept { return idleBands; }
    // One bit per heard band that the next control blocks leave as they are (see settledBands).
    std::uint32_t SettledBands() const noexcept { return settledBands; }
    // Every band idle or settled and every chain FIR at rest: a control block would change nothing, so Run skips
    // the update and takes several control blocks in one pass.
    bool IsAtRest() const noexcept;
    // While bands move, a chain's correction is redesigned only once its summed residual has left the one of its
    // last design by more than this many nepers at some grid point; once they stop it is designed from the
    // settled residual. 0 redesigns on every move. No allocation.
    void SetCorrectionTolerance(double nepers) noexcept { correctionTolerance = nepers; }
    static constexpr double kDefaultCorrectionTolerance = 2.5e-4;  // about 0.002 dB

private:
    void MarkChains(std::int32_t bits) noexcept;
    void UpdateChainFirs() noexcept;
    bool IsIdleBand(const BandRecord& band) const noexcept;
    bool IsSettledBand(const BandRecord& band) const noexcept;
    void FindIdleBands() noexcept;
    bool TakeDetectors(const int* bandIndices, int numActive, const double* sideLeft, const double* sideRight,
                       int count) noexcept;

    std::uint8_t index = 0;
    BandHistory* designHistory = nullptr;
    bool recordsDesigns = false;
    // The control block under way as named in the history, -1 when its start is not a block boundary there; and the
    // same for the piece ProcessBlock runs while it is that whole control block, else -1.
    std::int64_t historyBlock = -1;
    std::int64_t detectorBlock = -1;
    DynamicDetectorParams detector;  // sample rate, clamped scale and the four detector coefficients
    double fadeStep = 1.0 / 1440.0;  // 30 ms slot fade
    std::int32_t controlBlock = 64;
    std::int32_t controlPos = 0;
    bool hasMidSide = false;
    bool firstBlock = true;
    bool snapPending = false;
    // One bit per band, so that the per-block loops visit only the bands with work: bands with an active slot
    // (set where slots change); bands whose detector may run (dynamic, or an amount left); idle bands, which a
    // control block would leave as they are (no slot, nothing to detect, smoothers settled, not audible).
    std::uint32_t slotBands = 0;
    std::uint32_t detectorBands = 0;
    std::uint32_t idleBands = 0;
    // Settled bands: heard, one slot at rest on its design, smoothers settled, nothing to detect. A control block
    // would compute the same shape and set nothing, so it skips them until new settings, a reset or a snap.
    std::uint32_t settledBands = 0;
    // Some chain FIR is active while no slot uses its chain: a control block may still switch it off.
    bool hasUnusedFir = false;
    // One bit per chain whose correction was designed from designedResidual (else its target came from elsewhere),
    // and per chain whose target lags its residual within the tolerance: the next control block designs it.
    std::int32_t designedChains = 0;
    std::int32_t laggingChains = 0;
    double correctionTolerance = kDefaultCorrectionTolerance;
    static_assert(kNumEqBands <= 32);
    ResponseGrid grid;
    MinimumPhaseFir minimumPhase;
    BandRecord bands[kNumEqBands];
    ShortFir chainFirs[4];  // L, R, Mid, Side
    BandFilterSeries stereoSeries;
    static_assert(kNumEqBands * kNumSlots <= BandFilterSeries::kMaxFilters);
    double unprocessedMid[kMaxControlBlock] = {};
    double unprocessedSide[kMaxControlBlock] = {};
    double processedMid[kMaxControlBlock] = {};
    double processedSide[kMaxControlBlock] = {};
    double residualSum[kResponseGridPoints] = {};
    double designedResidual[4][kResponseGridPoints] = {};
    DetectorScratch detectorScratch;
};

}  // namespace nuvel
