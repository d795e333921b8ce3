// The URVANE plug-in driven as a host drives it: the ride in the meter frames (no faster than the speed upward,
// twice that downward, settling within the dead band; the floats in the page's order), unity at Mix 0, the
// latency by rate, Lookahead and Track, a non-finite input sample coming out as silence, a block of twice the
// prepared size and the mono layout.
#include <algorithm>
#include <limits>
#include <random>

#include "tests/urvane/UrvaneTestKit.h"

namespace nuvel::urvane::test {
namespace {

// Plays left and right through the instance in blocks of 512 and ticks often enough that the page gets every
// frame (a tick sends the newest 128); the frames, oldest first.
std::vector<RiderFrame> RideThrough(RecordedPage<TestUrvane>& page, std::vector<double> left, std::vector<double> right)
{
    std::vector<RiderFrame> frames;
    const size_t chunk = 20 * 512; // 53 frames of 192 samples
    for (size_t pos = 0; pos < left.size(); pos += chunk) {
        const size_t n = std::min(chunk, left.size() - pos);
        std::vector<double> l(left.begin() + long(pos), left.begin() + long(pos + n));
        std::vector<double> r(right.begin() + long(pos), right.begin() + long(pos + n));
        ProcessStereo(*page.plugin, l, r, 512);
        const std::vector<RiderFrame> more = RiderFrames(page.Tick());
        frames.insert(frames.end(), more.begin(), more.end());
    }
    return frames;
}

// A steady sine in the left channel only, the right silent: the input level (the larger channel) is the sine's
// RMS, the phrase level the mean over both channels, 3 dB lower. The fader moves toward target - phrase; between
// two 4 ms frames by at most speed x 4 ms upward and twice that downward; it ends within 0.25 dB of the wanted
// value, and the output level is the input's plus the fader.
TEST(UrvanePlugin, FaderRidesAtItsSpeedInTheMeterFrames)
{
    struct Case {
        const char* what;
        double sineRmsDb, speed;
        double wantDb; // target -18 minus the phrase level
    };
    const double kPhraseBelow = 10.0 * std::log10(2.0);
    const Case cases[] = {
        {"up at the default speed", -22.0, std::sqrt(180.0), -18.0 + 22.0 + kPhraseBelow},
        {"down at the default speed", -10.0, std::sqrt(180.0), -18.0 + 10.0 + kPhraseBelow},
        {"up at 40 dB/s", -21.0, 40.0, -18.0 + 21.0 + kPhraseBelow},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Plain plain;
        plain.rangeUpDb = plain.rangeDownDb = 12.0;
        plain.speedDbPerSecond = c.speed;
        RecordedPage<TestUrvane> page(MakePrepared(plain));
        page.Open();
        page.Tick();
        const std::vector<double> sine = SineAtRms(c.sineRmsDb, 1000, 48000, 2 * 48000);
        const std::vector<RiderFrame> frames = RideThrough(page, sine, std::vector<double>(sine.size(), 0.0));
        ASSERT_EQ(frames.size(), size_t(2 * 250));
        const double upPerFrame = c.speed * 0.004, downPerFrame = 2.0 * upPerFrame;
        double fastestUp = 0.0, fastestDown = 0.0;
        for (size_t k = 1; k < frames.size(); ++k) {
            const double moved = double(frames[k].faderDb) - double(frames[k - 1].faderDb);
            fastestUp = std::max(fastestUp, moved);
            fastestDown = std::max(fastestDown, -moved);
        }
        const bool isUp = c.wantDb > 0.0;
        EXPECT_LE(fastestUp, upPerFrame + 1e-5);
        EXPECT_LE(fastestDown, downPerFrame + 1e-5);
        // Far from the wanted value it moves at full speed.
        EXPECT_GT(isUp ? fastestUp : fastestDown, 0.99 * (isUp ? upPerFrame : downPerFrame));
        const RiderFrame& last = frames.back();
        EXPECT_LE(std::fabs(last.faderDb - c.wantDb), 0.26);
        EXPECT_LE(isUp ? last.faderDb - c.wantDb : c.wantDb - last.faderDb, 0.0) << "from one side, not past it";
        EXPECT_NEAR(last.inputRmsDb, c.sineRmsDb, 0.01);
        EXPECT_NEAR(last.phraseDb, c.sineRmsDb - kPhraseBelow, 0.01);
        EXPECT_NEAR(last.outputRmsDb, c.sineRmsDb + last.faderDb, 0.01);
        EXPECT_EQ(last.aboveFloor, 1.0f);
    }
}

// Each idle tick sends the frames closed since the one before, however few, and of more than a batch only the
// newest 128: silence, then a sine, and every frame sent shows the sine's level.
TEST(UrvanePlugin, TickSendsTheNewestFramesUpToABatch)
{
    constexpr size_t kFrameSamples = 192; // 4 ms at 48 kHz
    const struct {
        size_t silentFrames, sineFrames, sentFrames;
    } rows[] = {{0, 1, 1}, {0, 2, 2}, {0, 53, 53}, {72, 128, 128}, {0, 300, 128}};
    for (const auto& row : rows) {
        SCOPED_TRACE(testing::Message() << row.silentFrames << " silent, " << row.sineFrames << " sine frames");
        RecordedPage<TestUrvane> page(MakePrepared(Plain{}));
        page.Open();
        page.Tick();
        std::vector<double> left(row.silentFrames * kFrameSamples, 0.0);
        const std::vector<double> sine = SineAtRms(-20.0, 1000, 48000, row.sineFrames * kFrameSamples);
        left.insert(left.end(), sine.begin(), sine.end());
        std::vector<double> right = left;
        ProcessStereo(*page.plugin, left, right, int(kFrameSamples));
        const std::vector<RiderFrame> frames = RiderFrames(page.Tick());
        ASSERT_EQ(frames.size(), row.sentFrames);
        for (const RiderFrame& f : frames)
            EXPECT_NEAR(f.inputRmsDb, -20.0, 0.05);
    }
}

// Mix 0: unity gain whatever the fader and the output trim, the input on the look-ahead's delay (none with Track
// or the look-ahead off).
TEST(UrvanePlugin, MixZeroIsTheInputAtTheReportedLatency)
{
    struct Case {
        bool isLookahead, isTrack;
        int latency;
    };
    for (const Case& c : {Case{true, false, 480}, Case{true, true, 0}, Case{false, false, 0}}) {
        SCOPED_TRACE(testing::Message() << "look-ahead " << c.isLookahead << " track " << c.isTrack);
        Plain plain;
        plain.mixPercent = 0;
        plain.outputDb = 6;
        plain.isLookahead = c.isLookahead;
        plain.isTrack = c.isTrack;
        auto plugin = MakePrepared(plain);
        EXPECT_EQ(plugin->GetLatency(), c.latency);
        std::vector<double> input = SineAtRms(-30, 300, 48000, 48000);
        for (size_t i = 24000; i < input.size(); ++i)
            input[i] *= 8.0; // a louder phrase: the fader moves
        std::vector<double> left = input, right = input;
        ProcessStereo(*plugin, left, right, 512);
        for (size_t i = 0; i < input.size(); ++i) {
            const double want = i < size_t(c.latency) ? 0.0 : input[i - size_t(c.latency)];
            ASSERT_EQ(left[i], want) << "frame " << i;
            ASSERT_EQ(right[i], want) << "frame " << i;
        }
    }
}

// A fresh instance reports the configuration's 480 samples before any reset; then round(0.01 x rate) up to 2047
// with Lookahead on and Track off, else 0; changes reach the host at the idle tick.
TEST(UrvanePlugin, LatencyIsTheLookaheadByRate)
{
    EXPECT_EQ(MakeUrvane()->GetLatency(), 480);
    struct Case {
        double rate;
        int latency;
    };
    for (const Case& c : {Case{44100, 441}, Case{48000, 480}, Case{96000, 960}, Case{192000, 1920},
                          Case{384000, 2047}}) {
        SCOPED_TRACE(c.rate);
        auto plugin = MakePrepared(Plain{}, c.rate);
        EXPECT_EQ(plugin->GetLatency(), c.latency);
        struct Step {
            int index;
            double value;
            int latency;
        };
        for (const Step& s : {Step{kTrack, 1, 0}, Step{kTrack, 0, c.latency}, Step{kLookahead, 0, 0},
                              Step{kLookahead, 1, c.latency}}) {
            SetParam(*plugin, s.index, s.value);
            plugin->OnIdleTick();
            EXPECT_EQ(plugin->GetLatency(), s.latency) << plugin->GetParam(s.index)->GetName() << " = " << s.value;
        }
    }
}

// A non-finite input sample comes out as 0 on every path (the ridden one, Rider In off, Mix 0), on the look-ahead's
// delay; the samples around it and the meter frames stay finite.
TEST(UrvanePlugin, NonFiniteInputComesOutAsSilence)
{
    struct Case {
        const char* what;
        bool isRiderIn;
        double mixPercent;
    };
    const double kNaN = std::numeric_limits<double>::quiet_NaN(), kInf = std::numeric_limits<double>::infinity();
    for (const Case& c : {Case{"ridden", true, 100}, Case{"Rider In off", false, 100}, Case{"Mix 0", true, 0}}) {
        SCOPED_TRACE(c.what);
        Plain plain;
        plain.isRiderIn = c.isRiderIn;
        plain.mixPercent = c.mixPercent;
        RecordedPage<TestUrvane> page(MakePrepared(plain));
        page.Open();
        page.Tick();
        std::vector<double> left = SineAtRms(-20, 500, 48000, 24000), right = left;
        const size_t bad[] = {5000, 5001, 12000};
        left[bad[0]] = kNaN;
        right[bad[1]] = kInf;
        left[bad[2]] = right[bad[2]] = -kInf;
        ProcessStereo(*page.plugin, left, right, 512);
        EXPECT_EQ(left[bad[0] + 480], 0.0);
        EXPECT_EQ(right[bad[1] + 480], 0.0);
        EXPECT_EQ(left[bad[2] + 480], 0.0);
        EXPECT_EQ(right[bad[2] + 480], 0.0);
        for (size_t i = 0; i < left.size(); ++i)
            ASSERT_TRUE(std::isfinite(left[i]) && std::isfinite(right[i])) << "frame " << i;
        const std::vector<RiderFrame> frames = RiderFrames(page.Tick());
        ASSERT_FALSE(frames.empty());
        for (const RiderFrame& f : frames)
            ASSERT_TRUE(std::isfinite(f.faderDb) && std::isfinite(f.inputRmsDb) && std::isfinite(f.outputRmsDb) &&
                        std::isfinite(f.phraseDb));
    }
}

// The frame cuts a host block longer than the prepared capacity into pieces, for stereo and for a mono input: the
// output is what host blocks of the prepared size give.
TEST(UrvanePlugin, BlockOfTwiceThePreparedSizeIsProcessedWhole)
{
    for (const bool isMono : {false, true}) {
        SCOPED_TRACE(isMono ? "mono input" : "stereo");
        auto run = [isMono](int blockFrames) {
            Plain plain;
            plain.rangeUpDb = plain.rangeDownDb = 12.0;
            auto plugin = MakePrepared(plain);
            const int capacity = plugin->PreparedCapacity();
            EXPECT_EQ(capacity, NuvelPlugin::kMinPreparedFrames);
            std::vector<double> input = SineAtRms(-34, 440, 48000, size_t(2 * capacity));
            std::vector<double> left = input, right = input;
            if (isMono)
                ProcessMonoToStereo(*plugin, input, left, right, blockFrames == 0 ? 2 * capacity : blockFrames);
            else
                ProcessStereo(*plugin, left, right, blockFrames == 0 ? 2 * capacity : blockFrames);
            return std::make_pair(left, right);
        };
        const auto whole = run(0);
        const auto pieces = run(NuvelPlugin::kMinPreparedFrames);
        for (size_t i = 0; i < whole.first.size(); ++i) {
            ASSERT_EQ(whole.first[i], pieces.first[i]) << "frame " << i;
            ASSERT_EQ(whole.second[i], pieces.second[i]) << "frame " << i;
            if (isMono) {
                ASSERT_EQ(whole.first[i], whole.second[i]) << "frame " << i;
            }
        }
        EXPECT_GT(RmsDb(whole.first, whole.first.size() / 2), -34.0 + 2.0) << "the fader rode the quiet sine up";
    }
}

} // namespace
} // namespace nuvel::urvane::test
