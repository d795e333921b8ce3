// The key analyser: its frame set-up per rate, what silence and non-finite input add, where a steady tone's
// weight lands, the transient, overtone and persistence rules, the decision rules over a synthetic song, the
// naming rule and Start over's generations.
#include "plugins/yorvel/KeyFinder.h"

#include <cmath>
#include <limits>
#include <numeric>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "tests/yorvel/KeyProgression.h"

namespace nuvel::test {
namespace {

// Pushes mono in blocks of 512 and lets the analyser catch up after every block.
void Feed(KeyAnalyzer& analyzer, const std::vector<double>& mono, int block = 512)
{
    for (size_t pos = 0; pos < mono.size(); pos += size_t(block)) {
        const int n = int(std::min(mono.size() - pos, size_t(block)));
        const double* ch[1] = {mono.data() + pos};
        analyzer.PushSamples(ch, 1, n);
        analyzer.Step();
    }
}

double Sum(const std::vector<double>& v) { return std::accumulate(v.begin(), v.end(), 0.0); }

std::vector<double> Sine(double hz, double seconds, double amplitude = 0.3, double rate = 48000.0)
{
    std::vector<double> x(size_t(seconds * rate));
    for (size_t i = 0; i < x.size(); ++i)
        x[i] = amplitude * std::sin(2.0 * std::numbers::pi * hz * double(i) / rate);
    return x;
}

TEST(KeyAnalyzer, FrameSetUpFollowsTheRate)
{
    struct Row {
        double rate;
        int n, hop, minBin, maxBin, lo, hi;
    };
    const Row rows[] = {
        {44100, 8192, 2048, 9, 929, 1, 939},    {48000, 8192, 2048, 8, 854, 1, 864},
        {88200, 16384, 4096, 9, 929, 1, 939},   {96000, 16384, 4096, 8, 854, 1, 864},
        {192000, 32768, 8192, 8, 854, 1, 864},  {22050, 4096, 1024, 9, 929, 1, 939},
        // Either side of the point where 186 ms lies as near 16384 samples as 8192 (on a log scale).
        {62000, 8192, 2048, 6, 661, 1, 671},    {63000, 16384, 4096, 13, 1301, 3, 1311},
    };
    KeyAnalyzer analyzer;
    for (const Row& r : rows) {
        SCOPED_TRACE(r.rate);
        analyzer.RequestRate(r.rate);
        analyzer.Step();
        EXPECT_EQ(analyzer.Rate(), r.rate);
        EXPECT_EQ(analyzer.FrameLength(), r.n);
        EXPECT_EQ(analyzer.Hop(), r.hop);
        EXPECT_EQ(analyzer.MinBin(), r.minBin);
        EXPECT_EQ(analyzer.MaxBin(), r.maxBin);
        EXPECT_EQ(analyzer.Lo(), r.lo);
        EXPECT_EQ(analyzer.Hi(), r.hi);
    }
}

TEST(KeyAnalyzer, FirstFrameWhenTheBufferIsFullThenEveryHop)
{
    KeyAnalyzer analyzer;
    Feed(analyzer, std::vector<double>(8191, 0.0), 8191);
    EXPECT_EQ(analyzer.FrameCounter(), 0);
    Feed(analyzer, std::vector<double>(1, 0.0));
    EXPECT_EQ(analyzer.FrameCounter(), 1);
    Feed(analyzer, std::vector<double>(2047, 0.0));
    EXPECT_EQ(analyzer.FrameCounter(), 1);
    Feed(analyzer, std::vector<double>(1, 0.0));
    EXPECT_EQ(analyzer.FrameCounter(), 2);
}

// Silence, a level under -60 dBFS and non-finite samples (which enter as 0) count frames and nothing else.
TEST(KeyAnalyzer, SilenceAndNonFiniteInputAddNoEvidence)
{
    const double nan = std::numeric_limits<double>::quiet_NaN(), inf = std::numeric_limits<double>::infinity();
    struct Case {
        const char* name;
        std::vector<double> signal;
    };
    std::vector<Case> cases = {
        {"digital silence", std::vector<double>(48000 * 3, 0.0)},
        {"below -60 dBFS", Sine(440.0, 3.0, 0.0005)},
        {"NaN", std::vector<double>(48000 * 3, nan)},
        {"infinities", std::vector<double>(48000 * 3, inf)},
    };
    for (size_t i = 0; i < cases[3].signal.size(); i += 2)
        cases[3].signal[i] = -inf;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        KeyAnalyzer analyzer;
        analyzer.SetMemoryLast30(true);
        Feed(analyzer, c.signal);
        EXPECT_GT(analyzer.FrameCounter(), 60);
        EXPECT_EQ(analyzer.MusicSeconds(), 0.0);
        EXPECT_EQ(Sum(analyzer.ChromaHistogram()), 0.0);
        EXPECT_EQ(Sum(analyzer.TuningHistogram()), 0.0);
        const KeyResult r = analyzer.Snapshot();
        EXPECT_EQ(r.state, 0);
        EXPECT_EQ(r.cents, 0.0);
        EXPECT_EQ(r.a4Hz, 440.0);
        EXPECT_EQ(r.frames, analyzer.FrameCounter());
    }
}

TEST(KeyAnalyzer, NonFiniteSamplesDoNotSpoilTheToneAfterThem)
{
    KeyAnalyzer analyzer;
    std::vector<double> signal(48000, std::numeric_limits<double>::quiet_NaN());
    const std::vector<double> tone = Sine(441.0, 4.0);
    signal.insert(signal.end(), tone.begin(), tone.end());
    Feed(analyzer, signal);
    EXPECT_GT(Sum(analyzer.ChromaHistogram()), 0.0);
    EXPECT_TRUE(std::isfinite(analyzer.Snapshot().cents));
}

TEST(KeyAnalyzer, ToneAt441HzLandsNearBin904)
{
    KeyAnalyzer analyzer;
    Feed(analyzer, Sine(441.0, 5.0));
    const std::vector<double>& chroma = analyzer.ChromaHistogram();
    const auto top = std::max_element(chroma.begin(), chroma.end()) - chroma.begin();
    EXPECT_NEAR(double(top), 904.0, 1.0);
    // Its weighted centre within a cent of +3.9 cents above A.
    double sum = 0.0, moment = 0.0;
    for (int i = 895; i <= 913; ++i) {
        sum += chroma[size_t(i)];
        moment += chroma[size_t(i)] * i;
    }
    EXPECT_NEAR(moment / sum, 903.9, 1.0);
    EXPECT_NEAR(analyzer.Snapshot().cents, 3.9, 1.0);
    // One pitch class only: everything else is the interpolation's neighbour bin at most.
    EXPECT_GT(sum, 0.99 * Sum(chroma));
}

// A peak counts only within 60 dB of the frame's strongest bin, and the strongest is looked for two bins below
// the lowest peak bin too: a rumble on bin 6 (35 Hz at 48 kHz, under the peak range) sets the bar for a quiet A.
TEST(KeyAnalyzer, PeaksMoreThan60dBUnderTheStrongestBinAreLeftOut)
{
    struct Row {
        double underDb; // the A's level under the rumble
        bool counted;
    };
    const Row rows[] = {{54.0, true}, {66.0, false}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.underDb);
        std::vector<double> x = Sine(6.0 * 48000.0 / 8192.0, 6.0, 0.5);
        const std::vector<double> a = Sine(440.0, 6.0, 0.5 * std::pow(10.0, -row.underDb / 20.0));
        for (size_t i = 0; i < x.size(); ++i)
            x[i] += a[i];
        KeyAnalyzer analyzer;
        Feed(analyzer, x);
        EXPECT_EQ(Sum(analyzer.ChromaHistogram()) > 0.0, row.counted);
    }
}

