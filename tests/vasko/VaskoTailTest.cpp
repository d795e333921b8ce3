// The tail VASKO reports to its host, against the ring measured at its output (tests/support/TailKit.h), for the
// bands that ring longest (a narrow bell low down, a steep cut) and the linear-phase kernel: the sound ends within
// the latency plus the reported tail, and the report is not far beyond it. The idle tick follows every change that
// sets the tail, and the host hears of a new tail once it has held.
#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include "plugins/vasko/NuvelVasko.h"
#include "tests/support/PluginTestKit.h"
#include "tests/support/TailKit.h"

namespace nuvel::vasko::test {
namespace {

using nuvel::test::ExpectTailCoversTheRing;
using nuvel::test::SetParam;

constexpr double kRate = 48000;
// The report takes the band's slowest pole from the band's peak plus 6 dB down to -120 dBFS, which a sine at the
// band's frequency nearly reaches (1.3 times the narrow bell's ring, 1.7 times the steep cut's); for the short
// rings the report's 50 ms floor and the whole linear-phase kernel are most of it, within the slack.
constexpr double kMaxOverFactor = 2.0;
constexpr double kSlackSeconds = 0.25;
// A ring of seconds, where the floor and the slack are little of it, is held closer: a report a quarter too long
// there is a tail the host keeps processing for nothing.
constexpr double kPoleBoundFactor = 1.35;

struct TailCase {
    const char* what;
    int type; // 0 Bell, 6 Low Cut
    double freqHz;
    double gainDb;
    double q;
    int slope; // index: 1 12 dB/oct .. 7 96 dB/oct
    int phase; // 0 minimum, 1 linear
    double maxOverFactor; // the report at most this times the measured ring, plus the slack
};

template <class Plugin = NuvelVasko>
std::unique_ptr<Plugin> Prepared(const TailCase& c)
{
    auto plugin = std::make_unique<Plugin>();
    for (int band = 0; band < kNumBands; ++band)
        SetParam(*plugin, BandParam(band, kBandOn), 0);
    const std::pair<int, double> settings[] = {
        {BandParam(0, kBandOn), 1},          {BandParam(0, kBandType), double(c.type)}, {BandParam(0, kBandFreq), c.freqHz},
        {BandParam(0, kBandGain), c.gainDb}, {BandParam(0, kBandQ), c.q},               {BandParam(0, kBandSlope), double(c.slope)},
        {BandParam(0, kBandDynamic), 0},     {kPhase, double(c.phase)},                {kEqIn, 1},
        {kMix, 100}};
    nuvel::test::SetParams(*plugin, settings);
    EXPECT_TRUE(plugin->PrepareProcessing(kRate, 512));
    return plugin;
}

TEST(VaskoTail, ReportedTailCoversTheRingAndIsNotFarBeyondIt)
{
    const TailCase cases[] = {
        {"a narrow bell low down", 0, 40, 12, 20, 1, 0, kPoleBoundFactor},
        {"a gentle bell", 0, 1000, 6, 1, 1, 0, kMaxOverFactor},
        {"a steep low cut", 6, 80, 0, 0.71, 7, 0, kMaxOverFactor},
        {"a bell in Linear phase", 0, 200, 6, 2, 1, 1, kMaxOverFactor},
    };
    for (const TailCase& c : cases) {
        SCOPED_TRACE(c.what);
        ExpectTailCoversTheRing([&c] { return Prepared(c); }, kRate, c.maxOverFactor, kSlackSeconds, c.freqHz);
    }
}

// One instance through a run of changes to what sets the tail, each taken up by the idle ticks: it tells what a
// fresh instance tells.
TEST(VaskoTail, IdleTickFollowsEveryChangeThatSetsTheTail)
{
    using Change = nuvel::test::TailChange<NuvelVasko>;
    const Change changes[] = {
        {"nothing", [](NuvelVasko&) {}},
        {"the band's Q", [](NuvelVasko& p) { SetParam(p, BandParam(0, kBandQ), 12.0); }},
        {"the band's frequency", [](NuvelVasko& p) { SetParam(p, BandParam(0, kBandFreq), 60.0); }},
        {"a second band on", [](NuvelVasko& p) {
             SetParam(p, BandParam(1, kBandType), 0);
             SetParam(p, BandParam(1, kBandFreq), 30.0);
             SetParam(p, BandParam(1, kBandGain), 9.0);
             SetParam(p, BandParam(1, kBandQ), 30.0);
             SetParam(p, BandParam(1, kBandDynamic), 0);
             SetParam(p, BandParam(1, kBandOn), 1);
         }},
        {"Linear phase", [](NuvelVasko& p) { SetParam(p, kPhase, 1); }},
        {"the rate", [](NuvelVasko& p) { ASSERT_TRUE(p.PrepareProcessing(96000.0, 512)); }},
        {"the second band off", [](NuvelVasko& p) { SetParam(p, BandParam(1, kBandOn), 0); }},
    };
    auto plugin = Prepared({"a gentle bell", 0, 1000, 6, 1, 1, 0, kMaxOverFactor});
    nuvel::test::ExpectIdleTailFollows(*plugin, changes);
}

// VASKO counting what it tells its host of its tail.
class NoticedVasko : public NuvelVasko {
public:
    int notices = 0;
    void InformHostOfTailChange() override { ++notices; }
};

// The host hears of a new tail once, after it has held for ten idle ticks (200 ms): a Q dragged over several
// ticks, each moving the tail, restarts no host on the way.
TEST(VaskoTail, TheHostHearsOfANewTailOnceItHasHeld)
{
    auto plugin = Prepared<NoticedVasko>({"a narrow bell low down", 0, 40, 12, 20, 1, 0, kPoleBoundFactor});
    std::vector<double> left(512, 0.0), right(512, 0.0);
    for (const double q : {24.0, 28.0, 32.0, 36.0}) {
        const int before = plugin->GetTailSize();
        SetParam(*plugin, BandParam(0, kBandQ), q);
        nuvel::test::ProcessStereo(*plugin, left, right, 512);
        plugin->OnIdleTick();
        EXPECT_NE(plugin->GetTailSize(), before) << "Q " << q;
    }
    EXPECT_EQ(plugin->notices, 0) << "while the Q moves";
    for (int tick = 1; tick <= 20; ++tick) {
        plugin->OnIdleTick();
        EXPECT_EQ(plugin->notices, tick < 10 ? 0 : 1) << "tick " << tick << " after the last move";
    }
}

} // namespace
} // namespace nuvel::vasko::test
