#pragma once
// What a page feed last drew from: every parameter value and the sample rate. A feed that depends only on them
// (a response curve, a transfer curve) redraws when one changed, and once after Forget (the page reopened).
// Comparisons are exact; a value that is not a number counts as changed. User-interface thread; allocates only
// at construction.
#include <vector>

#include "frame/ParamAccess.h"

namespace nuvel {

class FeedMemory {
public:
    explicit FeedMemory(int numParams) : mValues(size_t(numParams), 0.0) {}

    // True when this is the first call since construction or Forget, or when a value or the rate differs from the
    // last call's; remembers them either way.
    bool Changed(const ParamAccess& params, double rate = 0.0) noexcept
    {
        bool isChanged = !mIsValid || !(rate == mRate);
        for (size_t i = 0; i < mValues.size(); ++i) {
            const double value = params.GetValue(int(i));
            if (!(value == mValues[i])) {
                isChanged = true;
                mValues[i] = value;
            }
        }
        mRate = rate;
        mIsValid = true;
        return isChanged;
    }
    void Forget() noexcept { mIsValid = false; }

private:
    std::vector<double> mValues;
    double mRate = 0.0;
    bool mIsValid = false;
};

} // namespace nuvel