// The bass histogram is weighted by each peak's own harmonic mask: a bass note sounding in fewer than half of the
// 17 frames around it adds nothing, even three bins under a held note whose skirt reaches the bin above it; a
// note held longer leads the bass.
TEST(KeyAnalyzer, ShortBassNotesAreLeftOutOfTheBassProfile)
{
    struct Row {
        int onHops; // of every 17 hops
        double minShare, maxShare; // the short note's value in the bass profile
    };
    const Row rows[] = {{5, 0.0, 0.02}, {12, 1.0, 1.0}};
    const int hop = 2048, cycle = 17 * hop;
    const double df = 48000.0 / 8192.0;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.onHops);
        std::vector<double> x(size_t(12 * cycle), 0.0);
        const double held = 2.0 * std::numbers::pi * 21.0 * df / 48000.0; // 123 Hz, B
        const double note = 2.0 * std::numbers::pi * 18.0 * df / 48000.0; // 105 Hz, G#
        for (size_t i = 0; i < x.size(); ++i) {
            const int t = int(i % size_t(cycle)) - 8 * hop;
            x[i] = 0.1 * std::sin(held * double(i));
            if (t >= 0 && t < row.onHops * hop)
                x[i] += 0.3 * std::sin(note * double(i));
        }
        KeyAnalyzer analyzer;
        Feed(analyzer, x);
        const KeyResult r = analyzer.Snapshot();
        EXPECT_GE(r.bassProfile[8], row.minShare);
        EXPECT_LE(r.bassProfile[8], row.maxShare);
        EXPECT_GT(r.bassProfile[11], 0.1);
    }
}

TEST(KeyAnalyzer, MonoAndTwoEqualChannelsAreAnalysedAlike)
{
    const std::vector<double> tone = Sine(330.0, 3.0);
    KeyAnalyzer mono, stereo;
    Feed(mono, tone);
    for (size_t pos = 0; pos < tone.size(); pos += 512) {
        const int n = int(std::min(tone.size() - pos, size_t(512)));
        const double* ch[2] = {tone.data() + pos, tone.data() + pos};
        stereo.PushSamples(ch, 2, n);
        stereo.Step();
    }
    EXPECT_EQ(mono.ChromaHistogram(), stereo.ChromaHistogram());
}

