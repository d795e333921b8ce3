// The Windows thread timer: SetTimer without a window on the starting thread. Its ticks arrive as WM_TIMER
// through that thread's message loop, which the host's user-interface thread pumps.
#include "platform/ThreadTimer.h"

#include <map>
#include <mutex>

#include <windows.h>

namespace nuvel::platform {
namespace {

class Win32ThreadTimer;

// Thread timers carry no user pointer: the procedure finds its timer by id.
std::mutex& RegistryMutex()
{
    static std::mutex mutex;
    return mutex;
}

std::map<UINT_PTR, Win32ThreadTimer*>& Registry()
{
    static std::map<UINT_PTR, Win32ThreadTimer*> timers;
    return timers;
}

class Win32ThreadTimer final : public ThreadTimer {
public:
    explicit Win32ThreadTimer(std::function<void()> tick)
        : mTick(std::move(tick))
    {
    }

    bool Start(int periodMs)
    {
        std::lock_guard<std::mutex> lock(RegistryMutex());
        mId = ::SetTimer(nullptr, 0, UINT(periodMs > 0 ? periodMs : 1), &Win32ThreadTimer::TimerProc);
        if (mId == 0)
            return false;
        Registry()[mId] = this;
        return true;
    }

    ~Win32ThreadTimer() override
    {
        std::lock_guard<std::mutex> lock(RegistryMutex());
        if (mId != 0) {
            Registry().erase(mId);
            // Fails when called from another thread; a later tick then finds no timer and kills it itself.
            ::KillTimer(nullptr, mId);
        }
    }

private:
    static void CALLBACK TimerProc(HWND, UINT, UINT_PTR id, DWORD)
    {
        std::function<void()>* tick = nullptr;
        {
            std::lock_guard<std::mutex> lock(RegistryMutex());
            const auto it = Registry().find(id);
            if (it == Registry().end()) {
                ::KillTimer(nullptr, id);
                return;
            }
            tick = &it->second->mTick;
        }
        (*tick)();
    }

    std::function<void()> mTick;
    UINT_PTR mId = 0;
};

} // namespace

std::unique_ptr<ThreadTimer> ThreadTimer::Start(std::function<void()> tick, int periodMs)
{
    auto timer = std::make_unique<Win32ThreadTimer>(std::move(tick));
    if (!timer->Start(periodMs))
        return nullptr;
    return timer;
}

} // namespace nuvel::platform
