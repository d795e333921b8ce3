// Nothing the owner calls on the audio thread allocates: processing, settings (mode switches included),
// resets, settles and prepares at other rates.

#include <gtest/gtest.h>

#include <memory>

#include "SpaceTestSupport.h"
#include "dsp/ChorusEngine.h"
#include "dsp/DelayEngine.h"
#include "dsp/WetPeakGuard.h"
#include "tests/support/AllocationCounter.h"

namespace nuvel {
namespace {

TEST(SpaceAllocation, DelayNeverAllocatesOnTheAudioThread) {
    auto engine = std::make_unique<DelayEngine>();
    const test::Stereo in = test::Noise(4096, 0.3);
    test::Stereo out(4096);
    const double* ins[2] = {in.left.data(), in.right.data()};
    double* outs[2] = {out.left.data(), out.right.data()};
    DelaySettings s;
    test::ScopedAllocationCount count;
    for (int step = 0; step < 24; ++step) {
        s.note = step % 18;
        s.timeChange = step % 3 == 0 ? 1 : 0;
        s.isPingPong = step % 2 == 0;
        s.driveNorm = 0.1 * (step % 10);
        s.duckNorm = 0.5;
        s.feedbackNorm = step % 4 == 0 ? 1.1 : 0.5;
        s.lowCutHz = step % 4 == 0 ? 20.0 : 300.0;
        s.isOn = step % 5 != 0;
        engine->ApplySettings(s);
        engine->Process(ins, outs, 2, 4096);
        engine->Process(ins, outs, 1, 333);
        if (step % 7 == 3) engine->Settle();
        if (step % 9 == 4) engine->Reset();
        if (step == 12) engine->Prepare(96000.0, 512);
    }
    DelayEngine::MeterRing::Record record;
    while (engine->Meters().Pop(record)) {
    }
    double times[48], levels[48];
    std::int32_t sides[48];
    DelayEngine::PredictRepeats(s, 48000.0, 48, times, levels, sides);
    EXPECT_EQ(count.Count(), 0);
}

TEST(SpaceAllocation, ChorusNeverAllocatesOnTheAudioThread) {
    auto engine = std::make_unique<ChorusEngine>();
    const test::Stereo in = test::Noise(4096, 0.3);
    test::Stereo out(4096);
    const double* ins[2] = {in.left.data(), in.right.data()};
    double* outs[2] = {out.left.data(), out.right.data()};
    ChorusSettings s;
    test::ScopedAllocationCount count;
    for (int step = 0; step < 24; ++step) {
        s.mode = step % 3;
        s.numVoices = 1 + step % 3;
        s.toneNorm = step % 4 == 0 ? 0.0 : 0.6;
        s.isOn = step % 5 != 0;
        s.track = step % 2 == 0;
        engine->SetSettings(s);
        engine->process(ins, outs, 2, 4096);
        engine->process(ins, outs, 1, 333);
        if (step % 7 == 3) engine->Resync();
        if (step % 9 == 4) engine->Reset();
        if (step == 12) engine->Prepare(96000.0);
    }
    ChorusEngine::MeterRing::Record record;
    while (engine->Meters().Pop(record)) {
    }
    EXPECT_EQ(count.Count(), 0);
}

TEST(SpaceAllocation, WetPeakGuardNeverAllocatesAfterConstruction) {
    auto guard = std::make_unique<WetPeakGuard>();
    const test::Stereo in = test::Noise(20000, 0.5);
    test::ScopedAllocationCount count;
    for (int step = 0; step < 6; ++step) {
        guard->Prepare(step % 2 == 0 ? 48000.0 : 700000.0, step % 3 != 0);
        for (std::size_t n = 0; n < in.Frames(); ++n) {
            const double dry[2] = {in.left[n], in.right[n]};
            const double wet[2] = {in.right[n], in.left[n]};
            double out[2], dryOut[2], auxOut[2];
            guard->Process(2, dry, 1.0, wet, 0.8, out, wet, dryOut, auxOut);
        }
        guard->Reset();
    }
    EXPECT_EQ(count.Count(), 0);
}

}  // namespace
}  // namespace nuvel
