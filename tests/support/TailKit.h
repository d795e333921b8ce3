#pragma once
// What the tail suites measure: how long a prepared in-process plug-in's output still sounds after its input ends.
// The drive is a second of a full-scale sine or of full-scale noise (both channels alike), then silence; the ring
// ends with the last output sample above -120 dBFS, the level the reported tail promises silence at.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <memory>
#include <numbers>
#include <vector>

#include <gtest/gtest.h>

#include "kit/IByteChunk.h"
#include "tests/support/PluginTestKit.h"

namespace nuvel::test {

inline constexpr double kTailSilentLevel = 1e-6; // -120 dBFS

// A second of drive at `rate`: a full-scale sine at hz, or full-scale noise for hz 0.
inline std::vector<double> TailDrive(double hz, double rate)
{
    std::vector<double> drive(static_cast<size_t>(rate));
    uint32_t seed = 0x7A11u;
    for (size_t i = 0; i < drive.size(); ++i) {
        if (hz > 0.0) {
            drive[i] = std::sin(2.0 * std::numbers::pi * hz * double(i) / rate);
        } else {
            seed = seed * 1664525u + 1013904223u;
            drive[i] = double(seed) / 2147483648.0 - 1.0;
        }
    }
    return drive;
}

// Plays the drive, then afterFrames of silence, at the host's 120 BPM in blocks of 512; the frames after the
// drive's end up to and including the last loud sample (0: silent from the end on).
template <class Plugin>
int64_t RingOutFrames(Plugin& plugin, const std::vector<double>& drive, int64_t afterFrames)
{
    std::vector<double> left(drive.size() + size_t(afterFrames), 0.0);
    std::copy(drive.begin(), drive.end(), left.begin());
    std::vector<double> right = left;
    ProcessStereoAtTempo(plugin, left, right, 512, 120.0);
    for (size_t i = left.size(); i > drive.size(); --i)
        if (std::abs(left[i - 1]) > kTailSilentLevel || std::abs(right[i - 1]) > kTailSilentLevel)
            return int64_t(i - drive.size());
    return 0;
}

// One case of a tail suite: the instance makePrepared() gives (set and prepared at `rate`, a fresh one for each
// drive) reports a finite tail; the ring of a full-scale sine at sineHz and of full-scale noise ends within the
// latency plus the tail, and the tail is at most maxOverFactor times the longer ring beyond the latency, plus
// slackSeconds (for tails so short that a margin of a fraction of a second is most of them).
template <class MakePrepared>
void ExpectTailCoversTheRing(MakePrepared makePrepared, double rate, double maxOverFactor, double slackSeconds = 0.0,
                             double sineHz = 1000.0)
{
    const auto probe = makePrepared();
    const int tail = probe->GetTailSize(), latency = probe->GetLatency();
    ASSERT_GT(tail, 0);
    ASSERT_FALSE(probe->GetTailIsInfinite());
    int64_t ring = 0;
    for (const double hz : {sineHz, 0.0}) {
        auto plugin = makePrepared();
        ring = std::max(ring, RingOutFrames(*plugin, TailDrive(hz, rate), int64_t(latency) + tail + int64_t(rate)));
    }
    EXPECT_LE(ring, int64_t(latency) + tail)
        << "the output sounds " << ring / rate << " s, the latency and the tail say " << (latency + tail) / rate << " s";
    EXPECT_LE(tail, maxOverFactor * double(ring - latency) + slackSeconds * rate)
        << "measured " << (ring - latency) / rate << " s beyond the latency";
}

// The same for each case of a table, traced by its `what`: prepared(c) gives the case's instance.
template <class Case, size_t N, class Prepared>
void ExpectTailsCoverTheRing(const Case (&cases)[N], Prepared prepared, double rate, double maxOverFactor)
{
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ExpectTailCoversTheRing([&] { return prepared(c); }, rate, maxOverFactor);
    }
}

// One change to a running instance, and the host's tempo of the blocks after it.
template <class Plugin>
struct TailChange {
    const char* what;
    std::function<void(Plugin&)> change;
    double tempoBpm = 120.0;
};

// One block at the host's tempo, then the idle ticks that take up what moved (a macro's targets at the first, the
// tail at the next).
template <class Plugin>
void PlayAndTick(Plugin& plugin, double tempoBpm)
{
    std::vector<double> left(512, 0.0), right(512, 0.0);
    ProcessStereoAtTempo(plugin, left, right, 512, tempoBpm);
    plugin.OnIdleTick();
    plugin.OnIdleTick();
}

// One prepared instance through the changes in order, each taken up by its idle ticks: the tail it tells is what
// a fresh instance given its state, rate and tempo tells (an idle tick may keep its tail only while nothing it is
// computed from moved). Every change but the first must move the tail, so that a tail kept through one cannot
// match by chance.
template <class Plugin, size_t N>
void ExpectIdleTailFollows(Plugin& plugin, const TailChange<Plugin> (&changes)[N])
{
    int previous = plugin.GetTailSize();
    for (size_t i = 0; i < N; ++i) {
        SCOPED_TRACE(changes[i].what);
        changes[i].change(plugin);
        PlayAndTick(plugin, changes[i].tempoBpm);
        IByteChunk chunk;
        ASSERT_TRUE(plugin.SerializeState(chunk));
        auto fresh = std::make_unique<Plugin>();
        ASSERT_GE(fresh->UnserializeState(chunk, 0), 0);
        ASSERT_TRUE(fresh->PrepareProcessing(plugin.GetSampleRate(), 512));
        PlayAndTick(*fresh, changes[i].tempoBpm);
        const int tail = plugin.GetTailSize();
        EXPECT_EQ(tail, fresh->GetTailSize());
        if (i > 0) {
            EXPECT_NE(tail, previous) << "the change leaves the tail alone";
        }
        previous = tail;
    }
}

} // namespace nuvel::test
