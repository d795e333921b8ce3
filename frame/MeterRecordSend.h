#pragma once
// The meter message of the space and modulation plug-ins, from their engine's record ring to the page:
//
//   MeterRecordRing<N> --drained on every idle tick, the newest 128 kept--> [4, n, n records of N floats]
//                                                                            control tag 0, message tag 0
//
// The ring is drained whether or not the page is open (records never pile up while it is closed); the message
// goes out only while it is open and only when records came. UI thread; no allocation.
#include <array>

#include "dsp/fx/MeterRecordRing.h"
#include "frame/NuvelPlugin.h"

namespace nuvel {

inline constexpr int kMaxMeterRecords = 128;

// Returns the number of records drained and kept (0 .. kMaxMeterRecords).
template <int N>
int SendMeterRecords(NuvelPlugin& plugin, MeterRecordRing<N>& ring)
{
    using Record = typename MeterRecordRing<N>::Record;
    std::array<Record, kMaxMeterRecords> records;
    const int count = ring.DrainNewest(records);
    if (count == 0 || !plugin.IsEditorOpen())
        return count;
    std::array<float, 2 + kMaxMeterRecords * N> payload;
    payload[0] = NuvelPlugin::kMeterFrameMs;
    payload[1] = float(count);
    for (int i = 0; i < count; ++i)
        for (int k = 0; k < N; ++k)
            payload[size_t(2 + i * N + k)] = records[size_t(i)][size_t(k)];
    plugin.SendFloats(NuvelPlugin::kMeterCtrlTag, NuvelPlugin::kMeterMsgTag, payload.data(), 2 + count * N);
    return count;
}

} // namespace nuvel
