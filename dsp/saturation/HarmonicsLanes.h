#pragma once
// HarmonicsLanes: a HarmonicsStage record's two channels in the two lanes of SSE2 registers (Sse2Lanes.h), for
// the two-channel forms of the stages that run on such a record: loaded once before a run, stepped in registers,
// stored back after it. Only where SSE2 is (__SSE2__).

#include "dsp/saturation/HarmonicsStage.h"
#include "dsp/core/Sse2Lanes.h"

#if defined(__SSE2__)

namespace nuvel {

struct HarmonicsLanes {
    __m128d lowpassCoefficient, lowpassState, inputMeanSquare, shapeMeanSquare, lowMeanSquare;
    __m128d inputSmoothing, shapeSmoothing, lowSmoothing;

    explicit HarmonicsLanes(const HarmonicsStage& s) noexcept
        : lowpassCoefficient(lanes::pairOf(s.channels[0].lowpassCoefficient, s.channels[1].lowpassCoefficient)),
          lowpassState(lanes::pairOf(s.channels[0].lowpassState, s.channels[1].lowpassState)),
          inputMeanSquare(lanes::pairOf(s.channels[0].inputMeanSquare, s.channels[1].inputMeanSquare)),
          shapeMeanSquare(lanes::pairOf(s.channels[0].shapeMeanSquare, s.channels[1].shapeMeanSquare)),
          lowMeanSquare(lanes::pairOf(s.channels[0].lowMeanSquare, s.channels[1].lowMeanSquare)),
          inputSmoothing(_mm_set1_pd(s.inputSmoothing)),
          shapeSmoothing(_mm_set1_pd(s.shapeSmoothing)),
          lowSmoothing(_mm_set1_pd(s.lowSmoothing))
    {
    }

    // The states back into the record (the coefficients are the record's already).
    void StoreInto(HarmonicsStage& s) const noexcept
    {
        const auto store = [&](__m128d v, double HarmonicsChannel::*field) {
            s.channels[0].*field = lanes::low(v);
            s.channels[1].*field = lanes::high(v);
        };
        store(lowpassState, &HarmonicsChannel::lowpassState);
        store(inputMeanSquare, &HarmonicsChannel::inputMeanSquare);
        store(shapeMeanSquare, &HarmonicsChannel::shapeMeanSquare);
        store(lowMeanSquare, &HarmonicsChannel::lowMeanSquare);
    }

    // harmonicsLowpass in both lanes.
    __m128d Lowpass(__m128d x) noexcept
    {
        const __m128d v = _mm_mul_pd(_mm_sub_pd(x, lowpassState), lowpassCoefficient);
        const __m128d p = _mm_add_pd(lowpassState, v);
        lowpassState = _mm_add_pd(p, v);
        return p;
    }
};

}  // namespace nuvel

#endif
