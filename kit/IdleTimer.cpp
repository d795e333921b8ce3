#include "kit/IdleTimer.h"

// Without a Windows message loop there is no timer of our own: the host's timer (VST 3 run loop, CLAP
// timer support) or the test host calls the idle tick.
#ifndef _WIN32
namespace nuvel {

std::unique_ptr<IdleTimer> IdleTimer::Create(std::function<void()>, int) { return nullptr; }

} // namespace nuvel
#endif
