// Nothing the owner calls on the audio thread allocates: processing in stereo and mono, settings (mode
// switches included), resets, settles and prepares at other rates, and emptying the meter rings.

#include <gtest/gtest.h>

#include <memory>

#include "SpaceTestSupport.h"
#include "dsp/ChorusEngine.h"
#include "dsp/DelayEngine.h"
#include "dsp/DoublerEngine.h"
#include "dsp/WetPeakGuard.h"
#include "tests/support/AllocationCounter.h"

namespace nuvel {
namespace {

// Overload resolution picks this exact non-template match for DelayEngine, so the shared driver
// below can call Settle on each engine; the other engines go through the template to Resync.
void Settle(DelayEngine& e) { e.Settle(); }
template <typename Engine>
void Settle(Engine& e) { e.Resync(); }

// 24 host blocks with settings varied by vary(step, settings), a mono block after each, settles, resets and one
// prepare at 96 kHz; the allocations made meanwhile.
template <typename Engine, typename Settings, typename Vary>
std::int64_t AllocationsOfAudioThreadCalls(Vary&& vary) {
    auto engine = std::make_unique<Engine>();
    const test::Stereo in = test::Noise(4096, 0.3);
    test::Stereo out(4096);
    const double* ins[2] = {in.left.data(), in.right.data()};
    double* outs[2] = {out.left.data(), out.right.data()};
    Settings s;
    typename Engine::MeterRing::Record record;
    // Counting starts only here, so the engine, the noise and output buffers, the settings and the
    // meter record are built outside the count.
    test::ScopedAllocationCount count;
    for (int step = 0; step < 24; ++step) {
        vary(step, s);
        test::ApplySettingsTo(*engine, s);
        test::ProcessOf(*engine)(ins, outs, 2, 4096);
        test::ProcessOf(*engine)(ins, outs, 1, 333);
        // Settles fall on steps 3, 10 and 17, resets on 4, 13 and 22. The prepare at step 12 comes
        // after that step's blocks, so steps 13 to 23 repeat both calls at 96 kHz.
        if (step % 7 == 3) Settle(*engine);
        if (step % 9 == 4) engine->Reset();
        if (step == 12) engine->Prepare(96000.0);
        // Pop returns false once the ring is empty, so each step drains what its two blocks left,
        // reusing one record.
        while (engine->Meters().Pop(record)) {
        }
    }
    return count.Count();
}

TEST(SpaceAllocation, DelayNeverAllocatesOnTheAudioThread) {
    // The extra parentheses keep the macro from splitting its argument at the comma between the
    // template arguments.
    EXPECT_EQ((AllocationsOfAudioThreadCalls<DelayEngine, DelaySettings>([](int step, DelaySettings& s) {
                  // 24 steps run through notes 0 to 17 and then 0 to 5 again, each step changing
                  // the settings between blocks without a reset.
                  s.note = step % 18;
                  s.timeChange = step % 3 == 0 ? 1 : 0;
                  s.isPingPong = step % 2 == 0;
                  s.driveNorm = 0.1 * (step % 10);
                  s.duckNorm = 0.5;
                  s.feedbackNorm = step % 4 == 0 ? 1.1 : 0.5;
                  s.lowCutHz = step % 4 == 0 ? 20.0 : 300.0;
                  s.isOn = step % 5 != 0;
              })),
              0);
    // The repeat prediction runs on the user-interface thread, but allocates nothing either.
    test::ScopedAllocationCount count;
    // The results go into stack arrays, which add nothing to the count.
    double times[48], levels[48];
    std::int32_t sides[48];
    DelayEngine::PredictRepeats(DelaySettings{}, 48000.0, 48, times, levels, sides);
    EXPECT_EQ(count.Count(), 0);
}

TEST(SpaceAllocation, ChorusNeverAllocatesOnTheAudioThread) {
    EXPECT_EQ((AllocationsOfAudioThreadCalls<ChorusEngine, ChorusSettings>([](int step, ChorusSettings& s) {
                  // Mode and voice count both follow step % 3, so mode 0 runs with 1 voice, mode 1
                  // with 2 and mode 2 with 3.
                  s.mode = step % 3;
                  s.numVoices = 1 + step % 3;
                  s.toneNorm = step % 4 == 0 ? 0.0 : 0.6;
                  s.isOn = step % 5 != 0;
                  s.track = step % 2 == 0;
              })),
              0);
}

TEST(SpaceAllocation, DoublerNeverAllocatesOnTheAudioThread) {
    EXPECT_EQ((AllocationsOfAudioThreadCalls<DoublerEngine, DoublerSettings>([](int step, DoublerSettings& s) {
                  // Periods of 2 and 3 pair both modes with both voice counts within the first
                  // four steps.
                  s.mode = step % 2;
                  s.numVoices = step % 3 == 0 ? 4 : 2;
                  s.humanizeNorm = 0.1 * (step % 10);
                  s.timeMs = 5.0 + step;
                  s.isOn = step % 5 != 0;
                  s.track = step % 4 == 0;
              })),
              0);
}

TEST(SpaceAllocation, WetPeakGuardNeverAllocatesAfterConstruction) {
    auto guard = std::make_unique<WetPeakGuard>();
    const test::Stereo in = test::Noise(20000, 0.5);
    test::ScopedAllocationCount count;
    for (int step = 0; step < 6; ++step) {
        // The flag is false at steps 0 and 3, one at each rate, so both rates are prepared with
        // both flag values.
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