// A loud broadband burst over a steady tone: the frames centred on it add nothing to any histogram, while every
// other frame of the tone does.
TEST(KeyAnalyzer, TransientFramesAreLeftOutOfTheHistograms)
{
    std::vector<double> signal = Sine(440.0, 6.0, 0.1);
    uint32_t seed = 12345;
    const size_t burst = 3 * 48000;
    for (size_t i = burst; i < burst + 480; ++i) {
        seed = seed * 1664525u + 1013904223u;
        signal[i] += 0.9 * (double(seed >> 8) / double(1u << 24) * 2.0 - 1.0);
    }
    KeyAnalyzer analyzer;
    double last = 0.0;
    int stalled = 0, grown = 0;
    for (size_t pos = 0; pos + 2048 <= signal.size(); pos += 2048) {
        const double* ch[1] = {signal.data() + pos};
        analyzer.PushSamples(ch, 1, 2048);
        analyzer.Step();
        const double now = Sum(analyzer.ChromaHistogram()) + Sum(analyzer.TuningHistogram());
        // Centred frames begin once 8 frames followed them; the first two lack a persisted predecessor.
        if (analyzer.FrameCounter() > 9 + 6) {
            if (now == last)
                ++stalled;
            else
                ++grown;
        }
        last = now;
    }
    EXPECT_GE(stalled, 1);
    EXPECT_LE(stalled, 4); // the frames that hold the burst, no more
    EXPECT_GT(grown, 40);
}

// The harmonic share is what holds over most of the 17 frames around each frame: a note sounding in fewer than
// half of them is counted as percussive energy, a note held over more than half as harmonic.
TEST(KeyAnalyzer, ShortNotesCountAsPercussiveAndHeldNotesAsHarmonic)
{
    struct Row {
        const char* name;
        int onHops; // of every 17 hops, the note starting 8 hops into each cycle
        double minShare, maxShare;
    };
    const Row rows[] = {
        {"held throughout", 17, 0.0, 0.05},
        {"10 hops of 17: in 13 of the 17 frames", 10, 0.0, 0.3},
        {"5 hops of 17: in 8 of the 17 frames", 5, 0.9, 1.0},
    };
    const int hop = 2048, cycle = 17 * hop;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        std::vector<double> x(size_t(10 * cycle), 0.0);
        const double w = 2.0 * std::numbers::pi * 440.0 / 48000.0;
        for (size_t i = 0; i < x.size(); ++i) {
            const int t = int(i % size_t(cycle)) - 8 * hop;
            if (row.onHops == 17 || (t >= 0 && t < row.onHops * hop))
                x[i] = 0.3 * std::sin(w * double(i));
        }
        KeyAnalyzer analyzer;
        Feed(analyzer, x);
        const KeyResult r = analyzer.Snapshot();
        EXPECT_GE(r.percussiveShare, row.minShare);
        EXPECT_LE(r.percussiveShare, row.maxShare);
    }
}

// One hit a second: 60 ms of noise over an 80 Hz thump, both with the same envelope. The noise is differenced so
// that almost none of it lies under 150 Hz; the thump is set so that the energy under 150 Hz is `lowShare` of the
// energy over the analysed bins (47 Hz to 5 kHz at 48 kHz). A quiet held tone keeps every frame between hits
// analysed, so each hit starts after frames that were none.
std::vector<double> HitLoop(double lowShare, double seconds, bool noise = true)
{
    const double rate = 48000.0, noiseAmp = 0.5;
    double bandNoise = 0.0; // power of the differenced noise over the analysed bins
    for (int k = 8; k <= 854; ++k)
        bandNoise += noiseAmp * noiseAmp / 3.0 * (2.0 - 2.0 * std::cos(2.0 * std::numbers::pi * k / 8192.0)) / 4.0 /
                     4096.0;
    const double thump = std::sqrt(2.0 * bandNoise * lowShare / (1.0 - lowShare));
    std::vector<double> x = Sine(1000.0, seconds, 0.003, rate);
    uint32_t seed = 777;
    double previous = 0.0;
    const size_t length = size_t(0.06 * rate), fade = size_t(0.005 * rate);
    for (size_t start = size_t(0.3 * rate); start + length < x.size(); start += size_t(rate)) {
        for (size_t t = 0; t < length; ++t) {
            seed = seed * 1664525u + 1013904223u;
            const double u = double(seed >> 8) / double(1u << 24) * 2.0 - 1.0;
            const double edge = double(std::min(t, length - 1 - t)) / double(fade);
            const double env = edge >= 1.0 ? 1.0 : 0.5 - 0.5 * std::cos(std::numbers::pi * edge);
            x[start + t] += env * ((noise ? noiseAmp * 0.5 * (u - previous) : 0.0) +
                                   thump * std::sin(2.0 * std::numbers::pi * 80.0 * double(t) / rate));
            previous = u;
        }
    }
    return x;
}

