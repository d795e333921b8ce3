#pragma once

// The resampler's filters whole, from the shared tables' stored taps: the references its tests measure against.

#include <vector>

#include "dsp/saturation/OversamplerDesign.h"

namespace nuvel::test {

struct HalfbandCase {
    const char* name;
    const double* (*table)();
    int numTaps;
};

inline const HalfbandCase kHalfbands[] = {
    {"95", halfbandTable95, 95},
    {"35", halfbandTable35, 35},
    {"23", halfbandTable23, 23},
    {"19", halfbandTable19, 19},
};

inline const HalfbandCase& halfband(int numTaps)
{
    for (const HalfbandCase& c : kHalfbands)
        if (c.numTaps == numTaps) return c;
    return kHalfbands[0];
}

// The whole half-band from its stored taps: stored k at filter index 2k, 0.5 at the centre, zeros elsewhere.
inline std::vector<double> fullHalfband(const HalfbandCase& c)
{
    std::vector<double> h(c.numTaps, 0.0);
    const double* t = c.table();
    for (int k = 0; k < (c.numTaps + 1) / 2; ++k) h[2 * k] = t[k];
    h[(c.numTaps - 1) / 2] = 0.5;
    return h;
}

// The 179 taps in filter order (the table holds the even indexes, then the odd).
inline std::vector<double> fullLowpass179()
{
    std::vector<double> h(179);
    const double* t = lowpassTable179();
    for (int k = 0; k < 90; ++k) h[2 * k] = t[k];
    for (int k = 0; k < 89; ++k) h[2 * k + 1] = t[90 + k];
    return h;
}

}  // namespace nuvel::test
