/*
 * Push fills 100 ms blocks with K-weighted energy, and EndBlock turns each full block into a
 * window mean that the absolute gate either rejects or enters in the fading histogram, from which
 * integratedPower and targetDb are derived. Prepare sets the coefficients for the rate and ends in
 * Reset, so it comes before the first Push. hasSound and silentLead link EndBlock, which goes back
 * to waiting after a silent window, with WaitForSound, which ends the wait. The histogram and
 * gatedBlocks outlive Reset, so learning carries on.
 */
#include "dsp/dynamics/LoudnessMeter.h"

#include <algorithm>
#include <cmath>

#include "dsp/core/Rounding.h"

namespace nuvel {

namespace {

// BS.1770 K-weighting constants: the shelf's gain (3.999843853973347 dB) and its shape, the high-pass corner
// (38.13547087602444 Hz), each with its Q; the tan arguments are pi times the corner frequency.
constexpr double kShelfGainLog10 = 0.19999219269866736;
constexpr double kShelfBandExponent = 0.4996667741545416;
constexpr double kShelfPiHz = 5284.078578647628;
constexpr double kShelfQ = 0.7071752369554196;
constexpr double kHighPassPiHz = 119.8061151453059;
constexpr double kHighPassQ = 0.5003270373238773;
// BS.1770's offset between the mean square and LUFS.
constexpr double kLufsOffset = -0.691;
constexpr double kAbsoluteGateLufs = -55.0;
constexpr double kReferenceLufs = -24.0;
// The mean square of a window at the absolute gate, 10^((-55 + 0.691) / 10): a sample whose K-weighted energy
// is below it is silence to the meter while it waits for sound.
constexpr double kSoundEnergy = 3.7076608400031157e-06;

// The 1e-30 keeps the logarithm finite: a mean square of 0 reads about -300.7 LUFS.
double toLufs(double meanSquare) noexcept { return 10.0 * std::log10(meanSquare + 1e-30) + kLufsOffset; }

}  // namespace

void LoudnessMeter::DesignKWeighting(double fs, Section& shelf, Section& highPass) noexcept
{
    const double vh = std::pow(10.0, kShelfGainLog10);
    const double vb = std::pow(vh, kShelfBandExponent);
    const double k = std::tan(kShelfPiHz / fs);
    const double a0 = 1.0 + k / kShelfQ + k * k;
    shelf = Section{};
    shelf.b0 = (vh + vb * k / kShelfQ + k * k) / a0;
    shelf.b1 = 2.0 * (k * k - vh) / a0;
    shelf.b2 = (vh - vb * k / kShelfQ + k * k) / a0;
    shelf.a1 = 2.0 * (k * k - 1.0) / a0;
    shelf.a2 = (1.0 - k / kShelfQ + k * k) / a0;

    const double kh = std::tan(kHighPassPiHz / fs);
    const double ah = 1.0 + kh / kHighPassQ + kh * kh;
    highPass = Section{};
    // Not divided by ah as the shelf's numerator is: WeighTwo and WeighChannel have 1, -2, 1
    // written in, and Prepare copies only a1 and a2.
    highPass.b0 = 1.0;
    highPass.b1 = -2.0;
    highPass.b2 = 1.0;
    highPass.a1 = 2.0 * (kh * kh - 1.0) / ah;
    highPass.a2 = (1.0 - kh / kHighPassQ + kh * kh) / ah;
}

void LoudnessMeter::Prepare(double rate) noexcept
{
    const double fs = rate > 0.0 && std::isfinite(rate) ? rate : 48000.0;
    sampleRate = fs;
    Section shelf, highPass;
    DesignKWeighting(fs, shelf, highPass);
    shelfB0 = shelf.b0;
    shelfB1 = shelf.b1;
    shelfB2 = shelf.b2;
    shelfA1 = shelf.a1;
    shelfA2 = shelf.a2;
    highPassA1 = highPass.a1;
    highPassA2 = highPass.a2;
    // 4410 samples at 44100 Hz; the lower bound of 1 keeps EndBlock from dividing by zero.
    blockLength = static_cast<int32_t>(std::clamp(roundHalfAwayFromZero(0.1 * fs), 1.0, 1e9));
    smoothingCoeff = 1.0 - std::exp(-1.0 / (0.05 * fs));
    Reset();
}

void LoudnessMeter::Reset() noexcept
{
    for (int c = 0; c < 2; ++c) shelfS1[c] = shelfS2[c] = highPassS1[c] = highPassS2[c] = 0.0;
    RestartBlocks();
    gainTick = 0;
    smoothedDb = targetDb;
    hasSound = false;
    silentLead = 0;
}

void LoudnessMeter::RestartBlocks() noexcept
{
    for (double& b : blockRing) b = 0.0;
    blocksDone = 0;
    blockEnergy = 0.0;
    blockSamples = 0;
}

void LoudnessMeter::WaitForSound(double energy) noexcept
{
    // A lead shorter than 1 ms weighs less than 0.05 dB in the first block: the blocks run on through it.
    const int32_t leadLength = blockLength / 100;
    if (energy < kSoundEnergy) {
        // Stops at leadLength, 48 samples at 48 kHz, so a long silence cannot overflow the count.
        silentLead = std::min(silentLead + 1, leadLength);
    } else {
        hasSound = true;
        // Push adds this sample's energy after the call, so it is the first in the new block.
        if (silentLead >= leadLength) RestartBlocks();
    }
}

void LoudnessMeter::EndBlock() noexcept
{
    blockRing[blocksDone % 4] = blockEnergy / blockLength;
    blockEnergy = 0.0;
    blockSamples = 0;
    ++blocksDone;

    // Until four blocks are in, the mean runs over those present.
    const int filled = std::min<int32_t>(blocksDone, 4);
    double window = 0.0;
    for (int i = 0; i < filled; ++i) window += blockRing[i];
    window /= filled;
    const double lufs = toLufs(window);
    // Written as a negation so that a NaN is turned away too, before it reaches the bin index.
    if (!(lufs > kAbsoluteGateLufs)) {
        // Silence: the next sound starts the blocks again.
        hasSound = false;
        // The lead counts as full already, so the next sound restarts the blocks however soon it
        // comes.
        silentLead = blockLength / 100;
        return;
    }

    ++gatedBlocks;
    const double blockSeconds = blockLength / sampleRate;
    // With 0.1 s blocks the fading starts at the 101st gated block, each step keeping about 0.995
    // of every bin.
    if (static_cast<double>(gatedBlocks) * blockSeconds > 10.0) {
        const double decay = std::exp(-blockSeconds / 20.0);
        for (int b = 0; b < kHistogramBins; ++b) {
            histogramCount[b] *= decay;
            histogramEnergy[b] *= decay;
        }
    }
    // A window at -24 LUFS lands in bin 124; the last bin takes everything from 24.75 LUFS up.
    const int bin = static_cast<int>(std::min(kHistogramBins - 1.0, (lufs - kAbsoluteGateLufs) * 4.0));
    histogramCount[bin] += 1.0;
    histogramEnergy[bin] += window;

    double energy = 0.0, count = 0.0;
    for (int b = 0; b < kHistogramBins; ++b) {
        energy += histogramEnergy[b];
        count += histogramCount[b];
    }
    const double ungated = energy / count;
    // Rounded up so that a bin straddling the relative gate is left out: an ungated -24 LUFS puts
    // the gate at -34, bin 84.
    const double gate = std::ceil((toLufs(ungated) - 10.0 - kAbsoluteGateLufs) * 4.0);
    const int first = static_cast<int>(std::clamp(gate, 0.0, static_cast<double>(kHistogramBins)));
    double gatedEnergy = 0.0, gatedCount = 0.0;
    for (int b = first; b < kHistogramBins; ++b) {
        gatedEnergy += histogramEnergy[b];
        gatedCount += histogramCount[b];
    }
    // An ungated level above 34.75 LUFS puts first past the last bin; the ungated mean then stands
    // in.
    const double gated = gatedCount > 0.0 ? gatedEnergy / gatedCount : ungated;

    integratedPower = gated;
    hasResult = true;
    targetDb = std::clamp(toLufs(gated) - kReferenceLufs, -24.0, 24.0);
}

}  // namespace nuvel
