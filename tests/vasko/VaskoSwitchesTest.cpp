// VASKO as a listener meets it, through the plug-in class: every switch and dial the parameter table hands to the
// engine changes the sound the way its name says (one row each), Mix blends a dry signal that stays aligned with
// the wet one sample for sample in Linear phase and through the phase crossfade, and a single connected output
// carries what the left output of the stereo layout carries.
#include <array>
#include <complex>
#include <functional>
#include <random>

#include "tests/support/FftTestSupport.h"
#include "tests/vasko/VaskoTestKit.h"

namespace nuvel::vasko::test {
namespace {

constexpr double kRate = 48000;
constexpr int kBlockFrames = 512;
// Probe tones lie on bins of an 8192-point window, so a steady response is read without leakage; the band under
// test sits on bin 128 (750 Hz) and the probes at 1/8, 1/4, 1/2, 2^-1/3, 1, 2 and 8 times its frequency.
constexpr int kWindow = 8192;
constexpr double kBandHz = 128 * kRate / kWindow;
enum Probe { kEighth, kQuarter, kHalf, kThirdOctaveBelow, kCentre, kDouble, kEightTimes, kNumProbes };
constexpr int kProbeBins[kNumProbes] = {16, 32, 64, 102, 128, 256, 1024};
constexpr size_t kSettleFrames = 24000; // 0.5 s: filter transients and the 30 ms band fades are long gone
constexpr int kBand = 5;                // B6: off at its defaults

struct Setting {
    int index;
    double value;
};
int B6(EBandParam param) { return BandParam(kBand, param); }

std::unique_ptr<TestVasko> Configured(const std::vector<Setting>& settings)
{
    auto plugin = MakeVasko();
    MakeFlat(*plugin);
    nuvel::test::SetParams(*plugin, settings);
    EXPECT_TRUE(plugin->PrepareProcessing(kRate, kBlockFrames));
    return plugin;
}

std::complex<double> Bin(const std::vector<double>& x, size_t from, int bin)
{
    std::complex<double> sum = 0.0;
    for (int n = 0; n < kWindow; ++n)
        sum += x[from + size_t(n)] * std::polar(1.0, -2.0 * std::numbers::pi * bin * n / kWindow);
    return sum;
}

double Db(std::complex<double> h) { return 20.0 * std::log10(std::abs(h)); }

using Response = std::array<std::complex<double>, kNumProbes>;

// The steady complex response at the probes: all probe tones at once, read over one window after settling.
Response SteadyResponse(const std::vector<Setting>& settings)
{
    std::vector<double> in(kSettleFrames + kWindow, 0.0);
    std::mt19937 rng(11);
    std::uniform_real_distribution<double> phase(0.0, 2.0 * std::numbers::pi);
    for (int bin : kProbeBins) {
        const double start = phase(rng);
        for (size_t i = 0; i < in.size(); ++i)
            in[i] += 0.05 * std::sin(2.0 * std::numbers::pi * bin * double(i) / kWindow + start);
    }
    auto left = in, right = in;
    auto plugin = Configured(settings);
    ProcessStereo(*plugin, left, right, kBlockFrames);
    Response h;
    for (int p = 0; p < kNumProbes; ++p)
        h[size_t(p)] = Bin(left, kSettleFrames, kProbeBins[p]) / Bin(in, kSettleFrames, kProbeBins[p]);
    return h;
}

// Gains of a tone burst at the band's frequency: 50 ms of silence, 300 ms at 0.5 peak (-9 dB of power, far above a
// -40 dB threshold), then 300 ms 40 dB lower (below it). Read 10 to 30 ms after the onset, over the last 100 ms of
// the loud part, and 50 to 90 ms after the drop.
struct BurstGains {
    double onsetDb, steadyDb, releaseDb;
};
constexpr size_t Ms(double ms) { return size_t(ms * kRate / 1000.0); }

BurstGains Burst(const std::vector<Setting>& settings)
{
    std::vector<double> in(Ms(650), 0.0);
    for (size_t i = Ms(50); i < in.size(); ++i)
        in[i] = (i < Ms(350) ? 0.5 : 0.005) * std::sin(2.0 * std::numbers::pi * kBandHz * double(i) / kRate);
    auto left = in, right = in;
    auto plugin = Configured(settings);
    ProcessStereo(*plugin, left, right, kBlockFrames);
    const auto gainDb = [&](double fromMs, double toMs) {
        double out = 0.0, ref = 0.0;
        for (size_t i = Ms(fromMs); i < Ms(toMs); ++i) {
            out += left[i] * left[i];
            ref += in[i] * in[i];
        }
        return 10.0 * std::log10(out / ref);
    };
    return {gainDb(60, 80), gainDb(250, 350), gainDb(400, 440)};
}

struct Measured {
    Response response;
    BurstGains burst;
};
Measured Measure(const std::vector<Setting>& settings) { return {SteadyResponse(settings), Burst(settings)}; }

// Where a row starts: B6 on as a +12 dB, Q 1 bell at 750 Hz; a Q 0.71 Low Cut there (a plain Butterworth pole
// layout, so its roll-off is 6 dB per octave and order); a dynamic band with a manual -40 dB threshold.
const std::vector<Setting> kBell = {{B6(kBandOn), 1}, {B6(kBandFreq), kBandHz}, {B6(kBandQ), 1}, {B6(kBandGain), 12}};
const std::vector<Setting> kLowCut = {{B6(kBandOn), 1}, {B6(kBandFreq), kBandHz}, {B6(kBandQ), 0.71},
                                      {B6(kBandType), kTypeLowCut}};
const std::vector<Setting> kDynamic = {{B6(kBandOn), 1},          {B6(kBandFreq), kBandHz},     {B6(kBandQ), 1},
                                       {B6(kBandDynamic), 1},     {B6(kBandAutoThresh), 0},     {B6(kBandThreshold), -40}};
std::vector<Setting> With(std::vector<Setting> settings, std::initializer_list<Setting> more)
{
    settings.insert(settings.end(), more);
    return settings;
}

// Each row sets one parameter on top of its start and checks what that does to the sound.
struct Row {
    std::string what;
    std::vector<Setting> start;
    Setting change;
    std::function<void(const Measured& before, const Measured& after)> expect;
};

void ExpectFlat(const Measured&, const Measured& after)
{
    for (const auto& h : after.response)
        EXPECT_LT(std::abs(h - 1.0), 1e-6) << Db(h) << " dB";
}

// dB at the probes 1/8, 1 and 8 times the band frequency, as [low, high] ranges.
struct Signature {
    double eighth[2], centre[2], eightTimes[2];
};
void ExpectSignature(const Measured& m, const Signature& s)
{
    const auto in = [](double db, const double (&range)[2]) { return db >= range[0] && db <= range[1]; };
    EXPECT_TRUE(in(Db(m.response[kEighth]), s.eighth)) << "1/8 of the frequency: " << Db(m.response[kEighth]) << " dB";
    EXPECT_TRUE(in(Db(m.response[kCentre]), s.centre)) << "at the frequency: " << Db(m.response[kCentre]) << " dB";
    EXPECT_TRUE(in(Db(m.response[kEightTimes]), s.eightTimes))
        << "8 times the frequency: " << Db(m.response[kEightTimes]) << " dB";
}

std::vector<Row> Rows()
{
    std::vector<Row> rows;
    rows.push_back({"Mix 25 %", kBell, {kMix, 25}, [](const Measured& before, const Measured& after) {
                        // A quarter of the wet response and three quarters of the dry input, at every probe.
                        for (int p = 0; p < kNumProbes; ++p)
                            EXPECT_LT(std::abs(after.response[p] - (0.25 * before.response[p] + 0.75)), 1e-6) << "probe " << p;
                    }});
    rows.push_back({"EQ In Out", kBell, {kEqIn, 0}, ExpectFlat});
    rows.push_back({"Auto Gain on", kBell, {kAutoGain, 1}, [](const Measured& before, const Measured& after) {
                        // One real factor at every probe, below unity for a boost.
                        const std::complex<double> factor = after.response[0] / before.response[0];
                        EXPECT_LT(Db(factor), -0.5);
                        EXPECT_LT(std::abs(std::arg(factor)), 1e-6);
                        for (int p = 1; p < kNumProbes; ++p)
                            EXPECT_LT(std::abs(after.response[p] / before.response[p] - factor), 1e-6) << "probe " << p;
                    }});
    rows.push_back({"B6 Solo on", kBell, {B6(kBandSolo), 1}, [](const Measured& before, const Measured& after) {
                        // A Q 1 band-pass at the band's frequency after the equaliser: the band's own gain at the
                        // centre, about 18 dB less three octaves off.
                        EXPECT_NEAR(Db(after.response[kCentre]), Db(before.response[kCentre]), 0.5);
                        EXPECT_LT(Db(after.response[kEighth]), Db(before.response[kEighth]) - 12);
                        EXPECT_LT(Db(after.response[kEightTimes]), Db(before.response[kEightTimes]) - 12);
                    }});
    rows.push_back({"B6 Bypass on", kBell, {B6(kBandBypass), 1}, ExpectFlat});
    rows.push_back({"B6 Prop Q on", With(kBell, {{B6(kBandGain), 24}}), {B6(kBandPropQ), 1},
                    [](const Measured& before, const Measured& after) {
                        // At 24 dB the Q doubles: the same peak, a narrower skirt an octave either side.
                        EXPECT_NEAR(Db(after.response[kCentre]), Db(before.response[kCentre]), 0.3);
                        EXPECT_LT(Db(after.response[kHalf]), Db(before.response[kHalf]) - 2);
                        EXPECT_LT(Db(after.response[kDouble]), Db(before.response[kDouble]) - 2);
                    }});
    // Slope index to the order of the cut: 6 dB per octave and order far below the cutoff (measured between a
    // half and a quarter of it, where a first-order cut still lacks 0.7 dB of its asymptote).
    const int kOrders[] = {1, 2, 3, 4, 6, 8, 12, 16};
    for (int slope = 0; slope < 8; ++slope) {
        const int order = kOrders[slope];
        rows.push_back({"B6 Slope " + std::to_string(6 * order) + " dB/oct", kLowCut, {B6(kBandSlope), double(slope)},
                        [order](const Measured&, const Measured& after) {
                            const double rollOffDb = Db(after.response[kHalf]) - Db(after.response[kQuarter]);
                            EXPECT_NEAR(rollOffDb, 6.02 * order, 1.5);
                            EXPECT_NEAR(Db(after.response[kEightTimes]), 0.0, 0.1);
                        }});
    }
    rows.push_back({"B6 Slope Brickwall", kLowCut, {B6(kBandSlope), 8}, [](const Measured&, const Measured& after) {
                        // The elliptic cut: at most -72.77 dB from a sixth of an octave below the cutoff, flat an
                        // octave above (where 96 dB/oct would still be 32 dB short a third of an octave below).
                        EXPECT_LT(Db(after.response[kThirdOctaveBelow]), -70.0);
                        EXPECT_NEAR(Db(after.response[kDouble]), 0.0, 0.5);
                    }});
    rows.push_back({"B6 Range -12 dB", kDynamic, {B6(kBandRange), -12}, [](const Measured& before, const Measured& after) {
                        // Far above the threshold the whole range acts: -6 dB, then -12 dB.
                        EXPECT_NEAR(before.burst.steadyDb, -6.0, 0.5);
                        EXPECT_NEAR(after.burst.steadyDb - before.burst.steadyDb, -6.0, 0.5);
                    }});
    const auto manual = With(kDynamic, {{B6(kBandAutoTimes), 0}});
    rows.push_back({"B6 Attack 50 ms", manual, {B6(kBandAttack), 50}, [](const Measured& before, const Measured& after) {
                        // 10 to 30 ms after the onset a 5 ms attack has cut half the range, a 50 ms one much less.
                        EXPECT_LT(before.burst.onsetDb, -2.0);
                        EXPECT_GT(after.burst.onsetDb, 0.5 * before.burst.onsetDb);
                    }});
    rows.push_back({"B6 Release 5 ms", manual, {B6(kBandRelease), 5}, [](const Measured& before, const Measured& after) {
                        // 50 to 90 ms after the drop a 120 ms release still holds most of the cut, 5 ms none of it.
                        EXPECT_LT(before.burst.releaseDb, -2.0);
                        EXPECT_GT(after.burst.releaseDb, 0.5 * before.burst.releaseDb);
                    }});
    rows.push_back({"B6 Auto Times Auto", With(manual, {{B6(kBandAttack), 100}}), {B6(kBandAutoTimes), 1},
                    [](const Measured& before, const Measured& after) {
                        // A cut's automatic attack is 2 ms: the onset is cut as fast as the band can move, not over
                        // the manual 100 ms.
                        EXPECT_LT(after.burst.onsetDb, -2.0);
                        EXPECT_LT(after.burst.onsetDb, 2.0 * before.burst.onsetDb);
                    }});
    // Each type of the +12 dB, Q 1 band by its shape, 1 dB either way (a bell's skirt is 0.25 dB three octaves
    // off; shelves and the tilt reach their full gain there, and pass half of it at the frequency).
    const std::pair<int, Signature> kTypes[] = {
        {kTypeBell, {{-1, 1}, {11, 13}, {-1, 1}}},         {kTypeLowShelf, {{11, 13}, {5, 7}, {-1, 1}}},
        {kTypeHighShelf, {{-1, 1}, {5, 7}, {11, 13}}},     {kTypeTilt, {{-7, -5}, {-1, 1}, {5, 7}}},
        {kTypeNotch, {{-1, 1}, {-400, -40}, {-1, 1}}},     {kTypeBandPass, {{-7, -5}, {11, 13}, {-7, -5}}},
        {kTypeLowCut, {{-400, -30}, {-1, 1}, {-1, 1}}},    {kTypeHighCut, {{-1, 1}, {-1, 1}, {-400, -30}}},
    };
    const char* const kTypeNames[] = {"Bell", "Low Shelf", "High Shelf", "Tilt", "Notch", "Band Pass", "Low Cut", "High Cut"};
    for (const auto& [type, signature] : kTypes)
        rows.push_back({std::string("B6 Type ") + kTypeNames[type], kBell, {B6(kBandType), double(type)},
                        [signature](const Measured&, const Measured& after) { ExpectSignature(after, signature); }});
    return rows;
}

TEST(VaskoSwitches, EachMappedParameterChangesTheSoundAsItsNameSays)
{
    for (const Row& row : Rows()) {
        SCOPED_TRACE(row.what);
        const Measured before = Measure(row.start);
        const Measured after = Measure(With(row.start, {row.change}));
        row.expect(before, after);
    }
}

// ---- Mix and the dry path -------------------------------------------------------------------------------

std::vector<double> Noise(size_t frames, uint32_t seed) { return nuvel::test::RealNoise(int(frames), seed); }

struct Played {
    std::vector<double> left, right;
    int latency = 0;
};

// Stereo noise through an instance; at switchAt (a block start) Phase moves to Linear as a host moves it.
Played Play(const std::vector<Setting>& settings, size_t switchAt = SIZE_MAX)
{
    Played run{Noise(Ms(1500), 3), Noise(Ms(1500), 4)};
    auto plugin = Configured(settings);
    for (size_t pos = 0; pos < run.left.size(); pos += kBlockFrames) {
        if (pos == switchAt)
            SetParam(*plugin, kPhase, 1);
        const int n = int(std::min<size_t>(kBlockFrames, run.left.size() - pos));
        double* ins[2] = {run.left.data() + pos, run.right.data() + pos};
        EXPECT_TRUE(plugin->ProcessBuffers(ins, 2, ins, 2, n));
    }
    plugin->OnIdleTick();
    run.latency = plugin->GetLatency();
    return run;
}

// The largest difference between a and the mix of wet and dry at wetShare, over both channels.
double MixError(const Played& a, const Played& wet, const Played& dry, double wetShare)
{
    double worst = 0.0;
    for (size_t i = 0; i < a.left.size(); ++i) {
        worst = std::max(worst, std::fabs(a.left[i] - (wetShare * wet.left[i] + (1 - wetShare) * dry.left[i])));
        worst = std::max(worst, std::fabs(a.right[i] - (wetShare * wet.right[i] + (1 - wetShare) * dry.right[i])));
    }
    return worst;
}

TEST(VaskoMix, DryCarriesTheWetLatencyInLinearPhase)
{
    const auto linear = With(kBell, {{kPhase, 1}});
    const Played wet = Play(linear);
    const Played dry = Play(With(linear, {{kMix, 0}}));
    const Played eqOut = Play(With(linear, {{kEqIn, 0}}));
    ASSERT_EQ(dry.latency, 4352);
    // Mix 0 % and EQ Out give the input back exactly, delayed by the reported latency.
    const Played in = {Noise(Ms(1500), 3), Noise(Ms(1500), 4)};
    for (const Played* run : {&dry, &eqOut}) {
        for (size_t i = 0; i < in.left.size(); ++i) {
            const size_t from = i - size_t(dry.latency);
            ASSERT_EQ(run->left[i], i < size_t(dry.latency) ? 0.0 : in.left[from]) << "frame " << i;
            ASSERT_EQ(run->right[i], i < size_t(dry.latency) ? 0.0 : in.right[from]) << "frame " << i;
        }
    }
    // Mix 25 % is a quarter of the wet output and three quarters of the aligned dry one (swapped, the band's 12 dB
    // would leave errors of the noise's size).
    EXPECT_LT(MixError(Play(With(linear, {{kMix, 25}})), wet, dry, 0.25), 1e-9);
}

TEST(VaskoMix, DryFollowsThePhaseCrossfadeSampleForSample)
{
    const size_t switchAt = 24 * size_t(kBlockFrames);
    // Flat, the wet paths are the input and the input delayed: the dry pair must be blended with the same weights.
    const Played flatWet = Play({}, switchAt);
    const Played flatDry = Play({{kMix, 0}}, switchAt);
    ASSERT_EQ(flatWet.latency, 4352);
    EXPECT_LT(MixError(flatDry, flatWet, flatWet, 1.0), 1e-6) << "the flat kernel's rounding only";
    // The run went through the crossfade: some frames are neither the input nor the input delayed.
    const std::vector<double> in = Noise(Ms(1500), 3);
    size_t numBlended = 0;
    for (size_t i = size_t(flatWet.latency); i < in.size(); ++i)
        numBlended += std::fabs(flatWet.left[i] - in[i]) > 1e-3 && std::fabs(flatWet.left[i] - in[i - size_t(flatWet.latency)]) > 1e-3;
    EXPECT_GT(numBlended, Ms(10));

    // With the band, Mix 25 % stays the mix of the wet and dry outputs through the switch, and EQ Out is the dry.
    const Played wet = Play(kBell, switchAt);
    const Played dry = Play(With(kBell, {{kMix, 0}}), switchAt);
    EXPECT_LT(MixError(Play(With(kBell, {{kMix, 25}}), switchAt), wet, dry, 0.25), 1e-9);
    EXPECT_EQ(MixError(Play(With(kBell, {{kEqIn, 0}}), switchAt), dry, dry, 1.0), 0.0);
}

// ---- Connected outputs ----------------------------------------------------------------------------------

// One connected output gets what the left output of the stereo layout gets: the engine still sees both inputs,
// so a Side band works on the real side signal, and a mono input is still two equal channels.
TEST(VaskoPlugin, OneConnectedOutputCarriesTheStereoLeftChannel)
{
    const auto sideBand = With(kBell, {{B6(kBandChannel), 4}});
    for (const int numInputs : {2, 1}) {
        SCOPED_TRACE(testing::Message() << numInputs << " inputs");
        std::vector<double> inLeft = Noise(Ms(200), 5), inRight = Noise(Ms(200), 6);
        std::vector<double> stereo[2] = {std::vector<double>(inLeft.size()), std::vector<double>(inLeft.size())};
        std::vector<double> single(inLeft.size());
        auto both = Configured(sideBand);
        auto one = Configured(sideBand);
        for (size_t pos = 0; pos < inLeft.size(); pos += kBlockFrames) {
            const int n = int(std::min<size_t>(kBlockFrames, inLeft.size() - pos));
            double* ins[2] = {inLeft.data() + pos, inRight.data() + pos};
            double* outs[2] = {stereo[0].data() + pos, stereo[1].data() + pos};
            double* out[1] = {single.data() + pos};
            ASSERT_TRUE(both->ProcessBuffers(ins, numInputs, outs, 2, n));
            ASSERT_TRUE(one->ProcessBuffers(ins, numInputs, out, 1, n));
        }
        for (size_t i = 0; i < single.size(); ++i)
            ASSERT_EQ(single[i], stereo[0][i]) << "frame " << i;
        double sideEffect = 0.0;
        for (size_t i = 0; i < inLeft.size(); ++i)
            sideEffect = std::max(sideEffect, std::fabs(stereo[0][i] - inLeft[i]));
        if (numInputs == 2)
            EXPECT_GT(sideEffect, 0.01) << "the Side band changed the left output";
        else
            EXPECT_EQ(sideEffect, 0.0) << "a mono input has no side";
    }
}

} // namespace
} // namespace nuvel::vasko::test
