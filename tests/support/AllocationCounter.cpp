/*
 * Replaces the program's global operator new and delete with versions built on the C allocator
 * that first report each request to one shared counter. A request adds one only while the counting
 * flag is up and the caller is the thread recorded by Start, so tests read the total on that same
 * thread. On Windows, a loaded library's import table can also be patched so that its heap calls
 * pass through wrappers that report and then forward to the original function. Frees are not
 * counted. The delete forms must mirror the new forms, because aligned memory may need a different
 * release function.
 */
#include "tests/support/AllocationCounter.h"

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <new>
#if defined(_WIN32)
#include <malloc.h>
#include <windows.h>
#else
#include <pthread.h>
#endif

namespace {

std::atomic<bool> gIsCounting{false};
std::atomic<int64_t> gCount{0};
std::atomic<uint64_t> gCountingThread{0};

// Asks the system, not thread-local storage, which may itself allocate on a thread's first use.
uint64_t CurrentThread() noexcept
{
#if defined(_WIN32)
    return GetCurrentThreadId();
#else
    // The cast needs pthread_t to be an integer type, as it is on Linux.
    return static_cast<uint64_t>(pthread_self());
#endif
}

// Only the thread that started counting: a plug-in's own worker thread may allocate while audio is processed.
void Note() noexcept
{
    // The flag is tested first, so the thread lookup is skipped while counting is off. Relaxed
    // loads are enough for the counting thread, which sees its own stores from Start in order.
    if (gIsCounting.load(std::memory_order_relaxed) &&
        gCountingThread.load(std::memory_order_relaxed) == CurrentThread())
        gCount.fetch_add(1, std::memory_order_relaxed);
}

void* Allocate(std::size_t size) noexcept
{
    // Noted before the attempt, so a request that fails is counted too.
    Note();
    // malloc(0) may return null, which the throwing operator new would take for a failure; asking
    // for one byte avoids that.
    return std::malloc(size != 0 ? size : 1);
}

void* AllocateAligned(std::size_t size, std::align_val_t align) noexcept
{
    Note();
    std::size_t alignment = static_cast<std::size_t>(align);
    // Small alignments are raised to pointer size. With 8-byte pointers, size 20 at alignment 4
    // becomes alignment 8 and (20 + 7) / 8 * 8 = 24 bytes; size 0 rounds to 0 and is replaced by
    // one alignment unit below.
    if (alignment < sizeof(void*))
        alignment = sizeof(void*);
    // aligned_alloc wants a size that is a multiple of the alignment.
    std::size_t rounded = (size + alignment - 1) / alignment * alignment;
#if defined(_WIN32)
    // The argument order is size then alignment, the reverse of aligned_alloc.
    return _aligned_malloc(rounded != 0 ? rounded : alignment, alignment);
#else
    return std::aligned_alloc(alignment, rounded != 0 ? rounded : alignment);
#endif
}

// Memory from _aligned_malloc must go back through _aligned_free, while aligned_alloc memory
// belongs to plain free.
void FreeAligned(void* p) noexcept
{
#if defined(_WIN32)
    _aligned_free(p);
#else
    std::free(p);
#endif
}

#if defined(_WIN32)
// The originals behind a library's redirected imports, taken from the first slot redirected.
using MallocFn = void*(__cdecl*)(size_t);
using CallocFn = void*(__cdecl*)(size_t, size_t);
using ReallocFn = void*(__cdecl*)(void*, size_t);
using AlignedMallocFn = void*(__cdecl*)(size_t, size_t);
using AlignedReallocFn = void*(__cdecl*)(void*, size_t, size_t);
using StrdupFn = char*(__cdecl*)(const char*);
using HeapAllocFn = LPVOID(WINAPI*)(HANDLE, DWORD, SIZE_T);
using HeapReAllocFn = LPVOID(WINAPI*)(HANDLE, DWORD, LPVOID, SIZE_T);
// These stay null until a matching slot is redirected. The wrappers need no null check because a
// slot points at one only after its original has been stored.
MallocFn gMalloc = nullptr;
CallocFn gCalloc = nullptr;
ReallocFn gRealloc = nullptr;
AlignedMallocFn gAlignedMalloc = nullptr;
AlignedReallocFn gAlignedRealloc = nullptr;
StrdupFn gStrdup = nullptr;
HeapAllocFn gHeapAlloc = nullptr;
HeapReAllocFn gHeapReAlloc = nullptr;

void* __cdecl CountedMalloc(size_t n) { Note(); return gMalloc(n); }
void* __cdecl CountedCalloc(size_t n, size_t size) { Note(); return gCalloc(n, size); }
// Counts one per call, even when the block is resized in place.
void* __cdecl CountedRealloc(void* p, size_t n) { Note(); return gRealloc(p, n); }
void* __cdecl CountedAlignedMalloc(size_t n, size_t align) { Note(); return gAlignedMalloc(n, align); }
void* __cdecl CountedAlignedRealloc(void* p, size_t n, size_t align) { Note(); return gAlignedRealloc(p, n, align); }
char* __cdecl CountedStrdup(const char* text) { Note(); return gStrdup(text); }
LPVOID WINAPI CountedHeapAlloc(HANDLE heap, DWORD flags, SIZE_T n) { Note(); return gHeapAlloc(heap, flags, n); }
LPVOID WINAPI CountedHeapReAlloc(HANDLE heap, DWORD flags, LPVOID p, SIZE_T n)
{
    Note();
    return gHeapReAlloc(heap, flags, p, n);
}

struct Redirect {
    const char* name;
    // Address of the global pointer that holds the original, shared by all libraries redirected.
    void** original;
    void* counted;
};
// No freeing functions are needed here: the wrappers return memory from the original allocator, so
// the library's own free still matches it.
const Redirect kRedirects[] = {
    {"malloc", reinterpret_cast<void**>(&gMalloc), reinterpret_cast<void*>(&CountedMalloc)},
    {"calloc", reinterpret_cast<void**>(&gCalloc), reinterpret_cast<void*>(&CountedCalloc)},
    {"realloc", reinterpret_cast<void**>(&gRealloc), reinterpret_cast<void*>(&CountedRealloc)},
    {"_aligned_malloc", reinterpret_cast<void**>(&gAlignedMalloc), reinterpret_cast<void*>(&CountedAlignedMalloc)},
    {"_aligned_realloc", reinterpret_cast<void**>(&gAlignedRealloc), reinterpret_cast<void*>(&CountedAlignedRealloc)},
    {"_strdup", reinterpret_cast<void**>(&gStrdup), reinterpret_cast<void*>(&CountedStrdup)},
    {"HeapAlloc", reinterpret_cast<void**>(&gHeapAlloc), reinterpret_cast<void*>(&CountedHeapAlloc)},
    {"HeapReAlloc", reinterpret_cast<void**>(&gHeapReAlloc), reinterpret_cast<void*>(&CountedHeapReAlloc)},
};

// Points one import slot at the counting wrapper. A slot whose original differs from the one already kept (two
// runtimes in one library) is left alone.
bool RedirectSlot(ULONG_PTR* slot, const Redirect& redirect)
{
    void* current = reinterpret_cast<void*>(*slot);
    // A slot already redirected counts as success, so a repeated call for the same library reports
    // its slots again instead of 0.
    if (current == redirect.counted) return true;
    // Stored before the slot changes, since the wrapper may be called as soon as the slot points
    // to it.
    if (*redirect.original == nullptr) *redirect.original = current;
    else if (*redirect.original != current) return false;
    // Import slots usually lie in read-only pages, so the page is made writable for the one store
    // and then given its old protection back. The second call reuses this variable because
    // VirtualProtect requires somewhere to write the previous value.
    DWORD protection = 0;
    if (!::VirtualProtect(slot, sizeof *slot, PAGE_READWRITE, &protection)) return false;
    *slot = reinterpret_cast<ULONG_PTR>(redirect.counted);
    ::VirtualProtect(slot, sizeof *slot, protection, &protection);
    return true;
}

int RedirectImports(HMODULE module)
{
    // A module handle is the address where the image is loaded, and the offsets in its headers are
    // relative to it.
    auto* base = reinterpret_cast<BYTE*>(module);
    const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
    if (dos->e_magic != IMAGE_DOS_SIGNATURE) return 0;
    const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS*>(base + dos->e_lfanew);
    if (nt->Signature != IMAGE_NT_SIGNATURE) return 0;
    const IMAGE_DATA_DIRECTORY& imports = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
    if (imports.VirtualAddress == 0) return 0;
    int numRedirected = 0;
    // The descriptor array has no stored length here; an entry with a zero Name ends it.
    for (auto* library = reinterpret_cast<const IMAGE_IMPORT_DESCRIPTOR*>(base + imports.VirtualAddress);
         library->Name != 0; ++library) {
        // The names sit in the lookup table; the address table holds the bound addresses.
        if (library->OriginalFirstThunk == 0) continue;
        const auto* names = reinterpret_cast<const IMAGE_THUNK_DATA*>(base + library->OriginalFirstThunk);
        auto* slots = reinterpret_cast<IMAGE_THUNK_DATA*>(base + library->FirstThunk);
        // Both tables run in parallel, entry i of one naming the function whose address is in
        // entry i of the other, so they must advance together.
        for (; names->u1.AddressOfData != 0; ++names, ++slots) {
            // An import by ordinal has no name to compare, and its value is not an offset to one.
            if (IMAGE_SNAP_BY_ORDINAL(names->u1.Ordinal)) continue;
            const auto* byName = reinterpret_cast<const IMAGE_IMPORT_BY_NAME*>(base + names->u1.AddressOfData);
            const char* name = reinterpret_cast<const char*>(byName->Name);
            // Counts slots, not distinct functions: malloc imported through two descriptors with
            // the same address adds 2.
            for (const Redirect& redirect : kRedirects)
                if (std::strcmp(name, redirect.name) == 0 && RedirectSlot(&slots->u1.Function, redirect)) ++numRedirected;
        }
    }
    return numRedirected;
}
#endif

} // namespace