// A drum hit is a transient with at least a tenth of its energy under 150 Hz; drums are reported at half a hit
// or more per second of signal.
TEST(KeyAnalyzer, DrumHitsNeedATenthOfTheirEnergyLow)
{
    struct Row {
        const char* name;
        double lowShare;
        bool noise;
        bool drums;
    };
    const Row rows[] = {
        {"noise alone", 0.0, true, false},
        {"8 % low", 0.08, true, false},
        {"11.5 % low", 0.115, true, true},
        {"30 % low", 0.3, true, true},
        {"the thump without the noise is no transient", 0.3, false, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        KeyAnalyzer analyzer;
        Feed(analyzer, HitLoop(row.lowShare, 16.0, row.noise));
        const KeyResult r = analyzer.Snapshot();
        EXPECT_EQ(r.drums, row.drums);
        // Every hit is one onset, in a second of signal.
        EXPECT_NEAR(r.drumRate, row.drums ? 1.0 : 0.0, 0.1);
    }
}

// The pruning rules on one list of peaks, each persisted (the previous frame held them all).
TEST(KeyAnalyzer, OvertonePruning)
{
    struct Row {
        double hz;
        double mag;
        bool keep;
        double weightFactor;
    };
    const Row rows[] = {
        {220.0, 1.0, true, 1.0},     // the note
        {440.0, 0.5, true, 1.0},     // its octave (h = 2)
        {660.0, 0.5, false, 0.25},   // a fifth above the octave (h = 3)
        {880.0, 0.5, true, 1.0},     // h = 4
        {1100.0, 0.5, false, 0.25},  // h = 5
        {1320.0, 0.5, false, 0.25},  // h = 6 (of 220; 3 of 440, the scan ends at the first)
        {1760.0, 0.5, true, 1.0},    // h = 8
        {2300.0, 0.5, true, 1.0},    // no harmonic of anything before
        {2420.0, 0.1, false, 1.0},   // h = 11: keep lost, weight kept
    };
    std::vector<SpectralPeak> peaks;
    std::vector<double> previous;
    for (const Row& r : rows) {
        SpectralPeak p;
        p.f1 = p.f2 = r.hz;
        p.mag = r.mag;
        p.weight = 2.0;
        p.bassWeight = 1.0;
        p.maskWeight = 1.0;
        p.keep = true;
        peaks.push_back(p);
        previous.push_back(r.hz);
    }
    KeyAnalyzer::PrunePeaks(peaks, previous);
    for (size_t i = 0; i < peaks.size(); ++i) {
        SCOPED_TRACE(rows[i].hz);
        EXPECT_TRUE(peaks[i].persisted);
        EXPECT_EQ(peaks[i].keep, rows[i].keep);
        EXPECT_DOUBLE_EQ(peaks[i].weight, 2.0 * rows[i].weightFactor);
        EXPECT_DOUBLE_EQ(peaks[i].bassWeight, 1.0 * rows[i].weightFactor);
    }
}

TEST(KeyAnalyzer, OvertoneOfAWeakPeakIsNotPruned)
{
    // The lower peak is under a quarter of the upper one: no overtone relation counts.
    std::vector<SpectralPeak> peaks(2);
    peaks[0].f1 = 200.0;
    peaks[0].mag = 0.2;
    peaks[1].f1 = 600.0;
    peaks[1].mag = 1.0;
    for (SpectralPeak& p : peaks) {
        p.keep = true;
        p.weight = 1.0;
    }
    KeyAnalyzer::PrunePeaks(peaks, {200.0, 600.0});
    EXPECT_TRUE(peaks[1].keep);
    EXPECT_EQ(peaks[1].weight, 1.0);
}

TEST(KeyAnalyzer, PersistenceWithinTenCents)
{
    struct Row {
        double previousCents;
        bool persisted;
    };
    const Row rows[] = {{0.0, true}, {9.5, true}, {-9.5, true}, {10.5, false}, {-10.5, false}, {50.0, false}};
    for (const Row& r : rows) {
        SCOPED_TRACE(r.previousCents);
        std::vector<SpectralPeak> peaks(1);
        peaks[0].f1 = 500.0;
        peaks[0].keep = true;
        KeyAnalyzer::PrunePeaks(peaks, {100.0, 500.0 * std::exp2(r.previousCents / 1200.0), 3000.0});
        EXPECT_EQ(peaks[0].persisted, r.persisted);
        EXPECT_EQ(peaks[0].keep, r.persisted);
    }
    std::vector<SpectralPeak> alone(1);
    alone[0].f1 = 500.0;
    alone[0].keep = true;
    KeyAnalyzer::PrunePeaks(alone, {});
    EXPECT_FALSE(alone[0].persisted);
}

TEST(KeyAnalyzer, AGlidingToneNeverPersists)
{
    // 40 cents per frame length: one frame length back, no peak lies within 10 cents.
    const double rate = 48000.0, glide = 40.0 / 8192.0; // cents per sample
    std::vector<double> x(size_t(rate * 4));
    double phase = 0.0;
    for (size_t i = 0; i < x.size(); ++i) {
        phase += 2.0 * std::numbers::pi * 300.0 * std::exp2(glide * double(i) / 1200.0) / rate;
        x[i] = 0.3 * std::sin(phase);
    }
    KeyAnalyzer analyzer;
    Feed(analyzer, x);
    EXPECT_GT(analyzer.MusicSeconds(), 3.0);
    EXPECT_EQ(Sum(analyzer.ChromaHistogram()), 0.0);
    EXPECT_EQ(Sum(analyzer.TuningHistogram()), 0.0);
}

struct SongCase {
    double a4Hz;
    double sensitivity;
    double need; // seconds of music before a key may be found
};

// The song, analysed block by block: nothing found before enough music, then A minor.
KeyResult ListenToTheSong(const SongCase& c, double seconds)
{
    KeyAnalyzer analyzer;
    analyzer.SetSensitivity(c.sensitivity);
    const std::vector<double> song = AMinorProgression(seconds, c.a4Hz);
    bool everFound = false;
    for (size_t pos = 0; pos < song.size(); pos += 512) {
        const int n = int(std::min(song.size() - pos, size_t(512)));
        const double* ch[1] = {song.data() + pos};
        analyzer.PushSamples(ch, 1, n);
        if (!analyzer.Step())
            continue;
        const KeyResult r = analyzer.Snapshot();
        if (r.musicSeconds < c.need) {
            EXPECT_NE(r.state, 2) << "found after " << r.musicSeconds << " s";
            EXPECT_NEAR(r.toGoSeconds, c.need - r.musicSeconds, 1e-9);
        }
        EXPECT_FALSE(everFound && r.state != 2) << "a found key is never lost";
        everFound = everFound || r.state == 2;
    }
    return analyzer.Snapshot();
}

TEST(KeyAnalyzer, FindsTheSongInAMinorWithItsTuning)
{
    struct Row {
        SongCase song;
        double cents;
        bool near440;
    };
    const Row rows[] = {
        {{438.9, 0.5, 8.5}, 1200.0 * std::log2(438.9 / 440.0), false},
        {{439.6, 0.5, 8.5}, 1200.0 * std::log2(439.6 / 440.0), true},
        {{438.9, 1.0, 5.0}, 1200.0 * std::log2(438.9 / 440.0), false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.song.a4Hz);
        SCOPED_TRACE(row.song.sensitivity);
        const KeyResult r = ListenToTheSong(row.song, 20.0);
        EXPECT_EQ(r.state, 2);
        EXPECT_EQ(r.root, 9);
        EXPECT_TRUE(r.minor);
        EXPECT_EQ(r.relative, 0);
        EXPECT_NEAR(r.cents, row.cents, 1.0);
        EXPECT_NEAR(r.a4Hz, 440.0 * std::exp2(r.cents / 1200.0), 1e-9);
        EXPECT_EQ(r.near440, row.near440);
        EXPECT_GE(r.musicSeconds, 19.0);
        EXPECT_EQ(r.toGoSeconds, 0.0);
        EXPECT_FALSE(r.drums);
        // The next guess lies outside the key's family; the key is also this frame's best, so the next guess is
        // the same rival the margin is measured against.
        EXPECT_FALSE(r.nextRoot == 9 && r.nextMinor);
        EXPECT_FALSE(r.nextRoot == 0 && !r.nextMinor);
        EXPECT_EQ(r.bestRoot, 9);
        EXPECT_TRUE(r.bestMinor);
        EXPECT_NEAR(r.lead, r.margin, 1e-12);
        EXPECT_FLOAT_EQ(*std::max_element(r.profile.begin(), r.profile.end()), 1.0f);
        // Every bass note under 127 Hz is A, F, G or E, none C: the lean is all the way to the minor tonic.
        EXPECT_LT(r.bassLean, -0.9);
        EXPECT_FALSE(r.majorLeads);
        EXPECT_FLOAT_EQ(r.bassProfile[9], 1.0f);
    }
}

// A diminished seventh chord repeats itself every minor third: four keys score alike and no margin clears the
// bar, so enough music gives "not sure yet" and never "found".
TEST(KeyAnalyzer, AChordWithoutAKeyIsNotSureYet)
{
    const double rate = 48000.0;
    std::vector<double> x(size_t(12.0 * rate), 0.0);
    for (int note : {60, 63, 66, 69, 72, 75, 78, 81}) {
        const double w = 2.0 * std::numbers::pi * 440.0 * std::exp2((note - 69) / 12.0) / rate;
        for (size_t i = 0; i < x.size(); ++i)
            x[i] += 0.04 * std::sin(w * double(i));
    }
    KeyAnalyzer analyzer;
    analyzer.SetSensitivity(1.0);
    bool sawListening = false;
    for (size_t pos = 0; pos < x.size(); pos += 512) {
        const double* ch[1] = {x.data() + pos};
        analyzer.PushSamples(ch, 1, int(std::min(x.size() - pos, size_t(512))));
        if (!analyzer.Step())
            continue;
        const KeyResult r = analyzer.Snapshot();
        EXPECT_NE(r.state, 2) << "found after " << r.musicSeconds << " s, margin " << r.margin;
        if (r.musicSeconds < 5.0)
            sawListening = sawListening || r.state == 0;
    }
    const KeyResult r = analyzer.Snapshot();
    EXPECT_TRUE(sawListening);
    EXPECT_GE(r.musicSeconds, 11.0);
    EXPECT_EQ(r.state, 1);
    EXPECT_LT(r.margin, 0.025);
}

// A voice alone is one harmonic series with nothing under 80 Hz: its frames count as a lone voice, and after 3 s
// of music the result says so, also when the fundamental is the weakest of its harmonics (a sung vowel). Two series
// a tritone apart share no fundamental that holds 60 % of the strong peaks, and a bass under the voice is a low
// end: neither is a lone voice.
TEST(KeyAnalyzer, ALoneVoiceIsOneHarmonicSeriesWithNoLowEnd)
{
    struct Series {
        double hz;
        std::vector<double> harmonics; // amplitudes from the fundamental up
    };
    struct Row {
        const char* name;
        std::vector<Series> parts;
        bool isLone;
    };
    const std::vector<double> falling = {0.1, 0.05, 0.033, 0.025, 0.02, 0.017, 0.014, 0.0125};
    const std::vector<double> vowel = {0.03, 0.1, 0.08, 0.05, 0.04, 0.03, 0.02, 0.02};
    const Row rows[] = {
        {"a voice", {{220.0, falling}}, true},
        {"a vowel", {{220.0, vowel}}, true},
        {"two voices a tritone apart", {{220.0, falling}, {311.13, falling}}, false},
        {"a voice over a bass", {{220.0, falling}, {55.0, {0.1}}}, false},
    };
    const double rate = 48000.0;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        std::vector<double> x(size_t(8.0 * rate), 0.0);
        for (const Series& s : row.parts)
            for (size_t h = 1; h <= s.harmonics.size(); ++h) {
                const double w = 2.0 * std::numbers::pi * s.hz * double(h) / rate;
                for (size_t i = 0; i < x.size(); ++i)
                    x[i] += s.harmonics[h - 1] * std::sin(w * double(i));
            }
        KeyAnalyzer analyzer;
        Feed(analyzer, x);
        while (analyzer.Step()) {
        }
        const KeyResult r = analyzer.Snapshot();
        EXPECT_GE(r.musicSeconds, 3.0);
        EXPECT_EQ(r.lone, row.isLone);
        if (row.isLone)
            EXPECT_GT(r.loneShare, 0.9);
        else
            EXPECT_LT(r.loneShare, 0.1);
    }
}

