#pragma once
// A periodic tick on the thread that creates the timer. On Windows it is a thread timer serviced by that
// thread's message loop; elsewhere there is no OS timer (Create returns null) and the host's timer or the
// test host drives the idle tick instead.
#include <functional>
#include <memory>

namespace nuvel {

class IdleTimer {
public:
    virtual ~IdleTimer() = default;
    // Calls tick every periodMs milliseconds on the creating thread while its messages are pumped.
    // Null where the platform has no such timer. Creating thread; allocates.
    static std::unique_ptr<IdleTimer> Create(std::function<void()> tick, int periodMs);
};

} // namespace nuvel
