#pragma once
// The static curve of a feedback compressor with a quadratic knee: the reduction in dB for an overshoot that
// is taken on the output level (the level after the reduction), and its slope for the implicit solvers.
//
//   c(o) = 0                              o < -W/2
//        = (R - 1)(o + W/2)^2 / (2W)      |o| <= W/2   (only when W > 1e-9)
//        = (R - 1) o                      o > W/2
//
// Pure; any thread.

#include <cmath>

namespace nuvel {

inline double feedbackCurveDb(double overshootDb, double kneeDb, double ratio) noexcept
{
    if (kneeDb > 1e-9 && kneeDb >= 2.0 * std::fabs(overshootDb)) {
        const double t = overshootDb + 0.5 * kneeDb;
        return t * t * (ratio - 1.0) / (2.0 * kneeDb);
    }
    return overshootDb > 0.0 ? (ratio - 1.0) * overshootDb : 0.0;
}

inline double feedbackCurveSlope(double overshootDb, double kneeDb, double ratio) noexcept
{
    if (kneeDb > 1e-9 && kneeDb >= 2.0 * std::fabs(overshootDb)) return (overshootDb + 0.5 * kneeDb) * (ratio - 1.0) / kneeDb;
    return overshootDb > 0.0 ? ratio - 1.0 : 0.0;
}

}  // namespace nuvel