TEST(KeyAnalyzer, ClearedResultCountsDownFromTheRequiredMusic)
{
    struct Row {
        double sensitivity, toGo;
    };
    for (const Row& r : {Row{0.5, 8.5}, Row{0.0, 12.0}, Row{1.0, 5.0}}) {
        KeyAnalyzer analyzer;
        analyzer.SetSensitivity(r.sensitivity);
        analyzer.StartOver();
        EXPECT_DOUBLE_EQ(analyzer.Snapshot().toGoSeconds, r.toGo);
        analyzer.Step();
        EXPECT_DOUBLE_EQ(analyzer.Snapshot().toGoSeconds, r.toGo);
    }
}

TEST(KeyAnalyzer, HostResetAtTheSameRateClearsTheEvidence)
{
    KeyAnalyzer analyzer;
    Feed(analyzer, Sine(440.0, 2.0));
    ASSERT_GT(Sum(analyzer.ChromaHistogram()), 0.0);
    const int64_t frames = analyzer.FrameCounter();
    analyzer.RequestRate(48000.0);
    analyzer.Step();
    EXPECT_EQ(Sum(analyzer.ChromaHistogram()), 0.0);
    EXPECT_EQ(analyzer.MusicSeconds(), 0.0);
    EXPECT_EQ(analyzer.FrameCounter(), frames); // never cleared
}