namespace nuvel::test {

int AllocationCounter::CountLibrary(void* nativeHandle) noexcept
{
#if defined(_WIN32)
    return nativeHandle ? RedirectImports(static_cast<HMODULE>(nativeHandle)) : 0;
#else
    return 0;
#endif
}

void AllocationCounter::Start() noexcept
{
    // There is a single global counter, so a nested Start discards the outer count, and the inner
    // Stop ends counting for both.
    gCount.store(0, std::memory_order_relaxed);
    gCountingThread.store(CurrentThread(), std::memory_order_relaxed);
    // Raised last, so the calling thread's next allocation finds the count at zero and its own id
    // in place.
    gIsCounting.store(true, std::memory_order_seq_cst);
}

void AllocationCounter::Stop() noexcept { gIsCounting.store(false, std::memory_order_seq_cst); }

int64_t AllocationCounter::Count() noexcept { return gCount.load(std::memory_order_relaxed); }

} // namespace nuvel::test

void* operator new(std::size_t size)
{
    // The throwing forms must not return null, so a failed allocation becomes bad_alloc; the
    // nothrow forms pass the null on.
    if (void* p = Allocate(size))
        return p;
    throw std::bad_alloc();
}
void* operator new[](std::size_t size)
{
    if (void* p = Allocate(size))
        return p;
    throw std::bad_alloc();
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return Allocate(size); }
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept { return Allocate(size); }
// The compiler picks the align_val_t forms for types aligned more strictly than the default for
// new, such as alignas(64).
void* operator new(std::size_t size, std::align_val_t align)
{
    if (void* p = AllocateAligned(size, align))
        return p;
    throw std::bad_alloc();
}
void* operator new[](std::size_t size, std::align_val_t align)
{
    if (void* p = AllocateAligned(size, align))
        return p;
    throw std::bad_alloc();
}
void* operator new(std::size_t size, std::align_val_t align, const std::nothrow_t&) noexcept
{
    return AllocateAligned(size, align);
}
void* operator new[](std::size_t size, std::align_val_t align, const std::nothrow_t&) noexcept
{
    return AllocateAligned(size, align);
}

void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
// The size is not needed, as malloc keeps track of its own blocks.
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
// The nothrow deletes are called by the compiler when a constructor throws after a nothrow new.
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete(void* p, std::align_val_t) noexcept { FreeAligned(p); }
void operator delete[](void* p, std::align_val_t) noexcept { FreeAligned(p); }
void operator delete(void* p, std::size_t, std::align_val_t) noexcept { FreeAligned(p); }
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept { FreeAligned(p); }
void operator delete(void* p, std::align_val_t, const std::nothrow_t&) noexcept { FreeAligned(p); }
void operator delete[](void* p, std::align_val_t, const std::nothrow_t&) noexcept { FreeAligned(p); }
