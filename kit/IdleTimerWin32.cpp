// The Windows idle timer: a thread timer (SetTimer without a window) on the creating thread. Its ticks arrive
// as WM_TIMER through that thread's message loop, which the host's user-interface thread pumps.
#ifdef _WIN32
#include "kit/IdleTimer.h"

#include <map>
#include <mutex>

#include <windows.h>

namespace nuvel {
namespace {

class Win32IdleTimer;

// Thread timers carry no user pointer: the procedure finds its timer by id.
std::mutex& RegistryMutex()
{
    static std::mutex mutex;
    return mutex;
}

std::map<UINT_PTR, Win32IdleTimer*>& Registry()
{
    static std::map<UINT_PTR, Win32IdleTimer*> timers;
    return timers;
}

class Win32IdleTimer final : public IdleTimer {
public:
    explicit Win32IdleTimer(std::function<void()> tick)
        : mTick(std::move(tick))
    {
    }

    bool Start(int periodMs)
    {
        std::lock_guard<std::mutex> lock(RegistryMutex());
        mId = ::SetTimer(nullptr, 0, UINT(periodMs > 0 ? periodMs : 1), &Win32IdleTimer::TimerProc);
        if (mId == 0)
            return false;
        Registry()[mId] = this;
        return true;
    }

    ~Win32IdleTimer() override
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

std::unique_ptr<IdleTimer> IdleTimer::Create(std::function<void()> tick, int periodMs)
{
    auto timer = std::make_unique<Win32IdleTimer>(std::move(tick));
    if (!timer->Start(periodMs))
        return nullptr;
    return timer;
}

} // namespace nuvel
#endif
