#include <exception>
#include <iostream>
#include <new>
#include <string>
#include <vector>

#include "TrackingHost.h"

int main(int argc, char** argv)
{
    // TrackingHost::Run answers what its commands throw; this answers what is thrown before it
    // runs (the arguments taken in): a message and status 1, never an abort.
    try {
        std::vector<std::string> args(argv + 1, argv + argc);
        tracking_host::TrackingHost host(std::cout, std::cerr);
        return host.Run(args);
    } catch (const std::bad_alloc&) {
        std::cerr << "tracking-host: out of memory" << std::endl;
    } catch (...) {
        std::cerr << "tracking-host: an unexpected failure" << std::endl;
    }
    return 1;
}
