// The memory a host program is given, in a build with AddressSanitizer, for the
// test of what the program does when its memory runs out. Loaded into the
// program before everything else (LD_PRELOAD, with the sanitizer's
// verify_asan_link_order=0), its operator new and delete take the place of the
// sanitizer's: they take memory from malloc (the sanitizer's, which still
// checks every access) as the C++ library's do, and throw std::bad_alloc once
// the program's live objects would hold more than ANALYSIS_MEMORY_LIMIT_MB
// megabytes (no limit when it is not set); what is deleted is given back. With
// ANALYSIS_MEMORY_SHORT_FOR=N as well, memory stays short after the first
// allocation the limit refuses: the N allocations asked for next are refused
// too, whatever their size (what the program then does, closing what it had
// opened, say, runs short of memory again).
//
// With ANALYSIS_MEMORY_PEAK_FILE=PATH the most that the live objects held at
// once (in bytes, a decimal number) is written to PATH when the program ends
// normally (returning from main or calling exit).
//
// Without it a program under the sanitizer never sees its memory run out as it
// does under a limit of its address space (ulimit -v, which the sanitizer's
// reserved shadow memory rules out): the sanitizer's operator new ends the
// program when malloc fails, whatever allocator_may_return_null says, and its
// limit of resident memory (soft_rss_limit_mb) fails every allocation from
// the moment it is crossed until the memory is back with the system, which
// freed memory held in the sanitizer's quarantine never is.
#include <fcntl.h>
#include <malloc.h>
#include <unistd.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <new>

namespace {

std::size_t Limit()
{
    static const std::size_t limit = [] {
        const char* text = std::getenv("ANALYSIS_MEMORY_LIMIT_MB");
        if (!text || !*text) return SIZE_MAX;
        const unsigned long long megabytes = std::strtoull(text, nullptr, 10);
        return megabytes >= (SIZE_MAX >> 20) ? SIZE_MAX : static_cast<std::size_t>(megabytes) << 20;
    }();
    return limit;
}

// The allocations refused after the first the limit refused (ANALYSIS_MEMORY_SHORT_FOR; none when not set).
std::size_t ShortFor()
{
    static const std::size_t count = [] {
        const char* text = std::getenv("ANALYSIS_MEMORY_SHORT_FOR");
        return text && *text ? static_cast<std::size_t>(std::strtoull(text, nullptr, 10)) : std::size_t{0};
    }();
    return count;
}

// Bytes held by live objects (as malloc_usable_size counts them), and the most they held.
std::atomic<std::size_t> g_held{0};
std::atomic<std::size_t> g_peak{0};
// Whether the limit has refused an allocation yet, and the further ones still to refuse.
std::atomic<bool> g_refused{false};
std::atomic<std::size_t> g_stillShort{0};

// Whether an allocation is refused while memory stays short after the first refusal.
bool StillShort() noexcept
{
    std::size_t left = g_stillShort.load(std::memory_order_relaxed);
    while (left > 0)
        if (g_stillShort.compare_exchange_weak(left, left - 1, std::memory_order_relaxed)) return true;
    return false;
}

// The memory, or null when the limit or malloc refuses it.
void* TryAllocate(std::size_t size, std::size_t alignment) noexcept
{
    if (size == 0) size = 1;
    if (StillShort()) return nullptr;
    const std::size_t held = g_held.load(std::memory_order_relaxed);
    if (size > Limit() || held > Limit() - size) {
        if (!g_refused.exchange(true, std::memory_order_relaxed)) g_stillShort.store(ShortFor(), std::memory_order_relaxed);
        return nullptr;
    }
    void* memory = nullptr;
    if (alignment <= alignof(std::max_align_t)) {
        memory = std::malloc(size);
    } else if (::posix_memalign(&memory, alignment, size) != 0) {
        memory = nullptr;
    }
    if (memory) {
        const std::size_t now = g_held.fetch_add(::malloc_usable_size(memory), std::memory_order_relaxed) +
                                ::malloc_usable_size(memory);
        std::size_t peak = g_peak.load(std::memory_order_relaxed);
        while (now > peak && !g_peak.compare_exchange_weak(peak, now, std::memory_order_relaxed)) {
        }
    }
    return memory;
}

// Writes the peak where ANALYSIS_MEMORY_PEAK_FILE says, asking for no memory.
__attribute__((destructor)) void WritePeak()
{
    const char* path = std::getenv("ANALYSIS_MEMORY_PEAK_FILE");
    if (!path || !*path) return;
    char text[32];
    char* end = text + sizeof text;
    char* digits = end;
    std::size_t peak = g_peak.load(std::memory_order_relaxed);
    do {
        *--digits = static_cast<char>('0' + peak % 10);
        peak /= 10;
    } while (peak > 0);
    const int fd = ::open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) return;
    const ssize_t written = ::write(fd, digits, static_cast<std::size_t>(end - digits));
    static_cast<void>(written);
    ::close(fd);
}

// As the C++ library allocates: the new-handler is called while there is one, else std::bad_alloc.
void* Allocate(std::size_t size, std::size_t alignment)
{
    for (;;) {
        if (void* memory = TryAllocate(size, alignment)) return memory;
        const std::new_handler handler = std::get_new_handler();
        if (!handler) throw std::bad_alloc();
        handler();
    }
}

void* AllocateOrNull(std::size_t size, std::size_t alignment) noexcept
{
    try {
        return Allocate(size, alignment);
    } catch (...) {
        return nullptr;
    }
}

void Release(void* memory) noexcept
{
    if (!memory) return;
    g_held.fetch_sub(::malloc_usable_size(memory), std::memory_order_relaxed);
    std::free(memory);
}

constexpr std::size_t Plain = 0;
std::size_t Aligned(std::align_val_t alignment) { return static_cast<std::size_t>(alignment); }

}  // namespace

void* operator new(std::size_t size) { return Allocate(size, Plain); }
void* operator new[](std::size_t size) { return Allocate(size, Plain); }
void* operator new(std::size_t size, std::align_val_t alignment) { return Allocate(size, Aligned(alignment)); }
void* operator new[](std::size_t size, std::align_val_t alignment) { return Allocate(size, Aligned(alignment)); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return AllocateOrNull(size, Plain); }
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept { return AllocateOrNull(size, Plain); }
void* operator new(std::size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept
{
    return AllocateOrNull(size, Aligned(alignment));
}
void* operator new[](std::size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept
{
    return AllocateOrNull(size, Aligned(alignment));
}

void operator delete(void* memory) noexcept { Release(memory); }
void operator delete[](void* memory) noexcept { Release(memory); }
void operator delete(void* memory, std::size_t) noexcept { Release(memory); }
void operator delete[](void* memory, std::size_t) noexcept { Release(memory); }
void operator delete(void* memory, std::align_val_t) noexcept { Release(memory); }
void operator delete[](void* memory, std::align_val_t) noexcept { Release(memory); }
void operator delete(void* memory, std::size_t, std::align_val_t) noexcept { Release(memory); }
void operator delete[](void* memory, std::size_t, std::align_val_t) noexcept { Release(memory); }
void operator delete(void* memory, const std::nothrow_t&) noexcept { Release(memory); }
void operator delete[](void* memory, const std::nothrow_t&) noexcept { Release(memory); }
void operator delete(void* memory, std::align_val_t, const std::nothrow_t&) noexcept { Release(memory); }
void operator delete[](void* memory, std::align_val_t, const std::nothrow_t&) noexcept { Release(memory); }
