#pragma once

// Rendering through the saturation engines (OBRALE, KETHRA, LUVIAN) in host blocks, and draining their meter
// rings. Any engine with Process(inputs, outputs, channels, frames) and MeterRing() fits.

#include <algorithm>
#include <cstddef>
#include <functional>
#include <limits>
#include <vector>

namespace nuvel::test {

struct Stereo {
    std::vector<double> l, r;
    explicit Stereo(size_t n = 0) : l(n, 0.0), r(n, 0.0) {}
    size_t size() const { return l.size(); }
};

// x on the left, x times rightScale on the right.
inline Stereo both(const std::vector<double>& x, double rightScale)
{
    Stereo s;
    s.l = x;
    s.r = x;
    for (double& v : s.r) v *= rightScale;
    return s;
}

inline constexpr size_t kNoChange = std::numeric_limits<size_t>::max();

// Renders in host blocks of `block` frames (one or two channels); `change` runs before frame changeAt, where a
// block ends.
template <class Engine>
Stereo render(Engine& e, const Stereo& in, int block = 256, int channels = 2, size_t changeAt = kNoChange,
              const std::function<void()>& change = {})
{
    Stereo out(in.size());
    for (size_t at = 0; at < in.size();) {
        if (at == changeAt && change) change();
        size_t n = std::min<size_t>(block, in.size() - at);
        if (at < changeAt) n = std::min(n, changeAt - at);
        const double* ins[2] = {in.l.data() + at, in.r.data() + at};
        double* outs[2] = {out.l.data() + at, out.r.data() + at};
        e.Process(ins, outs, channels, static_cast<int>(n));
        at += n;
    }
    return out;
}

template <class Record, class Engine>
std::vector<Record> drain(Engine& e)
{
    std::vector<Record> records;
    Record r;
    while (e.MeterRing().Pop(r)) records.push_back(r);
    return records;
}

}  // namespace nuvel::test
