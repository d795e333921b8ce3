#pragma once
// Where a signal's largest magnitude is (the first such sample): where an impulse came out.
#include <cmath>
#include <cstddef>
#include <vector>

namespace nuvel::test {

inline size_t PeakIndex(const std::vector<double>& x)
{
    size_t best = 0;
    for (size_t i = 1; i < x.size(); ++i)
        if (std::fabs(x[i]) > std::fabs(x[best]))
            best = i;
    return best;
}

} // namespace nuvel::test
