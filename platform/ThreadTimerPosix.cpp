#include "platform/ThreadTimer.h"

namespace nuvel::platform {

// Without a Windows message loop there is no timer of our own: the host's timer drives the tick.
std::unique_ptr<ThreadTimer> ThreadTimer::Start(std::function<void()>, int) { return nullptr; }

} // namespace nuvel::platform
