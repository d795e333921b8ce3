// The root finder behind the network designs: the order roots come in, conjugate pairs, roots at 0, the quadratic
// forms, and a table of polynomials whose roots are known, rebuilt from what comes out.
#include <cmath>
#include <complex>
#include <vector>

#include <gtest/gtest.h>

#include "plugins/eskari/PolynomialRoots.h"

namespace nuvel {
namespace {

using Complex = std::complex<double>;

void ExpectRoots(const std::vector<double>& c, const std::vector<Complex>& want, double tolerance = 1e-12)
{
    Complex roots[kMaxPolynomialDegree];
    ASSERT_EQ(polynomialRoots(c.data(), int(c.size()) - 1, roots), int(want.size()));
    for (size_t i = 0; i < want.size(); ++i) {
        EXPECT_NEAR(roots[i].real(), want[i].real(), tolerance) << "root " << i;
        EXPECT_NEAR(roots[i].imag(), want[i].imag(), tolerance) << "root " << i;
    }
}

TEST(PolynomialRoots, SortedByMagnitudeThenImaginaryPart)
{
    // (x - 1)(x + 2)(x^2 + 1) = x^4 + x^3 - x^2 + x - 2.
    ExpectRoots({-2, 1, -1, 1, 1}, {{0, -1}, {1, 0}, {0, 1}, {-2, 0}});
    // 2x^2 + x^3: one root -2 and two at 0.
    ExpectRoots({0, 0, 2, 1}, {{0, 0}, {0, 0}, {-2, 0}});
    // Trailing zero coefficients lower the degree; all zero gives no root.
    ExpectRoots({-6, 1, 0, 0}, {{6, 0}});
    ExpectRoots({0, 0, 0}, {});
}

TEST(PolynomialRoots, ComplexRootsComeAsExactConjugatesAndRealOnesAsReal)
{
    // A table of root sets, multiplied out and found again.
    const std::vector<std::vector<Complex>> sets = {
        {{-1, 2}, {-1, -2}, {-3, 0}},
        {{-0.2, 5}, {-0.2, -5}, {-40, 0}, {-0.5, 0}, {-900, 0}},
        {{-1e3, 3e3}, {-1e3, -3e3}, {-50, 60}, {-50, -60}, {-7, 0}},
        {{0.5, 0}, {-0.25, 0}, {2, 1}, {2, -1}, {-3, 4}, {-3, -4}, {10, 0}, {-12, 0}},
    };
    for (const auto& set : sets) {
        std::vector<Complex> poly = {1.0};
        for (const Complex& r : set) {
            std::vector<Complex> next(poly.size() + 1, 0.0);
            for (size_t i = 0; i < poly.size(); ++i) {
                next[i + 1] += poly[i];
                next[i] -= r * poly[i];
            }
            poly = next;
        }
        std::vector<double> c;
        for (const Complex& k : poly)
            c.push_back(k.real());
        Complex roots[kMaxPolynomialDegree];
        const int n = polynomialRoots(c.data(), int(c.size()) - 1, roots);
        ASSERT_EQ(n, int(set.size()));
        for (int i = 0; i < n; ++i) {
            if (i > 0) {
                EXPECT_LE(std::abs(roots[i - 1]), std::abs(roots[i]) * (1 + 1e-12)) << "sorted";
            }
            double nearest = INFINITY;
            for (const Complex& r : set)
                nearest = std::min(nearest, std::abs(r - roots[i]) / std::max(1.0, std::abs(r)));
            EXPECT_LT(nearest, 1e-9) << roots[i];
            if (roots[i].imag() != 0.0) {
                bool hasConjugate = false;
                for (int j = 0; j < n; ++j)
                    hasConjugate = hasConjugate || (j != i && roots[j] == std::conj(roots[i]));
                EXPECT_TRUE(hasConjugate) << roots[i];
            }
        }
    }
}

TEST(PolynomialRoots, QuadraticForms)
{
    Complex r[2];
    quadraticRoots(1, 2, r); // a double root
    EXPECT_EQ(r[0], Complex(-1, 0));
    EXPECT_EQ(r[1], Complex(-1, 0));
    quadraticRoots(2, 2, r);
    EXPECT_EQ(r[0], Complex(-1, -1));
    EXPECT_EQ(r[1], Complex(-1, 1));
    // Widely spread real roots keep their precision: z^2 + 1e8 z + 1.
    quadraticRoots(1, 1e8, r);
    EXPECT_DOUBLE_EQ(r[0].real(), -1e8);
    EXPECT_NEAR(r[1].real(), -1e-8, 1e-22);
    quadraticRoots(0, 3, r);
    EXPECT_EQ(r[0], Complex(-3, 0));
    EXPECT_EQ(r[1], Complex(0, 0));
}

// The designs' quotient against the library's, both ways round of the divisor's larger part, over magnitudes from
// tiny to huge (no overflow where the quotient itself is finite); a divisor of 0 gives a non-finite result.
TEST(PolynomialRoots, ComplexQuotientIsTheQuotient)
{
    struct Row {
        Complex a, b;
    };
    const Row rows[] = {
        {{1.0, 0.0}, {3.0, 4.0}},     {{2.5, -1.0}, {0.2, -7.0}},  {{-3.0, 8.0}, {-5.0, 0.0}},
        {{0.0, 1.0}, {0.0, -2.0}},    {{1e300, 1e300}, {2e300, 1e299}}, {{1e-300, -3e-300}, {4e-301, 5e-300}},
        {{7.0, 7.0}, {1.0, 1.0}},
    };
    for (const Row& row : rows) {
        const Complex q = complexQuotient(row.a, row.b);
        const Complex want = row.a / row.b;
        SCOPED_TRACE(testing::Message() << row.a << " / " << row.b);
        EXPECT_NEAR(q.real(), want.real(), 4e-16 * std::abs(want));
        EXPECT_NEAR(q.imag(), want.imag(), 4e-16 * std::abs(want));
    }
    const Complex byZero = complexQuotient({1.0, 2.0}, {0.0, 0.0});
    EXPECT_FALSE(std::isfinite(byZero.real()) && std::isfinite(byZero.imag()));
}

} // namespace
} // namespace nuvel
