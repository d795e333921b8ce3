#pragma once

// Rendering through the saturation engines (OBRALE, KETHRA, LUVIAN) in host blocks, draining their meter
// rings, and the check that new settings and a reset sound like a fresh engine. Any engine with
// Process(inputs, outputs, channels, frames) and MeterRing() fits.

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <functional>
#include <limits>
#include <vector>

#include <gtest/gtest.h>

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

// Settings a, a warm-up run in blocks of 77 (ending mid-chunk, with samples that are not numbers), settings b and
// Reset, or Prepare at another rate (which resets): the next run of `in` is, bit for bit, that of a fresh engine
// made by make(b, rate). make(settings, rate) gives a prepared engine.
template <class Settings, class Make>
void ExpectResetSoundsFresh(const Make& make, const Settings& a, const Settings& b, const Stereo& in,
                            double rate = 48000.0)
{
    Stereo warmUp(6007);
    for (size_t n = 0; n < warmUp.size(); ++n) {
        warmUp.l[n] = 0.9 * std::sin(0.013 * double(n * n % 7919));
        warmUp.r[n] = -0.7 * std::sin(0.029 * double(n * n % 6007));
    }
    warmUp.l[5000] = std::numeric_limits<double>::quiet_NaN();
    warmUp.r[5900] = std::numeric_limits<double>::infinity();
    const Stereo expected = render(*make(b, rate), in);
    auto e = make(a, 48000.0);
    render(*e, warmUp, 77);
    e->SetParams(b);
    if (rate == 48000.0)
        e->Reset();
    else
        e->Prepare(rate, 512);
    const Stereo out = render(*e, in);
    EXPECT_EQ(out.l, expected.l) << "rate " << rate;
    EXPECT_EQ(out.r, expected.r) << "rate " << rate;
}

// A named case of the reset check: the settings before and after.
template <class Settings>
struct ResetCase {
    const char* name;
    Settings a, b;
};

// Every case at every rate.
template <class Settings, class Make>
void ExpectResetSoundsFresh(const Make& make, const std::vector<ResetCase<Settings>>& cases, const Stereo& in,
                            const std::vector<double>& rates)
{
    for (const ResetCase<Settings>& c : cases) {
        SCOPED_TRACE(c.name);
        for (double rate : rates) ExpectResetSoundsFresh(make, c.a, c.b, in, rate);
    }
}

// `base` with `change` applied to it.
template <class Settings, class Change>
Settings changed(Settings base, const Change& change)
{
    change(base);
    return base;
}

}  // namespace nuvel::test