TEST(KeyAnalyzer, NewRateDropsTheUnreadInput)
{
    KeyAnalyzer analyzer;
    const std::vector<double> tone = Sine(440.0, 1.0);
    const double* ch[1] = {tone.data()};
    analyzer.PushSamples(ch, 1, int(tone.size()));
    ASSERT_EQ(analyzer.Unread(), tone.size());
    analyzer.RequestRate(96000.0);
    analyzer.Step();
    EXPECT_EQ(analyzer.Unread(), 0u);
    EXPECT_EQ(analyzer.FrameCounter(), 0);
}

TEST(KeyAnalyzer, FullRingDropsNewSamples)
{
    KeyAnalyzer analyzer;
    const std::vector<double> block(KeyAnalyzer::kRingSize + 1000, 0.25);
    const double* ch[1] = {block.data()};
    analyzer.PushSamples(ch, 1, int(block.size()));
    EXPECT_EQ(analyzer.Unread(), uint64_t(KeyAnalyzer::kRingSize));
}

// A step takes only what was written before it and returns between frames once asked to stop.
TEST(KeyAnalyzer, StepStopsBetweenFramesWhenAsked)
{
    KeyAnalyzer analyzer;
    const std::vector<double> tone = Sine(440.0, 4.0);
    const double* ch[1] = {tone.data()};
    analyzer.PushSamples(ch, 1, int(tone.size()));
    std::atomic<bool> stop{true};
    EXPECT_TRUE(analyzer.Step(&stop));
    EXPECT_EQ(analyzer.FrameCounter(), 1);
    EXPECT_GT(analyzer.Unread(), 0u);
    stop = false;
    analyzer.Step(&stop);
    EXPECT_EQ(analyzer.Unread(), 0u);
}

// A producer far faster than the analysis (a render) cannot keep a step from returning.
TEST(KeyAnalyzer, StepReturnsWhileTheProducerKeepsWriting)
{
    KeyAnalyzer analyzer;
    std::atomic<bool> stop{false};
    std::atomic<uint64_t> pushed{0};
    std::thread producer([&] {
        const std::vector<double> block(512, 0.0);
        const double* ch[1] = {block.data()};
        while (!stop.load()) {
            analyzer.PushSamples(ch, 1, 512);
            pushed += 512;
        }
    });
    while (pushed.load() < uint64_t(KeyAnalyzer::kRingSize))
        std::this_thread::yield();
    // Each step takes at most what the ring held when it began.
    const int64_t mostPerStep = KeyAnalyzer::kRingSize / analyzer.Hop() + 1;
    for (int i = 0; i < 3; ++i) {
        const int64_t before = analyzer.FrameCounter();
        analyzer.Step();
        EXPECT_LE(analyzer.FrameCounter() - before, mostPerStep);
    }
    stop = true;
    producer.join();
    EXPECT_GT(analyzer.FrameCounter(), 0);
}

