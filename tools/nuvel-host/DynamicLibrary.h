#pragma once
// A loaded plug-in binary, closed with the object.
#include <filesystem>
#include <memory>
#include <string>

namespace nuvel::host {

class DynamicLibrary {
public:
    static std::unique_ptr<DynamicLibrary> Open(const std::filesystem::path& file, std::string& error);
    ~DynamicLibrary();
    DynamicLibrary(const DynamicLibrary&) = delete;
    DynamicLibrary& operator=(const DynamicLibrary&) = delete;

    void* Symbol(const char* name) const noexcept; // null when absent
    void* NativeHandle() const noexcept { return mHandle; }

private:
    explicit DynamicLibrary(void* handle) : mHandle(handle) {}
    void* mHandle;
};

} // namespace nuvel::host
