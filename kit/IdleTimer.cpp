#include "kit/IdleTimer.h"

#include "platform/ThreadTimer.h"

namespace nuvel {
namespace {

class ThreadIdleTimer final : public IdleTimer {
public:
    explicit ThreadIdleTimer(std::unique_ptr<platform::ThreadTimer> timer) : mTimer(std::move(timer)) {}

private:
    std::unique_ptr<platform::ThreadTimer> mTimer;
};

} // namespace

// Where the platform has no thread timer the host's timer (VST 3 run loop, CLAP timer support) or the test
// host calls the idle tick.
std::unique_ptr<IdleTimer> IdleTimer::Create(std::function<void()> tick, int periodMs)
{
    std::unique_ptr<platform::ThreadTimer> timer = platform::ThreadTimer::Start(std::move(tick), periodMs);
    if (!timer)
        return nullptr;
    return std::make_unique<ThreadIdleTimer>(std::move(timer));
}

} // namespace nuvel
