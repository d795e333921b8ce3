// Nothing the plug-in calls on the audio thread allocates: processing, settings (Quality and Stereo Mode
// switches with their pre-roll included, a rest and the return from it), soft and full resets, and a prepare at
// another rate.

#include <gtest/gtest.h>

#include <memory>

#include "BirselTestSupport.h"
#include "plugins/birsel/ResonanceSuppressor.h"
#include "tests/support/AllocationCounter.h"

namespace nuvel {
namespace {

TEST(ResonanceSuppressorAllocation, AudioThreadCallsNeverAllocate)
{
    auto engine = std::make_unique<ResonanceSuppressor>();
    const test::Stereo in = test::Noise(4096, 0.3);
    test::Stereo out(4096);
    const double* ins[2] = {in.left.data(), in.right.data()};
    double* outs[2] = {out.left.data(), out.right.data()};
    float frame[ResonanceSuppressor::kDisplayFloats];
    ResonanceSettings s;
    test::ScopedAllocationCount count;
    for (int step = 0; step < 30; ++step) {
        s.quality = step % 3;
        s.stereoMode = (step / 3) % 3;
        s.smoothMode = step % 4 == 1;
        s.thresholdDb = step % 2 ? -30.0 : -80.0;
        s.pressDb = 3.0;
        s.nodes[1].sensDb = step % 5 - 2.0;
        s.autoLevel = step % 2 == 0;
        s.resIn = step % 4 != 2;
        engine->ApplySettings(s);
        engine->Process(ins, outs, 2, 4096);
        engine->Process(ins, outs, 1, 333);
        if (step % 7 == 3) engine->SoftReset();
        if (step % 9 == 4) engine->Reset();
        if (step == 12) engine->Prepare(96000.0);
        engine->PopDisplayFrame(frame);
    }
    EXPECT_EQ(count.Count(), 0);
}

}  // namespace
}  // namespace nuvel
