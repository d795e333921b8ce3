// The generated test voice, measured from outside: its length and level, its pitch (autocorrelation), where its
// voicing, silence and noise bursts are, and that it is the same on every run.
#include <algorithm>
#include <cmath>
#include <vector>

#include <gtest/gtest.h>

#include "tools/nuvel-host/AudioFile.h"
#include "tools/nuvel-host/TestVoice.h"

namespace nuvel::host {
namespace {

using Channels = std::vector<std::vector<double>>;

const Channels& Voice()
{
    static const Channels voice = MakeTestVoice();
    return voice;
}

size_t FrameAt(double seconds) { return static_cast<size_t>(seconds * kTestVoiceSampleRateHz); }

double Rms(const std::vector<double>& x, double fromS, double toS)
{
    double sum = 0.0;
    const size_t a = FrameAt(fromS), b = FrameAt(toS);
    for (size_t i = a; i < b; ++i) sum += x[i] * x[i];
    return std::sqrt(sum / static_cast<double>(b - a));
}

// Pitch by normalised autocorrelation over a 40 ms window, lags of 80 .. 400 Hz: the first lag that comes within
// 90 % of the best one (so a strong second period does not halve the result), refined by a parabola.
double PitchHz(const std::vector<double>& x, double centreS)
{
    const double fs = kTestVoiceSampleRateHz;
    const size_t window = FrameAt(0.040);
    const size_t start = FrameAt(centreS) - window / 2;
    const auto minLag = static_cast<size_t>(fs / 400.0), maxLag = static_cast<size_t>(fs / 80.0);
    std::vector<double> r(maxLag + 2, 0.0);
    for (size_t lag = minLag - 1; lag <= maxLag + 1; ++lag) {
        double xy = 0, xx = 0, yy = 0;
        for (size_t i = 0; i < window; ++i) {
            const double a = x[start + i], b = x[start + i + lag];
            xy += a * b;
            xx += a * a;
            yy += b * b;
        }
        r[lag] = xy / std::sqrt(xx * yy + 1e-30);
    }
    double best = 0.0;
    for (size_t lag = minLag; lag <= maxLag; ++lag) best = std::max(best, r[lag]);
    for (size_t lag = minLag; lag <= maxLag; ++lag) {
        if (r[lag] >= 0.9 * best && r[lag] >= r[lag - 1] && r[lag] >= r[lag + 1]) {
            const double denom = r[lag - 1] - 2.0 * r[lag] + r[lag + 1];
            const double shift = denom != 0.0 ? 0.5 * (r[lag - 1] - r[lag + 1]) / denom : 0.0;
            return fs / (static_cast<double>(lag) + shift);
        }
    }
    return 0.0;
}

TEST(TestVoice, LengthChannelsAndLevel)
{
    const Channels& v = Voice();
    ASSERT_EQ(v.size(), static_cast<size_t>(kTestVoiceChannels));
    const auto frames = static_cast<size_t>(kTestVoiceSeconds * kTestVoiceSampleRateHz);
    double peak = 0.0;
    for (const auto& ch : v) {
        ASSERT_EQ(ch.size(), frames);
        for (double s : ch) {
            ASSERT_TRUE(std::isfinite(s));
            peak = std::max(peak, std::abs(s));
        }
    }
    // No clipping, and the stated headroom: the peak is -6 dBFS (scaled to it, so exact up to rounding).
    EXPECT_NEAR(peak, kTestVoicePeak, 1e-12);
    EXPECT_LT(peak, 1.0);
}

TEST(TestVoice, PitchGlidesUpAnOctave)
{
    const auto& left = Voice()[0];
    // Measurement points inside the voiced parts, clear of the onset ramps and the gap.
    const double times[] = {0.32, 0.7, 1.1, 1.35, 1.65, 2.0, 2.35, 2.66};
    std::vector<double> pitch;
    for (double t : times) pitch.push_back(PitchHz(left, t));
    for (size_t i = 1; i < pitch.size(); ++i) EXPECT_GT(pitch[i], pitch[i - 1]) << "at " << times[i] << " s";
    // The ends of the glide: within 3 % of its documented start and end (the windows sit 70 and 90 ms inside them).
    EXPECT_NEAR(pitch.front(), kTestVoiceGlideStartHz, 0.03 * kTestVoiceGlideStartHz);
    EXPECT_NEAR(pitch.back(), kTestVoiceGlideEndHz, 0.03 * kTestVoiceGlideEndHz);
    EXPECT_GT(pitch.back() / pitch.front(), 1.8);
}

TEST(TestVoice, SilenceVoicingAndNoiseBurstsWhereDocumented)
{
    const auto& left = Voice()[0];
    const auto& right = Voice()[1];
    // Between the first burst and the voice onset there is nothing.
    EXPECT_EQ(Rms(left, 0.13, 0.24), 0.0);
    EXPECT_EQ(Rms(right, 0.13, 0.24), 0.0);
    // Voiced, and the same in both channels away from the bursts.
    EXPECT_GT(Rms(left, 0.5, 1.3), 0.05);
    for (size_t i = FrameAt(0.5); i < FrameAt(1.3); ++i) ASSERT_EQ(left[i], right[i]);
    // The middle burst fills the unvoiced gap; the outer bursts lean left and right.
    const double half = 0.5 * kTestVoiceBurstSeconds;
    const double c0 = kTestVoiceBurstCentresS[0], c1 = kTestVoiceBurstCentresS[1], c2 = kTestVoiceBurstCentresS[2];
    EXPECT_GT(Rms(left, c1 - half / 2, c1 + half / 2), 0.01);
    EXPECT_GT(Rms(left, c0 - half, c0 + half), 2.0 * Rms(right, c0 - half, c0 + half));
    EXPECT_GT(Rms(right, c2 - half, c2 + half), 2.0 * Rms(left, c2 - half, c2 + half));
    // Noise, not voice: many more zero crossings than a 220 Hz voice could make (at most 2 x 220 per second).
    int crossings = 0;
    for (size_t i = FrameAt(c1 - half / 2) + 1; i < FrameAt(c1 + half / 2); ++i)
        crossings += (left[i] > 0.0) != (left[i - 1] > 0.0);
    EXPECT_GT(crossings, 100); // in 25 ms; a 220 Hz voice gives about 11
}

TEST(TestVoice, SameOnEveryRunAndThroughTheSource)
{
    EXPECT_EQ(MakeTestVoice(), Voice());
    // The memory source hands the frames out interleaved, in chunks, and then ends.
    MemorySource source(Voice(), kTestVoiceSampleRateHz);
    EXPECT_EQ(source.NumChannels(), 2);
    EXPECT_EQ(source.NumFrames(), static_cast<int64_t>(Voice()[0].size()));
    std::vector<double> chunk(2 * 1000);
    int64_t at = 0;
    for (int64_t n; (n = source.Read(chunk.data(), 1000)) > 0; at += n)
        for (int64_t i = 0; i < n; ++i)
            for (int ch = 0; ch < 2; ++ch)
                ASSERT_EQ(chunk[static_cast<size_t>(2 * i + ch)], Voice()[static_cast<size_t>(ch)][static_cast<size_t>(at + i)]);
    EXPECT_EQ(at, source.NumFrames());
}

} // namespace
} // namespace nuvel::host
