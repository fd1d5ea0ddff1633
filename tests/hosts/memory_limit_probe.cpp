// Asks for memory as the test of memory_limit_library.cpp needs it: a block of
// SIZE megabytes, then COUNT blocks of 16 bytes, one after another, each freed
// again; prints a character for each, '+' given or '-' refused (std::bad_alloc),
// as one line.
//
//   memory_limit_probe SIZE COUNT
#include <cstdio>
#include <cstdlib>
#include <new>

namespace {

// Where each block is kept until it is freed, so that the compiler cannot leave the allocation out.
char* volatile g_block = nullptr;

char Ask(std::size_t bytes)
{
    try {
        g_block = new char[bytes];
        delete[] g_block;
        return '+';
    } catch (const std::bad_alloc&) {
        return '-';
    }
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fputs("usage: memory_limit_probe SIZE COUNT\n", stderr);
        return 2;
    }
    const std::size_t megabytes = std::strtoul(argv[1], nullptr, 10);
    const long count = std::strtol(argv[2], nullptr, 10);
    // Written as they come: a text of its own would ask for memory too.
    std::putchar(Ask(megabytes << 20));
    for (long i = 0; i < count; ++i) std::putchar(Ask(16));
    std::putchar('\n');
    return 0;
}
