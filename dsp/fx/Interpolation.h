#pragma once
// Interpolation: the four-point cubic (Catmull-Rom) that the space engines read their delay rings and their
// smooth random curves with. It passes through p1 at t = 0 and p2 at t = 1 with the slopes (p2 - p0) / 2 and
// (p3 - p1) / 2 there, and reproduces straight lines exactly, so a steady ramp read at a moving position stays
// a ramp. Pure; any thread.

namespace nuvel {

// The cubic between p1 (t = 0) and p2 (t = 1), p0 before p1 and p3 after p2.
constexpr double catmullRom(double p0, double p1, double p2, double p3, double t) noexcept {
    return p1 + 0.5 * t * ((p2 - p0) + t * (2.0 * p0 - 5.0 * p1 + 4.0 * p2 - p3 + t * (3.0 * (p1 - p2) + p3 - p0)));
}

}  // namespace nuvel
