// Nothing the owner calls on the audio thread allocates: processing, settings (including algorithm and size
// switches), resets, settles and prepares at other rates.

#include <gtest/gtest.h>

#include <memory>

#include "tests/irvolt/ReverbTestSupport.h"
#include "plugins/irvolt/ReverbEngine.h"
#include "tests/support/AllocationCounter.h"

namespace nuvel {
namespace {

TEST(ReverbEngineAllocation, AudioThreadCallsNeverAllocate) {
    auto engine = std::make_unique<ReverbEngine>();
    const test::Stereo in = test::Noise(4096, 0.3);
    test::Stereo out(4096);
    const double* ins[2] = {in.left.data(), in.right.data()};
    double* outs[2] = {out.left.data(), out.right.data()};
    ReverbSettings s;
    // The count starts only after the engine and the buffers have taken their memory, so keep any
    // new allocating set-up above this line.
    test::ScopedAllocationCount count;
    for (int step = 0; step < 24; ++step) {
        s.algorithm = step % 3;
        s.sizeNorm = 0.1 * (step % 10);
        s.preDelaySync = step % 2 == 0;
        // Sync is on at even steps, yet all eleven notes get synced: steps 0 to 10 give the even
        // notes, 12 to 20 the odd ones (12 % 11 = 1).
        s.preDelayNote = step % 11;
        s.duckNorm = 0.5;
        s.lowCutHz = step % 4 == 0 ? 20.0 : 300.0;
        s.isOn = step % 5 != 0;
        engine->ApplySettings(s);
        engine->Process(ins, outs, 2, 4096);
        engine->Process(ins, outs, 1, 333);
        // Settle falls on steps 3, 10 and 17, Reset on 4, 13 and 22, each right after new settings
        // and two blocks.
        if (step % 7 == 3) engine->Settle();
        if (step % 9 == 4) engine->Reset();
        if (step == 12) engine->Prepare(96000.0, 512);
    }
    ReverbEngine::MeterRing::Record record;
    while (engine->Meters().Pop(record)) {
    }
    EXPECT_EQ(count.Count(), 0);
}

}  // namespace
}  // namespace nuvel
