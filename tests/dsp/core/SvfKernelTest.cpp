#include "dsp/core/SvfKernels.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <vector>

#include "dsp/core/CpuFeatures.h"
#include "dsp/filters/Svf.h"
#include "tests/support/GuardedArray.h"
#include "tests/support/Noise.h"

namespace nuvel {
namespace {

constexpr double kOutputGuard = 4321.0;

bool sameBits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// numSections sections with cutoffs from 20 Hz to 20 kHz at the rate (48 kHz unless given), low Q to high Q, mixes
// of the three outputs (low-pass, bell, shelf, high-pass weights), a band starting every three sections, and
// non-zero states.
std::vector<SvfPairSection> makeSections(int numSections, double rate = 48000.0)
{
    const std::vector<double> r = test::RealNoise(5 * numSections, 31u + numSections);
    std::vector<SvfPairSection> sections(static_cast<size_t>(numSections));
    for (int s = 0; s < numSections; ++s) {
        const double hz = 20.0 * std::pow(1000.0, 0.5 + 0.5 * r[5 * s]);
        const double q = std::pow(10.0, r[5 * s + 1]);
        Svf svf;
        svf.SetCutoff(hz, q, rate);
        sections[s].SetCoefficients(svf.a1, svf.a2, svf.a3, svf.k, r[5 * s + 2], 2.0 * r[5 * s + 3], 1.0 + r[5 * s + 4],
                                    s % 3 == 0);
        for (int ch = 0; ch < 2; ++ch) {
            sections[s].ic1[ch] = 0.1 * r[(5 * s + ch) % (5 * numSections)];
            sections[s].ic2[ch] = -0.1 * r[(5 * s + 2 + ch) % (5 * numSections)];
        }
    }
    return sections;
}

// Noise with a NaN, an infinity and a value large enough to overflow inside a band: the band starts must read
// them as 0 at the same places in both forms.
std::vector<double> makeInput(int n, uint32_t seed)
{
    std::vector<double> x = test::RealNoise(n, seed);
    if (n > 3) x[3] = std::numeric_limits<double>::quiet_NaN();
    if (n > 17) x[17] = -std::numeric_limits<double>::infinity();
    if (n > 40) x[40] = 1e308;
    return x;
}

using SeriesForm = void (*)(SvfPairSection*, int, double*, double*, int) noexcept;

struct VectorForm {
    const char* name;
    SeriesForm run;
    bool (*isAvailable)() noexcept;
};

bool always() noexcept { return true; }

// Section counts from one to the equaliser's 24 bands of eight (the AVX form's passes of one to six sections and
// series it splits into several), sample counts 0..300 (every length up to 70, then odd ones), buffers off 32-byte
// alignment by 0, 8, 16 and 24 bytes, left and right misaligned apart.
TEST(SvfKernelsTest, VectorFormsAreBitIdenticalToPlain)
{
    const VectorForm forms[] = {{"SSE2", svfPairSeriesSse2, always}};
    for (const VectorForm& form : forms) {
        if (!form.isAvailable()) {
            std::printf("%s form not checked: the processor lacks it\n", form.name);
            continue;
        }
        for (int numSections : {1, 2, 3, 4, 5, 6, 7, 8, 9, 11, 12, 13, 15, 16, 17, 40, 192}) {
            for (int n = 0; n <= 300; n += (n < 70 ? 1 : 7)) {
                const int misalignLeft = 8 * (n % 4);
                const int misalignRight = 8 * ((n + numSections) % 4);
                SCOPED_TRACE(testing::Message() << form.name << " sections " << numSections << " n " << n
                                                << " misalign " << misalignLeft << "/" << misalignRight);
                std::vector<SvfPairSection> plain = makeSections(numSections);
                std::vector<SvfPairSection> vector = plain;
                const std::vector<double> inL = makeInput(n, 100u + n), inR = makeInput(n, 200u + n);
                std::vector<double> plainL = inL, plainR = inR;
                test::GuardedArray<double> vecL(n, misalignLeft, kOutputGuard), vecR(n, misalignRight, kOutputGuard);
                std::copy(inL.begin(), inL.end(), vecL.Data());
                std::copy(inR.begin(), inR.end(), vecR.Data());

                svfPairSeriesPlain(plain.data(), numSections, plainL.data(), plainR.data(), n);
                form.run(vector.data(), numSections, vecL.Data(), vecR.Data(), n);

                ASSERT_TRUE(vecL.GuardsIntact() && vecR.GuardsIntact());
                for (int i = 0; i < n; ++i) {
                    ASSERT_TRUE(sameBits(vecL.Data()[i], plainL[i])) << "left " << i << ": " << vecL.Data()[i] << " vs "
                                                                     << plainL[i];
                    ASSERT_TRUE(sameBits(vecR.Data()[i], plainR[i])) << "right " << i << ": " << vecR.Data()[i] << " vs "
                                                                      << plainR[i];
                }
                for (int s = 0; s < numSections; ++s) {
                    for (int ch = 0; ch < 2; ++ch) {
                        ASSERT_TRUE(sameBits(vector[s].ic1[ch], plain[s].ic1[ch])) << "section " << s << " ch " << ch;
                        ASSERT_TRUE(sameBits(vector[s].ic2[ch], plain[s].ic2[ch])) << "section " << s << " ch " << ch;
                    }
                }
            }
        }
    }
}

// The largest magnitude of a run's output and states: the level the fused form's rounding is measured against.
double levelOf(const std::vector<double>& l, const std::vector<double>& r, const std::vector<SvfPairSection>& sections)
{
    double level = 0.0;
    for (const std::vector<double>* buffer : {&l, &r})
        for (double x : *buffer)
            if (std::isfinite(x)) level = std::max(level, std::fabs(x));
    for (const SvfPairSection& s : sections)
        for (int ch = 0; ch < 2; ++ch) level = std::max({level, std::fabs(s.ic1[ch]), std::fabs(s.ic2[ch])});
    return level;
}

// The fused AVX2 form computes each section's recursion in another exact form, so it rounds differently: over the
// same sections, lengths and alignments as above, and the same cutoffs at 192 kHz (sections closer to DC), with
// non-finite samples at band starts, every output and state lies within 1e-12 of the signal level of the plain
// form's. A wrong coefficient, a lost finite-or-zero or a misplaced sample shows as an error of the signal's own
// order.
TEST(SvfKernelsTest, FusedFormAgreesWithPlainToRounding)
{
    if (!hasAvx2Fma()) {
        std::printf("AVX2 form not checked: the processor lacks it\n");
        return;
    }
    double worst = 0.0;
    for (const double rate : {48000.0, 192000.0}) {
        for (int numSections : {1, 2, 3, 4, 5, 6, 7, 8, 9, 11, 12, 13, 15, 16, 17, 40, 192}) {
            for (int n = 0; n <= 300; n += (n < 70 ? 1 : 7)) {
                const int misalignLeft = 8 * (n % 4);
                const int misalignRight = 8 * ((n + numSections) % 4);
                SCOPED_TRACE(testing::Message() << "rate " << rate << " sections " << numSections << " n " << n
                                                << " misalign " << misalignLeft << "/" << misalignRight);
                std::vector<SvfPairSection> plain = makeSections(numSections, rate);
                std::vector<SvfPairSection> fused = plain;
                std::vector<double> inL = makeInput(n, 100u + n), inR = makeInput(n, 200u + n);
                // No overflow here: where a sum reaches the largest double is itself a matter of rounding.
                if (n > 40)
                    inL[40] = inR[40] = 0.5;
                std::vector<double> plainL = inL, plainR = inR;
                test::GuardedArray<double> vecL(n, misalignLeft, kOutputGuard), vecR(n, misalignRight, kOutputGuard);
                std::copy(inL.begin(), inL.end(), vecL.Data());
                std::copy(inR.begin(), inR.end(), vecR.Data());

                svfPairSeriesPlain(plain.data(), numSections, plainL.data(), plainR.data(), n);
                svfPairSeriesAvx2(fused.data(), numSections, vecL.Data(), vecR.Data(), n);

                ASSERT_TRUE(vecL.GuardsIntact() && vecR.GuardsIntact());
                const double tolerance = 1e-12 * levelOf(plainL, plainR, plain);
                const auto check = [&](double got, double want, const char* what, int index) {
                    ASSERT_TRUE(std::isfinite(want)) << what << " " << index;
                    worst = std::max(worst, std::fabs(got - want) / (tolerance * 1e12));
                    ASSERT_NEAR(got, want, tolerance) << what << " " << index;
                };
                for (int i = 0; i < n; ++i) {
                    check(vecL.Data()[i], plainL[i], "left", i);
                    check(vecR.Data()[i], plainR[i], "right", i);
                }
                for (int s = 0; s < numSections; ++s) {
                    for (int ch = 0; ch < 2; ++ch) {
                        check(fused[s].ic1[ch], plain[s].ic1[ch], "ic1 of section", s);
                        check(fused[s].ic2[ch], plain[s].ic2[ch], "ic2 of section", s);
                    }
                }
            }
        }
    }
    std::printf("largest difference: %.3g of the signal level\n", worst);
}

// The fused form's own values: non-finite input reads as 0 at a band start, whether or not its pass has to run
// again for it, and one call gives the bits of the same samples cut into calls of any length (the engine's output
// must not depend on the host's blocks). An input that overflows inside a band counts too: both runs overflow
// alike.
TEST(SvfKernelsTest, FusedFormReadsNonFiniteAsZeroAndIgnoresCuts)
{
    if (!hasAvx2Fma()) {
        std::printf("AVX2 form not checked: the processor lacks it\n");
        return;
    }
    for (int numSections : {1, 3, 5, 6, 7, 13, 40}) {
        for (int n : {5, 64, 300, 700}) {
            SCOPED_TRACE(testing::Message() << "sections " << numSections << " n " << n);
            const std::vector<double> dirtyL = makeInput(n, 300u + n), dirtyR = makeInput(n, 400u + n);
            std::vector<double> zeroL = dirtyL, zeroR = dirtyR;
            for (int i : {3, 17})
                if (i < n) zeroL[i] = zeroR[i] = 0.0;

            std::vector<SvfPairSection> dirtySections = makeSections(numSections), zeroSections = dirtySections,
                                        cutSections = dirtySections;
            std::vector<double> outL = dirtyL, outR = dirtyR, cutL = dirtyL, cutR = dirtyR;
            svfPairSeriesAvx2(dirtySections.data(), numSections, outL.data(), outR.data(), n);
            svfPairSeriesAvx2(zeroSections.data(), numSections, zeroL.data(), zeroR.data(), n);
            for (int done = 0, call = 0; done < n; ++call) {
                const int length = std::min(n - done, (call * 37 + 1) % 90);
                svfPairSeriesAvx2(cutSections.data(), numSections, cutL.data() + done, cutR.data() + done, length);
                done += length;
            }
            for (int i = 0; i < n; ++i) {
                ASSERT_TRUE(sameBits(outL[i], zeroL[i]) && sameBits(outR[i], zeroR[i])) << "against zeros at " << i;
                ASSERT_TRUE(sameBits(outL[i], cutL[i]) && sameBits(outR[i], cutR[i])) << "cut into calls at " << i;
            }
            for (int s = 0; s < numSections; ++s) {
                for (int ch = 0; ch < 2; ++ch) {
                    ASSERT_TRUE(sameBits(dirtySections[s].ic1[ch], zeroSections[s].ic1[ch]) &&
                                sameBits(dirtySections[s].ic2[ch], zeroSections[s].ic2[ch]) &&
                                sameBits(dirtySections[s].ic1[ch], cutSections[s].ic1[ch]) &&
                                sameBits(dirtySections[s].ic2[ch], cutSections[s].ic2[ch]))
                        << "section " << s << " ch " << ch;
                }
            }
        }
    }
}

}  // namespace
}  // namespace nuvel