TEST(KeyAnalyzer, StartOverPublishesAClearedResultOfANewGeneration)
{
    KeyAnalyzer analyzer;
    Feed(analyzer, AMinorProgression(12.0, 440.0));
    const KeyResult found = analyzer.Snapshot();
    ASSERT_EQ(found.state, 2);
    EXPECT_EQ(found.generation, 0);

    analyzer.StartOver();
    const KeyResult cleared = analyzer.Snapshot();
    EXPECT_EQ(cleared.state, 0);
    EXPECT_EQ(cleared.generation, 1);
    EXPECT_EQ(cleared.frames, found.frames);
    EXPECT_EQ(cleared.musicSeconds, 0.0);

    Feed(analyzer, AMinorProgression(2.0, 440.0));
    const KeyResult after = analyzer.Snapshot();
    EXPECT_EQ(after.generation, 1);
    EXPECT_EQ(after.state, 0);
    EXPECT_LT(after.musicSeconds, 2.5);
}

// A step running on the old evidence while Start over is pressed never publishes the old key again.
TEST(KeyAnalyzer, AStepInFlightCannotRepublishTheOldKey)
{
    KeyAnalyzer analyzer;
    Feed(analyzer, AMinorProgression(12.0, 440.0));
    ASSERT_EQ(analyzer.Snapshot().state, 2);
    const std::vector<double> more = AMinorProgression(5.0, 440.0);
    const double* ch[1] = {more.data()};
    analyzer.PushSamples(ch, 1, int(more.size()));

    std::atomic<bool> done{false};
    std::thread worker([&] {
        analyzer.Step();
        analyzer.Step();
        done = true;
    });
    analyzer.StartOver();
    int seen = 0;
    while (!done.load()) {
        const KeyResult r = analyzer.Snapshot();
        EXPECT_EQ(r.generation, 1);
        EXPECT_NE(r.state, 2);
        ++seen;
    }
    worker.join();
    const KeyResult r = analyzer.Snapshot();
    EXPECT_EQ(r.generation, 1);
    EXPECT_NE(r.state, 2);
    EXPECT_GT(seen, 0);
}

