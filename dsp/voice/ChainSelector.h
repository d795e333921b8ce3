#pragma once
// ChainSelector: which of the two chains of a voice engine (0 Fast, 1 Studio) is heard, and the switch under way
// to the other one. A chain that is not running is started and warms up unheard (the engines take 120 ms) before
// it takes over; one already running takes over at once. The owner crossfades to the heard chain and stops the
// other once the crossfade rests on the heard one. Plain value; no allocation; audio thread.
#include <cstdint>

namespace nuvel {

struct ChainSelector {
    int current = 0;
    bool switching = false;
    std::int64_t switchAt = 0;

    // The wanted chain at sample time now; start() restarts it when it is not running.
    template <class Start>
    void Request(int wanted, bool isWantedRunning, std::int64_t now, int warmUpSamples, Start&& start) noexcept
    {
        if (wanted == current) {
            switching = false;
        } else if (!isWantedRunning) {
            start();
            switching = true;
            switchAt = now + warmUpSamples;
        } else if (!switching) {
            current = wanted;
        }
    }
    // At sample time now: true when the warm-up ended and the other chain is heard from now on.
    bool TakeOver(std::int64_t now) noexcept
    {
        if (!switching || now < switchAt) return false;
        switching = false;
        current ^= 1;
        return true;
    }
    // The chain not heard may stop: no switch under way and the crossfade at rest on the heard chain.
    bool IdleMayStop(double crossfadePosition) const noexcept
    {
        return !switching && crossfadePosition == static_cast<double>(current);
    }
};

}  // namespace nuvel
