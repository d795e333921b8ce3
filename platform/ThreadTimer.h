#pragma once
// A periodic tick on the thread that starts the timer. On Windows it is a thread timer (SetTimer without a
// window) whose ticks arrive as WM_TIMER through that thread's message loop; elsewhere there is none.
#include <functional>
#include <memory>

namespace nuvel::platform {

class ThreadTimer {
public:
    virtual ~ThreadTimer() = default;
    // Calls tick every periodMs milliseconds on the calling thread while its messages are pumped. Null where
    // the platform has no such timer or the system refused one. Allocates.
    static std::unique_ptr<ThreadTimer> Start(std::function<void()> tick, int periodMs);
};

} // namespace nuvel::platform
