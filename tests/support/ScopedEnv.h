/*
 * Captures the variable's old value before overwriting it, and the destructor writes it back
 * through the same Put, so nested scopes on one name must end in reverse order.
 */
#pragma once
// Sets an environment variable for one test and restores it after (unset when it was unset).
#include <optional>
#include <string>

#include "platform/Platform.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <cstdlib>
#endif

namespace nuvel::test {

class ScopedEnv {
public:
    ScopedEnv(const char* name, const char* value) : mName(name), mOld(platform::GetEnv(name)) { Put(value); }
    ~ScopedEnv() { Put(mOld ? mOld->c_str() : nullptr); }
    // A copy would restore the old value a second time, at the end of its own life.
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    void Put(const char* value)
    {
#ifdef _WIN32
        const std::wstring name = platform::PathFromUtf8(mName).native();
        // Stays empty for a null value; the call below then passes nullptr, which deletes the
        // variable.
        const std::wstring wide = value ? platform::PathFromUtf8(value).native() : std::wstring();
        ::SetEnvironmentVariableW(name.c_str(), value ? wide.c_str() : nullptr);
#else
        // The final 1 makes setenv replace a value that is already set.
        if (value)
            ::setenv(mName.c_str(), value, 1);
        else
            ::unsetenv(mName.c_str());
#endif
    }
    std::string mName;
    std::optional<std::string> mOld;
};

} // namespace nuvel::test