TEST(KeyAnalyzer, NamingRule)
{
    struct Row {
        const char* name;
        int naming;
        bool keyMinor;   // the mode that scored best, A minor or C major
        bool majorLeads; // the bass sits on C
        int root;
        bool minor;
        int relative;
        int nextRoot; // from a next guess of E minor
        bool nextMinor;
    };
    const Row rows[] = {
        {"minor first", 0, true, false, 9, true, 0, 4, true},
        {"minor first, bass on the major tonic", 0, true, true, 0, false, 9, 7, false},
        {"major first", 1, true, false, 0, false, 9, 7, false},
        {"strongest, minor scored best", 2, true, true, 9, true, 0, 4, true},
        {"strongest, major scored best", 2, false, false, 0, false, 9, 7, false},
        {"unknown value reads as minor first", 7, false, false, 9, true, 0, 4, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        KeyResult r;
        r.state = 2;
        r.keyRoot = row.keyMinor ? 9 : 0;
        r.keyMinor = row.keyMinor;
        r.majorLeads = row.majorLeads;
        r.nextRoot = 4;
        r.nextMinor = true;
        applyNaming(r, row.naming);
        EXPECT_EQ(r.root, row.root);
        EXPECT_EQ(r.minor, row.minor);
        EXPECT_EQ(r.relative, row.relative);
        EXPECT_EQ(r.nextRoot, row.nextRoot);
        EXPECT_EQ(r.nextMinor, row.nextMinor);
        KeyResult twice = r;
        applyNaming(twice, row.naming);
        EXPECT_EQ(twice.root, r.root);
        EXPECT_EQ(twice.nextRoot, r.nextRoot);
    }
    // Before a key is found only the next guess is renamed.
    KeyResult listening;
    listening.keyRoot = 9;
    listening.keyMinor = true;
    listening.nextRoot = 4;
    listening.nextMinor = true;
    applyNaming(listening, 1);
    EXPECT_EQ(listening.root, 0);
    EXPECT_FALSE(listening.minor);
    EXPECT_EQ(listening.nextRoot, 7);
}

// The next guess is the best-scoring key outside the key's family (scored here from the published profile),
// named in the key's mode. The C major song leans on E minor, so its best rival is a minor key.
TEST(KeyAnalyzer, NextGuessIsTheBestKeyOutsideTheFamily)
{
    static constexpr ProgressionChord kCMajorOverEMinor[] = {
        {{48, 60, 64, 67}}, // C
        {{40, 55, 59, 64}}, // Em
        {{48, 60, 64, 67}}, // C
        {{40, 55, 59, 66}}, // Em add F#
        {{41, 57, 60, 65}}, // F
        {{43, 55, 59, 62}}, // G
    };
    struct Row {
        const char* name;
        std::vector<double> song;
        bool rivalMinor; // the mode the best rival scored in, before naming moves it
    };
    const Row rows[] = {
        {"A minor song", AMinorProgression(20.0, 440.0), false},
        {"C major leaning on E minor", ChordProgression(kCMajorOverEMinor, 20.0, 440.0), true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        KeyAnalyzer analyzer;
        Feed(analyzer, row.song);
        const KeyResult r = analyzer.Snapshot();
        ASSERT_EQ(r.state, 2);
        std::array<double, 12> profile{};
        std::copy(r.profile.begin(), r.profile.end(), profile.begin());
        auto score = [&](int root, bool minor) { return scoreKey(profile, root, minor); };
        const int relRoot = RelativeRoot(r.keyRoot, r.keyMinor);
        int rivalRoot = -1;
        bool rivalMinor = false;
        double rival = -2.0;
        for (int u = 0; u < 24; ++u) {
            const int root = u % 12;
            const bool minor = u >= 12;
            const bool family = (root == r.keyRoot && minor == r.keyMinor) || (root == relRoot && minor != r.keyMinor);
            if (!family && score(root, minor) > rival) {
                rival = score(root, minor);
                rivalRoot = root;
                rivalMinor = minor;
            }
        }
        EXPECT_EQ(rivalMinor, row.rivalMinor);
        const int shownRoot = rivalMinor == r.minor ? rivalRoot : RelativeRoot(rivalRoot, rivalMinor);
        EXPECT_EQ(r.nextRoot, shownRoot);
        EXPECT_EQ(r.nextMinor, r.minor);
        // The profile is published in single precision.
        EXPECT_NEAR(r.lead, std::max(score(r.keyRoot, r.keyMinor), score(relRoot, !r.keyMinor)) - rival, 1e-5);
    }
}

// Both holds follow a series of frames: the zone's and the bass lean's way in and way out differ.
TEST(KeyAnalyzer, Near440AndBassLeanHolds)
{
    struct Row {
        const char* name;
        std::vector<double> cents;
        bool near;
    };
    const Row zones[] = {
        {"a drift from 1.9 to 3.5 cents keeps the zone", {1.9, 2.5, 3.5}, true},
        {"a drift on to 4.1 cents leaves it", {1.9, 3.5, 4.1}, false},
        {"at exactly 4 cents it is kept", {-1.0, -4.0}, true},
        {"starting at 3 cents it is not entered", {3.0, 3.5}, false},
        {"back within 2 cents it is entered again", {1.0, 4.5, 3.0, -2.0}, true},
    };
    for (const Row& row : zones) {
        SCOPED_TRACE(row.name);
        bool near = false;
        for (double c : row.cents)
            near = near440After(near, c);
        EXPECT_EQ(near, row.near);
    }

    struct LeanRow {
        const char* name;
        std::vector<double> leans;
        bool leading;
    };
    const LeanRow leans[] = {
        {"below 0.9 the minor name stays", {0.5, 0.85, 0.89}, false},
        {"at 0.9 the major tonic leads", {0.5, 0.9}, true},
        {"and keeps leading down to 0.6", {0.95, 0.7, 0.6}, true},
        {"below 0.6 it lets go", {0.95, 0.7, 0.59}, false},
        {"and must reach 0.9 again", {0.95, 0.5, 0.8}, false},
    };
    for (const LeanRow& row : leans) {
        SCOPED_TRACE(row.name);
        bool leading = false;
        for (double l : row.leans)
            leading = majorLeadsAfter(leading, l);
        EXPECT_EQ(leading, row.leading);
    }
}

TEST(KeyAnalyzer, ScoresAndProfiles)
{
    // The profile scores itself 1 at its own root, and a flat chroma scores 0.
    std::array<double, 12> chroma{};
    for (int i = 0; i < 12; ++i)
        chroma[size_t((9 + i) % 12)] = keyProfile(true)[size_t(i)];
    EXPECT_NEAR(scoreKey(chroma, 9, true), 1.0, 1e-12);
    EXPECT_LT(scoreKey(chroma, 9, false), 0.9);
    std::array<double, 12> flat{};
    flat.fill(3.0);
    EXPECT_EQ(scoreKey(flat, 0, false), 0.0);
    const auto z = zScore12(keyProfile(false));
    EXPECT_NEAR(std::accumulate(z.begin(), z.end(), 0.0), 0.0, 1e-12);
    EXPECT_EQ(zScore12(flat), (std::array<double, 12>{}));
}

// Each mode's profile is the mean of the two published profiles, each z-scored first.
TEST(KeyAnalyzer, ProfilesAreTheMeanOfThePublishedOnes)
{
    struct Row {
        bool minor;
        std::array<double, 12> kk, temperley;
    };
    const Row rows[] = {
        {false,
         {6.35, 2.23, 3.48, 2.33, 4.38, 4.09, 2.52, 5.19, 2.39, 3.66, 2.29, 2.88},
         {0.748, 0.060, 0.488, 0.082, 0.670, 0.460, 0.096, 0.715, 0.104, 0.366, 0.057, 0.400}},
        {true,
         {6.33, 2.68, 3.52, 5.38, 2.60, 3.53, 2.54, 4.75, 3.98, 2.69, 3.34, 3.17},
         {0.712, 0.084, 0.474, 0.618, 0.049, 0.460, 0.105, 0.747, 0.404, 0.067, 0.133, 0.330}},
    };
    const auto standardise = [](const std::array<double, 12>& x) {
        const double mean = std::accumulate(x.begin(), x.end(), 0.0) / 12.0;
        double var = 0.0;
        for (double v : x)
            var += (v - mean) * (v - mean) / 12.0;
        std::array<double, 12> z{};
        for (size_t i = 0; i < 12; ++i)
            z[i] = (x[i] - mean) / std::sqrt(var);
        return z;
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.minor ? "minor" : "major");
        const auto a = standardise(row.kk), b = standardise(row.temperley);
        for (size_t i = 0; i < 12; ++i)
            EXPECT_NEAR(keyProfile(row.minor)[i], 0.5 * (a[i] + b[i]), 1e-12) << "degree " << i;
    }
}

} // namespace
} // namespace nuvel::test
