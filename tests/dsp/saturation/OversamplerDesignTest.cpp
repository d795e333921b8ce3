// The filter designs: the Bessel function, the five shared tables (sums, documented taps, symmetry and the
// responses of the full filters) and the polyphase IIR half-band coefficients with their clamps.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "tests/support/SaturationTestSupport.h"
#include "tests/dsp/saturation/OversamplerFilters.h"
#include "dsp/saturation/OversamplerDesign.h"

namespace nuvel {
namespace {

using namespace nuvel::test;

// Largest response in dB over [from, 0.5].
double worstStopbandDb(const std::vector<double>& h, double from)
{
    // The response is sampled every 0.0005, so a narrower peak between two points can be missed. A
    // start above 0.5 samples nothing and returns the -400 floor.
    double worst = -400.0;
    for (double f = from; f <= 0.5; f += 0.0005) worst = std::max(worst, responseDb(h, f));
    return worst;
}

TEST(OversamplerDesign, BesselI0MatchesTheLibraryFunction)
{
    EXPECT_EQ(besselI0(0.0), 1.0);
    // Dividing by the library value makes the tolerance relative, which matters because I0 grows
    // roughly exponentially with x.
    for (double x : {0.1, 0.5, 1.0, 2.5, 5.0, 8.0, 11.0, 11.5, 13.0, 13.25})
        EXPECT_NEAR(besselI0(x) / std::cyl_bessel_i(0.0, x), 1.0, 4e-15) << x;
}

TEST(OversamplerDesign, TablesSumToTheirNormalisation)
{
    for (const HalfbandCase& c : kHalfbands) {
        double sum = 0.0;
        // Only every other tap of a half-band filter is stored, 48 of 95 for the longest. They sum
        // to 0.5 because the centre tap, which is not in the table, supplies the other 0.5 of the
        // unity DC gain.
        for (int k = 0; k < (c.numTaps + 1) / 2; ++k) sum += c.table()[k];
        EXPECT_NEAR(sum, 0.5, 1e-15) << c.name;
    }
    double sum = 0.0;
    for (int k = 0; k < 179; ++k) sum += lowpassTable179()[k];
    EXPECT_NEAR(sum, 1.0, 1e-15);
}

TEST(OversamplerDesign, TablesAreSymmetricAndBuiltOnce)
{
    for (const HalfbandCase& c : kHalfbands) {
        const int stored = (c.numTaps + 1) / 2;
        for (int k = 0; k < stored; ++k) EXPECT_DOUBLE_EQ(c.table()[k], c.table()[stored - 1 - k]) << c.name << " " << k;
        // This compares the pointers, not the taps: a second call must return the same storage.
        EXPECT_EQ(c.table(), c.table()) << c.name;
    }
    // The 179-tap table holds the even-indexed taps first and the odd ones from position 90, so
    // the mirror check needs the filter put back in order.
    const std::vector<double> h = fullLowpass179();
    for (int i = 0; i < 179; ++i) EXPECT_DOUBLE_EQ(h[i], h[178 - i]) << i;
}

TEST(OversamplerDesign, DocumentedTaps)
{
    // Figures are given to seven significant digits.
    struct Row {
        double value;
        double expected;
        // Half a unit in the last digit given: -9.292e-7 ends at 1e-10, hence 5e-11.
        double tolerance;
    };
    const double* lp = lowpassTable179();
    // Entry k of a half-band table is filter tap 2k. For 95 taps, entries 23 and 24 are taps 46
    // and 48, the equal pair on either side of the centre tap 47.
    const Row rows[] = {
        {halfbandTable95()[23], 0.3175550, 5e-8},
        {halfbandTable95()[24], 0.3175550, 5e-8},
        {halfbandTable35()[8], 0.3113649, 5e-8},
        {halfbandTable23()[5], 0.3022678, 5e-8},
        {halfbandTable19()[4], 0.2973755, 5e-8},
        {halfbandTable95()[0], -9.292e-7, 5e-11},
        {halfbandTable95()[47], -9.292e-7, 5e-11},
        {lp[90 + 44], 0.4599998, 5e-8},  // filter index 89, odd branch
        {lp[44], 0.3155908, 5e-8},       // filter index 88
        {lp[45], 0.3155908, 5e-8},       // filter index 90
    };
    for (const Row& r : rows) EXPECT_NEAR(r.value, r.expected, r.tolerance);
}

TEST(OversamplerDesign, FullFilterResponses)
{
    struct Row {
        int numTaps;  // 179: the low-pass
        // Frequency as a fraction of the sample rate, so 0.5 is Nyquist.
        double freqNorm;
        double expectedDb;
        double toleranceDb;  // the figures' own precision
    };
    const Row rows[] = {
        {95, 0.244, -3.0, 0.1},   {35, 0.3465, -60.0, 1.0}, {23, 0.397, -60.0, 1.0}, {19, 0.417, -60.0, 1.0},
        {179, 0.22, -0.37, 0.01}, {179, 0.23, -6.02, 0.01},
    };
    for (const Row& r : rows) {
        const std::vector<double> h = r.numTaps == 179 ? fullLowpass179() : fullHalfband(halfband(r.numTaps));
        EXPECT_NEAR(responseDb(h, r.freqNorm), r.expectedDb, r.toleranceDb) << r.numTaps << " at " << r.freqNorm;
    }

    const std::vector<double> h95 = fullHalfband(halfband(95));
    // The passband must stay flat to 0.01 dB, about 0.1 % in amplitude. The range from here to
    // 0.287 is the transition band and is not checked by these sweeps.
    for (double f = 0.0; f <= 0.2195; f += 0.0005) EXPECT_NEAR(responseDb(h95, f), 0.0, 0.01) << f;
    EXPECT_LT(worstStopbandDb(h95, 0.287), -100.0);
    // The Kaiser window with beta 11 leaves a first sidelobe of -108.4 dB just above 0.25; at 0.25 itself and
    // beyond the first lobes the stopband lies below -110 dB.
    EXPECT_LT(responseDb(fullLowpass179(), 0.25), -110.0);
    EXPECT_LT(worstStopbandDb(fullLowpass179(), 0.25), -108.0);
    EXPECT_LT(worstStopbandDb(fullLowpass179(), 0.26), -110.0);
}

TEST(OversamplerDesign, PolyphaseIirCoefficients)
{
    struct Row {
        double transition;
        std::vector<double> expected;
    };
    const Row rows[] = {
        {0.1, {0.0391516, 0.1473771, 0.3026468, 0.4824685, 0.6746159, 0.8830050}},
        {0.25, {0.1380250, 0.5846833}},
    };
    for (const Row& r : rows) {
        // The length of the expected list sets how many coefficients are designed, six in the
        // first row and two in the second.
        std::vector<double> c(r.expected.size());
        designPolyphaseIirHalfband(r.transition, static_cast<int>(c.size()), c.data());
        for (size_t j = 0; j < c.size(); ++j) EXPECT_NEAR(c[j], r.expected[j], 5e-8) << r.transition << " " << j;
    }
}

TEST(OversamplerDesign, PolyphaseIirClampsTransitionAndCount)
{
    auto design = [](double transition) {
        std::vector<double> c(6);
        designPolyphaseIirHalfband(transition, 6, c.data());
        return c;
    };
    const std::vector<double> narrowest = design(0.0001);
    // NaN compares false with everything, so the clamp has to send it to the lower limit
    // explicitly or by the order of its comparisons. NaN coefficients would fail here too, since
    // NaN never equals itself.
    for (double t : {0.0, -0.3, std::numeric_limits<double>::quiet_NaN()}) EXPECT_EQ(design(t), narrowest) << t;
    EXPECT_EQ(design(0.6), design(0.45));
    // Guards the equalities above, which would also hold if the transition were ignored.
    EXPECT_NE(design(0.45), narrowest);
    // In an all-pass section, a coefficient of magnitude below 1 keeps the poles inside the unit
    // circle and the filter stable.
    for (double c : design(0.3)) {
        EXPECT_GT(c, 0.0);
        EXPECT_LT(c, 1.0);
    }

    // A count of zero or less must leave the output array untouched, and -7.0 lies outside the
    // coefficient range, so any write would show.
    double sentinel[2] = {-7.0, -7.0};
    designPolyphaseIirHalfband(0.1, 0, sentinel);
    designPolyphaseIirHalfband(0.1, -3, sentinel);
    EXPECT_EQ(sentinel[0], -7.0);
    EXPECT_EQ(sentinel[1], -7.0);
}

}  // namespace
}  // namespace nuvel
