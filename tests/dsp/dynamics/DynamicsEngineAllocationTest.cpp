// Nothing the owner calls on the audio thread allocates: processing in every mode and switch, settings,
// resets, soft resets and prepares at other rates, with the linear-phase path present.

#include <gtest/gtest.h>

#include "tests/dsp/dynamics/MultibandTestSupport.h"
#include "tests/support/AllocationCounter.h"

namespace nuvel {
namespace {

// One engine goes through 24 steps of changing settings, blocks, resets and meter reads, all under
// one count that is checked once at the end.
TEST(DynamicsEngineAllocation, AudioThreadCallsNeverAllocate)
{
    auto engine = test::MakeEngine(DynamicsSettings{}, 48000.0, true);
    const test::Signal in = test::Noise(3, 4096, 0.7);
    test::Signal out = in;
    const double* ins[3] = {in[0].data(), in[1].data(), in[2].data()};
    double* outs[3] = {out[0].data(), out[1].data(), out[2].data()};
    DynamicsSettings s;
    // Counting starts only here, because building the engine and the signal vectors above
    // allocates.
    test::ScopedAllocationCount count;
    for (int step = 0; step < 24; ++step) {
        // The settings cycle with different periods, so mode (4) and slope (3) meet in every
        // pairing within 12 steps.
        s.mode = step % 4;
        s.gentleCrossover = step % 3 == 0 ? 1 : 0;
        s.bandCount = 1 + step % 6;
        s.lookAheadMs = step % 2 == 0 ? 5.0 : 0.0;
        // s outlives the step, so by step 5 all six bands have this curve.
        s.bands[step % 6].curveA = {kCurveCompress, -30.0, 3.0, -9.0};
        s.bands[step % 6].listen = step % 5 == 0;
        s.bands[(step + 2) % 6].lowHz = 100.0 * (1 + step % 7);
        s.autoLevel = step % 2 == 1;
        s.enabled = step % 7 != 3;
        engine->ApplySettings(s);
        engine->Process(ins, outs, 3, 4096);
        engine->Process(ins, outs, 2, 333);
        if (step % 5 == 2) engine->SoftReset();
        // Step 22 meets both conditions: a soft reset, then a full one.
        if (step % 9 == 4) engine->Reset();
        // Everything after this runs at 192 kHz.
        if (step == 12) engine->Prepare(192000.0, 8192);
        engine->SetPublishMeters(step % 2 == 0);
        MeterBatch frames;
        engine->Meters().Drain(frames);
        DynamicsEngine::AnalyzerPair pair;
        while (engine->Analyzer().Pop(pair)) {
        }
        engine->TakeBandReduction(step % 6);
    }
    EXPECT_EQ(count.Count(), 0);
}

}  // namespace
}  // namespace nuvel
