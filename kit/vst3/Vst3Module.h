#pragma once
// What the module exports leave for the rest of the library.

namespace nuvel::vst3 {

// Linux: the handle the host's dlopen returned, passed to ModuleEntry; null before it and on Windows.
void* ModuleHandle() noexcept;

} // namespace nuvel::vst3
