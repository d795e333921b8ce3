// The loudness meter, measured on rendered sines: K-weighting gains over rates, the -3.01 LUFS full-scale sine
// and its target, block lengths, the growing first window, the gates (the relative one against BS.1770's gated
// loudness), the histogram's clamp and decay, the limits of the target, Reset keeping what was learnt, phrases
// after silence and pauses read as from a fresh start, short gaps averaged in, channel counts and non-finite
// input.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <numbers>
#include <vector>

#include "tests/support/SaturationTestSupport.h"
#include "dsp/dynamics/LoudnessMeter.h"

namespace nuvel {
namespace {

using namespace nuvel::test;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// Pushes `seconds` of a sine (amplitude, hz) into the meter's first `channels` inputs, continuing at `start`.
void pushSine(LoudnessMeter& m, double seconds, double hz, double amplitude, int channels = 1, long start = 0)
{
    const long n = std::lround(seconds * m.sampleRate);
    for (long i = 0; i < n; ++i) {
        const double v = amplitude * std::sin(2.0 * std::numbers::pi * hz * static_cast<double>(start + i) / m.sampleRate);
        const double frame[3] = {v, v, v};
        m.Push(frame, channels);
    }
}

void pushSilence(LoudnessMeter& m, long samples)
{
    const double frame[2] = {0.0, 0.0};
    for (long i = 0; i < samples; ++i) m.Push(frame, 2);
}

double lufsOf(double meanSquare) { return 10.0 * std::log10(meanSquare) - 0.691; }

double histogramWeight(const LoudnessMeter& m)
{
    double sum = 0.0;
    for (double c : m.histogramCount) sum += c;
    return sum;
}

// Gain of the K-weighting at hz: the mean square of the last four blocks of a settled unit sine against 0.5.
double kWeightingDb(double rate, double hz)
{
    LoudnessMeter m;
    m.Prepare(rate);
    pushSine(m, 1.2, hz, 1.0);  // twelve blocks: the high-pass has settled in the first eight
    double sum = 0.0;
    for (double b : m.blockRing) sum += b;
    return 10.0 * std::log10(sum / 4.0 / 0.5);
}

TEST(LoudnessMeter, KWeightingGains)
{
    struct Row {
        double rate, hz, expectedDb, toleranceDb;  // tolerance: the figure's last digit
    };
    const Row rows[] = {
        {48000, 997, 0.691, 0.005}, {48000, 100, -1.13, 0.005}, {48000, 20, -13.3, 0.05},
        {48000, 5000, 4.01, 0.005}, {44100, 997, 0.694, 0.005},
    };
    for (const Row& r : rows) EXPECT_NEAR(kWeightingDb(r.rate, r.hz), r.expectedDb, r.toleranceDb) << r.rate << " " << r.hz;
}

TEST(LoudnessMeter, SineReadsItsLoudnessOverRatesAndChannels)
{
    struct Row {
        double amplitude, lufs, targetDb;
    };
    const Row rows[] = {{1.0, -3.01, 20.99}, {0.1, -23.01, 0.99}};
    // The shelf is matched at 48 kHz; at 44.1 kHz it reads 0.003 dB higher, at 96 kHz 0.017 dB lower.
    for (double rate : {44100.0, 48000.0})
        for (int channels : {1, 2})
            for (const Row& r : rows) {
                LoudnessMeter m;
                m.Prepare(rate);
                pushSine(m, 0.1, 997, r.amplitude, channels);
                ASSERT_EQ(m.blocksDone, 1);
                EXPECT_TRUE(m.hasResult);
                // The first block carries the filters' start; 0.01 dB is the figures' precision.
                EXPECT_NEAR(m.targetDb, r.targetDb, 0.01) << rate << " " << channels << " " << r.amplitude;
                pushSine(m, 3.0, 997, r.amplitude, channels, m.blockLength);
                EXPECT_NEAR(lufsOf(m.integratedPower), r.lufs, 0.01) << rate << " " << channels;
                EXPECT_NEAR(m.smoothedDb, r.targetDb, 0.01);
            }
}

TEST(LoudnessMeter, BlockLengthFollowsTheRate)
{
    struct Row {
        double rate;
        int blockLength;
    };
    const Row rows[] = {{48000, 4800}, {44100, 4410}, {96000, 9600}, {4, 1}, {0, 4800}, {-1, 4800}, {kNaN, 4800}};
    for (const Row& r : rows) {
        LoudnessMeter m;
        m.Prepare(r.rate);
        EXPECT_EQ(m.blockLength, r.blockLength) << r.rate;
    }
    // An invalid rate designs the filters for 48 kHz.
    EXPECT_NEAR(kWeightingDb(0.0, 997), kWeightingDb(48000.0, 997), 1e-12);
}

TEST(LoudnessMeter, FirstWindowsAverageTheBlocksDoneSoFar)
{
    LoudnessMeter m;
    m.Prepare(48000);
    pushSine(m, 0.1, 1000, 0.5);
    const double first = m.targetDb;
    // Silent blocks after one loud one: the window is the loud block over 2, 3 and 4 blocks; each window joins
    // the histogram and the gated mean is their average.
    const double expected[] = {first + 10.0 * std::log10((1.0 + 1.0 / 2) / 2),
                               first + 10.0 * std::log10((1.0 + 1.0 / 2 + 1.0 / 3) / 3),
                               first + 10.0 * std::log10((1.0 + 1.0 / 2 + 1.0 / 3 + 1.0 / 4) / 4)};
    for (double e : expected) {
        pushSilence(m, m.blockLength);
        // The 1 kHz tail of the filters spills a little into the first silent block.
        EXPECT_NEAR(m.targetDb, e, 2e-3);
    }
    // Once the filters' tail has left the window, silent windows are gated away and change nothing.
    pushSilence(m, 4 * m.blockLength);
    const double held = m.targetDb;
    const int64_t gated = m.gatedBlocks;
    pushSilence(m, 3 * m.blockLength);
    EXPECT_EQ(m.targetDb, held);
    EXPECT_EQ(m.gatedBlocks, gated);
}

TEST(LoudnessMeter, QuietInputPassesNoGate)
{
    LoudnessMeter m;
    m.Prepare(48000);
    pushSine(m, 2.0, 997, std::pow(10.0, -55.0 / 20.0));  // about -58 LUFS
    pushSilence(m, 48000);
    EXPECT_FALSE(m.hasResult);
    EXPECT_EQ(m.gatedBlocks, 0);
    EXPECT_EQ(m.targetDb, 0.0);
    EXPECT_EQ(m.smoothedDb, 0.0);
    EXPECT_EQ(histogramWeight(m), 0.0);
}

// The absolute gate turns away a window at -55 LUFS itself and takes the next one up. The first block's energy
// is set to the mean square that reads exactly -55 LUFS (and to the next double above), then closed by a silent
// sample.
TEST(LoudnessMeter, AWindowExactlyAtTheGateIsIgnored)
{
    double atGate = std::pow(10.0, (-55.0 + 0.691) / 10.0);
    while (lufsOf(atGate) < -55.0) atGate = std::nextafter(atGate, 1.0);
    while (lufsOf(atGate) > -55.0) atGate = std::nextafter(atGate, 0.0);
    ASSERT_EQ(lufsOf(atGate), -55.0);
    double above = atGate;
    while (!(lufsOf(above) > -55.0)) above = std::nextafter(above, 1.0);
    for (const double meanSquare : {atGate, above}) {
        LoudnessMeter m;
        m.Prepare(48000);
        m.blockEnergy = meanSquare * m.blockLength;
        ASSERT_EQ(m.blockEnergy / m.blockLength, meanSquare);
        m.blockSamples = m.blockLength - 1;
        pushSilence(m, 1);
        ASSERT_EQ(m.blocksDone, 1);
        EXPECT_EQ(m.gatedBlocks, meanSquare == atGate ? 0 : 1) << meanSquare;
        EXPECT_EQ(m.hasResult, meanSquare != atGate) << meanSquare;
    }
}

TEST(LoudnessMeter, TargetLimits)
{
    struct Row {
        double lufs, targetDb;
    };
    // A 997 Hz sine of amplitude a reads 20 log10(a) - 3.01 LUFS.
    const Row rows[] = {{-53.0, -24.0}, {-40.0, -16.0}, {0.0, 24.0}, {30.0, 24.0}};
    for (const Row& r : rows) {
        LoudnessMeter m;
        m.Prepare(48000);
        pushSine(m, 1.0, 997, std::pow(10.0, (r.lufs + 3.01) / 20.0));
        EXPECT_NEAR(m.targetDb, r.targetDb, 0.02) << r.lufs;
    }
}

// BS.1770's gated loudness of material given as 100 ms blocks of steady loudness (LUFS): the 400 ms windows that
// end on each block (shorter at the start), the absolute gate at -55 LUFS, then the mean of the windows at most
// 10 LU under the mean of those that passed it.
double gatedLoudness(const std::vector<double>& blockLufs)
{
    std::vector<double> windows;
    for (size_t i = 0; i < blockLufs.size(); ++i) {
        const size_t first = i < 3 ? 0 : i - 3;
        double sum = 0.0;
        for (size_t b = first; b <= i; ++b) sum += std::pow(10.0, (blockLufs[b] + 0.691) / 10.0);
        const double window = sum / static_cast<double>(i - first + 1);
        if (lufsOf(window) > -55.0) windows.push_back(window);
    }
    double ungated = 0.0;
    for (double w : windows) ungated += w / static_cast<double>(windows.size());
    double gated = 0.0;
    int count = 0;
    for (double w : windows)
        if (lufsOf(w) >= lufsOf(ungated) - 10.0) {
            gated += w;
            ++count;
        }
    return lufsOf(gated / count);
}

// A loud passage (1.5 s at -13 LUFS) and a quieter one (6 s): the relative gate lies 10 LU under the ungated mean,
// here about 16.2 LU under the loud passage. A quiet passage under it is left out, and the reading is the loud
// passage's (less 0.37 LU for the three windows that straddle the change); one above it counts in full and pulls
// the reading down by 6 LU. The passages near the gate lie 0.45 LU from it, more than the meter's 0.25 LU bins, in
// which a window that close to the gate may fall either side. (7.5 s: the memory has not begun to fade.)
TEST(LoudnessMeter, RelativeGateLeavesOutOnlyWhatLiesUnderIt)
{
    struct Row {
        double quietLufs;
        bool isCounted;
    };
    const double loudLufs = -13.0;
    const Row rows[] = {{-38.0, false}, {-29.7, false}, {-28.7, true}, {-22.0, true}};
    for (const Row& r : rows) {
        SCOPED_TRACE(testing::Message() << "quiet passage at " << r.quietLufs << " LUFS");
        LoudnessMeter m;
        m.Prepare(48000);
        // A 997 Hz sine of amplitude a reads 20 log10(a) - 3.0103 LUFS.
        pushSine(m, 1.5, 997, std::pow(10.0, (loudLufs + 3.0103) / 20.0));
        pushSine(m, 6.0, 997, std::pow(10.0, (r.quietLufs + 3.0103) / 20.0), 1, 72000);
        std::vector<double> blocks(15, loudLufs);
        blocks.resize(75, r.quietLufs);
        const double expected = gatedLoudness(blocks);
        EXPECT_NEAR(lufsOf(m.integratedPower), expected, 0.02);
        EXPECT_NEAR(m.targetDb, expected + 24.0, 0.02);
        if (r.isCounted)
            EXPECT_LT(expected, loudLufs - 4.0);
        else
            EXPECT_NEAR(expected, loudLufs, 0.4);
    }
}

TEST(LoudnessMeter, LoudWindowsLandInTheTopBinAndFallBackToTheUngatedMean)
{
    LoudnessMeter m;
    m.Prepare(48000);
    pushSine(m, 0.1, 997, std::pow(10.0, 33.02 / 20.0));  // +30.01 LUFS
    EXPECT_EQ(m.histogramCount[319], 1.0);
    EXPECT_EQ(histogramWeight(m), 1.0);
    // At +40 LUFS the relative gate is past the last bin: the result is the ungated mean, the window itself.
    LoudnessMeter loud;
    loud.Prepare(48000);
    pushSine(loud, 0.1, 997, std::pow(10.0, 43.01 / 20.0));
    EXPECT_DOUBLE_EQ(loud.integratedPower, loud.blockRing[0]);
    EXPECT_EQ(loud.targetDb, 24.0);
}

TEST(LoudnessMeter, HistogramDecaysAfterTenSeconds)
{
    // Every bin decays alike, the lowest (its windows 0.13 LU over the absolute gate) too.
    const double lowest = std::sqrt(2.0 * std::pow(10.0, (-55.0 + 0.13 + 0.691 - kWeightingDb(48000, 997)) / 10.0));
    const struct {
        double amplitude;
        int bin;
    } rows[] = {{0.3, -1}, {lowest, 0}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.amplitude);
        LoudnessMeter m;
        m.Prepare(48000);
        pushSine(m, 10.0, 997, row.amplitude);
        EXPECT_EQ(m.gatedBlocks, 100);
        EXPECT_DOUBLE_EQ(histogramWeight(m), 100.0);
        if (row.bin >= 0) { EXPECT_GT(m.histogramCount[row.bin], 90.0); }
        pushSine(m, 0.1, 997, row.amplitude, 1, 480000);
        EXPECT_DOUBLE_EQ(histogramWeight(m), 100.0 * std::exp(-0.005) + 1.0);
        pushSine(m, 0.1, 997, row.amplitude, 1, 484800);
        EXPECT_DOUBLE_EQ(histogramWeight(m), (100.0 * std::exp(-0.005) + 1.0) * std::exp(-0.005) + 1.0);
    }
}

TEST(LoudnessMeter, ResetKeepsWhatWasLearnt)
{
    LoudnessMeter m;
    m.Prepare(48000);
    pushSine(m, 2.0, 997, 0.8);
    const double target = m.targetDb;
    const double power = m.integratedPower;
    ASSERT_GT(target, 15.0);
    for (int step = 0; step < 2; ++step) {
        if (step == 0)
            m.Reset();
        else
            m.Prepare(96000);
        EXPECT_EQ(m.targetDb, target);
        EXPECT_EQ(m.smoothedDb, target);
        EXPECT_EQ(m.integratedPower, power);
        EXPECT_TRUE(m.hasResult);
        EXPECT_EQ(m.blocksDone, 0);
        EXPECT_EQ(m.gainTick, 0);
    }
    // A fresh meter starts from nothing.
    LoudnessMeter fresh;
    EXPECT_EQ(fresh.targetDb, 0.0);
    EXPECT_FALSE(fresh.hasResult);
}

TEST(LoudnessMeter, SmoothingAndTick)
{
    LoudnessMeter unprepared;
    pushSine(unprepared, 0.5, 997, 1.0);
    EXPECT_EQ(unprepared.smoothedDb, 0.0);  // no smoothing before Prepare: the result stays at 0 dB

    LoudnessMeter m;
    m.Prepare(48000);
    for (int i = 0; i < 40; ++i) {
        EXPECT_EQ(m.gainTick, i % 16);
        pushSilence(m, 1);
    }
    pushSine(m, 0.1, 997, 1.0, 1, 40);  // the block ends here: target +21 dB
    const double target = m.targetDb;
    const double before = m.smoothedDb;
    pushSine(m, 0.05, 997, 1.0, 1, 4840);  // one time constant
    EXPECT_NEAR((m.smoothedDb - before) / (target - before), 1.0 - std::exp(-1.0), 2e-3);
}

TEST(LoudnessMeter, ChannelCounts)
{
    auto readAfter = [](int channels) {
        LoudnessMeter m;
        m.Prepare(48000);
        pushSine(m, 0.5, 997, 0.5, channels);
        return m;
    };
    const LoudnessMeter mono = readAfter(1);
    EXPECT_NEAR(readAfter(2).targetDb, mono.targetDb, 1e-12);
    EXPECT_NEAR(readAfter(3).targetDb, mono.targetDb, 1e-12);
    const LoudnessMeter none = readAfter(0);
    EXPECT_EQ(none.blocksDone, 5);
    EXPECT_FALSE(none.hasResult);
    EXPECT_EQ(none.targetDb, 0.0);
}

// A phrase whose level moves: a 330 Hz tone swelling and falling by 12 dB twice a second, starting off zero.
void pushPhrase(LoudnessMeter& m, double seconds, std::vector<double>* smoothed = nullptr)
{
    const long n = std::lround(seconds * m.sampleRate);
    for (long i = 0; i < n; ++i) {
        const double t = static_cast<double>(i) / m.sampleRate;
        const double level = 0.2 * std::pow(10.0, -0.3 * (1.0 - std::cos(4.0 * std::numbers::pi * t)));
        const double v = level * std::sin(2.0 * std::numbers::pi * 330.0 * t + 0.4);
        const double frame[2] = {v, v};
        m.Push(frame, 2);
        if (smoothed) smoothed->push_back(m.smoothedDb);
    }
}

double largestDifference(const std::vector<double>& a, const std::vector<double>& b)
{
    if (a.size() != b.size()) return std::numeric_limits<double>::infinity();
    double worst = 0.0;
    for (size_t i = 0; i < a.size(); ++i) worst = std::max(worst, std::fabs(a[i] - b[i]));
    return worst;
}

// Noise far under the absolute gate (a quiet room, dither), for `samples` frames.
void pushHiss(LoudnessMeter& m, long samples, double amplitude)
{
    uint32_t state = 12345;
    for (long i = 0; i < samples; ++i) {
        state = state * 1664525u + 1013904223u;
        const double v = amplitude * (static_cast<double>(state) / 4294967296.0 * 2.0 - 1.0);
        const double frame[2] = {v, v};
        m.Push(frame, 2);
    }
}

// Silence before a phrase is not heard: the blocks start with the phrase, so its windows are those of a fresh
// start, whatever the silence's length and wherever the phrase falls in a 100 ms block. Averaged in, a second of
// silence would take 6 dB off the first window and less off the next three.
TEST(LoudnessMeter, APhraseAfterSilenceReadsAsFromAFreshStart)
{
    for (double rate : {44100.0, 48000.0}) {
        LoudnessMeter fresh;
        fresh.Prepare(rate);
        std::vector<double> expected;
        pushPhrase(fresh, 1.5, &expected);
        for (double silenceSeconds : {0.002, 0.05, 0.1, 0.137, 1.0, 1.07, 60.0}) {
            LoudnessMeter m;
            m.Prepare(rate);
            pushSilence(m, std::lround(silenceSeconds * rate));
            std::vector<double> got;
            pushPhrase(m, 1.5, &got);
            EXPECT_EQ(got, expected) << rate << " Hz after " << silenceSeconds << " s";
            EXPECT_EQ(m.integratedPower, fresh.integratedPower);
        }
    }
}

// A phrase that sits just over the absolute gate is sound too: after any silence it starts the blocks where it
// rises through the gate's level, so it reads the same whatever the silence's length. Sine and cosine on the two
// channels keep the K-weighted energy steady, 0.4 dB over the gate, once a 50 ms fade-in has passed.
TEST(LoudnessMeter, AQuietPhraseJustOverTheGateStartsTheBlocks)
{
    const double rate = 48000.0;
    const double gainSquared = std::pow(10.0, kWeightingDb(rate, 997.0) / 10.0);
    const double amplitude = std::sqrt(2.0 * 1.1 * std::pow(10.0, (-55.0 + 0.691) / 10.0) / gainSquared);
    auto readAfter = [&](long silence) {
        LoudnessMeter m;
        m.Prepare(rate);
        pushSilence(m, silence);
        std::vector<double> smoothed;
        for (long i = 0; i < 72000; ++i) {
            const double t = static_cast<double>(i) / rate;
            const double fade = t < 0.05 ? 0.5 - 0.5 * std::cos(std::numbers::pi * t / 0.05) : 1.0;
            const double phase = 2.0 * std::numbers::pi * 997.0 * t;
            const double frame[2] = {fade * amplitude * std::sin(phase), fade * amplitude * std::cos(phase)};
            m.Push(frame, 2);
            smoothed.push_back(m.smoothedDb);
        }
        EXPECT_TRUE(m.hasResult) << silence;
        return smoothed;
    };
    const std::vector<double> expected = readAfter(6576);  // 137 ms: the phrase starts inside a block
    for (long silence : {4800L, 51360L, 480000L + 1234}) EXPECT_EQ(readAfter(silence), expected) << silence;
}

// After a phrase and a pause long enough for its window to fall under the gate, the next phrase starts the blocks
// again: it reads the same whatever the pause, as a phrase does after the meter's reset. A quiet room in the pause
// is silence too. (The pauses are long enough for the smoothing to have settled on the learnt target.)
TEST(LoudnessMeter, EveryPauseStartsTheBlocksAgain)
{
    auto secondPhrase = [](long pauseSamples, double hissAmplitude, bool isReset = false) {
        LoudnessMeter m;
        m.Prepare(48000);
        pushPhrase(m, 2.0);
        if (hissAmplitude > 0.0)
            pushHiss(m, pauseSamples, hissAmplitude);
        else
            pushSilence(m, pauseSamples);
        if (isReset) m.Reset();
        std::vector<double> smoothed;
        pushPhrase(m, 1.0, &smoothed);
        return smoothed;
    };
    const long kSettled = 3 * 48000;
    const std::vector<double> expected = secondPhrase(kSettled, 0.0);
    for (long pause : {kSettled + 1, kSettled + 2417, 10 * 48000L + 1234}) {
        EXPECT_EQ(secondPhrase(pause, 0.0), expected) << pause;
        // Hiss at -85 dBFS leaves only its own energy in the filters.
        EXPECT_LT(largestDifference(secondPhrase(pause, 1e-4), expected), 1e-4) << pause;
    }
    // Reset snaps the smoothing onto the target it had settled within 1e-11 dB of.
    EXPECT_LT(largestDifference(secondPhrase(kSettled, 0.0, true), expected), 1e-9);
}

// Material without silence keeps its windows: a pause shorter than the window that lets the gate turn it away is
// averaged in, as BS.1770 does, and a lead of a few silent samples runs on in the first block.
TEST(LoudnessMeter, ShortGapsAndLeadsAreAveragedIn)
{
    LoudnessMeter gapped;
    gapped.Prepare(48000);
    pushSine(gapped, 1.0, 997, 0.5);
    pushSilence(gapped, 9600);  // 200 ms: every window still holds some of the tone
    const int64_t gated = gapped.gatedBlocks;
    const double held = gapped.targetDb;
    pushSine(gapped, 0.1, 997, 0.5, 1, 57600);
    EXPECT_EQ(gapped.gatedBlocks, gated + 1);
    // The window after the gap is the tone over four blocks, two of them silent, 3 dB under the tone: it lowers
    // the gated mean. Had the blocks started again with the tone, the window would be the tone's own and raise it.
    EXPECT_LT(gapped.targetDb, held);

    LoudnessMeter led;
    led.Prepare(48000);
    pushSilence(led, 40);  // under 1 ms
    pushSine(led, 0.1, 997, 1.0, 1, 40);
    // The block closed 40 samples before the tone's 4800th sample: the lead stayed in it.
    EXPECT_EQ(led.blocksDone, 1);
    EXPECT_EQ(led.blockSamples, 40);
}

TEST(LoudnessMeter, NonFiniteSamplesCountAsSilence)
{
    LoudnessMeter clean, dirty;
    clean.Prepare(48000);
    dirty.Prepare(48000);
    for (int i = 0; i < 30000; ++i) {
        const double v = 0.5 * std::sin(0.13 * i);
        const bool bad = i % 997 == 0;
        const double cleanFrame[2] = {bad ? 0.0 : v, bad ? 0.0 : v};
        const double dirtyFrame[2] = {bad ? kNaN : v, bad ? -kInf : v};
        clean.Push(cleanFrame, 2);
        dirty.Push(dirtyFrame, 2);
    }
    EXPECT_EQ(dirty.targetDb, clean.targetDb);
    EXPECT_EQ(dirty.smoothedDb, clean.smoothedDb);
    EXPECT_TRUE(std::isfinite(dirty.highPassS1[1]));
    EXPECT_TRUE(std::isfinite(dirty.blockEnergy));
}

// Each channel's K-weighting runs as the plain sections do, sample for sample: the blocks of two different
// signals (with a non-finite sample in each) hold exactly the mean of the two channels' squares, and those of one
// channel exactly its squares, at each rate.
TEST(LoudnessMeter, ChannelsWeighExactlyAsThePlainSections)
{
    for (double rate : {44100.0, 48000.0, 96000.0}) {
        for (int channels : {1, 2}) {
            LoudnessMeter m;
            m.Prepare(rate);
            LoudnessMeter::Section shelf[2], highPass[2];
            for (int c = 0; c < 2; ++c) LoudnessMeter::DesignKWeighting(rate, shelf[c], highPass[c]);
            uint32_t state = 777;
            auto next = [&state] {
                state = state * 1664525u + 1013904223u;
                return 0.4 * (static_cast<double>(state) / 4294967296.0 * 2.0 - 1.0);
            };
            double expected[4] = {};
            for (int block = 0; block < 4; ++block) {
                double sum = 0.0;
                for (int32_t i = 0; i < m.blockLength; ++i) {
                    // The second channel a louder, lower copy, so a lane mixed up with the other shows.
                    double frame[2] = {next(), 0.0};
                    frame[1] = 1.5 * frame[0] + 0.5 * next();
                    if (block == 1 && i == 7) frame[0] = kNaN;
                    if (block == 2 && i == 11) frame[1] = -kInf;
                    double energy = 0.0;
                    for (int c = 0; c < channels; ++c) {
                        const double x = std::isfinite(frame[c]) ? frame[c] : 0.0;
                        const double y = LoudnessMeter::RunSection(highPass[c], LoudnessMeter::RunSection(shelf[c], x));
                        energy += y * y;
                    }
                    sum += energy / channels;
                    m.Push(frame, channels);
                }
                expected[block] = sum / m.blockLength;
            }
            for (int block = 0; block < 4; ++block)
                EXPECT_EQ(m.blockRing[block], expected[block])
                    << rate << " Hz, " << channels << " channels, block " << block;
        }
    }
}

}  // namespace
}  // namespace nuvel
