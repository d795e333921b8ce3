/*
 * Wraps the platform layer's library handle in an owning object that exists only after a
 * successful open and closes the handle in its destructor.
 */
#include "tools/nuvel-host/DynamicLibrary.h"

#include "platform/Platform.h"

namespace nuvel::host {

std::unique_ptr<DynamicLibrary> DynamicLibrary::Open(const std::filesystem::path& file, std::string& error)
{
    void* handle = platform::OpenLibrary(file, error);
    if (!handle)
        return nullptr;
    // The constructor is private, so std::make_unique could not call it.
    return std::unique_ptr<DynamicLibrary>(new DynamicLibrary(handle));
}

DynamicLibrary::~DynamicLibrary() { platform::CloseLibrary(mHandle); }

void* DynamicLibrary::Symbol(const char* name) const noexcept { return platform::FindLibrarySymbol(mHandle, name); }

} // namespace nuvel::host
