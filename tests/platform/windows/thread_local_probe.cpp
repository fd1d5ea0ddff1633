// Loads the per-thread fixture with LoadLibraryW and has many threads keep a value in it, each thread's block of the
// library's thread-local values made at a place of the heap of its own, and ends while they are alive: the leak check
// at the end of a sanitizer build then looks at each of those blocks. Exits 0 once every thread has counted.
#include <atomic>
#include <chrono>
#include <cstdio>
#include <thread>

#include "win/codepage.h"
#include "win/kernel.h"
#include "win/loader.h"

namespace {

std::atomic<int> g_counted{0};

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: thread_local_probe LIBRARY\n");
        return 2;
    }
    HMODULE library = LoadLibraryW(win::FromUtf8(argv[1]).c_str());
    if (!library) {
        std::fprintf(stderr, "cannot load %s\n", argv[1]);
        return 1;
    }
    using Count = int (*)();
    const auto count = reinterpret_cast<Count>(GetProcAddress(library, "FixtureCountOnThisThread"));
    if (!count) return 1;

    // Enough threads that their blocks, one after another in the allocator's class of their size, start at every
    // place within a page that the class allows.
    constexpr int kThreads = 400;
    for (int i = 0; i < kThreads; ++i) {
        std::thread([count] {
            if (count() == 1) ++g_counted;
            // Alive until the program ends: the leak check looks at the threads there are then.
            for (;;) std::this_thread::sleep_for(std::chrono::hours(1));
        }).detach();
    }
    while (g_counted.load() < kThreads) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    std::printf("%d threads counted\n", g_counted.load());
    return 0;
}
