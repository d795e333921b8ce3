#pragma once
// Instance creation for the API layers' factories: one constructor at a time in the whole process, under
// a lock created on first use; the object is 64-byte aligned (IPlugAPIBase's operator new) and its idle
// timer is started once it is fully built.
#include <mutex>
#include <new>
#include <type_traits>
#include <utility>

#include "kit/IPlugAPIBase.h"

namespace nuvel {

// The process-wide creation lock. Any thread.
std::mutex& InstanceCreationMutex();

// Builds a T under the creation lock; null when the constructor throws. The factory's thread becomes the
// instance's UI thread. Allocates.
template <class T, class... Args>
T* CreatePluginInstance(Args&&... args) noexcept
{
    static_assert(std::is_base_of_v<IPlugAPIBase, T>, "plug-in instances derive from IPlugAPIBase");
    std::lock_guard<std::mutex> lock(InstanceCreationMutex());
    T* instance = nullptr;
    try {
        instance = new T(std::forward<Args>(args)...);
        instance->StartIdleTimer();
    } catch (...) {
        delete instance;
        return nullptr;
    }
    return instance;
}

} // namespace nuvel
