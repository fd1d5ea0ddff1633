/*
 * Runs a TrackingHost on the standard streams over the arguments after the program name and
 * returns its status.
 */
#include <iostream>
#include <string>
#include <vector>

#include "TrackingHost.h"

int main(int argc, char** argv)
{
    std::vector<std::string> args(argv + 1, argv + argc);
    tracking_host::TrackingHost host(std::cout, std::cerr);
    return host.Run(args);
}
