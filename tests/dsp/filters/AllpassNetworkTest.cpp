/*
 * Checks a network that splits a signal into two paths, a and b, whose outputs behave as a
 * quadrature pair, so that sqrt(a^2 + b^2) follows the amplitude of a sine. State carries over
 * from one sample and one run to the next, so the tests depend on where Reset and copies fall
 * between runs. The last test takes the single network as the reference for the forms that step
 * several lanes, several networks or two samples at once, all with the same coefficients.
 */
#include "dsp/filters/AllpassNetwork.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <iterator>
#include <vector>

#include "dsp/saturation/OversamplerDesign.h"
#include "tests/support/SaturationTestSupport.h"

namespace nuvel {
namespace {

AllpassNetwork designed(double rate)
{
    AllpassNetwork net;
    // Dividing by the rate keeps this argument at the same 400 Hz at every rate: 400 / 48000 =
    // 0.0083.
    designPolyphaseIirHalfband(400.0 / rate, AllpassNetwork::kSections, net.coefficients);
    net.Reset();
    return net;
}

std::vector<QuadraturePair> run(AllpassNetwork& net, const std::vector<double>& x)
{
    std::vector<QuadraturePair> out;
    for (double v : x) out.push_back(net.Process(v));
    return out;
}

bool sameOutputs(const std::vector<QuadraturePair>& p, const std::vector<QuadraturePair>& q)
{
    if (p.size() != q.size()) return false;
    for (size_t n = 0; n < p.size(); ++n)
        if (p[n].a != q[n].a || p[n].b != q[n].b) return false;
    return true;
}

// sqrt(a^2 + b^2) of a steady sine stays within 0.1 dB of its amplitude from 300 Hz to 20 kHz.
TEST(AllpassNetwork, EnvelopeOfSteadySinesIsFlat)
{
    for (double rate : {44100.0, 48000.0, 88200.0, 96000.0, 192000.0}) {
        for (double hz : {300.0, 1000.0, 3000.0, 10000.0, 15000.0, 20000.0}) {
            AllpassNetwork net = designed(rate);
            const int settle = static_cast<int>(0.2 * rate);  // the longest group delay is a few ms near 300 Hz
            // At 48 kHz this is 9600 samples to settle and 2400 to measure; even at 300 Hz the
            // measured 0.05 s holds 15 cycles.
            const std::vector<double> x = test::sine(settle + static_cast<int>(0.05 * rate), hz, rate, 0.5, 0.3);
            const std::vector<QuadraturePair> out = run(net, x);
            double lowest = 1e9, highest = 0.0;
            for (size_t n = static_cast<size_t>(settle); n < out.size(); ++n) {
                // Equal amplitudes a quarter cycle apart give a constant, as cos^2 + sin^2 = 1; a
                // gain or phase error between the paths shows as ripple at twice the sine's
                // frequency.
                const double e = std::sqrt(out[n].a * out[n].a + out[n].b * out[n].b);
                lowest = std::min(lowest, e);
                highest = std::max(highest, e);
            }
            EXPECT_LT(std::fabs(test::toDb(highest / 0.5)), 0.1) << rate << " Hz rate, " << hz << " Hz";
            EXPECT_LT(std::fabs(test::toDb(lowest / 0.5)), 0.1) << rate << " Hz rate, " << hz << " Hz";
        }
    }
}

TEST(AllpassNetwork, StartsFromRestAfterReset)
{
    AllpassNetwork net = designed(48000.0);
    // Path B sees the stored previous input first, which Reset made 0.
    for (double x : {1.0, -3.5, 1e6}) {
        // The second and third rounds are the real test: without this Reset, b would start from
        // the input of the round before instead of 0.
        net.Reset();
        EXPECT_EQ(net.Process(x).b, 0.0) << x;
    }
    net.Reset();
    // After the 1e6 above, anything Reset left in a section would ring on into these zeros.
    for (int n = 0; n < 1000; ++n) {
        const QuadraturePair p = net.Process(0.0);
        ASSERT_EQ(p.a, 0.0);
        ASSERT_EQ(p.b, 0.0);
    }
}

TEST(AllpassNetwork, ResetKeepsCoefficientsAndCopiesCarryTheState)
{
    const std::vector<double> x = test::sine(2000, 2500.0, 48000.0, 0.7, 1.0);
    AllpassNetwork net = designed(48000.0);
    const std::vector<QuadraturePair> first = run(net, x);
    net.Reset();
    // State left over or coefficients lost in Reset would each change the output, so a match rules
    // out both.
    EXPECT_TRUE(sameOutputs(run(net, x), first));

    net.Reset();
    const std::vector<double> head(x.begin(), x.begin() + 700), tail(x.begin() + 700, x.end());
    run(net, head);
    AllpassNetwork copy = net;
    // C++ leaves open which run goes first; the result holds either way only if the copy shares no
    // state with net.
    EXPECT_TRUE(sameOutputs(run(copy, tail), run(net, tail)));
}

// The lanes form (one sample at a time and two at a time) and the side-by-side stepping of separate networks
// give each lane what a network of its own gives, to the bit: four different signals (a sine, a burst of alternating full-scale steps, silence, a sine at
// another rate's design), run, reset and run again.
TEST(AllpassNetwork, LanesMatchSeparateNetworks)
{
    for (double rate : {44100.0, 96000.0}) {
        const AllpassNetwork single = designed(rate);
        AllpassNetworkLanes<4> lanes;
        std::copy(std::begin(single.coefficients), std::end(single.coefficients), lanes.coefficients);
        lanes.Reset();
        AllpassNetworkLanes<4> pairs = lanes;
        AllpassNetworkLanes<2> twoLanePairs;  // two lanes step in one vector register
        std::copy(std::begin(single.coefficients), std::end(single.coefficients), twoLanePairs.coefficients);
        twoLanePairs.Reset();
        const std::vector<double> inputs[4] = {
            test::sine(3000, 2500.0, rate, 0.7, 1.0),
            [] {
                std::vector<double> x(3000, 0.0);
                // 40 spikes at samples 0, 7, up to 273, then silence, so the decay is compared
                // too.
                for (size_t n = 0; n < 40; ++n) x[n * 7] = n % 2 ? -1.0 : 1.0;
                return x;
            }(),
            std::vector<double>(3000, 0.0),
            test::sine(3000, 17000.0, rate, 0.2, 0.3),
        };
        for (int pass = 0; pass < 2; ++pass) {
            // Made anew each pass, while the lane forms are only Reset; the second pass therefore
            // compares a Reset with a network that has never run.
            AllpassNetwork nets[4] = {single, single, single, single};
            AllpassNetwork sideBySide[4] = {single, single, single, single};
            double pairA[2][4] = {}, pairB[2][4] = {}, twoA[2][2] = {}, twoB[2][2] = {};
            for (size_t n = 0; n < inputs[0].size(); ++n) {
                const double x[4] = {inputs[0][n], inputs[1][n], inputs[2][n], inputs[3][n]};
                double a[4], b[4];
                lanes.Process(x, a, b);
                // A pair covers samples n and n + 1, so it runs on even n and its second half
                // waits in index 1 for the next round. The length of 3000 is even, so the last
                // read, 2998 + 1, is in range.
                if (n % 2 == 0) {
                    const double later[4] = {inputs[0][n + 1], inputs[1][n + 1], inputs[2][n + 1], inputs[3][n + 1]};
                    pairs.ProcessPair(x, later, pairA[0], pairB[0], pairA[1], pairB[1]);
                    const double two[2] = {x[0], x[1]}, twoLater[2] = {later[0], later[1]};
                    twoLanePairs.ProcessPair(two, twoLater, twoA[0], twoB[0], twoA[1], twoB[1]);
                }
                for (int k = 0; k < 2; ++k) {
                    ASSERT_EQ(twoA[n % 2][k], a[k]) << rate << " Hz rate, two-lane pairs, lane " << k << ", sample " << n;
                    ASSERT_EQ(twoB[n % 2][k], b[k]) << rate << " Hz rate, two-lane pairs, lane " << k << ", sample " << n;
                }
                for (int k = 0; k < 4; ++k) {
                    ASSERT_EQ(pairA[n % 2][k], a[k]) << rate << " Hz rate, pairs, lane " << k << ", sample " << n;
                    ASSERT_EQ(pairB[n % 2][k], b[k]) << rate << " Hz rate, pairs, lane " << k << ", sample " << n;
                }
                QuadraturePair each[4];
                AllpassNetwork::ProcessEach(sideBySide, x, each);
                for (int k = 0; k < 4; ++k) {
                    const QuadraturePair q = nets[k].Process(x[k]);
                    // This closes the chain: the pair results were compared with a and b, and a
                    // and b are compared here with the single network.
                    ASSERT_EQ(a[k], q.a) << rate << " Hz rate, lane " << k << ", sample " << n << ", pass " << pass;
                    ASSERT_EQ(b[k], q.b) << rate << " Hz rate, lane " << k << ", sample " << n << ", pass " << pass;
                    ASSERT_EQ(each[k].a, q.a) << rate << " Hz rate, network " << k << ", sample " << n;
                    ASSERT_EQ(each[k].b, q.b) << rate << " Hz rate, network " << k << ", sample " << n;
                }
            }
            lanes.Reset();
            pairs.Reset();
            twoLanePairs.Reset();
        }
    }
}

}  // namespace
}  // namespace nuvel
