#pragma once
// AllpassNetwork: the quadrature envelope detector. Two chains of second-order allpass sections in z^-2 turn
// one signal into two that are about 90 degrees apart over most of the band, so that sqrt(a^2 + b^2) follows
// the input's amplitude without a rectifier's ripple.
//
//   x ----------> A0 -> A2 -> ... -> A18 --> a        section i: H(z) = (c_i - z^-2) / (1 - c_i z^-2)
//   x --z^-1----> A1 -> A3 -> ... -> A19 --> b
//
// The owner designs the coefficients for the rate it runs the network at (designPolyphaseIirHalfband with 20
// coefficients and a transition of 400 / rate; even indices path A, odd path B) and then calls Reset. The
// record holds no pointers: copying it copies the whole state. Plain value; no allocation; audio thread.

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace nuvel {

struct QuadraturePair {
    double a = 0.0;
    double b = 0.0;
};

struct AllpassNetwork {
    static constexpr int kSections = 20;

    double coefficients[kSections] = {};
    double x1[kSections] = {};
    double x2[kSections] = {};
    double y1[kSections] = {};
    double y2[kSections] = {};
    double previousInput = 0.0;

    // States to 0; the coefficients stay.
    void Reset() noexcept
    {
        for (int i = 0; i < kSections; ++i) x1[i] = x2[i] = y1[i] = y2[i] = 0.0;
        previousInput = 0.0;
    }

    // One sample through both paths.
    QuadraturePair Process(double x) noexcept
    {
        double a = x;
        double b = previousInput;
        for (int i = 0; i < kSections; i += 2) {
            a = Section(i, a);
            b = Section(i + 1, b);
        }
        previousInput = x;
        return {a, b};
    }

    // One sample into each of N networks, section by section across them: N independent chains side by side,
    // which the processor overlaps. The same results as Process on each in turn.
    template <int N>
    static void ProcessEach(AllpassNetwork (&nets)[N], const double (&x)[N], QuadraturePair (&out)[N]) noexcept
    {
        for (int k = 0; k < N; ++k) out[k] = {x[k], nets[k].previousInput};
        for (int i = 0; i < kSections; i += 2)
            for (int k = 0; k < N; ++k) {
                out[k].a = nets[k].Section(i, out[k].a);
                out[k].b = nets[k].Section(i + 1, out[k].b);
            }
        for (int k = 0; k < N; ++k) nets[k].previousInput = x[k];
    }

private:
    double Section(int i, double u) noexcept
    {
        const double y = coefficients[i] * (u + y2[i]) - x2[i];
        x2[i] = x1[i];
        x1[i] = u;
        y2[i] = y1[i];
        y1[i] = y;
        return y;
    }
};

// N networks on one set of coefficients with their states side by side, lane by lane: each section steps all N
// lanes at once, which the compiler turns into vector arithmetic. Each lane gives what an AllpassNetwork with the
// same coefficients gives for its input, to the bit. Plain value; no allocation; audio thread.
template <int N>
struct AllpassNetworkLanes {
    static constexpr int kSections = AllpassNetwork::kSections;

    double coefficients[kSections] = {};
    double x1[kSections][N] = {};
    double x2[kSections][N] = {};
    double y1[kSections][N] = {};
    double y2[kSections][N] = {};
    double previousInput[N] = {};

    // States to 0; the coefficients stay.
    void Reset() noexcept
    {
        for (int i = 0; i < kSections; ++i)
            for (int k = 0; k < N; ++k) x1[i][k] = x2[i][k] = y1[i][k] = y2[i][k] = 0.0;
        for (double& v : previousInput) v = 0.0;
    }

    // One sample into each lane; a and b are each lane's two paths.
    void Process(const double (&x)[N], double (&a)[N], double (&b)[N]) noexcept
    {
        // Local paths: the compiler cannot tell that the caller's arrays are none of the states written.
        double pathA[N], pathB[N];
        Begin(x, pathA, pathB);
        for (int i = 0; i < kSections; i += 2) {
            Section(i, pathA);
            Section(i + 1, pathB);
        }
        for (int k = 0; k < N; ++k) {
            a[k] = pathA[k];
            b[k] = pathB[k];
        }
    }

    // Two consecutive samples into each lane, the earlier and the later: what Process on one then the other
    // gives, to the bit. Each section is in z^-2, so the two samples' outputs of a section hang on different
    // states and step together instead of one after the other.
    void ProcessPair(const double (&earlier)[N], const double (&later)[N], double (&a0)[N], double (&b0)[N],
                     double (&a1)[N], double (&b1)[N]) noexcept
    {
        // Local paths: the compiler cannot tell that the caller's arrays are none of the states written.
        double pathA0[N], pathB0[N], pathA1[N], pathB1[N];
        for (int k = 0; k < N; ++k) {
            pathA0[k] = earlier[k];
            pathB0[k] = previousInput[k];
            pathA1[k] = later[k];
            pathB1[k] = earlier[k];
            previousInput[k] = later[k];
        }
        for (int i = 0; i < kSections; i += 2) {
            SectionPair(i, pathA0, pathA1);
            SectionPair(i + 1, pathB0, pathB1);
        }
        for (int k = 0; k < N; ++k) {
            a0[k] = pathA0[k];
            b0[k] = pathB0[k];
            a1[k] = pathA1[k];
            b1[k] = pathB1[k];
        }
    }

    // Process in its steps, for an owner that keeps several samples in flight a few sections apart: Begin gives
    // the two paths' inputs, then Section(i) steps section i (even on path a, odd on path b) in order.
    void Begin(const double (&x)[N], double (&a)[N], double (&b)[N]) noexcept
    {
        for (int k = 0; k < N; ++k) {
            a[k] = x[k];
            b[k] = previousInput[k];
        }
        for (int k = 0; k < N; ++k) previousInput[k] = x[k];
    }

    // Section i for two consecutive samples: the earlier one's output reads the states two samples back, the
    // later one's those one sample back.
    void SectionPair(int i, double (&early)[N], double (&late)[N]) noexcept
    {
        const double c = coefficients[i];
#if defined(__SSE2__)
        if constexpr (N == 2) {
            // The compiler leaves two lanes scalar: the same operations, one register a state.
            const __m128d cc = _mm_set1_pd(c), e = _mm_loadu_pd(early), l = _mm_loadu_pd(late);
            const __m128d y0 = _mm_sub_pd(_mm_mul_pd(cc, _mm_add_pd(e, _mm_loadu_pd(y2[i]))), _mm_loadu_pd(x2[i]));
            const __m128d y1o = _mm_sub_pd(_mm_mul_pd(cc, _mm_add_pd(l, _mm_loadu_pd(y1[i]))), _mm_loadu_pd(x1[i]));
            _mm_storeu_pd(x2[i], e);
            _mm_storeu_pd(x1[i], l);
            _mm_storeu_pd(y2[i], y0);
            _mm_storeu_pd(y1[i], y1o);
            _mm_storeu_pd(early, y0);
            _mm_storeu_pd(late, y1o);
            return;
        }
#endif
        for (int k = 0; k < N; ++k) {
            const double y0 = c * (early[k] + y2[i][k]) - x2[i][k];
            const double y1o = c * (late[k] + y1[i][k]) - x1[i][k];
            x2[i][k] = early[k];
            x1[i][k] = late[k];
            y2[i][k] = y0;
            y1[i][k] = y1o;
            early[k] = y0;
            late[k] = y1o;
        }
    }

    void Section(int i, double (&u)[N]) noexcept
    {
        const double c = coefficients[i];
        for (int k = 0; k < N; ++k) {
            const double y = c * (u[k] + y2[i][k]) - x2[i][k];
            x2[i][k] = x1[i][k];
            x1[i][k] = u[k];
            y2[i][k] = y1[i][k];
            y1[i][k] = y;
            u[k] = y;
        }
    }
};

}  // namespace nuvel
